#pragma once

#include "engine/AlgorithmicReverb.h"
#include "engine/LinearRamp.h"
#include "engine/ParameterSnapshot.h"
#include "engine/RateBitReducer.h"
#include "engine/SoftClipSaturator.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zep
{
class ConvolutionEngine;

/** The chain that turns the engines' mix into the instrument's output, in the order of the audio
    callback: the pre-DAC level, the DAC rate and bit reducer (or its bypass), the reverb, the
    speaker stage, the saturator, the preset trim and master volume, and the output limiter.

    Owns the reducer, reverb and saturator with the gain ramps and the limiter; the speaker stage
    belongs to its owner, which replaces it when a project changes, and is handed in per block.
    Everything but prepare() runs on the audio thread and neither allocates nor locks. The
    offline renderer runs the same chain, so a rendered file sounds like the instrument.
*/
class OutputChain
{
public:
    OutputChain() = default;

    /** The DAC rate for `reducerSampleRateHz`: below 192000 it is clamped to 4000..191999; 192000
        and above (or not a number) follow the host, and a host rate that is not finite or below
        4000 gives 44100.
    */
    static double resolveDacRateHz (float reducerSampleRateHz, double hostSampleRate) noexcept;

    /** While no block runs: prepares the stages for the rate and sets the gains to the snapshot's
        values without a ramp.
    */
    void prepare (double newSampleRate, const ParameterSnapshot& snapshot);

    /** While no block runs: silences the stages' memory and returns the limiter to no reduction;
        the gains keep their values.
    */
    void reset() noexcept;

    /** Starts the reverb's and the speaker stage's fades for a program change. */
    void startPresetChangeFades (ConvolutionEngine* speaker) noexcept;

    struct Peaks
    {
        float left = 0.0f, right = 0.0f;
    };

    /** Runs the chain over the buffer in place and returns the output peaks of channels 0 and 1.
        A buffer still marked clear when it arrives passes the gain stages untouched.
    */
    Peaks process (juce::AudioBuffer<float>& buffer,
                   const ParameterSnapshot& snapshot,
                   ConvolutionEngine* speaker) noexcept;

    /** The reverb's tail after the last block: its remaining fade, or its estimated tail while it
        is mixed in, whichever is longer.
    */
    double getReverbTailSeconds() const noexcept { return reverbTailSeconds; }

private:
    /** A gain that glides by a constant factor per sample, so that a threshold moves evenly in dB. */
    struct MultiplicativeRamp
    {
        float current = 1.0f, target = 1.0f, factor = 1.0f;
        int stepsLeft = 0, length = 0;

        void jumpTo (float value) noexcept;
        void setTarget (float value) noexcept;
        float getNext() noexcept;
    };

    void applyPreDacGain (juce::AudioBuffer<float>& buffer, float gain) noexcept;
    /** With silent set the buffer holds only zeros, which these leave as they are. */
    void applyOutputGains (juce::AudioBuffer<float>& buffer, const ParameterSnapshot& snapshot, bool silent) noexcept;
    Peaks applyLimiter (juce::AudioBuffer<float>& buffer, const ParameterSnapshot& snapshot, bool silent) noexcept;
    /** One sample's step of the limiter's gain towards the gain aimed at: down at once, then held,
        then released. */
    void followLimiterTarget (float target) noexcept;

    RateBitReducer reducer;
    AlgorithmicReverb reverb;
    SoftClipSaturator saturator;
    LinearRamp preDacGain, trimGain, masterGain;
    MultiplicativeRamp limiterThreshold;
    double sampleRate = 44100.0;
    double reverbTailSeconds = 0.0;
    float limiterGain = 1.0f, limiterRelease = 0.0f;
    int limiterHoldCounter = 0, limiterHoldLength = 1;
    bool limiterThresholdReset = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputChain)
};
} // namespace zep
