#include "content/CheckedFileWriter.h"

#include "content/TemporaryFileName.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace zep
{
namespace
{
juce::Result systemFailure (int error) { return juce::Result::fail (juce::String::fromUTF8 (std::strerror (error))); }

/** A temporary file beside the target, created for this write alone: open for writing, or the
    system's error. */
struct Temporary
{
    std::string path;
    int descriptor = -1;
    int error = 0;
};

Temporary createTemporaryBeside (const juce::File& target)
{
    const auto folder = target.getParentDirectory().getFullPathName().toStdString();
    const auto pattern = temporaryNamePattern (target.getFileName().toStdString(), longestNameIn (folder));
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::mt19937 random (entropy());
    std::uniform_int_distribution<size_t> letter (0, sizeof (letters) - 2);
    Temporary temporary;
    temporary.error = EEXIST;

    // Creating it exclusively is what makes the name its own: a name taken meanwhile is tried again.
    for (int attempt = 0; attempt < 100 && temporary.error == EEXIST; ++attempt)
    {
        auto name = pattern;

        for (auto i = name.size() - 6; i < name.size(); ++i)
            name[i] = letters[letter (random)];

        temporary.path = folder + "/" + name;
        // The mode the framework's file streams give a new file.
        temporary.descriptor = ::open (temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        temporary.error = temporary.descriptor < 0 ? errno : 0;
    }

    return temporary;
}

/** Writes every byte, or fails with the system's error: a write taken in part goes on with the
    rest, which a full disk then refuses. */
int writeEveryByte (int descriptor, const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, bytes, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written < 0)
            return errno;

        // A regular file that takes nothing of a write has no room for it.
        if (written == 0)
            return ENOSPC;

        bytes += written;
        numBytes -= static_cast<size_t> (written);
    }

    return 0;
}

/** Flushes the temporary file to the disk and checks that it holds every byte; the system's error
    when not. */
int completeTemporary (int descriptor, size_t numBytes)
{
    // Some file systems report a write they cannot keep only here.
    if (::fsync (descriptor) != 0)
        return errno;

    struct stat status
    {
    };

    if (::fstat (descriptor, &status) != 0)
        return errno;

    return static_cast<size_t> (status.st_size) == numBytes ? 0 : EIO;
}
} // namespace

juce::Result replaceFileContent (const juce::File& target, const void* data, size_t numBytes)
{
    auto temporary = createTemporaryBeside (target);

    if (temporary.descriptor < 0)
        return systemFailure (temporary.error);

    auto error = writeEveryByte (temporary.descriptor, data, numBytes);

    if (error == 0)
        error = completeTemporary (temporary.descriptor, numBytes);

    // Some file systems (network ones) report a failed write only as the file is closed.
    if (::close (temporary.descriptor) != 0 && error == 0 && errno != EINTR)
        error = errno;

    if (error == 0 && ::rename (temporary.path.c_str(), target.getFullPathName().toRawUTF8()) != 0)
        error = errno;

    if (error == 0)
        return juce::Result::ok();

    ::unlink (temporary.path.c_str());
    return systemFailure (error);
}

juce::Result replaceFileContent (const juce::File& target, const juce::String& text)
{
    return replaceFileContent (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace zep
