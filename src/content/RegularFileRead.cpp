/*
 * Loads a whole file into memory under a byte limit and accepts only a regular file. The path is
 * examined, opened, examined again through the descriptor and then read to its end, so the result
 * rests on the file actually opened. The caller's block is emptied first and filled only on
 * success.
 */
#include "content/RegularFileRead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zep
{
namespace
{
// ENOTDIR means that a parent in the path is not a directory, so no file can exist there.
RegularFileRead whatAFailedLookMeans (int error)
{
    return error == ENOENT || error == ENOTDIR ? RegularFileRead::missing : RegularFileRead::failed;
}

/** Closes a descriptor when it goes. */
struct OpenedFile
{
    // O_NONBLOCK keeps the open from waiting for a writer if the path has become a FIFO since it
    // was examined.
    explicit OpenedFile (const char* path) : descriptor (::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~OpenedFile()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    OpenedFile (const OpenedFile&) = delete;
    OpenedFile& operator= (const OpenedFile&) = delete;

    const int descriptor;
};
} // namespace

RegularFileRead readRegularFile (const juce::File& file, juce::int64 maximumBytes, juce::MemoryBlock& contents)
{
    contents.reset();
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return RegularFileRead::missing;

    // Looked at before it is opened: opening some devices does something of its own.
    struct stat status
    {
    };

    if (::stat (path.toRawUTF8(), &status) != 0)
        return whatAFailedLookMeans (errno);

    if (!S_ISREG (status.st_mode))
        return RegularFileRead::notRegularFile;

    const OpenedFile opened (path.toRawUTF8());

    if (opened.descriptor < 0)
        return whatAFailedLookMeans (errno);

    if (::fstat (opened.descriptor, &status) != 0)
        return RegularFileRead::failed;

    if (!S_ISREG (status.st_mode))
        return RegularFileRead::notRegularFile;

    // A negative limit counts as 0, which admits only an empty file.
    const auto limit = maximumBytes > 0 ? static_cast<size_t> (maximumBytes) : size_t (0);

    if (static_cast<juce::uint64> (status.st_size) > limit)
        return RegularFileRead::tooLarge;

    // Room for one byte more than the file held when it was looked at: a byte read there means it grew.
    juce::MemoryBlock bytes (static_cast<size_t> (status.st_size) + 1);
    size_t total = 0;

    for (;;)
    {
        // A full buffer must grow, as a read of zero bytes would look like the end of the file.
        // With limit 10 and 4 bytes expected, it goes from 5 to 10 to 11, and an eleventh byte
        // proves the file too large.
        if (total == bytes.getSize())
            bytes.setSize (std::min (limit + 1, total * 2));

        const auto got =
            ::read (opened.descriptor, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);

        if (got == 0)
            break;

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            return RegularFileRead::failed;
        }

        total += static_cast<size_t> (got);

        if (total > limit)
            return RegularFileRead::tooLarge;
    }

    bytes.setSize (total);
    contents.swapWith (bytes);
    return RegularFileRead::read;
}
} // namespace zep
