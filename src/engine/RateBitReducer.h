#pragma once

#include "engine/ParameterEnumerations.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace zep
{
/** Imitates the digital-to-analog converter of a cheap keyboard: resamples the instrument's output
    to a lower DAC rate through an anti-alias FIR, holds each DAC sample (zero-order hold, linear,
    band-limited, or a band-limited "filtered" staircase), quantises it to a small bit depth,
    squeezes peaks under a headroom ceiling with a soft knee, and ends with a reconstruction
    low-pass and an analog one-pole.

    The processor owns one and runs it on the audio thread after the pre-DAC gain; while the stage
    is switched off it calls bypass() instead. Only the first two channels are processed.
*/
class RateBitReducer
{
public:
    RateBitReducer();

    /** Message thread, while no block runs: stores the host rate and forgets all state. */
    void prepare (double newSampleRate);

    /** Forgets all state; keeps the rate. */
    void reset() noexcept;

    /** Processes the buffer in place. The DAC rate has already been resolved by the caller. */
    void process (juce::AudioBuffer<float>& buffer,
                  float targetRateHz,
                  int bitDepth,
                  InterpolationMode mode,
                  bool postFilterOn,
                  float postFilterCutoffPercent,
                  ReconstructionFilterSlope slope,
                  float analogCutoffHz,
                  float headroomDb,
                  bool filteredHold) noexcept;

    /** Called for every block while the stage is off. */
    void bypass() noexcept;

    //==============================================================================
    static constexpr int historySize = 31;
    static constexpr int dacRingSize = 64;
    static constexpr int filteredHoldTaps = 24;

    struct ChannelState
    {
        // The history is kept twice over, so that the newest 31 samples are always contiguous.
        std::array<float, 2 * historySize> history{};
        std::uint64_t historyWrite = 0;
        double dacPhase = 0.0;
        float previousInput = 0.0f;
        float previousHeld = 0.0f, held = 0.0f;
        std::array<float, dacRingSize> dacRing{};
        std::uint64_t dacRingWrite = 0;
        std::uint64_t dacSampleCount = 0;
        float firstDacSample = 0.0f;
        bool historyPrimed = false, holdStarted = false;

        /** The input sample `age` samples before the newest one (0 = newest), age below 31. */
        float historyAt (int age) const noexcept;
        void pushHistory (float x) noexcept;
        void pushDacSample (float v) noexcept;
        /** DAC sample number j counted since the clear, clamped into what the ring still holds. */
        float dacSample (std::int64_t j) const noexcept;
    };

private:
    struct Shaping
    {
        double quantiserScale = 1.0;
        bool headroomOn = false;
        float ceiling = 0.0f, knee = 0.0f, range = 0.0f;

        float quantise (float v) const noexcept;
        float limit (float v) const noexcept;
    };

    static Shaping makeShaping (int bitDepth, float headroomDb) noexcept;

    void clearSignalState() noexcept;
    /** Every channel's FIR history, held values and DAC samples are zero, past the start-up. */
    bool hasOnlyZeroSignalState (int numChannels) const noexcept;
    static void advanceThroughSilence (ChannelState& state, double ratio, int numSamples) noexcept;
    void clearAnalogState() noexcept;

    void processFilteredHold (juce::AudioBuffer<float>& buffer, double dacRate, const Shaping& shaping) noexcept;
    void applyPostReconstructionFilter (juce::AudioBuffer<float>& buffer,
                                        double dacRate,
                                        bool on,
                                        float percent,
                                        ReconstructionFilterSlope slope) noexcept;
    void applyAnalogFilter (juce::AudioBuffer<float>& buffer, float cutoffHz) noexcept;

    static void makeAntiAliasCoefficients (double ratio, std::array<float, historySize>& coefficients) noexcept;
    static float
        filterSample (ChannelState& state, float input, const std::array<float, historySize>& coefficients) noexcept;
    static float bandLimitedOutput (const ChannelState& state, double phase) noexcept;

    //==============================================================================
    double sampleRate = 44100.0;
    std::array<ChannelState, 2> channels;
    std::array<float, 20> postFilterState{};
    bool postFilterActive = false;
    std::array<float, 4> analogState{};
    bool analogPrimed = false;
    bool filteredHoldActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RateBitReducer)
};
} // namespace zep
