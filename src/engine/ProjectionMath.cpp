#include "engine/ProjectionMath.h"

#include <cmath>
#include <cstddef>

namespace zep
{
double readWrappedLinear (std::span<const double> loop, double position) noexcept
{
    const auto length = loop.size();

    if (length == 0 || !std::isfinite (position))
        return 0.0;

    const auto n = static_cast<double> (length);
    auto r = std::fmod (position, n);

    if (r < 0.0)
        r += n;

    // A tiny negative remainder moved up by n can round to exactly n: that is index 0.
    const auto whole = std::floor (r);
    const auto index = static_cast<std::size_t> (whole) % length;
    const auto next = (index + 1) % length;
    return loop[index] + (r - whole) * (loop[next] - loop[index]);
}
} // namespace zep
