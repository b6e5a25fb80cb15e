#pragma once

#include "engine/LinearRamp.h"
#include "engine/SharedInputConvolver.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zep
{
/** One speaker response: a measured impulse response of a keyboard's loudspeaker. */
struct ImpulseResponseData
{
    /** Unique within a list; "identity" is reserved for the unit response and may only come first. */
    juce::String id;
    juce::String displayName;
    /** One or two channels. */
    juce::AudioBuffer<float> audio;
    double sourceSampleRate = 0.0;
};

/** Imitates the keyboard's own loudspeaker: convolves the signal with the speaker responses (the
    unit response "identity" first, then up to 15 of the active project), blends a near and a far
    response by distance, and mixes the result with the dry signal by a wet control. Every control
    glides over 20 ms, and a program change fades the wet signal out over 100 ms, after which the
    convolution forgets what it heard.

    Every response keeps running, so that a change of the near or far choice finds the new one
    already ringing: all responses convolve the same input, whose partitioned spectrum history is
    the whole state of each of them (zep::SharedInputConvolver), so a response costs work only
    while it is heard and gives, when it comes in, exactly what it would have given had it been
    computed all along.

    Built and prepared on the message thread, then handed to the audio thread by the processor;
    process() runs on the audio thread, allocates nothing and takes no lock.
*/
class ConvolutionEngine
{
public:
    static constexpr int maximumExternalResponses = 15;
    static constexpr int maximumResponseSamples = 1048576;
    static constexpr std::int64_t sampleBudgetBytes = 64 * 1024 * 1024;
    static constexpr double minimumResponseSampleRate = 1000.0, maximumResponseSampleRate = 768000.0;
    static constexpr float maximumSampleMagnitude = 16.0f;

    ConvolutionEngine();
    ~ConvolutionEngine();

    /** Checks a list of responses; the first failure ends the check. Any thread. */
    static juce::Result validateImpulseResponses (const std::vector<ImpulseResponseData>& responses);

    /** Takes the list when it validates (used from the next prepare); ignores an invalid one. */
    void setImpulseResponses (std::vector<ImpulseResponseData> responses);

    const std::vector<ImpulseResponseData>& getImpulseResponses() const noexcept { return responses; }

    /** The project's own near and far responses, played when both requested indices are 0.
        Indices below 1 leave the pair unset.
    */
    void setDefaultPair (int nearIndex, int farIndex) noexcept;
    int getDefaultNearIndex() const noexcept { return defaultNearIndex; }
    int getDefaultFarIndex() const noexcept { return defaultFarIndex; }

    /** Message thread, while the audio thread does not use this engine: puts the unit response
        first, brings every response to the rate (as the framework's convolution loads one: resampled,
        scaled by the ratio of the rates, neither trimmed nor normalised), partitions them, sizes the
        work buffers, then resets.
    */
    void prepare (double newSampleRate, int blockSize, int numChannels);

    /** The number of samples a response of numSamples recorded at sourceSampleRate holds once
        brought to sampleRate by prepare().
    */
    static int getPlayedLength (int numSamples, double sourceSampleRate, double sampleRate) noexcept;

    /** The reserved unit response at the given rate. */
    static ImpulseResponseData makeIdentityResponse (double rate);

    /** Forgets the convolution's input and returns to inactive: wet 0, distance 0, dry 1, no fade. */
    void reset() noexcept;

    /** Starts the 100 ms fade when the engine has produced wet output and no fade runs. */
    void fadeOutForPresetChange() noexcept;

    /** Audio thread: processes the buffer in place. Out-of-range indices are clamped and controls
        that are not numbers count as 0.
    */
    void process (juce::AudioBuffer<float>& buffer,
                  int nearIndex,
                  int farIndex,
                  float distanceMix,
                  float wetMix) noexcept;

    /** The convolution adds no latency. */
    int getLatencySamples() const noexcept { return 0; }

    /** The longest external response in seconds, 0 when there is none. */
    double getMaximumImpulseResponseSeconds() const;

    /** The number of prepared responses, the unit response included. */
    int getNumConvolvers() const noexcept { return convolver.getNumResponses(); }
    /** The convolution is skipped because it has heard only silence since its tails ended. */
    bool isSkippingSilence() const noexcept { return convolver.getNumResponses() > 0 && convolver.isSkippingSilence(); }
    /** Samples of a near/far crossfade still to run. */
    int getPairFadeRemaining() const noexcept { return pairFadeRemaining; }
    bool isActive() const noexcept { return active; }
    int getFadeRemaining() const noexcept { return fadeRemaining; }
    int getFadeLength() const noexcept { return fadeLength; }

private:
    void startFade() noexcept;
    void resolvePair (int requestedNear, int requestedFar, int& nearOut, int& farOut) const noexcept;
    void choosePair (int requestedNear, int requestedFar) noexcept;
    void convolveChunk (int numChannels,
                        int length,
                        bool silentInput,
                        bool distanceHeard,
                        const float* (&nearSamples)[2],
                        const float* (&farSamples)[2],
                        const float* (&previousNearSamples)[2],
                        const float* (&previousFarSamples)[2]) noexcept;

    //==============================================================================
    std::vector<ImpulseResponseData> responses;
    SharedInputConvolver convolver;
    juce::AudioBuffer<float> dryBuffer;
    // One output buffer for each response a chunk can hear: near, far and the pair fading out.
    juce::AudioBuffer<float> heardBuffers[4];
    LinearRamp wetGain, distance, dryGain;
    double sampleRate = 44100.0;
    int preparedBlockSize = 0, preparedChannels = 0;
    int fadeLength = 4410, fadeRemaining = 0;
    int defaultNearIndex = 0, defaultFarIndex = 0;
    int nearInUse = 0, farInUse = 0;
    int previousNear = 0, previousFar = 0;
    int pairFadeLength = 1, pairFadeRemaining = 0;
    float frozenWetGain = 0.0f, frozenDistance = 0.0f;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionEngine)
};
} // namespace zep
