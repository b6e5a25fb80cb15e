#pragma once

#include "engine/VoiceEngine.h"
#include "processor/DemoSong.h"
#include "processor/DemoSongRequest.h"
#include "processor/KeyActivityFeed.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zep
{
/** Plays the built-in demo songs on the processor's second voice engine, one block at a time,
    with the voices the main engine leaves free.

    Holds the song list (built once at construction, read-only afterwards), the request word the
    editor writes, and the playback state that belongs to the audio thread: the song position and
    event cursor, the half-second lead-ins, pause and resume, and the notes, velocities, pedals and
    bends the song holds, so that what was held is struck again after a pause, a lead-in or a time
    without free voices. prepare and stop run while no callback runs; processBlock on the audio
    thread, where it neither allocates nor locks.
*/
class DemoSongPlayer
{
public:
    static constexpr int numChannels = 16;

    DemoSongPlayer();

    //==============================================================================
    /** Construction: adds a song from Standard MIDI File data (see registerDemoSong). */
    bool registerSong (const juce::String& key, const void* data, std::size_t numBytes);

    /** Construction: registers the ten embedded songs in their fixed order and finds the about
        page's song.
    */
    void registerEmbeddedSongs();

    const std::vector<DemoSong>& getSongs() const noexcept { return songs; }
    /** The position of the song with the key, or -1. */
    int indexOfSong (const juce::String& key) const noexcept;
    /** The position of "about.demo", or -1 when it is missing. */
    int getAboutPageSongIndex() const noexcept { return aboutPageSongIndex; }

    DemoSongRequest& getRequest() noexcept { return request; }
    const DemoSongRequest& getRequest() const noexcept { return request; }

    //==============================================================================
    /** While no callback runs: takes the output rate. */
    void prepare (double sampleRate) noexcept;

    /** A program change: the held notes, velocities and pedals are forgotten (the demo engine's
        voices are released by the caller); the song itself goes on.
    */
    void forgetHeldNotes() noexcept;

    /** Audio thread, once per block after the main engine has rendered: handles a new request,
        advances the song by the block and renders the demo engine into the buffer (adding to it).
        freeVoices is polyphony minus the voices the main engine protects.
    */
    void processBlock (VoiceEngine& demoEngine,
                       KeyActivityFeed& keys,
                       juce::AudioBuffer<float>& buffer,
                       double blockStartMs,
                       int freeVoices,
                       const VoiceRenderParameters& parameters) noexcept;

    //==============================================================================
    int getCurrentSongIndex() const noexcept { return currentSong; }
    bool isPaused() const noexcept { return paused; }
    std::int64_t getPositionSamples() const noexcept { return position; }
    std::int64_t getLeadInSamples() const noexcept { return leadIn; }
    std::size_t getEventCursor() const noexcept { return cursor; }
    bool isEngineIdle() const noexcept { return engineIdle; }
    /** The messages given to the demo engine in the last block. */
    const juce::MidiBuffer& getBlockMidi() const noexcept { return blockMidi; }
    std::uint32_t getHeldChannels (int note) const noexcept { return noteChannels[(std::size_t) note]; }

private:
    void handleRequest (std::uint64_t word, VoiceEngine& demoEngine, KeyActivityFeed& keys, double nowMs) noexcept;
    void startSong (std::uint64_t word) noexcept;
    void restrikeHeldNotes (int offset, KeyActivityFeed& keys, double timeMs) noexcept;
    void addSongEvents (const DemoSong& song,
                        int offset,
                        std::int64_t end,
                        KeyActivityFeed& keys,
                        double nowMs) noexcept;
    void followEvent (const juce::MidiMessage& message, KeyActivityFeed& keys, double timeMs) noexcept;
    void endSong (int numSamples, KeyActivityFeed& keys, double nowMs) noexcept;
    void clearHeldChannel (int channelBit, KeyActivityFeed& keys, double timeMs) noexcept;
    double timeOfOffset (double blockStartMs, std::int64_t offset) const noexcept
    {
        return blockStartMs + (double) offset * 1000.0 / sampleRate;
    }
    std::int64_t leadInLength() const noexcept;

    //==============================================================================
    std::vector<DemoSong> songs;
    int aboutPageSongIndex = -1;
    DemoSongRequest request;

    juce::MidiBuffer blockMidi;
    std::array<std::uint32_t, KeyActivityFeed::numKeys> noteChannels{};
    std::array<std::array<std::uint8_t, KeyActivityFeed::numKeys>, numChannels> velocities{};
    std::array<int, numChannels> sustainValues{};
    std::array<int, numChannels> pitchBends{};
    std::uint64_t handledWord = 0;
    int currentSong = -1;
    bool paused = false;
    std::size_t cursor = 0;
    std::int64_t position = 0, leadIn = 0;
    bool resyncPending = false, engineIdle = false;
    double sampleRate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DemoSongPlayer)
};
} // namespace zep
