/*
 * Feeds hand-built MIDI bytes to the strict reader and checks what it refuses, the times it gives
 * events, and how much memory it takes. Most tests build the bytes in memory and go through read
 * to readStrictMidi; the last three write a file to disk and call readStrictMidiFile instead. The
 * memory tests run the reader in a forked child through endWithinAddressSpace, because an
 * address-space limit holds for a whole process. They build their input before the fork, so the
 * input is part of the child's starting size and only the reader's own growth is measured.
 */
#include "render/StrictMidiFile.h"
#include "support/SanitizedBuild.h"
#include "tools/MidiFileBytes.h"
#include "tools/SparseFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using zep::test::endOfTrack;
using zep::test::MidiFileBytes;
using zep::test::operator+;

juce::Result read (const MidiFileBytes& file, juce::MidiMessageSequence& sequence)
{
    return zep::render::readStrictMidi (file.bytes.data(), file.bytes.size(), sequence);
}

/** Runs read in a child process whose address space may grow by at most growth bytes; "" when
    read returns true there, else how the child ended (out of memory included).
*/
std::string endWithinAddressSpace (rlim_t growth, const std::function<bool()>& read)
{
    // The limit is set after the fork and so binds the child alone; the test runner and the tests
    // after this one keep their full address space.
    const auto child = ::fork();

    if (child == 0)
    {
        // The first number in statm is the process's total virtual size in pages, which is the
        // quantity RLIMIT_AS limits.
        long pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        // The child starts with all the mappings it inherited, including test data of tens of MiB,
        // so the allowance is added to the present size rather than used as the limit itself.
        const auto limit = static_cast<rlim_t> (pages * ::sysconf (_SC_PAGESIZE)) + growth;
        const rlimit addressSpace{ limit, limit };
        ::setrlimit (RLIMIT_AS, &addressSpace);
        try
        {
            // _Exit skips exit handlers, static destructors and stream flushing, all of which
            // belong to the parent's copy of the process. Status 0 means read returned true and 1
            // that it returned false; an allocation over the limit throws and ends in the handler
            // below.
            std::_Exit (read() ? 0 : 1);
        }
        catch (...)
        {
            std::_Exit (2); // out of memory; the child must never return into the test runner
        }
    }

    auto status = 0;

    // A failed fork gives -1, and the short-circuit keeps that from reaching waitpid, where -1
    // would mean any child.
    if (child < 0 || ::waitpid (child, &status, 0) != child)
        return "no child process";

    if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        return "";

    // A child whose read returned false gives "exit status 1", one that threw gives "exit status
    // 2", and one killed by a signal gives that signal's number.
    return WIFEXITED (status) ? "exit status " + std::to_string (WEXITSTATUS (status))
                              : "signal " + std::to_string (WTERMSIG (status));
}

struct RefusalCase
{
    const char* name;
    MidiFileBytes file;
    // A fragment that the error message must contain, not the whole message.
    const char* reason;
};

TEST (StrictMidiFile, RefusesWhatCannotBeTimedOrReadExactly)
{
    // Delta time 0, note-on for channel 1, key 60, velocity 100.
    const std::vector<std::uint8_t> noteOn{ 0x00, 0x90, 60, 100 };
    // An SMPTE division holds the negated frame rate in its high byte and the ticks per frame in
    // its low byte: 0xe9 is -23, a rate the format does not have, and 0xe700 is 25 frames with 0
    // ticks each. The system-exclusive length ff ff ff 7f is 268435455, the largest a
    // variable-length number can give, and the meta event declares 0x40, or 64, bytes but has one.
    const RefusalCase cases[] = {
        { "division 0", MidiFileBytes (0).track (noteOn + endOfTrack), "time division is 0" },
        { "SMPTE frame rate 23", MidiFileBytes (0xe904).track (noteOn + endOfTrack), "SMPTE time division" },
        { "SMPTE no ticks per frame", MidiFileBytes (0xe700).track (noteOn + endOfTrack), "SMPTE time division" },
        { "tempo 0",
          MidiFileBytes (480).track (std::vector<std::uint8_t>{ 0x00, 0xff, 0x51, 0x03, 0, 0, 0 } + noteOn
                                     + endOfTrack),
          "tempo of 0" },
        { "track begins without status",
          MidiFileBytes (480).track (std::vector<std::uint8_t>{ 0x00, 60, 100 } + endOfTrack),
          "track begins without a status byte" },
        { "sysex past track end",
          MidiFileBytes (480).track (std::vector<std::uint8_t>{ 0x00, 0xf0, 0xff, 0xff, 0xff, 0x7f, 0x01, 0xf7 }
                                     + noteOn + endOfTrack),
          "system-exclusive length runs past the end of the track" },
        { "meta past track end",
          MidiFileBytes (480).track (std::vector<std::uint8_t>{ 0x00, 0xff, 0x01, 0x40, 'a' }),
          "meta event's length runs past the end of the track" },
        { "track past file end", MidiFileBytes (480).track (noteOn, 1000), "runs past the end of the file" },
        { "note cut short", MidiFileBytes (480).track ({ 0x00, 0x90, 60 }), "runs past the end of the track" },
        { "status as data", MidiFileBytes (480).track ({ 0x00, 0x90, 60, 0x90 }), "as data" },
        { "not a MIDI file",
          []
          {
              // Changing the first byte spoils the MThd id and leaves the rest of the header
              // intact.
              MidiFileBytes f (480);
              f.bytes[0] = 'X';
              return f;
          }(),
          "no MThd" },
        { "no track", MidiFileBytes (480), "no track" },
    };

    for (const auto& testCase : cases)
    {
        juce::MidiMessageSequence sequence;
        const auto result = read (testCase.file, sequence);
        EXPECT_TRUE (result.failed()) << testCase.name;
        EXPECT_TRUE (result.getErrorMessage().contains (testCase.reason))
            << testCase.name << ": " << result.getErrorMessage();
    }
}

TEST (StrictMidiFile, TimesEventsByTheTempoMapAcrossTracks)
{
    // Conductor: 120 bpm, then 60 bpm from tick 960. Part: notes with running status.
    MidiFileBytes file (480, 1, 2);
    // The tempos are in microseconds per quarter: 07 a1 20 is 500000 (120 bpm) and 0f 42 40 is
    // 1000000 (60 bpm). The delta time 87 40 is 7 * 128 + 64 = 960 ticks.
    file.track (std::vector<std::uint8_t>{
                    0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x87, 0x40, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40 }
                + endOfTrack);
    // Only the first note carries the status 0x91. The next event, 960 ticks later, is key 60 at
    // velocity 0, which counts as a note-off; the last comes 83 60 = 3 * 128 + 96 = 480 ticks
    // after it. The tempo change lies in the other track, so these times come out right only if
    // tempo applies across tracks.
    file.track (std::vector<std::uint8_t>{ 0x00, 0x91, 60, 100, 0x87, 0x40, 60, 0, 0x83, 0x60, 62, 100 } + endOfTrack);

    juce::MidiMessageSequence sequence;
    ASSERT_TRUE (read (file, sequence).wasOk());

    std::vector<std::pair<double, int>> notes;

    for (const auto* event : sequence)
        if (event->message.isNoteOnOrOff())
            notes.emplace_back (event->message.getTimeStamp(), event->message.getRawData()[0]);

    // Fatal on a mismatch, since the lines below index three entries.
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_DOUBLE_EQ (notes[0].first, 0.0);
    EXPECT_DOUBLE_EQ (notes[1].first, 1.0); // 960 ticks at 120 bpm
    EXPECT_DOUBLE_EQ (notes[2].first, 2.0); // then 480 ticks at 60 bpm
    EXPECT_EQ (notes[1].second, 0x91); // running status kept its track's status
    EXPECT_EQ (notes[2].second, 0x91);
}

TEST (StrictMidiFile, TimesSmpteDivisionsInFramesAndTicks)
{
    // 25 frames per second, 40 ticks per frame: 1000 ticks per second.
    MidiFileBytes file (0xe728);
    // The delta time 87 68 is 7 * 128 + 104 = 1000 ticks, so the note-off falls at exactly one
    // second.
    file.track (std::vector<std::uint8_t>{ 0x00, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 0 } + endOfTrack);

    juce::MidiMessageSequence sequence;
    ASSERT_TRUE (read (file, sequence).wasOk());
    EXPECT_DOUBLE_EQ (sequence.getEventPointer (1)->message.getTimeStamp(), 1.0);
}

TEST (StrictMidiFile, PassesCompleteSystemExclusiveMessagesOn)
{
    MidiFileBytes file (480);
    // The length 3 counts the bytes after f0, including the closing f7.
    file.track (std::vector<std::uint8_t>{ 0x00, 0xf0, 0x03, 0x7e, 0x01, 0xf7, 0x00, 0x90, 60, 100 } + endOfTrack);

    juce::MidiMessageSequence sequence;
    ASSERT_TRUE (read (file, sequence).wasOk());
    ASSERT_GE (sequence.getNumEvents(), 2);
    EXPECT_TRUE (sequence.getEventPointer (0)->message.isSysEx());
    // JUCE leaves out both the f0 and the f7, so 7e 01 remain.
    EXPECT_EQ (sequence.getEventPointer (0)->message.getSysExDataSize(), 2);
    EXPECT_TRUE (sequence.getEventPointer (1)->message.isNoteOn());
}

TEST (StrictMidiFile, TakesMemoryByTheTracksItReadsNotByTheFileSize)
{
    if (zep::test::isSanitizedBuild)
        GTEST_SKIP() << "a sanitizer's shadow memory makes an address-space limit meaningless";

    const std::vector<std::uint8_t> notes{ 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 };

    // A valid file that is almost all one 64 MiB chunk of an unknown type, then a short track.
    MidiFileBytes unknownChunk (480);
    // Chunk lengths are big-endian: 04 00 00 00 is 64 MiB, the number of zero bytes added next.
    unknownChunk.append ({ 'X', 'u', 'n', 'k', 0x04, 0x00, 0x00, 0x00 });
    unknownChunk.bytes.resize (unknownChunk.bytes.size() + 0x04000000);
    unknownChunk.track (notes + endOfTrack);

    // A valid file whose one track is almost all one 32 MiB text event: few events, many bytes.
    std::vector<std::uint8_t> text{ 0x00, 0xff, 0x01, 0x90, 0x80, 0x80, 0x00 };
    // The length 90 80 80 00 is 16 * 2^21 = 0x02000000, so the text must grow by exactly that much
    // for the notes to begin where the event ends.
    text.resize (text.size() + 0x02000000, 'x');
    const auto longText = MidiFileBytes (480).track (text + notes + endOfTrack);

    const struct
    {
        const char* name;
        // A reference, so that the table does not copy files of tens of MiB; both files must
        // outlive it.
        const MidiFileBytes& file;
        // Counts the end-of-track event too: note-on, note-off and end make 3, and the text event
        // makes 4.
        int events;
    } rows[] = { { "an unknown chunk", unknownChunk, 3 }, { "a long text in a track", longText, 4 } };

    for (const auto& row : rows)
    {
        // Room made for events by the size of the file or of a track would take several times
        // the 128 MiB the reader may take.
        EXPECT_EQ (endWithinAddressSpace (128 << 20,
                                          [&]
                                          {
                                              // The sequence lives in the child and is lost with
                                              // it, so the event count has to be checked here and
                                              // folded into the returned bool.
                                              juce::MidiMessageSequence sequence;
                                              return read (row.file, sequence).wasOk()
                                                     && sequence.getNumEvents() == row.events;
                                          }),
                   "")
            << row.name;
    }
}

TEST (StrictMidiFile, AFileIsCheckedByItsHeaderFirstAndRefusedUnreadBeyondTheSizeLimit)
{
    const auto folder = juce::File::createTempFile ("midi");
    ASSERT_TRUE (folder.createDirectory());
    // The sizes follow the reader's constant, but the expected messages spell out 64 MiB and must
    // be changed along with it.
    const auto limit = (long long) zep::render::maximumMidiFileBytes;
    const auto valid = MidiFileBytes (480).track (std::vector<std::uint8_t>{ 0x00, 0x90, 60, 100 } + endOfTrack).bytes;
    // The valid file, then the header of a chunk of an unknown type that fills the file to the limit.
    auto fillingChunk = valid;
    // The 8 bytes are the chunk's own id and length, so valid file, chunk header and chunk body
    // add up to the limit exactly.
    const auto fill = static_cast<std::uint32_t> (limit - (long long) valid.size() - 8);
    fillingChunk.insert (fillingChunk.end(),
                         { 'X',
                           'u',
                           'n',
                           'k',
                           (std::uint8_t) (fill >> 24),
                           (std::uint8_t) (fill >> 16),
                           (std::uint8_t) (fill >> 8),
                           (std::uint8_t) fill });

    // The zeros are as oversized as the grown file but must be refused for their missing header,
    // which shows that the header is checked before the size. One byte over 64 MiB is reported as
    // 65 MiB because the size is rounded up.
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> start;
        long long size;
        const char* reason; // empty when read
    } cases[] = {
        { "2 GiB of zeros", {}, 2LL << 30, "not a Standard MIDI File (no MThd header)" },
        { "a valid file grown to 2 GiB",
          valid,
          2LL << 30,
          "the file is 2048 MiB, more than the 64 MiB a MIDI file may take; it is not read" },
        { "a byte beyond the limit",
          valid,
          limit + 1,
          "the file is 65 MiB, more than the 64 MiB a MIDI file may take; it is not read" },
        { "at the limit", fillingChunk, limit, "" },
    };

    for (const auto& testCase : cases)
    {
        const auto file = folder.getChildFile ("file.mid");
        ASSERT_TRUE (zep::test::writeSparseFile (file, testCase.start, testCase.size)) << testCase.name;
        juce::MidiMessageSequence sequence;
        const auto read = zep::render::readStrictMidiFile (file, sequence);

        // Unlike the in-memory refusals, the whole message is compared, with the file's path in
        // front.
        if (juce::String (testCase.reason).isEmpty())
            EXPECT_TRUE (read.wasOk()) << testCase.name << ": " << read.getErrorMessage();
        else
            EXPECT_EQ (read.getErrorMessage(), file.getFullPathName() + ": " + testCase.reason) << testCase.name;
    }

    folder.deleteRecursively();
}

TEST (StrictMidiFile, AFileIsReadOnlyWhereItsTracksAre)
{
    if (zep::test::isSanitizedBuild)
        GTEST_SKIP() << "a sanitizer's shadow memory makes an address-space limit meaningless";

    // A track, then one 60 MiB chunk of an unknown type, then a track.
    const std::vector<std::uint8_t> notes{ 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 };
    MidiFileBytes start (480, 1, 2);
    start.track (notes + endOfTrack);
    const auto unknownLength = 60u << 20;
    start.append ({ 'X', 'u', 'n', 'k', (std::uint8_t) (unknownLength >> 24), 0, 0, 0 });
    const auto file = juce::File::createTempFile (".mid");
    ASSERT_TRUE (zep::test::writeSparseFile (file, start.bytes, (long long) start.bytes.size() + unknownLength));
    {
        // JUCE opens an existing file without truncating it, so the bytes already there stay. The
        // enclosing block closes the stream, and so flushes it, before the file is read.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.setPosition ((juce::int64) start.bytes.size() + unknownLength);
        const auto last = MidiFileBytes (480).track (notes + endOfTrack);
        // Skips the 14-byte MThd chunk (id, length and 6 bytes of data) so that only the track is
        // added to the file.
        out.write (last.bytes.data() + 14, last.bytes.size() - 14);
    }

    // Reading the file's 60 MiB chunk would take several times the 16 MiB the reader may take.
    EXPECT_EQ (endWithinAddressSpace (16 << 20,
                                      [&]
                                      {
                                          // Two tracks of note-on, note-off and end of track make
                                          // the 6 events, so the track at the far end of the file
                                          // must have been reached.
                                          juce::MidiMessageSequence sequence;
                                          return zep::render::readStrictMidiFile (file, sequence).wasOk()
                                                 && sequence.getNumEvents() == 6;
                                      }),
               "");
    file.deleteFile();
}

TEST (StrictMidiFile, RefusalNamesTheFile)
{
    const auto file = juce::File::createTempFile (".mid");
    // A header with division 0 and no track: enough to be refused, whichever fault is reported, as
    // only the start of the message is checked.
    const MidiFileBytes bytes (0);
    file.replaceWithData (bytes.bytes.data(), bytes.bytes.size());
    juce::MidiMessageSequence sequence;
    const auto result = zep::render::readStrictMidiFile (file, sequence);
    // Deleted before the check; the File object still holds the path that the message is compared
    // with.
    file.deleteFile();
    EXPECT_TRUE (result.getErrorMessage().startsWith (file.getFullPathName())) << result.getErrorMessage();
}
} // namespace
