/*
 * Checks the demo songs embedded as MIDI data against the limits set for playing them: format,
 * event count, note range, channels and length. Each song is one row of a table, and the
 * parameterized tests run once per row. The rows are parsed afresh in each test, and times are
 * first converted from ticks to seconds where lengths matter. The last test compares the songs
 * with each other.
 */
#include <ZepUiData.h>
#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <set>

namespace
{
struct SongResource
{
    // Also becomes the suffix of the test name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* data;
    int size;
    int numTracks;
    int lowestNote; // the notes the presets of this song must cover
    int highestNote;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in messages. Without it,
// the raw bytes of the struct would appear.
void PrintTo (const SongResource& song, std::ostream* stream) { *stream << song.name; }

// Both ends are included, which makes 37 notes.
constexpr int toyLow = 48, toyHigh = 84;

// The row called "demo" is looked up by that name in the last test, where its length has limits of
// its own.
const SongResource songs[] = {
    { "childhoodcore", ZepUiData::childhoodcore_mid, ZepUiData::childhoodcore_midSize, 3, toyLow, toyHigh },
    { "modelbshortvideos", ZepUiData::modelbshortvideos_mid, ZepUiData::modelbshortvideos_midSize, 3, toyLow, toyHigh },
    { "modelx2", ZepUiData::modelx2_mid, ZepUiData::modelx2_midSize, 3, toyLow, toyHigh },
    { "modelx", ZepUiData::modelx_mid, ZepUiData::modelx_midSize, 3, toyLow, toyHigh },
    { "modelb", ZepUiData::modelb_mid, ZepUiData::modelb_midSize, 3, toyLow, toyHigh },
    { "gorgeousrack", ZepUiData::gorgeousrack_mid, ZepUiData::gorgeousrack_midSize, 4, 36, 96 },
    { "toweroncat", ZepUiData::toweroncat_mid, ZepUiData::toweroncat_midSize, 3, toyLow, toyHigh },
    { "bf528", ZepUiData::bf528_mid, ZepUiData::bf528_midSize, 3, toyLow, toyHigh },
    { "golden26100", ZepUiData::golden26100_mid, ZepUiData::golden26100_midSize, 3, 53, 89 },
    { "demo", ZepUiData::demo_mid, ZepUiData::demo_midSize, 3, toyLow, toyHigh },
};

// The channel messages the demo player keeps: note off and on, controllers, pitch bend.
bool isKeptByThePlayer (const juce::MidiMessage& message)
{
    const auto status = message.getRawData()[0];
    // The ranges cover all 16 channels of each kind. Left out are key pressure (0xa0), program
    // change (0xc0), channel pressure (0xd0) and the system and meta messages from 0xf0 up.
    return (status >= 0x80 && status <= 0x9f) || (status >= 0xb0 && status <= 0xbf)
           || (status >= 0xe0 && status <= 0xef);
}

bool read (const SongResource& song, juce::MidiFile& file, int& fileType, bool createMatchingNoteOffs = true)
{
    // The false makes the stream read the embedded data in place and not copy it.
    juce::MemoryInputStream stream (song.data, static_cast<size_t> (song.size), false);
    return file.readFrom (stream, createMatchingNoteOffs, &fileType);
}

struct SongFacts
{
    double lengthSeconds = 0.0;
    int keptEvents = 0;
};

// Needs a file already converted to seconds. In ticks, the length would be a meaningless number.
SongFacts factsOf (const juce::MidiFile& fileInSeconds)
{
    SongFacts facts;
    for (int track = 0; track < fileInSeconds.getNumTracks(); ++track)
    {
        for (const auto* holder : *fileInSeconds.getTrack (track))
        {
            // The latest time stamp of all tracks counts, whatever the event: a late meta event
            // lengthens the song as a note does.
            facts.lengthSeconds = std::max (facts.lengthSeconds, holder->message.getTimeStamp());
            facts.keptEvents += isKeptByThePlayer (holder->message) ? 1 : 0;
        }
    }
    return facts;
}

class DemoSongContent : public ::testing::TestWithParam<SongResource>
{
};
} // namespace

TEST_P (DemoSongContent, IsAFormatOneFileThePlayerAccepts)
{
    const auto& song = GetParam();
    juce::MidiFile file;
    int fileType = -1;
    ASSERT_TRUE (read (song, file, fileType));
    EXPECT_EQ (fileType, 1);
    // A positive value means ticks per quarter note, while SMPTE time formats are negative.
    EXPECT_EQ (file.getTimeFormat(), 96);
    EXPECT_EQ (file.getNumTracks(), song.numTracks);

    file.convertTimestampTicksToSeconds();

    for (int track = 0; track < file.getNumTracks(); ++track)
    {
        for (const auto* holder : *file.getTrack (track))
        {
            const auto seconds = holder->message.getTimeStamp();
            // Not-a-number and infinity are refused first. The upper limit is ten minutes.
            ASSERT_TRUE (std::isfinite (seconds) && seconds >= 0.0 && seconds <= 600.0) << "track " << track;
        }
    }

    const auto facts = factsOf (file);
    EXPECT_GE (facts.keptEvents, 1);
    EXPECT_LE (facts.keptEvents, 10000);
}

TEST_P (DemoSongContent, PlaysItsPartsOnOwnChannelsWithPedalAndBend)
{
    const auto& song = GetParam();
    juce::MidiFile file;
    int fileType = -1;
    ASSERT_TRUE (read (song, file, fileType));

    for (const auto* holder : *file.getTrack (0))
        EXPECT_FALSE (isKeptByThePlayer (holder->message)) << "the first track holds only names, tempo and metre";

    std::set<int> channels;
    // Counted over the whole song, so one part with pedal and another with bend are enough.
    int pedalEvents = 0, bendEvents = 0, notes = 0;

    for (int track = 1; track < file.getNumTracks(); ++track)
    {
        SCOPED_TRACE ("track " + juce::String (track));
        std::set<int> trackChannels;
        const auto& sequence = *file.getTrack (track);

        for (int index = 0; index < sequence.getNumEvents(); ++index)
        {
            const auto& message = sequence.getEventPointer (index)->message;
            if (!isKeptByThePlayer (message))
                continue;

            trackChannels.insert (message.getChannel());
            // The conditional operator binds more loosely than ||, so either pedal direction adds
            // 1.
            pedalEvents += message.isSustainPedalOn() || message.isSustainPedalOff() ? 1 : 0;
            bendEvents += message.isPitchWheel() ? 1 : 0;

            if (message.isNoteOn())
            {
                ++notes;
                EXPECT_GE (message.getNoteNumber(), song.lowestNote);
                EXPECT_LE (message.getNoteNumber(), song.highestNote);
                // The index is -1 for a note without an end, which would go on sounding.
                EXPECT_GE (sequence.getIndexOfMatchingKeyUp (index), 0) << "note " << message.getNoteNumber();
            }
        }

        // Fatal on purpose: with an empty set, the next line would dereference the end iterator.
        ASSERT_EQ (trackChannels.size(), 1u);
        // insert reports false when an earlier track already used the channel.
        EXPECT_TRUE (channels.insert (*trackChannels.begin()).second) << "channel shared with another track";
    }

    EXPECT_GE (notes, 30);
    EXPECT_GT (pedalEvents, 0);
    EXPECT_GT (bendEvents, 0);

    // A note that started again before it ended would make the reader invent note-offs.
    juce::MidiFile unpaired;
    // Reads the song again without added note-offs. A restarted note gives the paired version an
    // extra event, so equal counts show that nothing was added.
    ASSERT_TRUE (read (song, unpaired, fileType, false));
    for (int track = 0; track < file.getNumTracks(); ++track)
        EXPECT_EQ (unpaired.getTrack (track)->getNumEvents(), file.getTrack (track)->getNumEvents());
}

INSTANTIATE_TEST_SUITE_P (EmbeddedSongs,
                          DemoSongContent,
                          ::testing::ValuesIn (songs),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (DemoSongs, AboutPageSongIsTheLongestAtOneToTwoMinutes)
{
    // If no row were called "demo", demoLength would stay 0 and fail the checks at the end.
    double longestPreview = 0.0, demoLength = 0.0;

    for (const auto& song : songs)
    {
        SCOPED_TRACE (song.name);
        juce::MidiFile file;
        int fileType = -1;
        ASSERT_TRUE (read (song, file, fileType));
        file.convertTimestampTicksToSeconds();
        const auto length = factsOf (file).lengthSeconds;

        if (juce::String (song.name) == "demo")
        {
            demoLength = length;
        }
        else
        {
            // The other songs last 15 to 60 seconds, so the demo can tie with the longest only at
            // exactly 60, which the last check rules out.
            EXPECT_GE (length, 15.0);
            EXPECT_LE (length, 60.0);
            longestPreview = std::max (longestPreview, length);
        }
    }

    EXPECT_GE (demoLength, 60.0);
    EXPECT_LE (demoLength, 120.0);
    EXPECT_GT (demoLength, longestPreview);
}
