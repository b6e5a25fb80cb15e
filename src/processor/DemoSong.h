#pragma once

#include <cstddef>
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace zep
{
/** One built-in demo song as the processor plays it: the channel messages of a Standard MIDI
    File, in seconds from the song's start.
*/
struct DemoSong
{
    /** A preset id, a "preview." key of a keyboard model, or "about.demo". */
    juce::String key;
    /** Note-off, note-on, controller and pitch-bend messages only, sorted by time. */
    std::vector<juce::MidiMessage> events;
    /** The latest time of any event of the file (also of those not kept), at least 1 ms. */
    double lengthSeconds = 0.001;
};

/** The limits a song must keep to be registered. */
struct DemoSongLimits
{
    static constexpr double maximumEventSeconds = 600.0;
    static constexpr std::size_t maximumEvents = 10000;
    /** The demo block buffer's reserve, so the audio thread never grows it. */
    static constexpr std::size_t blockBufferReserveBytes = 290696;
};

/** Reads one Standard MIDI File (possibly inside a RIFF container) and appends it to the list
    under the key when it is acceptable: a non-zero time format, every event time within 0..600 s
    and 1..10000 channel messages kept. Reserves the demo block buffer's storage so that a block's
    messages never make the audio thread allocate. Returns whether the song was added.
*/
bool registerDemoSong (std::vector<DemoSong>& songs,
                       const juce::String& key,
                       const void* data,
                       std::size_t numBytes,
                       juce::MidiBuffer& demoBlockBuffer);
} // namespace zep
