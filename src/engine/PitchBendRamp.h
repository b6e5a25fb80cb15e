#pragma once

#include <cstdint>

namespace zep
{
/** The pitch-bend ratio of one channel, moving linearly to each new wheel position over a few
    milliseconds so that a jump of the wheel does not click.

    The voice engine keeps one per channel and advances it per rendered range; each voice reads
    the ramp of its channel per sample.
*/
struct PitchBendRamp
{
    /** The 14-bit wheel position at which a ramp is neutral. */
    static constexpr std::int32_t centreValue = 8192;

    double currentRatio = 1.0;
    double targetRatio = 1.0;
    double incrementPerSample = 0.0;
    std::int32_t remainingSamples = 0;
    std::int32_t lastValue = centreValue;

    /** The ratio for sample i of a range that starts now. */
    double ratioAt (int sampleIndex) const noexcept
    {
        if (sampleIndex < remainingSamples)
            return currentRatio + static_cast<double> (sampleIndex + 1) * incrementPerSample;

        return targetRatio;
    }

    /** Moves on by a rendered range of samples. */
    void advance (int numSamples) noexcept
    {
        if (numSamples < remainingSamples)
        {
            remainingSamples -= numSamples;
            currentRatio += incrementPerSample * static_cast<double> (numSamples);
        }
        else
        {
            remainingSamples = 0;
            currentRatio = targetRatio;
        }
    }

    /** Starts a ramp towards a new ratio lasting the given number of samples (at least 1). */
    void rampTo (double newTargetRatio, std::int32_t numSamples) noexcept
    {
        targetRatio = newTargetRatio;
        remainingSamples = numSamples > 1 ? numSamples : 1;
        incrementPerSample = (targetRatio - currentRatio) / static_cast<double> (remainingSamples);
    }

    /** Back to ratio 1 at once, the wheel centred. */
    void reset() noexcept { *this = PitchBendRamp(); }
};
} // namespace zep
