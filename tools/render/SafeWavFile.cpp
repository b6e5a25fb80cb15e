#include "SafeWavFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zep::render
{
namespace
{
void putLittleEndian (std::uint8_t* destination, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        destination[i] = static_cast<std::uint8_t> (value >> (8 * i));
}

juce::String systemError (int error) { return juce::String::fromUTF8 (std::strerror (error)); }

// The temporary file being written, kept where a signal handler can read it without allocating.
char temporaryPathForSignals[PATH_MAX] = {};
std::atomic<bool> temporaryPathForSignalsSet{ false };
static_assert (std::atomic<bool>::is_always_lock_free);

void removeTemporaryFileAndEnd (int signalNumber)
{
    if (temporaryPathForSignalsSet.load())
        ::unlink (temporaryPathForSignals);

    // The handler was reset to the default action and does not block its own signal, so this ends
    // the process with the signal's own status.
    ::raise (signalNumber);
}

void setTemporaryPathForSignals (const std::string& path)
{
    temporaryPathForSignalsSet = false;

    if (path.size() < sizeof (temporaryPathForSignals))
    {
        std::memcpy (temporaryPathForSignals, path.c_str(), path.size() + 1);
        temporaryPathForSignalsSet = true;
    }
}

void clearTemporaryPathForSignals (const std::string& path)
{
    if (temporaryPathForSignalsSet && path == temporaryPathForSignals)
        temporaryPathForSignalsSet = false;
}
} // namespace

void SafeWavFile::removeTemporaryFileOnSignals()
{
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction current
        {
        };

        if (::sigaction (signalNumber, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;

        struct sigaction action
        {
        };
        action.sa_handler = removeTemporaryFileAndEnd;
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

    if (::lstat (target.getFullPathName().toRawUTF8(), &status) == 0 && !S_ISREG (status.st_mode))
        return juce::Result::fail (target.getFullPathName() + " exists and is not a regular file; it is left alone");

    return juce::Result::ok();
}

juce::Result SafeWavFile::open (const juce::File& target, int rate, int channels)
{
    discard();

    if (const auto checked = checkTarget (target); checked.failed())
        return checked;

    if (rate <= 0 || channels <= 0 || channels > 8)
        return juce::Result::fail ("cannot write a WAV file with " + juce::String (channels) + " channels at "
                                   + juce::String (rate) + " Hz");

    targetPath = target.getFullPathName().toStdString();
    auto pattern =
        (target.getParentDirectory().getFullPathName() + "/." + target.getFileName() + "-XXXXXX").toStdString();
    descriptor = ::mkstemp (pattern.data());

    if (descriptor < 0)
        return fail ("cannot create a temporary file beside " + target.getFullPathName(), errno);

    temporaryPath = pattern;
    setTemporaryPathForSignals (temporaryPath);
    const auto mask = ::umask (0);
    ::umask (mask);
    ::fchmod (descriptor, 0666 & ~mask);

    sampleRate = rate;
    numChannels = channels;
    dataBytes = 0;

    // The header is written again with the sizes once the audio is complete.
    std::uint8_t header[44] = {};
    return writeAll (header, sizeof (header));
}

juce::Result SafeWavFile::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (descriptor < 0)
        return juce::Result::fail ("the WAV file is not open");

    jassert (buffer.getNumChannels() >= numChannels && numSamples <= buffer.getNumSamples());
    const auto bytes = static_cast<std::size_t> (numSamples) * static_cast<std::size_t> (numChannels) * 3;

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
    putLittleEndian (header + 28, static_cast<std::uint32_t> (sampleRate) * blockAlign, 4);
    putLittleEndian (header + 32, blockAlign, 2);
    putLittleEndian (header + 34, 24, 2);
    std::memcpy (header + 36, "data", 4);
    putLittleEndian (header + 40, static_cast<std::uint32_t> (dataBytes), 4);

    if (const auto written = writeAll (header, sizeof (header), 0); written.failed())
        return written;

    if ((dataBytes & 1) != 0)
    {
        const std::uint8_t pad = 0;

        if (const auto written = writeAll (&pad, 1); written.failed())
            return written;
    }

    if (::fsync (descriptor) != 0)
        return fail ("cannot flush " + juce::String (temporaryPath), errno);

    const auto closed = ::close (descriptor);
    descriptor = -1;

    if (closed != 0)
        return fail ("cannot close " + juce::String (temporaryPath), errno);

    // The target may have become something else while the audio was rendered.
    if (const auto checked = checkTarget (juce::File (targetPath)); checked.failed())
    {
        discard();
        return checked;
    }

    if (::rename (temporaryPath.c_str(), targetPath.c_str()) != 0)
        return fail ("cannot rename the temporary file to " + juce::String (targetPath), errno);

    clearTemporaryPathForSignals (temporaryPath);
    temporaryPath.clear();
    return juce::Result::ok();
}

void SafeWavFile::discard()
{
    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;

    if (!temporaryPath.empty())
    {
        clearTemporaryPathForSignals (temporaryPath);
        ::unlink (temporaryPath.c_str());
    }

    temporaryPath.clear();
}

juce::Result SafeWavFile::fail (const juce::String& what, int error)
{
    discard();
    return juce::Result::fail (what + ": " + systemError (error));
}

juce::Result SafeWavFile::writeAll (const void* data, std::size_t size, std::int64_t offset)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    while (size > 0)
    {
        const auto written =
            offset >= 0 ? ::pwrite (descriptor, bytes, size, offset) : ::write (descriptor, bytes, size);

        if (written < 0 && errno == EINTR)
            continue;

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
