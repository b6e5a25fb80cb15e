#include "tools/MidiFileBytes.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <fcntl.h>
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

struct ToolRun
{
    int exitStatus = -1;
    juce::String output, errors;
};

/** Runs zep_render in folder with the arguments; fileSizeLimit, when positive, limits the files it
    may write (as a full disk would).
*/
ToolRun runTool (const juce::File& folder, const juce::StringArray& arguments, long fileSizeLimit = 0)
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

        if (fileSizeLimit > 0)
        {
            std::signal (SIGXFSZ, SIG_IGN);
            const rlimit limit{ (rlim_t) fileSizeLimit, (rlim_t) fileSizeLimit };
            ::setrlimit (RLIMIT_FSIZE, &limit);
        }

        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    ToolRun run;
    auto status = 0;
    ::waitpid (child, &status, 0);
    run.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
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

double wavSeconds (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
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
    }

    void TearDown() override { folder.deleteRecursively(); }

    /** Every name in the folder but the fixtures (files left behind). */
    juce::StringArray newFiles() const
    {
        static const juce::StringArray fixtures{ "note.mid",  "held.mid", "division0.mid", "tempo0.mid", "nostatus.mid",
                                                 "sysex.mid", "old.wav",  "empty",         "out.wav" };
        juce::StringArray names;

        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            if (!fixtures.contains (entry.getFile().getFileName()))
                names.add (entry.getFile().getFileName());

        return names;
    }

    juce::File folder;
};

TEST_F (ZepRenderTool, EachFailureSaysWhyExitsNonZeroAndLeavesNoFileBehind)
{
    const struct
    {
        const char* commandLine;
        int exitStatus;
        const char* message;
        long fileSizeLimit = 0;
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
    };

    for (const auto& testCase : cases)
    {
        const auto run =
            runTool (folder, juce::StringArray::fromTokens (testCase.commandLine, " ", ""), testCase.fileSizeLimit);
        EXPECT_EQ (run.exitStatus, testCase.exitStatus) << testCase.commandLine << "\n" << run.errors;
        EXPECT_TRUE (run.errors.contains (testCase.message)) << testCase.commandLine << "\n" << run.errors;
        EXPECT_FALSE (run.output.contains ("rendered")) << testCase.commandLine;
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists()) << testCase.commandLine;
        EXPECT_EQ (folder.getChildFile ("old.wav").loadFileAsString(), "the old file") << testCase.commandLine;
        EXPECT_TRUE (folder.getChildFile ("empty").isDirectory()) << testCase.commandLine;
        EXPECT_TRUE (newFiles().isEmpty()) << testCase.commandLine << ": " << newFiles().joinIntoString (", ");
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

TEST_F (ZepRenderTool, ANoteAtTimeZeroStillPlays)
{
    writeMidi (folder.getChildFile ("zero.mid"),
               MidiFileBytes (480).track (std::vector<std::uint8_t>{ 0x00, 0x90, 60, 100 } + endOfTrack));
    const auto run = runTool (folder, { "--midi", "zero.mid", "--out", "out.wav" });
    EXPECT_EQ (run.exitStatus, 0) << run.errors;
    EXPECT_GT (wavSeconds (folder.getChildFile ("out.wav")), 0.1);
}

TEST_F (ZepRenderTool, AHeldNoteOnAFactoryPresetEndsInBoundedTimeWithTheCutReported)
{
    const auto list = runTool (folder, { "--list" });
    ASSERT_EQ (list.exitStatus, 0) << list.errors;
    const auto presetLine = juce::StringArray::fromLines (list.output)
                                .joinIntoString ("\n")
                                .fromFirstOccurrenceOf ("preset ", false, false);
    const auto presetId = presetLine.upToFirstOccurrenceOf (" ", false, false);
    ASSERT_TRUE (presetId.isNotEmpty()) << list.output;

    const auto run = runTool (folder, { "--preset", presetId, "--midi", "held.mid", "--out", "out.wav" });
    EXPECT_EQ (run.exitStatus, 0) << run.errors;
    EXPECT_TRUE (run.errors.contains ("still sounded 30 s after the last event")) << run.errors;
    const auto seconds = wavSeconds (folder.getChildFile ("out.wav"));
    EXPECT_GE (seconds, 30.0);
    EXPECT_LE (seconds, 61.0);
}
} // namespace

#endif
