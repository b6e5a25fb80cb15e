#pragma once

#include "engine/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace zep
{
/** The reverb stage of the output chain. The framework reverb supplies the wet signal only; this
    class crossfades it with the dry signal over 10 ms ramps, lets the wet tail fall to silence over
    100 ms when the reverb is switched off or a preset changes (clearing the reverb's memory
    afterwards), and works in chunks of at most 64 samples so that any block size needs no extra
    memory. The processor owns one and runs it on the audio thread after the DAC stage.
*/
class AlgorithmicReverb
{
public:
    static constexpr int chunkSize = 64;

    AlgorithmicReverb();

    /** Message thread, before audio starts: sizes the framework reverb for the rate and resets. */
    void prepare (double newSampleRate);

    /** Returns to idle at once: no tail, wet 0, dry 1. */
    void reset() noexcept;

    /** Mixes the reverb into the first two channels of the buffer in place. */
    void process (juce::AudioBuffer<float>& buffer,
                  float mix,
                  float roomSize,
                  float damping,
                  float width,
                  bool freeze) noexcept;

    /** Starts the 100 ms fade of the wet tail, when the reverb runs and no fade is under way. */
    void fadeOutForPresetChange() noexcept;

    /** Samples of fade still to come (0 when none runs); over getSampleRate() it gives seconds. */
    int getFadeRemaining() const noexcept { return fadeRemaining; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isRunning() const noexcept { return running; }

    /** The tail length that the processor reports to the host for these settings. */
    static double estimatedTailSeconds (float roomSize, bool freeze) noexcept;

private:
    void startFade() noexcept;
    void setReverbParameters (float roomSize, float damping, float width, float freezeMode) noexcept;

    juce::Reverb reverb;
    std::array<float, chunkSize> scratchLeft{}, scratchRight{};
    LinearRamp wet, dry;
    double sampleRate = 44100.0;
    int fadeSamples = 4410, fadeRemaining = 0;
    float fadeStartLevel = 0.0f;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlgorithmicReverb)
};
} // namespace zep
