#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace zep::test
{
/** Writes the bytes to the file, then makes it size bytes long without taking the disk for the
    rest, which reads as zeros: a file of gigabytes for a test of a reader's limits. False when the
    file cannot be made.
*/
inline bool writeSparseFile (const juce::File& file, const std::vector<std::uint8_t>& start, long long size)
{
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    if (descriptor < 0)
        return false;

    const auto written = ::write (descriptor, start.data(), start.size()) == (ssize_t) start.size()
                         && ::ftruncate (descriptor, (off_t) size) == 0;
    return ::close (descriptor) == 0 && written;
}
} // namespace zep::test
