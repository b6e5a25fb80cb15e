/*
 * Checks that replacing a file's content either takes full effect or leaves the old bytes in
 * place, with no extra file beside the target. The tests create a folder at a TemporaryFile path,
 * call zep::replaceFileContent on a target inside it, read the bytes back and count the folder's
 * entries, where 1 means the target alone. A full disk is imitated by a ScopedFileSizeLimit that
 * lives just around the write, after the old content has been stored without a limit.
 */
#include "content/CheckedFileWriter.h"
#include "support/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace
{
using zep::test::ScopedFileSizeLimit;

// Reads the raw bytes, so line endings are compared as stored. A file that can't be read also
// gives empty text; for empty content it is the entry count that shows the file exists.
juce::String writtenText (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}

int entriesBeside (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories); // hidden files included
}
} // namespace

TEST (CheckedFileWriter, ReplacesTheWholeContent)
{
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto target = folder.getFile().getChildFile ("a.json");

    // Each content is shorter than the one before: overwriting in place without truncating would
    // leave "short version, rather long".
    const char* contents[] = { "first version, rather long", "short", "" };

    for (const auto* content : contents)
    {
        EXPECT_TRUE (zep::replaceFileContent (target, juce::String (content)).wasOk());
        EXPECT_EQ (writtenText (target), content);
        EXPECT_EQ (entriesBeside (folder.getFile()), 1);
    }

    // TemporaryFile's own clean-up doesn't remove a directory that still has files in it, so the
    // folder is emptied here.
    folder.getFile().deleteRecursively();
}

TEST (CheckedFileWriter, ATargetNamedAsLongAsTheFolderAllowsIsWrittenAndReplaced)
{
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    // 250 + 5 and 85 * 3 both give 255 bytes, the usual limit for one name, so a temporary name
    // made by lengthening the target's would be refused.
    const juce::String names[] = {
        juce::String::repeatedString ("a", 250) + ".vplk",
        juce::String::repeatedString (juce::CharPointer_UTF8 ("\xe9\x9f\xb3"), 85), // 255 bytes of 3-byte characters
        ".x",
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto target = folder.getFile().getChildFile (name);

        // The first pass creates the target, the second replaces it.
        for (const auto* content : { "first", "second" })
        {
            EXPECT_TRUE (zep::replaceFileContent (target, juce::String (content)).wasOk());
            EXPECT_EQ (writtenText (target), content);
            EXPECT_EQ (entriesBeside (folder.getFile()), 1);
        }

        // The next name needs an empty folder again, or its entry count would be 2.
        target.deleteFile();
    }

    folder.getFile().deleteRecursively();
}

TEST (CheckedFileWriter, AWriteCutShortKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const juce::String oldText = "{\r\n  \"language\": \"ja\"\r\n}";
    const juce::String newText = "a new content that is longer than the few bytes the disk still takes";

    // With limit 0 not even the first byte fits; with 5 the bytes "a new" fit before the system
    // refuses the rest.
    for (const rlim_t limit : { (rlim_t) 0, (rlim_t) 5 })
    {
        SCOPED_TRACE ((int) limit);
        juce::TemporaryFile folder;
        folder.getFile().createDirectory();
        const auto target = folder.getFile().getChildFile ("ui-settings.json");
        ASSERT_TRUE (target.replaceWithText (oldText, false, false, nullptr));

        // Declared outside the block so that it outlives the limit, which is lifted before the
        // checks read files and report.
        juce::Result result = juce::Result::ok();
        {
            ScopedFileSizeLimit full (limit);
            ASSERT_TRUE (full.applied);
            result = zep::replaceFileContent (target, newText);
        }

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (writtenText (target), oldText);
        EXPECT_EQ (entriesBeside (folder.getFile()), 1) << "no temporary file is left behind";
        folder.getFile().deleteRecursively();
    }
}

TEST (CheckedFileWriter, BytesTheDiskTakesOnlyInPartLeaveTheOldContentAndNameTheSystemsReason)
{
    // The system takes what fits of a write and refuses only the next one. Contents smaller and
    // larger than the 16 KiB a file stream of the framework holds before it writes; a disk that
    // ends before them, halfway, within their last byte, or that just holds them.
    const std::string oldContent = "the content before";

    for (const size_t size : { (size_t) 1000, (size_t) 16383, (size_t) 16384, (size_t) 16385, (size_t) 100000 })
    {
        std::string content (size, ' ');

        // Neighbouring bytes differ, so lost or shifted bytes show up in the comparison.
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<char> ('a' + i % 26);

        // For 1000 bytes the limits are 0, 500, 999 and 1000; the last one alone lets the write
        // succeed.
        for (const auto limit : { (rlim_t) 0, (rlim_t) size / 2, (rlim_t) size - 1, (rlim_t) size })
        {
            SCOPED_TRACE (std::to_string (size) + " bytes, the disk holding " + std::to_string (limit));
            juce::TemporaryFile folder;
            folder.getFile().createDirectory();
            const auto target = folder.getFile().getChildFile ("preset.vplk");
            ASSERT_TRUE (target.replaceWithText (oldContent, false, false, nullptr));

            juce::Result result = juce::Result::ok();
            {
                ScopedFileSizeLimit disk (limit);
                ASSERT_TRUE (disk.applied);
                result = zep::replaceFileContent (target, content.data(), content.size());
            }

            if (limit < size)
            {
                // The system's text for EFBIG, the error of a write beyond the file size limit.
                EXPECT_EQ (result.getErrorMessage(), "File too large");
                EXPECT_EQ (writtenText (target), juce::String (oldContent));
            }
            else
            {
                EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
                // A plain comparison keeps a failure from printing up to 100000 characters.
                EXPECT_TRUE (writtenText (target) == juce::String (content));
            }

            EXPECT_EQ (entriesBeside (folder.getFile()), 1) << "no temporary file is left behind";
            folder.getFile().deleteRecursively();
        }
    }
}
