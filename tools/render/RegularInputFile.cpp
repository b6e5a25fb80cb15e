/*
 * Refuses a path that names something a render should not open as input, judging by the file's
 * type alone and never opening it, so that a FIFO or device cannot block the check itself.
 */
#include "RegularInputFile.h"

#include <sys/stat.h>

namespace zep::render
{
juce::Result checkRegularInputFile (const juce::File& file, const juce::String& description)
{
    struct stat status
    {
    };

    // A failed stat passes as well as a regular file. The status is read only after stat
    // succeeded.
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || S_ISREG (status.st_mode))
        return juce::Result::ok();

    const auto* kind = S_ISDIR (status.st_mode)    ? "a folder"
                       : S_ISFIFO (status.st_mode) ? "a FIFO"
                       : S_ISCHR (status.st_mode)  ? "a character device"
                       : S_ISBLK (status.st_mode)  ? "a block device"
                       : S_ISSOCK (status.st_mode) ? "a socket"
                                                   : "something else";

    return juce::Result::fail (description + " " + file.getFullPathName() + " is " + kind
                               + ", not a regular file; it is not read");
}
} // namespace zep::render
