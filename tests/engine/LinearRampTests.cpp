/*
 * Checks a ramp that moves a value to its target in equal steps, one per getNext call. The tests
 * set a length first, then a starting value where it matters, then a target, and follow the values
 * step by step.
 */
#include "engine/LinearRamp.h"

#include <gtest/gtest.h>

#include <limits>

namespace zep
{
namespace
{
TEST (LinearRamp, TargetsAreEqualWithinSinglePrecisionTolerance)
{
    constexpr auto epsilon = std::numeric_limits<float>::epsilon();
    constexpr auto smallestNormal = std::numeric_limits<float>::min();

    struct Case
    {
        const char* name;
        float a, b;
        bool equal;
    };

    const Case cases[] = {
        { "identical", 0.5f, 0.5f, true },
        { "one epsilon apart at 1", 1.0f, 1.0f + epsilon, true },
        { "two epsilons apart at 1", 1.0f, 1.0f + 2.0f * epsilon, false },
        { "negative values compare by magnitude", -1.0f, -1.0f - epsilon, true },
        { "a subnormal difference around 0", 0.0f, smallestNormal / 2.0f, true },
        { "opposite signs", -0.25f, 0.25f, false },
        { "a small but normal difference around 0", 0.0f, 1e-30f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (rampTargetsEqual (c.a, c.b), c.equal);
        // Swapping the arguments must not change the answer.
        EXPECT_EQ (rampTargetsEqual (c.b, c.a), c.equal);
    }
}

TEST (LinearRamp, GlidesLinearlyAndLandsExactlyOnTheTarget)
{
    LinearRamp ramp;
    ramp.setLength (3);
    ramp.setCurrentAndTarget (0.0f);
    ramp.setTarget (0.1f);

    EXPECT_FLOAT_EQ (ramp.getNext(), 0.1f / 3.0f);
    EXPECT_FLOAT_EQ (ramp.getNext(), 0.2f / 3.0f);
    // The last step is compared exactly, since adding up thirds of 0.1 could miss the target by a
    // rounding error.
    EXPECT_EQ (ramp.getNext(), 0.1f);
    EXPECT_EQ (ramp.getNext(), 0.1f);
    EXPECT_FALSE (ramp.isRamping());
}

TEST (LinearRamp, ANewTargetRestartsFromTheCurrentValueAndAnEqualOneIsIgnored)
{
    LinearRamp ramp;
    ramp.setLength (4);
    ramp.setCurrentAndTarget (1.0f);
    ramp.setTarget (0.0f);
    ramp.getNext();
    ramp.getNext(); // 0.5

    ramp.setTarget (0.0f); // the same target: the ramp goes on
    // Steps of 0.25 lead from 0.5 to 0.25. A ramp restarted over four steps would give 0.375 here.
    EXPECT_FLOAT_EQ (ramp.getNext(), 0.25f);

    ramp.setTarget (1.25f); // from 0.25 to 1.25 over four steps
    EXPECT_FLOAT_EQ (ramp.getNext(), 0.5f);
}

TEST (LinearRamp, ALengthBelowOneJumps)
{
    LinearRamp ramp;
    ramp.setLength (0);
    ramp.setTarget (0.7f);
    // The jump happens in setTarget itself, before any getNext.
    EXPECT_EQ (ramp.getCurrent(), 0.7f);
    EXPECT_EQ (ramp.getNext(), 0.7f);
}
} // namespace
} // namespace zep
