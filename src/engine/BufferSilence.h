#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zep
{
/** Whether every sample of the buffer is zero, of either sign; a buffer still marked clear is, and
    its samples are not read. The output stages let silence through untouched (a zero times a
    finite gain is a zero of the same sign) and only move their ramps and state on, which an idle
    instrument's callback spends most of its time on otherwise.
*/
inline bool isSilent (const juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.hasBeenCleared())
        return true;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (samples[i] != 0.0f)
                return false;
    }

    return true;
}
} // namespace zep
