/*
 * Tracks what holds each key and queues an event when a key turns lit or dark. Changes pass
 * through changeKey to storeMask, which writes the mask before the event, so a full ring costs
 * only the event and leaves the masks right for a re-read. The reader takes events from the front
 * up to a given time.
 */
#include "processor/KeyActivityFeed.h"

namespace zep
{
void KeyActivityFeed::storeMask (int note, std::uint32_t newMask, double timeMs) noexcept
{
    auto& mask = masks[(std::size_t) note];
    const auto oldMask = mask.load();
    mask.store (newMask);

    // A key held by channel 1 and the demo song has mask 0x20001; releasing the demo note leaves
    // 0x1, still lit, so no event.
    if ((oldMask == 0) == (newMask == 0))
        return;

    if (!events.push ({ timeMs, note, newMask != 0 }))
        dropCounter.fetch_add (1);
}

void KeyActivityFeed::changeKey (int note, std::uint32_t bits, bool set, double timeMs) noexcept
{
    if (note < 0 || note >= numKeys)
        return;

    const auto oldMask = masks[(std::size_t) note].load();
    storeMask (note, set ? (oldMask | bits) : (oldMask & ~bits), timeMs);
}

void KeyActivityFeed::clearOnAllKeys (std::uint32_t bits, double timeMs) noexcept
{
    for (int note = 0; note < numKeys; ++note)
        changeKey (note, bits, false, timeMs);
}

void KeyActivityFeed::setDemoNote (int note, bool on, double timeMs) noexcept
{
    setLastActivityTime (timeMs);

    if (note < 0)
        clearOnAllKeys (demoBit, timeMs);
    else
        changeKey (note, demoBit, on, timeMs);
}

std::uint32_t KeyActivityFeed::getMask (int note) const noexcept
{
    return note >= 0 && note < numKeys ? masks[(std::size_t) note].load() : 0;
}

bool KeyActivityFeed::takeEventUpTo (double timeMs, Event& event) noexcept
{
    const auto* oldest = events.peek();

    // A later event in front also holds back those behind it.
    if (oldest == nullptr || oldest->timeMs > timeMs)
        return false;

    event = *oldest;
    events.advanceRead (1);
    return true;
}

void KeyActivityFeed::dropEventsUpTo (double timeMs) noexcept
{
    Event ignored;

    while (takeEventUpTo (timeMs, ignored))
    {
    }
}
} // namespace zep
