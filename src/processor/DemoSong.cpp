/*
 * Turns Standard MIDI File bytes into a time-sorted list of channel messages. Registration checks
 * everything while filling a local song and appends it as the last step, so a rejected file leaves
 * the list unchanged.
 */
#include "processor/DemoSong.h"

#include <algorithm>
#include <cmath>

namespace zep
{
namespace
{
bool isKeptMessage (const juce::MidiMessage& message) noexcept
{
    if (message.getRawDataSize() < 1)
        return false;

    const auto status = message.getRawData()[0];
    // 0x80 to 0xbf covers notes, polyphonic aftertouch and controllers, 0xe0 to 0xef pitch bend;
    // program changes, channel pressure, meta and system messages drop out.
    return (status >= 0x80 && status <= 0xbf) || (status >= 0xe0 && status <= 0xef);
}
} // namespace

bool registerDemoSong (std::vector<DemoSong>& songs,
                       const juce::String& key,
                       const void* data,
                       std::size_t numBytes,
                       juce::MidiBuffer& demoBlockBuffer)
{
    if (data == nullptr || numBytes == 0)
        return false;

    juce::MemoryInputStream input (data, numBytes, false);
    juce::MidiFile file;

    if (!file.readFrom (input) || file.getTimeFormat() == 0)
        return false;

    // Must come before the loop, whose limits are in seconds.
    file.convertTimestampTicksToSeconds();

    DemoSong song;
    song.key = key;
    double length = 0.0;

    for (int track = 0; track < file.getNumTracks(); ++track)
    {
        for (const auto* holder : *file.getTrack (track))
        {
            const auto& message = holder->message;
            const auto seconds = message.getTimeStamp();

            if (!std::isfinite (seconds) || seconds < 0.0 || seconds > DemoSongLimits::maximumEventSeconds)
                return false;

            // Taken before the filter, so a late end-of-track event still lengthens the song.
            length = std::max (length, seconds);

            if (isKeptMessage (message))
                song.events.push_back (message);
        }
    }

    if (song.events.empty() || song.events.size() > DemoSongLimits::maximumEvents)
        return false;

    // Stable, so messages with equal times keep their file order, such as a note-off ahead of the
    // next note-on.
    std::stable_sort (song.events.begin(),
                      song.events.end(),
                      [] (const juce::MidiMessage& a, const juce::MidiMessage& b)
                      { return a.getTimeStamp() < b.getTimeStamp(); });

    song.lengthSeconds = std::max (length, 0.001);

    // MidiBuffer only grows, so reserving once for the largest block keeps adding events on the
    // audio thread free of allocation.
    demoBlockBuffer.ensureSize (DemoSongLimits::blockBufferReserveBytes);

    songs.push_back (std::move (song));
    return true;
}
} // namespace zep
