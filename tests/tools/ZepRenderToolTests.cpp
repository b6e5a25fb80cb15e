#include "support/SanitizedBuild.h"
#include "tools/MidiFileBytes.h"
#include "tools/SparseFile.h"
#include "tools/WavFileBytes.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef ZEP_RENDER_TOOL

namespace
{
using zep::test::endOfTrack;
using zep::test::MidiFileBytes;
using zep::test::operator+;
using zep::test::WavFileBytes;

struct ToolRun
{
    int exitStatus = -1;
    juce::String output, errors;
    /** The signal that ended the tool, 0 when it exited. */
    int terminatingSignal = 0;
    /** The tool was still running at the deadline and was killed. */
    bool timedOut = false;
};

/** What the tool may use: its address space (left alone in the sanitizer builds, which reserve
    far more than any limit), the size of any file it writes unless a case sets less, and the time
    it may take before it is killed as hung.
*/
constexpr rlim_t toolAddressSpaceLimit = rlim_t{ 1 } << 30;
constexpr long toolFileSizeLimit = 1L << 30;
constexpr double toolDeadlineSeconds = 120.0;

/** The temporary file the tool writes beside out.wav in the folder or a folder within it, once it
    holds audio.
*/
bool isWritingAudio (const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, ".out.wav-*", juce::File::findFiles))
        if (entry.getFileSize() > 44)
            return true;

    return false;
}

/** Runs zep_render in folder with the arguments, within the address-space limit and the deadline;
    fileSizeLimit, when positive, limits the files it may write further (as a full disk would).
    Once the tool writes audio to an out.wav, onceWriting (when given) is called with its process,
    then signalWhileWriting (when given) is sent to it.
*/
ToolRun runTool (const juce::File& folder,
                 const juce::StringArray& arguments,
                 long fileSizeLimit = 0,
                 int signalWhileWriting = 0,
                 const std::function<void (pid_t)>& onceWriting = {})
{
    const auto outputFile = folder.getChildFile (".stdout"), errorFile = folder.getChildFile (".stderr");
    std::vector<std::string> strings{ ZEP_RENDER_TOOL };

    for (const auto& argument : arguments)
        strings.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& string : strings)
        argv.push_back (string.data());

    argv.push_back (nullptr);
    const auto child = ::fork();

    if (child == 0)
    {
        ::chdir (folder.getFullPathName().toRawUTF8());
        const auto out = ::open (outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto err = ::open (errorFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2 (out, 1);
        ::dup2 (err, 2);

        {
            const auto bytes = (rlim_t) (fileSizeLimit > 0 ? fileSizeLimit : toolFileSizeLimit);
            std::signal (SIGXFSZ, SIG_IGN);
            const rlimit limit{ bytes, bytes };
            ::setrlimit (RLIMIT_FSIZE, &limit);
        }

        if (!zep::test::isSanitizedBuild)
        {
            const rlimit limit{ toolAddressSpaceLimit, toolAddressSpaceLimit };
            ::setrlimit (RLIMIT_AS, &limit);
        }

        // The tool hears the signals as a user would send them, even when this run ignores them.
        std::signal (SIGINT, SIG_DFL);
        std::signal (SIGTERM, SIG_DFL);
        sigset_t none;
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    ToolRun run;
    auto status = 0;
    auto signalSent = signalWhileWriting == 0 && !onceWriting;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + toolDeadlineSeconds * 1000.0;

    while (::waitpid (child, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            run.timedOut = true;
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            break;
        }

        if (!signalSent && isWritingAudio (folder))
        {
            if (onceWriting)
                onceWriting (child);

            signalSent = signalWhileWriting == 0 || ::kill (child, signalWhileWriting) == 0;
        }

        ::usleep (2000);
    }

    run.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    run.terminatingSignal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    run.output = outputFile.loadFileAsString();
    run.errors = errorFile.loadFileAsString();
    outputFile.deleteFile();
    errorFile.deleteFile();
    return run;
}

void writeMidi (const juce::File& file, const MidiFileBytes& midi)
{
    file.replaceWithData (midi.bytes.data(), midi.bytes.size());
}

/** Writes a 32-bit floating-point WAV file of the audio at the rate. */
void writeResponse (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        file.createOutputStream().release(), sampleRate, (unsigned) audio.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** The audio of a WAV file (no channels when it cannot be read). */
juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio;

    if (reader != nullptr)
    {
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    }

    return audio;
}

/** The energy of a - b over numSamples frames from the given starts, in dB relative to b's. */
double differenceDb (const juce::AudioBuffer<float>& a,
                     int startA,
                     const juce::AudioBuffer<float>& b,
                     int startB,
                     int numSamples)
{
    double difference = 0.0, reference = 0.0;

    for (int channel = 0; channel < b.getNumChannels(); ++channel)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = a.getSample (channel, startA + i), y = b.getSample (channel, startB + i);
            difference += (x - y) * (x - y);
            reference += y * y;
        }
    }

    return 10.0 * std::log10 ((difference + 1.0e-30) / (reference + 1.0e-30));
}

double wavSeconds (const juce::File& file)
{
    juce::WavAudioFormat wav;
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return -1.0;

    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    return reader != nullptr ? (double) reader->lengthInSamples / reader->sampleRate : -1.0;
}

class ZepRenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("zeprender");
        ASSERT_TRUE (folder.createDirectory());
        // One note of a quarter at 120 bpm; one held forever; one at tick 0 only.
        writeMidi (
            folder.getChildFile ("note.mid"),
            MidiFileBytes (480).track ({ 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00 }));
        writeMidi (folder.getChildFile ("held.mid"),
                   MidiFileBytes (480).track (std::vector<std::uint8_t>{ 0x00, 0x90, 60, 100 } + endOfTrack));
        writeMidi (folder.getChildFile ("division0.mid"),
                   MidiFileBytes (0).track (std::vector<std::uint8_t>{ 0x00, 0x90, 60, 100 } + endOfTrack));
        writeMidi (folder.getChildFile ("tempo0.mid"),
                   MidiFileBytes (480).track (
                       std::vector<std::uint8_t>{ 0x00, 0xff, 0x51, 0x03, 0, 0, 0, 0x00, 0x90, 60, 100 } + endOfTrack));
        writeMidi (folder.getChildFile ("nostatus.mid"),
                   MidiFileBytes (480).track (std::vector<std::uint8_t>{ 0x00, 60, 100 } + endOfTrack));
        writeMidi (folder.getChildFile ("sysex.mid"),
                   MidiFileBytes (480).track (std::vector<std::uint8_t>{ 0x00, 0xf0, 0xff, 0xff, 0xff, 0x7f, 0xf7 }
                                              + endOfTrack));
        ASSERT_TRUE (folder.getChildFile ("old.wav").replaceWithText ("the old file"));
        ASSERT_TRUE (folder.getChildFile ("empty").createDirectory());

        // Speaker responses whose headers claim what no file this size holds: 65535 channels; 4096
        // channels of floating point whose frame outgrows any read; a chunk of nearly 4 GiB; the
        // longest response at 1 kHz, small on disk but 48 times larger once played at 48 kHz.
        writeWav ("channels65535.wav", WavFileBytes().format (1, 0xffff, 48000, 16).chunk ("data", 4, 4));
        writeWav ("channels4096.wav", WavFileBytes().format (3, 4096, 48000, 32).chunk ("data", 65536, 16));
        writeWav ("hugechunk.wav",
                  WavFileBytes().format (1, 1, 48000, 16).chunk ("bext", 0xfffffff0u, 0).chunk ("data", 4, 4));
        writeWav ("at1khz.wav", WavFileBytes().format (3, 1, 1000, 32).chunk ("data", 4u << 20, 4u << 20));
        ASSERT_EQ (::mkfifo (folder.getChildFile ("fifo").getFullPathName().toRawUTF8(), 0644), 0);

        rememberFixtures();
    }

    void writeWav (const char* name, const WavFileBytes& wav)
    {
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (wav.bytes.data(), wav.bytes.size()));
    }

    void TearDown() override { folder.deleteRecursively(); }

    /** Every path in the folder and its subfolders (links are not followed), with what tells
        whether it was replaced or written: its kind, inode, size and time of change.
    */
    std::map<juce::String, std::vector<long long>> folderContents() const
    {
        std::map<juce::String, std::vector<long long>> contents;

        for (const auto& entry : juce::RangedDirectoryIterator (
                 folder, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
        {
            struct stat status
            {
            };

            if (::lstat (entry.getFile().getFullPathName().toRawUTF8(), &status) == 0)
                contents[entry.getFile().getRelativePathFrom (folder)] = { (long long) status.st_mode,
                                                                           (long long) status.st_ino,
                                                                           (long long) status.st_size,
                                                                           (long long) status.st_mtim.tv_sec,
                                                                           (long long) status.st_mtim.tv_nsec };
        }

        return contents;
    }

    /** Takes what the folder holds now as the fixtures. */
    void rememberFixtures() { fixtures = folderContents(); }

    /** Every path in the folder that is not a fixture (files left behind). */
    juce::StringArray newFiles() const
    {
        juce::StringArray names;

        for (const auto& [name, status] : folderContents())
            if (fixtures.count (name) == 0 && name != "out.wav")
                names.add (name);

        return names;
    }

    /** The fixtures that are gone, replaced or written (inputs a run must leave alone). */
    juce::StringArray changedFixtures() const
    {
        const auto now = folderContents();
        juce::StringArray names;

        for (const auto& [name, status] : fixtures)
            if (const auto found = now.find (name); found == now.end() || found->second != status)
                names.add (name);

        return names;
    }

    juce::File folder;
    std::map<juce::String, std::vector<long long>> fixtures;
};

/** A quarter note from time 0, then an event (its bytes after the delta time) delta ticks after the note's end. */
MidiFileBytes noteThenEventAfter (std::uint32_t delta, const std::vector<std::uint8_t>& event)
{
    std::vector<std::uint8_t> track{ 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0 };
    track.insert (track.end(),
                  { static_cast<std::uint8_t> (0x80 | (delta >> 21)),
                    static_cast<std::uint8_t> (0x80 | ((delta >> 14) & 0x7f)),
                    static_cast<std::uint8_t> (0x80 | ((delta >> 7) & 0x7f)),
                    static_cast<std::uint8_t> (delta & 0x7f) });
    return MidiFileBytes (480).track (track + event);
}

/** The longest delta time a file can give. */
constexpr std::uint32_t longestDelta = 0x0fffffff;

TEST_F (ZepRenderTool, EachFailureSaysWhyExitsNonZeroAndLeavesNoFileBehind)
{
    const struct
    {
        const char* commandLine;
        int exitStatus;
        const char* message;
        long fileSizeLimit = 0;
        /** Sent to the tool once it writes audio; the tool must then end by that signal. */
        int signalWhileWriting = 0;
    } cases[] = {
        { "--midi note.mid --out empty", 1, "empty exists and is not a regular file" },
        { "--midi note.mid --out /dev/null", 1, "/dev/null exists and is not a regular file" },
        { "--midi note.mid --out old.wav", 1, "cannot write", 64 * 1024 },
        { "--midi note.mid --out out.wav --rate 48000abc",
          2,
          "zep_render: --rate: '48000abc' is not a whole number of Hz from 8000 to 384000\nusage:" },
        { "--midi note.mid --out out.wav --rate 44100.9", 2, "--rate: '44100.9'" },
        { "--midi note.mid --out out.wav --set masterGainDb=1.2.3", 2, "--set masterGainDb: '1.2.3' is not a number" },
        { "--midi note.mid --out out.wav --set noSuchParameter=1", 2, "unknown parameter id noSuchParameter" },
        { "--midi division0.mid --out out.wav", 1, "division0.mid: the time division is 0" },
        { "--midi tempo0.mid --out out.wav", 1, "tempo0.mid: track 1 (byte 23): a tempo of 0" },
        { "--midi nostatus.mid --out out.wav",
          1,
          "nostatus.mid: track 1 (byte 23): the track begins without a status byte" },
        { "--midi sysex.mid --out out.wav", 1, "sysex.mid: track 1 (byte 23): a system-exclusive length runs past" },
        { "--midi missing.mid --out out.wav", 1, "cannot read" },
        { "--midi note.mid --out out.wav --set irIndex=1", 2, "irIndex=1 names no loaded response (0 loaded" },
        { "--midi note.mid --out out.wav --set irEnabled=1", 2, "irEnabled=1 needs a speaker response" },
        { "--midi note.mid --out out.wav --ir missing.wav", 1, "cannot open the speaker response" },
        { "--all old.wav", 1, "--all: cannot create the folder" },
        // A last note far beyond what a WAV file holds is refused before anything is rendered (the
        // file-size limit only keeps a failing run from filling the disk).
        { "--midi late.mid --out out.wav",
          1,
          "the last event played is at 279621 s; with the voices and tail that may follow it, the render could be "
          "longer than the 14913 s a WAV file holds at 48000 Hz",
          64 * 1024 * 1024 },
        // Times whose sample positions do not fit 64 bits are refused, not wrapped into an empty render.
        { "--midi overflow.mid --out out.wav", 1, "could be longer than the 14913 s a WAV file holds", 1024 * 1024 },
        // A million note-ons at one tick play through the first block in time, then the full disk stops it.
        { "--midi burst.mid --out old.wav", 1, "cannot write", 64 * 1024 },
        // An output that is one of the inputs, by its name or through links.
        { "--midi note.mid --out note.mid", 2, "note.mid is the input file" },
        { "--midi symbolic.mid --out hard.mid", 2, "is the input file" },
        { "--midi note.mid --out here/note.mid", 2, "is the input file" },
        { "--midi note.mid --out old.wav --ir old.wav", 2, "old.wav is the input file" },
        // A large chunk of an unknown type is skipped without room being made for it.
        { "--midi chunk.mid --out out.wav", 1, "chunk.mid: track 1 (byte 33554463): the track begins without" },
        { "--midi note.mid --out out.wav --set filterType=2.5", 2, "filterType=2.5: this parameter takes a whole" },
        { "--midi note.mid --midi held.mid --out out.wav", 2, "--midi is given more than once" },
        { "--midi note.mid --out out.wav --out old.wav", 2, "--out is given more than once" },
        { "--midi note.mid --out x.wav/", 2, "--out: 'x.wav/' ends in a slash" },
        { "--all linked", 1, "report.md exists and is not a regular file" },
        { "--all occupied", 1, "report.csv exists and is not a regular file" },
        { "--midi note.mid --out out.wav --ir channels65535.wav",
          1,
          "channels65535.wav has 65535 channels; a speaker response has 1 or 2" },
        { "--midi note.mid --out out.wav --ir channels4096.wav",
          1,
          "channels4096.wav has 4096 channels; a speaker response has 1 or 2" },
        { "--midi note.mid --out out.wav --ir hugechunk.wav",
          1,
          "hugechunk.wav: the chunk 'bext' at byte 36 runs past the end of the file" },
        { "--midi note.mid --out out.wav --ir at1khz.wav",
          1,
          "the speaker responses would take 192 MiB played at 48000 Hz, more than the speaker stage's 64 MiB" },
        { "--midi note.mid --out out.wav --ir fifo", 1, "fifo is a FIFO, not a regular file" },
        { "--midi fifo --out out.wav", 1, "fifo is a FIFO, not a regular file" },
        { "--midi held.mid --out out.wav --rate 384000", 128 + SIGTERM, "", 0, SIGTERM },
        { "--midi held.mid --out out.wav --rate 384000", 128 + SIGINT, "", 0, SIGINT },
        // A speaker response lasting far longer than a loudspeaker rings is refused before its
        // audio is read, at every rate: played at 384 kHz this one would hold a short note up
        // for half an hour.
        { "--midi note.mid --out out.wav --ir long.wav --set irEnabled=1 --set irIndex=1 --rate 384000",
          1,
          "long.wav lasts 43.690 s (43690 samples at 1000 Hz), longer than the 3 s a speaker response may last" },
        { "--midi note.mid --out out.wav --ir long.wav --set irEnabled=1 --set irIndex=1",
          1,
          "long.wav lasts 43.690 s (43690 samples at 1000 Hz), longer than the 3 s a speaker response may last" },
        // A MIDI file's header is checked before anything else of it is read, and one larger than
        // the limit is refused unread.
        { "--midi zeros.mid --out out.wav", 1, "zeros.mid: not a Standard MIDI File (no MThd header)" },
        { "--midi huge.mid --out out.wav",
          1,
          "huge.mid: the file is 2048 MiB, more than the 64 MiB a MIDI file may take; it is not read" },
    };

    // A response that rings for 43.69 s at 1 kHz: 17 million samples at 384 kHz, still within the
    // speaker stage's memory.
    juce::AudioBuffer<float> ringing (1, 43690);

    for (int i = 0; i < ringing.getNumSamples(); ++i)
        ringing.setSample (0, i, 0.5f * std::exp (-0.0001f * (float) i) * std::sin (0.3f * (float) i));

    writeResponse (folder.getChildFile ("long.wav"), ringing, 1000.0);
    // 2 GiB files that take no disk: zeros, and a valid file followed by zeros.
    ASSERT_TRUE (zep::test::writeSparseFile (folder.getChildFile ("zeros.mid"), {}, 2LL << 30));
    ASSERT_TRUE (zep::test::writeSparseFile (
        folder.getChildFile ("huge.mid"),
        MidiFileBytes (480).track (std::vector<std::uint8_t>{ 0x00, 0x90, 60, 100 } + endOfTrack).bytes,
        2LL << 30));

    writeMidi (folder.getChildFile ("late.mid"), noteThenEventAfter (longestDelta, { 0x80, 62, 0 }));

    // A note at time 0, then note-offs each a longest delta later: at 1 tick per quarter and the
    // slowest tempo some 4.5e9 s apart.
    std::vector<std::uint8_t> overflow{ 0x00, 0xff, 0x51, 0x03, 0xff, 0xff, 0xff, 0x00, 0x90, 60, 100 };

    for (int i = 0; i < 50'000; ++i)
        overflow.insert (overflow.end(), { 0xff, 0xff, 0xff, 0x7f, 60, 0 });

    writeMidi (folder.getChildFile ("overflow.mid"), MidiFileBytes (1).track (overflow + endOfTrack));

    std::vector<std::uint8_t> burst{ 0x00, 0x90, 0, 100 };

    for (int i = 1; i < 1'000'000; ++i)
        burst.insert (burst.end(), { 0x00, static_cast<std::uint8_t> (i % 128), 100 });

    writeMidi (folder.getChildFile ("burst.mid"), MidiFileBytes (480).track (burst + endOfTrack));

    MidiFileBytes chunk (480);
    chunk.append ({ 'X', 'u', 'n', 'k', 0x02, 0x00, 0x00, 0x00 });
    chunk.bytes.resize (chunk.bytes.size() + 0x02000000);
    writeMidi (folder.getChildFile ("chunk.mid"),
               chunk.track (std::vector<std::uint8_t>{ 0x00, 60, 100 } + endOfTrack));

    const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName(); };
    ASSERT_EQ (::link (path ("note.mid").toRawUTF8(), path ("hard.mid").toRawUTF8()), 0);
    ASSERT_TRUE (folder.getChildFile ("note.mid").createSymbolicLink (folder.getChildFile ("symbolic.mid"), false));
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("here"), false));
    ASSERT_TRUE (folder.getChildFile ("linked").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("old.wav").createSymbolicLink (folder.getChildFile ("linked/report.md"), false));
    ASSERT_TRUE (folder.getChildFile ("occupied/report.csv").createDirectory());
    rememberFixtures();

    for (const auto& testCase : cases)
    {
        const auto run = runTool (folder,
                                  juce::StringArray::fromTokens (testCase.commandLine, " ", ""),
                                  testCase.fileSizeLimit,
                                  testCase.signalWhileWriting);
        EXPECT_FALSE (run.timedOut) << testCase.commandLine;
        EXPECT_EQ (run.exitStatus, testCase.exitStatus) << testCase.commandLine << "\n" << run.errors;
        EXPECT_EQ (run.terminatingSignal, testCase.signalWhileWriting) << testCase.commandLine << "\n" << run.errors;
        EXPECT_TRUE (run.errors.contains (testCase.message)) << testCase.commandLine << "\n" << run.errors;
        EXPECT_FALSE (run.output.contains ("rendered")) << testCase.commandLine;
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists()) << testCase.commandLine;
        EXPECT_EQ (folder.getChildFile ("old.wav").loadFileAsString(), "the old file") << testCase.commandLine;
        EXPECT_TRUE (folder.getChildFile ("empty").isDirectory()) << testCase.commandLine;
        EXPECT_TRUE (newFiles().isEmpty()) << testCase.commandLine << ": " << newFiles().joinIntoString (", ");
        EXPECT_TRUE (changedFixtures().isEmpty())
            << testCase.commandLine << ": " << changedFixtures().joinIntoString (", ");
    }

    struct stat status
    {
    };
    ASSERT_EQ (::stat ("/dev/null", &status), 0);
    EXPECT_TRUE (S_ISCHR (status.st_mode));
}

TEST_F (ZepRenderTool, RendersOverAnOldFileAndSaysWhenASetValueWasClamped)
{
    const auto run = runTool (folder, { "--midi", "note.mid", "--out", "old.wav", "--set", "masterGainDb=99" });
    EXPECT_EQ (run.exitStatus, 0) << run.errors;
    EXPECT_TRUE (run.errors.contains ("--set masterGainDb=99 is outside")) << run.errors;
    EXPECT_TRUE (run.errors.contains ("clamped to")) << run.errors;
    EXPECT_GT (wavSeconds (folder.getChildFile ("old.wav")), 0.5);
}

TEST_F (ZepRenderTool, AValueAtABoundWrittenInDecimalIsNotReportedAsClamped)
{
    // The parameter's bound is the float nearest 0.1, a little above the double 0.1.
    const auto run = runTool (folder, { "--midi", "note.mid", "--out", "out.wav", "--set", "attackMs=0.1" });
    EXPECT_EQ (run.exitStatus, 0) << run.errors;
    EXPECT_FALSE (run.errors.contains ("outside")) << run.errors;
    EXPECT_GT (wavSeconds (folder.getChildFile ("out.wav")), 0.5);
}

TEST_F (ZepRenderTool, HelpPrintsTheUsageAndSucceeds)
{
    const auto run = runTool (folder, { "--help" });
    EXPECT_EQ (run.exitStatus, 0) << run.errors;
    EXPECT_TRUE (run.output.startsWith ("usage: zep_render --midi FILE")) << run.output;
    EXPECT_TRUE (run.errors.isEmpty()) << run.errors;
    EXPECT_TRUE (newFiles().isEmpty()) << newFiles().joinIntoString (", ");
}

TEST_F (ZepRenderTool, ATrackEndingLongAfterItsLastNoteDoesNotLengthenTheRender)
{
    writeMidi (folder.getChildFile ("long.mid"), noteThenEventAfter (longestDelta, { 0xff, 0x2f, 0x00 }));
    const auto run = runTool (folder, { "--midi", "long.mid", "--out", "out.wav" }, 64 * 1024 * 1024);
    EXPECT_EQ (run.exitStatus, 0) << run.errors;
    const auto seconds = wavSeconds (folder.getChildFile ("out.wav"));
    EXPECT_GT (seconds, 0.5); // the note and its release
    EXPECT_LT (seconds, 3.0);
}

TEST_F (ZepRenderTool, ANoteAtTimeZeroStillPlays)
{
    writeMidi (folder.getChildFile ("zero.mid"),
               MidiFileBytes (480).track (std::vector<std::uint8_t>{ 0x00, 0x90, 60, 100 } + endOfTrack));
    const auto run = runTool (folder, { "--midi", "zero.mid", "--out", "out.wav" });
    EXPECT_EQ (run.exitStatus, 0) << run.errors;
    EXPECT_GT (wavSeconds (folder.getChildFile ("out.wav")), 0.1);
}

/** The id of the first preset the tool lists (empty when it lists none). */
juce::String firstPresetId (const juce::File& folder)
{
    const auto list = runTool (folder, { "--list" });
    EXPECT_EQ (list.exitStatus, 0) << list.errors;
    const auto presetLine = juce::StringArray::fromLines (list.output)
                                .joinIntoString ("\n")
                                .fromFirstOccurrenceOf ("preset ", false, false);
    return presetLine.upToFirstOccurrenceOf (" ", false, false);
}

TEST_F (ZepRenderTool, AHeldNoteOnAFactoryPresetEndsInBoundedTimeWithTheCutReported)
{
    const auto presetId = firstPresetId (folder);
    ASSERT_TRUE (presetId.isNotEmpty());

    const auto run = runTool (folder, { "--preset", presetId, "--midi", "held.mid", "--out", "out.wav" });
    EXPECT_EQ (run.exitStatus, 0) << run.errors;
    EXPECT_TRUE (run.errors.contains ("still sounded 30 s after the last event")) << run.errors;
    const auto seconds = wavSeconds (folder.getChildFile ("out.wav"));
    EXPECT_GE (seconds, 30.0);
    EXPECT_LE (seconds, 61.0);
}

TEST_F (ZepRenderTool, ADelayedNoteRendersAsTheUndelayedOneShiftedByTheDelay)
{
    const auto presetId = firstPresetId (folder);
    ASSERT_TRUE (presetId.isNotEmpty());

    const struct
    {
        const char* name;
        juce::StringArray instrument;
        int delayMs;
    } cases[] = {
        { "the tone bank, 100 ms", {}, 100 },
        { "the tone bank, 3 s", {}, 3000 },
        { "a factory preset, 3 s", { "--preset", presetId }, 3000 },
    };

    for (const auto& testCase : cases)
    {
        const auto render = [&] (const char* name, int delayMs)
        {
            auto arguments = testCase.instrument;
            arguments.addArray ({ "--midi", "held.mid", "--out", name, "--set" });
            arguments.add ("triggerDelayMs=" + juce::String (delayMs));
            const auto run = runTool (folder, arguments);
            EXPECT_EQ (run.exitStatus, 0) << testCase.name << "\n" << run.errors;
            return readWav (folder.getChildFile (name));
        };

        const auto plain = render ("plain.wav", 0), delayed = render ("delayed.wav", testCase.delayMs);
        const auto delayFrames = testCase.delayMs * 48;
        ASSERT_GT (plain.getNumSamples(), 30 * 48000) << testCase.name;
        ASSERT_GT (delayed.getNumSamples(), delayFrames) << testCase.name;

        // Each ends where its own held note is cut, rounded to the tool's blocks of 512.
        EXPECT_NEAR (delayed.getNumSamples(), plain.getNumSamples() + delayFrames, 512) << testCase.name;
        EXPECT_GT (plain.getMagnitude (0, delayFrames), 0.01f) << testCase.name;
        EXPECT_LT (delayed.getMagnitude (0, delayFrames), 3.2e-5f) << testCase.name;

        // The stages' controls glide into place over the first milliseconds of every render, so
        // the notes are compared from a tenth of a second on.
        const auto settled = 4800;
        const auto common = std::min (plain.getNumSamples(), delayed.getNumSamples() - delayFrames) - settled;
        EXPECT_LT (differenceDb (delayed, delayFrames + settled, plain, settled, common), -100.0) << testCase.name;
    }
}

TEST_F (ZepRenderTool, ASpeakerFileNamedLikeTheUnitResponseColoursTheSoundAsUnderAnyOtherName)
{
    // Three taps: a response that colours every note.
    juce::AudioBuffer<float> taps (1, 64);
    taps.clear();
    taps.setSample (0, 0, 0.6f);
    taps.setSample (0, 23, 0.4f);
    taps.setSample (0, 41, -0.3f);
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    const char* names[] = { "speaker.wav", "identity.wav", "IDENTITY.wav",
                            "identity",    "identity.aif", "sub/identity.wav" };

    for (const auto* name : names)
        writeResponse (folder.getChildFile (name), taps, 48000.0);

    const auto render = [this] (const juce::StringArray& arguments, const char* out)
    {
        auto all = arguments;
        all.addArray ({ "--midi", "note.mid", "--out", out });
        const auto run = runTool (folder, all);
        EXPECT_EQ (run.exitStatus, 0) << all.joinIntoString (" ") << "\n" << run.errors;
        juce::MemoryBlock bytes;
        folder.getChildFile (out).loadFileAsData (bytes);
        return bytes;
    };

    const auto dry = render ({}, "dry.wav");
    const auto coloured = render ({ "--ir", "speaker.wav", "--set", "irEnabled=1", "--set", "irIndex=1" }, "wet.wav");
    ASSERT_GT (dry.getSize(), 44u);
    ASSERT_NE (coloured, dry);

    for (const auto* name : names)
        EXPECT_EQ (render ({ "--ir", name, "--set", "irEnabled=1", "--set", "irIndex=1" }, "out.wav"), coloured)
            << name;
}

TEST_F (ZepRenderTool, AnOutputNameAsLongAsTheFolderAllowsRenders)
{
    const juce::String names[] = {
        juce::String::repeatedString ("a", 247) + ".wav",
        juce::String::repeatedString ("b", 251) + ".wav",
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe9\x9f\xb3"), 85), // 255 bytes of 3-byte characters
    };

    for (const auto& name : names)
    {
        const auto run = runTool (folder, { "--midi", "note.mid", "--out", name });
        EXPECT_EQ (run.exitStatus, 0) << name << "\n" << run.errors;
        EXPECT_GT (wavSeconds (folder.getChildFile (name)), 0.5) << name;
        EXPECT_EQ (newFiles(), juce::StringArray (name)) << newFiles().joinIntoString (", ");
        folder.getChildFile (name).deleteFile();
    }
}

TEST_F (ZepRenderTool, AnOutputFolderMovedDuringTheRenderKeepsNoTemporaryAndTheRenderFails)
{
    const struct
    {
        const char* name;
        /** Sent once the folder has moved; 0 lets the render run to its end. */
        int signalAfterTheMove;
        int exitStatus;
        const char* message;
    } cases[] = {
        { "the render runs to its end",
          0,
          1,
          "was moved or removed while the audio was rendered; the render could not be placed at" },
        { "a termination signal ends it", SIGTERM, 128 + SIGTERM, "" },
    };

    const auto target = folder.getChildFile ("sub"), moved = folder.getChildFile ("moved");

    for (const auto& testCase : cases)
    {
        ASSERT_TRUE (target.createDirectory());
        const auto run = runTool (folder,
                                  { "--midi", "held.mid", "--out", "sub/out.wav", "--rate", "96000" },
                                  0,
                                  testCase.signalAfterTheMove,
                                  [&] (pid_t tool)
                                  {
                                      // The tool stands still while its folder moves.
                                      ::kill (tool, SIGSTOP);
                                      auto status = 0;
                                      ::waitpid (tool, &status, WUNTRACED);
                                      EXPECT_TRUE (target.moveFileTo (moved)) << testCase.name;
                                      ::kill (tool, SIGCONT);
                                  });
        EXPECT_FALSE (run.timedOut) << testCase.name;
        EXPECT_EQ (run.exitStatus, testCase.exitStatus) << testCase.name << "\n" << run.errors;
        EXPECT_TRUE (run.errors.contains (testCase.message)) << testCase.name << "\n" << run.errors;
        EXPECT_FALSE (target.exists()) << testCase.name;
        ASSERT_TRUE (moved.isDirectory()) << testCase.name;

        juce::StringArray left;

        for (const auto& entry : juce::RangedDirectoryIterator (moved, true, "*", juce::File::findFilesAndDirectories))
            left.add (entry.getFile().getFileName());

        EXPECT_TRUE (left.isEmpty()) << testCase.name << ": " << left.joinIntoString (", ");
        moved.deleteRecursively();
    }
}
} // namespace

#endif
