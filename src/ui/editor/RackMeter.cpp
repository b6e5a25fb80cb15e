/*
 * Smooths the level into bars and tracks a falling peak; advance() changes the state, and the two
 * getters round it for drawing.
 */
#include "ui/editor/RackMeter.h"

#include <algorithm>
#include <cmath>

namespace zep
{
void RackMeter::advance (float level, double dt) noexcept
{
    dt = std::clamp (dt, 0.0, 0.1);
    float target;

    if (level >= 0.0f)
    {
        lastLevel = level;
        levelAgeSeconds = 0.0;
        target = level * barsPerLevel;
    }
    else
    {
        levelAgeSeconds += dt;
        target = levelAgeSeconds > 0.15 ? 0.0f : lastLevel * barsPerLevel;
    }

    target = std::clamp (target, 0.0f, (float) numBars);
    // Independent of the tick rate: a 50 ms tick closes 1 - 1/e, about 63%, of the gap.
    smoothedBars += (target - smoothedBars) * (float) (1.0 - std::exp (-dt / 0.05));

    const auto bars = std::floor (smoothedBars);
    peakBars = bars >= peakBars ? bars : std::max (peakBars - 5.0f * (float) dt, bars);
}

int RackMeter::litBars() const noexcept { return std::clamp ((int) smoothedBars, 0, numBars); }

// Rounded up: a peak falling through 7.5 still lights bar 8.
int RackMeter::peakMarkerBar() const noexcept { return (int) std::ceil (peakBars); }
} // namespace zep
