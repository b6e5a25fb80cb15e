#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace zep
{
/** The tolerance under which the output stages treat a new gain target as unchanged: equal when
    the difference is at most the smallest normal float, or at most float epsilon times the larger
    magnitude. Every ramp of the output chain compares its targets with this, so that a parameter
    that is merely re-read each block never restarts a ramp.
*/
inline bool rampTargetsEqual (float a, float b) noexcept
{
    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
           || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

/** The smooth step x^2 (3 - 2x) by which the output stages fade a wet signal out: x counts down
    from 1 (full level) to 0 (silence) over the fade, so the gain leaves and arrives without a kink.
*/
inline float smoothFadeGain (float x) noexcept { return x * x * (3.0f - 2.0f * x); }

/** A value that glides linearly to a new target over a fixed number of samples, restarting from
    where it stands whenever the target changes. The last step lands exactly on the target. Used by
    the reverb, the speaker stage and the saturator on the audio thread; it never allocates.
*/
class LinearRamp
{
public:
    /** Sets how many samples a ramp takes; 0 or less makes every new target take effect at once. */
    void setLength (int numSamples) noexcept { length = numSamples; }

    int getLength() const noexcept { return length; }

    /** Jumps to the value without a ramp. */
    void setCurrentAndTarget (float value) noexcept
    {
        current = target = value;
        stepsLeft = 0;
        step = 0.0f;
    }

    /** Starts a ramp towards the value, unless it equals the current target within tolerance. */
    void setTarget (float value) noexcept
    {
        if (rampTargetsEqual (value, target))
            return;

        if (length < 1)
        {
            setCurrentAndTarget (value);
            return;
        }

        target = value;
        stepsLeft = length;
        step = (target - current) / (float) length;
    }

    /** Advances one sample and returns the value after that step. */
    float getNext() noexcept
    {
        if (stepsLeft > 0)
        {
            --stepsLeft;
            current = stepsLeft == 0 ? target : current + step;
        }

        return current;
    }

    /** Advances by a number of samples, landing where as many getNext() calls would. */
    void skip (int numSamples) noexcept
    {
        for (; numSamples > 0 && stepsLeft > 0; --numSamples)
            getNext();
    }

    float getCurrent() const noexcept { return current; }
    float getTarget() const noexcept { return target; }
    bool isRamping() const noexcept { return stepsLeft > 0; }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int stepsLeft = 0, length = 0;
};
} // namespace zep
