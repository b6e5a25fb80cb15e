#include "engine/InterpolationKernel.h"

#include <cmath>

namespace zep
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double nearZeroArgument = 1.0e-12;

struct BlackmanWindow
{
    double values[InterpolationKernel::bandLimitedTaps];

    BlackmanWindow() noexcept
    {
        for (int j = 0; j < InterpolationKernel::bandLimitedTaps; ++j)
            values[j] = 0.42 - 0.5 * std::cos (2.0 * pi * j / 15.0) + 0.08 * std::cos (4.0 * pi * j / 15.0);
    }
};

const BlackmanWindow blackmanWindow;

// sin(angle) / angle for an angle pi * x, with the limit 1 when x is (nearly) 0.
double sincOf (double sine, double angle) noexcept
{
    return std::abs (angle) < pi * nearZeroArgument ? 1.0 : sine / angle;
}
} // namespace

void InterpolationKernel::Rotation::setAngle (double angle) noexcept
{
    if (angle != key)
    {
        key = angle;
        sine = std::sin (angle);
        cosine = std::cos (angle);
    }
}

int InterpolationKernel::variableFirTaps (int order) noexcept
{
    if (order < 1)
        return 2;

    return order <= 31 ? order + 1 : maximumTaps;
}

bool InterpolationKernel::normalise (const double* rawWeights) noexcept
{
    auto sum = 0.0;

    for (int i = 0; i < numTaps; ++i)
        sum += rawWeights[i];

    if (!(std::abs (sum) > 1.0e-12))
        return false;

    const auto scale = 1.0 / sum;

    for (int i = 0; i < numTaps; ++i)
        weights[i] = static_cast<float> (rawWeights[i] * scale);

    return true;
}

bool InterpolationKernel::makeBandLimited (double fraction, double increment) noexcept
{
    numTaps = bandLimitedTaps;
    firstTapOffset = -7;

    const auto cutoff = 0.94 * (increment > 1.0 ? 1.0 / increment : 1.0);
    bandLimitedStep.setAngle (pi * cutoff);

    // Tap j lies at distance fraction + 7 - j from the read position.
    auto angle = pi * cutoff * (fraction + 7.0);
    auto sine = std::sin (angle), cosine = std::cos (angle);
    double raw[bandLimitedTaps];

    for (int j = 0; j < bandLimitedTaps; ++j)
    {
        raw[j] = sincOf (sine, angle) * cutoff * blackmanWindow.values[j];

        const auto nextSine = sine * bandLimitedStep.cosine - cosine * bandLimitedStep.sine;
        cosine = cosine * bandLimitedStep.cosine + sine * bandLimitedStep.sine;
        sine = nextSine;
        angle -= bandLimitedStep.key;
    }

    return normalise (raw);
}

bool InterpolationKernel::makeVariableFir (double fraction, int order, double increment) noexcept
{
    numTaps = variableFirTaps (order);
    const auto half = (numTaps - 1) / 2;
    firstTapOffset = -half;

    const auto cutoff = increment > 1.0 ? 0.94 / increment : 1.0;
    const auto windowScale = 2.0 / numTaps; // the window spans numTaps / 2 frames each side
    firSincStep.setAngle (pi * cutoff);
    firWindowStep.setAngle (pi * windowScale);

    const auto distance = fraction + half;
    auto sincAngle = pi * cutoff * distance;
    auto sincSine = std::sin (sincAngle), sincCosine = std::cos (sincAngle);
    auto windowAngle = pi * windowScale * distance;
    auto windowSine = std::sin (windowAngle), windowCosine = std::cos (windowAngle);
    double raw[maximumTaps];

    for (int j = 0; j < numTaps; ++j)
    {
        const auto windowArgument = (distance - j) * windowScale;
        auto window = 0.0;

        if (std::abs (windowArgument) < 1.0)
            window = sincOf (windowSine, windowAngle);

        raw[j] = sincOf (sincSine, sincAngle) * cutoff * window;

        const auto nextSincSine = sincSine * firSincStep.cosine - sincCosine * firSincStep.sine;
        sincCosine = sincCosine * firSincStep.cosine + sincSine * firSincStep.sine;
        sincSine = nextSincSine;
        sincAngle -= firSincStep.key;

        const auto nextWindowSine = windowSine * firWindowStep.cosine - windowCosine * firWindowStep.sine;
        windowCosine = windowCosine * firWindowStep.cosine + windowSine * firWindowStep.sine;
        windowSine = nextWindowSine;
        windowAngle -= firWindowStep.key;
    }

    return normalise (raw);
}
} // namespace zep
