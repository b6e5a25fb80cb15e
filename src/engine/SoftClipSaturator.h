#pragma once

#include "engine/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zep
{
/** The saturation stage of the output chain, after the speaker: a hyperbolic-tangent soft clipper
    normalised so that full scale stays at full scale, blended with the dry signal and followed by
    an output gain. Drive, mix and output glide over 20 ms. Owned by the processor, run on the
    audio thread while saturation is switched on.
*/
class SoftClipSaturator
{
public:
    SoftClipSaturator();

    /** Sets the 20 ms ramp length for the rate, then resets. */
    void prepare (double sampleRate);

    /** Drive 1, mix 0, output 1, no ramp running. */
    void reset() noexcept;

    /** Drive 0..30 dB, mix 0..1, output -24..+6 dB; values outside are clamped. */
    void process (juce::AudioBuffer<float>& buffer, float driveDb, float mix, float outputDb) noexcept;

private:
    LinearRamp driveGain, wetMix, outputGain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoftClipSaturator)
};
} // namespace zep
