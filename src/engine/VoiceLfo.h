#pragma once

#include <cmath>
#include <cstdint>

namespace zep
{
/** The waveform of a voice's LFO at a phase in cycles (0..1): 0 sine, 1 triangle (the arcsine
    of the sine, scaled to +-1, which is the straight-sided triangle in phase with the sine).
*/
inline float lfoWaveValue (double phase, std::int32_t waveform) noexcept
{
    constexpr double twoPi = 6.28318530717958647692;

    if (waveform != 1)
        return static_cast<float> (std::sin (twoPi * phase));

    const auto p = phase - std::floor (phase);

    if (p < 0.25)
        return static_cast<float> (4.0 * p);

    if (p < 0.75)
        return static_cast<float> (2.0 - 4.0 * p);

    return static_cast<float> (4.0 * p - 4.0);
}

/** The pitch ratio for an LFO value, a pitch depth in cents (0..2400) and a step in cents
    (below 1: no steps).
*/
inline double lfoPitchRatio (float value, float depthCents, std::int32_t quantizationCents) noexcept
{
    const auto depth = depthCents > 0.0f ? std::fmin (depthCents, 2400.0f) : 0.0f;
    auto cents = static_cast<double> (depth * value);

    if (quantizationCents >= 1)
        cents = std::round (cents / quantizationCents) * quantizationCents;

    return std::exp2 (cents / 1200.0);
}

/** The gain for an LFO value and an amplitude depth (0..1). */
inline float lfoAmplitude (float value, float depth) noexcept
{
    const auto d = depth > 0.0f ? std::fmin (depth, 1.0f) : 0.0f;
    return std::fmax (0.0f, value * d + 1.0f);
}
} // namespace zep
