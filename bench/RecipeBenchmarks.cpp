/*
 * Times the work of applying recipes to sample banks, from a whole recipe set down to one voice
 * reading one projection. Fixtures such as masters, kernels and recipes are built before each
 * timed loop, so only the measured call and the objects it starts from count. The first three
 * benchmarks give each iteration a fresh bank, output pointer or projection, while the voice
 * benchmark keeps one voice running over one prepared bank. Both projection benchmarks share one
 * builder and differ in loop length and in what they time: the preparation itself, or the reading
 * afterwards.
 */
#include "content/ColourCompensation.h"
#include "content/RecipeInMemoryPreparation.h"
#include "content/SharedSourceRecipes.h"
#include "engine/SamplerVoice.h"
#include "fixtures/RecipeFixtures.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace zep;

constexpr std::size_t factoryMasterFrames = 48'000;
// 256 shifted left by 20 is 268,435,456. The 64-bit type keeps the shift clear of int range.
constexpr auto decodedLimit = std::uint64_t{ 256 } << 20;

/** Applying a factory-sized recipe set (24 recipes on 3 masters, all prepared in memory, one
    coloured master) to a freshly decoded bank: the recipe share of a project decode, which runs
    on the message thread at the first activation.
*/
void applyFactorySizedRecipes (benchmark::State& state)
{
    const auto masters = test::makeMasterBank (3, factoryMasterFrames);
    const auto recipes = test::makeFactorySizedRecipes (factoryMasterFrames);

    for (auto _ : state)
    {
        // Each iteration needs its own bank, because applying the recipes changes the one it is
        // given. Building it from the masters falls inside the timed loop and is part of the
        // reported time.
        SampleBank bank (masters);
        const auto result = applySharedSourceRecipes (recipes, bank, decodedLimit);

        // SkipWithError marks the run as failed and ends the loop at its next check; it does not
        // leave the current iteration.
        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());

        benchmark::DoNotOptimize (bank.samples.data());
    }
}

BENCHMARK (applyFactorySizedRecipes)->Unit (benchmark::kMillisecond);

/** Restoring a realistic coloured master: 100,000 frames with a 33-tap kernel. */
void restoreColouredMaster (benchmark::State& state)
{
    // The taps follow a cosine and change sign along the kernel: tap 0 is 0.05 and tap 10 is about
    // -0.0495.
    std::vector<double> kernel (33);

    for (std::size_t i = 0; i < kernel.size(); ++i)
        kernel[i] = 0.05 * std::cos (0.3 * static_cast<double> (i));

    const SourceColour colour{ 0.95, 0.2, 0.25, 1.0, 50'000, 100'000, kernel };
    const auto clean = test::makeMasterSignal (100'000);
    // The master is coloured with the same colour that the loop then compensates, so the two must
    // stay one object. The clean signal is copied into doubles for the forward step.
    const auto master = test::makeMonoMaster (
        "master", test::applyForwardColouring (colour, std::vector<double> (clean.begin(), clean.end())));

    for (auto _ : state)
    {
        std::shared_ptr<std::vector<float>> restored;

        if (applyColourCompensation (colour, master, restored).failed())
            state.SkipWithError ("compensation failed");

        benchmark::DoNotOptimize (restored->data());
    }
}

BENCHMARK (restoreColouredMaster)->Unit (benchmark::kMillisecond);

// Builds a stage and a projection whose positions all derive from the stage loop length. With
// 8,192, the stage loop runs from 10,000 to 18,192, its fade starts at 14,096 and lasts 4,096
// frames, and the projection loops from 18,192 to 26,384. A master used with it should be longer
// than that; both callers use 30,000 frames.
std::shared_ptr<SourcePlaybackProjection> makeLongFilterProjection (int stageLoopLength, int projectionTaps)
{
    auto stage = std::make_shared<SourceGmStage>();
    stage->loopStart = 10'000;
    stage->loopEnd = 10'000 + stageLoopLength;
    stage->fadeShift = stageLoopLength;
    // The fade takes the second half of the loop and ends exactly at loopEnd, provided the length
    // is even: 14,096 + 4,096 = 18,192.
    stage->fadeStart = stage->loopEnd - stageLoopLength / 2;
    stage->fadeLength = stageLoopLength / 2;
    // Equal taps of 1/33 add up to one, so the filter costs a full 33 taps without changing the
    // level of a constant signal. The projection filter below follows the same rule.
    stage->filter.assign (33, 1.0 / 33.0);
    stage->gainFrames = { 0.0 };
    stage->gains = { 1.0 };

    auto projection = std::make_shared<SourcePlaybackProjection>();
    projection->masterSampleIndex = 0;
    projection->frameCount = 10'000 + 2 * stageLoopLength;
    // The projection loop begins where the stage loop ends and is just as long, so it fills the
    // projection up to its last frame.
    projection->loopStart = 10'000 + stageLoopLength;
    projection->loopEnd = projection->frameCount;
    projection->legacyLoopEnd = 1.0e6;
    projection->filter.assign ((std::size_t) projectionTaps, 1.0 / projectionTaps);
    projection->gainFrames = { 0.0 };
    projection->gains = { 1.0 };
    projection->gmStage = stage;
    return projection;
}

/** The worst calibrated loop the recipes allow: a stage loop of 8,192 frames, upsampled 256
    times through a 129-tap projection filter. Factory recipes should stay well below it.
*/
void prepareLongestCalibratedLoop (benchmark::State& state)
{
    const auto master = test::makeMonoMaster ("master", test::makeMasterSignal (30'000));
    const auto template_ = makeLongFilterProjection (8192, 129);
    // One delay of 0.0 goes with one row holding one coefficient of 1.0; the two lists have to
    // keep matching sizes.
    const auto recipe = test::makeJsonObject (
        { { "prepareInMemory", true },
          { "transitionVersion", 1 },
          { "loopCalibration",
            test::makeJsonObject (
                { { "sourceModel", test::makeJsonObject ({ { "method", "existing_stage" } }) },
                  { "delays", test::makeJsonNumbers ({ 0.0 }) },
                  { "coefficients", juce::Array<juce::var>{ test::makeJsonNumbers ({ 1.0 }) } } }) } });

    for (auto _ : state)
    {
        // Works on a copy, so that every iteration starts from an unprepared projection. The copy
        // still points to the same stage as the template.
        auto projection = *template_;
        // The budget is reset as well, so nothing the call takes from it carries over to the next
        // iteration.
        auto budget = decodedLimit;

        if (prepareRecipeInMemory (recipe, projection, master, budget).failed())
            state.SkipWithError ("preparation failed");

        benchmark::DoNotOptimize (projection.preparedFrames.data());
    }
}

BENCHMARK (prepareLongestCalibratedLoop)->Unit (benchmark::kMillisecond);

/** One voice playing a projection for a 512-sample block: read live through a 129-tap projection
    over a 33-tap stage (range 0), or from frames prepared in memory (range 1). This is the cost
    on the audio thread that preparing in memory removes.
*/
void voiceReadsProjection (benchmark::State& state)
{
    const auto prepared = state.range (0) == 1;
    SampleBank bank;
    bank.bankId = "bench.recipes";
    bank.displayName = "Recipes";
    bank.samples.push_back (test::makeMonoMaster ("master", test::makeMasterSignal (30'000)));

    auto projection = makeLongFilterProjection (2048, 129);

    if (prepared)
    {
        auto budget = decodedLimit;
        prepareRecipeInMemory (
            test::makeJsonObject ({ { "prepareInMemory", true } }), *projection, bank.samples[0], budget);
    }

    SampleAsset sample;
    sample.id = "projected";
    sample.sourceSampleRate = 22050.0;
    sample.storageBitDepth = 24;
    // Read after the optional preparation, so the loop is the one the projection holds at that
    // point.
    sample.loop = { true, projection->loopStart, projection->loopEnd, 0 };
    sample.projection = projection;
    // Pushed after the master, which must keep index 0 because the projection refers to it by
    // masterSampleIndex.
    bank.samples.push_back (sample);
    bank.regions.push_back (SampleRegion{ 0, 127, 1, 127, 1 });

    juce::String error;

    // Comes after all samples and regions are in place. On failure the function returns before the
    // loop, so no voice starts on an unprepared bank.
    if (!bank.prepareForRealtime (error))
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    VoiceRenderParameters parameters;
    // With filter and LFO off and full sustain, the time measured is mostly that of reading the
    // sample.
    parameters.filterEnabled = false;
    parameters.lfoEnabled = false;
    parameters.amplitudeEnvelope.sustain = 1.0f;

    constexpr int blockSize = 512;
    SamplerVoice voice;
    // At 48 kHz a block of 512 samples lasts about 10.7 ms, the time against which the result can
    // be judged.
    voice.prepare (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const PitchBendRamp bend;
    voice.start (bank, bank.regions[0], 1, 64, 0.8f, 1, parameters);

    for (auto _ : state)
    {
        // Restarts a voice that has ended, since later iterations would otherwise time an idle
        // voice.
        if (!voice.isActive())
            voice.start (bank, bank.regions[0], 1, 64, 0.8f, 1, parameters);

        buffer.clear();
        voice.render (buffer, 0, blockSize, parameters, bend);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    voice.reset();
}

BENCHMARK (voiceReadsProjection)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
