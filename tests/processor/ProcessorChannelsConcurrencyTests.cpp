/*
 * Runs one writing and one reading thread against each channel, or four writers for the song
 * requests, and checks what the reader gets. The writers derive every field from one running
 * number, so the reader can recompute the fields from each other and spot a mixed or reordered
 * entry. Each test ends by joining its threads and then comparing totals, because the counts are
 * final only at that point.
 */
#include "processor/DemoSongRequest.h"
#include "processor/KeyActivityFeed.h"
#include "processor/PreviewNoteQueue.h"
#include "processor/VoiceTelemetry.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

// Writer and reader threads on each channel between the editor and the audio thread: nothing
// arrives torn or out of order, and nothing is lost but what the drop counters count.

namespace
{
TEST (ProcessorChannelsConcurrency, PreviewNotesArriveWholeInOrderOrAreCountedAsDropped)
{
    zep::PreviewNoteQueue queue;
    constexpr int numNotes = 200000;
    int written = 0;
    std::atomic<bool> finished{ false };

    std::thread editor (
        [&]
        {
            // The velocity carries the running number and the note is derived from it: entry 300
            // is note 44, velocity 300. written needs no atomic, as it is read only after the
            // join.
            for (int i = 0; i < numNotes; ++i)
                if (queue.push (i % 128, i))
                    ++written;

            finished = true;
        });

    int received = 0, lastVelocity = -1, dropsSeen = 0;
    zep::PreviewNoteQueue::Entry entry;

    const auto drain = [&]
    {
        if (queue.takeNewDrop())
            ++dropsSeen;

        while (queue.pop (entry))
        {
            // A failed ASSERT returns from this lambda only, so the editor thread is still joined.
            ASSERT_EQ (entry.note, entry.velocity % 128) << "torn entry";
            ASSERT_GT (entry.velocity, lastVelocity) << "out of order";
            lastVelocity = entry.velocity;
            ++received;
        }
    };

    while (!finished)
        drain();

    editor.join();
    // The editor may push between the last drain and the moment finished is seen, so whatever is
    // left is taken here.
    drain();

    const auto drops = queue.getDropCounter();
    // Every push either succeeded or raised the drop counter once. received can be smaller than
    // written, since a drop also voids entries that were already accepted.
    EXPECT_EQ (written + drops, numNotes);
    EXPECT_LE (received, written) << "entries before a drop are ignored, never invented";
    EXPECT_EQ (drops == 0, dropsSeen == 0);

    if (drops == 0)
    {
        EXPECT_EQ (received, numNotes);
    }
}

TEST (ProcessorChannelsConcurrency, KeyEventsArriveWholeInOrderOrAreCountedAsDropped)
{
    zep::KeyActivityFeed feed;
    constexpr int numChanges = 200000;

    std::thread audio (
        [&]
        {
            // Keys 0 to 127 go on, then the same keys go off, and so on, so every call is a real
            // change. Change 130 is key 2 going off.
            for (int i = 0; i < numChanges; ++i)
                feed.changeKey (i % 128, 1u, (i / 128) % 2 == 0, (double) i);
        });

    int received = 0;
    double lastTime = -1.0;
    zep::KeyActivityFeed::Event event;

    for (;;)
    {
        // Evaluated before the inner loop, so one more full drain follows once every change is
        // accounted for. The sum of received and dropped events replaces a finished flag.
        const auto done = received + feed.getDropCounter() >= numChanges;

        while (feed.takeEventUpTo (1.0e18, event))
        {
            ASSERT_GT (event.timeMs, lastTime);
            ASSERT_EQ (event.note, (int) event.timeMs % 128) << "torn event";
            ASSERT_EQ (event.on, ((int) event.timeMs / 128) % 2 == 0) << "torn event";
            lastTime = event.timeMs;
            ++received;
        }

        if (done)
            break;
    }

    audio.join();

    while (feed.takeEventUpTo (1.0e18, event))
        ++received;

    EXPECT_EQ (received + feed.getDropCounter(), numChanges);
}

TEST (ProcessorChannelsConcurrency, TraceFramesArriveWhole)
{
    zep::VoiceTelemetry telemetry;
    constexpr int numFrames = 20000;
    std::atomic<bool> finished{ false };

    std::thread audio (
        [&]
        {
            for (int i = 1; i <= numFrames; ++i)
            {
                // A null slot means this frame is skipped, which is why the reader only expects
                // rising times and not every frame.
                if (auto* slot = telemetry.startFrame ((double) i, 48000.0))
                {
                    // The count stays between 1 and capacity, so it changes from frame to frame
                    // without running past the entries.
                    slot->frame.count = 1 + i % zep::VoiceTraceFrame::capacity;

                    for (int v = 0; v < slot->frame.count; ++v)
                        slot->frame.entries[(std::size_t) v].voiceId = (std::uint64_t) i;

                    telemetry.publishFrame();
                }
            }

            finished = true;
        });

    zep::VoiceTelemetry::Slot taken;
    double lastTime = 0.0;
    int framesTaken = 0;

    for (;;)
    {
        // Read before the take: if the flag was already set and the take still finds nothing, no
        // later frame can exist. Read afterwards, a frame published in between would be missed.
        const bool done = finished;

        if (telemetry.takeNewestFrame (taken) == 0)
        {
            if (done)
                break;

            continue;
        }

        const auto id = (int) taken.captureTimeMs;
        ASSERT_GT (taken.captureTimeMs, lastTime);
        ASSERT_EQ (taken.frame.count, 1 + id % zep::VoiceTraceFrame::capacity) << "torn frame";

        for (int v = 0; v < taken.frame.count; ++v)
            ASSERT_EQ (taken.frame.entries[(std::size_t) v].voiceId, (std::uint64_t) id) << "torn frame";

        lastTime = taken.captureTimeMs;
        ++framesTaken;
    }

    audio.join();
    EXPECT_GT (framesTaken, 0);
}

TEST (ProcessorChannelsConcurrency, PeaksAreNeverLostBetweenATakeAndARaise)
{
    zep::VoiceTelemetry telemetry;
    constexpr int numBlocks = 100000;
    std::atomic<bool> finished{ false };

    std::thread audio (
        [&]
        {
            // The values rise, so the last raise is the highest. Whole numbers up to 100000 are
            // exact in a float, which allows the equality check at the end.
            for (int i = 1; i <= numBlocks; ++i)
                telemetry.raisePeaks ((float) i, (float) i);

            finished = true;
        });

    float highest = 0.0f;

    while (!finished)
        highest = std::max (highest, telemetry.takePeak (0));

    audio.join();
    // The final raise may come after the last take in the loop, so one more take follows the join.
    highest = std::max (highest, telemetry.takePeak (0));
    EXPECT_EQ (highest, (float) numBlocks);
}

TEST (ProcessorChannelsConcurrency, EveryRequestWriteCountsOnceAcrossManyWriters)
{
    zep::DemoSongRequest request;
    constexpr int numWriters = 4, writesEach = 20000;
    std::atomic<bool> finished{ false };

    std::vector<std::thread> writers;

    // w is captured by value because the loop goes on changing it while the threads run.
    for (int w = 0; w < numWriters; ++w)
        writers.emplace_back (
            [&request, w]
            {
                for (int i = 0; i < writesEach; ++i)
                {
                    if (i % 3 == 0)
                        request.stopUnlessProtected();
                    else
                        request.playFromPreview (w, numWriters);
                }
            });

    std::thread audio (
        [&]
        {
            std::uint64_t lastWord = 0;

            while (!finished)
            {
                const auto word = request.getWord();
                // The bits from 16 upwards hold the sequence; the song number is read separately
                // through songNumberOf.
                EXPECT_GE (word >> 16, lastWord >> 16) << "the sequence never goes back";
                EXPECT_LE (zep::DemoSongRequest::songNumberOf (word), numWriters);
                lastWord = word;
            }
        });

    for (auto& writer : writers)
        writer.join();

    finished = true;
    audio.join();

    // Stops and plays both count, so four writers with 20000 calls each give 80000, a sequence
    // that no longer fits in 16 bits.
    EXPECT_EQ (request.getWord() >> 16, (std::uint64_t) numWriters * writesEach);
}
} // namespace
