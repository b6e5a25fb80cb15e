/*
 * Checks the engine by playing impulses, steady levels and seeded noise through responses whose
 * output can be worked out by hand, then comparing it sample by sample. Small helpers build the
 * responses and signals, and most tests of blending, fading and silence share one known set,
 * loaded by a helper that waits for the background loader and then resets the engine. Engine state
 * carries over from one process call to the next, so many tests settle the ramps with one buffer
 * and measure on the following one. Other tests cover list validation, the unit response that
 * prepare puts first, response lengths, an unprepared engine, and allocations and locks while
 * processing.
 */
#include "engine/ConvolutionEngine.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace zep
{
namespace
{
// The sample counts written out in the tests depend on this rate: a 20 ms ramp is 960 samples and
// a 100 ms fade is 4800. Changing the rate means changing those numbers too.
constexpr double rate = 48000.0;
// Passed to prepare as the block size, yet many tests hand process several thousand samples in one
// call, so they also rely on the engine accepting buffers longer than this.
constexpr int blockSize = 256;

/** A response that is one impulse of the given gain after `delay` samples, on every channel. */
ImpulseResponseData
    delayedImpulse (const juce::String& id, int delay, float gain, int numChannels = 1, double sourceRate = rate)
{
    ImpulseResponseData response;
    response.id = id;
    response.displayName = "Speaker " + id;
    // The name differs from the id so that the validation messages show which of the two they
    // quote: a repeated id is reported as "a", a bad sample as "Speaker a".
    response.audio.setSize (numChannels, delay + 1);
    response.audio.clear();

    for (int channel = 0; channel < numChannels; ++channel)
        response.audio.setSample (channel, delay, gain);

    response.sourceSampleRate = sourceRate;
    return response;
}

// Builds a silent response of a given shape, for checks that depend only on channels, length and
// rate. A length of 0 is allowed here, since the validation test needs an empty response.
ImpulseResponseData sized (const juce::String& id, int numChannels, int numSamples, double sourceRate = rate)
{
    ImpulseResponseData response;
    response.id = id;
    response.displayName = "Speaker " + id;
    response.audio.setSize (numChannels, numSamples);
    response.audio.clear();
    response.sourceSampleRate = sourceRate;
    return response;
}

// A steady input turns a response into a plain gain: once its whole length has been heard, the
// output is the input times the sum of its taps. Ramps and fades can then be read straight from
// the output.
juce::AudioBuffer<float> constant (int numSamples, float left, float right)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, numSamples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, numSamples);
    return buffer;
}

// Samples lie between -0.5 and 0.5 and depend only on the seed, so a run can be repeated exactly.
// Tests that play two stretches of noise pass different seeds to keep the second from repeating
// the first.
juce::AudioBuffer<float> noise (int numSamples, int seed = 3)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, random.nextFloat() - 0.5f);

    return buffer;
}

/** The framework loads responses on the engine's background thread. Plays an impulse through the
    response at `index` (a delayed impulse) until its echo appears, within a bounded wait, then
    returns the engine to its state after prepare.
*/
bool waitForResponse (ConvolutionEngine& engine, int index, int delay)
{
    // Each failed attempt sleeps 5 ms, so the wait gives up after 400 * 5 ms = 2 seconds plus the
    // time spent processing.
    for (int attempt = 0; attempt < 400; ++attempt)
    {
        // The buffer ends exactly on the sample where the echo lands: for a delay of 10 it has 11
        // samples and sample 10 is read. The delay must be above 0, because sample 0 also carries
        // the dry impulse and would pass the check without any response.
        juce::AudioBuffer<float> probe (2, delay + 1);
        probe.clear();
        probe.setSample (0, 0, 1.0f);
        // Near and far are the same index, so the distance has no influence. The wet gain has only
        // begun to rise from 0, which leaves the echo of a short delay very quiet: 11/960 of its
        // gain at sample 10. The check therefore asks for any non-zero value, not for the final
        // level.
        engine.process (probe, index, index, 0.0f, 1.0f);
        // Clears the tails and returns the wet gain to 0 after each probe. Tests that measure the
        // first wet ramp from its first sample depend on this.
        engine.reset();

        if (probe.getSample (0, delay) != 0.0f)
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return false;
}

// Longer than the 4800-sample fade on purpose of the arithmetic: the box still has a tail of
// 1200/6000 = 0.2 at the fade's last sample, so a tail that ended early would show.
constexpr int boxLength = 6000;

/** Identity, then: 1 = half gain after 10 samples, 2 = quarter gain after 20, 3 = half gain at
    once, 4 = a box of 6000 equal taps summing to 1 (a long, exactly known tail).
*/
std::vector<ImpulseResponseData> knownResponses()
{
    // Called with a gain of 0 only to get a mono buffer of the right size, 5999 + 1 samples; the
    // fill below then sets every tap, including the last.
    auto box = delayedImpulse ("box", boxLength - 1, 0.0f);
    juce::FloatVectorOperations::fill (box.audio.getWritePointer (0), 1.0f / boxLength, boxLength);
    return {
        delayedImpulse ("near", 10, 0.5f), delayedImpulse ("far", 20, 0.25f), delayedImpulse ("flat", 0, 0.5f), box
    };
}

// Returns void because the ASSERT macros leave the function with a plain return. Callers get an
// engine whose ramps start from their state after prepare, with the known responses at indices 1
// to 4.
void prepareWithKnownResponses (ConvolutionEngine& engine)
{
    // The list is set before prepare, which puts the unit response in front of it and so moves
    // each entry up by one: "near", first in this list, is played as index 1.
    engine.setImpulseResponses (knownResponses());
    engine.prepare (rate, blockSize, 2);
    // Index 3 is not probed, since its response has no delay and the dry impulse would fall on the
    // very sample being read.
    ASSERT_TRUE (waitForResponse (engine, 1, 10));
    ASSERT_TRUE (waitForResponse (engine, 2, 20));
    ASSERT_TRUE (waitForResponse (engine, 4, boxLength - 1));
}

//==============================================================================
TEST (ConvolutionEngine, ValidationReportsTheFirstFailureInOrder)
{
    const auto identity = ConvolutionEngine::makeIdentityResponse (rate);
    const auto one = delayedImpulse ("a", 3, 0.5f);

    // Takes the response by value, so each case changes its own copy and the shared one stays
    // valid for the others.
    const auto withSample = [] (ImpulseResponseData response, float value)
    {
        response.audio.setSample (0, 0, value);
        return response;
    };

    const auto manyResponses = [] (bool identityFirst, int count)
    {
        std::vector<ImpulseResponseData> list;
        if (identityFirst)
            list.push_back (ConvolutionEngine::makeIdentityResponse (rate));
        // The count includes the identity when there is one: 16 entries then hold 15 external
        // responses and pass, while 16 without it hold 16 and fail. Ids follow the list size, so
        // they are unique and only the count can be at fault.
        while ((int) list.size() < count)
            list.push_back (delayedImpulse ("r" + juce::String ((int) list.size()), 1, 0.5f));
        return list;
    };

    // Eight responses of the longest stereo length fill the budget exactly.
    const auto fullBudget = [&] (int extraSamples)
    {
        // The sum is 8 responses * 2 channels * 1,048,576 samples * 4 bytes = 67,108,864 bytes,
        // which is 64 MiB. One more mono sample goes over it.
        std::vector<ImpulseResponseData> list;
        for (int i = 0; i < 8; ++i)
            list.push_back (sized ("big" + juce::String (i), 2, ConvolutionEngine::maximumResponseSamples));
        // The extra sample is NaN, which is an error of its own. Getting the budget message for
        // this list proves that the total size is checked before any sample is read.
        if (extraSamples > 0)
            list.push_back (withSample (sized ("extra", 1, extraSamples), std::numeric_limits<float>::quiet_NaN()));
        return list;
    };

    // Only white space, so a name that is not empty but shows nothing must be refused as well.
    auto blankName = one;
    blankName.displayName = "  \t";
    auto noId = one;
    noId.id = {};
    auto threeChannels = sized ("three", 3, 8);
    auto empty = sized ("empty", 1, 0);

    struct Case
    {
        const char* name;
        std::vector<ImpulseResponseData> list;
        juce::String message; // empty: valid
    };

    // Limits are tried from both sides where it matters: 999 Hz and 768,001 Hz fail while 768,000
    // Hz passes, and 1,048,577 samples fail while 1,048,576 pass. The sample limit applies to the
    // magnitude and includes its end, so 16.5 fails and -16 passes.
    const Case cases[] = {
        { "an empty list", {}, {} },
        { "16 responses beginning with identity", manyResponses (true, 16), {} },
        { "17 responses", manyResponses (true, 17), "At most 15 external impulse responses are supported" },
        { "16 responses without identity first",
          manyResponses (false, 16),
          "At most 15 external impulse responses are supported" },
        { "an empty id", { noId }, "Every impulse response needs a non-empty id and name" },
        { "a blank display name", { blankName }, "Every impulse response needs a non-empty id and name" },
        { "identity second", { one, identity }, "The reserved identity response may only appear first" },
        { "a repeated id", { one, delayedImpulse ("b", 1, 0.1f), one }, "Impulse-response ids must be unique: a" },
        { "a rate below 1 kHz",
          { delayedImpulse ("slow", 1, 0.5f, 1, 999.0) },
          "Impulse response has unsupported rate, channels, or length: Speaker slow" },
        { "a rate above 768 kHz",
          { delayedImpulse ("fast", 1, 0.5f, 1, 768001.0) },
          "Impulse response has unsupported rate, channels, or length: Speaker fast" },
        { "a rate that is not a number",
          { delayedImpulse ("nan", 1, 0.5f, 1, std::nan ("")) },
          "Impulse response has unsupported rate, channels, or length: Speaker nan" },
        { "three channels",
          { threeChannels },
          "Impulse response has unsupported rate, channels, or length: Speaker three" },
        { "no samples", { empty }, "Impulse response has unsupported rate, channels, or length: Speaker empty" },
        { "1,048,577 samples",
          { sized ("long", 1, 1048577) },
          "Impulse response has unsupported rate, channels, or length: Speaker long" },
        { "1,048,576 samples at 768 kHz", { sized ("edge", 2, 1048576, 768000.0) }, {} },
        { "exactly 64 MiB", fullBudget (0), {} },
        { "one sample over 64 MiB, checked before its samples",
          fullBudget (1),
          "All impulse responses together exceed the 64 MiB sample budget" },
        { "a NaN sample",
          { withSample (one, std::numeric_limits<float>::quiet_NaN()) },
          "Impulse response contains a non-finite or unsafe sample: Speaker a" },
        { "an infinite sample",
          { withSample (one, -std::numeric_limits<float>::infinity()) },
          "Impulse response contains a non-finite or unsafe sample: Speaker a" },
        { "a sample above 16",
          { withSample (one, 16.5f) },
          "Impulse response contains a non-finite or unsafe sample: Speaker a" },
        { "a sample of exactly -16", { withSample (one, -16.0f) }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = ConvolutionEngine::validateImpulseResponses (c.list);
        // A valid list is expected to give an empty message, so the empty string in a case serves
        // both as the mark of success and as the text compared next.
        EXPECT_EQ (result.wasOk(), c.message.isEmpty());
        EXPECT_EQ (result.getErrorMessage(), c.message);
    }
}

// A gain of 99 exceeds the sample limit of 16, so the second list is refused as a whole and the
// first one stays in place. Four entries are expected, not five, because the unit response is
// added only by prepare.
TEST (ConvolutionEngine, AnInvalidListIsIgnored)
{
    ConvolutionEngine engine;
    engine.setImpulseResponses (knownResponses());
    engine.setImpulseResponses ({ delayedImpulse ("x", 1, 99.0f) });

    ASSERT_EQ (engine.getImpulseResponses().size(), 4u);
    EXPECT_EQ (engine.getImpulseResponses()[0].id, "near");
}

// The third case guards against adding the unit response twice when the caller's list already
// begins with it. The convolver count must match the list including that entry, because indices
// passed to process refer to this order.
TEST (ConvolutionEngine, PrepareAlwaysPutsTheUnitResponseFirst)
{
    struct Case
    {
        const char* name;
        std::vector<ImpulseResponseData> list;
        juce::StringArray expectedIds;
    };

    const Case cases[] = {
        { "an empty list", {}, { "identity" } },
        { "a project's responses", knownResponses(), { "identity", "near", "far", "flat", "box" } },
        { "identity already first",
          { ConvolutionEngine::makeIdentityResponse (rate), delayedImpulse ("a", 1, 0.5f) },
          { "identity", "a" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ConvolutionEngine engine;
        engine.setImpulseResponses (c.list);
        engine.prepare (rate, blockSize, 2);

        juce::StringArray ids;
        for (const auto& response : engine.getImpulseResponses())
            ids.add (response.id);

        EXPECT_EQ (ids, c.expectedIds);
        EXPECT_EQ (engine.getNumConvolvers(), c.expectedIds.size());
        EXPECT_EQ (engine.getLatencySamples(), 0);
    }

    // The factory itself must give one unit sample on both channels at the rate asked for; the
    // name is compared in full.
    const auto identity = ConvolutionEngine::makeIdentityResponse (44100.0);
    EXPECT_EQ (identity.displayName, "Identity (no speaker colour)");
    EXPECT_EQ (identity.audio.getNumChannels(), 2);
    EXPECT_EQ (identity.audio.getNumSamples(), 1);
    EXPECT_EQ (identity.audio.getSample (1, 0), 1.0f);
    EXPECT_EQ (identity.sourceSampleRate, 44100.0);
}

TEST (ConvolutionEngine, TheUnitResponseAloneIsTransparentAtFullWet)
{
    // There is no wait after prepare, so the unit response has to work at once. It must be
    // transparent during the wet ramp too: (1 - w) * x + w * x is x for every w, provided the wet
    // path adds no delay.
    ConvolutionEngine engine;
    engine.prepare (rate, blockSize, 2);
    auto buffer = noise (3000);
    const auto original = buffer;
    engine.process (buffer, 0, 0, 0.0f, 1.0f);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 3000; ++i)
            ASSERT_NEAR (buffer.getSample (channel, i), original.getSample (channel, i), 1e-5) << "sample " << i;
}

// Preparing at a new rate makes the unit response again at that rate, so it stays transparent.
TEST (ConvolutionEngine, TheUnitResponseStaysTransparentAfterARateChange)
{
    ConvolutionEngine engine;
    engine.prepare (44100.0, blockSize, 2);
    engine.prepare (96000.0, blockSize, 2);
    // The first prepare left an identity made for 44.1 kHz in the list. It has to be replaced, not
    // kept as if it were the caller's own response.
    EXPECT_EQ (engine.getImpulseResponses().front().sourceSampleRate, 96000.0);

    auto buffer = noise (3000);
    const auto original = buffer;
    engine.process (buffer, 0, 0, 0.0f, 1.0f);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 3000; ++i)
            ASSERT_NEAR (buffer.getSample (channel, i), original.getSample (channel, i), 1e-5) << "sample " << i;
}

//==============================================================================
// After the ramps have settled at full wet, the output is the near and far responses blended by
// distance, here (1 - d) * 0.5 x[n - 10] + d * 0.25 x[n - 20] for the pair (1, 2).
TEST (ConvolutionEngine, DistanceBlendsTheNearAndFarResponses)
{
    using Expected = std::function<double (const juce::AudioBuffer<float>&, int, int)>;
    // At distance 0.25 this gives 0.75 * 0.5 = 0.375 of the input 10 samples ago plus 0.25 * 0.25
    // = 0.0625 of the input 20 samples ago. It reads back 20 samples, so it must not be called for
    // an index below 20.
    const auto blend = [] (double nearWeight, double farWeight) -> Expected
    {
        return [=] (const juce::AudioBuffer<float>& x, int channel, int i)
        { return nearWeight * 0.5 * x.getSample (channel, i - 10) + farWeight * 0.25 * x.getSample (channel, i - 20); };
    };

    struct Case
    {
        const char* name;
        int nearIndex, farIndex;
        bool defaultPair;
        float distance;
        Expected expected;
    };

    // The pair 0 and 0 stands for no choice: it plays the default pair if one was set and the unit
    // response otherwise. Index 99 is limited to the last of the five responses, the box; at
    // distance 0 its partner, index 1, is not heard.
    const Case cases[] = {
        { "distance 0 is the near response", 1, 2, false, 0.0f, blend (1.0, 0.0) },
        { "distance 1 is the far response", 1, 2, false, 1.0f, blend (0.0, 1.0) },
        { "distance 0.25", 1, 2, false, 0.25f, blend (0.75, 0.25) },
        { "0 and 0 play the default pair", 0, 0, true, 0.25f, blend (0.75, 0.25) },
        { "0 and 0 without a default pair play identity",
          0,
          0,
          false,
          0.5f,
          [] (const juce::AudioBuffer<float>& x, int channel, int i) { return (double) x.getSample (channel, i); } },
        { "an index beyond the list is the last response",
          99,
          1,
          false,
          0.0f,
          [] (const juce::AudioBuffer<float>& x, int channel, int i)
          {
              double sum = 0.0; // the box: the mean of the last 6000 inputs
              // The bound k <= i treats the input before the buffer as silence. At sample 1000
              // only 1001 inputs are summed, but the divisor stays 6000 because the remaining taps
              // met zeros.
              for (int k = 0; k < boxLength && k <= i; ++k)
                  sum += x.getSample (channel, i - k);
              return sum / boxLength;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new engine for each case keeps a default pair or a tail from reaching the next one.
        ConvolutionEngine engine;
        prepareWithKnownResponses (engine);

        if (c.defaultPair)
            engine.setDefaultPair (1, 2);

        auto buffer = noise (4000);
        const auto input = buffer;
        engine.process (buffer, c.nearIndex, c.farIndex, c.distance, 1.0f);

        // Starts at 1000, past the 960-sample ramps, so that only settled output is compared.
        // Taking every third sample limits the cost of the box case, which sums up to 4000 inputs
        // for each one.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 1000; i < 4000; i += 3)
                ASSERT_NEAR (buffer.getSample (channel, i), c.expected (input, channel, i), 1e-5) << "sample " << i;
    }
}

// With a constant input the near response gives 0.5 and the far one 0.25, so the distance can be
// read back from every output sample.
TEST (ConvolutionEngine, DistanceGlidesOverTwentyMilliseconds)
{
    ConvolutionEngine engine;
    prepareWithKnownResponses (engine);

    // 2000 samples outlast both the wet ramp and the longer delay of 20, so the next buffer starts
    // from a steady 0.5 and only the distance moves.
    auto settle = constant (2000, 1.0f, 1.0f);
    engine.process (settle, 1, 2, 0.0f, 1.0f);

    auto buffer = constant (1200, 1.0f, 1.0f);
    engine.process (buffer, 1, 2, 1.0f, 1.0f);

    for (int i = 0; i < 1200; ++i)
    {
        // The output is 0.5 * (1 - d) + 0.25 * d = 0.5 - 0.25 * d, solved here for d. Halfway, at
        // sample 479, d is 480/960 = 0.5 and the output 0.375. Dividing by 0.25 makes any rounding
        // error four times larger, which the tolerance has to cover.
        const auto distance = (0.5 - buffer.getSample (0, i)) / 0.25;
        ASSERT_NEAR (distance, std::min (1.0, (i + 1) / 960.0), 3e-5) << "sample " << i;
    }
}

// The "flat" response halves a constant input, so out = (1 - w) + 0.5 w reveals the wet gain.
TEST (ConvolutionEngine, WetGlidesInOverTwentyMillisecondsAndFadesOutOverOneHundred)
{
    ConvolutionEngine engine;
    prepareWithKnownResponses (engine);

    auto rising = constant (1200, 1.0f, 1.0f);
    engine.process (rising, 3, 3, 0.0f, 1.0f);

    // The ramp starts from 0 and its first sample already moves, hence i + 1. At sample 479 the
    // wet gain is 0.5 and the output 0.75; sample 959 is the first at full wet.
    for (int i = 0; i < 1200; ++i)
        ASSERT_NEAR (2.0 * (1.0 - rising.getSample (0, i)), std::min (1.0, (i + 1) / 960.0), 3e-5) << "sample " << i;

    EXPECT_NEAR (rising.getSample (0, 959), 0.5f, 1e-6);

    // Wet 0 on the box response, settled on a constant input: the convolvers now hear silence,
    // so the box's tail falls linearly, (L - 1 - i) / L, under the smooth step of the fade, while
    // the dry gain glides back to 1 over 960 samples; after 4800 samples the buffer is untouched.
    auto settle = constant (8000, 1.0f, 1.0f);
    // 8000 samples cover the whole box as well as the change from index 3 to 4, so its average
    // over a constant 1 has reached 1 before the fade starts.
    engine.process (settle, 4, 4, 0.0f, 1.0f);
    ASSERT_NEAR (settle.getSample (0, 7999), 1.0f, 1e-5);

    auto falling = constant (6000, 1.0f, 1.0f);
    engine.process (falling, 4, 4, 0.0f, 0.0f);

    for (int i = 0; i < 4800; ++i)
    {
        // The part of the fade that is left, from 1 down towards 0. At sample 2400 it is 0.5 and
        // so is the smooth step; the tail is 3599/6000, the dry gain is already 1, and the sum is
        // about 1.29992.
        const auto e = (4800.0 - i) / 4800.0;
        const auto tail = (boxLength - 1.0 - i) / boxLength;
        const auto expected = std::min (1.0, (i + 1) / 960.0) + tail * e * e * (3.0 - 2.0 * e);
        ASSERT_NEAR (falling.getSample (1, i), expected, 3e-5) << "sample " << i;
    }

    // Compared exactly, not within a tolerance. The box would still have a tail of about 0.2 here,
    // so the wet path must be gone altogether, not just very quiet.
    for (int i = 4800; i < 6000; ++i)
        ASSERT_EQ (falling.getSample (1, i), 1.0f) << "sample " << i;

    EXPECT_FALSE (engine.isActive());

    auto later = noise (500);
    const auto original = later;
    // Wet stays at 0 while the pair differs from the last one played: a new pair alone must
    // neither wake the engine nor alter a single bit.
    engine.process (later, 3, 3, 0.0f, 0.0f);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (later.getSample (0, i), original.getSample (0, i));
}

TEST (ConvolutionEngine, PresetChangeFadeResetsEveryConvolverAfterwards)
{
    ConvolutionEngine engine;
    engine.setImpulseResponses ({ delayedImpulse ("late", 6000, 1.0f) });
    engine.prepare (rate, blockSize, 2);
    ASSERT_TRUE (waitForResponse (engine, 1, 6000));

    // Nothing to fade before the engine has produced output.
    engine.fadeOutForPresetChange();
    // The probes ended with a reset, so the engine is idle and the call must not start a fade.
    EXPECT_EQ (engine.getFadeRemaining(), 0);

    // The input is silent apart from its last sample, so any sound that comes later can only be
    // that sample's echo.
    auto settle = constant (2000, 0.0f, 0.0f);
    settle.setSample (0, 1999, 1.0f); // its echo would arrive 6000 samples later
    engine.process (settle, 1, 1, 0.0f, 1.0f);
    ASSERT_TRUE (engine.isActive());

    engine.fadeOutForPresetChange();
    EXPECT_EQ (engine.getFadeRemaining(), 4800);
    engine.fadeOutForPresetChange();
    // A repeated call must not add to the fade already pending, which would give 9600.
    EXPECT_EQ (engine.getFadeRemaining(), 4800);

    auto fade = constant (4800, 0.0f, 0.0f);
    // Wet is still asked for at 1, yet the fade must run to its end and leave the engine inactive
    // after exactly 4800 samples.
    engine.process (fade, 1, 1, 0.0f, 1.0f);
    EXPECT_FALSE (engine.isActive());

    // Playing on at full wet: the echo was forgotten with the convolvers' state.
    auto after = constant (3000, 0.0f, 0.0f);
    // The echo is due 6000 samples after the last one of the first buffer. The fade takes 4800 of
    // them, so it would fall on sample 1199 here, where the wet gain is back at 1 and could not
    // hide it.
    engine.process (after, 1, 1, 0.0f, 1.0f);
    EXPECT_TRUE (engine.isActive());
    EXPECT_EQ (after.getMagnitude (0, 0, 3000), 0.0f);
}

// Every convolver runs on every block, so switching the near choice picks up a response that is
// already ringing: over the 20 ms control ramp the output moves along a straight line from what
// the old response gives to what the new one gives, and from then on it is what an engine that
// had used the new response all along produces.
TEST (ConvolutionEngine, SwitchingThePairFindsTheNewResponseAlreadyRinging)
{
    ConvolutionEngine switching, steadyOld, steadyNew;
    prepareWithKnownResponses (switching);
    prepareWithKnownResponses (steadyOld);
    prepareWithKnownResponses (steadyNew);

    auto first = noise (2000, 11);
    // Processing writes over its input, so each engine needs its own copy of the same noise.
    auto firstOld = first, firstNew = first;
    switching.process (first, 1, 1, 0.0f, 0.8f);
    steadyOld.process (firstOld, 1, 1, 0.0f, 0.8f);
    steadyNew.process (firstNew, 2, 2, 0.0f, 0.8f);

    auto second = noise (2000, 12);
    auto secondOld = second, secondNew = second;
    switching.process (second, 2, 2, 0.0f, 0.8f);
    steadyOld.process (secondOld, 1, 1, 0.0f, 0.8f);
    steadyNew.process (secondNew, 2, 2, 0.0f, 0.8f);

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < 2000; ++i)
        {
            // The share of the new response, moving on from the first sample: at sample 479 it is
            // 0.5 and the output lies midway between the two steady engines. Wet is 0.8 throughout
            // and settled in the first buffer, so no other ramp is mixed in.
            const auto incoming = std::min (1.0, (i + 1) / 960.0);
            const auto oldSample = (double) secondOld.getSample (channel, i);
            const auto expected = oldSample + ((double) secondNew.getSample (channel, i) - oldSample) * incoming;
            ASSERT_NEAR (second.getSample (channel, i), expected, 1e-6) << "sample " << i;
        }
    }
}

// A constant input makes the flat response give 0.5 and the far one 0.25: a new pair must come in
// over the ramp with no step larger than the ramp's own, whichever side of the pair changes.
TEST (ConvolutionEngine, ChangingThePairCrossfadesOverTheControlRampWithoutAStep)
{
    struct Case
    {
        const char* name;
        int fromNear, fromFar, toNear, toFar;
        float distance;
        double from, to;
    };

    // The second and third cases change just the side that is heard at their distance. The last
    // one expects 0.75 * 1 + 0.25 * 0.5 = 0.875, from the unit response near and the flat one far.
    const Case cases[] = {
        { "near and far together", 3, 3, 2, 2, 0.0f, 0.5, 0.25 },
        { "the near response at distance 0", 3, 2, 2, 2, 0.0f, 0.5, 0.25 },
        { "the far response at distance 1", 2, 3, 2, 2, 1.0f, 0.5, 0.25 },
        { "to the unit response", 2, 2, 0, 3, 0.25f, 0.25, 0.875 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ConvolutionEngine engine;
        prepareWithKnownResponses (engine);

        auto settle = constant (3000, 1.0f, 1.0f);
        engine.process (settle, c.fromNear, c.fromFar, c.distance, 1.0f);
        ASSERT_NEAR (settle.getSample (0, 2999), c.from, 1e-5);

        auto buffer = constant (2000, 1.0f, 1.0f);
        {
            // The inner scope ends the guard right after process, so the assertions and buffers
            // around it are not watched.
            const test::ScopedRealtimeGuard guard;
            engine.process (buffer, c.toNear, c.toFar, c.distance, 1.0f);
        }

        // For a change from 0.5 to 0.25 the step is about 0.00026 per sample. The comparison
        // begins with the last settled sample, so a jump on the border between the two buffers
        // would be caught as well.
        const auto rampStep = std::abs (c.to - c.from) / 960.0;
        auto previous = (double) settle.getSample (0, 2999);

        for (int i = 0; i < 2000; ++i)
        {
            const auto value = (double) buffer.getSample (0, i);
            ASSERT_NEAR (value, c.from + (c.to - c.from) * std::min (1.0, (i + 1) / 960.0), 3e-5) << "sample " << i;
            ASSERT_LE (std::abs (value - previous), rampStep + 3e-5) << "sample " << i;
            previous = value;
        }

        EXPECT_EQ (engine.getPairFadeRemaining(), 0);
    }
}

// A pair chosen while a crossfade runs waits for it, then crossfades in its turn.
TEST (ConvolutionEngine, APairChosenDuringACrossfadeFollowsItWithoutAStep)
{
    ConvolutionEngine engine;
    prepareWithKnownResponses (engine);

    auto settle = constant (3000, 1.0f, 1.0f);
    engine.process (settle, 3, 3, 0.0f, 1.0f);

    // 480 samples stop the first crossfade at its midpoint, with the output near 0.375. The next
    // call asks for the old pair: the running crossfade needs 480 more samples and the one back
    // needs 960, so all is settled by sample 1440 of 2000.
    auto halfway = constant (480, 1.0f, 1.0f);
    engine.process (halfway, 2, 2, 0.0f, 1.0f);
    auto back = constant (2000, 1.0f, 1.0f);
    engine.process (back, 3, 3, 0.0f, 1.0f);

    auto previous = (double) halfway.getSample (0, 479);

    for (int i = 0; i < 2000; ++i)
    {
        const auto value = (double) back.getSample (0, i);
        ASSERT_LE (std::abs (value - previous), 0.25 / 960.0 + 3e-5) << "sample " << i;
        previous = value;
    }

    EXPECT_NEAR (back.getSample (0, 1999), 0.5f, 1e-5);
}

// Once the convolvers have heard silence for longer than their longest response (the box), their
// work is skipped and the output is exactly the dry path's; when sound returns they continue as
// the full computation would, the box then averaging only the new input.
TEST (ConvolutionEngine, SilenceAfterTheTailsSkipsTheConvolversAndSoundBringsThemBack)
{
    ConvolutionEngine engine;
    prepareWithKnownResponses (engine);
    constexpr float wet = 0.7f;

    auto sound = noise (3000, 21);
    engine.process (sound, 4, 4, 0.0f, wet);
    EXPECT_FALSE (engine.isSkippingSilence());

    auto skipped = false;

    // 60 blocks of 256 are 15,360 silent samples, more than twice the box's 6000, so skipping has
    // to begin well before the loop ends.
    for (int block = 0; block < 60; ++block)
    {
        auto silence = constant (blockSize, 0.0f, 0.0f);
        engine.process (silence, 4, 4, 0.0f, wet);
        skipped = skipped || engine.isSkippingSilence();

        if (engine.isSkippingSilence())
        {
            ASSERT_EQ (silence.getMagnitude (0, blockSize), 0.0f) << "block " << block;
        }
    }

    // Without this the loop could pass without ever having checked a skipped block.
    ASSERT_TRUE (skipped);

    auto again = noise (2000, 22);
    const auto input = again;
    {
        const test::ScopedRealtimeGuard guard;
        engine.process (again, 4, 4, 0.0f, wet);
    }
    EXPECT_FALSE (engine.isSkippingSilence());

    for (int channel = 0; channel < 2; ++channel)
    {
        double sum = 0.0;

        for (int i = 0; i < 2000; ++i)
        {
            // A running sum is enough because only 2000 samples are played: none has yet left the
            // 6000-sample box, and the earlier noise left it during the silence. The divisor is
            // still 6000.
            sum += input.getSample (channel, i);
            const auto expected = (1.0 - wet) * input.getSample (channel, i) + wet * sum / boxLength;
            ASSERT_NEAR (again.getSample (channel, i), expected, 1e-5) << "sample " << i;
        }
    }
}

TEST (ConvolutionEngine, MonoResponsesColourEachChannelAndStereoOnesEachTheirOwn)
{
    ConvolutionEngine engine;
    auto stereo = delayedImpulse ("stereo", 0, 0.5f, 2);
    stereo.audio.setSample (1, 0, 0.25f);
    engine.setImpulseResponses ({ delayedImpulse ("mono", 0, 0.5f), stereo });
    engine.prepare (rate, blockSize, 2);

    struct Case
    {
        const char* name;
        int index;
        float leftGain, rightGain;
    };

    const Case cases[] = {
        { "mono", 1, 0.5f, 0.5f },
        { "stereo", 2, 0.5f, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Drops the previous case's tails and starts the wet ramp again; 1500 samples are enough
        // for it to finish before the last one is read.
        engine.reset();
        auto buffer = constant (1500, 0.8f, -0.4f);
        engine.process (buffer, c.index, c.index, 0.0f, 1.0f);
        // Level and sign differ between the channels, so swapped or mixed channels would show. The
        // stereo case expects 0.8 * 0.5 = 0.4 on the left and -0.4 * 0.25 = -0.1 on the right.
        EXPECT_NEAR (buffer.getSample (0, 1499), 0.8f * c.leftGain, 1e-6);
        EXPECT_NEAR (buffer.getSample (1, 1499), -0.4f * c.rightGain, 1e-6);
    }
}

TEST (ConvolutionEngine, LongestExternalResponseInSeconds)
{
    struct Case
    {
        const char* name;
        std::vector<ImpulseResponseData> list;
        double seconds;
    };

    // The three lengths are 4800/48000 = 0.1 s, 22050/44100 = 0.5 s and 30000/96000 = 0.3125 s, so
    // the one with the most samples is not the longest. The identity counts as 0, although its
    // single sample at 1 kHz would last 1 ms.
    const Case cases[] = {
        { "no responses", {}, 0.0 },
        { "identity alone", { ConvolutionEngine::makeIdentityResponse (1000.0) }, 0.0 },
        { "the longest by time, not by samples",
          { sized ("a", 1, 4800, 48000.0), sized ("b", 2, 22050, 44100.0), sized ("c", 1, 30000, 96000.0) },
          0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ConvolutionEngine engine;
        engine.setImpulseResponses (c.list);
        EXPECT_DOUBLE_EQ (engine.getMaximumImpulseResponseSeconds(), c.seconds);
    }
}

TEST (ConvolutionEngine, WithoutConvolversOrSamplesNothingHappens)
{
    // Full wet and indices of responses that do not exist must leave the buffer exactly as it was
    // when prepare has not been called.
    ConvolutionEngine unprepared;
    auto buffer = noise (64);
    const auto original = buffer;
    unprepared.process (buffer, 1, 2, 0.5f, 1.0f);
    EXPECT_EQ (unprepared.getLatencySamples(), 0);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
}

TEST (ConvolutionEngine, ProcessIsRealtimeSafeThroughRampsAndTheFade)
{
    ConvolutionEngine engine;
    prepareWithKnownResponses (engine);
    auto buffer = noise (blockSize);

    // Created after the setup, since preparing and building the noise allocate memory. From here
    // on each call counts.
    test::ScopedRealtimeGuard guard;
    // The distance gets a new target every 256 samples, before its 960-sample ramp can finish, so
    // the ramps are watched while being redirected.
    for (int block = 0; block < 10; ++block)
        engine.process (buffer, 1, 2, block * 0.1f, 0.7f);

    engine.fadeOutForPresetChange();
    // 25 blocks are 6400 samples: the fade of 4800 ends in the 19th, so the reset after it is
    // watched too. The remaining blocks still ask for a NaN wet mix, which must count as 0, or the
    // engine would become active again.
    for (int block = 0; block < 25; ++block)
        engine.process (buffer, 1, 2, 0.3f, std::numeric_limits<float>::quiet_NaN());

    EXPECT_FALSE (engine.isActive());
    EXPECT_TRUE (guard.isRealtimeSafe());
    EXPECT_EQ (guard.getAllocationCount(), 0);
    EXPECT_EQ (guard.getBlockingLockCount(), 0);
}
} // namespace
} // namespace zep
