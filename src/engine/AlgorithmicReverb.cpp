/*
 * Mixes a wet reverb signal into the buffer in place, moving between three states: idle, running
 * and fading. The first chunk with a mix above 0 sets it running; a mix of 0 or a preset change
 * then starts a fade, during which the reverb is fed zeros and its tail is scaled down until
 * reset() makes it idle again. The input goes through scratch buffers because the framework reverb
 * overwrites what it is given, while the dry signal stays in the host buffer until both are
 * summed. prepare() comes before process(), since it sets the rate, the ramp lengths and the fade
 * length.
 */
#include "engine/AlgorithmicReverb.h"

#include <algorithm>
#include <cmath>

namespace zep
{
namespace
{
// With the framework's wet scale factor of 3, this wet level gives the wet path unity gain.
constexpr float frameworkWetLevel = 1.0f / 3.0f;

// The finite test has to come before the clamp, which would let a NaN through. An infinite value
// also takes the fallback, not the nearest bound.
float sanitise (float value, float fallback) noexcept
{
    return std::clamp (std::isfinite (value) ? value : fallback, 0.0f, 1.0f);
}
} // namespace

AlgorithmicReverb::AlgorithmicReverb()
{
    wet.setCurrentAndTarget (0.0f);
    dry.setCurrentAndTarget (1.0f);
}

void AlgorithmicReverb::prepare (double newSampleRate)
{
    sampleRate = std::max (newSampleRate, 1.0);
    // At 48000 Hz the fade lasts 4800 samples and the ramps 480. The minimum of 1 keeps the
    // division by fadeSamples in process() valid.
    fadeSamples = std::max (1, (int) std::lround (0.1 * sampleRate));
    const auto rampSamples = (int) std::floor (0.01 * sampleRate);
    wet.setLength (rampSamples);
    dry.setLength (rampSamples);

    // The parameters go in before the rate: setting the rate snaps the framework's internal gain
    // smoothers to them, so its default dry level never leaks into the wet signal.
    setReverbParameters (0.5f, 0.5f, 1.0f, 0.0f);
    reverb.setSampleRate (sampleRate);
    reverb.reset();
    reset();
}

void AlgorithmicReverb::reset() noexcept
{
    reverb.reset();
    wet.setCurrentAndTarget (0.0f);
    dry.setCurrentAndTarget (1.0f);
    fadeRemaining = 0;
    fadeStartLevel = 0.0f;
    running = false;
}

void AlgorithmicReverb::setReverbParameters (float roomSize, float damping, float width, float freezeMode) noexcept
{
    juce::Reverb::Parameters parameters;
    parameters.roomSize = roomSize;
    parameters.damping = damping;
    parameters.wetLevel = frameworkWetLevel;
    parameters.dryLevel = 0.0f;
    parameters.width = width;
    parameters.freezeMode = freezeMode;
    reverb.setParameters (parameters);
}

void AlgorithmicReverb::fadeOutForPresetChange() noexcept
{
    if (running && fadeRemaining == 0)
        startFade();
}

void AlgorithmicReverb::startFade() noexcept
{
    fadeRemaining = fadeSamples;
    // The fade starts from the level the ramp has reached, not from its target, so a fade that
    // begins halfway through a ramp makes no jump.
    fadeStartLevel = wet.getCurrent();
    dry.setTarget (1.0f);
}

double AlgorithmicReverb::estimatedTailSeconds (float roomSize, bool freeze) noexcept
{
    if (freeze)
        return 120.0;

    if (!std::isfinite (roomSize))
        return 10.25;

    // Room size 0.5 gives 0.5 * 19.5 + 0.5 = 10.25 seconds, the same figure that a room size that
    // is not finite gets above.
    return (double) std::clamp (roomSize, 0.0f, 1.0f) * 19.5 + 0.5;
}

void AlgorithmicReverb::process (juce::AudioBuffer<float>& buffer,
                                 float mix,
                                 float roomSize,
                                 float damping,
                                 float width,
                                 bool freeze) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0)
        return;

    const auto m = sanitise (mix, 0.0f);
    const auto room = sanitise (roomSize, 0.5f);
    const auto damp = sanitise (damping, 0.5f);
    const auto spread = sanitise (width, 1.0f);
    const auto freezeMode = freeze ? 1.0f : 0.0f;

    if (m == 0.0f && running && fadeRemaining == 0)
        startFade();

    auto* left = buffer.getWritePointer (0);
    auto* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int start = 0; start < numSamples;)
    {
        const auto fading = fadeRemaining > 0;

        // Tested for each chunk because a fade can end inside the buffer; what remains is then
        // left as it is, which equals a dry gain of 1.
        if (!fading && m == 0.0f)
            break;

        int length = std::min (chunkSize, numSamples - start);

        if (fading)
        {
            // The chunk stops where the fade stops, so reset() falls exactly between two chunks
            // and a mix above 0 can start afresh within the same buffer.
            length = std::min (length, fadeRemaining);
            std::fill_n (scratchLeft.data(), length, 0.0f);
            std::fill_n (scratchRight.data(), length, 0.0f);
        }
        else
        {
            running = true;
            setReverbParameters (room, damp, spread, freezeMode);
            wet.setTarget (m);
            dry.setTarget (1.0f - m);
            std::copy_n (left + start, length, scratchLeft.data());

            if (right != nullptr)
                std::copy_n (right + start, length, scratchRight.data());
        }

        if (right != nullptr)
            reverb.processStereo (scratchLeft.data(), scratchRight.data(), length);
        else
            reverb.processMono (scratchLeft.data(), length);

        for (int i = 0; i < length; ++i)
        {
            float wetGain;

            if (fading)
            {
                // The quotient is 1 for the first sample of the fade and 1 / fadeSamples for the
                // last, because the counter is lowered after use.
                wetGain = fadeStartLevel * smoothFadeGain ((float) fadeRemaining / (float) fadeSamples);
                --fadeRemaining;
            }
            else
            {
                wetGain = wet.getNext();
            }

            const auto dryGain = dry.getNext();
            left[start + i] = dryGain * left[start + i] + wetGain * scratchLeft[(size_t) i];

            if (right != nullptr)
                right[start + i] = dryGain * right[start + i] + wetGain * scratchRight[(size_t) i];
        }

        start += length;

        if (fading && fadeRemaining == 0)
            reset();
    }
}
} // namespace zep
