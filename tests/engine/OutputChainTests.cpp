/*
 * Checks the output stage chain by running constant, random or burst signals through it and
 * comparing the samples with gains worked out by formula. A chain is prepared with a parameter
 * snapshot and then processes buffers in place, taking a snapshot with each block; a snapshot that
 * differs from the last one starts glides instead of jumps. Most tests begin from gainsOnly, which
 * leaves just the gains and the limiter to act, and switch on the one stage they are about. Gains,
 * limiter and reverb carry state from block to block, so the order and length of blocks matter.
 */
#include "engine/ConvolutionEngine.h"
#include "engine/OutputChain.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace zep
{
namespace
{
/** Every stage between the gains switched off, the trim at 0 dB: only the gains and the limiter act. */
ParameterSnapshot gainsOnly()
{
    ParameterSnapshot snapshot;
    snapshot.reducerEnabled = false;
    snapshot.reverbEnabled = false;
    snapshot.irEnabled = false;
    snapshot.saturationEnabled = false;
    snapshot.masterGainDb = 0.0f;
    snapshot.masterOutputDb = 0.0f;
    snapshot.outputLimiterEnabled = false;
    return snapshot;
}

juce::AudioBuffer<float> constant (int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), value, numSamples);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), value, numSamples);
    return buffer;
}

/** Runs a prepared chain at 44.1 kHz over a constant input and returns the last sample of channel 0. */
float settledOutput (const ParameterSnapshot& snapshot, float input, int numSamples = 4410)
{
    OutputChain chain;
    // Preparing with the same snapshot that is processed starts the gains at their final values,
    // so no glide colours the result.
    chain.prepare (44100.0, snapshot);
    auto buffer = constant (numSamples, input);
    chain.process (buffer, snapshot, nullptr);
    return buffer.getSample (0, numSamples - 1);
}

TEST (OutputChain, DacRateFollowsTheHostFrom192KilohertzUp)
{
    struct Case
    {
        const char* name;
        float requested;
        double host, expected;
    };

    // Requests of 192000 and up, or not a number, take the host's rate, and lower ones are raised
    // to at least 4000. A host rate that is 0 or infinite is replaced by 44100.
    const Case cases[] = {
        { "191999 stays", 191999.0f, 48000.0, 191999.0 },
        { "192000 follows the host", 192000.0f, 48000.0, 48000.0 },
        { "3000 rises to 4000", 3000.0f, 48000.0, 4000.0 },
        { "24000 stays", 24000.0f, 96000.0, 24000.0 },
        { "not a number follows the host", std::numeric_limits<float>::quiet_NaN(), 44100.0, 44100.0 },
        { "a host rate of 0 gives 44100", 200000.0f, 0.0, 44100.0 },
        { "a host rate that is not finite gives 44100", 192000.0f, std::numeric_limits<double>::infinity(), 44100.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (OutputChain::resolveDacRateHz (c.requested, c.host), c.expected);
    }
}

TEST (OutputChain, TrimAndMasterGains)
{
    struct Case
    {
        const char* name;
        float trimDb, masterDb;
        double expectedGain;
    };

    // Each gain has its own floor that means silence, -60 dB for the master and -100 dB for the
    // trim. Just above the trim's floor, 0.5 comes out near 5.1e-6, still well clear of the 1e-7
    // tolerance, so the check can tell it from silence.
    const Case cases[] = {
        { "master -60 dB is silence", 0.0f, -60.0f, 0.0 },
        { "master -59.9 dB is not", 0.0f, -59.9f, std::pow (10.0, -59.9 / 20.0) },
        { "trim -100 dB is silence", -100.0f, 0.0f, 0.0 },
        { "trim -99.9 dB is not", -99.9f, 0.0f, std::pow (10.0, -99.9 / 20.0) },
        { "trim and master multiply", -6.0f, -3.0f, std::pow (10.0, -9.0 / 20.0) },
        { "a trim that is not a number is silence", std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto snapshot = gainsOnly();
        snapshot.masterGainDb = c.trimDb;
        snapshot.masterOutputDb = c.masterDb;
        EXPECT_NEAR (settledOutput (snapshot, 0.5f), 0.5 * c.expectedGain, 1e-7);
    }
}

TEST (OutputChain, AGainChangeGlidesLinearlyOverTwentyMilliseconds)
{
    struct Case
    {
        const char* name;
        std::function<void (ParameterSnapshot&)> change;
        double from, to;
    };

    const Case cases[] = {
        { "master volume", [] (ParameterSnapshot& s) { s.masterOutputDb = -6.0f; }, 1.0, std::pow (10.0, -6.0 / 20.0) },
        { "preset trim", [] (ParameterSnapshot& s) { s.masterGainDb = -12.0f; }, 1.0, std::pow (10.0, -12.0 / 20.0) },
        { "pre-DAC gain", [] (ParameterSnapshot& s) { s.preDacGain = 2.0f; }, 1.0, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto snapshot = gainsOnly();
        OutputChain chain;
        chain.prepare (44100.0, snapshot);

        // The change comes after prepare, so the chain starts at a gain of 1 and has to glide to
        // the new one.
        c.change (snapshot);
        auto buffer = constant (1000, 0.25f);
        chain.process (buffer, snapshot, nullptr);

        for (int i = 0; i < 1000; ++i)
        {
            // 20 ms at 44.1 kHz is 882 samples. The first sample already takes one step, so sample
            // 881 reaches the target and the remaining 118 stay on it.
            const auto progress = std::min (1.0, (i + 1) / 882.0);
            ASSERT_NEAR (buffer.getSample (1, i), 0.25 * (c.from + (c.to - c.from) * progress), 1e-5) << "sample " << i;
        }
    }
}

TEST (OutputChain, LimiterHoldsEveryOutputSampleUnderItsThreshold)
{
    struct Case
    {
        const char* name;
        float thresholdDb, input;
        double expectedOutput;
    };

    const auto threshold = [] (double db) { return std::pow (10.0, db / 20.0); };
    // These values describe a knee from 1.5 dB below the threshold to 1.5 dB above it, with a
    // reduction of (over + 1.5)^2 / 6 dB. At the threshold that is 2.25 / 6 = 0.375 dB, hence the
    // exponent -2.25 / 120; at 1.5 dB over it is the full 1.5 dB. Thresholds are held between -24
    // and +6 dB.
    const Case cases[] = {
        { "an input at the threshold settles at the knee's gain", 0.0f, 1.0f, std::pow (10.0, -2.25 / 120.0) },
        { "1.5 dB over the threshold comes out at the threshold", -6.0f, (float) threshold (-4.5), threshold (-6.0) },
        { "far over the threshold comes out at the threshold", -6.0f, 3.0f, threshold (-6.0) },
        { "1.5 dB under the threshold passes", 0.0f, (float) threshold (-1.5), threshold (-1.5) },
        { "a threshold of -30 dB acts as -24 dB", -30.0f, 1.0f, threshold (-24.0) },
        { "a threshold of +10 dB acts as +6 dB", 10.0f, 3.0f, threshold (6.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto snapshot = gainsOnly();
        snapshot.outputLimiterEnabled = true;
        snapshot.outputLimiterThresholdDb = c.thresholdDb;
        EXPECT_NEAR (settledOutput (snapshot, c.input), c.expectedOutput, 1e-5);
    }
}

TEST (OutputChain, LimiterHoldsFiveMillisecondsThenReleasesWithAQuarterSecondTimeConstant)
{
    auto snapshot = gainsOnly();
    snapshot.outputLimiterEnabled = true;
    OutputChain chain;
    chain.prepare (44100.0, snapshot);

    // One loud sample pulls the gain to 1/2; the quiet signal after it is held at that gain for
    // 221 samples (the peak's own sample, then the 220 of the hold), then recovers towards 1.
    auto buffer = constant (7000, 0.1f);
    // Only channel 0 gets the peak, while the quiet level is read from channel 1, so the checks
    // below also show that both channels share one gain.
    buffer.setSample (0, 0, 2.0f);
    const auto peaks = chain.process (buffer, snapshot, nullptr);

    // The peak itself comes out at 1, so the gain drops on the very sample that needs it, without
    // an attack time.
    EXPECT_NEAR (buffer.getSample (0, 0), 1.0f, 1e-6);
    // The returned peak is measured after the limiter: the output's magnitude, not the input's
    // 2.0.
    EXPECT_EQ (peaks.left, buffer.getMagnitude (0, 0, 7000));
    EXPECT_NEAR (buffer.getSample (1, 220), 0.05f, 1e-7);

    // The factor by which the missing gain shrinks per sample, for a time constant of 0.15 s.
    // After 6615 samples, one whole time constant, the gain is 1 - 0.5 / e, about 0.816, and the
    // output about 0.0816.
    const auto release = std::exp (-1.0 / (0.15 * 44100.0));
    for (int n : { 1, 100, 6615 })
        EXPECT_NEAR (buffer.getSample (1, 220 + n), 0.1 * (1.0 - 0.5 * std::pow (release, n)), 1e-5) << n;
}

TEST (OutputChain, ABlockOfSilenceLeavesTheGainsAndLimiterWhereTheSameSamplesInALongerBlockWould)
{
    // A loud start pulls the limiter down; the settings change as the silence begins, so the
    // master gain and the threshold glide and the limiter holds and releases during it.
    auto loud = gainsOnly();
    loud.outputLimiterEnabled = true;
    auto changed = loud;
    changed.masterOutputDb = -6.0f;
    changed.outputLimiterThresholdDb = -3.0f;

    // The 1000 silent samples outlast the 882 of the gain glide, so the master gain arrives at its
    // new value before the tail begins.
    constexpr int loudLength = 64, silenceLength = 1000, tailLength = 300;
    const auto signal = [] (int i) { return i < loudLength || i >= loudLength + silenceLength ? 1.5f : 0.0f; };

    // Renders the same signal cut into the given blocks and returns channel 1's samples with the
    // last block's left peak.
    const auto render = [&] (std::initializer_list<int> blockLengths)
    {
        OutputChain chain;
        chain.prepare (44100.0, loud);
        std::vector<float> output;
        std::vector<float> peaks;
        auto start = 0;

        for (const auto length : blockLengths)
        {
            juce::AudioBuffer<float> buffer (2, length);

            // Channel 1's silence is negative zeros, which must stay negative.
            for (int i = 0; i < length; ++i)
            {
                buffer.setSample (0, i, signal (start + i));
                buffer.setSample (1, i, -signal (start + i));
            }

            // Only the first block uses the old settings. Both renderings therefore have to start
            // with a block of loudLength, or the change would fall on different samples.
            const auto blockPeaks = chain.process (buffer, start == 0 ? loud : changed, nullptr);
            output.insert (output.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + length);
            peaks.push_back (blockPeaks.left);
            start += length;
        }

        return std::make_pair (output, peaks.back());
    };

    const auto silenceApart = render ({ loudLength, silenceLength, tailLength });
    // Here the silence shares a block with the tail, so the block as a whole is not silent. The
    // two last blocks differ in length, but the silence adds nothing to the peak, so the peaks
    // must still agree.
    const auto silenceWithin = render ({ loudLength, silenceLength + tailLength });

    ASSERT_EQ (silenceApart.first.size(), silenceWithin.first.size());

    // Comparing bits tells -0.0 from 0.0, which an ordinary comparison treats as equal.
    for (std::size_t i = 0; i < silenceApart.first.size(); ++i)
        ASSERT_EQ (std::bit_cast<std::uint32_t> (silenceApart.first[i]),
                   std::bit_cast<std::uint32_t> (silenceWithin.first[i]))
            << "sample " << i << ": " << silenceApart.first[i] << " against " << silenceWithin.first[i];

    EXPECT_EQ (silenceApart.second, silenceWithin.second);
    // Channel 1 carries the negated signal, so an audible tail is below zero. Without this check
    // two silent renderings would pass as well.
    EXPECT_LT (silenceApart.first.back(), -0.1f) << "the tail is heard";
}

TEST (OutputChain, RunsTheStagesInCallbackOrderWithoutAllocatingOrLocking)
{
    ParameterSnapshot snapshot; // the defaults: reducer, speaker, saturator and limiter on
    snapshot.reverbEnabled = true;
    snapshot.dacFilteredHold = true;
    snapshot.reducerPostFilterEnabled = true;
    snapshot.dacAnalogCutoffHz = 9000.0f;

    ConvolutionEngine speaker;
    speaker.prepare (48000.0, 256, 2);
    OutputChain chain;
    chain.prepare (48000.0, snapshot);

    auto buffer = constant (256, 0.0f);
    // The fixed seed gives the same noise on every run.
    juce::Random random (9);
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, random.nextFloat() - 0.5f);

    // Everything that allocates, this buffer included, has to exist before the guard starts
    // watching.
    juce::AudioBuffer<float> working (2, 256);
    test::ScopedRealtimeGuard guard;
    for (int block = 0; block < 20; ++block)
    {
        // Starting the preset fades halfway through puts that call, and the blocks that follow it,
        // under the guard too.
        if (block == 10)
            chain.startPresetChangeFades (&speaker);

        // Processing overwrites the buffer, so each block starts from the input again. Passing
        // true keeps the storage already there; a reallocation would trip the guard.
        working.makeCopyOf (buffer, true);
        chain.process (working, snapshot, &speaker);
    }

    EXPECT_TRUE (guard.isRealtimeSafe());
    EXPECT_GT (chain.getReverbTailSeconds(), 10.0);
}

// One non-finite sample would otherwise stay in the reverb's and the speaker's state for good.
TEST (OutputChain, ANonFiniteSampleBecomesSilenceBeforeTheStagesThatKeepState)
{
    auto snapshot = gainsOnly();
    snapshot.reverbEnabled = true;
    snapshot.irEnabled = true;
    snapshot.irWet = 1.0f;

    ConvolutionEngine speaker;
    speaker.prepare (48000.0, 256, 2);
    OutputChain chain;
    chain.prepare (48000.0, snapshot);

    // Two clean blocks come first, then the bad one, then 37 more, so a bad value kept in a
    // stage's state would show up in a later block.
    for (int block = 0; block < 40; ++block)
    {
        auto buffer = constant (256, 0.1f);
        // Each channel gets a different kind of bad value, at a different position.
        if (block == 2)
        {
            buffer.setSample (0, 7, std::numeric_limits<float>::quiet_NaN());
            buffer.setSample (1, 9, std::numeric_limits<float>::infinity());
        }

        chain.process (buffer, snapshot, &speaker);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i))) << "block " << block << " sample " << i;
    }
}

TEST (OutputChain, ResetSilencesTheReverbsMemory)
{
    auto snapshot = gainsOnly();
    snapshot.reverbEnabled = true;
    snapshot.reverbDryWet = 1.0f;
    snapshot.reverbRoomSize = 0.9f;

    // Each call builds its own chain, so the two results differ only by the reset between burst
    // and silence.
    const auto tailAfterBurst = [&snapshot] (bool reset)
    {
        OutputChain chain;
        chain.prepare (44100.0, snapshot);
        auto burst = constant (4410, 0.5f);
        chain.process (burst, snapshot, nullptr);

        if (reset)
            chain.reset();

        auto silence = constant (4410, 0.0f);
        chain.process (silence, snapshot, nullptr);
        return silence.getMagnitude (0, 4410);
    };

    // This run without a reset proves that there is a tail to remove; otherwise the exact zero
    // below would say nothing.
    EXPECT_GT (tailAfterBurst (false), 1.0e-3f) << "the room rings on without a reset";
    EXPECT_EQ (tailAfterBurst (true), 0.0f);
}
} // namespace
} // namespace zep
