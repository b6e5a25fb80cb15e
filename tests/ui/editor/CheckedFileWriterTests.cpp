/*
 * Checks that replacing a file either puts the whole new content in place or leaves the old file
 * as it was, with no temporary file beside it. A full disk is imitated by a limit on file size,
 * held only around the call under test. The language setting is written under the same limit while
 * a pipe catches its error message. Each test works in a temporary folder of its own, so counting
 * the folder's entries reveals leftovers.
 */
#include "support/ScopedFileSizeLimit.h"
#include "ui/editor/CheckedFileWriter.h"
#include "ui/editor/UiLanguageSetting.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
using zep::test::ScopedFileSizeLimit;

/** Catches what the process writes to its standard error stream in a pipe, which, unlike a file,
    no file-size limit cuts short. */
class ScopedStderrPipe
{
public:
    ScopedStderrPipe()
    {
        // Text still buffered from before would otherwise end up in the pipe and be taken for
        // output of the code under test.
        std::fflush (stderr);
        [[maybe_unused]] const auto piped = ::pipe (ends);
        savedStderr = ::dup (STDERR_FILENO);
        ::dup2 (ends[1], STDERR_FILENO);
    }

    ~ScopedStderrPipe()
    {
        restore();
        ::close (ends[0]);
    }

    std::string take()
    {
        // Must come before reading: read returns 0 only once no write end is open, so with stderr
        // still on the pipe the loop would wait forever.
        restore();
        std::string text;
        char buffer[256];

        for (ssize_t n; (n = ::read (ends[0], buffer, sizeof (buffer))) > 0;)
            text.append (buffer, (size_t) n);

        return text;
    }

private:
    void restore()
    {
        // A savedStderr of -1 means already restored, which lets the destructor call this again
        // after take.
        if (savedStderr < 0)
            return;

        // Flushed while stderr is still the pipe, so that buffered text is caught and not sent to
        // the real stream.
        std::fflush (stderr);
        ::dup2 (savedStderr, STDERR_FILENO);
        ::close (savedStderr);
        ::close (ends[1]);
        savedStderr = -1;
    }

    int ends[2]{ -1, -1 };
    int savedStderr = -1;
};

juce::String fileText (const juce::File& file)
{
    // Stays empty if the file cannot be read, so for empty content it is the file count that shows
    // the target exists.
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}

int filesIn (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories); // hidden files included
}
} // namespace

TEST (CheckedFileWriter, ReplacesTheWholeContent)
{
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto target = folder.getFile().getChildFile ("a.json");

    // Going from long to short to empty would expose any tail left over from the previous content.
    const char* contents[] = { "first version, rather long", "short", "" };

    for (const auto* content : contents)
    {
        EXPECT_TRUE (zep::replaceFileContent (target, juce::String (content)).wasOk());
        EXPECT_EQ (fileText (target), content);
        EXPECT_EQ (filesIn (folder.getFile()), 1);
    }

    folder.getFile().deleteRecursively();
}

TEST (CheckedFileWriter, ATargetNamedAsLongAsTheFolderAllowsIsWrittenAndReplaced)
{
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    // The first two names are 255 bytes long (250 + 5 and 85 * 3), the usual limit on Linux, so a
    // temporary name made by lengthening the target's would fail.
    const juce::String names[] = {
        juce::String::repeatedString ("a", 250) + ".vplk",
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe9\x9f\xb3"), 85), // 255 bytes of 3-byte characters
        ".x",
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto target = folder.getFile().getChildFile (name);

        for (const auto* content : { "first", "second" })
        {
            EXPECT_TRUE (zep::replaceFileContent (target, juce::String (content)).wasOk());
            EXPECT_EQ (fileText (target), content);
            EXPECT_EQ (filesIn (folder.getFile()), 1);
        }

        // The next name needs an empty folder for its count of 1 to hold.
        target.deleteFile();
    }

    folder.getFile().deleteRecursively();
}

TEST (CheckedFileWriter, AWriteCutShortKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const juce::String oldText = "{\r\n  \"language\": \"ja\"\r\n}";
    const juce::String newText = "a new content that is longer than the few bytes the disk still takes";

    // With 0 not a single byte can be written, and with 5 the write stops part of the way through.
    for (const rlim_t limit : { (rlim_t) 0, (rlim_t) 5 })
    {
        SCOPED_TRACE ((int) limit);
        juce::TemporaryFile folder;
        folder.getFile().createDirectory();
        const auto target = folder.getFile().getChildFile ("ui-settings.json");
        ASSERT_TRUE (target.replaceWithText (oldText, false, false, nullptr));

        juce::Result result = juce::Result::ok();
        {
            ScopedFileSizeLimit full (limit);
            ASSERT_TRUE (full.applied);
            result = zep::replaceFileContent (target, newText);
        }

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (fileText (target), oldText);
        EXPECT_EQ (filesIn (folder.getFile()), 1) << "no temporary file is left behind";
        folder.getFile().deleteRecursively();
    }
}

TEST (CheckedFileWriter, TheLanguageSettingReportsAFullDisk)
{
    juce::TemporaryFile folder;
    const auto target = folder.getFile().getChildFile ("ui-settings.json");
    folder.getFile().createDirectory();
    const juce::String oldText = "{\"language\": \"ja\"}";
    ASSERT_TRUE (target.replaceWithText (oldText, false, false, nullptr));

    ScopedStderrPipe errors;
    {
        ScopedFileSizeLimit full (4);
        EXPECT_FALSE (zep::writeUiLanguageSetting (target, zep::UiLanguage::chinese));
    }
    // The exact match also demands that nothing else was printed. take puts stderr back, so later
    // failures are reported on the real stream.
    EXPECT_EQ (errors.take(), "ZEP: could not save UI language preference\n");
    EXPECT_EQ (fileText (target), oldText);
    EXPECT_EQ (filesIn (folder.getFile()), 1);
    folder.getFile().deleteRecursively();
}
