/*
 * Checks a partitioned convolver that serves several impulse responses from one input stream, by
 * comparing its output with a plain time-domain sum. Seeded noise supplies both inputs and
 * responses, so a failure repeats identically on the next run. The tests feed a prepared convolver
 * through a helper that cuts the input into calls of chosen lengths. State carries over between
 * helper calls on the same convolver, and the tests on late responses, silence and reset depend on
 * that. The realtime test calls the convolver directly, because the helper allocates.
 */
#include "engine/SharedInputConvolver.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zep
{
namespace
{
// Values start within ±0.5 and shrink by exp (-4 i / numSamples), so the far end is near 2 percent
// of the start. One generator runs on through the channels, which therefore differ and would
// reveal a swap.
juce::AudioBuffer<float> decayingNoise (int numChannels, int numSamples, int seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (seed);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (
                channel, i, (random.nextFloat() - 0.5f) * std::exp (-4.0f * (float) i / (float) numSamples));

    return buffer;
}

// Full-scale white noise in the range -1 to just under 1, with different samples in each channel.
juce::AudioBuffer<float> noise (int numChannels, int numSamples, int seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (seed);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

/** The convolution computed directly, in double precision; a single-channel response serves
    every channel.
*/
double directConvolution (const juce::AudioBuffer<float>& input,
                          const juce::AudioBuffer<float>& response,
                          int channel,
                          int i)
{
    // Clamping the index makes channel 1 read channel 0 of a mono response, while a stereo
    // response keeps its own channel.
    const auto responseChannel = std::min (channel, response.getNumChannels() - 1);
    double sum = 0.0;

    // Stopping at k == i treats everything before the first input sample as zero, which matches a
    // freshly prepared or reset convolver.
    for (int k = 0; k < response.getNumSamples() && k <= i; ++k)
        sum += (double) response.getSample (responseChannel, k) * (double) input.getSample (channel, i - k);

    return sum;
}

/** Feeds the input in calls whose lengths repeat the given pattern, asking for the listed
    responses in every call, and returns each response's output.
*/
std::vector<juce::AudioBuffer<float>> run (SharedInputConvolver& convolver,
                                           const juce::AudioBuffer<float>& input,
                                           const std::vector<int>& callLengths,
                                           const std::vector<int>& heard)
{
    const auto numChannels = input.getNumChannels();
    const auto numSamples = input.getNumSamples();
    // The buffers are not cleared here, so the comparisons rely on process writing every sample of
    // the range it is given.
    std::vector<juce::AudioBuffer<float>> results (heard.size(), juce::AudioBuffer<float> (numChannels, numSamples));

    for (int start = 0, call = 0; start < numSamples; ++call)
    {
        // The last call is cut to what remains: 3000 samples in calls of 64 end with one of 56.
        // The pattern must be non-empty and its lengths positive, or the loop could not advance.
        const auto length = std::min (callLengths[(size_t) call % callLengths.size()], numSamples - start);
        // These fixed arrays limit the helper to two channels and four responses per run. With
        // mono input the second pointer stays null.
        const float* in[2]{};
        float* out[4][2]{};
        SharedInputConvolver::Output outputs[4];

        for (int channel = 0; channel < numChannels; ++channel)
            in[channel] = input.getReadPointer (channel, start);

        for (size_t k = 0; k < heard.size(); ++k)
        {
            for (int channel = 0; channel < numChannels; ++channel)
                out[k][channel] = results[k].getWritePointer (channel, start);

            // Results follow the order of heard, not the response index: with heard = { 1 },
            // results[0] receives response 1.
            outputs[k] = { heard[k], out[k] };
        }

        // The flag is true only when every sample of this call is exactly zero in all channels, so
        // the convolver is never told that a quiet but sounding block is silent.
        auto silent = true;
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < length; ++i)
                silent = silent && in[channel][i] == 0.0f;

        convolver.process (in, numChannels, silent, length, outputs, (int) heard.size());
        start += length;
    }

    return results;
}

//==============================================================================
TEST (SharedInputConvolver, EveryResponseMatchesTheDirectConvolution)
{
    struct Case
    {
        const char* name;
        int partitionSize, inputChannels;
        // Repeated until the input runs out. With { 1, 7, 100, ... } the third call covers samples
        // 8 to 107 and so crosses the partition edge at 64.
        std::vector<int> callLengths;
    };

    const Case cases[] = {
        { "stereo, calls of one partition", 64, 2, { 64 } },
        { "stereo, calls across partition edges", 64, 2, { 1, 7, 100, 64, 3, 200 } },
        { "mono, short partitions and single samples", 16, 1, { 1, 1, 5, 40 } },
        { "stereo, calls shorter than the partition", 256, 2, { 64 } },
    };

    // A gain, a response shorter than any partition, one of several partitions, a stereo one.
    std::vector<juce::AudioBuffer<float>> responses;
    // A single tap scales the input, here by 0.5 on the left and -0.25 on the right, so any delay
    // or channel mix-up shows directly.
    responses.push_back (juce::AudioBuffer<float> (2, 1));
    responses.back().setSample (0, 0, 0.5f);
    responses.back().setSample (1, 0, -0.25f);
    responses.push_back (decayingNoise (1, 11, 1));
    // At a partition size of 64 this needs 16 partitions, the last one partly filled; at 256 it
    // needs 4.
    responses.push_back (decayingNoise (1, 1000, 2));
    responses.push_back (decayingNoise (2, 700, 3));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new convolver for each case keeps the previous case's input history out of the
        // comparison.
        SharedInputConvolver convolver;
        convolver.prepare (responses, c.partitionSize, c.inputChannels);
        EXPECT_EQ (convolver.getNumResponses(), 4);

        const auto input = noise (c.inputChannels, 3000, 9);
        const auto results = run (convolver, input, c.callLengths, { 0, 1, 2, 3 });

        for (size_t r = 0; r < responses.size(); ++r)
            for (int channel = 0; channel < c.inputChannels; ++channel)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_NEAR (
                        results[r].getSample (channel, i), directConvolution (input, responses[r], channel, i), 2e-5)
                        << "response " << r << ", channel " << channel << ", sample " << i;
    }
}

// The history of the input is the whole state: a response asked for only from some point on gives
// from there exactly what it gives when it has been asked for all along.
TEST (SharedInputConvolver, AResponseAskedForLateGivesExactlyWhatItWouldHaveGiven)
{
    const std::vector<juce::AudioBuffer<float>> responses{ decayingNoise (2, 900, 4), decayingNoise (1, 300, 5) };
    const auto input = noise (2, 2048, 6);

    SharedInputConvolver always, late;
    always.prepare (responses, 64, 2);
    late.prepare (responses, 64, 2);

    const auto expected = run (always, input, { 64 }, { 0, 1 });

    // Splitting at 1024, a multiple of 64, gives both convolvers the same sequence of calls, which
    // allows an exact comparison instead of a tolerance.
    juce::AudioBuffer<float> firstPart (2, 1024), secondPart (2, 1024);
    for (int channel = 0; channel < 2; ++channel)
    {
        firstPart.copyFrom (channel, 0, input, channel, 0, 1024);
        secondPart.copyFrom (channel, 0, input, channel, 1024, 1024);
    }

    // Only response 1 is heard here and its output is dropped. The call matters for the history it
    // leaves: response 0 has 900 samples, so its first output in the second part reaches back 899
    // samples into this one.
    run (late, firstPart, { 64 }, { 1 });
    const auto switched = run (late, secondPart, { 64 }, { 0 });

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (switched[0].getSample (channel, i), expected[0].getSample (channel, 1024 + i))
                << "channel " << channel << ", sample " << i;
}

// Once the input has been silent for longer than the longest response, nothing is computed and
// every output is exactly zero; when sound returns the outputs are those of the whole stream.
TEST (SharedInputConvolver, SilenceAfterTheTailsIsSkippedAndSoundContinuesTheStream)
{
    const std::vector<juce::AudioBuffer<float>> responses{ decayingNoise (2, 500, 7) };
    SharedInputConvolver convolver;
    convolver.prepare (responses, 64, 2);
    EXPECT_TRUE (convolver.isSkippingSilence()); // nothing heard yet

    // Sound stops after sample 299, and a 500-sample response can carry it no further than sample
    // 798. That leaves about 1000 silent samples before sound returns at 1800.
    auto input = noise (2, 3000, 8);
    input.clear (0, 300, 1500);
    input.clear (1, 300, 1500);

    std::vector<juce::AudioBuffer<float>> outputs;
    auto skipped = false;

    for (int start = 0; start < 3000; start += 50)
    {
        juce::AudioBuffer<float> block (2, 50);
        block.copyFrom (0, 0, input, 0, start, 50);
        block.copyFrom (1, 0, input, 1, start, 50);

        // Read before the call, since exact zeros are due only if the convolver was already
        // skipping and the new block is silent too. The block at 1800 may meet the first condition
        // but not the second.
        const auto wasSkipping = convolver.isSkippingSilence();
        outputs.push_back (run (convolver, block, { 50 }, { 0 })[0]);
        // Read after the call, so the idle state following prepare does not count as a skip.
        skipped = skipped || convolver.isSkippingSilence();

        if (wasSkipping && block.getMagnitude (0, 50) == 0.0f)
        {
            EXPECT_EQ (outputs.back().getMagnitude (0, 50), 0.0f) << "at sample " << start;
        }
    }

    EXPECT_TRUE (skipped);
    EXPECT_FALSE (convolver.isSkippingSilence());

    // The output is stored in blocks of 50: sample 1825 is found in block 36 at offset 25.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 3000; ++i)
            ASSERT_NEAR (outputs[(size_t) i / 50].getSample (channel, i % 50),
                         directConvolution (input, responses[0], channel, i),
                         2e-5)
                << "channel " << channel << ", sample " << i;
}

// The first input has 333 samples, which is 10 partitions of 32 and 13 left over, so reset happens
// with a partition partly filled. Any remainder of that input would disturb the start of the
// second output, which is compared as if nothing came before it.
TEST (SharedInputConvolver, ResetForgetsTheInput)
{
    const std::vector<juce::AudioBuffer<float>> responses{ decayingNoise (1, 400, 9) };
    SharedInputConvolver convolver;
    convolver.prepare (responses, 32, 2);
    run (convolver, noise (2, 333, 10), { 32 }, { 0 });
    convolver.reset();

    const auto input = noise (2, 600, 11);
    const auto output = run (convolver, input, { 17 }, { 0 });

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 600; ++i)
            ASSERT_NEAR (output[0].getSample (channel, i), directConvolution (input, responses[0], channel, i), 2e-5)
                << "channel " << channel << ", sample " << i;
}
// Setup comes before the guard, so allocations made by prepare and the buffers are not counted,
// while process and reset both run under it.
TEST (SharedInputConvolver, ProcessIsRealtimeSafe)
{
    const std::vector<juce::AudioBuffer<float>> responses{ decayingNoise (2, 2000, 12), decayingNoise (1, 1, 13) };
    SharedInputConvolver convolver;
    convolver.prepare (responses, 64, 2);

    const auto input = noise (2, 100, 14);
    juce::AudioBuffer<float> first (2, 100), second (2, 100);
    const SharedInputConvolver::Output outputs[]{ { 0, first.getArrayOfWritePointers() },
                                                  { 1, second.getArrayOfWritePointers() } };

    test::ScopedRealtimeGuard guard;

    for (int call = 0; call < 200; ++call)
    {
        // Lengths run from 37 to 100, the full size of the buffers, and shift the calls against
        // the 64-sample partitions.
        convolver.process (input.getArrayOfReadPointers(), 2, false, 37 + call % 64, outputs, 2);
        // The input pointer may be null here because the call is flagged silent. The number of
        // outputs cycles through 0, 1 and 2, so calls that ask for no response are covered too.
        convolver.process (nullptr, 2, true, 100, outputs, call % 3);
    }

    convolver.reset();
    EXPECT_TRUE (guard.isRealtimeSafe());
    EXPECT_EQ (guard.getAllocationCount(), 0);
    EXPECT_EQ (guard.getBlockingLockCount(), 0);
}
} // namespace
} // namespace zep
