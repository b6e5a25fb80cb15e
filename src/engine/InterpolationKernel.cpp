#include "engine/InterpolationKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zep
{
namespace
{

struct BlackmanWindow
{
    float values[InterpolationKernel::bandLimitedTaps];

    BlackmanWindow() noexcept
    {
        for (int j = 0; j < InterpolationKernel::bandLimitedTaps; ++j)
            values[j] = static_cast<float> (0.42 - 0.5 * std::cos (2.0 * std::numbers::pi * j / 15.0)
                                            + 0.08 * std::cos (4.0 * std::numbers::pi * j / 15.0));
    }
};

const BlackmanWindow blackmanWindow;

/** Four floats and two doubles that the compiler keeps in one vector register each: the weights
    are made four taps at a time with the same operations, tap by tap, as one at a time.
*/
using Floats4 = float __attribute__ ((vector_size (16)));
using Doubles2 = double __attribute__ ((vector_size (16)));

inline Doubles2 loadDoubles2 (const double* values) noexcept
{
    Doubles2 v;
    std::memcpy (&v, values, sizeof (v));
    return v;
}

inline Floats4 loadFloats4 (const float* values) noexcept
{
    Floats4 v;
    std::memcpy (&v, values, sizeof (v));
    return v;
}

inline void storeFloats4 (float* values, Floats4 v) noexcept { std::memcpy (values, &v, sizeof (v)); }

/** Four floats from two pairs of doubles, each rounded as a static_cast would. */
inline Floats4 toFloats4 (Doubles2 low, Doubles2 high) noexcept
{
    using Floats2 = float __attribute__ ((vector_size (8)));
    return __builtin_shufflevector (
        __builtin_convertvector(low, Floats2), __builtin_convertvector(high, Floats2), 0, 1, 2, 3);
}

/** The distances distance0 - j .. distance0 - (j + 3) of four taps, as two pairs. */
inline void tapDistances (double distance0, int j, Doubles2& low, Doubles2& high) noexcept
{
    low = distance0 - Doubles2{ static_cast<double> (j), static_cast<double> (j + 1) };
    high = distance0 - Doubles2{ static_cast<double> (j + 2), static_cast<double> (j + 3) };
}

/** The factor that makes the weights sum to 1, unless their sum is too close to 0. */
inline bool normaliserOf (const float* weights, int numTaps, float cancellationLimit, float& scale) noexcept
{
    float sums[4]{};
    int i = 0;

    for (; i + 4 <= numTaps; i += 4)
        for (int k = 0; k < 4; ++k)
            sums[k] += weights[i + k];

    for (; i < numTaps; ++i)
        sums[0] += weights[i];

    const auto sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);

    if (!(std::abs (sum) > cancellationLimit))
        return false;

    scale = 1.0f / sum;
    return true;
}

double bandLimitedCutoff (double increment) noexcept { return 0.94 * (increment > 1.0 ? 1.0 / increment : 1.0); }

double variableFirCutoff (double increment) noexcept { return increment > 1.0 ? 0.94 / increment : 1.0; }
} // namespace

void InterpolationKernel::StepTable::prepare (double newStep) noexcept
{
    if (newStep == step)
        return;

    step = newStep;
    double stepSine, stepCosine;
    fastSineCosine (newStep, stepSine, stepCosine);
    cosines[0] = 1.0;
    sines[0] = 0.0;

    for (int j = 1; j < maximumTaps; ++j)
    {
        cosines[j] = cosines[j - 1] * stepCosine - sines[j - 1] * stepSine;
        sines[j] = sines[j - 1] * stepCosine + cosines[j - 1] * stepSine;
    }
}

int InterpolationKernel::variableFirTaps (int order) noexcept
{
    if (order < 1)
        return 2;

    return order <= 31 ? order + 1 : maximumTaps;
}

// The weights below leave out factors common to every tap (the normalisation removes them):
// sinc (c d) * c = sin (pi c d) / (pi d), and the Lanczos product sinc (c d) * sinc (2 d / N)
// is proportional to sin (pi c d) * sin (2 pi d / N) / d^2. A tap at distance 0 takes the limit.

bool InterpolationKernel::makeBandLimited (double fraction, double increment) noexcept
{
    numTaps = bandLimitedTaps;
    firstTapOffset = -7;

    const auto step = std::numbers::pi * bandLimitedCutoff (increment);
    bandLimitedSteps.prepare (step);
    double sine0, cosine0;
    fastSineCosine (step * (fraction + 7.0), sine0, cosine0);
    return bandLimitedWeights (fraction, increment, sine0, cosine0, weights, scale);
}

// Clang's own vectorisation of the tap-by-tap loops stores the weights in pairs and reads them
// back for the normalisation across two stores at a time, which the processor cannot forward, and
// it declines to inline this into the run; there the weights are made four at a time in vector
// registers. GCC's code for the plain loops is the faster one with GCC.
#if defined(__clang__)
[[gnu::always_inline]] inline bool InterpolationKernel::bandLimitedWeights (double fraction,
                                                                            double increment,
                                                                            double sine0,
                                                                            double cosine0,
                                                                            float* out,
                                                                            float& outScale) const noexcept
{
    const auto cutoff = bandLimitedCutoff (increment);
    const auto step = std::numbers::pi * cutoff;

    // Tap j lies at distance fraction + 7 - j from the read position: its angle is angle0 - j * step.
    const auto distance0 = fraction + 7.0;

    // Only the two taps around the read position can lie at distance 0.
    const auto seventhAtZero = std::abs (distance0 - 7) * cutoff < 1.0e-12;
    const auto eighthAtZero = std::abs (distance0 - 8) * cutoff < 1.0e-12;

    // Four taps at a time; the four running sums of the normalisation (those of normaliserOf)
    // take the weights as they are made instead of reading them back.
    Floats4 sums{};

    for (int j = 0; j < bandLimitedTaps; j += 4)
    {
        const auto* cosines = bandLimitedSteps.cosines + j;
        const auto* sines = bandLimitedSteps.sines + j;
        const auto sineLow = sine0 * loadDoubles2 (cosines) - cosine0 * loadDoubles2 (sines);
        const auto sineHigh = sine0 * loadDoubles2 (cosines + 2) - cosine0 * loadDoubles2 (sines + 2);
        Doubles2 distanceLow, distanceHigh;
        tapDistances (distance0, j, distanceLow, distanceHigh);
        auto weights = toFloats4 (sineLow, sineHigh) / toFloats4 (distanceLow, distanceHigh)
                       * loadFloats4 (blackmanWindow.values + j);

        if (j == 4 && seventhAtZero)
            weights[3] = static_cast<float> (step) * blackmanWindow.values[7];

        if (j == 8 && eighthAtZero)
            weights[0] = static_cast<float> (step) * blackmanWindow.values[8];

        storeFloats4 (out + j, weights);
        sums += weights;
    }

    const auto sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);

    if (!(std::abs (sum) > static_cast<float> (1.0e-12 * std::numbers::pi)))
        return false;

    outScale = 1.0f / sum;
    return true;
}
#else
bool InterpolationKernel::bandLimitedWeights (double fraction,
                                              double increment,
                                              double sine0,
                                              double cosine0,
                                              float* out,
                                              float& outScale) const noexcept
{
    const auto cutoff = bandLimitedCutoff (increment);
    const auto step = std::numbers::pi * cutoff;

    // Tap j lies at distance fraction + 7 - j from the read position: its angle is angle0 - j * step.
    const auto distance0 = fraction + 7.0;

    for (int j = 0; j < bandLimitedTaps; ++j)
    {
        const auto sine = sine0 * bandLimitedSteps.cosines[j] - cosine0 * bandLimitedSteps.sines[j];
        out[j] = static_cast<float> (sine) / static_cast<float> (distance0 - j) * blackmanWindow.values[j];
    }

    // Only the two taps around the read position can lie at distance 0.
    for (const auto j : { 7, 8 })
        if (std::abs (distance0 - j) * cutoff < 1.0e-12)
            out[j] = static_cast<float> (step) * blackmanWindow.values[j];

    return normaliserOf (out, bandLimitedTaps, static_cast<float> (1.0e-12 * std::numbers::pi), outScale);
}
#endif

int InterpolationKernel::makeBandLimitedRun (const double* fractions,
                                             const double* increments,
                                             int count,
                                             float* runWeights,
                                             float* runScales) noexcept
{
    numTaps = bandLimitedTaps;
    firstTapOffset = -7;

    // The sines and cosines of every read first, in a loop that vectorises.
    double sines[maximumRun], cosines[maximumRun];

    for (int i = 0; i < count; ++i)
        sines[i] = std::numbers::pi * bandLimitedCutoff (increments[i]) * (fractions[i] + 7.0);

    for (int i = 0; i < count; ++i)
        fastSineCosine (sines[i], sines[i], cosines[i]);

    for (int i = 0; i < count; ++i)
    {
        bandLimitedSteps.prepare (std::numbers::pi * bandLimitedCutoff (increments[i]));

        if (!bandLimitedWeights (
                fractions[i], increments[i], sines[i], cosines[i], runWeights + i * maximumTaps, runScales[i]))
            return i;
    }

    return count;
}

bool InterpolationKernel::makeVariableFir (double fraction, int order, double increment) noexcept
{
    numTaps = variableFirTaps (order);
    const auto half = (numTaps - 1) / 2;
    firstTapOffset = -half;

    // The Lanczos window spans numTaps / 2 frames on each side of the read position.
    const auto sincStep = std::numbers::pi * variableFirCutoff (increment);
    const auto windowStep = std::numbers::pi / (0.5 * numTaps);
    sincSteps.prepare (sincStep);
    windowSteps.prepare (windowStep);

    const auto distance0 = fraction + half;
    FirAngles angles;
    fastSineCosine (sincStep * distance0, angles.sincSine, angles.sincCosine);
    fastSineCosine (windowStep * distance0, angles.windowSine, angles.windowCosine);
    return variableFirWeights (fraction, increment, angles, weights, scale);
}

#if defined(__clang__)
[[gnu::always_inline]] inline bool InterpolationKernel::variableFirWeights (double fraction,
                                                                            double increment,
                                                                            const FirAngles& angles,
                                                                            float* out,
                                                                            float& outScale) const noexcept
{
    // A copy: the stores into out could otherwise be taken to change the member.
    const auto taps = numTaps;
    const auto half = (taps - 1) / 2;
    const auto cutoff = variableFirCutoff (increment);
    const auto windowHalfWidth = 0.5 * taps;
    const auto sincStep = std::numbers::pi * cutoff;
    const auto windowStep = std::numbers::pi / windowHalfWidth;
    const auto distance0 = fraction + half;

    // Only the two taps around the read position can lie at distance 0, and only the first and
    // the last can reach the edge of the window.
    const auto smallestDistance = 1.0e-12 / std::max (cutoff, 1.0 / windowHalfWidth);
    const auto cancellationLimit = static_cast<float> (1.0e-12 * std::numbers::pi * std::numbers::pi / windowHalfWidth);
    const auto firstBeyondWindow = std::abs (distance0 - 0) >= windowHalfWidth;
    const auto lastBeyondWindow = std::abs (distance0 - (taps - 1)) >= windowHalfWidth;
    const auto weightOf = [&] (int j) noexcept
    {
        const auto distance = distance0 - j;
        const auto sincSine = angles.sincSine * sincSteps.cosines[j] - angles.sincCosine * sincSteps.sines[j];
        const auto windowSine = angles.windowSine * windowSteps.cosines[j] - angles.windowCosine * windowSteps.sines[j];
        return static_cast<float> (sincSine * windowSine / (distance * distance));
    };

    if ((half < taps && std::abs (distance0 - half) < smallestDistance)
        || (half + 1 < taps && std::abs (distance0 - (half + 1)) < smallestDistance))
    {
        for (int j = 0; j < taps; ++j)
            out[j] = weightOf (j);

        for (const auto j : { half, half + 1 })
            if (j < taps && std::abs (distance0 - j) < smallestDistance)
                out[j] = static_cast<float> (sincStep * windowStep);

        if (firstBeyondWindow)
            out[0] = 0.0f;

        if (lastBeyondWindow)
            out[taps - 1] = 0.0f;

        return normaliserOf (out, taps, cancellationLimit, outScale);
    }

    // Four taps at a time, the weights going into the four running sums of the normalisation
    // (those of normaliserOf) as they are made; the taps left over go to the first sum.
    Floats4 sums{};
    int j = 0;

    for (; j + 4 <= taps; j += 4)
    {
        const auto* sincCosines = sincSteps.cosines + j;
        const auto* sincSines = sincSteps.sines + j;
        const auto* windowCosines = windowSteps.cosines + j;
        const auto* windowSines = windowSteps.sines + j;
        Doubles2 distanceLow, distanceHigh;
        tapDistances (distance0, j, distanceLow, distanceHigh);
        const auto sincLow =
            angles.sincSine * loadDoubles2 (sincCosines) - angles.sincCosine * loadDoubles2 (sincSines);
        const auto sincHigh =
            angles.sincSine * loadDoubles2 (sincCosines + 2) - angles.sincCosine * loadDoubles2 (sincSines + 2);
        const auto windowLow =
            angles.windowSine * loadDoubles2 (windowCosines) - angles.windowCosine * loadDoubles2 (windowSines);
        const auto windowHigh =
            angles.windowSine * loadDoubles2 (windowCosines + 2) - angles.windowCosine * loadDoubles2 (windowSines + 2);
        auto weights = toFloats4 (sincLow * windowLow / (distanceLow * distanceLow),
                                  sincHigh * windowHigh / (distanceHigh * distanceHigh));

        if (j == 0 && firstBeyondWindow)
            weights[0] = 0.0f;

        if (j + 4 == taps && lastBeyondWindow)
            weights[3] = 0.0f;

        storeFloats4 (out + j, weights);
        sums += weights;
    }

    auto firstSum = sums[0];

    for (; j < taps; ++j)
    {
        out[j] = weightOf (j);

        if ((j == 0 && firstBeyondWindow) || (j == taps - 1 && lastBeyondWindow))
            out[j] = 0.0f;

        firstSum += out[j];
    }

    const auto sum = (firstSum + sums[1]) + (sums[2] + sums[3]);

    if (!(std::abs (sum) > cancellationLimit))
        return false;

    outScale = 1.0f / sum;
    return true;
}
#else
bool InterpolationKernel::variableFirWeights (double fraction,
                                              double increment,
                                              const FirAngles& angles,
                                              float* out,
                                              float& outScale) const noexcept
{
    const auto half = (numTaps - 1) / 2;
    const auto cutoff = variableFirCutoff (increment);
    const auto windowHalfWidth = 0.5 * numTaps;
    const auto sincStep = std::numbers::pi * cutoff;
    const auto windowStep = std::numbers::pi / windowHalfWidth;
    const auto distance0 = fraction + half;

    for (int j = 0; j < numTaps; ++j)
    {
        const auto distance = distance0 - j;
        const auto sincSine = angles.sincSine * sincSteps.cosines[j] - angles.sincCosine * sincSteps.sines[j];
        const auto windowSine = angles.windowSine * windowSteps.cosines[j] - angles.windowCosine * windowSteps.sines[j];
        out[j] = static_cast<float> (sincSine * windowSine / (distance * distance));
    }

    // Only the two taps around the read position can lie at distance 0, and only the first and
    // the last can reach the edge of the window.
    const auto smallestDistance = 1.0e-12 / std::max (cutoff, 1.0 / windowHalfWidth);

    for (const auto j : { half, half + 1 })
        if (j < numTaps && std::abs (distance0 - j) < smallestDistance)
            out[j] = static_cast<float> (sincStep * windowStep);

    for (const auto j : { 0, numTaps - 1 })
        if (std::abs (distance0 - j) >= windowHalfWidth)
            out[j] = 0.0f;

    return normaliserOf (
        out, numTaps, static_cast<float> (1.0e-12 * std::numbers::pi * std::numbers::pi / windowHalfWidth), outScale);
}
#endif

int InterpolationKernel::makeVariableFirRun (const double* fractions,
                                             const double* increments,
                                             int order,
                                             int count,
                                             float* runWeights,
                                             float* runScales) noexcept
{
    numTaps = variableFirTaps (order);
    const auto half = (numTaps - 1) / 2;
    firstTapOffset = -half;

    const auto windowStep = std::numbers::pi / (0.5 * numTaps);
    windowSteps.prepare (windowStep);

    // The sines and cosines of every read first, in loops that vectorise.
    double sincSines[maximumRun], sincCosines[maximumRun], windowSines[maximumRun], windowCosines[maximumRun];

    for (int i = 0; i < count; ++i)
        sincSines[i] = std::numbers::pi * variableFirCutoff (increments[i]) * (fractions[i] + half);

    for (int i = 0; i < count; ++i)
    {
        fastSineCosine (sincSines[i], sincSines[i], sincCosines[i]);
        fastSineCosine (windowStep * (fractions[i] + half), windowSines[i], windowCosines[i]);
    }

    for (int i = 0; i < count; ++i)
    {
        sincSteps.prepare (std::numbers::pi * variableFirCutoff (increments[i]));

        const FirAngles angles{ sincSines[i], sincCosines[i], windowSines[i], windowCosines[i] };

        if (!variableFirWeights (fractions[i], increments[i], angles, runWeights + i * maximumTaps, runScales[i]))
            return i;
    }

    return count;
}
} // namespace zep
