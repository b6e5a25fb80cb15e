#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

namespace zep
{
/** A parameter's raw value as the curve display's plots read it: a value that is not finite (a
    host can store NaN; the framework's range clamps let it through) reads as the parameter's
    default, and an unknown id as 0.
*/
float readPlotValue (const juce::AudioProcessorValueTreeState& tree, const char* parameterId) noexcept;

//==============================================================================
/** What the velocity-to-cutoff plot reads. */
struct VelocityCutoffSettings
{
    float minimumCutoffHz = 9000.0f;
    float maximumCutoffHz = 9000.0f;
    float cutoffHz = 9000.0f;
    /** 0 linear, 1 logarithmic, 2 exponential. */
    std::int32_t velocityMode = 0;
    double sampleRate = 44100.0;
};

VelocityCutoffSettings readVelocityCutoffSettings (const juce::AudioProcessorValueTreeState& tree,
                                                   double sampleRate) noexcept;

/** The cutoff in Hz reached at a velocity position 0..1 (0: MIDI velocity 1, 1: velocity 127). */
double velocityCutoffHz (const VelocityCutoffSettings& settings, double velocityPosition) noexcept;

/** The height 0..1 of a cutoff on the plot's axis from 20 Hz to 50 kHz, limited at 0.475 times
    the sample rate (and at 50 kHz).
*/
double cutoffPlotLevel (double cutoffHz, double sampleRate) noexcept;

/** The plotted level at a velocity 0..1 (a MIDI velocity over 127). */
double velocityCutoffLevel (const VelocityCutoffSettings& settings, double velocity) noexcept;

/** The velocity 0..1 at a horizontal fraction 0..1 of the plot: MIDI velocities 1 to 127. */
double velocityAtPlotFraction (double fraction) noexcept;

//==============================================================================
/** What the LFO plot reads. */
struct LfoSettings
{
    bool enabled = true;
    /** Below 0.5 sine, else triangle. */
    float waveform = 0.0f;
    float rateHz = 5.0f;
};

LfoSettings readLfoSettings (const juce::AudioProcessorValueTreeState& tree) noexcept;

/** The level 0..1 of one LFO cycle at a phase 0..1: sine below waveform 0.5, else triangle. */
double lfoCycleLevel (double phase, float waveform) noexcept;

/** The LFO period in seconds, for a rate of at least 0.01 Hz. */
double lfoPeriodSeconds (float rateHz) noexcept;

/** A voice's LFO phase 0..1 moved on by the frame's age; 0 while the voice's LFO is inactive. */
double lfoDotPhase (float phase, float rateHz, double ageMs, bool lfoActive) noexcept;

//==============================================================================
/** What the saturation plot reads. */
struct SaturationSettings
{
    float driveDb = 6.0f;
    float mix = 0.5f;
    float outputDb = -3.0f;
};

SaturationSettings readSaturationSettings (const juce::AudioProcessorValueTreeState& tree) noexcept;

/** The output range R = max(output gain, 1) that the plot spans above and below its centre. */
double saturationOutputRange (const SaturationSettings& settings) noexcept;

/** The plotted level at a horizontal fraction 0..1 (input -1..1), centred at 0.5. */
double saturationTransferLevel (const SaturationSettings& settings, double fraction) noexcept;

//==============================================================================
/** What the reverb decay model reads. */
struct RoomSettings
{
    float roomSize = 0.5f;
    float damping = 0.5f;
    float freeze = 0.0f;
};

RoomSettings readRoomSettings (const juce::AudioProcessorValueTreeState& tree) noexcept;

/** One time point of the reverb decay model. */
struct RoomSample
{
    /** The mean level in dB, at least -60. */
    float meanDb = 0.0f;
    /** 0..1. */
    float amplitude = 0.0f;
    /** The treble's share of the energy, 0..1. */
    float brightness = 0.0f;
};

inline constexpr std::int32_t numberOfRoomSamples = 161;
inline constexpr double roomModelSeconds = 4.0;

/** The modelled decay of the reverb's eight combs at three bands over 4 s, one sample every 25 ms. */
std::array<RoomSample, numberOfRoomSamples> buildRoomModel (const RoomSettings& settings) noexcept;
} // namespace zep
