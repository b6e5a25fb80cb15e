#include "ui/editor/CheckedFileWriter.h"

namespace zep
{
juce::Result replaceFileContent (const juce::File& target, const void* data, size_t numBytes)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (!stream.openedOk())
            return juce::Result::fail ("Could not create a temporary file beside " + target.getFullPathName());

        const auto written = numBytes == 0 || stream.write (data, numBytes);
        stream.flush();

        if (!written || stream.getStatus().failed())
            return juce::Result::fail ("Could not write " + target.getFullPathName());
    }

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
