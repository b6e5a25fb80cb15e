/*
 * Builds small MIDI files in memory and registers them as demo songs, to fix which files are
 * accepted, which of their events are kept and how long the song lasts. registerBytes gives each
 * file an empty song list, so one case can't affect another. Tempo and ticks a quarter are chosen
 * to put events on exact times at the edges of the limits. The last test goes through the player
 * instead and checks the order and the keys of the embedded songs.
 */
#include "processor/DemoSong.h"
#include "processor/DemoSongPlayer.h"
#include "processor/MidiFileFixtures.h"

#include <gtest/gtest.h>

namespace
{
using zep::test::at;
using zep::test::makeMidiFile;

// Makes controller events, which have no partner event to pair with, so count is exactly the
// number of events in the track. The remainder by 128 keeps the controller value in its 7-bit
// range.
std::vector<juce::MidiMessage> notes (int count, double ticksApart)
{
    std::vector<juce::MidiMessage> events;

    for (int i = 0; i < count; ++i)
        events.push_back (at (juce::MidiMessage::controllerEvent (1, 1, i % 128), i * ticksApart));

    return events;
}

struct Registered
{
    bool added = false;
    zep::DemoSong song;
};

Registered registerBytes (const juce::MemoryBlock& bytes)
{
    std::vector<zep::DemoSong> songs;
    juce::MidiBuffer blockBuffer;
    Registered result;
    result.added = zep::registerDemoSong (songs, "test.song", bytes.getData(), bytes.getSize(), blockBuffer);

    // The list started empty, so its last song is the one just added. After a refusal the song
    // stays default-constructed, and callers must look at added before they use it.
    if (result.added)
        result.song = songs.back();

    return result;
}

TEST (DemoSongRegistration, TableOfLimits)
{
    // 128 ticks a quarter at 120 bpm: a tick is 1/256 s, so 600 s is exact. 1000 ticks a quarter
    // at 60 bpm: a tick is 1 ms.
    auto metaOnly = makeMidiFile (96, 500000, { { at (juce::MidiMessage::textMetaEvent (1, "words"), 960.0) } });
    auto timeFormatZero = makeMidiFile (96, 500000, { notes (4, 10.0) });
    // Bytes 12 and 13 of a MIDI file hold the time division of its header. With 0 there, ticks
    // can't be turned into seconds.
    static_cast<char*> (timeFormatZero.getData())[12] = 0;
    static_cast<char*> (timeFormatZero.getData())[13] = 0;
    auto trailingBytes = makeMidiFile (96, 500000, { notes (4, 10.0) });
    trailingBytes.append ("xx", 2);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool added;
        double lengthSeconds;
    } cases[] = {
        { "event at 600.000 s",
          makeMidiFile (128, 500000, { { at (juce::MidiMessage::noteOn (1, 60, 0.5f), 153600.0) } }),
          true,
          600.0 },
        { "event at 600.001 s",
          makeMidiFile (1000, 1000000, { { at (juce::MidiMessage::noteOn (1, 60, 0.5f), 600001.0) } }),
          false,
          0.0 },
        { "10000 kept events", makeMidiFile (1000, 1000000, { notes (10000, 1.0) }), true, 9.999 },
        { "10001 kept events", makeMidiFile (1000, 1000000, { notes (10001, 1.0) }), false, 0.0 },
        { "meta events only", metaOnly, false, 0.0 },
        { "time format 0", timeFormatZero, false, 0.0 },
        { "bytes after the last track", trailingBytes, false, 0.0 },
        { "one event at 0 s",
          makeMidiFile (96, 500000, { { at (juce::MidiMessage::noteOn (1, 60, 0.5f), 0.0) } }),
          true,
          0.001 },
    };

    for (const auto& c : cases)
    {
        const auto result = registerBytes (c.bytes);
        EXPECT_EQ (result.added, c.added) << c.name;

        // The 0.0 beside a refused file is never compared. For accepted files the length is the
        // time of the last event: 10000 events 1 ms apart start at 0 and end at 9.999 s. A lone
        // event at 0 s still gives 0.001 s, so the length is not zero.
        if (c.added && result.added)
        {
            EXPECT_NEAR (result.song.lengthSeconds, c.lengthSeconds, 1.0e-9) << c.name;
        }
    }
}

TEST (DemoSongRegistration, KeepsOnlyChannelMessagesAndCountsTheOthersInTheLength)
{
    const auto bytes = makeMidiFile (1000,
                                     1000000,
                                     { { at (juce::MidiMessage::noteOn (1, 60, 0.5f), 0.0),
                                         at (juce::MidiMessage::programChange (1, 5), 100.0),
                                         at (juce::MidiMessage::channelPressureChange (1, 20), 200.0),
                                         at (juce::MidiMessage::pitchWheel (1, 9000), 300.0),
                                         at (juce::MidiMessage::noteOff (1, 60), 10000.0),
                                         at (juce::MidiMessage::textMetaEvent (1, "end"), 12000.0) } });

    const auto result = registerBytes (bytes);
    ASSERT_TRUE (result.added);
    // Six events go in and three stay. The program change, the channel pressure and the text are
    // dropped, yet the text at tick 12000 still sets the length: 12 s at 1 ms a tick.
    ASSERT_EQ (result.song.events.size(), 3u);
    EXPECT_TRUE (result.song.events[0].isNoteOn());
    EXPECT_TRUE (result.song.events[1].isPitchWheel());
    EXPECT_TRUE (result.song.events[2].isNoteOff());
    EXPECT_NEAR (result.song.lengthSeconds, 12.0, 1.0e-9) << "the song lasts until its last event of any kind";
}

TEST (DemoSongRegistration, EventsAtTheSameTimeKeepTheTrackOrder)
{
    const auto bytes = makeMidiFile (
        96,
        500000,
        { { at (juce::MidiMessage::noteOn (2, 64, 0.5f), 96.0) },
          { at (juce::MidiMessage::noteOn (3, 67, 0.5f), 96.0), at (juce::MidiMessage::noteOn (3, 48, 0.5f), 0.0) } });

    const auto result = registerBytes (bytes);
    ASSERT_TRUE (result.added);
    // Note 48 at tick 0 comes first although it is in the second track. Notes 64 and 67 share tick
    // 96, so the first track's 64 goes before 67. Tick 96 is one quarter of 500000 microseconds,
    // hence 0.5 s.
    ASSERT_EQ (result.song.events.size(), 3u);
    EXPECT_EQ (result.song.events[0].getNoteNumber(), 48);
    EXPECT_EQ (result.song.events[1].getNoteNumber(), 64);
    EXPECT_EQ (result.song.events[2].getNoteNumber(), 67);
    EXPECT_DOUBLE_EQ (result.song.events[1].getTimeStamp(), 0.5);
}

TEST (DemoSongRegistration, TheTenEmbeddedSongsRegisterInTheirOrder)
{
    zep::DemoSongPlayer player;
    player.registerEmbeddedSongs();

    ASSERT_EQ (player.getSongs().size(), 10u);
    EXPECT_EQ (player.getSongs().front().key, "preset.e7a5ea4522a8412d8623698f8ce5254a");
    EXPECT_EQ (player.getAboutPageSongIndex(), 9);
    EXPECT_EQ (player.indexOfSong ("preview.26100"), 8);
    EXPECT_EQ (player.indexOfSong ("preview.nothing"), -1);
}
} // namespace
