/*
 * Feeds key changes with explicit times into a KeyActivityFeed and reads back the masks and the
 * queued events. A key is lit while its mask has a bit set, and an event marks the change between
 * dark and lit. Masks and events are checked apart, because reading or dropping events must leave
 * the masks as they are.
 */
#include "processor/KeyActivityFeed.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
using Feed = zep::KeyActivityFeed;

std::vector<Feed::Event> takeAll (Feed& feed, double upToMs = 1.0e18)
{
    std::vector<Feed::Event> events;
    Feed::Event event;

    while (feed.takeEventUpTo (upToMs, event))
        events.push_back (event);

    return events;
}

TEST (KeyActivityFeed, StartsDarkWithNoActivity)
{
    Feed feed;

    for (int note = 0; note < Feed::numKeys; ++note)
        EXPECT_FALSE (feed.isLit (note));

    EXPECT_EQ (feed.getLastActivityTime(), -1.0e12);
    EXPECT_EQ (feed.getLastPreviewNoteOnTime(), -1.0e12);
    EXPECT_TRUE (takeAll (feed).empty());
}

TEST (KeyActivityFeed, OnlyLightingUpAndGoingDarkMakeEvents)
{
    Feed feed;
    feed.changeKey (60, 1u << 0, true, 10.0);
    feed.changeKey (60, 1u << 3, true, 11.0);
    feed.changeKey (60, 1u << 0, false, 12.0);
    // Bit 0 went at 12.0 while bit 3 still held the key, so the off event carries 13.0, the time
    // the mask became zero.
    feed.changeKey (60, 1u << 3, false, 13.0);

    const auto events = takeAll (feed);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_TRUE (events[0].on);
    EXPECT_EQ (events[0].timeMs, 10.0);
    EXPECT_FALSE (events[1].on);
    EXPECT_EQ (events[1].timeMs, 13.0);
    EXPECT_EQ (events[1].note, 60);
}

TEST (KeyActivityFeed, DemoNotesUseTheirOwnBit)
{
    Feed feed;
    feed.changeKey (40, 1u, true, 1.0);
    feed.setDemoNote (40, true, 2.0);
    feed.setDemoNote (41, true, 3.0);
    // Note 200 is no MIDI key, yet the call still moves the activity time to 4.0.
    feed.setDemoNote (200, true, 4.0);
    EXPECT_EQ (feed.getMask (40), 1u | Feed::demoBit);
    EXPECT_EQ (feed.getMask (41), Feed::demoBit);
    EXPECT_EQ (feed.getLastActivityTime(), 4.0);

    // Note -1 clears the demo bit on both keys at once.
    feed.setDemoNote (-1, false, 5.0);
    EXPECT_EQ (feed.getMask (40), 1u) << "a channel still holds the key";
    EXPECT_FALSE (feed.isLit (41));
}

TEST (KeyActivityFeed, EventsAreTakenOnlyUpToTheReadersTime)
{
    Feed feed;
    feed.changeKey (1, 1u, true, 100.0);
    feed.changeKey (2, 1u, true, 200.0);

    EXPECT_EQ (takeAll (feed, 150.0).size(), 1u);
    EXPECT_EQ (takeAll (feed, 150.0).size(), 0u);
    EXPECT_EQ (takeAll (feed, 200.0).size(), 1u);
}

TEST (KeyActivityFeed, AFullRingCountsDropsAndTheMasksStayRight)
{
    Feed feed;

    for (int i = 0; i < 4100; ++i)
        feed.changeKey (i % 128, 1u, (i / 128) % 2 == 0, (double) i);

    EXPECT_EQ (feed.getDropCounter(), 4100 - 4095);

    feed.dropEventsUpTo (1.0e18);
    EXPECT_TRUE (takeAll (feed).empty());

    for (int note = 0; note < Feed::numKeys; ++note)
    {
        // Writes 4096 to 4099 fall in round 32, so notes 0 to 3 end lit and the others, last
        // written in round 31, end dark.
        auto lastWrite = note;

        while (lastWrite + 128 < 4100)
            lastWrite += 128;

        EXPECT_EQ (feed.isLit (note), (lastWrite / 128) % 2 == 0) << note;
    }
}
} // namespace
