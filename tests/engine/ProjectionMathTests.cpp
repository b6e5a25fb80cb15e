/*
 * Tests two numeric helpers: linear interpolation in a buffer read as an endless loop, and the
 * smoothstep curve.
 */
#include "engine/ProjectionMath.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zep
{
namespace
{
struct WrappedReadCase
{
    const char* name;
    double position;
    double expected;
};

TEST (ProjectionMath, WrappedLinearReadWrapsAroundBothEnds)
{
    const std::vector<double> loop{ 1.0, 2.0, 4.0, 8.0 };

    // Position 9.75 is 1.75 after two loops of 4 frames, so it gives 2 + 0.75 * (4 - 2) = 3.5.
    // Adding 4 to -1.0e-17 rounds to exactly 4.0 in double, which has to read frame 0 and not past
    // the end.
    const WrappedReadCase cases[] = {
        { "first frame", 0.0, 1.0 },
        { "between two frames", 1.25, 2.5 },
        { "last frame blends into the first", 3.5, 4.5 },
        { "the length reads frame 0", 4.0, 1.0 },
        { "two loops on", 9.75, 3.5 },
        { "just before 0 blends the last frame into the first", -0.5, 4.5 },
        { "a whole loop back", -4.0, 1.0 },
        { "a remainder that rounds up to the length", -1.0e-17, 1.0 },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), 0.0 },
        { "infinite", std::numeric_limits<double>::infinity(), 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_DOUBLE_EQ (readWrappedLinear (loop, c.position), c.expected);
    }

    EXPECT_EQ (readWrappedLinear ({}, 1.0), 0.0);
}

TEST (ProjectionMath, SmoothstepRisesFromZeroToOneWithFlatEnds)
{
    EXPECT_EQ (smoothstep (0.0), 0.0);
    EXPECT_EQ (smoothstep (0.5), 0.5);
    EXPECT_EQ (smoothstep (1.0), 1.0);
    // 3 * t^2 - 2 * t^3 at 0.25 is 0.1875 - 0.03125.
    EXPECT_DOUBLE_EQ (smoothstep (0.25), 0.15625);
}
} // namespace
} // namespace zep
