#pragma once

#include <cmath>
#include <cstring>

namespace zep
{
/** Sine and cosine of an angle of moderate size (a few hundred radians at most), to double
    precision within about 1e-10; used where a voice needs them for every sample.
*/
inline void fastSineCosine (double angle, double& sine, double& cosine) noexcept
{
    // Reduce to [-pi/2, pi/2] around the nearest multiple of pi, where the series below are
    // exact to about 1e-10.
    constexpr double pi = 3.14159265358979323846;
    const auto scaled = angle * (1.0 / pi);
    const auto wholeTurns = static_cast<int> (scaled + std::copysign (0.5, scaled));
    const auto turns = static_cast<double> (wholeTurns);
    const auto r = (angle - turns * 3.141592653589793116) - turns * 1.2246467991473532e-16;
    const auto r2 = r * r;
    const auto r4 = r2 * r2;
    const auto r8 = r4 * r4;

    // Taylor series to r^13 and r^14, summed in independent groups rather than one long chain.
    auto s = r
             * ((1.0 - r2 * (1.0 / 6.0)) + r4 * (1.0 / 120.0 - r2 * (1.0 / 5040.0))
                + r8 * ((1.0 / 362880.0 - r2 * (1.0 / 39916800.0)) + r4 * (1.0 / 6227020800.0)));
    auto c = (1.0 - r2 * 0.5) + r4 * (1.0 / 24.0 - r2 * (1.0 / 720.0))
             + r8 * ((1.0 / 40320.0 - r2 * (1.0 / 3628800.0)) + r4 * (1.0 / 479001600.0 - r2 * (1.0 / 87178291200.0)));

    // An odd number of half turns flips both signs; a product rather than a branch, so that a loop
    // over many angles vectorises.
    const auto sign = static_cast<double> (1 - 2 * (wholeTurns & 1));
    sine = s * sign;
    cosine = c * sign;
}

/** The tap weights of the sampler voice's windowed-sinc readers for one read position: the
    16-tap band-limited reader (Blackman window by tap) and the variable Lanczos FIR of up to 33
    taps.

    A voice makes the weights once per output sample and applies them to both channels. Taps lie
    one frame apart, so the sine of every tap follows from one sine and cosine per sample and a
    table of the step's multiples, which is rebuilt only when the step (that is, the cutoff)
    changes.
*/
class InterpolationKernel
{
public:
    static constexpr int maximumTaps = 33;
    static constexpr int bandLimitedTaps = 16;

    /** Weights of the band-limited reader: taps at floor(position) - 7 .. floor(position) + 8.
        fraction is position - floor(position). Returns false when the weights cancel out (the
        caller then reads linearly).
    */
    bool makeBandLimited (double fraction, double increment) noexcept;

    /** Weights of the variable FIR reader of the given order: order + 1 taps (2 below order 1,
        at most 33) starting at floor(position) - (taps - 1) / 2. Returns false when the weights
        cancel out.
    */
    bool makeVariableFir (double fraction, int order, double increment) noexcept;

    /** The weights of a run of reads at once, the same as the one-read functions above make
        them: read i's weights at weights + i * maximumTaps, and the factor that normalises them
        at scales[i]. Returns how many reads from the first on have weights: it stops at the
        first whose weights cancel out. count is at most maximumRun.
    */
    int makeBandLimitedRun (const double* fractions,
                            const double* increments,
                            int count,
                            float* runWeights,
                            float* runScales) noexcept;
    int makeVariableFirRun (const double* fractions,
                            const double* increments,
                            int order,
                            int count,
                            float* runWeights,
                            float* runScales) noexcept;

    static constexpr int maximumRun = 32;

    /** Taps of the variable FIR reader for an order. */
    static int variableFirTaps (int order) noexcept;

    int getNumTaps() const noexcept { return numTaps; }
    /** Index of the first tap relative to floor(position). */
    int getFirstTapOffset() const noexcept { return firstTapOffset; }
    /** The weights before normalisation; apply scales its sum so that the weights sum to 1. */
    const float* getWeights() const noexcept { return weights; }

    /** The normalised weighted sum of frames[0 .. getNumTaps() - 1]. */
    float apply (const float* frames) const noexcept { return apply (weights, numTaps, scale, frames); }

    /** The weighted sum of frames[0 .. count - 1] times a scale. */
    static float apply (const float* tapWeights, int count, float sumScale, const float* frames) noexcept
    {
#if defined(__clang__)
        // Four running sums, so that the additions need not wait for each other, held in one vector
        // register: sum k takes the products of taps k, k + 4, k + 8 and so on, and the first also
        // those of the taps left over.
        using Floats4 = float __attribute__ ((vector_size (16)));
        Floats4 sums{};
        int i = 0;

        for (; i + 4 <= count; i += 4)
        {
            Floats4 w, x;
            std::memcpy (&w, tapWeights + i, sizeof (w));
            std::memcpy (&x, frames + i, sizeof (x));
            sums += w * x;
        }

        auto first = sums[0];

        for (; i < count; ++i)
            first += tapWeights[i] * frames[i];

        return ((first + sums[1]) + (sums[2] + sums[3])) * sumScale;
#else
        // Four running sums, so that the additions need not wait for each other.
        float sums[4]{};
        int i = 0;

        for (; i + 4 <= count; i += 4)
            for (int k = 0; k < 4; ++k)
                sums[k] += tapWeights[i + k] * frames[i + k];

        for (; i < count; ++i)
            sums[0] += tapWeights[i] * frames[i];

        return ((sums[0] + sums[1]) + (sums[2] + sums[3])) * sumScale;
#endif
    }

private:
    /** cos (j * step) and sin (j * step) for j = 0 .. maximumTaps - 1. */
    struct StepTable
    {
        double step = -1.0;
        double cosines[maximumTaps]{}, sines[maximumTaps]{};

        void prepare (double newStep) noexcept;
    };

    bool bandLimitedWeights (double fraction,
                             double increment,
                             double sine0,
                             double cosine0,
                             float* out,
                             float& outScale) const noexcept;
    /** The angles (sinc, window) of the first tap of a variable FIR read, as sines and cosines. */
    struct FirAngles
    {
        double sincSine, sincCosine, windowSine, windowCosine;
    };

    bool variableFirWeights (double fraction,
                             double increment,
                             const FirAngles& angles,
                             float* out,
                             float& outScale) const noexcept;

    float weights[maximumTaps]{};
    float scale = 1.0f;
    int numTaps = 0, firstTapOffset = 0;
    StepTable bandLimitedSteps, sincSteps, windowSteps;
};
} // namespace zep
