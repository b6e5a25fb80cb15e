/*
 * Turns parameter values into numbers for the velocity, LFO, saturation and reverb plots. Each
 * plot has a read function that copies its parameters into a settings struct, and the laws then
 * work from that struct or from bare values, so they need no parameter tree and a whole curve can
 * come from one snapshot. Values that are not finite are replaced in readPlotValue, before a law
 * takes a logarithm or power of them. No state is kept between calls.
 */
#include "ui/panel/CurvePlotLaws.h"

#include "engine/ParameterIds.h"

#include <algorithm>
#include <cmath>

namespace zep
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double lowestPlottedHz = 20.0;
constexpr double highestPlottedHz = 50000.0;

// The comparison is false for NaN, so NaN gives 0 here.
double clamp01 (double value) noexcept { return value > 0.0 ? std::min (value, 1.0) : 0.0; }

// At -100 dB or less the gain is exactly 0, which saturationTransferLevel tests for before it
// divides by the drive's tanh.
double decibelsToGainAboveSilence (double decibels) noexcept
{
    return decibels > -100.0 ? std::pow (10.0, decibels / 20.0) : 0.0;
}

double lfoWave (double phase, float waveform) noexcept
{
    // The arcsine unfolds the sine into straight ramps with the same zero crossings and peaks: at
    // phase 0.125 the sine is 0.707 and the triangle 0.5.
    const auto sine = std::sin (2.0 * pi * phase);
    return waveform < 0.5f ? sine : std::asin (sine) * 2.0 / pi;
}
} // namespace

float readPlotValue (const juce::AudioProcessorValueTreeState& tree, const char* parameterId) noexcept
{
    const auto* raw = tree.getRawParameterValue (parameterId);

    if (raw == nullptr)
        return 0.0f;

    const auto value = raw->load (std::memory_order_relaxed);

    if (std::isfinite (value))
        return value;

    // The default is normalised 0..1, so it is converted to the parameter's own range to match
    // what the raw value holds.
    const auto* parameter = tree.getParameter (parameterId);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : 0.0f;
}

//==============================================================================
VelocityCutoffSettings readVelocityCutoffSettings (const juce::AudioProcessorValueTreeState& tree,
                                                   double sampleRate) noexcept
{
    VelocityCutoffSettings settings;
    settings.minimumCutoffHz = readPlotValue (tree, ParameterIds::filterMinimumCutoffHz);
    settings.maximumCutoffHz = readPlotValue (tree, ParameterIds::filterMaximumCutoffHz);
    settings.cutoffHz = readPlotValue (tree, ParameterIds::filterCutoffHz);
    // The choice is stored as a float, so it is rounded to the nearest index; a bare cast would
    // turn 1.999 into 1.
    settings.velocityMode =
        static_cast<std::int32_t> (std::nearbyint (readPlotValue (tree, ParameterIds::filterVelocityMode)));
    settings.sampleRate = sampleRate;
    return settings;
}

double velocityCutoffHz (const VelocityCutoffSettings& settings, double velocityPosition) noexcept
{
    // The 20 Hz floor keeps the divisors and logarithm arguments below above zero.
    const auto lo = std::max (static_cast<double> (settings.minimumCutoffHz), lowestPlottedHz);
    const auto hi = std::max (static_cast<double> (settings.maximumCutoffHz), lowestPlottedHz);
    const auto cutoff = std::max (static_cast<double> (settings.cutoffHz), lowestPlottedHz);
    const auto v = velocityPosition;

    switch (settings.velocityMode)
    {
        case 1:
            // Equal velocity steps multiply the cutoff by equal ratios: from 2000 to 16000 Hz the
            // midpoint is 5657 Hz, where the linear law gives 9000 Hz.
            return lo * std::exp (std::log (hi / lo) * v);

        case 2:
        {
            const auto a = std::log2 (lo / cutoff);
            const auto b = std::log2 (hi / cutoff);
            // The ends are octave distances from the base cutoff, and the distance itself grows
            // exponentially when both ends lie above it. With cutoff 1000, lo 2000 and hi 16000
            // Hz, a = 1 and b = 4, so v = 0.5 gives 2 octaves, or 4000 Hz. Otherwise log (b / a)
            // could be undefined, so the octaves run linearly, which matches mode 1.
            const auto octaves = a > 0.0 && b > 0.0 ? a * std::exp (std::log (b / a) * v) : a + (b - a) * v;
            return cutoff * std::exp2 (octaves);
        }

        default:
            return lo + (hi - lo) * v;
    }
}

double cutoffPlotLevel (double cutoffHz, double sampleRate) noexcept
{
    const auto limit = sampleRate > 0.0 ? std::min (0.475 * sampleRate, highestPlottedHz) : highestPlottedHz;

    // Written as a negation so that NaN also lands on the axis bottom.
    if (!(cutoffHz >= lowestPlottedHz))
        return 0.0;

    // At 44100 Hz the limit is 20947.5 Hz, so higher cutoffs stay flat at about 0.89 of the axis
    // height.
    return std::log (std::min (cutoffHz, limit) / lowestPlottedHz) / std::log (highestPlottedHz / lowestPlottedHz);
}

double velocityCutoffLevel (const VelocityCutoffSettings& settings, double velocity) noexcept
{
    // Inverse of velocityAtPlotFraction: velocity 64 of 127 gives position 0.5. Velocities below
    // 1/127 are held at 0.
    const auto position = clamp01 ((velocity - 1.0 / 127.0) / (126.0 / 127.0));
    return cutoffPlotLevel (velocityCutoffHz (settings, position), settings.sampleRate);
}

double velocityAtPlotFraction (double fraction) noexcept { return (126.0 * fraction + 1.0) / 127.0; }

//==============================================================================
LfoSettings readLfoSettings (const juce::AudioProcessorValueTreeState& tree) noexcept
{
    LfoSettings settings;
    settings.enabled = readPlotValue (tree, ParameterIds::lfoEnabled) >= 0.5f;
    settings.waveform = readPlotValue (tree, ParameterIds::lfoWaveform);
    settings.rateHz = readPlotValue (tree, ParameterIds::lfoRateHz);
    return settings;
}

// The 0.38 swing keeps the curve between 0.12 and 0.88, clear of the plot's edges.
double lfoCycleLevel (double phase, float waveform) noexcept { return 0.5 + 0.38 * lfoWave (phase, waveform); }

double lfoPeriodSeconds (float rateHz) noexcept { return 1.0 / std::max (static_cast<double> (rateHz), 0.01); }

double lfoDotPhase (float phase, float rateHz, double ageMs, bool lfoActive) noexcept
{
    if (!lfoActive)
        return 0.0;

    const auto moved = static_cast<double> (phase) + static_cast<double> (rateHz) * ageMs / 1000.0;
    // Only the fraction of a cycle is kept: phase 0.9 at 5 Hz, aged 40 ms, moves to 1.1 and wraps
    // to 0.1.
    return moved - std::trunc (moved);
}

//==============================================================================
SaturationSettings readSaturationSettings (const juce::AudioProcessorValueTreeState& tree) noexcept
{
    SaturationSettings settings;
    settings.driveDb = readPlotValue (tree, ParameterIds::saturationDriveDb);
    settings.mix = readPlotValue (tree, ParameterIds::saturationMix);
    settings.outputDb = readPlotValue (tree, ParameterIds::saturationOutputDb);
    return settings;
}

double saturationOutputRange (const SaturationSettings& settings) noexcept
{
    // The floor of 1 lets an output below 0 dB shrink the curve, while a boost widens the range
    // instead of pushing the curve off the plot.
    return std::max (decibelsToGainAboveSilence (settings.outputDb), 1.0);
}

double saturationTransferLevel (const SaturationSettings& settings, double fraction) noexcept
{
    const auto x = 2.0 * fraction - 1.0;
    const auto drive = decibelsToGainAboveSilence (settings.driveDb);
    const auto output = decibelsToGainAboveSilence (settings.outputDb);
    const auto mix = static_cast<double> (settings.mix);

    // Without drive the clipper's normalised curve tends to the straight line.
    const auto clipped = drive > 0.0 ? std::tanh (drive * x) / std::tanh (drive) : x;
    // The factor 0.48 leaves a 0.02 margin at full scale. The right edge reaches 0.98 at 0 dB
    // output or more, and about 0.84 at -3 dB.
    const auto y = ((1.0 - mix) * x + mix * clipped) * 0.48 * output;
    return y / saturationOutputRange (settings) + 0.5;
}

//==============================================================================
RoomSettings readRoomSettings (const juce::AudioProcessorValueTreeState& tree) noexcept
{
    RoomSettings settings;
    settings.roomSize = readPlotValue (tree, ParameterIds::reverbRoomSize);
    settings.damping = readPlotValue (tree, ParameterIds::reverbDamping);
    settings.freeze = readPlotValue (tree, ParameterIds::reverbFreeze);
    return settings;
}

std::array<RoomSample, numberOfRoomSamples> buildRoomModel (const RoomSettings& settings) noexcept
{
    constexpr double modelRate = 44100.0;
    constexpr std::array<double, 8> combDelays{ 1116.0, 1188.0, 1277.0, 1356.0, 1422.0, 1491.0, 1557.0, 1617.0 };
    constexpr std::array<double, 3> bandHz{ 125.0, 1000.0, 8000.0 };

    const auto frozen = settings.freeze > 0.5f;
    // Freeze means a lossless loop: all band gains become 1, so every sample stays at 0 dB with
    // brightness 1.
    const auto feedback = frozen ? 1.0 : 0.7 + 0.28 * clamp01 (settings.roomSize);
    const auto damping = frozen ? 0.0 : 0.4 * clamp01 (settings.damping);

    std::array<double, 3> bandGains{};

    for (size_t band = 0; band < bandHz.size(); ++band)
    {
        const auto c = std::cos (2.0 * pi * bandHz[band] / modelRate);
        // This is the loop gain at the band's frequency: the feedback times the magnitude of a
        // one-pole low-pass. With room size and damping at 0.5 it is about 0.84 at 125 Hz but 0.72
        // at 8 kHz, so treble dies away sooner.
        bandGains[band] = feedback * (1.0 - damping) / std::sqrt (1.0 - 2.0 * damping * c + damping * damping);
    }

    std::array<RoomSample, numberOfRoomSamples> samples{};
    const auto lastIndex = static_cast<double> (numberOfRoomSamples - 1);

    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto seconds = roomModelSeconds * static_cast<double> (i) / lastIndex;
        std::array<double, 3> energies{};

        // The weight 0.125 averages the eight combs, so each band starts at energy 1 when seconds
        // is 0.
        for (size_t band = 0; band < bandGains.size(); ++band)
            for (const auto delay : combDelays)
                // Energy falls by the square of the loop gain on every trip round a comb of D samples.
                energies[band] += 0.125 * std::pow (bandGains[band], 2.0 * seconds * modelRate / delay);

        const auto total = energies[0] + energies[1] + energies[2];
        const auto mean = total / 3.0;
        auto& sample = samples[i];
        // The inner floor keeps log10 away from 0; the outer one sets the -60 dB bottom.
        sample.meanDb = static_cast<float> (std::max (10.0 * std::log10 (std::max (mean, 1.0e-12)), -60.0));
        sample.amplitude = static_cast<float> (std::sqrt (mean));
        // The factor 3 scales an equal share of the three bands to 1, so the decay starts at full
        // brightness and darkens as the 8 kHz band falls behind.
        sample.brightness = static_cast<float> (clamp01 (3.0 * energies[2] / std::max (total, 1.0e-12)));
    }

    return samples;
}
} // namespace zep
