/*
 * Pins down the gain curve lookup and the default values of the projection records. The curve is
 * tested as a pure function of its frame list, gain list and position, while the records are
 * default-constructed and read field by field.
 */
#include "engine/SourcePlaybackProjection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zep
{
namespace
{
struct GainCurveCase
{
    const char* name;
    std::vector<double> frames;
    std::vector<double> gains;
    double position;
    double expected;
};

TEST (SourcePlaybackProjection, GainCurveIsPiecewiseLinearAndConstantBeyondItsEnds)
{
    // Between two points the gain is interpolated by distance: in the second piece, 20 lies
    // halfway from 10 to 30, giving 3 between 2 and 4. With three frames but two gains the third
    // frame is ignored, so 15 is already past the end and gives 3. No points at all give unity
    // gain, and a NaN position must still return a finite gain, here the first one.
    const GainCurveCase cases[] = {
        { "one point before it", { 10.0 }, { 0.25 }, -100.0, 0.25 },
        { "one point on it", { 10.0 }, { 0.25 }, 10.0, 0.25 },
        { "one point after it", { 10.0 }, { 0.25 }, 1.0e6, 0.25 },
        { "halfway down a ramp", { 0.0, 100.0 }, { 1.0, 0.0 }, 50.0, 0.5 },
        { "before the first point", { 0.0, 100.0 }, { 1.0, 0.0 }, -10.0, 1.0 },
        { "after the last point", { 0.0, 100.0 }, { 1.0, 0.0 }, 200.0, 0.0 },
        { "on the last point", { 0.0, 100.0 }, { 1.0, 0.0 }, 100.0, 0.0 },
        { "on an inner point", { 0.0, 10.0, 20.0 }, { 0.0, 2.0, 4.0 }, 10.0, 2.0 },
        { "in the second piece", { 0.0, 10.0, 30.0 }, { 0.0, 2.0, 4.0 }, 20.0, 3.0 },
        { "a quarter into the first piece", { -0.5, 3.5, 30.0 }, { 4.0, 0.0, 1.0 }, 0.5, 3.0 },
        { "without points", {}, {}, 5.0, 1.0 },
        { "only the points both lists hold", { 0.0, 10.0, 20.0 }, { 1.0, 3.0 }, 15.0, 3.0 },
        { "a NaN position", { 0.0, 100.0 }, { 1.0, 0.0 }, std::numeric_limits<double>::quiet_NaN(), 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_DOUBLE_EQ (evaluateGainCurve (c.frames, c.gains, c.position), c.expected);
    }
}

TEST (SourcePlaybackProjection, DefaultRecordsMeanNoStageNoCycleNoCalibrationNoFrames)
{
    // Absence is told by values outside the useful range, such as index -1, a negative cycle start
    // or a rate of 0, whereas gains and ratios default to a neutral 1.
    const SourcePlaybackProjection projection;
    EXPECT_EQ (projection.masterSampleIndex, -1);
    EXPECT_EQ (projection.gmStage, nullptr);
    EXPECT_LT (projection.cycleStart, 0.0);
    EXPECT_EQ (projection.calibratedLoopRate, 0.0);
    EXPECT_EQ (projection.calibratedLoopGain, 1.0);
    EXPECT_TRUE (projection.preparedFrames.empty());
    EXPECT_EQ (projection.preparedLoop, SampleLoop{});

    const SourceGmStage stage;
    EXPECT_EQ (stage.ratio, 1.0);
    EXPECT_EQ (stage.fadeLength, 1.0);
    EXPECT_EQ (stage.restoredMaster, nullptr);
}
} // namespace
} // namespace zep
