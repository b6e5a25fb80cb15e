#pragma once

#include <array>

namespace zep
{
class KeyActivityFeed;

/** The lighting of the on-screen keys and of the MIDI activity light, following the processor's
    key-activity feed.

    A key lights fully within 5 ms of its note-on and goes dark within 20 ms of its note-off, eased
    both ways; the MIDI light stays on for 60 ms after the last key activity or preview note and is
    off from 100 ms. When the feed dropped events (its ring overflowed) the held-note masks replace
    them, so a lost note-off cannot leave a key lit. The editor's timer is the feed's only reader.
    Message thread only. */
class KeyLights
{
public:
    static constexpr int numNotes = 128;

    /** Drains the feed's events up to now and works out the levels at now; true when a level or
        the MIDI light changed. */
    bool update (KeyActivityFeed& feed, double nowMs);

    /** Starts over from the feed's held-note masks: pending events up to now are dropped, held
        notes are lit at once, the others dark. */
    void resync (KeyActivityFeed& feed, double nowMs);

    /** The MIDI light for the time since the last activity. */
    static float midiLightForAge (double ageMs) noexcept;

    std::array<float, numNotes> displayLevel{};
    float midiLight = 0.0f;

private:
    struct Note
    {
        double lastChangeMs = 0.0;
        float level = 0.0f;
        bool on = false;

        float levelAt (double timeMs) const noexcept;
        void change (double timeMs, bool nowOn) noexcept;
    };

    std::array<Note, numNotes> notes{};
    int lastDropCount = 0;
};
} // namespace zep
