#include "engine/InterpolationKernel.h"

#include <algorithm>
#include <cmath>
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

bool InterpolationKernel::normalise (float cancellationLimit) noexcept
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

// The weights below leave out factors common to every tap (the normalisation removes them):
// sinc (c d) * c = sin (pi c d) / (pi d), and the Lanczos product sinc (c d) * sinc (2 d / N)
// is proportional to sin (pi c d) * sin (2 pi d / N) / d^2. A tap at distance 0 takes the limit.

bool InterpolationKernel::makeBandLimited (double fraction, double increment) noexcept
{
    numTaps = bandLimitedTaps;
    firstTapOffset = -7;

    const auto cutoff = 0.94 * (increment > 1.0 ? 1.0 / increment : 1.0);
    const auto step = std::numbers::pi * cutoff;
    bandLimitedSteps.prepare (step);

    // Tap j lies at distance fraction + 7 - j from the read position: its angle is angle0 - j * step.
    const auto distance0 = fraction + 7.0;
    double sine0, cosine0;
    fastSineCosine (step * distance0, sine0, cosine0);

    for (int j = 0; j < bandLimitedTaps; ++j)
    {
        const auto sine = sine0 * bandLimitedSteps.cosines[j] - cosine0 * bandLimitedSteps.sines[j];
        weights[j] = static_cast<float> (sine) / static_cast<float> (distance0 - j) * blackmanWindow.values[j];
    }

    // Only the two taps around the read position can lie at distance 0.
    for (const auto j : { 7, 8 })
        if (std::abs (distance0 - j) * cutoff < 1.0e-12)
            weights[j] = static_cast<float> (step) * blackmanWindow.values[j];

    return normalise (static_cast<float> (1.0e-12 * std::numbers::pi));
}

bool InterpolationKernel::makeVariableFir (double fraction, int order, double increment) noexcept
{
    numTaps = variableFirTaps (order);
    const auto half = (numTaps - 1) / 2;
    firstTapOffset = -half;

    // The Lanczos window spans numTaps / 2 frames on each side of the read position.
    const auto cutoff = increment > 1.0 ? 0.94 / increment : 1.0;
    const auto windowHalfWidth = 0.5 * numTaps;
    const auto sincStep = std::numbers::pi * cutoff;
    const auto windowStep = std::numbers::pi / windowHalfWidth;
    sincSteps.prepare (sincStep);
    windowSteps.prepare (windowStep);

    const auto distance0 = fraction + half;
    double sincSine0, sincCosine0, windowSine0, windowCosine0;
    fastSineCosine (sincStep * distance0, sincSine0, sincCosine0);
    fastSineCosine (windowStep * distance0, windowSine0, windowCosine0);

    for (int j = 0; j < numTaps; ++j)
    {
        const auto distance = distance0 - j;
        const auto sincSine = sincSine0 * sincSteps.cosines[j] - sincCosine0 * sincSteps.sines[j];
        const auto windowSine = windowSine0 * windowSteps.cosines[j] - windowCosine0 * windowSteps.sines[j];
        weights[j] = static_cast<float> (sincSine * windowSine / (distance * distance));
    }

    // Only the two taps around the read position can lie at distance 0, and only the first and
    // the last can reach the edge of the window.
    const auto smallestDistance = 1.0e-12 / std::max (cutoff, 1.0 / windowHalfWidth);

    for (const auto j : { half, half + 1 })
        if (j < numTaps && std::abs (distance0 - j) < smallestDistance)
            weights[j] = static_cast<float> (sincStep * windowStep);

    for (const auto j : { 0, numTaps - 1 })
        if (std::abs (distance0 - j) >= windowHalfWidth)
            weights[j] = 0.0f;

    return normalise (static_cast<float> (1.0e-12 * std::numbers::pi * std::numbers::pi / windowHalfWidth));
}
} // namespace zep
