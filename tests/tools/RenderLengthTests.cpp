/*
 * Drives the rule that decides when an offline render stops, using made-up voice counts and peaks
 * instead of a synthesiser. Before each block of 100 samples the rule is asked whether to go on,
 * and is told what the previous block left behind. The cases cover the limit on held notes, the
 * tail after the voices end, the earlier end once the output stays silent, and sample counts that
 * would not fit in 64 bits.
 */
#include "render/RenderLength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
/** Runs the rule over blocks of 100 samples; voicesAfter says how many voices sound after the
    block that starts at a sample. Returns the samples rendered.
*/
std::int64_t renderedSamples (zep::render::RenderLength& length, const std::function<int (std::int64_t)>& voicesAfter)
{
    // No block has been rendered at the first question, so the voice count starts at 0; the rule
    // must not take that for the end while events are still to come.
    std::int64_t blockStart = 0;
    auto voices = 0;

    while (length.renderBlock (blockStart, voices))
    {
        voices = voicesAfter (blockStart);
        blockStart += 100;

        // A rule that never ends the render then gives a wrong count and a failed check instead of
        // a test that hangs.
        if (blockStart > 1'000'000)
            break;
    }

    return blockStart;
}

TEST (RenderLength, BoundsEveryRenderAndReportsTheVoicesItCut)
{
    // Every case has a held limit of 1000 samples and a tail of 500. An event at 250 lies in the
    // block from 200 to 300, so the tail starts at 300. Voices that sound after blocks starting
    // before 400 are first seen gone after the block from 400 to 500, so that tail starts at 500.
    // In the last case the limit falls at 1000 + 1000 = 2000, when one of the two voices is left,
    // so one is cut.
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
        // No quiet limit is given here and no peak is passed below, so the tail runs its full
        // length.
        zep::render::RenderLength length (testCase.lastEvent, 1000, 500);
        EXPECT_EQ (renderedSamples (length, testCase.voicesAfter), testCase.expectedSamples) << testCase.name;
        EXPECT_EQ (length.getVoicesCut(), testCase.expectedCut) << testCase.name;
        EXPECT_LE (testCase.expectedSamples,
                   zep::render::RenderLength::longestRender (testCase.lastEvent, 1000, 500, 100))
            << testCase.name;
    }
}
} // namespace

TEST (RenderLength, EndsTheTailOnceTheOutputHasStayedSilentForTheQuietLimit)
{
    const auto loud = 1.0f, silent = 0.5f * zep::render::RenderLength::silenceLevel;
    // The quiet limit is 200 samples, counted from the end of the last loud block. In the first
    // case that block ends at 300 and the voices are seen gone at 500, so both conditions are met
    // at 500 and no tail follows. In the fourth the silence has long been enough, but the voices
    // hold the render open until 900. In the fifth the block from 1000 to 1100 must still play
    // because it holds the last event.
    const struct
    {
        const char* name;
        std::int64_t lastEvent;
        std::function<int (std::int64_t)> voicesAfter;
        std::function<float (std::int64_t)> peakOf;
        std::int64_t expectedSamples;
    } cases[] = {
        { "silent from the voices' end: one quiet limit after the last loud block",
          0,
          [] (std::int64_t start) { return start < 400 ? 1 : 0; },
          [&] (std::int64_t start) { return start < 300 ? loud : silent; },
          300 + 200 },
        { "a tail that rings on plays out its length",
          0,
          [] (std::int64_t start) { return start < 400 ? 1 : 0; },
          [&] (std::int64_t) { return loud; },
          500 + 500 },
        { "a tail that falls silent ends a quiet limit later",
          0,
          [] (std::int64_t start) { return start < 400 ? 1 : 0; },
          [&] (std::int64_t start) { return start < 600 ? loud : silent; },
          600 + 200 },
        { "silent voices still sounding are waited for",
          0,
          [] (std::int64_t start) { return start < 800 ? 1 : 0; },
          [&] (std::int64_t) { return silent; },
          900 },
        { "silence before the last event does not end the render",
          1000,
          [] (std::int64_t) { return 0; },
          [&] (std::int64_t) { return silent; },
          1100 },
        { "a peak of exactly the silence level is not silent",
          0,
          [] (std::int64_t) { return 0; },
          [&] (std::int64_t start) { return start < 200 ? zep::render::RenderLength::silenceLevel : silent; },
          200 + 200 },
    };

    for (const auto& testCase : cases)
    {
        zep::render::RenderLength length (testCase.lastEvent, 1000, 500, 200);
        std::int64_t blockStart = 0;
        auto voices = 0;
        auto peak = 0.0f;

        // The voices and peak passed in belong to the block before blockStart. The bound on the
        // right only stops a render that would never end.
        while (length.renderBlock (blockStart, voices, peak) && blockStart < 1'000'000)
        {
            voices = testCase.voicesAfter (blockStart);
            peak = testCase.peakOf (blockStart);
            blockStart += 100;
        }

        EXPECT_EQ (blockStart, testCase.expectedSamples) << testCase.name;
    }
}

TEST (RenderLength, CountsSamplesWithoutOverflowingSixtyFourBits)
{
    using zep::render::RenderLength;
    constexpr auto largest = RenderLength::largestCount;
    // Converting a double beyond the integer's range is undefined in C++, so such products must be
    // caught before the cast. At 48000 Hz, 1.9e14 s is 9.12e18 samples, just under 2^63 (about
    // 9.22e18), while 2.0e14 s is 9.6e18 and gives the largest count. Not-a-number gives the
    // largest count too, and negative times give 0.
    const struct
    {
        const char* name;
        double seconds, sampleRate;
        bool roundUp;
        std::int64_t expected;
    } cases[] = {
        { "a whole second", 1.0, 48000.0, false, 48000 },
        { "to the nearest sample", 0.7 / 48000.0, 48000.0, false, 1 },
        { "rounded up", 0.2 / 48000.0, 48000.0, true, 1 },
        { "before time 0", -1.0, 48000.0, true, 0 },
        { "the longest a file can time still counts", 1.9e14, 48000.0, false, 9'120'000'000'000'000'000 },
        { "beyond 64 bits", 2.0e14, 48000.0, true, largest },
        { "far beyond", 1.0e300, 384000.0, false, largest },
        { "not a number", std::nan (""), 48000.0, false, largest },
    };

    for (const auto& testCase : cases)
        EXPECT_EQ (RenderLength::sampleAt (testCase.seconds, testCase.sampleRate, testCase.roundUp), testCase.expected)
            << testCase.name;

    // The three lengths add up to 2500; the bound allows two blocks of 100 on top.
    EXPECT_EQ (RenderLength::longestRender (1000, 1000, 500, 100), 2700);
    EXPECT_EQ (RenderLength::longestRender (largest - 1000, 1000, 500, 100), largest);
    // Here even the first addition would overflow, so limiting only the final sum would not be
    // enough.
    EXPECT_EQ (RenderLength::longestRender (largest, largest, largest, 65536), largest);
}
