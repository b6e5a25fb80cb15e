#pragma once

#include "processor/SingleReaderRing.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace zep
{
/** Key lights from the audio thread to the editor: which MIDI channels, preview notes and demo
    notes hold each key, and a ring of the moments keys light up and go dark, so the editor can
    fade each key at the right time.

    Key mask bits 0..15 are MIDI channels 1..16, bit 16 a preview note, bit 17 a demo-song note; a
    key is lit while its mask is non-zero. The audio thread (and prepareToPlay / releaseResources
    while it is stopped) is the only writer of masks and events; the editor's timer is the only
    reader. A full event ring raises the drop counter instead, and the editor then re-reads the
    masks. Times are milliseconds of juce::Time::getMillisecondCounterHiRes.
*/
class KeyActivityFeed
{
public:
    static constexpr int numKeys = 128;
    static constexpr int eventCapacity = 4096;
    static constexpr std::uint32_t channelBits = 0xffff;
    static constexpr std::uint32_t previewBit = 1u << 16;
    static constexpr std::uint32_t demoBit = 1u << 17;
    /** Everything the audio side lights: the channels, previews and the demo song. */
    static constexpr std::uint32_t allSoundingBits = channelBits | previewBit | demoBit;
    static constexpr double neverMs = -1.0e12;

    struct Event
    {
        double timeMs = 0.0;
        int note = 0;
        bool on = false;
    };

    //==============================================================================
    /** Audio side: sets or clears bits of one key's mask; a key that lights up or goes dark gets
        an event at the given time.
    */
    void changeKey (int note, std::uint32_t bits, bool set, double timeMs) noexcept;

    /** Audio side: clears bits on every key, with an event for each key that goes dark. */
    void clearOnAllKeys (std::uint32_t bits, double timeMs) noexcept;

    /** Audio side: a demo-song note (the demo bit) turns on or off; a negative note turns every
        demo note off and a note above 127 changes no light. Marks activity at the time.
    */
    void setDemoNote (int note, bool on, double timeMs) noexcept;

    void setLastActivityTime (double timeMs) noexcept { lastActivityMs.store (timeMs, std::memory_order_relaxed); }

    //==============================================================================
    /** Editor side: the time of the last preview note-on the editor queued. */
    void setLastPreviewNoteOnTime (double timeMs) noexcept
    {
        lastPreviewNoteOnMs.store (timeMs, std::memory_order_relaxed);
    }

    double getLastActivityTime() const noexcept { return lastActivityMs.load (std::memory_order_relaxed); }
    double getLastPreviewNoteOnTime() const noexcept { return lastPreviewNoteOnMs.load (std::memory_order_relaxed); }

    std::uint32_t getMask (int note) const noexcept;
    bool isLit (int note) const noexcept { return getMask (note) != 0; }

    /** Editor side: takes the oldest event when it is not later than the given time. */
    bool takeEventUpTo (double timeMs, Event& event) noexcept;

    /** Editor side: drops every ready event not later than the given time (after a drop, when the
        masks are re-read instead).
    */
    void dropEventsUpTo (double timeMs) noexcept;

    int getDropCounter() const noexcept { return dropCounter.load(); }

private:
    void storeMask (int note, std::uint32_t newMask, double timeMs) noexcept;

    std::array<std::atomic<std::uint32_t>, numKeys> masks{};
    SingleReaderRing<Event, eventCapacity> events;
    std::atomic<double> lastActivityMs{ neverMs }, lastPreviewNoteOnMs{ neverMs };
    std::atomic<int> dropCounter{ 0 };

    static_assert (std::atomic<double>::is_always_lock_free);
};
} // namespace zep
