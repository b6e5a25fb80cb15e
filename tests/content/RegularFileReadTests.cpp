/*
 * Checks what readRegularFile reports and which bytes it leaves for ordinary files, links,
 * folders, FIFOs, devices and kernel files, at sizes around a limit. A table pairs a maker, which
 * creates the path in a fresh ReadFolder, with the expected result and bytes. The parent makes the
 * path, and a child process with a time limit does the read and returns its findings as one
 * number. A second test reads in the test's own process, reusing one block to show what happens to
 * its earlier contents.
 */
#include "content/RegularFileRead.h"
#include "support/ChildProcessRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace
{

/** A temporary folder for the files read. */
struct ReadFolder
{
    juce::TemporaryFile folder;
    // Initialised from folder, so it must stay declared after it.
    juce::File root = folder.getFile();

    // TemporaryFile chooses a path but creates nothing there; the folder exists from here on.
    ReadFolder() { root.createDirectory(); }
    // Runs before the TemporaryFile member is destroyed, and removes the links themselves without
    // following them to their targets.
    ~ReadFolder() { root.deleteRecursively(); }
};

/** A file of the folder holding the text. */
juce::File writtenFile (const juce::File& folder, const char* name, const std::string& text)
{
    const auto file = folder.getChildFile (name);

    if (text.empty())
        file.create(); // the framework deletes a file it replaces with no bytes
    else
        file.replaceWithData (text.data(), text.size());

    return file;
}

/** A symbolic link of the folder leading to the target. */
juce::File linkedFile (const juce::File& folder, const char* name, const char* target)
{
    const auto link = folder.getChildFile (name);
    // A relative target is resolved from the link's own folder: "target" is its neighbour there,
    // and a link named "link" leading to "link" leads to itself.
    juce::File::createSymbolicLink (link, target, false);
    return link;
}

/** The block's bytes as a string, for comparing and printing. */
std::string bytesOf (const juce::MemoryBlock& block)
{
    // The size is given explicitly, so a NUL byte would not end the string early.
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

} // namespace

TEST (RegularFileRead, ReadsOnlyARegularFileWithinTheLimitAndNeverWaits)
{
    constexpr juce::int64 limit = 16;
    const std::string sixteen = "0123456789abcdef";

    using Maker = std::function<juce::File (const juce::File& folder)>; // the path read
    // The text is captured by value because the returned maker runs later, from the table, when
    // the argument is gone.
    const auto written = [] (const std::string& text) -> Maker
    { return [text] (const juce::File& folder) { return writtenFile (folder, "file", text); }; };
    const auto linkedTo = [] (const char* target) -> Maker
    { return [target] (const juce::File& folder) { return linkedFile (folder, "link", target); }; };
    // Nothing opens the FIFO for writing, so a plain blocking open for reading would not return.
    const auto fifo = [] (const juce::File& folder)
    {
        ::mkfifo (folder.getChildFile ("fifo").getFullPathName().toRawUTF8(), 0600);
        return folder.getChildFile ("fifo");
    };
    const auto linkToAFile = [] (const juce::File& folder)
    {
        writtenFile (folder, "target", "linked");
        return linkedFile (folder, "link", "target");
    };
    const auto procStatus = [] (const juce::File&) { return juce::File ("/proc/self/status"); };

    // For the rows that are refused, the empty bytes are a demand too: the block must hold
    // nothing. The limit is inclusive, so 16 bytes are read and 17 are too large.
    const struct
    {
        const char* name;
        Maker make;
        zep::RegularFileRead found;
        std::string bytes;
    } rows[] = {
        { "a small file", written ("abc"), zep::RegularFileRead::read, "abc" },
        { "an empty file", written (""), zep::RegularFileRead::read, "" },
        { "a file as large as the limit", written (sixteen), zep::RegularFileRead::read, sixteen },
        { "a file one byte larger", written (sixteen + "!"), zep::RegularFileRead::tooLarge, "" },
        { "a link to a file", linkToAFile, zep::RegularFileRead::read, "linked" },
        { "nothing",
          [] (const juce::File& f) { return f.getChildFile ("missing"); },
          zep::RegularFileRead::missing,
          "" },
        { "a link leading nowhere", linkedTo ("missing"), zep::RegularFileRead::missing, "" },
        { "a link to itself", linkedTo ("link"), zep::RegularFileRead::failed, "" },
        { "a folder", [] (const juce::File& f) { return f; }, zep::RegularFileRead::notRegularFile, "" },
        { "a FIFO", fifo, zep::RegularFileRead::notRegularFile, "" },
        { "a link to a device that never ends", linkedTo ("/dev/zero"), zep::RegularFileRead::notRegularFile, "" },
        { "a file that holds more than its size says", procStatus, zep::RegularFileRead::tooLarge, "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new folder for each row, because several makers use the same names, "file" and "link".
        ReadFolder folder;
        const auto file = row.make (folder.root);

        // A reader that waited on the FIFO would wait for ever: it reads in a child process.
        const auto run = zep::test::runInChildProcess (
            [&]
            {
                // The child's block is not visible to the parent, so the comparison is made here
                // and packed into the result.
                juce::MemoryBlock contents;
                const auto found = zep::readRegularFile (file, limit, contents);
                // An enumerator of value 3 gives 6 when the bytes match and 7 when they differ.
                // The expected number is even, so wrong bytes cannot pass as another result.
                return static_cast<int> (found) * 2 + (bytesOf (contents) == row.bytes ? 0 : 1);
            },
            60.0);

        EXPECT_EQ (run.result, static_cast<int> (row.found) * 2)
            << run.describe() << " (twice what was found, one more when the bytes differ)\n"
            << run.errors;
    }
}

TEST (RegularFileRead, ReadsPastTheSizeAFileStatesAndKeepsNothingOnFailure)
{
    // The kernel's files state no size and hold more than nothing.
    juce::MemoryBlock contents ("old", 3);
    EXPECT_EQ (zep::readRegularFile (juce::File ("/proc/self/status"), 1024 * 1024, contents),
               zep::RegularFileRead::read);
    // The status text begins the block, so the old three bytes were replaced and not added to.
    EXPECT_EQ (bytesOf (contents).substr (0, 5), "Name:");

    EXPECT_EQ (zep::readRegularFile (juce::File ("/proc/self/status"), 16, contents), zep::RegularFileRead::tooLarge);
    // The block still held the text of the read before, so a size of 0 shows that the refusal
    // emptied it.
    EXPECT_EQ (contents.getSize(), 0u);
}
