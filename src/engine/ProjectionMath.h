#pragma once

#include <span>

/** Small pure functions shared by the projection readers of the voice and by the in-memory
    rendering of recipes, so that both compute a blend or a looped read the same way.
*/
namespace zep
{
/** The cubic smoothstep t * t * (3 - 2 t); callers clamp t to 0..1 where they need it. */
constexpr double smoothstep (double t) noexcept { return t * t * (3.0 - 2.0 * t); }

/** Linear read of a loop buffer at a fractional position that wraps around both ends, so that
    position n reads index 0 again and position -0.5 blends the last value into the first.
    An empty buffer or a position that is not finite reads 0. Allocation-free.
*/
double readWrappedLinear (std::span<const double> loop, double position) noexcept;
} // namespace zep
