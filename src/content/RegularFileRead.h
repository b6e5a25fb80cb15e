#pragma once

#include <juce_core/juce_core.h>

namespace zep
{
/** What readRegularFile found at a path. */
enum class RegularFileRead
{
    read, ///< a regular file, read whole
    missing, ///< nothing there (or a link that leads nowhere)
    notRegularFile, ///< a folder, a FIFO, a device or a socket: not read
    tooLarge, ///< a regular file larger than the limit: not read
    failed ///< a regular file that could not be opened or read
};

/** Reads a whole file that the application or the editor reads at start (links followed), in a way
    nothing in the file's place can block or flood: a FIFO would block the opening or the reading
    for ever, a device may never end. The path is looked at before it is opened and the opened file
    once more (the name may have been given to something else in between), and it is opened without
    waiting for a writer. At most `maximumBytes` are kept: a file that turns out larger, also one
    that grows while it is read, is too large. `contents` holds the bytes when the file was read and
    is empty otherwise. Any thread. */
RegularFileRead readRegularFile (const juce::File& file, juce::int64 maximumBytes, juce::MemoryBlock& contents);
} // namespace zep
