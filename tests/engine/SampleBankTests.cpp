/*
 * Checks a sample bank from its data rules to its realtime lookup. The validation tests take a
 * valid bank, change it through one table row and compare the exact message, so the order of the
 * checks is tested along with the limits. prepareForRealtime comes next: it refuses what
 * validation refuses, cuts looped samples at their loop end unless a projection reads them, and
 * sets up the region lookup, while an unprepared bank is searched by a scan. The remaining tests
 * cover cancellation polls, byte counts and copies, which share projections but start unprepared.
 */
#include "engine/SampleBank.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>

namespace zep
{
namespace
{
// Also assigned to double members, where it stays NaN. Comparisons with it are false, so a check
// written as a rejection of too small or too large values would let it through; the NaN rows catch
// that.
constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

// Fills a sawtooth of 32 steps from -0.5: frame 0 gives -0.5, frame 31 gives 0.46875 and frame 32
// starts over at -0.5. It is well inside the PCM limit of 16.
std::vector<float> ramp (std::size_t frames)
{
    std::vector<float> values (frames);

    for (std::size_t i = 0; i < frames; ++i)
        values[i] = static_cast<float> (i % 32) / 32.0f - 0.5f;

    return values;
}

// Gives each used channel the same ramp and leaves an unused one empty, as validation refuses a
// mono sample with data in its second channel. numChannels is 1 or 2 here.
SampleAsset makeSample (const juce::String& id, int numChannels, std::size_t frames)
{
    SampleAsset sample;
    sample.id = id;
    sample.numChannels = numChannels;

    for (int channel = 0; channel < numChannels; ++channel)
        sample.channelData[(std::size_t) channel] = ramp (frames);

    return sample;
}

/** Sample 0 is mono and sample 1 stereo, so that failures name index 1 where they can. */
SampleBank makeValidBank()
{
    SampleBank bank;
    bank.bankId = "test.bank";
    bank.displayName = "Test bank";
    bank.samples.push_back (makeSample ("mono", 1, 64));
    bank.samples.push_back (makeSample ("stereo", 2, 64));
    // A default region already names an existing sample and covers note 60 at velocity 100, which
    // later lookups rely on.
    bank.regions.push_back (SampleRegion{});
    return bank;
}

// Builds a view that passes validation for a master of 64 frames. The filter has an odd number of
// taps, and the gain curve has one point for one gain.
std::shared_ptr<SourcePlaybackProjection> makeProjection (int masterIndex, int frameCount)
{
    auto projection = std::make_shared<SourcePlaybackProjection>();
    projection->masterSampleIndex = masterIndex;
    projection->frameCount = frameCount;
    projection->legacyLoopStart = 0.0;
    projection->legacyLoopEnd = 64.0;
    projection->filter = { 0.25, 0.5, 0.25 };
    projection->gainFrames = { 0.0 };
    projection->gains = { 1.0 };
    return projection;
}

std::shared_ptr<SourceGmStage> makeStage()
{
    auto stage = std::make_shared<SourceGmStage>();
    stage->loopStart = 0;
    stage->loopEnd = 32;
    stage->filter = { 1.0 };
    stage->gainFrames = { 0.0, 10.0 };
    stage->gains = { 1.0, 0.5 };
    return stage;
}

/** The valid bank plus sample 2, projected from sample 0 through a stage. */
SampleBank makeValidProjectedBank()
{
    // The projected sample has no channel data of its own, because validation refuses a projection
    // together with PCM. It goes last, so indexes 0 and 1 keep their meaning.
    auto bank = makeValidBank();
    SampleAsset sample;
    sample.id = "projected";
    sample.projection = makeProjection (0, 100);
    sample.projection->gmStage = makeStage();
    bank.samples.push_back (sample);
    return bank;
}

// Both helpers need the projected bank, as sample 2 and its stage are read unchecked. The
// projection is held by shared_ptr, so a change through the reference also shows in a copied bank.
SourcePlaybackProjection& projectionOf (SampleBank& bank) { return *bank.samples[2].projection; }
SourceGmStage& stageOf (SampleBank& bank) { return *bank.samples[2].projection->gmStage; }

/** Cancels at its n-th call (1-based) and counts every call. */
struct CancelAtCall
{
    int cancelAt = std::numeric_limits<int>::max();
    int calls = 0;

    static bool test (void* context) noexcept
    {
        auto& self = *static_cast<CancelAtCall*> (context);
        // The count is raised before the comparison, so with cancelAt 3 the calls answer false,
        // false, true, and stay true after that.
        return ++self.calls >= self.cancelAt;
    }
};

// One change to a valid bank and the message it leads to. Rows at a limit tend to come in pairs,
// the last accepted value and the first refused one.
struct ValidationCase
{
    const char* name;
    std::function<void (SampleBank&)> mutate;
    const char* expected; // empty: valid
    bool projected = false;
};

// count is the number of units, not bytes: 128 times a two-byte character is 256 bytes.
juce::String bytes (int count, const char* unit = "a") { return juce::String::repeatedString (unit, count); }

class SampleBankValidation : public testing::TestWithParam<ValidationCase>
{
};

TEST_P (SampleBankValidation, ReportsTheFirstFailureWithItsMessage)
{
    const auto& c = GetParam();
    auto bank = c.projected ? makeValidProjectedBank() : makeValidBank();
    c.mutate (bank);

    // A valid bank must also clear an old message, so the text starts non-empty.
    juce::String error = "stale";
    const auto valid = bank.validate (error);

    EXPECT_EQ (valid, juce::String (c.expected).isEmpty());
    EXPECT_EQ (error, juce::String (c.expected));
}

// Members a row does not set stay valid, so its message comes from the named change alone. Where
// two faults are set, the row is about which check comes first.
const ValidationCase validationCases[] = {
    { "minimal", [] (SampleBank&) {}, "" },
    // Names
    { "displayNameOf1024Bytes", [] (SampleBank& b) { b.displayName = bytes (1024); }, "" },
    { "displayNameOf1025Bytes",
      [] (SampleBank& b) { b.displayName = bytes (1025); },
      "bankId/displayName is empty or exceeds its UTF-8 size limit" },
    { "emptyDisplayName",
      [] (SampleBank& b) { b.displayName = {}; },
      "bankId/displayName is empty or exceeds its UTF-8 size limit" },
    { "emptyBankId",
      [] (SampleBank& b) { b.bankId = {}; },
      "bankId/displayName is empty or exceeds its UTF-8 size limit" },
    { "bankIdOf256Bytes", [] (SampleBank& b) { b.bankId = bytes (256); }, "" },
    { "bankIdOf257Bytes",
      [] (SampleBank& b) { b.bankId = bytes (257); },
      "bankId/displayName is empty or exceeds its UTF-8 size limit" },
    { "bankIdOf256BytesIn128Characters", [] (SampleBank& b) { b.bankId = bytes (128, "\xc3\xa9"); }, "" },
    { "bankIdOf258BytesIn129Characters",
      [] (SampleBank& b) { b.bankId = bytes (129, "\xc3\xa9"); },
      "bankId/displayName is empty or exceeds its UTF-8 size limit" },
    // Counts and the placeholder
    { "placeholderWithoutRegions",
      [] (SampleBank& b)
      {
          // This id is exempt from the need for samples, as long as there are no regions either;
          // the next row leaves its region in and is refused.
          b.bankId = "unassigned.silent";
          b.samples.clear();
          b.regions.clear();
      },
      "" },
    { "placeholderWithRegions",
      [] (SampleBank& b)
      {
          b.bankId = "unassigned.silent";
          b.samples.clear();
      },
      "a non-placeholder bank must contain at least one sample and stay within the sample/region limits" },
    { "noSamples",
      [] (SampleBank& b)
      {
          b.samples.clear();
          b.regions.clear();
      },
      "a non-placeholder bank must contain at least one sample and stay within the sample/region limits" },
    { "regions4096", [] (SampleBank& b) { b.regions.resize (4096); }, "" },
    { "regions4097",
      [] (SampleBank& b) { b.regions.resize (4097); },
      "a non-placeholder bank must contain at least one sample and stay within the sample/region limits" },
    // Sample header
    { "emptySampleId", [] (SampleBank& b) { b.samples[1].id = {}; }, "invalid sample at index 1" },
    { "sampleIdOf257Bytes", [] (SampleBank& b) { b.samples[1].id = bytes (257); }, "invalid sample at index 1" },
    { "oneFrame", [] (SampleBank& b) { b.samples[0].channelData[0].resize (1); }, "invalid sample at index 0" },
    { "rate1000", [] (SampleBank& b) { b.samples[1].sourceSampleRate = 1000.0; }, "" },
    { "rate768000", [] (SampleBank& b) { b.samples[1].sourceSampleRate = 768000.0; }, "" },
    { "rateBelow1000", [] (SampleBank& b) { b.samples[1].sourceSampleRate = 999.9; }, "invalid sample at index 1" },
    { "rateAbove768000",
      [] (SampleBank& b) { b.samples[1].sourceSampleRate = 768000.1; },
      "invalid sample at index 1" },
    { "rateNaN", [] (SampleBank& b) { b.samples[1].sourceSampleRate = nan; }, "invalid sample at index 1" },
    { "root128", [] (SampleBank& b) { b.samples[1].rootMidiNote = 128; }, "invalid sample at index 1" },
    { "rootNegative", [] (SampleBank& b) { b.samples[1].rootMidiNote = -1; }, "invalid sample at index 1" },
    { "bitDepth12", [] (SampleBank& b) { b.samples[1].storageBitDepth = 12; }, "invalid sample at index 1" },
    { "bitDepth24", [] (SampleBank& b) { b.samples[1].storageBitDepth = 24; }, "" },
    { "threeChannels", [] (SampleBank& b) { b.samples[1].numChannels = 3; }, "invalid sample at index 1" },
    // PCM
    { "pcm16", [] (SampleBank& b) { b.samples[1].channelData[1][5] = 16.0f; }, "" },
    { "pcmMinus16", [] (SampleBank& b) { b.samples[1].channelData[0][5] = -16.0f; }, "" },
    { "pcm16.0001",
      [] (SampleBank& b) { b.samples[1].channelData[1][5] = 16.0001f; },
      "sample contains non-finite or unbounded PCM at index 1" },
    { "pcmNaN",
      [] (SampleBank& b) { b.samples[1].channelData[0][63] = nan; },
      "sample contains non-finite or unbounded PCM at index 1" },
    { "pcmInfinity",
      [] (SampleBank& b) { b.samples[0].channelData[0][0] = -std::numeric_limits<float>::infinity(); },
      "sample contains non-finite or unbounded PCM at index 0" },
    // Channel storage
    { "stereoOfUnequalLength",
      [] (SampleBank& b) { b.samples[1].channelData[1].pop_back(); },
      "sample channel storage does not match numChannels at index 1" },
    { "monoWithASecondChannel",
      [] (SampleBank& b) {
          // The stray channel is full of NaN, yet the message is about storage: what lies beyond
          // numChannels is not reported as bad PCM.
          b.samples[0].channelData[1] = { nan, nan };
      },
      "sample channel storage does not match numChannels at index 0" },
    // Sustain loop
    { "loopOverAllFrames",
      [] (SampleBank& b) {
          // The members are enabled, start, end and crossfade. The end is exclusive, so 64 takes
          // in the last of 64 frames, and a crossfade of 31 is just under half the loop.
          b.samples[1].loop = { true, 0, 64, 31 };
      },
      "" },
    { "loopEndBeyondFrames",
      [] (SampleBank& b) {
          b.samples[1].loop = { true, 0, 65, 0 };
      },
      "invalid sustain loop at sample index 1" },
    { "loopOfOneFrame",
      [] (SampleBank& b) {
          b.samples[1].loop = { true, 10, 11, 0 };
      },
      "invalid sustain loop at sample index 1" },
    { "loopStartNegative",
      [] (SampleBank& b) {
          b.samples[1].loop = { true, -1, 20, 0 };
      },
      "invalid sustain loop at sample index 1" },
    { "crossfadeOfHalfTheLoop",
      [] (SampleBank& b) {
          // Twice 32 equals the loop length of 64, and the crossfade has to stay below half.
          b.samples[1].loop = { true, 0, 64, 32 };
      },
      "invalid sustain loop at sample index 1" },
    { "crossfadeNegative",
      [] (SampleBank& b) {
          b.samples[1].loop = { true, 0, 64, -1 };
      },
      "invalid sustain loop at sample index 1" },
    { "crossfadeWhoseDoubleOverflows32Bits",
      [] (SampleBank& b) {
          // Doubled, this is 0x80000002, which in 32 signed bits turns negative and would pass as
          // shorter than the loop. The comparison needs wider arithmetic.
          b.samples[1].loop = { true, 0, 64, 0x40000001 };
      },
      "invalid sustain loop at sample index 1" },
    { "disabledLoopIsNotChecked",
      [] (SampleBank& b) {
          // Each number here would be refused with the loop enabled.
          b.samples[1].loop = { false, -5, 1000, -3 };
      },
      "" },
    // Rate segments
    { "segmentToOnePastTheEnd",
      [] (SampleBank& b) {
          // The members are start and end in stored frames, the rates at both ends, start and
          // length in original frames, and a flag that makes the rates multiples of the source
          // rate. An end of 65 is one past the 64 frames and still allowed.
          b.samples[1].rateSegments = { { 0, 65, 100, 200, 0, 10, false } };
      },
      "" },
    { "segmentBeyondOnePastTheEnd",
      [] (SampleBank& b) {
          b.samples[1].rateSegments = { { 0, 65.5, 100, 200, 0, 10, false } };
      },
      "invalid dynamic sample-rate segment at sample index 1" },
    { "segmentEmpty",
      [] (SampleBank& b) {
          b.samples[1].rateSegments = { { 10, 10, 100, 200, 0, 10, false } };
      },
      "invalid dynamic sample-rate segment at sample index 1" },
    { "segmentRateBelow1Hz",
      [] (SampleBank& b) {
          // With the flag off, 0.5 is a rate in Hz and below the minimum of 1.
          b.samples[1].rateSegments = { { 0, 10, 0.5, 200, 0, 10, false } };
      },
      "invalid dynamic sample-rate segment at sample index 1" },
    { "segmentMultiplierOfTheSourceRate",
      [] (SampleBank& b) {
          // The same 0.5 passes as a multiplier, because the product with the source rate is what
          // gets checked.
          b.samples[1].rateSegments = { { 0, 10, 0.5, 2.0, 0, 10, true } };
      },
      "" },
    { "segmentMultiplierAbove768000Hz",
      [] (SampleBank& b) {
          // 20 times the source rate passes 768000 Hz once that rate is above 38400 Hz, as the
          // default is.
          b.samples[1].rateSegments = { { 0, 10, 1.0, 20.0, 0, 10, true } };
      },
      "invalid dynamic sample-rate segment at sample index 1" },
    { "segmentWithoutOriginalFrames",
      [] (SampleBank& b) {
          b.samples[1].rateSegments = { { 0, 10, 100, 200, 0, 0, false } };
      },
      "invalid dynamic sample-rate segment at sample index 1" },
    { "segmentNaN",
      [] (SampleBank& b) {
          b.samples[1].rateSegments = { { 0, 10, 100, 200, nan, 10, false } };
      },
      "invalid dynamic sample-rate segment at sample index 1" },
    { "segmentsTouching",
      [] (SampleBank& b) {
          // The second segment starts 0.0000005 frames before the first one ends. Such an overlap
          // counts as touching, which leaves room for rounding in computed boundaries; the 0.01 of
          // the next row does not.
          b.samples[1].rateSegments = { { 0, 10, 100, 200, 0, 10, false }, { 9.9999995, 20, 100, 200, 0, 10, false } };
      },
      "" },
    { "segmentsOverlapping",
      [] (SampleBank& b) {
          b.samples[1].rateSegments = { { 0, 10, 100, 200, 0, 10, false }, { 9.99, 20, 100, 200, 0, 10, false } };
      },
      "invalid dynamic sample-rate segment at sample index 1" },
    { "segments4097",
      [] (SampleBank& b) { b.samples[1].rateSegments.resize (4097); },
      "too many dynamic sample-rate segments at sample index 1" },
    // Key response
    { "keyResponseAtItsMaxima",
      [] (SampleBank& b) {
          // Limits are inclusive: 24 dB per octave passes here and 24.1 fails in the next row.
          b.keyResponse = { 24.0f, 127, 2000.0f };
      },
      "" },
    { "lowKeyAttenuationAbove24",
      [] (SampleBank& b) { b.keyResponse.lowKeyDbPerOctave = 24.1f; },
      "Invalid sample-group key response" },
    { "referenceKey128",
      [] (SampleBank& b) { b.keyResponse.referenceMidi = 128; },
      "Invalid sample-group key response" },
    { "highPassNaN", [] (SampleBank& b) { b.keyResponse.highPassHz = nan; }, "Invalid sample-group key response" },
    // Regions
    { "coarseTune48", [] (SampleBank& b) { b.regions[0].coarseTuneSemitones = 48; }, "" },
    { "coarseTune49", [] (SampleBank& b) { b.regions[0].coarseTuneSemitones = 49; }, "invalid sample region" },
    { "filterMultiplier16", [] (SampleBank& b) { b.regions[0].filterCutoffMultiplier = 16.0f; }, "" },
    { "filterMultiplierAbove16",
      [] (SampleBank& b) { b.regions[0].filterResonanceMultiplier = 16.01f; },
      "invalid sample region" },
    { "envelopeMultiplier10", [] (SampleBank& b) { b.regions[0].filterEnvelopeReleaseMultiplier = 10.0f; }, "" },
    { "envelopeMultiplier10.5",
      [] (SampleBank& b) { b.regions[0].volumeEnvelopeDecayMultiplier = 10.5f; },
      "invalid sample region" },
    { "multiplierNegativeZero", [] (SampleBank& b) { b.regions[0].volumeEnvelopeSustainMultiplier = -0.0f; }, "" },
    { "tuneNaN", [] (SampleBank& b) { b.regions[0].tuneCents = nan; }, "invalid sample region" },
    { "velocityLow0", [] (SampleBank& b) { b.regions[0].velocityLow = 0; }, "invalid sample region" },
    { "keyHigh128", [] (SampleBank& b) { b.regions[0].keyHigh = 128; }, "invalid sample region" },
    { "keysReversed",
      [] (SampleBank& b)
      {
          b.regions[0].keyLow = 70;
          b.regions[0].keyHigh = 69;
      },
      "invalid sample region" },
    { "sampleIndexPastTheSamples", [] (SampleBank& b) { b.regions[0].sampleIndex = 2; }, "invalid sample region" },
    { "releaseSampleLast", [] (SampleBank& b) { b.regions[0].releaseSampleIndex = 1; }, "" },
    { "releaseSampleMinus2", [] (SampleBank& b) { b.regions[0].releaseSampleIndex = -2; }, "invalid sample region" },
    { "gainBelowMinus120", [] (SampleBank& b) { b.regions[0].gainDb = -120.5f; }, "invalid sample region" },
    // Order: the earlier check wins
    { "sampleBeforeKeyResponse",
      [] (SampleBank& b)
      {
          // Samples are checked before the key response, so the later fault stays unmentioned
          // although it was set first.
          b.keyResponse.referenceMidi = -1;
          b.samples[1].rootMidiNote = -1;
      },
      "invalid sample at index 1" },
    { "keyResponseBeforeRegions",
      [] (SampleBank& b)
      {
          b.keyResponse.referenceMidi = -1;
          b.regions[0].keyHigh = 200;
      },
      "Invalid sample-group key response" },
    { "headerBeforePcm",
      [] (SampleBank& b)
      {
          // The header of a sample is judged before its values, so the NaN is not what gets
          // reported.
          b.samples[1].channelData[0][0] = nan;
          b.samples[1].storageBitDepth = 7;
      },
      "invalid sample at index 1" },
};

// These rows start from the projected bank and change sample 2 or its stage. Projection faults
// share a few messages without an index, so the row name is what tells them apart.
const ValidationCase projectionCases[] = {
    { "projected", [] (SampleBank&) {}, "", true },
    { "masterOutOfRange",
      [] (SampleBank& b) { projectionOf (b).masterSampleIndex = 3; },
      "Invalid virtual source view",
      true },
    { "masterNegative",
      [] (SampleBank& b) { projectionOf (b).masterSampleIndex = -1; },
      "Invalid virtual source view",
      true },
    { "masterIsProjected",
      [] (SampleBank& b) { projectionOf (b).masterSampleIndex = 2; },
      "Invalid virtual source view",
      true },
    { "projectedWithPcm",
      [] (SampleBank& b) { b.samples[2].channelData[0] = ramp (100); },
      "Invalid virtual source view",
      true },
    { "projectionOfOneFrame",
      [] (SampleBank& b) { projectionOf (b).frameCount = 1; },
      "invalid sample at index 2",
      true },
    { "legacyLoopEmpty",
      [] (SampleBank& b) { projectionOf (b).legacyLoopEnd = 0.0; },
      "Invalid virtual source view",
      true },
    { "legacyRatioNaN",
      [] (SampleBank& b) { projectionOf (b).legacyRateRatio = nan; },
      "Invalid virtual source view",
      true },
    { "sourceRatioZero",
      [] (SampleBank& b) { projectionOf (b).sourceRatio = 0.0; },
      "Invalid virtual source view",
      true },
    { "cycleOfNoLength",
      [] (SampleBank& b)
      {
          // A cycle start switches the cycle on, and then a length is needed too; the default left
          // here is refused.
          projectionOf (b).cycleStart = 10.0;
          projectionOf (b).cycleSourcePeriod = 5.0;
      },
      "Invalid virtual source view",
      true },
    { "cycle",
      [] (SampleBank& b)
      {
          // With start, length and source period set together the cycle is complete. The following
          // row leaves the start at its default, and then even a NaN length goes unnoticed.
          auto& p = projectionOf (b);
          p.cycleStart = 10.0;
          p.cycleLength = 20.0;
          p.cycleSourcePeriod = 5.0;
      },
      "",
      true },
    { "cycleOffIgnoresItsOtherMembers", [] (SampleBank& b) { projectionOf (b).cycleLength = nan; }, "", true },
    { "cycleStartNaN", [] (SampleBank& b) { projectionOf (b).cycleStart = nan; }, "Invalid virtual source view", true },
    { "calibratedLoopRateNegative",
      [] (SampleBank& b) { projectionOf (b).calibratedLoopRate = -1.0; },
      "Invalid virtual source view",
      true },
    { "calibratedLoop",
      [] (SampleBank& b)
      {
          auto& p = projectionOf (b);
          p.calibratedLoopRate = 1.01;
          p.calibratedLoopShift = -2.0;
      },
      "",
      true },
    { "calibratedLoopGainZero",
      [] (SampleBank& b)
      {
          auto& p = projectionOf (b);
          p.calibratedLoopRate = 1.01;
          p.calibratedLoopGain = 0.0;
      },
      "Invalid virtual source view",
      true },
    { "preparedFrames",
      [] (SampleBank& b)
      {
          // The stored frames may be fewer than the view's frameCount of 100. Their loop end is
          // exclusive, so 80 is the highest for 80 frames.
          auto& p = projectionOf (b);
          p.preparedFrames = ramp (80);
          p.preparedLoop = { true, 10, 80, 0 };
      },
      "",
      true },
    { "preparedLoopDisabled",
      [] (SampleBank& b)
      {
          auto& p = projectionOf (b);
          p.preparedFrames = ramp (80);
          // Unlike the loop of a sample, which is ignored when disabled, a loop for prepared
          // frames has to be enabled.
          p.preparedLoop = { false, 10, 80, 0 };
      },
      "Invalid RAM-prepared source loop",
      true },
    { "preparedLoopPastTheFrames",
      [] (SampleBank& b)
      {
          auto& p = projectionOf (b);
          p.preparedFrames = ramp (80);
          p.preparedLoop = { true, 10, 81, 0 };
      },
      "Invalid RAM-prepared source loop",
      true },
    { "preparedLoopReversed",
      [] (SampleBank& b)
      {
          auto& p = projectionOf (b);
          p.preparedFrames = ramp (80);
          p.preparedLoop = { true, 10, 10, 0 };
      },
      "Invalid RAM-prepared source loop",
      true },
    { "preparedCrossfadeFillingTheLoop",
      [] (SampleBank& b)
      {
          auto& p = projectionOf (b);
          p.preparedFrames = ramp (80);
          p.preparedLoop = { true, 10, 80, 70 };
      },
      "Invalid RAM-prepared source loop",
      true },
    { "preparedFramesOver2000000",
      [] (SampleBank& b)
      {
          auto& p = projectionOf (b);
          // The loop is valid for this length, so the refusal comes from the frame count; it uses
          // the loop message as well.
          p.preparedFrames.resize (2000001);
          p.preparedLoop = { true, 10, 80, 0 };
      },
      "Invalid RAM-prepared source loop",
      true },
    { "preparedFrameNaN",
      [] (SampleBank& b)
      {
          auto& p = projectionOf (b);
          p.preparedFrames = ramp (80);
          // Sits in the last frame, so a scan that stops early would miss it.
          p.preparedFrames[79] = nan;
          p.preparedLoop = { true, 10, 80, 0 };
      },
      "Invalid RAM source data",
      true },
    { "preparedFrameNaNAlreadyTested",
      [] (SampleBank& b)
      {
          auto& p = projectionOf (b);
          p.preparedFrames = ramp (80);
          p.preparedFrames[79] = nan;
          p.preparedLoop = { true, 10, 80, 0 };
          // The same NaN now passes, as this flag makes validation skip the scan. Frames written
          // after it is set go unscanned until it is cleared.
          p.preparedFramesValidated = true;
      },
      "",
      true },
    { "filterOfTwoTaps",
      [] (SampleBank& b) {
          // The number of taps has to be odd, which gives the filter a centre tap.
          projectionOf (b).filter = { 0.5, 0.5 };
      },
      "Invalid source-view EQ or gain curve",
      true },
    { "filterOf129Taps", [] (SampleBank& b) { projectionOf (b).filter.assign (129, 0.01); }, "", true },
    { "filterOf131Taps",
      [] (SampleBank& b) { projectionOf (b).filter.assign (131, 0.01); },
      "Invalid source-view EQ or gain curve",
      true },
    { "filterTooLoud",
      [] (SampleBank& b) {
          // The signed sum is -0.5, but the magnitudes add up to 1000.5. A check of the plain sum
          // would let this filter through.
          projectionOf (b).filter = { 500.0, -500.5, 0.0 };
      },
      "Invalid source-view EQ or gain curve",
      true },
    { "filterEmpty",
      [] (SampleBank& b) { projectionOf (b).filter.clear(); },
      "Invalid source-view EQ or gain curve",
      true },
    { "gainCurveOf256Points",
      [] (SampleBank& b)
      {
          // 256 points and a gain of 4 are both the last accepted values. The points reach frame
          // 255 although the view has 100 frames, so a curve may run past its end.
          auto& p = projectionOf (b);
          p.gainFrames.resize (256);
          p.gains.assign (256, 4.0);
          for (int i = 0; i < 256; ++i)
              p.gainFrames[(size_t) i] = i;
      },
      "",
      true },
    { "gainCurveOf257Points",
      [] (SampleBank& b)
      {
          auto& p = projectionOf (b);
          p.gainFrames.resize (257);
          p.gains.assign (257, 1.0);
          for (int i = 0; i < 257; ++i)
              p.gainFrames[(size_t) i] = i;
      },
      "Invalid source-view EQ or gain curve",
      true },
    { "gainCurveUnequalLists",
      [] (SampleBank& b) {
          projectionOf (b).gains = { 1.0, 1.0 };
      },
      "Invalid source-view EQ or gain curve",
      true },
    { "gainFramesRepeated",
      [] (SampleBank& b)
      {
          auto& p = projectionOf (b);
          p.gainFrames = { 5.0, 5.0 };
          p.gains = { 1.0, 1.0 };
      },
      "Invalid source-view EQ or gain curve",
      true },
    { "gainFrameAtMinus1",
      [] (SampleBank& b) { projectionOf (b).gainFrames = { -1.0 }; },
      "Invalid source-view EQ or gain curve",
      true },
    { "gainAbove4",
      [] (SampleBank& b) { projectionOf (b).gains = { 4.01 }; },
      "Invalid source-view EQ or gain curve",
      true },
    { "restoredMaster",
      [] (SampleBank& b) { stageOf (b).restoredMaster = std::make_shared<std::vector<float>> (1000001); },
      "",
      true },
    { "restoredMasterEmpty",
      [] (SampleBank& b) { stageOf (b).restoredMaster = std::make_shared<std::vector<float>>(); },
      "Invalid restored master size",
      true },
    { "restoredMasterTooLong",
      [] (SampleBank& b) { stageOf (b).restoredMaster = std::make_shared<std::vector<float>> (1000002); },
      "Invalid restored master size",
      true },
    { "stageRatioAbove8", [] (SampleBank& b) { stageOf (b).ratio = 8.01; }, "Invalid GM reconstruction stage", true },
    { "stageLoopOfOneFrame", [] (SampleBank& b) { stageOf (b).loopEnd = 1; }, "Invalid GM reconstruction stage", true },
    { "stageLoopEndAt1000000", [] (SampleBank& b) { stageOf (b).loopEnd = 1000000; }, "", true },
    { "stageLoopEndPast1000000",
      [] (SampleBank& b) { stageOf (b).loopEnd = 1000001; },
      "Invalid GM reconstruction stage",
      true },
    { "stageFadeLengthZero",
      [] (SampleBank& b) { stageOf (b).fadeLength = 0.0; },
      "Invalid GM reconstruction stage",
      true },
    { "stageFadeStartInfinite",
      [] (SampleBank& b) { stageOf (b).fadeStart = std::numeric_limits<double>::infinity(); },
      "Invalid GM reconstruction stage",
      true },
    { "stageFilterEven",
      [] (SampleBank& b) {
          stageOf (b).filter = { 1.0, 0.0 };
      },
      "Invalid GM reconstruction stage",
      true },
};

// GoogleTest accepts letters, digits and underscores in parameter names, so other characters are
// replaced: pcm16.0001 becomes pcm16_0001. Two names that differ in punctuation alone would
// collide.
std::string caseName (const testing::TestParamInfo<ValidationCase>& info)
{
    std::string name;

    // The cast matters because isalnum is undefined for negative char values.
    for (const char* c = info.param.name; *c != 0; ++c)
        name += std::isalnum ((unsigned char) *c) ? *c : '_';

    return name;
}

INSTANTIATE_TEST_SUITE_P (Bank, SampleBankValidation, testing::ValuesIn (validationCases), caseName);
INSTANTIATE_TEST_SUITE_P (Projection, SampleBankValidation, testing::ValuesIn (projectionCases), caseName);

//==============================================================================
struct CancellationCase
{
    const char* name;
    int cancelAt;
    const char* expected;
    bool projected;
};

TEST (SampleBank, ValidationPollsTheCancellationTestAtItsPoints)
{
    // Poll order: the bank, then for each sample the sample and each 4,096-value block of its data.
    const CancellationCase cases[] = {
        { "first poll", 1, "Cancelled while validating sample bank", false },
        { "before sample 0", 2, "Cancelled while validating sample bank", false },
        { "pcm of sample 0", 3, "Cancelled while validating sample bank PCM", false },
        { "before sample 1", 4, "Cancelled while validating sample bank", false },
        { "right channel of sample 1", 6, "Cancelled while validating sample bank PCM", false },
        { "prepared frames of the projection", 8, "Cancelled preparing RAM source", true },
    };

    // With 64 values a channel is one block, so the polls are: 1 bank, 2 sample 0, 3 its PCM, 4
    // sample 1, 5 and 6 its channels, 7 sample 2, 8 its prepared frames.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bank = c.projected ? makeValidProjectedBank() : makeValidBank();

        if (c.projected)
        {
            projectionOf (bank).preparedFrames = ramp (80);
            projectionOf (bank).preparedLoop = { true, 10, 80, 0 };
        }

        CancelAtCall cancel{ c.cancelAt };
        juce::String error;
        EXPECT_FALSE (bank.validate (error, &CancelAtCall::test, &cancel));
        EXPECT_EQ (error, juce::String (c.expected));
    }
}

TEST (SampleBank, ValidationPollsLongPcmEvery4096Values)
{
    auto bank = makeValidBank();
    // 12289 values make three full blocks and a fourth holding one value.
    bank.samples[0].channelData[0] = ramp (4096 * 3 + 1);

    CancelAtCall counter;
    juce::String error;
    ASSERT_TRUE (bank.validate (error, &CancelAtCall::test, &counter));
    // bank, sample 0 and its four blocks, sample 1 and its two channels
    EXPECT_EQ (counter.calls, 1 + 1 + 4 + 1 + 2);
}

//==============================================================================
TEST (SampleBank, PreparationCutsALoopedSampleAtItsLoopEndWithItsRateSegments)
{
    // Three segments cover stored frames 0 to 9000, while the loop ends at 6000, inside the
    // second. Channels are cut there, the second segment is shortened and the third, starting at
    // 7000, goes.
    auto bank = makeValidBank();
    auto& sample = bank.samples[1];
    sample.channelData = { ramp (10000), ramp (10000) };
    sample.loop = { true, 1000, 6000, 100 };
    sample.rateSegments = {
        { 0.0, 5000.0, 100.0, 100.0, 0.0, 5000.0, false },
        { 5000.0, 7000.0, 100.0, 300.0, 5000.0, 400.0, false },
        { 7000.0, 9000.0, 300.0, 300.0, 5400.0, 2000.0, false },
    };
    bank.samples[0].loop = { false, 10, 20, 0 };

    juce::String error;
    ASSERT_TRUE (bank.prepareForRealtime (error)) << error;

    EXPECT_EQ (sample.channelData[0].size(), 6000u);
    EXPECT_EQ (sample.channelData[1].size(), 6000u);
    EXPECT_TRUE (sample.loopPreparedForRealtime);
    ASSERT_EQ (sample.rateSegments.size(), 2u);
    EXPECT_EQ (sample.rateSegments[0].storedEndFrame, 5000.0);
    EXPECT_EQ (sample.rateSegments[0].rateEndHz, 100.0);
    // The cut falls halfway through the 5000 to 7000 segment. The end rate becomes 100 + (300 -
    // 100) x 0.5 = 200 Hz, and the original frame count 400 x 0.5 = 200.
    EXPECT_EQ (sample.rateSegments[1].storedEndFrame, 6000.0);
    EXPECT_EQ (sample.rateSegments[1].rateStartHz, 100.0);
    EXPECT_EQ (sample.rateSegments[1].rateEndHz, 200.0);
    EXPECT_EQ (sample.rateSegments[1].originalFrameCount, 200.0);

    EXPECT_EQ (bank.samples[0].channelData[0].size(), 64u) << "a sample without an enabled loop is not touched";
    EXPECT_FALSE (bank.samples[0].loopPreparedForRealtime);

    // Preparing twice must not shorten the segment twice: another halving would give 150 Hz and
    // 100 frames.
    const auto once = sample.rateSegments;
    ASSERT_TRUE (bank.prepareForRealtime (error)) << error;
    EXPECT_EQ (sample.channelData[0].size(), 6000u);
    ASSERT_EQ (sample.rateSegments.size(), once.size());
    EXPECT_EQ (sample.rateSegments[1].rateEndHz, once[1].rateEndHz);
    EXPECT_EQ (sample.rateSegments[1].originalFrameCount, once[1].originalFrameCount);
}

TEST (SampleBank, PreparationGivesATrimmedSampleItsOwnCopyOfASharedProjection)
{
    auto original = makeValidProjectedBank();
    auto& shared = projectionOf (original);
    shared.frameCount = 100;
    shared.preparedFrames = ramp (100);
    shared.preparedLoop = { true, 20, 90, 0 };
    original.samples[2].loop = { true, 20, 90, 0 };

    SampleBank copy (original);
    ASSERT_EQ (copy.samples[2].projection, original.samples[2].projection);

    juce::String error;
    ASSERT_TRUE (copy.prepareForRealtime (error)) << error;

    const auto& trimmed = *copy.samples[2].projection;
    // Cutting in place would also shorten the original's view, since both banks held the same
    // object after the copy. So the trimmed sample gets a projection of its own.
    EXPECT_NE (copy.samples[2].projection, original.samples[2].projection);
    EXPECT_EQ (trimmed.frameCount, 90);
    EXPECT_EQ (trimmed.preparedFrames.size(), 90u);
    EXPECT_EQ (trimmed.gmStage, shared.gmStage) << "the stage stays shared";
    EXPECT_TRUE (copy.samples[2].loopPreparedForRealtime);

    EXPECT_EQ (shared.frameCount, 100) << "the original's projection is not changed";
    EXPECT_EQ (shared.preparedFrames.size(), 100u);
}

TEST (SampleBank, PreparationKeepsAProjectionThatAlreadyEndsAtTheLoopEnd)
{
    auto bank = makeValidProjectedBank();
    // The loop end equals the frameCount of 100, so there is nothing to cut and no copy is made.
    bank.samples[2].loop = { true, 20, 100, 0 };
    // Holding this reference keeps the old object alive, so a replacement could not reappear at
    // the same address.
    const auto before = bank.samples[2].projection;

    juce::String error;
    ASSERT_TRUE (bank.prepareForRealtime (error)) << error;
    EXPECT_EQ (bank.samples[2].projection, before);
    EXPECT_TRUE (bank.samples[2].loopPreparedForRealtime);
}

TEST (SampleBank, PreparationKeepsTheFramesOfALoopedMasterThatProjectionsRead)
{
    auto bank = makeValidProjectedBank();
    // Both loops end at 40. Sample 0 is the master of sample 2, whose legacy loop runs to 64, so
    // it keeps its frames; sample 1 has no such reader and is cut.
    bank.samples[0].loop = { true, 8, 40, 0 };
    bank.samples[1].loop = { true, 8, 40, 0 };

    juce::String error;
    ASSERT_TRUE (bank.prepareForRealtime (error)) << error;
    EXPECT_EQ (bank.samples[0].channelData[0].size(), 64u);
    EXPECT_TRUE (bank.samples[0].loopPreparedForRealtime);
    EXPECT_EQ (bank.samples[1].channelData[0].size(), 40u);
}

TEST (SampleBank, AFailedPreparationLeavesTheBankUnprepared)
{
    auto bank = makeValidBank();
    juce::String error;
    ASSERT_TRUE (bank.prepareForRealtime (error));
    EXPECT_TRUE (bank.preparedForRealtime);

    // Preparation validates again on a bank that was prepared before. The failure has to clear the
    // old flag, or lookups would go on using what was set up for the earlier regions.
    bank.regions[0].keyHigh = 128;
    EXPECT_FALSE (bank.prepareForRealtime (error));
    EXPECT_EQ (error, "invalid sample region");
    EXPECT_FALSE (bank.preparedForRealtime);
    EXPECT_EQ (bank.findRegion (60, 100), &bank.regions[0]) << "an unprepared bank scans";
}

TEST (SampleBank, PreparationPollsTheCancellationTestBeforeEachRegion)
{
    auto bank = makeValidBank();
    bank.regions.resize (3);

    CancelAtCall counter;
    juce::String error;
    // Counts the polls of a full validation, N. Preparation makes the same N first and then one
    // before each region, so cancelling at N + 1 to N + 3 hits regions 0 to 2.
    ASSERT_TRUE (bank.validate (error, &CancelAtCall::test, &counter));

    for (int region = 0; region < 3; ++region)
    {
        SCOPED_TRACE (region);
        CancelAtCall cancel{ counter.calls + region + 1 };
        EXPECT_FALSE (bank.prepareForRealtime (error, &CancelAtCall::test, &cancel));
        EXPECT_EQ (error, "Cancelled while preparing sample bank lookup");
        EXPECT_FALSE (bank.preparedForRealtime);
    }
}

//==============================================================================
SampleRegion region (int keyLow, int keyHigh, int velocityLow, int velocityHigh)
{
    // Both ranges include their ends, so region (20, 20, 10, 10) is one note at one velocity.
    SampleRegion r;
    r.keyLow = keyLow;
    r.keyHigh = keyHigh;
    r.velocityLow = velocityLow;
    r.velocityHigh = velocityHigh;
    return r;
}

struct LookupCase
{
    const char* name;
    int note;
    int velocity;
    int expectedRegion; // -1: none
};

TEST (SampleBank, LookupPrefersTheNarrowestRegionAndTheEarlierOneOnATie)
{
    auto bank = makeValidBank();
    // Regions 2 and 3 both span 13 keys and 64 velocities, so their order decides where they
    // overlap, on keys 66 to 72. Region 1 has 13 keys too but 127 velocities, and region 0 has far
    // more keys.
    bank.regions = {
        region (0, 127, 1, 127), // 0: everything, widest
        region (60, 72, 1, 127), // 1
        region (60, 72, 64, 127), // 2: narrower than 1
        region (66, 78, 64, 127), // 3: same span as 2, later
        region (20, 20, 10, 10), // 4: one cell
        region (20, 20, 10, 10), // 5: the same cell, later
    };
    bank.regions[0].keyLow = 10; // leave keys 0..9 uncovered

    const LookupCase cases[] = {
        { "only the wide region", 40, 100, 0 },
        { "narrower in keys", 61, 10, 1 },
        { "narrower in velocity", 61, 100, 2 },
        { "equal span, earlier wins", 70, 100, 2 },
        { "equal span, only the later", 75, 100, 3 },
        { "one cell, earlier wins", 20, 10, 4 },
        { "velocity 0", 40, 0, -1 },
        { "uncovered key", 5, 100, -1 },
        { "note 128", 128, 100, -1 },
        { "negative velocity", 40, -1, -1 },
        { "negative note", -1, 100, -1 },
    };

    // Copied before preparation, so its lookups use the scan and each case runs through both ways
    // of finding a region.
    const auto unprepared = bank;
    juce::String error;
    ASSERT_TRUE (bank.prepareForRealtime (error)) << error;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto* expected = c.expectedRegion < 0 ? nullptr : &bank.regions[(std::size_t) c.expectedRegion];
        EXPECT_EQ (bank.findRegion (c.note, c.velocity), expected);

        const auto* scanned = unprepared.findRegion (c.note, c.velocity);
        // The copy has its own vector, so the pointer is turned into an index to compare with the
        // case.
        EXPECT_EQ (scanned == nullptr ? -1 : int (scanned - unprepared.regions.data()), c.expectedRegion);
    }
}

TEST (SampleBank, LookupAgreesWithTheScanInEveryCell)
{
    auto bank = makeValidBank();
    bank.regions.clear();
    // A fixed seed gives the same 60 regions on each run, so a failing cell can be found again.
    juce::Random random (1234);

    for (int i = 0; i < 60; ++i)
    {
        // nextInt (n) yields 0 to n - 1, so the high end stays at or below 127: with keyLow 127 it
        // adds nextInt (1), which is 0. Velocities start at 1, as 0 is refused.
        const auto keyLow = random.nextInt (128);
        const auto velocityLow = 1 + random.nextInt (127);
        bank.regions.push_back (region (keyLow,
                                        keyLow + random.nextInt (128 - keyLow),
                                        velocityLow,
                                        velocityLow + random.nextInt (128 - velocityLow)));
    }

    const auto unprepared = bank;
    juce::String error;
    ASSERT_TRUE (bank.prepareForRealtime (error)) << error;

    for (int note = 0; note < 128; ++note)
    {
        for (int velocity = 0; velocity < 128; ++velocity)
        {
            const auto* scanned = unprepared.findRegion (note, velocity);
            const auto* found = bank.findRegion (note, velocity);
            ASSERT_EQ (found == nullptr ? -1 : found - bank.regions.data(),
                       scanned == nullptr ? -1 : scanned - unprepared.regions.data())
                << "note " << note << " velocity " << velocity;
        }
    }
}

TEST (SampleBank, LookupOnAPreparedBankIsRealtimeSafe)
{
    auto bank = makeValidBank();
    juce::String error;
    ASSERT_TRUE (bank.prepareForRealtime (error));

    const SampleRegion* found = nullptr;
    {
        test::ScopedRealtimeGuard guard;
        found = bank.findRegion (60, 100);
        // Stands in for an acquisition, so that the release has a lease to give back and the count
        // ends at 0.
        bank.leaseCount.fetch_add (1);
        bank.releaseFromRealtimeUse();
        EXPECT_TRUE (guard.isRealtimeSafe());
    }
    EXPECT_EQ (found, &bank.regions[0]);
    EXPECT_EQ (bank.leaseCount.load(), 0);
}

//==============================================================================
TEST (SampleBank, SilentBankIsAPreparedPlaceholderWithoutRegions)
{
    // The bank comes already prepared, so it can be published without a further step. Its count
    // starts at 0 because nobody holds it yet.
    const auto bank = createSilentSampleBank();
    EXPECT_EQ (bank->bankId, "unassigned.silent");
    EXPECT_EQ (bank->displayName, "Silent / no samples loaded");
    EXPECT_EQ (bank->keyResponse.referenceMidi, 60);
    EXPECT_TRUE (bank->preparedForRealtime);
    EXPECT_EQ (bank->leaseCount.load(), 0);

    juce::String error = "stale";
    EXPECT_TRUE (bank->validate (error));
    EXPECT_TRUE (error.isEmpty());

    // Runs one step past the MIDI range on both sides, where a lookup by index must still answer
    // null.
    for (int note = -1; note <= 128; ++note)
        for (int velocity = -1; velocity <= 128; ++velocity)
            ASSERT_EQ (bank->findRegion (note, velocity), nullptr) << note << " " << velocity;
}

TEST (SampleBank, ACopyStartsWithoutLeasesAndUnprepared)
{
    auto bank = makeValidProjectedBank();
    juce::String error;
    ASSERT_TRUE (bank.prepareForRealtime (error));
    // Sets each piece of state away from its default, so that a copy taking it over would show.
    bank.leaseCount = 3;
    bank.stagingState = SampleBankStagingState::committed;

    const SampleBank copy (bank);
    // Leases and staging describe who holds one particular object, so they do not pass to a copy.
    EXPECT_EQ (copy.leaseCount.load(), 0);
    EXPECT_FALSE (copy.preparedForRealtime);
    EXPECT_EQ (copy.stagingState.load(), SampleBankStagingState::notStaged);
    EXPECT_EQ (copy.findRegion (60, 100), &copy.regions[0]) << "regions of the copy, found by the scan";
    EXPECT_EQ (copy.bankId, bank.bankId);
    EXPECT_EQ (copy.samples[1].channelData[1], bank.samples[1].channelData[1]);
    EXPECT_EQ (copy.samples[2].projection, bank.samples[2].projection);
}

//==============================================================================
TEST (SampleBank, DecodedSizeCountsPcmPreparedFramesAndRestoredMasters)
{
    auto bank = makeValidProjectedBank();
    // One mono and one stereo sample of 64 frames are 192 floats, 768 bytes. The projected sample
    // adds nothing, as its 100 frames are not stored.
    EXPECT_EQ (bank.getDecodedByteSize(), std::optional<std::uint64_t> ((64 + 128) * 4));

    projectionOf (bank).preparedFrames.resize (80);
    stageOf (bank).restoredMaster = std::make_shared<std::vector<float>> (1000);
    EXPECT_EQ (bank.getDecodedByteSize(), std::optional<std::uint64_t> ((64 + 128 + 80 + 1000) * 4));

    // A second sample of the same projection counts it again.
    bank.samples.push_back (bank.samples[2]);
    // The size is added per sample, not per object: 192 + 2 x 1080 floats are 9408 bytes, although
    // both samples point to the same storage.
    EXPECT_EQ (bank.getDecodedByteSize(), std::optional<std::uint64_t> ((64 + 128 + 2 * (80 + 1000)) * 4));
}

TEST (SampleBank, ResidentSizeGrowsWithCapacitiesAndStrings)
{
    struct Growth
    {
        const char* name;
        std::function<void (SampleBank&)> change;
        // Difference to the size before the change, so fixed parts cancel out.
        std::uint64_t bytes;
    };

    // Vectors are measured by capacity, so a reserve counts without a new element. The channel row
    // goes from 64 to 1000 floats, 3744 bytes. Strings count UTF-8 bytes, so one accented letter
    // adds 2.
    const Growth cases[] = {
        { "bank id", [] (SampleBank& b) { b.bankId += "xyz"; }, 3 },
        { "sample id in UTF-8", [] (SampleBank& b) { b.samples[0].id += "\xc3\xa9"; }, 2 },
        { "channel capacity", [] (SampleBank& b) { b.samples[1].channelData[1].reserve (1000); }, (1000 - 64) * 4 },
        { "rate segments", [] (SampleBank& b) { b.samples[1].rateSegments.reserve (10); }, 10 * sizeof (RateSegment) },
        { "region capacity",
          [] (SampleBank& b) { b.regions.reserve (b.regions.capacity() + 5); },
          5 * sizeof (SampleRegion) },
        { "projection vectors",
          [] (SampleBank& b)
          {
              // The filter grows from 3 to 100 doubles and the frames from none to 7 floats: 776 +
              // 28 = 804 bytes.
              projectionOf (b).filter.reserve (100);
              projectionOf (b).preparedFrames.reserve (7);
          },
          (100 - 3) * 8 + 7 * 4 },
        { "stage vectors and master",
          [] (SampleBank& b)
          {
              stageOf (b).gains.reserve (9);
              // The new master counts with its 50 floats and not with its vector object; with 7
              // more doubles that makes 256 bytes.
              stageOf (b).restoredMaster = std::make_shared<std::vector<float>> (50);
          },
          (9 - 2) * 8 + 50 * 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bank = makeValidProjectedBank();
        // Brings the capacities down to 3 and 2, the starting values the expected sums subtract.
        projectionOf (bank).filter.shrink_to_fit();
        stageOf (bank).gains.shrink_to_fit();
        const auto before = bank.getResidentByteSize();
        c.change (bank);
        const auto after = bank.getResidentByteSize();
        ASSERT_TRUE (before.has_value() && after.has_value());
        EXPECT_EQ (*after - *before, c.bytes);
    }

    const auto silent = createSilentSampleBank();
    // 17 and 26 are the lengths of the id and the name; a further 17 bytes is counted for each
    // string. Without samples and regions the rest is the object itself.
    const auto strings = (17 + 17) + (26 + 17);
    EXPECT_EQ (silent->getResidentByteSize(), std::optional<std::uint64_t> (sizeof (SampleBank) + strings));
}
} // namespace
} // namespace zep
