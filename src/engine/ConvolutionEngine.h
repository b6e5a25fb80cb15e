#pragma once

#include "engine/LinearRamp.h"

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

/** Imitates the keyboard's own loudspeaker: runs one framework convolution per speaker response
    (the unit response "identity" first, then up to 15 of the active project), blends a near and a
    far response by distance, and mixes the result with the dry signal by a wet control. Every
    control glides over 20 ms, and a program change fades the wet signal out over 100 ms, after
    which every convolver is reset.

    Built and prepared on the message thread, then handed to the audio thread by the processor;
    process() runs on the audio thread and takes no lock of the system (the framework convolution
    at most tries one when a freshly loaded response is waiting). Responses are loaded into the
    convolvers on this engine's own background thread.
*/
class ConvolutionEngine
{
public:
    static constexpr int maximumExternalResponses = 15;
    static constexpr int maximumResponseSamples = 1048576;
    static constexpr std::int64_t sampleBudgetBytes = 64 * 1024 * 1024;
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
        first, builds and loads one convolver per response, sizes the work buffers, then resets.
    */
    void prepare (double newSampleRate, int blockSize, int numChannels);

    /** The reserved unit response at the given rate. */
    static ImpulseResponseData makeIdentityResponse (double rate);

    /** Silences every convolver and returns to inactive: wet 0, distance 0, dry 1, no fade. */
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

    /** The latency that the first convolver reports, 0 without convolvers. */
    int getLatencySamples() const;

    /** The longest external response in seconds, 0 when there is none. */
    double getMaximumImpulseResponseSeconds() const;

    int getNumConvolvers() const noexcept { return (int) convolvers.size(); }
    /** The convolvers are skipped because they have heard only silence since their tails ended. */
    bool isSkippingSilence() const noexcept { return skippingSilence; }
    /** Samples of a near/far crossfade still to run. */
    int getPairFadeRemaining() const noexcept { return pairFadeRemaining; }
    bool isActive() const noexcept { return active; }
    int getFadeRemaining() const noexcept { return fadeRemaining; }
    int getFadeLength() const noexcept { return fadeLength; }

private:
    struct Convolver
    {
        Convolver (juce::dsp::ConvolutionMessageQueue& queue, int headSamples)
            : convolution (juce::dsp::Convolution::NonUniform{ headSamples }, queue)
        {
        }

        juce::String id, displayName;
        juce::dsp::Convolution convolution;
    };

    /** A work buffer that remembers when it is known to be silent, so it is not cleared again. */
    struct WorkBuffer
    {
        juce::AudioBuffer<float> audio;
        bool silent = true;

        void clear (int numChannels, int numSamples) noexcept;
        void copyFrom (const WorkBuffer& source, int numChannels, int numSamples) noexcept;
    };

    void startFade() noexcept;
    void resolvePair (int requestedNear, int requestedFar, int& nearOut, int& farOut) const noexcept;
    void choosePair (int requestedNear, int requestedFar) noexcept;
    void runConvolvers (int numChannels, int length, bool feedSilence, bool silentInput) noexcept;
    void catchUpSilentConvolvers (int numChannels) noexcept;

    //==============================================================================
    std::vector<ImpulseResponseData> responses;
    std::unique_ptr<juce::dsp::ConvolutionMessageQueue> messageQueue;
    std::vector<std::unique_ptr<Convolver>> convolvers;
    WorkBuffer dryBuffer, nearBuffer, scratchBuffer, farBuffer, previousNearBuffer, previousFarBuffer;
    LinearRamp wetGain, distance, dryGain;
    double sampleRate = 44100.0;
    int preparedBlockSize = 0, preparedChannels = 0;
    int fadeLength = 4410, fadeRemaining = 0;
    int defaultNearIndex = 0, defaultFarIndex = 0;
    int nearInUse = 0, farInUse = 0;
    int previousNear = 0, previousFar = 0;
    int pairFadeLength = 1, pairFadeRemaining = 0;
    // The convolvers' input has been exactly zero for this many samples.
    std::int64_t silentInputSamples = 0;
    // Past this much silence their output is exactly zero.
    std::int64_t silenceBeforeSkipping = 0;
    // Samples the convolvers missed while skipped, and the period of their internal partitions,
    // which together give the place in their partitions that a skipped stretch must restore.
    std::int64_t skippedSamples = 0;
    int partitionPeriod = 1;
    bool skippingSilence = false;
    float frozenWetGain = 0.0f, frozenDistance = 0.0f;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionEngine)
};
} // namespace zep
