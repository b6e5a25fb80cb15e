/*
 * Checks the saturator by its numbers. Constant buffers go through process, so each output sample
 * shows the drive, mix and output gain in force at that sample. Calling prepare first sets the
 * ramp length, and a rate of 0 removes the ramps so that the transfer curve can be read on its
 * own. The other tests run at 48 kHz and follow the ramps across blocks, through silence, after
 * reset and under the realtime guard.
 */
#include "engine/SoftClipSaturator.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zep
{
namespace
{
juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, numSamples);

    return buffer;
}

TEST (SoftClipSaturator, TransferValuesOnceTheRampsHaveSettled)
{
    struct Case
    {
        const char* name;
        float driveDb, mix, outputDb, input, expected;
    };

    // The expected values follow tanh(g * x) / tanh(g), with g the drive as a linear gain. At 0
    // dB, 0.5 gives 0.46212 / 0.76159 = 0.60678, and half mix averages that with the dry 0.5 to
    // 0.55339. An output of -30 dB stops at -24 dB, so 0.5 * 0.063096 = 0.031548.
    const Case cases[] = {
        { "mix 0 at 0 dB passes the signal", 12.0f, 0.0f, 0.0f, 0.37f, 0.37f },
        { "drive 0 dB: 0.5 becomes tanh(0.5)/tanh(1)", 0.0f, 1.0f, 0.0f, 0.5f, 0.6067761f },
        { "drive 0 dB: full scale stays full scale", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f },
        { "drive 0 dB: negative full scale", 0.0f, 1.0f, 0.0f, -1.0f, -1.0f },
        { "drive 0 dB: the curve never exceeds 1/tanh(1)", 0.0f, 1.0f, 0.0f, 40.0f, 1.3130353f },
        { "drive 30 dB: full scale stays full scale", 30.0f, 1.0f, 0.0f, 1.0f, 1.0f },
        { "drive 30 dB: nearly a hard clip", 30.0f, 1.0f, 0.0f, 0.1f, 0.9964229f },
        { "drive 40 dB acts as 30 dB", 40.0f, 1.0f, 0.0f, 0.1f, 0.9964229f },
        { "half mix blends dry and clipped", 0.0f, 0.5f, 0.0f, 0.5f, 0.55338805f },
        { "output -30 dB acts as -24 dB", 0.0f, 0.0f, -30.0f, 0.5f, 0.031547867f },
        { "output +10 dB acts as +6 dB", 0.0f, 0.0f, 10.0f, 0.5f, 0.99763116f },
        { "mix above 1 acts as 1", 0.0f, 3.0f, 0.0f, 0.5f, 0.6067761f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SoftClipSaturator saturator;
        saturator.prepare (0.0); // no ramp time: every target is taken at once

        auto buffer = constant (2, 4, c.input);
        saturator.process (buffer, c.driveDb, c.mix, c.outputDb);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR (buffer.getSample (channel, i), c.expected, 2e-6);
    }
}

// At drive 0 dB an input of 0.5 gives 0.5 dry and tanh(0.5)/tanh(1) clipped, so the mix can be
// read back from the output sample by sample.
TEST (SoftClipSaturator, MixReachesItsTargetAfterExactlyTwentyMilliseconds)
{
    SoftClipSaturator saturator;
    saturator.prepare (48000.0);

    auto buffer = constant (1, 1200, 0.5f);
    saturator.process (buffer, 0.0f, 1.0f, 0.0f);

    const auto clipped = std::tanh (0.5) / std::tanh (1.0);
    for (int i = 0; i < 1200; ++i)
    {
        const auto mix = (buffer.getSample (0, i) - 0.5) / (clipped - 0.5);
        // 20 ms at 48 kHz are 960 steps, and the first sample already carries step 1. Sample 479
        // is therefore at mix 0.5 and sample 959 is the first one on the target.
        ASSERT_NEAR (mix, std::min (1.0, (i + 1) / 960.0), 2e-5) << "sample " << i;
    }

    EXPECT_LT (buffer.getSample (0, 958), (float) clipped);
    EXPECT_NEAR (buffer.getSample (0, 959), (float) clipped, 1e-7);
}

TEST (SoftClipSaturator, OutputGainGlidesAndRampsAdvanceWithoutChannels)
{
    SoftClipSaturator saturator;
    saturator.prepare (48000.0);

    // Half the ramp passes on a buffer without channels.
    juce::AudioBuffer<float> noChannels (0, 480);
    saturator.process (noChannels, 0.0f, 0.0f, -6.0f);

    auto buffer = constant (1, 600, 1.0f);
    saturator.process (buffer, 0.0f, 0.0f, -6.0f);

    const auto target = std::pow (10.0, -6.0 / 20.0);
    // The gain moves linearly, not in dB. The empty buffer used up steps 1 to 480, so this sample
    // carries step 481: 1 - 0.49881 * 481 / 960 = 0.75007.
    EXPECT_NEAR (buffer.getSample (0, 0), 1.0 + (target - 1.0) * 481.0 / 960.0, 3e-5);
    EXPECT_NEAR (buffer.getSample (0, 479), target, 1e-6);
    EXPECT_NEAR (buffer.getSample (0, 599), target, 1e-6);
}

// A silent block is left as it is (zeros keep their sign) while the ramps move on exactly as they
// would have computing it: what follows matches a saturator that computed the silence.
TEST (SoftClipSaturator, SilenceStaysSilentAndTheRampsMoveOnAsIfComputed)
{
    SoftClipSaturator skipping, computing;
    skipping.prepare (48000.0);
    computing.prepare (48000.0);

    auto silence = constant (2, 480, 0.0f);
    // 0.0f and -0.0f compare equal, so the sign bit is what shows whether this sample was left
    // untouched.
    silence.setSample (1, 7, -0.0f);
    skipping.process (silence, 12.0f, 0.8f, -4.0f);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 480; ++i)
            ASSERT_EQ (std::signbit (silence.getSample (channel, i)), channel == 1 && i == 7) << "sample " << i;

    auto after = constant (2, 800, 0.5f);
    skipping.process (after, 12.0f, 0.8f, -4.0f);

    // The same stretch in one block that is not silent, so that every sample is computed.
    auto whole = constant (2, 1280, 0.5f);
    // The first 480 samples are zeros here too, but the 0.5 after them keeps the block from
    // counting as silent.
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::clear (whole.getWritePointer (channel), 480);
    computing.process (whole, 12.0f, 0.8f, -4.0f);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 800; ++i)
            ASSERT_EQ (after.getSample (channel, i), whole.getSample (channel, 480 + i)) << "sample " << i;
}

TEST (SoftClipSaturator, ResetReturnsToUnityWithoutARamp)
{
    SoftClipSaturator saturator;
    saturator.prepare (48000.0);
    auto first = constant (2, 2000, 0.5f);
    // 2000 samples outlast the 960-sample ramps, so every setting is far from unity when reset is
    // called.
    saturator.process (first, 20.0f, 1.0f, -12.0f);

    saturator.reset();
    auto buffer = constant (2, 16, 0.5f);
    juce::AudioBuffer<float> noChannels (0, 0);
    // A buffer with neither channels nor samples must pass without disturbing the state that reset
    // left.
    saturator.process (noChannels, 0.0f, 0.0f, 0.0f);
    saturator.process (buffer, 0.0f, 0.0f, 0.0f);

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (buffer.getSample (1, i), 0.5f);
}

TEST (SoftClipSaturator, ProcessIsRealtimeSafe)
{
    SoftClipSaturator saturator;
    saturator.prepare (48000.0);
    auto buffer = constant (2, 512, 0.8f);

    // The guard starts after prepare and the buffer, which may allocate. The second call arrives
    // 512 samples into the 960-sample ramps, so changing targets in mid-ramp is covered as well.
    test::ScopedRealtimeGuard guard;
    saturator.process (buffer, 18.0f, 0.7f, -3.0f);
    saturator.process (buffer, 3.0f, 0.2f, 2.0f);
    EXPECT_TRUE (guard.isRealtimeSafe());
}
} // namespace
} // namespace zep
