/*
 * Drives a WAV writer that fills a temporary file beside its target and puts it in place on
 * commit, checking the bytes on disk, the error texts and the temporaries left behind. The fixture
 * gives each test a fresh folder and a target path in it. The tests either go through writeFrames,
 * which runs open, write and commit in that order, or hold a writer themselves to stop partway,
 * open two at once or move the folder underneath it. leftovers() then lists what else the folder
 * holds.
 */
#include "render/SafeWavFile.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
class SafeWavFileTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so no test works in a folder that
    // could not be made.
    void SetUp() override
    {
        // createTempFile only picks an unused name in the temporary folder and creates nothing, so
        // the directory has to be made next. The target itself is not created: a test that needs
        // an old file writes one.
        folder = juce::File::createTempFile ("safewav");
        ASSERT_TRUE (folder.createDirectory());
        target = folder.getChildFile ("out.wav");
    }

    void TearDown() override { folder.deleteRecursively(); }

    /** Writes numFrames frames of a 0.5 stereo signal to the target. */
    static juce::Result writeFrames (const juce::File& file, int numFrames)
    {
        // The writer is local, so an early return after a failed write destroys it uncommitted.
        // The tests rely on that to clear its temporary.
        zep::render::SafeWavFile wav;

        if (auto opened = wav.open (file, 48000, 2); opened.failed())
            return opened;

        juce::AudioBuffer<float> buffer (2, 1000);
        buffer.clear();

        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, 1000);

        // The last block is cut to what is left: 2500 frames go out as 1000, 1000 and 500. With
        // numFrames at 0 nothing is written and commit follows open directly.
        for (int written = 0; written < numFrames; written += 1000)
            if (auto result = wav.write (buffer, std::min (1000, numFrames - written)); result.failed())
                return result;

        return wav.commit();
    }

    /** The names in the folder other than the target (temporaries left behind). */
    juce::StringArray leftovers() const
    {
        juce::StringArray names;

        // The search does not descend into subfolders, but it counts folders and links as well as
        // files, so a test that makes its own entries must allow for them in the result.
        for (const auto& entry :
             juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile() != target)
                names.add (entry.getFile().getFileName());

        return names;
    }

    juce::File folder, target;
};

TEST_F (SafeWavFileTest, WritesACompleteWavWhoseHeaderAgreesWithItsData)
{
    ASSERT_TRUE (writeFrames (target, 2500).wasOk());
    juce::MemoryBlock data;
    ASSERT_TRUE (target.loadFileAsData (data));
    // A 44-byte header, then 6 bytes a frame (2 channels of 3 bytes): 15044 bytes in all.
    ASSERT_EQ (data.getSize(), 44u + 2500u * 6u);

    const auto* bytes = static_cast<const std::uint8_t*> (data.getData());
    // Joins four bytes, lowest first, as WAV stores its numbers, so the result does not depend on
    // the host's byte order. Each byte is widened to unsigned before its shift, which keeps a top
    // byte of 0x80 or more out of the sign bit of an int.
    const auto word = [bytes] (int offset)
    {
        return (std::uint32_t) bytes[offset] | (std::uint32_t) bytes[offset + 1] << 8
               | (std::uint32_t) bytes[offset + 2] << 16 | (std::uint32_t) bytes[offset + 3] << 24;
    };
    EXPECT_EQ (std::memcmp (bytes, "RIFF", 4), 0);
    // The RIFF size leaves out its own 8 bytes of tag and size: 15044 - 8 = 15036.
    EXPECT_EQ (word (4), data.getSize() - 8);
    EXPECT_EQ (word (24), 48000u); // sample rate
    EXPECT_EQ (word (28), 48000u * 6); // byte rate agrees with it
    EXPECT_EQ (word (40), 2500u * 6);
    // Full scale is 8388607, so 0.5 gives 4194303.5, which rounds up to 4194304, stored as the
    // bytes 00 00 40. Truncating would give 4194303.
    EXPECT_EQ (bytes[44] | bytes[45] << 8 | bytes[46] << 16, 4194304); // 0.5 in 24 bits (rounded)
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");

    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the true has the format delete the stream if
    // it cannot make a reader.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (target.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 2500);
    EXPECT_EQ (reader->bitsPerSample, 24u);
}

TEST_F (SafeWavFileTest, RefusesTargetsThatAreNotRegularFilesAndLeavesThemAlone)
{
    const auto emptyFolder = folder.getChildFile ("empty");
    ASSERT_TRUE (emptyFolder.createDirectory());
    const auto link = folder.getChildFile ("link.wav");
    // The link points at a device, so following it would reach something that is not a regular
    // file, while replacing it would destroy the link. The checks below want neither.
    ASSERT_EQ (::symlink ("/dev/null", link.getFullPathName().toRawUTF8()), 0);

    for (const auto& refused : { emptyFolder, link, juce::File ("/dev/null") })
    {
        const auto result = writeFrames (refused, 100);
        // A success has an empty message, so this also fails if the write is accepted.
        EXPECT_TRUE (result.getErrorMessage().contains ("is not a regular file")) << result.getErrorMessage();
    }

    EXPECT_TRUE (emptyFolder.isDirectory());
    EXPECT_TRUE (link.isSymbolicLink());
    // The two entries are the empty folder and the link made above. A third would be a temporary
    // left by a refused open.
    EXPECT_EQ (leftovers().size(), 2) << leftovers().joinIntoString (", ");
}

TEST_F (SafeWavFileTest, AFullDiskLeavesTheOldFileUntouchedAndNoTemporary)
{
    ASSERT_TRUE (target.replaceWithText ("the old file"));

    // The file-size limit applies to a child process only.
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // By default this signal ends a process that writes past its file-size limit. Ignored, it
        // lets the write fail with an error that the writer can report.
        std::signal (SIGXFSZ, SIG_IGN);
        // 64 KiB is well short of the 288044 bytes that 48000 stereo frames need, so the limit is
        // met partway through the audio.
        const rlimit limit{ 64 * 1024, 64 * 1024 };
        ::setrlimit (RLIMIT_FSIZE, &limit);
        const auto result = writeFrames (target, 48000);
        // A failed EXPECT in the child would be lost to the parent, so the outcome travels as an
        // exit code: 10 for a failure with the right message, 11 for another failure, 12 for a
        // success. Leaving by _exit also keeps the child from running TearDown, which would delete
        // the folder the parent still checks.
        const auto reported =
            result.getErrorMessage().contains ("cannot write") && result.getErrorMessage().contains ("too large");
        ::_exit (result.failed() ? (reported ? 10 : 11) : 12);
    }

    auto status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    // False if a signal ended the child, in which case there is no exit code to read.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 10); // failed, saying why
    EXPECT_EQ (target.loadFileAsString(), "the old file");
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
}

TEST_F (SafeWavFileTest, ANewFileReplacesTheOldOnlyWhenComplete)
{
    ASSERT_TRUE (target.replaceWithText ("the old file"));
    {
        // The inner scope destroys the writer before the checks, since its destructor is what must
        // remove the temporary.
        zep::render::SafeWavFile wav;
        ASSERT_TRUE (wav.open (target, 48000, 2).wasOk());
        juce::AudioBuffer<float> buffer (2, 10);
        buffer.clear();
        ASSERT_TRUE (wav.write (buffer, 10).wasOk());
        // abandoned without commit
    }
    EXPECT_EQ (target.loadFileAsString(), "the old file");
    EXPECT_TRUE (leftovers().isEmpty());

    ASSERT_TRUE (writeFrames (target, 10).wasOk());
    EXPECT_EQ (target.getSize(), 44 + 60);
}

TEST_F (SafeWavFileTest, ATargetNameAsLongAsTheFolderAllowsGetsATemporaryNameThatFitsBesideIt)
{
    // The names take 7, 251, 255 and 255 bytes. A temporary name adds a leading dot and a suffix,
    // so for the longer ones the target's name has to be shortened to stay within 255 bytes.
    const juce::String names[] = {
        "out.wav",
        juce::String::repeatedString ("a", 247) + ".wav",
        juce::String::repeatedString ("b", 251) + ".wav",
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe9\x9f\xb3"), 85), // 255 bytes of 3-byte characters
    };

    for (const auto& name : names)
    {
        const auto file = folder.getChildFile (name);
        // Two writers are open on one target at the same time, so their temporaries must differ in
        // name even when both are shortened.
        zep::render::SafeWavFile first, second;
        ASSERT_TRUE (first.open (file, 48000, 2).wasOk()) << name;
        ASSERT_TRUE (second.open (file, 48000, 2).wasOk()) << name;

        for (const auto* wav : { &first, &second })
        {
            const auto temporary = juce::File (juce::String::fromUTF8 (wav->getTemporaryPath().c_str()));
            // Taken from the byte string, so size() below counts bytes, the unit of the 255 limit,
            // and not characters.
            const auto temporaryName = wav->getTemporaryPath().substr (wav->getTemporaryPath().rfind ('/') + 1);
            EXPECT_EQ (temporary.getParentDirectory(), folder) << name;
            EXPECT_TRUE (temporary.existsAsFile()) << name;
            EXPECT_LE (temporaryName.size(), 255u) << name;
            // Shortening the name of 3-byte characters at an arbitrary byte could split one and
            // leave invalid UTF-8.
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (temporaryName.c_str(), (int) temporaryName.size()))
                << name;
            // What stands before the last hyphen must be the start of the dotted target name:
            // ".out.wav" for "out.wav", a shorter piece for the long names.
            EXPECT_TRUE (("." + name).startsWith (temporary.getFileName().upToLastOccurrenceOf ("-", false, false)))
                << name;
        }

        EXPECT_NE (first.getTemporaryPath(), second.getTemporaryPath()) << name;
        ASSERT_TRUE (first.commit().wasOk()) << name;
        second.discard();
        // No frames were written, so the committed file is the bare header. Discarding the second
        // writer must not touch it.
        EXPECT_EQ (file.getSize(), 44) << name;
        // leftovers() skips only the fixture's target, out.wav. Under the other names the
        // committed file itself is the one entry counted.
        EXPECT_EQ (leftovers().size(), name == "out.wav" ? 0 : 1) << leftovers().joinIntoString (", ");
        file.deleteFile();
    }
}

TEST_F (SafeWavFileTest, AFolderMovedWhileWritingKeepsNoTemporaryAndTheTargetIsRefused)
{
    const struct
    {
        const char* name;
        bool commit;
    } cases[] = { { "committed", true }, { "abandoned", false } };

    for (const auto& testCase : cases)
    {
        const auto inner = folder.getChildFile ("inner"), moved = folder.getChildFile ("moved");
        ASSERT_TRUE (inner.createDirectory());

        {
            zep::render::SafeWavFile wav;
            ASSERT_TRUE (wav.open (inner.getChildFile ("out.wav"), 48000, 2).wasOk());
            juce::AudioBuffer<float> buffer (2, 100);
            buffer.clear();
            ASSERT_TRUE (wav.write (buffer, 100).wasOk());
            // The open temporary moves along with its folder, so deleting it by its original path
            // would miss it.
            ASSERT_TRUE (inner.moveFileTo (moved));

            if (testCase.commit)
            {
                const auto committed = wav.commit();
                // The message must name the path first asked for, not the place the folder went
                // to.
                EXPECT_TRUE (committed.getErrorMessage().contains (
                    "was moved or removed while the audio was rendered; the render could not be placed at "
                    + inner.getChildFile ("out.wav").getFullPathName()))
                    << committed.getErrorMessage();
            }
        }

        EXPECT_FALSE (inner.exists()) << testCase.name;
        // Holds for both cases: after the failed commit and after plain destruction, the moved
        // folder is empty. The folder must not have been made again at its old path either.
        EXPECT_EQ (moved.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << testCase.name;
        // Frees the name, so the next case can move its own folder there.
        ASSERT_TRUE (moved.deleteRecursively());
    }
}

TEST_F (SafeWavFileTest, AMissingFolderIsReported)
{
    const auto result = writeFrames (folder.getChildFile ("no/such/out.wav"), 10);
    EXPECT_TRUE (result.getErrorMessage().contains ("cannot create a temporary file beside"))
        << result.getErrorMessage();
}
} // namespace
