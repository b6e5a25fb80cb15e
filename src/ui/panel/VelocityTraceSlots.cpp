/*
 * Turns successive voice frames into per-voice opacities that rise after key-down and fall after
 * key-up. Each update marks the voices present, claims slots for new held ones, records releases,
 * then recomputes each slot in use. Slots persist between calls, matched by voice id, so a voice
 * that disappears can still fade out.
 */
#include "ui/panel/VelocityTraceSlots.h"

#include "ui/panel/EnvelopePlotLaws.h"

#include <algorithm>

namespace zep
{
namespace
{
constexpr double fadeInMs = 5.0;
constexpr double fadeOutMs = 20.0;

float clampedFraction (double value) noexcept { return static_cast<float> (std::clamp (value, 0.0, 1.0)); }

VelocityTraceSlot* findSlot (VelocityTraceSlots& slots, std::uint64_t serial) noexcept
{
    for (auto& slot : slots)
        if (slot.inUse && slot.serial == serial)
            return &slot;

    return nullptr;
}

VelocityTraceSlot* takeFreeSlot (VelocityTraceSlots& slots) noexcept
{
    for (auto& slot : slots)
    {
        if (!slot.inUse)
        {
            // Clears what the previous voice left, above all its released flag and key-up time.
            slot = {};
            return &slot;
        }
    }

    return nullptr;
}
} // namespace

void updateVelocityTraceSlots (VelocityTraceSlots& slots,
                               const VoiceTraceFrame& frame,
                               double captureTimeMs,
                               double nowMs) noexcept
{
    for (auto& slot : slots)
        slot.seen = false;

    const auto age = traceAgeMs (nowMs, captureTimeMs);
    // The count bounds the index into entries, so it is held within the array's capacity.
    const auto count = std::clamp (frame.count, 0, VoiceTraceFrame::capacity);

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = frame.entries[static_cast<size_t> (i)];

        if (!entry.filterActive)
            continue;

        auto* slot = findSlot (slots, entry.voiceId);

        if (slot == nullptr)
        {
            // A voice first met after its key went up gets no trace. With no free slot a held
            // voice is skipped too, and tried again on the next update.
            if (!entry.keyHeld)
                continue;

            slot = takeFreeSlot (slots);

            if (slot == nullptr)
                continue;

            slot->serial = entry.voiceId;
            slot->inUse = true;
            // Times in the entry are relative to the capture, so the frame's age is taken off too:
            // now 1000, 30 ms since start and age 10 put key-down at 960.
            slot->keyDownMs = nowMs - entry.timeSinceStartMs - age;
        }

        slot->seen = true;
        slot->velocity = entry.velocity;

        if (!entry.keyHeld && !slot->released)
        {
            slot->released = true;
            slot->keyUpMs = nowMs - entry.timeSinceReleaseMs - age;
            // A release during the fade-in starts from the level reached: a key held for 2 of the
            // 5 ms fades from 0.4, not 1.
            slot->releaseAlpha = clampedFraction ((slot->keyUpMs - slot->keyDownMs) / fadeInMs);
        }
    }

    for (auto& slot : slots)
    {
        if (!slot.inUse)
            continue;

        if (!slot.released)
        {
            if (slot.seen)
            {
                slot.alpha = clampedFraction ((nowMs - slot.keyDownMs) / fadeInMs);
                continue;
            }

            // The voice left the frame: it fades from where it was.
            slot.released = true;
            // The capture time stands in for key-up, kept from falling before key-down or after
            // now.
            slot.keyUpMs = captureTimeMs < slot.keyDownMs ? slot.keyDownMs : std::min (nowMs, captureTimeMs);
            slot.releaseAlpha = slot.alpha;
        }

        // From a release level of 0.4, 5 ms after key-up leaves 0.4 times 0.75, or 0.3; at 20 ms
        // it reaches 0 and the slot is freed.
        slot.alpha = slot.releaseAlpha * clampedFraction (1.0 - (nowMs - slot.keyUpMs) / fadeOutMs);

        if (slot.alpha <= 0.0f)
            slot.inUse = false;
    }
}
} // namespace zep
