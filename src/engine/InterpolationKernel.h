#pragma once

namespace zep
{
/** The tap weights of the sampler voice's windowed-sinc readers for one read position: the
    16-tap band-limited reader (Blackman window by tap) and the variable Lanczos FIR of up to 33
    taps.

    A voice makes the weights once per output sample and applies them to both channels. The
    sines of all taps come from one sine and cosine per sample by rotation, since neighbouring
    taps lie one frame apart.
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

    /** Taps of the variable FIR reader for an order. */
    static int variableFirTaps (int order) noexcept;

    int getNumTaps() const noexcept { return numTaps; }
    /** Index of the first tap relative to floor(position). */
    int getFirstTapOffset() const noexcept { return firstTapOffset; }
    /** The weights, normalised to sum 1. */
    const float* getWeights() const noexcept { return weights; }

    /** The weighted sum of frames[0 .. getNumTaps() - 1]. */
    float apply (const float* frames) const noexcept
    {
        auto sum = 0.0f;

        for (int i = 0; i < numTaps; ++i)
            sum += weights[i] * frames[i];

        return sum;
    }

private:
    struct Rotation
    {
        double key = -1.0, sine = 0.0, cosine = 1.0;
        void setAngle (double angle) noexcept;
    };

    bool normalise (const double* rawWeights) noexcept;

    float weights[maximumTaps]{};
    int numTaps = 0, firstTapOffset = 0;
    Rotation bandLimitedStep, firSincStep, firWindowStep;
};
} // namespace zep
