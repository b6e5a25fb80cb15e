/*
 * Writes new content to a randomly named file beside the target and swaps it in only after the
 * stream status and the file size have been checked. Each failure returns before the swap.
 */
#include "ui/editor/CheckedFileWriter.h"

#include "content/TemporaryFileName.h"

#include <random>

namespace zep
{
namespace
{
/** A file beside the target that does not exist yet, named after it (hidden, shortened so that the
    name fits the folder however long the target's name is) with a random suffix. */
juce::File newTemporaryBeside (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    const auto pattern = temporaryNamePattern (target.getFileName().toStdString(),
                                               longestNameIn (folder.getFullPathName().toStdString()));
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::mt19937 random (entropy());
    // Both bounds are included and sizeof counts the closing zero, so 62 letters give 63 - 2 = 61
    // as the last index.
    std::uniform_int_distribution<size_t> letter (0, sizeof (letters) - 2);
    juce::File temporary;

    do
    {
        auto name = pattern;

        // Overwrites the last six bytes of the pattern, which must be at least that long.
        for (auto i = name.size() - 6; i < name.size(); ++i)
            name[i] = letters[letter (random)];

        temporary = folder.getChildFile (juce::String::fromUTF8 (name.data(), (int) name.size()));
    } while (temporary.exists());

    return temporary;
}
} // namespace

juce::Result replaceFileContent (const juce::File& target, const void* data, size_t numBytes)
{
    // Deletes its file when it goes out of scope, so the early returns below leave nothing behind.
    juce::TemporaryFile temporary (target, newTemporaryBeside (target));

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (!stream.openedOk())
            return juce::Result::fail ("Could not create a temporary file beside " + target.getFullPathName());

        // Empty content counts as written without a call.
        const auto written = numBytes == 0 || stream.write (data, numBytes);
        // Buffered bytes may fail only when flushed, so the status is read afterwards.
        stream.flush();

        if (!written || stream.getStatus().failed())
            return juce::Result::fail ("Could not write " + target.getFullPathName());
    }

    // The block above has closed the stream, so the size is final and the file can be renamed.
    if (temporary.getFile().getSize() != (juce::int64) numBytes)
        return juce::Result::fail ("Could not write all of " + target.getFullPathName());

    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Could not replace " + target.getFullPathName());

    return juce::Result::ok();
}

juce::Result replaceFileContent (const juce::File& target, const juce::String& text)
{
    return replaceFileContent (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace zep
