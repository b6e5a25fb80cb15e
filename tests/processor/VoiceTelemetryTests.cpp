/*
 * Checks the hand-over of voice traces, peaks and rack level from a writer to a reader, with both
 * roles played by the test thread. Frames pass through a small ring in two steps, startFrame and
 * then publishFrame, and the reader skips to the newest. Peaks and the rack level are single
 * values that reading resets. The last test checks the arithmetic that decides when a frame is
 * due.
 */
#include "processor/VoiceTelemetry.h"

#include <gtest/gtest.h>

namespace
{
using Telemetry = zep::VoiceTelemetry;

TEST (VoiceTelemetry, TheReaderKeepsTheNewestOfTheWaitingFrames)
{
    Telemetry telemetry;
    Telemetry::Slot taken;
    EXPECT_EQ (telemetry.takeNewestFrame (taken), 0);

    // One of the four slots stays free, so the fourth start finds no room and returns null. The
    // frames published carry times 100, 101 and 102.
    for (int i = 0; i < 4; ++i)
    {
        auto* slot = telemetry.startFrame (100.0 + i, 48000.0);

        if (i == 3)
        {
            EXPECT_EQ (slot, nullptr) << "4 slots hold at most 3 frames";
            break;
        }

        ASSERT_NE (slot, nullptr);
        slot->frame.count = i + 1;
        telemetry.publishFrame();
    }

    // Returns how many frames were waiting, although only the newest is copied out.
    EXPECT_EQ (telemetry.takeNewestFrame (taken), 3);
    EXPECT_EQ (taken.frame.count, 3);
    EXPECT_EQ (taken.captureTimeMs, 102.0);
    // 22800 is 0.95 of 24000 Hz, half the sample rate.
    EXPECT_FLOAT_EQ (taken.displayLimitHz, 22800.0f);
    EXPECT_EQ (telemetry.takeNewestFrame (taken), 0);
}

TEST (VoiceTelemetry, ANewFrameStartsEmpty)
{
    Telemetry telemetry;
    auto* slot = telemetry.startFrame (1.0, 44100.0);
    slot->frame.count = 7;
    telemetry.publishFrame();
    Telemetry::Slot taken;
    telemetry.takeNewestFrame (taken);

    for (int i = 0; i < 3; ++i)
    {
        slot = telemetry.startFrame (2.0, 44100.0);
        EXPECT_EQ (slot->frame.count, 0);
        telemetry.publishFrame();
    }
}

TEST (VoiceTelemetry, PeaksRiseToTheMaximumAndAreTakenOnce)
{
    Telemetry telemetry;
    telemetry.raisePeaks (0.5f, 0.25f);
    telemetry.raisePeaks (0.4f, 0.75f);
    EXPECT_EQ (telemetry.takePeak (0), 0.5f);
    EXPECT_EQ (telemetry.takePeak (1), 0.75f);
    EXPECT_EQ (telemetry.takePeak (0), 0.0f);
    // There is no channel 2, and asking for it gives 0.
    EXPECT_EQ (telemetry.takePeak (2), 0.0f);
}

TEST (VoiceTelemetry, TheRackLevelReadsMinusOneWhenNothingNewCame)
{
    Telemetry telemetry;
    telemetry.setRackLevel (0.3f);
    EXPECT_EQ (telemetry.takeRackLevel(), 0.3f);
    EXPECT_EQ (telemetry.takeRackLevel(), Telemetry::noRackLevel);
}

TEST (VoiceTelemetry, TheCountdownKeepsItsPhase)
{
    // 48 kHz in blocks of 512: a frame at most once a block, on average every 800 samples.
    const auto period = Telemetry::tracePeriodFor (48000.0);
    ASSERT_EQ (period, 800);

    int countdown = 0, frames = 0;
    const int blocks = 7500;

    for (int block = 0; block < blocks; ++block)
    {
        countdown -= 512;

        if (countdown <= 0)
        {
            ++frames;
            // The overshoot carries over: the first block leaves -512, which restarts at 288 and
            // not 800. The next reaches -224 and restarts at 576. Restarting at the full period
            // would let the average drift above 800 samples.
            countdown = Telemetry::restartCountdown (countdown, period);
            ASSERT_GE (countdown, 1);
            ASSERT_LE (countdown, period);
        }
    }

    EXPECT_EQ (frames, 1 + blocks * 512 / 800) << "the first block publishes at once, then every 800 samples";
    // A rate of 0 still gives a period of 1, so the countdown can move on.
    EXPECT_EQ (Telemetry::tracePeriodFor (0.0), 1);
    EXPECT_EQ (Telemetry::tracePeriodFor (44100.0), 735);
}
} // namespace
