/*
 * Plays one recording through a SamplerVoice twice, once read through a live projection and once
 * from frames a recipe prepared in memory, and requires the outputs to agree within 1.0e-5.
 * makeBank puts the master and both samples into one bank and readies it for realtime use, play
 * renders one key to a vector, and the test compares the vectors for two recipes at four
 * interpolation settings. The two samples share loop, rate and storage depth, so a difference in
 * sound comes from how their frames are obtained.
 */
#include "content/RecipeInMemoryPreparation.h"
#include "engine/SamplerVoice.h"
#include "fixtures/RecipeFixtures.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace zep
{
namespace
{
using test::makeJsonNumbers;
using test::makeJsonObject;

constexpr int prefixLength = 200, stageLoopLength = 64;
// 200 + 2 * 64 = 328 frames: the prefix, then the stage loop twice, at 200 to 264 and at 264 to
// 328.
constexpr int frameCount = prefixLength + 2 * stageLoopLength;

/** A projection that reads a filtered, crossfaded stage over the master; its own loop is the
    second stage loop after the prefix, which is where a calibrated loop also starts.
*/
std::shared_ptr<SourcePlaybackProjection> makeProjection()
{
    auto stage = std::make_shared<SourceGmStage>();
    stage->ratio = 0.8;
    stage->offset = 3.0;
    stage->loopStart = prefixLength;
    stage->loopEnd = prefixLength + stageLoopLength;
    stage->fadeShift = 17.0;
    stage->fadeStart = 150.0;
    stage->fadeLength = 80.0;
    stage->filter = { 0.1, 0.8, 0.1 };
    // The frames and gains pair up by index: gain 1.0 at frame 0 and 0.6 at frame 300, which lies
    // inside the 328 frames, so the gain is not the same throughout.
    stage->gainFrames = { 0.0, 300.0 };
    stage->gains = { 1.0, 0.6 };

    auto projection = std::make_shared<SourcePlaybackProjection>();
    projection->masterSampleIndex = 0;
    projection->frameCount = frameCount;
    // Starts at 264, one stage loop after the stage's own loop start of 200, and runs to the last
    // frame.
    projection->loopStart = prefixLength + stageLoopLength;
    projection->loopEnd = frameCount;
    projection->legacyLoopEnd = 1.0e6;
    projection->filter = { 1.0 };
    projection->gainFrames = { 0.0 };
    projection->gains = { 0.9 };
    projection->gmStage = stage;
    return projection;
}

SampleAsset makeProjectedSample (const juce::String& id, std::shared_ptr<SourcePlaybackProjection> projection)
{
    SampleAsset sample;
    sample.id = id;
    sample.sourceSampleRate = 22050.0;
    sample.rootMidiNote = 60;
    sample.storageBitDepth = 24;
    // The loop is copied from the projection before the pointer is moved below; after the move,
    // projection is null and could not be read.
    sample.loop = { true, projection->loopStart, projection->loopEnd, 0 };
    sample.projection = std::move (projection);
    return sample;
}

/** The same sample twice: read live through its projection (sample 1, key 60) and prepared in
    memory by the given recipe (sample 2, key 61, played a semitone down).
*/
std::unique_ptr<SampleBank> makeBank (const juce::var& recipe)
{
    auto bank = std::make_unique<SampleBank>();
    bank->bankId = "test.recipes";
    bank->displayName = "Recipes";
    // The master has to be the first sample, since both projections name it by masterSampleIndex
    // 0.
    bank->samples.push_back (test::makeMonoMaster ("master", test::makeMasterSignal (2000, 0.013)));

    const auto live = makeProjection();
    // A separate projection object, so that preparing it leaves the live one without prepared
    // frames.
    auto prepared = std::make_shared<SourcePlaybackProjection> (*live);
    auto budget = std::uint64_t{ 1 } << 20;

    if (!prepareRecipeInMemory (recipe, *prepared, bank->samples[0], budget).wasOk())
        return nullptr;

    bank->samples.push_back (makeProjectedSample ("live", live));
    auto preparedSample = makeProjectedSample ("prepared", prepared);
    // Key 61 over root 61 is zero semitones from the root, just as key 60 over root 60 is, so both
    // samples are read at the same speed.
    preparedSample.rootMidiNote = 61;
    bank->samples.push_back (preparedSample);

    for (int i = 1; i <= 2; ++i)
    {
        SampleRegion region;
        // i = 1 gives key 60 and the live sample, i = 2 gives key 61 and the prepared one.
        region.keyLow = region.keyHigh = 59 + i;
        region.sampleIndex = i;
        bank->regions.push_back (region);
    }

    juce::String error;

    if (!bank->prepareForRealtime (error))
    {
        ADD_FAILURE() << error;
        return nullptr;
    }

    return bank;
}

// Full level from the first frame, with no filter or LFO, so the output shows the sample reading
// itself and the two parameters under test.
VoiceRenderParameters plainParameters (int interpolationMode, int firOrder)
{
    VoiceRenderParameters parameters;
    parameters.amplitudeEnvelope.attackMs = 0.0f;
    parameters.amplitudeEnvelope.decayMs = 0.0f;
    parameters.amplitudeEnvelope.sustain = 1.0f;
    parameters.filterEnabled = false;
    parameters.lfoEnabled = false;
    parameters.sampleInterpolationMode = interpolationMode;
    parameters.sampleFirOrder = firOrder;
    return parameters;
}

std::vector<float> play (SampleBank& bank, int note, const VoiceRenderParameters& parameters, bool& realtimeSafe)
{
    // 12 * 256 = 3072 output frames. At 22050 / 30000 they advance about 2258 sample frames, so
    // the voice passes the 328 stored frames and goes round the 64-frame loop some thirty times.
    constexpr int blockSize = 256, blocks = 12;
    SamplerVoice voice;
    voice.prepare (30000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize * blocks);
    buffer.clear();
    const PitchBendRamp bend;

    {
        // The guard covers the start and the rendering. Preparing the voice and allocating the
        // buffer stay outside it, and its verdict is taken before it goes out of scope.
        test::ScopedRealtimeGuard guard;
        // The region is dereferenced at once, so the note must be one that makeBank maps: 60 or
        // 61.
        voice.start (bank, *bank.findRegion (note, 100), 1, note, 1.0f, 1, parameters);

        for (int block = 0; block < blocks; ++block)
            voice.render (buffer, block * blockSize, blockSize, parameters, bend);

        realtimeSafe = guard.isRealtimeSafe();
    }

    voice.reset();
    // Returns the left channel alone. Pointers do not convert to float, so the braces choose the
    // vector's range constructor, not a list of two values.
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

struct AgreementCase
{
    const char* name;
    juce::var recipe;
};

TEST (RecipeVoiceAgreement, PreparedFramesSoundLikeTheLiveProjection)
{
    // One delay of 0 with one coefficient of 1.0 passes a signal through unchanged, so the
    // calibrated recipe must still match the live projection.
    const auto identity = makeJsonObject ({ { "sourceModel", makeJsonObject ({ { "method", "existing_stage" } }) },
                                            { "delays", makeJsonNumbers ({ 0.0 }) },
                                            { "coefficients", juce::Array<juce::var>{ makeJsonNumbers ({ 1.0 }) } } });

    const AgreementCase recipes[] = {
        { "plain rendering", makeJsonObject ({ { "prepareInMemory", true } }) },
        { "identity calibration after the corrected prefix",
          makeJsonObject (
              { { "prepareInMemory", true }, { "loopCalibration", identity }, { "transitionVersion", 1 } }) },
    };

    struct Mode
    {
        const char* name;
        int interpolationMode, firOrder;
    };

    const Mode modes[] = { { "hold", 0, 0 }, { "linear", 1, 0 }, { "FIR of order 8", 1, 8 }, { "band-limited", 2, 0 } };

    for (const auto& recipe : recipes)
    {
        SCOPED_TRACE (recipe.name);
        const auto bank = makeBank (recipe.recipe);
        ASSERT_NE (bank, nullptr);
        // Without prepared frames, sample 2 could be read like sample 1 and the comparison would
        // prove nothing.
        ASSERT_FALSE (bank->samples[2].projection->preparedFrames.empty());

        for (const auto& mode : modes)
        {
            SCOPED_TRACE (mode.name);
            const auto parameters = plainParameters (mode.interpolationMode, mode.firOrder);
            auto liveSafe = false, preparedSafe = false;
            const auto live = play (*bank, 60, parameters, liveSafe);
            const auto prepared = play (*bank, 61, parameters, preparedSafe);
            EXPECT_TRUE (liveSafe);
            EXPECT_TRUE (preparedSafe);

            auto largestDifference = 0.0f, peak = 0.0f;

            for (std::size_t i = 0; i < live.size(); ++i)
            {
                largestDifference = std::max (largestDifference, std::abs (live[i] - prepared[i]));
                peak = std::max (peak, std::abs (live[i]));
            }

            // Two silent outputs would agree perfectly; the peak shows that there was sound to
            // compare.
            EXPECT_GT (peak, 0.1f);
            EXPECT_LT (largestDifference, 1.0e-5f);
        }
    }
}
} // namespace
} // namespace zep
