/*
 * Steps the meter with made-up levels and time steps, so no clock is involved, and checks its
 * smoothed bars, its held level and its peak. The expected values follow from exponential
 * smoothing with a 0.05 s time constant.
 */
#include "ui/editor/RackMeter.h"

#include <cmath>
#include <gtest/gtest.h>

TEST (RackMeter, FollowsTheLevelWithAFiftyMillisecondTimeConstant)
{
    const struct
    {
        float level;
        // Level 1 stands at 6.244140625 bars and the scale is linear up to 15, where level 3, at
        // about 18.7, is capped.
        float target;
    } rows[] = { { 1.0f, 6.244140625f }, { 2.0f, 12.48828125f }, { 3.0f, 15.0f }, { 0.0f, 0.0f } };

    for (const auto& row : rows)
    {
        zep::RackMeter meter;
        meter.advance (row.level, 0.05);
        EXPECT_NEAR (meter.smoothedBars, row.target * (1.0f - std::exp (-1.0f)), 1.0e-4f) << row.level;

        // One step of 0.05 s covers about 63% of the way; these 3.2 s are 64 time constants,
        // enough to settle.
        for (int tick = 0; tick < 200; ++tick)
            meter.advance (row.level, 0.016);

        EXPECT_NEAR (meter.smoothedBars, row.target, 1.0e-3f) << row.level;
    }
}

TEST (RackMeter, FallsToZeroWhenNoLevelCameForAHundredFiftyMilliseconds)
{
    zep::RackMeter meter;

    for (int tick = 0; tick < 100; ++tick)
        meter.advance (1.0f, 0.016);

    const auto held = meter.smoothedBars;

    for (int tick = 0; tick < 9; ++tick) // 0.144 s without a level: the last level still holds
        meter.advance (-1.0f, 0.016);

    EXPECT_NEAR (meter.smoothedBars, held, 1.0e-4f);

    // The tenth step brings the gap to 0.16 s, past the limit.
    meter.advance (-1.0f, 0.016);
    EXPECT_LT (meter.smoothedBars, held);
    EXPECT_EQ (meter.lastLevel, 1.0f);

    meter.advance (-1.0f, 5.0); // a long gap counts as 0.1 s
    // The two falling steps multiply: 0.016 / 0.05 gives 0.32 and 0.1 / 0.05 gives 2.
    EXPECT_NEAR (meter.smoothedBars, held * std::exp (-2.0f - 0.32f), 0.05f);
}

TEST (RackMeter, PeakFallsAtFiveBarsASecond)
{
    zep::RackMeter meter;

    for (int tick = 0; tick < 100; ++tick)
        meter.advance (2.0f, 0.016);

    ASSERT_EQ (meter.peakBars, 12.0f);
    ASSERT_EQ (meter.litBars(), 12);

    meter.advance (0.0f, 0.1);
    const auto afterOne = meter.peakBars;
    // Half a bar in 0.1 s takes the peak from 12 to 11.5, well above the smoothed bars, which
    // bound it from below.
    EXPECT_NEAR (afterOne, std::max (11.5f, std::floor (meter.smoothedBars)), 1.0e-5f);

    meter.advance (0.0f, 0.1);
    EXPECT_NEAR (meter.peakBars, std::max (afterOne - 0.5f, std::floor (meter.smoothedBars)), 1.0e-5f);

    meter.reset();
    EXPECT_EQ (meter.smoothedBars, 0.0f);
    EXPECT_EQ (meter.peakBars, 0.0f);
    EXPECT_EQ (meter.litBars(), 0);
}
