#include "render/RenderLength.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
/** Runs the rule over blocks of 100 samples; voicesAfter says how many voices sound after the
    block that starts at a sample. Returns the samples rendered.
*/
std::int64_t renderedSamples (zep::render::RenderLength& length, const std::function<int (std::int64_t)>& voicesAfter)
{
    std::int64_t blockStart = 0;
    auto voices = 0;

    while (length.renderBlock (blockStart, voices))
    {
        voices = voicesAfter (blockStart);
        blockStart += 100;

        if (blockStart > 1'000'000)
            break;
    }

    return blockStart;
}

TEST (RenderLength, BoundsEveryRenderAndReportsTheVoicesItCut)
{
    const struct
    {
        const char* name;
        std::int64_t lastEvent;
        std::function<int (std::int64_t)> voicesAfter;
        std::int64_t expectedSamples;
        int expectedCut;
    } cases[] = {
        { "nothing sounds: the block holding the last event", 250, [] (std::int64_t) { return 0; }, 300 + 500, 0 },
        { "every event at time 0 still plays",
          0,
          [] (std::int64_t start) { return start < 400 ? 1 : 0; },
          500 + 500,
          0 },
        { "a held note is cut after the held limit, then the tail", 0, [] (std::int64_t) { return 1; }, 1000 + 500, 1 },
        { "voices ending in the tail do not restart it",
          1000,
          [] (std::int64_t start) { return start < 1300 ? 2 : 1; },
          2000 + 500,
          1 },
    };

    for (const auto& testCase : cases)
    {
        zep::render::RenderLength length (testCase.lastEvent, 1000, 500);
        EXPECT_EQ (renderedSamples (length, testCase.voicesAfter), testCase.expectedSamples) << testCase.name;
        EXPECT_EQ (length.getVoicesCut(), testCase.expectedCut) << testCase.name;
        EXPECT_LE (testCase.expectedSamples,
                   zep::render::RenderLength::longestRender (testCase.lastEvent, 1000, 500, 100))
            << testCase.name;
    }
}
} // namespace
