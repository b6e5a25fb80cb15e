/*
 * Shapes a buffer in place with a tanh curve, mixes the result with the dry signal and applies an
 * output gain. process() retargets three ramps once per block and then steps them once per sample
 * frame, so all channels get the same values. prepare() must run for the ramps to get their length
 * from the sample rate.
 */
#include "engine/SoftClipSaturator.h"

#include "engine/BufferSilence.h"

#include <algorithm>
#include <cmath>

namespace zep
{
namespace
{
float clampedDecibelsToGain (float decibels, float lowest, float highest) noexcept
{
    // Amplitude decibels: 0 gives 1, and 30 gives about 31.6.
    return std::pow (10.0f, std::clamp (decibels, lowest, highest) / 20.0f);
}
} // namespace

SoftClipSaturator::SoftClipSaturator() { reset(); }

void SoftClipSaturator::prepare (double sampleRate)
{
    // At 44100 Hz this is 882 samples.
    const auto rampSamples = (int) std::floor (0.02 * sampleRate);
    driveGain.setLength (rampSamples);
    wetMix.setLength (rampSamples);
    outputGain.setLength (rampSamples);
    reset();
}

void SoftClipSaturator::reset() noexcept
{
    driveGain.setCurrentAndTarget (1.0f);
    wetMix.setCurrentAndTarget (0.0f);
    outputGain.setCurrentAndTarget (1.0f);
}

void SoftClipSaturator::process (juce::AudioBuffer<float>& buffer, float driveDb, float mix, float outputDb) noexcept
{
    // A control that is not a number leaves its ramp aiming where it was.
    if (std::isfinite (driveDb))
        driveGain.setTarget (clampedDecibelsToGain (driveDb, 0.0f, 30.0f));

    if (std::isfinite (mix))
        wetMix.setTarget (std::clamp (mix, 0.0f, 1.0f));

    if (std::isfinite (outputDb))
        outputGain.setTarget (clampedDecibelsToGain (outputDb, -24.0f, 6.0f));

    const auto numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();

    // Silence stays silence, to the sign of every zero: only the ramps move on.
    if (isSilent (buffer))
    {
        driveGain.skip (buffer.getNumSamples());
        wetMix.skip (buffer.getNumSamples());
        outputGain.skip (buffer.getNumSamples());
        return;
    }

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto k = driveGain.getNext();
        const auto m = wetMix.getNext();
        const auto o = outputGain.getNext();
        // Drive stays at 1 or above, so tanh (k) is at least about 0.76 and the division is well
        // defined.
        const auto normaliser = 1.0f / std::tanh (k);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto x = channels[channel][i];
            // With k = 2 and m = 1, an input of 0.5 becomes about 0.79, while 1 stays 1.
            channels[channel][i] = o * ((1.0f - m) * x + m * std::tanh (k * x) * normaliser);
        }
    }
}
} // namespace zep
