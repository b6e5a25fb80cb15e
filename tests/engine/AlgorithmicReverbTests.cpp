/*
 * Checks the reverb's gain ramps, fades, control clean-up and real-time behaviour by processing
 * short buffers and reading the samples back. Silent input isolates the wet path, and comparing
 * two reverbs with the same history cancels the unknown tail, leaving only the gain under test.
 * The timing tests prepare at 48 kHz, where the 10 ms mix ramp is 480 samples and the 100 ms fade
 * is 4800. A reverb is prepared before its first process call, and state carries over from one
 * call to the next.
 */
#include "engine/AlgorithmicReverb.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zep
{
namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

juce::AudioBuffer<float> constantChannels (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), value, numSamples);

    return buffer;
}

// The fixed seed makes calls with the same size return identical noise, so separately built
// reverbs can be fed the same input. Values lie from -0.5 up to, but not including, 0.5.
juce::AudioBuffer<float> noiseChannels (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (7);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, random.nextFloat() - 0.5f);

    return buffer;
}

/** A prepared reverb at 48 kHz that has run for a while at the given mix, so that it rings. */
void startRinging (AlgorithmicReverb& reverb, float mix)
{
    reverb.prepare (48000.0);
    // 9600 samples are 200 ms, far longer than the 480-sample mix ramp, so the gains have settled
    // at the given mix before a test takes over.
    auto input = noiseChannels (2, 9600);
    reverb.process (input, mix, 0.8f, 0.3f, 1.0f, false);
}

TEST (AlgorithmicReverb, MixZeroFromTheStartLeavesTheBufferUntouched)
{
    AlgorithmicReverb reverb;
    reverb.prepare (48000.0);
    auto buffer = noiseChannels (2, 1000);
    const auto original = buffer;

    reverb.process (buffer, 0.0f, 0.5f, 0.5f, 1.0f, false);
    // With nothing ringing there is no tail to fade, so this must not start one; the remainder is
    // checked to be 0 below.
    reverb.fadeOutForPresetChange();
    // A mix that is not a number has to act as 0 here, leaving the samples bit-identical.
    reverb.process (buffer, nan, 0.5f, 0.5f, 1.0f, false);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), original.getSample (channel, i));

    EXPECT_FALSE (reverb.isRunning());
    EXPECT_EQ (reverb.getFadeRemaining(), 0);
}

// The framework reverb's shortest comb delays well over 480 samples, so for the first samples the
// output is the dry path alone and the dry ramp can be read directly.
TEST (AlgorithmicReverb, DryRampReachesItsTargetAfterExactlyTenMilliseconds)
{
    AlgorithmicReverb reverb;
    reverb.prepare (48000.0);
    // 700 samples cover the ramp and a stretch after it, yet still end before the first comb
    // output, so sample 699 is also purely dry.
    auto buffer = constantChannels (2, 700, 1.0f);
    reverb.process (buffer, 0.5f, 0.5f, 0.5f, 1.0f, false);

    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR (buffer.getSample (0, i), 1.0 - 0.5 * (i + 1) / 480.0, 1e-5) << "sample " << i;

    // The gain steps before each sample is written: index 478 still holds 1 - 0.5 * 479 / 480,
    // about 0.501, and index 479 lands on 0.5 exactly, without rounding left over.
    EXPECT_GT (buffer.getSample (0, 478), 0.5f);
    EXPECT_EQ (buffer.getSample (0, 479), 0.5f);
    EXPECT_EQ (buffer.getSample (0, 699), 0.5f);
}

// Two ringing reverbs fed the same silence have the same wet signal; one stays at mix 0.5, the
// other moves to 1, so the ratio of their outputs is twice the moving wet gain.
TEST (AlgorithmicReverb, WetRampReachesItsTargetAfterExactlyTenMilliseconds)
{
    AlgorithmicReverb steady, moving;
    startRinging (steady, 0.5f);
    startRinging (moving, 0.5f);

    // Zero input removes the dry path from the output, whatever the dry gain is doing.
    auto steadyOut = constantChannels (2, 960, 0.0f);
    auto movingOut = constantChannels (2, 960, 0.0f);
    steady.process (steadyOut, 0.5f, 0.8f, 0.3f, 1.0f, false);
    moving.process (movingOut, 1.0f, 0.8f, 0.3f, 1.0f, false);

    for (int i = 0; i < 960; ++i)
    {
        // The steady output is 0.5 times the wet signal, so the quotient times 0.5 is the moving
        // gain: about 0.501 at sample 0, 1 at sample 479 and held there afterwards.
        const auto wetGain = 0.5 * movingOut.getSample (1, i) / steadyOut.getSample (1, i);
        ASSERT_NEAR (wetGain, std::min (1.0, 0.5 + 0.5 * (i + 1) / 480.0), 1e-4) << "sample " << i;
    }
}

TEST (AlgorithmicReverb, MixZeroFadesTheTailOverOneHundredMillisecondsThenClears)
{
    AlgorithmicReverb steady, fading;
    startRinging (steady, 0.5f);
    startRinging (fading, 0.5f);

    auto steadyOut = constantChannels (2, 6000, 0.0f);
    auto fadingOut = constantChannels (2, 6000, 0.0f);
    steady.process (steadyOut, 0.5f, 0.8f, 0.3f, 1.0f, false);
    fading.process (fadingOut, 0.0f, 0.8f, 0.3f, 1.0f, false);

    // Wet gain 0.5 falls by the smooth step e^2 (3 - 2e), e counting down from 1 over 4800 samples.
    for (int i = 0; i < 4800; i += 7)
    {
        // Both reverbs start at wet gain 0.5, so the plain ratio is the fade curve. At i = 4200, e
        // is 600 / 4800 = 0.125 and the expected ratio is 0.015625 * 2.75, about 0.043.
        const auto e = (4800.0 - i) / 4800.0;
        const auto expected = e * e * (3.0 - 2.0 * e);
        ASSERT_NEAR (fadingOut.getSample (0, i) / steadyOut.getSample (0, i), expected, 1e-4) << "sample " << i;
    }

    // Exact zero, not merely a small value: once the fade has ended no wet signal may leak
    // through.
    for (int i = 4800; i < 6000; ++i)
        ASSERT_EQ (fadingOut.getSample (0, i), 0.0f) << "sample " << i;

    EXPECT_FALSE (fading.isRunning());

    // The tail was cleared: a mix above 0 on silence starts from an empty reverb.
    auto later = constantChannels (2, 2000, 0.0f);
    // The same instance is used without another prepare, so any tail left in its delay lines would
    // show up in this output.
    fading.process (later, 0.5f, 0.8f, 0.3f, 1.0f, false);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (later.getSample (0, i), 0.0f);
}

TEST (AlgorithmicReverb, PresetChangeFadeRestoresTheDryLevelAndReportsItsRemainder)
{
    AlgorithmicReverb reverb;
    startRinging (reverb, 0.5f);

    reverb.fadeOutForPresetChange();
    // The request alone sets the full length; only processed samples count it down, so the next
    // block of 1000 leaves 3800.
    EXPECT_EQ (reverb.getFadeRemaining(), 4800);

    auto buffer = constantChannels (2, 1000, 0.0f);
    reverb.process (buffer, 0.5f, 0.8f, 0.3f, 1.0f, false);
    EXPECT_EQ (reverb.getFadeRemaining(), 3800);

    // A second request while fading changes nothing.
    reverb.fadeOutForPresetChange();
    // Restarting the fade would put this back to 4800 and make the level jump.
    EXPECT_EQ (reverb.getFadeRemaining(), 3800);

    // The dry level glides back to 1 over 10 ms while the reverb is fed silence; after the fade
    // the reverb starts again from an empty tail with its wet ramp from 0.
    auto rest = constantChannels (2, 3800 + 480, 0.0f);
    // Ones begin on the very sample where the fade ends, so channel 0 shows the dry gain from then
    // on while channel 1 stays silent.
    juce::FloatVectorOperations::fill (rest.getWritePointer (0) + 3800, 1.0f, 480);
    reverb.process (rest, 0.5f, 0.8f, 0.3f, 1.0f, false);
    EXPECT_EQ (reverb.getFadeRemaining(), 0);
    EXPECT_TRUE (reverb.isRunning());
    // The first step of a new ramp from 1 towards 0.5 gives about 0.99896. A dry gain still at 0.5
    // after the fade would fail here.
    EXPECT_NEAR (rest.getSample (0, 3800), 1.0 - 0.5 / 480.0, 1e-6);
    // Channel 1 has no dry input, and 480 samples are too few for channel 0's ones to come through
    // the combs, so a non-zero value would be leftover tail.
    EXPECT_EQ (rest.getSample (1, 3800 + 479), 0.0f);
}

TEST (AlgorithmicReverb, ControlsThatAreNotNumbersOrOutOfRangeAreSanitised)
{
    struct Case
    {
        const char* name;
        // The controls under test, followed by the valid set that must produce the same output.
        float mix, room, damping, width;
        float sameMix, sameRoom, sameDamping, sameWidth;
    };

    const Case cases[] = {
        { "NaN room size acts as 0.5", 0.6f, nan, 0.2f, 0.7f, 0.6f, 0.5f, 0.2f, 0.7f },
        { "NaN damping acts as 0.5", 0.6f, 0.9f, nan, 0.7f, 0.6f, 0.9f, 0.5f, 0.7f },
        { "infinite width acts as 1", 0.6f, 0.9f, 0.2f, infinity, 0.6f, 0.9f, 0.2f, 1.0f },
        { "width -1 acts as 0", 0.6f, 0.9f, 0.2f, -1.0f, 0.6f, 0.9f, 0.2f, 0.0f },
        { "room size 3 acts as 1", 0.6f, 3.0f, 0.2f, 0.7f, 0.6f, 1.0f, 0.2f, 0.7f },
        { "mix 2 acts as 1", 2.0f, 0.9f, 0.2f, 0.7f, 1.0f, 0.9f, 0.2f, 0.7f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AlgorithmicReverb given, plain;
        given.prepare (44100.0);
        plain.prepare (44100.0);
        auto givenBuffer = noiseChannels (2, 3000);
        // A deep copy, so both reverbs process the same noise in separate memory.
        auto plainBuffer = givenBuffer;
        given.process (givenBuffer, c.mix, c.room, c.damping, c.width, false);
        plain.process (plainBuffer, c.sameMix, c.sameRoom, c.sameDamping, c.sameWidth, false);

        // Compared bit for bit: a cleaned-up control has to equal the plain value, not just sound
        // like it.
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ (givenBuffer.getSample (1, i), plainBuffer.getSample (1, i)) << "sample " << i;
    }
}

TEST (AlgorithmicReverb, BlockSizeDoesNotChangeTheSound)
{
    AlgorithmicReverb whole, pieces;
    whole.prepare (48000.0);
    pieces.prepare (48000.0);
    auto wholeBuffer = noiseChannels (2, 3000);
    auto piecesBuffer = wholeBuffer;

    whole.process (wholeBuffer, 0.4f, 0.7f, 0.4f, 0.8f, false);

    for (int start = 0; start < 3000; start += 100)
    {
        // Refers to 100 samples inside piecesBuffer without copying, so processing writes straight
        // into it. The 480-sample ramp ends within the fifth piece, which means its position must
        // survive across calls.
        juce::AudioBuffer<float> part (piecesBuffer.getArrayOfWritePointers(), 2, start, 100);
        pieces.process (part, 0.4f, 0.7f, 0.4f, 0.8f, false);
    }

    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (piecesBuffer.getSample (0, i), wholeBuffer.getSample (0, i)) << "sample " << i;
}

TEST (AlgorithmicReverb, MonoBuffersUseTheMonoReverb)
{
    AlgorithmicReverb reverb;
    reverb.prepare (48000.0);
    auto buffer = noiseChannels (1, 4000);
    reverb.process (buffer, 1.0f, 0.7f, 0.4f, 1.0f, false);

    // Fully wet after the ramp, and ringing after the input stops.
    auto tail = constantChannels (1, 500, 0.0f);
    reverb.process (tail, 1.0f, 0.7f, 0.4f, 1.0f, false);
    // The input is silent and the dry gain has reached 0, so this peak can only come from the
    // reverb tail.
    EXPECT_GT (tail.getMagnitude (0, 0, 500), 1e-4f);
}

TEST (AlgorithmicReverb, EstimatedTailSeconds)
{
    struct Case
    {
        const char* name;
        float roomSize;
        bool freeze;
        double seconds;
    };

    // The unfrozen values lie on 0.5 + 19.5 * room, with room clamped to 0..1 and NaN taken as
    // 0.5: room 0.5 gives 0.5 + 9.75 = 10.25. Freeze overrides the room size, as 0.1 would
    // otherwise give 2.45.
    const Case cases[] = {
        { "room 0", 0.0f, false, 0.5 },
        { "room 0.5", 0.5f, false, 10.25 },
        { "room 1", 1.0f, false, 20.0 },
        { "room 2 acts as 1", 2.0f, false, 20.0 },
        { "room -1 acts as 0", -1.0f, false, 0.5 },
        { "NaN room", nan, false, 10.25 },
        { "freeze", 0.1f, true, 120.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_DOUBLE_EQ (AlgorithmicReverb::estimatedTailSeconds (c.roomSize, c.freeze), c.seconds);
    }
}

TEST (AlgorithmicReverb, ProcessAndFadeAreRealtimeSafe)
{
    AlgorithmicReverb reverb;
    reverb.prepare (48000.0);
    auto buffer = noiseChannels (2, 512);

    // Created after prepare and the buffer, whose allocations are not part of what is being
    // checked.
    test::ScopedRealtimeGuard guard;
    reverb.process (buffer, 0.5f, 0.5f, 0.5f, 1.0f, false);
    reverb.process (buffer, 0.3f, 0.9f, 0.1f, 0.5f, true);
    reverb.fadeOutForPresetChange();
    // Twelve blocks of 512 are 6144 samples, enough to pass the end of the 4800-sample fade, which
    // falls in the tenth block. The clearing of the tail therefore also happens under the guard.
    for (int block = 0; block < 12; ++block)
        reverb.process (buffer, 0.0f, 0.5f, 0.5f, 1.0f, false);
    EXPECT_TRUE (guard.isRealtimeSafe());
    EXPECT_FALSE (reverb.isRunning());
}
} // namespace
} // namespace zep
