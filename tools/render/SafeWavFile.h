#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zep::render
{
/** Writes a 24-bit PCM WAV file so that the target is either left as it was or replaced by the
    complete file: the audio goes into a temporary file beside the target, every write and the
    final flush are checked, and only then is the temporary renamed over the target. Whatever
    fails, the temporary is removed and the result says why.

    The target's folder is held open while the file is written, and the temporary is created,
    renamed and removed through it: a folder moved meanwhile loses its temporary all the same, and
    the render is then refused rather than placed in the moved folder. The temporary's name is the
    target's with a dot before it and a random suffix after it, the target's part shortened when
    the whole would be longer than a name in the folder may be.
*/
class SafeWavFile
{
public:
    SafeWavFile() = default;
    ~SafeWavFile();

    SafeWavFile (const SafeWavFile&) = delete;
    SafeWavFile& operator= (const SafeWavFile&) = delete;

    /** Fails when the target exists and is not a regular file (a device, a folder, a link...). */
    static juce::Result checkTarget (const juce::File& target);

    /** Makes an interrupt, a termination or a hang-up signal remove the temporary file of the WAV
        file being written, then end the process as that signal ends it. Called once, early in
        main; a signal the process was started ignoring stays ignored.
    */
    static void removeTemporaryFileOnSignals();

    /** Checks the target and creates the temporary file beside it. */
    juce::Result open (const juce::File& target, int sampleRate, int numChannels);

    /** Appends the first numSamples frames of the buffer (one channel per file channel). */
    juce::Result write (const juce::AudioBuffer<float>& buffer, int numSamples);

    /** Completes the header, flushes to disk and renames the temporary over the target. */
    juce::Result commit();

    /** Removes the temporary file, leaving the target as it was. */
    void discard();

    /** The temporary file while one is open (for tests). */
    const std::string& getTemporaryPath() const noexcept { return temporaryPath; }

    /** The temporary's name for a target's file name, with "XXXXXX" where its random suffix goes:
        at most longestName bytes, a UTF-8 character of the target's name never cut in two.
    */
    static std::string temporaryNamePattern (const std::string& targetName, std::size_t longestName);

    /** The largest data chunk a WAV file can describe. */
    static constexpr std::uint64_t maximumDataBytes = 0xffffffffull - 36;

    /** The most frames of 24-bit audio with the channels that a WAV file can hold. */
    static constexpr std::int64_t maximumFrames (int channels) noexcept
    {
        return static_cast<std::int64_t> (maximumDataBytes / (3u * static_cast<unsigned> (channels)));
    }

private:
    juce::Result fail (const juce::String& what, int error);
    juce::Result writeAll (const void* data, std::size_t size, std::int64_t offset = -1);
    juce::Result createTemporary();
    juce::Result checkFolderInPlace() const;

    int descriptor = -1, folderDescriptor = -1;
    std::string temporaryPath, targetPath, folderPath, temporaryName, targetName;
    int sampleRate = 0, numChannels = 0;
    std::uint64_t dataBytes = 0;
    std::vector<std::uint8_t> scratch;
};
} // namespace zep::render
