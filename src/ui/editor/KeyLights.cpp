/*
 * Turns timed key events into fading light levels. update feeds events into the notes, then
 * samples every note at the current time and reports whether anything visible changed; resync
 * jumps to the feed's state without a fade.
 */
#include "ui/editor/KeyLights.h"

#include "processor/KeyActivityFeed.h"
#include "ui/editor/Easing.h"

#include <algorithm>

namespace zep
{
float KeyLights::Note::levelAt (double timeMs) const noexcept
{
    // Rises in 5 ms and falls in 20 ms: 10 ms after release from full level, d is 0.5 and the
    // level 0.5.
    const auto d = (float) ((timeMs - lastChangeMs) / (on ? 5.0 : 20.0));
    const auto target = on ? 1.0f : 0.0f;
    return level + (target - level) * smoothstep (d);
}

void KeyLights::Note::change (double timeMs, bool nowOn) noexcept
{
    // Must come first, as it reads the old time and direction. Starting from the level reached
    // avoids a jump when a fade is interrupted.
    level = levelAt (timeMs);
    lastChangeMs = timeMs;
    on = nowOn;
}

float KeyLights::midiLightForAge (double ageMs) noexcept
{
    if (ageMs < 0.0 || ageMs >= 100.0)
        return 0.0f;

    if (ageMs <= 60.0)
        return 1.0f;

    return 1.0f - smoothstep ((float) ((ageMs - 60.0) / 40.0));
}

bool KeyLights::update (KeyActivityFeed& feed, double nowMs)
{
    KeyActivityFeed::Event event;

    while (feed.takeEventUpTo (nowMs, event))
        if (event.note >= 0 && event.note < numNotes)
            notes[(size_t) event.note].change (event.timeMs, event.on);

    // A changed counter means events were lost, so the waiting ones are discarded and every note
    // is set from the feed's lit state.
    if (const auto dropCount = feed.getDropCounter(); dropCount != lastDropCount)
    {
        lastDropCount = dropCount;
        feed.dropEventsUpTo (nowMs);

        for (int note = 0; note < numNotes; ++note)
            notes[(size_t) note].change (nowMs, feed.isLit (note));
    }

    auto changed = false;

    for (size_t note = 0; note < notes.size(); ++note)
    {
        const auto level = notes[note].levelAt (nowMs);
        changed |= level != displayLevel[note];
        displayLevel[note] = level;
    }

    const auto light = midiLightForAge (nowMs - std::max (feed.getLastActivityTime(), feed.getLastPreviewNoteOnTime()));
    changed |= light != midiLight;
    midiLight = light;
    return changed;
}

void KeyLights::resync (KeyActivityFeed& feed, double nowMs)
{
    feed.dropEventsUpTo (nowMs);
    lastDropCount = feed.getDropCounter();

    for (size_t note = 0; note < notes.size(); ++note)
    {
        const auto on = feed.isLit ((int) note);
        // The level already equals its target, so no fade follows.
        notes[note] = { nowMs, on ? 1.0f : 0.0f, on };
        displayLevel[note] = notes[note].level;
    }
}
} // namespace zep
