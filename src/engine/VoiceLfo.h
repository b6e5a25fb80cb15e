#pragma once

#include <bit>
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

    // A voice keeps its phase within (0, 1), where the whole part is 0: no call to floor there.
    const auto p = phase > 0.0 && phase < 1.0 ? phase : phase - std::floor (phase);

    if (p < 0.25)
        return static_cast<float> (4.0 * p);

    if (p < 0.75)
        return static_cast<float> (2.0 - 4.0 * p);

    return static_cast<float> (4.0 * p - 4.0);
}

/** 2^(cents / 1200) for a pitch offset of at most 2400 cents either way, within a few units in
    the last place of std::exp2 and without a library call, so that a loop over a stretch of
    offsets vectorises.
*/
inline double centsToPitchRatio (double cents) noexcept
{
    // 2^n for the nearest whole number n of octaves, built in the bits of a double, times
    // e^y for the rest (|y| <= ln 2 / 2) from its series to y^13, whose remainder is below 1e-17.
    // Exactly 1 at 0 cents and a power of two at whole octaves.
    constexpr double naturalLogOfTwo = 0.693147180559945309417;
    constexpr double roundingShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to whole numbers
    const auto octaves = cents * (1.0 / 1200.0);
    const auto whole = (octaves + roundingShift) - roundingShift;
    const auto y = (octaves - whole) * naturalLogOfTwo;
    const auto y2 = y * y;
    const auto y4 = y2 * y2;
    const auto y8 = y4 * y4;
    const auto low = (1.0 + y) + y2 * (1.0 / 2.0 + y * (1.0 / 6.0));
    const auto middle = (1.0 / 24.0 + y * (1.0 / 120.0)) + y2 * (1.0 / 720.0 + y * (1.0 / 5040.0));
    const auto high = (1.0 / 40320.0 + y * (1.0 / 362880.0)) + y2 * (1.0 / 3628800.0 + y * (1.0 / 39916800.0))
                      + y4 * (1.0 / 479001600.0 + y * (1.0 / 6227020800.0));
    const auto fraction = low + (y4 * middle + y8 * high);

    // The low bits of whole + 2^52 + 1023 hold the biased exponent of 2^whole.
    const auto biased = std::bit_cast<std::uint64_t> (whole + 4503599627371519.0); // 2^52 + 1023
    return fraction * std::bit_cast<double> (biased << 52);
}

/** The pitch offset in cents for an LFO value, a pitch depth in cents (0..2400) and a step in
    cents (below 1: no steps).
*/
inline double lfoPitchCents (float value, float depthCents, std::int32_t quantizationCents) noexcept
{
    // Written so that a depth of NaN is 0.
    const auto depth = depthCents > 0.0f ? (depthCents < 2400.0f ? depthCents : 2400.0f) : 0.0f;
    auto cents = static_cast<double> (depth * value);

    if (quantizationCents >= 1)
        cents = std::round (cents / quantizationCents) * quantizationCents;

    return cents;
}

/** The pitch ratio for an LFO value, a pitch depth in cents (0..2400) and a step in cents
    (below 1: no steps).
*/
inline double lfoPitchRatio (float value, float depthCents, std::int32_t quantizationCents) noexcept
{
    return centsToPitchRatio (lfoPitchCents (value, depthCents, quantizationCents));
}

/** The gain for an LFO value and an amplitude depth (0..1). */
inline float lfoAmplitude (float value, float depth) noexcept
{
    // Written so that NaN gives 0, as fmin and fmax would.
    const auto d = depth > 0.0f ? (depth < 1.0f ? depth : 1.0f) : 0.0f;
    const auto gain = value * d + 1.0f;
    return gain > 0.0f ? gain : 0.0f;
}
} // namespace zep
