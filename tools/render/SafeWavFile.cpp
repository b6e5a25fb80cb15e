/*
 * Streams float audio as 24-bit samples into a temporary file and swaps it over the target by a
 * rename inside one held folder descriptor. Calls go open, then write as often as needed, then
 * commit. A failure once the temporary exists ends in discard, which closes both descriptors and
 * unlinks it, so a later write or commit reports that the file is not open. File-scope atomics
 * mirror the temporary's folder and name for the signal handler; they describe one temporary at a
 * time, the one created last.
 */
#include "SafeWavFile.h"

#include "content/TemporaryFileName.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zep::render
{
namespace
{
// Writes the low byte first whatever the host's byte order, and drops the bytes above the count:
// with 3 bytes, 0xfffffffe (-2) is stored as fe ff ff.
void putLittleEndian (std::uint8_t* destination, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        destination[i] = static_cast<std::uint8_t> (value >> (8 * i));
}

juce::String systemError (int error) { return juce::String::fromUTF8 (std::strerror (error)); }

// The temporary file being written, as its folder's descriptor and its name there, kept where a
// signal handler can read them without allocating.
char temporaryNameForSignals[NAME_MAX + 1] = {};
std::atomic<int> temporaryFolderForSignals{ -1 };
// Raised after the name and folder are complete and lowered before they change, so the handler
// reads them only as a matching pair.
std::atomic<bool> temporaryNameForSignalsSet{ false };
// A signal handler may use only lock-free atomics: one with a hidden lock could deadlock if the
// signal interrupted its holder.
static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// May interrupt any code, even an allocation, so it makes only async-signal-safe calls; logging or
// a string here would break that.
void removeTemporaryFileAndEnd (int signalNumber)
{
    if (temporaryNameForSignalsSet.load())
        ::unlinkat (temporaryFolderForSignals.load(), temporaryNameForSignals, 0);

    // The handler was reset to the default action and does not block its own signal, so this ends
    // the process with the signal's own status.
    ::raise (signalNumber);
}

void setTemporaryForSignals (int folder, const std::string& name)
{
    temporaryNameForSignalsSet = false;

    // A name that does not fit with its terminating zero leaves the flag down, and the handler
    // then removes nothing.
    if (name.size() < sizeof (temporaryNameForSignals))
    {
        std::memcpy (temporaryNameForSignals, name.c_str(), name.size() + 1);
        temporaryFolderForSignals = folder;
        temporaryNameForSignalsSet = true;
    }
}

void clearTemporaryForSignals (int folder, const std::string& name)
{
    // Compares folder and name first, so that discarding one file does not withdraw a temporary
    // registered since by another object.
    if (temporaryNameForSignalsSet && folder == temporaryFolderForSignals && name == temporaryNameForSignals)
        temporaryNameForSignalsSet = false;
}

/** Holds back the signals that remove the temporary while it is created and made known to their
    handler, so that none finds a file it cannot know of.
*/
class ScopedSignalBlock
{
public:
    ScopedSignalBlock()
    {
        sigset_t removing;
        sigemptyset (&removing);

        for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
            sigaddset (&removing, signalNumber);

        ::pthread_sigmask (SIG_BLOCK, &removing, &previous);
    }

    // Puts back the caller's own mask instead of unblocking the three signals, so one that was
    // already blocked stays so. A signal that arrived meanwhile is delivered here.
    ~ScopedSignalBlock() { ::pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

    ScopedSignalBlock (const ScopedSignalBlock&) = delete;
    ScopedSignalBlock& operator= (const ScopedSignalBlock&) = delete;

private:
    sigset_t previous{};
};
} // namespace

void SafeWavFile::removeTemporaryFileOnSignals()
{
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction current
        {
        };

        // The null action makes this a query only. A process started under nohup, for instance,
        // keeps ignoring the hang-up.
        if (::sigaction (signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;

        struct sigaction action
        {
        };
        action.sa_handler = removeTemporaryFileAndEnd;
        // The reset restores the default action before the handler runs, and the second flag
        // leaves the signal unblocked, so the handler's raise ends the process instead of calling
        // the handler again.
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset (&action.sa_mask);
        ::sigaction (signalNumber, &action, nullptr);
    }
}

SafeWavFile::~SafeWavFile() { discard(); }

juce::Result SafeWavFile::checkTarget (const juce::File& target)
{
    struct stat status
    {
    };

    // lstat looks at a symbolic link itself, which the rename would replace instead of the file it
    // points to. A failing lstat, as for a target that does not exist yet, counts as a pass.
    if (::lstat (target.getFullPathName().toRawUTF8(), &status) == 0 && !S_ISREG (status.st_mode))
        return juce::Result::fail (target.getFullPathName() + " exists and is not a regular file; it is left alone");

    return juce::Result::ok();
}

juce::Result SafeWavFile::open (const juce::File& target, int rate, int channels)
{
    // Runs before the checks, so reopening drops an unfinished earlier file even when the new
    // target is refused.
    discard();

    if (const auto checked = checkTarget (target); checked.failed())
        return checked;

    if (rate <= 0 || channels <= 0 || channels > 8)
        return juce::Result::fail ("cannot write a WAV file with " + juce::String (channels) + " channels at "
                                   + juce::String (rate) + " Hz");

    targetPath = target.getFullPathName().toStdString();
    folderPath = target.getParentDirectory().getFullPathName().toStdString();
    targetName = target.getFileName().toStdString();

    if (const auto created = createTemporary(); created.failed())
        return created;

    sampleRate = rate;
    numChannels = channels;
    dataBytes = 0;

    // The header is written again with the sizes once the audio is complete.
    std::uint8_t header[44] = {};
    // The 44 zero bytes also move the file position to where the first samples belong.
    return writeAll (header, sizeof (header));
}

std::string SafeWavFile::temporaryNamePattern (const std::string& name, std::size_t longestName)
{
    return zep::temporaryNamePattern (name, longestName);
}

juce::Result SafeWavFile::createTemporary()
{
    const auto cannotCreate = "cannot create a temporary file beside " + juce::String (targetPath);
    folderDescriptor = ::open (folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folderDescriptor < 0)
        return fail (cannotCreate, errno);

    const auto longestName = ::fpathconf (folderDescriptor, _PC_NAME_MAX);
    // fpathconf gives -1 when there is no limit or it cannot tell; NAME_MAX serves then.
    const auto pattern = temporaryNamePattern (targetName, longestName > 0 ? (std::size_t) longestName : NAME_MAX);
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::mt19937 random (entropy());
    // The array's size is 63 with its terminating zero, so the indexes run from 0 to 61 and never
    // pick the zero.
    std::uniform_int_distribution<std::size_t> letter (0, sizeof (letters) - 2);
    // Starting from EEXIST lets the first attempt run; after that, an error other than a taken
    // name ends the loop at once.
    auto error = EEXIST;

    // Creating with O_EXCL is what makes the name unique: a name taken meanwhile is tried again.
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt)
    {
        auto name = pattern;

        for (auto i = name.size() - 6; i < name.size(); ++i)
            name[i] = letters[letter (random)];

        // Lives to the end of the attempt, so a signal takes effect on this thread either before
        // the file exists or after its name is registered.
        const ScopedSignalBlock holdSignals;
        // The mode is narrowed by the process's umask, which gives the finished file the
        // permissions of an ordinarily created one.
        descriptor = ::openat (folderDescriptor, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;

        if (descriptor >= 0)
        {
            temporaryName = name;
            temporaryPath = folderPath + "/" + name;
            setTemporaryForSignals (folderDescriptor, temporaryName);
            return juce::Result::ok();
        }
    }

    return fail (cannotCreate, error);
}

juce::Result SafeWavFile::checkFolderInPlace() const
{
    struct stat held
    {
    }, atPath{};

    // Device and inode together identify a folder, so a new folder made at the old path after a
    // move is told apart from the held one.
    if (::fstat (folderDescriptor, &held) == 0 && ::stat (folderPath.c_str(), &atPath) == 0
        && held.st_dev == atPath.st_dev && held.st_ino == atPath.st_ino)
        return juce::Result::ok();

    return juce::Result::fail ("the folder " + juce::String (folderPath)
                               + " was moved or removed while the audio was rendered; the render could not be "
                                 "placed at "
                               + juce::String (targetPath) + " and was removed");
}

juce::Result SafeWavFile::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (descriptor < 0)
        return juce::Result::fail ("the WAV file is not open");

    jassert (buffer.getNumChannels() >= numChannels && numSamples <= buffer.getNumSamples());
    // A block of 512 stereo frames takes 512 * 2 * 3 = 3072 bytes.
    const auto bytes = static_cast<std::size_t> (numSamples) * static_cast<std::size_t> (numChannels) * 3;

    // Tested before anything is written; it keeps 36 + dataBytes within the header's 32-bit size
    // fields.
    if (dataBytes + bytes > maximumDataBytes)
    {
        discard();
        return juce::Result::fail ("the render is too long for a WAV file (at most 4 GiB of audio)");
    }

    scratch.resize (bytes);
    auto* out = scratch.data();

    for (int i = 0; i < numSamples; ++i)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto sample = juce::jlimit (-1.0f, 1.0f, buffer.getSample (channel, i));
            // The clamp above keeps the result within 24 bits: 1.0 gives 8388607, -1.0 gives
            // -8388607, and 0.5 gives 4194303.5, rounded away from zero to 4194304.
            const auto value = static_cast<std::int32_t> (std::lround (sample * 8388607.0f));
            putLittleEndian (out, static_cast<std::uint32_t> (value), 3);
            out += 3;
        }
    }

    if (const auto written = writeAll (scratch.data(), bytes); written.failed())
        return written;

    dataBytes += bytes;
    return juce::Result::ok();
}

juce::Result SafeWavFile::commit()
{
    if (descriptor < 0)
        return juce::Result::fail ("the WAV file is not open");

    std::uint8_t header[44];
    const auto blockAlign = static_cast<std::uint32_t> (numChannels * 3);
    std::memcpy (header, "RIFF", 4);
    putLittleEndian (header + 4, static_cast<std::uint32_t> (36 + dataBytes), 4);
    std::memcpy (header + 8, "WAVEfmt ", 8);
    putLittleEndian (header + 16, 16, 4);
    putLittleEndian (header + 20, 1, 2); // integer PCM
    putLittleEndian (header + 22, static_cast<std::uint32_t> (numChannels), 2);
    putLittleEndian (header + 24, static_cast<std::uint32_t> (sampleRate), 4);
    // Bytes per second: stereo at 48000 Hz has a block of 6 bytes and so 288000.
    putLittleEndian (header + 28, static_cast<std::uint32_t> (sampleRate) * blockAlign, 4);
    putLittleEndian (header + 32, blockAlign, 2);
    putLittleEndian (header + 34, 24, 2);
    std::memcpy (header + 36, "data", 4);
    putLittleEndian (header + 40, static_cast<std::uint32_t> (dataBytes), 4);

    // The explicit offset leaves the append position at the end of the audio, where the pad byte
    // below must land.
    if (const auto written = writeAll (header, sizeof (header), 0); written.failed())
        return written;

    // Chunks are padded to an even length: a single mono frame is 3 bytes and gets one pad byte,
    // which dataBytes does not count.
    if ((dataBytes & 1) != 0)
    {
        const std::uint8_t pad = 0;

        if (const auto written = writeAll (&pad, 1); written.failed())
            return written;
    }

    // Flushed before the rename, so that the target's name is not given to data the disk has yet
    // to receive.
    if (::fsync (descriptor) != 0)
        return fail ("cannot flush " + juce::String (temporaryPath), errno);

    const auto closed = ::close (descriptor);
    // Cleared before the result is looked at, because discard would otherwise close the same
    // number again, perhaps by then another file's.
    descriptor = -1;

    if (closed != 0)
        return fail ("cannot close " + juce::String (temporaryPath), errno);

    // The folder may have been moved, and the target may have become something else, while the
    // audio was rendered.
    for (const auto& checked : { checkFolderInPlace(), checkTarget (juce::File (targetPath)) })
    {
        if (checked.failed())
        {
            discard();
            return checked;
        }
    }

    if (::renameat (folderDescriptor, temporaryName.c_str(), folderDescriptor, targetName.c_str()) != 0)
        return fail ("cannot rename the temporary file to " + juce::String (targetPath), errno);

    clearTemporaryForSignals (folderDescriptor, temporaryName);
    // With the name emptied, discard only closes the folder and does not try to unlink a file that
    // now bears the target's name.
    temporaryName.clear();
    temporaryPath.clear();
    discard();
    return juce::Result::ok();
}

// Each step tests its own state and resets it, so repeated calls and calls on a file never opened
// do nothing. The unlink goes through the folder descriptor and must come before that is closed.
void SafeWavFile::discard()
{
    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;

    if (!temporaryName.empty())
    {
        clearTemporaryForSignals (folderDescriptor, temporaryName);
        ::unlinkat (folderDescriptor, temporaryName.c_str(), 0);
    }

    if (folderDescriptor >= 0)
        ::close (folderDescriptor);

    folderDescriptor = -1;
    temporaryName.clear();
    temporaryPath.clear();
}

// Takes the error number as a value because the close and unlink calls in discard may overwrite
// errno.
juce::Result SafeWavFile::fail (const juce::String& what, int error)
{
    discard();
    return juce::Result::fail (what + ": " + systemError (error));
}

// A negative offset appends at the file position; any other writes there without moving it. The
// loop continues after a partial write, and a failure has already discarded the file when it is
// returned.
juce::Result SafeWavFile::writeAll (const void* data, std::size_t size, std::int64_t offset)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    while (size > 0)
    {
        const auto written =
            offset >= 0 ? ::pwrite (descriptor, bytes, size, offset) : ::write (descriptor, bytes, size);

        if (written < 0 && errno == EINTR)
            continue;

        // A return of zero sets no errno, so a full disk is reported in its place.
        if (written <= 0)
            return fail ("cannot write " + juce::String (targetPath), written < 0 ? errno : ENOSPC);

        bytes += written;
        size -= static_cast<std::size_t> (written);

        if (offset >= 0)
            offset += written;
    }

    return juce::Result::ok();
}
} // namespace zep::render
