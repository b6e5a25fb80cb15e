/*
 * Looks up a gain by binary search and interpolates between the two points around the position.
 */
#include "engine/SourcePlaybackProjection.h"

#include <algorithm>

namespace zep
{
double evaluateGainCurve (std::span<const double> gainFrames, std::span<const double> gains, double position) noexcept
{
    const auto count = std::min (gainFrames.size(), gains.size());

    if (count == 0)
        return 1.0;

    const auto frames = gainFrames.first (count);
    // The frames must ascend. For points 0, 10, 20, position 15 gives lower 1, upper 2 and t =
    // 0.5.
    const auto firstAbove =
        static_cast<std::size_t> (std::upper_bound (frames.begin(), frames.end(), position) - frames.begin());
    const auto upper = std::min (firstAbove, count - 1);
    const auto lower = upper == 0 ? std::size_t{ 0 } : upper - 1;

    auto t = 0.0;

    // A single point or equal frames leave t at 0, avoiding division by zero.
    if (frames[lower] < frames[upper])
    {
        t = (position - frames[lower]) / (frames[upper] - frames[lower]);
        // A NaN position lands on the lower point rather than poisoning the gain.
        t = t > 0.0 ? std::min (t, 1.0) : 0.0;
    }

    return (1.0 - t) * gains[lower] + t * gains[upper];
}
} // namespace zep
