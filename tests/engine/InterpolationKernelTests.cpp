/*
 * Checks the interpolation kernel against reference weights worked out in double precision
 * straight from the windowed-sinc formulas. Two functions build such a normalised weight list, and
 * expectWeights reads the kernel's own weights back by applying it to unit impulses, so the
 * comparison needs no access to its internals. The remaining tests hold the fast sine and cosine
 * against the standard library, and kernels made as a run against kernels made singly. Each kernel
 * is made first and only then asked for its taps.
 */
#include "engine/InterpolationKernel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zep
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// At x = 0 the quotient would be 0 / 0, so the limit value 1 stands in for a tiny x.
double sinc (double x) { return std::abs (x) < 1.0e-12 ? 1.0 : std::sin (pi * x) / (pi * x); }

/** The band-limited weights as written: sinc ((position - index) * c) * c * Blackman (j / 15). */
std::vector<double> bandLimitedWeights (double fraction, double increment)
{
    // The cutoff stays at 0.94 up to an increment of 1 and then shrinks with it: 0.5 gives 0.94,
    // 2.0 gives 0.47.
    const auto c = 0.94 * std::min (1.0, 1.0 / std::max (increment, 1.0));
    std::vector<double> w;
    auto sum = 0.0;

    for (int j = 0; j < 16; ++j)
    {
        // Sixteen points spread over 0 to 15 put both end taps on the window's zeros: 0.42 - 0.5 +
        // 0.08 = 0.
        const auto window = 0.42 - 0.5 * std::cos (2.0 * pi * j / 15.0) + 0.08 * std::cos (4.0 * pi * j / 15.0);
        w.push_back (sinc ((fraction + 7.0 - j) * c) * c * window);
        sum += w.back();
    }

    // Dividing by the sum makes the weights add up to 1, so a constant signal keeps its level at
    // every fraction.
    for (auto& x : w)
        x /= sum;

    return w;
}

/** The variable FIR weights as written: sinc (c d) * c * Lanczos (d / (N / 2)). */
std::vector<double> variableFirWeights (double fraction, int taps, double increment)
{
    // An increment of exactly 1 keeps the full band; the 0.94 margin applies only above it, so 4.0
    // gives 0.235.
    const auto c = increment > 1.0 ? 0.94 / increment : 1.0;
    // Integer division leaves the extra tap of an even count on the later side: 4 taps give 1, 33
    // give 16.
    const auto half = (taps - 1) / 2;
    std::vector<double> w;
    auto sum = 0.0;

    for (int j = 0; j < taps; ++j)
    {
        const auto d = fraction + half - j;
        const auto x = d / (taps / 2.0);
        w.push_back (sinc (c * d) * c * (std::abs (x) < 1.0 ? sinc (x) : 0.0));
        sum += w.back();
    }

    for (auto& x : w)
        x /= sum;

    return w;
}

// A failed ASSERT leaves only this helper, so the calling loop carries on with its next case.
void expectWeights (const InterpolationKernel& kernel, const std::vector<double>& expected)
{
    ASSERT_EQ (kernel.getNumTaps(), (int) expected.size());

    // Apply the kernel to unit impulses to read its normalised weights.
    for (int j = 0; j < kernel.getNumTaps(); ++j)
    {
        // Sized for the largest kernel and zeroed afresh for each tap, so exactly one input sample
        // is non-zero.
        float impulse[InterpolationKernel::maximumTaps]{};
        impulse[j] = 1.0f;
        EXPECT_NEAR (kernel.apply (impulse), expected[(size_t) j], 2.0e-6) << "tap " << j;
    }
}
} // namespace

TEST (InterpolationKernel, FastSineAndCosineMatchTheLibrary)
{
    auto worst = 0.0;

    for (auto angle = -300.0; angle <= 300.0; angle += 0.0137)
    {
        double s, c;
        fastSineCosine (angle, s, c);
        worst = std::max ({ worst, std::abs (s - std::sin (angle)), std::abs (c - std::cos (angle)) });
    }

    EXPECT_LT (worst, 1.0e-9);
}

TEST (InterpolationKernel, BandLimitedWeightsAreTheWindowedSinc)
{
    InterpolationKernel kernel;

    // One kernel object serves all cases, and 1.26 comes back after 3.7 so that anything wrongly
    // kept from another increment would show. The fraction 1.0e-13 falls inside the near-zero
    // branch of sinc.
    for (const auto increment : { 0.5, 1.0, 1.26, 2.0, 3.7, 1.26 })
        for (const auto fraction : { 0.0, 1.0e-13, 0.25, 0.5, 0.999 })
        {
            SCOPED_TRACE ("step " + std::to_string (increment) + " fraction " + std::to_string (fraction));
            ASSERT_TRUE (kernel.makeBandLimited (fraction, increment));
            EXPECT_EQ (kernel.getFirstTapOffset(), -7);
            expectWeights (kernel, bandLimitedWeights (fraction, increment));
        }
}

TEST (InterpolationKernel, VariableFirWeightsAreTheLanczosWindowedSinc)
{
    InterpolationKernel kernel;

    struct Case
    {
        int order, taps;
    };

    // The expected tap count is order + 1 held between 2 and 33: order 0 gives 2, order 100 gives
    // 33.
    for (const auto& c :
         std::vector<Case>{ { 0, 2 }, { 1, 2 }, { 2, 3 }, { 3, 4 }, { 8, 9 }, { 31, 32 }, { 32, 33 }, { 100, 33 } })
        for (const auto increment : { 1.0, 1.5, 4.0 })
            for (const auto fraction : { 0.0, 0.3, 0.5, 0.875 })
            {
                SCOPED_TRACE ("order " + std::to_string (c.order) + " step " + std::to_string (increment) + " fraction "
                              + std::to_string (fraction));
                ASSERT_TRUE (kernel.makeVariableFir (fraction, c.order, increment));
                EXPECT_EQ (kernel.getFirstTapOffset(), -((c.taps - 1) / 2));
                expectWeights (kernel, variableFirWeights (fraction, c.taps, increment));
            }
}
} // namespace zep

namespace zep
{
TEST (InterpolationKernel, RunsOfReadsGiveTheWeightsOfSingleReads)
{
    // A stretch's kernels worked out together are the very weights of the reads one by one.
    constexpr int count = InterpolationKernel::maximumRun;
    double fractions[count], increments[count];

    for (int i = 0; i < count; ++i)
    {
        // Read 3 gets a fraction of exactly 0, where the centre tap meets the sinc's limit; the
        // squared index scatters the others over 0 to 1.
        fractions[i] = i == 3 ? 0.0 : std::fmod (0.137 * i * i + 0.05, 1.0);
        increments[i] = i < count / 2 ? 0.75 + 0.05 * i : 1.26 - 0.001 * i;
    }

    // An order of -1 is this loop's own mark for the band-limited kernel; the others are variable
    // FIR orders.
    for (const auto order : { -1, 3, 8, 32 })
    {
        SCOPED_TRACE ("order " + std::to_string (order));
        InterpolationKernel run, single;
        float weights[count * InterpolationKernel::maximumTaps], scales[count];
        const auto made = order < 0 ? run.makeBandLimitedRun (fractions, increments, count, weights, scales)
                                    : run.makeVariableFirRun (fractions, increments, order, count, weights, scales);
        ASSERT_EQ (made, count);

        for (int i = 0; i < count; ++i)
        {
            ASSERT_TRUE (order < 0 ? single.makeBandLimited (fractions[i], increments[i])
                                   : single.makeVariableFir (fractions[i], order, increments[i]));
            ASSERT_EQ (run.getNumTaps(), single.getNumTaps());
            ASSERT_EQ (run.getFirstTapOffset(), single.getFirstTapOffset());

            for (int j = 0; j < single.getNumTaps(); ++j)
            {
                float impulse[InterpolationKernel::maximumTaps]{};
                impulse[j] = 1.0f;
                // Each read's weights start maximumTaps after the previous read's, however few
                // taps are in use, and have their own scale. The comparison is exact, with no
                // tolerance.
                EXPECT_EQ (InterpolationKernel::apply (
                               weights + i * InterpolationKernel::maximumTaps, single.getNumTaps(), scales[i], impulse),
                           single.apply (impulse))
                    << "read " << i << " tap " << j;
            }
        }
    }
}
} // namespace zep
