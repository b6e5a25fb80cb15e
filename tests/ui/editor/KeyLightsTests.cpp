/*
 * Checks how KeyLights turns the timed key events of a KeyActivityFeed into light levels. The
 * tests call resync first, to start from the keys held at that time, and then update with rising
 * times in milliseconds, which applies the events due by then and returns whether a level changed.
 * When the feed has dropped events, the lights must follow the keys it still reports as held.
 */
#include "ui/editor/KeyLights.h"

#include "processor/KeyActivityFeed.h"

#include <gtest/gtest.h>

namespace
{
constexpr auto channelOne = 1u;
constexpr int middleC = 60;
} // namespace

TEST (KeyLights, KeysLightWithinFiveMillisecondsAndFadeWithinTwenty)
{
    zep::KeyActivityFeed feed;
    zep::KeyLights lights;
    lights.resync (feed, 0.0);

    feed.changeKey (middleC, channelOne, true, 100.0);
    feed.changeKey (middleC, channelOne, false, 200.0);

    // Both events are in the feed before the first row, and the rows share one KeyLights, so their
    // times must rise. Half of the 5 ms rise is over at 102.5 and half of the 20 ms fade at 210,
    // hence 0.5 at both.
    const struct
    {
        double time;
        float level;
    } rows[] = {
        { 99.0, 0.0f },  { 100.0, 0.0f }, { 102.5, 0.5f }, { 105.0, 1.0f }, { 150.0, 1.0f },
        { 200.0, 1.0f }, { 210.0, 0.5f }, { 220.0, 0.0f }, { 300.0, 0.0f },
    };

    for (const auto& row : rows)
    {
        lights.update (feed, row.time);
        EXPECT_NEAR (lights.displayLevel[middleC], row.level, 1.0e-5f) << row.time;
        EXPECT_EQ (lights.displayLevel[middleC + 1], 0.0f);
    }
}

TEST (KeyLights, AnEventLaterThanNowWaitsForItsTime)
{
    zep::KeyActivityFeed feed;
    zep::KeyLights lights;
    lights.resync (feed, 0.0);
    feed.changeKey (middleC, channelOne, true, 50.0);

    EXPECT_FALSE (lights.update (feed, 40.0));
    EXPECT_EQ (lights.displayLevel[middleC], 0.0f);
    // The rise counts from the event's own time: 52.5 is 2.5 ms after 50, half of the rise,
    // although no update ran in between.
    EXPECT_TRUE (lights.update (feed, 52.5));
    EXPECT_NEAR (lights.displayLevel[middleC], 0.5f, 1.0e-5f);
}

TEST (KeyLights, MidiLightHoldsSixtyMillisecondsAndIsOffFromAHundred)
{
    const struct
    {
        double age;
        float light;
    } rows[] = { { -1.0, 0.0f }, { 0.0, 1.0f }, { 60.0, 1.0f }, { 80.0, 0.5f }, { 99.9, 0.0f }, { 100.0, 0.0f } };

    // The fade runs from 60 to 100, with its middle at 80. It cannot be a straight line, which at
    // 99.9 would give 0.0025, more than the tolerance allows.
    for (const auto& row : rows)
        EXPECT_NEAR (zep::KeyLights::midiLightForAge (row.age), row.light, 1.0e-4f) << row.age;

    zep::KeyActivityFeed feed;
    zep::KeyLights lights;
    lights.resync (feed, 0.0);
    feed.setLastActivityTime (1000.0);
    feed.setLastPreviewNoteOnTime (1020.0);

    // At 1080 the key activity is 80 ms old and would give 0.5, but the preview note is only 60 ms
    // old and still gives 1.
    lights.update (feed, 1080.0);
    EXPECT_FLOAT_EQ (lights.midiLight, 1.0f) << "the later of key activity and preview counts";
    lights.update (feed, 1100.0);
    EXPECT_NEAR (lights.midiLight, 0.5f, 1.0e-4f);
    EXPECT_TRUE (lights.update (feed, 1120.0));
    EXPECT_FLOAT_EQ (lights.midiLight, 0.0f);
    EXPECT_FALSE (lights.update (feed, 1130.0)) << "nothing changed";
}

TEST (KeyLights, AnOverflowedRingLeavesNoKeyLitAndReplaysNothingStale)
{
    zep::KeyActivityFeed feed;
    zep::KeyLights lights;
    lights.resync (feed, 0.0);

    // Fill the ring with a held key's note-ons and note-offs, then lose the final note-off.
    double time = 1.0;

    for (int i = 0; i < zep::KeyActivityFeed::eventCapacity / 2; ++i)
    {
        feed.changeKey (middleC, channelOne, true, time);
        feed.changeKey (middleC, channelOne, false, time);
    }

    feed.changeKey (70, channelOne, true, time);
    feed.changeKey (70, channelOne, false, time);
    feed.changeKey (72, channelOne, true, time);
    ASSERT_GT (feed.getDropCounter(), 0);
    ASSERT_FALSE (feed.isLit (70));
    ASSERT_TRUE (feed.isLit (72));

    // The second update comes 30 ms later, longer than any rise or fade, so each level must have
    // settled at 0 or 1.
    lights.update (feed, 10.0);
    lights.update (feed, 40.0);

    for (int note = 0; note < zep::KeyLights::numNotes; ++note)
        EXPECT_EQ (lights.displayLevel[(size_t) note], note == 72 ? 1.0f : 0.0f) << note;

    // Events still in the ring from before the overflow are not replayed afterwards.
    EXPECT_FALSE (lights.update (feed, 60.0));
}

TEST (KeyLights, ResyncLightsHeldKeysAtOnce)
{
    zep::KeyActivityFeed feed;
    feed.changeKey (48, channelOne, true, 5.0);
    feed.changeKey (50, zep::KeyActivityFeed::previewBit, true, 6.0);
    feed.changeKey (52, channelOne, true, 7.0);
    feed.changeKey (52, channelOne, false, 8.0);

    zep::KeyLights lights;
    // Key 50 went down only 4 ms earlier, within the 5 ms rise, so its full level shows that
    // resync skips the rise.
    lights.resync (feed, 10.0);

    for (int note = 0; note < zep::KeyLights::numNotes; ++note)
        EXPECT_EQ (lights.displayLevel[(size_t) note], note == 48 || note == 50 ? 1.0f : 0.0f) << note;

    // A replayed release of key 52 at 8 would still be fading at 11, so a level of 0 rules that
    // out.
    lights.update (feed, 11.0);
    EXPECT_EQ (lights.displayLevel[48], 1.0f) << "no stale note-on replayed";
    EXPECT_EQ (lights.displayLevel[52], 0.0f) << "no stale note-off replayed";
}
