/*
 * Exercises the preview note queue from a single thread: how much it holds, what a refused push
 * does to the entries already waiting, order across the wrap, and discarding. With no second
 * thread, each expected count is exact.
 */
#include "processor/PreviewNoteQueue.h"

#include <gtest/gtest.h>

namespace
{
TEST (PreviewNoteQueue, HoldsAtMost255AndCountsTheOverflow)
{
    zep::PreviewNoteQueue queue;

    for (int i = 0; i < 255; ++i)
        EXPECT_TRUE (queue.push (i % 128, 100)) << "entry " << i;

    EXPECT_EQ (queue.getNumPending(), 255);
    EXPECT_FALSE (queue.push (60, 100));
    EXPECT_EQ (queue.getDropCounter(), 1);
    EXPECT_EQ (queue.getNumPending(), 255);
}

TEST (PreviewNoteQueue, AfterADropTheOlderEntriesAreSkippedAndNewerOnesPlay)
{
    zep::PreviewNoteQueue queue;

    // Pushes 0 to 254 fill the queue; push 255 is refused and raises the drop counter to 1, which
    // makes the 255 waiting entries stale.
    for (int i = 0; i < 256; ++i)
        queue.push (60, 100);

    EXPECT_TRUE (queue.takeNewDrop());
    EXPECT_FALSE (queue.takeNewDrop());

    zep::PreviewNoteQueue::Entry entry;
    EXPECT_FALSE (queue.pop (entry)) << "every entry written before the overflow is ignored";
    EXPECT_EQ (queue.getNumPending(), 0);

    ASSERT_TRUE (queue.push (64, 100));
    ASSERT_TRUE (queue.pop (entry));
    EXPECT_EQ (entry.note, 64);
    EXPECT_EQ (entry.velocity, 100);
    // The entry carries the drop counter from its own push, so it matches the current count and is
    // not skipped.
    EXPECT_EQ (entry.dropCounter, 1);
}

TEST (PreviewNoteQueue, EntriesComeOutInOrderAcrossTheWrap)
{
    zep::PreviewNoteQueue queue;
    zep::PreviewNoteQueue::Entry entry;

    // 600 entries pass through while at most 200 wait, so positions wrap but no push overflows.
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE (queue.push (i % 128, i + 1));

        for (int i = 0; i < 200; ++i)
        {
            ASSERT_TRUE (queue.pop (entry));
            EXPECT_EQ (entry.note, i % 128);
            EXPECT_EQ (entry.velocity, i + 1);
        }
    }

    EXPECT_FALSE (queue.pop (entry));
}

TEST (PreviewNoteQueue, DiscardPendingEmptiesTheQueue)
{
    zep::PreviewNoteQueue queue;
    queue.push (60, 100);
    queue.push (-1, 0);
    queue.discardPending();

    zep::PreviewNoteQueue::Entry entry;
    EXPECT_EQ (queue.getNumPending(), 0);
    EXPECT_FALSE (queue.pop (entry));
    EXPECT_TRUE (queue.push (61, 100));
}
} // namespace
