/*
 * Feeds hand-made voice frames to the slot update and checks how visible each trace is over time.
 * A slot's alpha depends on the voice's own times while the voice is in the frame, and on the
 * frame's capture time once it has gone. Slots persist between updates, so each test calls the
 * update in time order on one set of slots.
 */
#include "ui/panel/VelocityTraceSlots.h"

#include <gtest/gtest.h>

namespace
{
zep::VoiceTraceEntry voice (std::uint64_t serial, float velocity, bool held, float sinceStartMs, float sinceReleaseMs)
{
    zep::VoiceTraceEntry entry;
    entry.voiceId = serial;
    entry.velocity = velocity;
    entry.keyHeld = held;
    entry.filterActive = true;
    entry.timeSinceStartMs = sinceStartMs;
    entry.timeSinceReleaseMs = sinceReleaseMs;
    return entry;
}

zep::VoiceTraceFrame frameOf (std::initializer_list<zep::VoiceTraceEntry> entries)
{
    zep::VoiceTraceFrame frame;

    for (const auto& entry : entries)
        frame.entries[static_cast<size_t> (frame.count++)] = entry;

    return frame;
}
} // namespace

// Alpha rises by 0.2 per millisecond and a release scales down whatever was reached. A voice
// released at 2 ms has 0.4, and 10 ms later half of the 20 ms fade is gone, leaving 0.2.
TEST (VelocityTraceSlots, FadeInOverFiveAndOutOverTwentyMilliseconds)
{
    // A voice released `heldFor` ms after its note-on, seen in frames captured at each time.
    const struct
    {
        const char* name;
        double heldForMs;
        double atMs;
        float expectedAlpha;
    } cases[] = {
        { "fading in", 100.0, 2.5, 0.5f },         { "fully in", 100.0, 5.0, 1.0f },
        { "released at 10 ms", 10.0, 10.0, 1.0f }, { "10 ms into the fade", 10.0, 20.0, 0.5f },
        { "fade over", 10.0, 30.0, 0.0f },         { "released at 2 ms", 2.0, 2.0, 0.4f },
        { "half its fade", 2.0, 12.0, 0.2f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        zep::VelocityTraceSlots slots{};
        // Each atMs in the table is a multiple of the 0.5 ms step, so the last frame falls on the
        // moment being checked.
        const auto noteOnMs = 1000.0;

        // Frames every millisecond, each captured when it is read.
        for (auto now = noteOnMs; now <= noteOnMs + c.atMs + 1.0e-9; now += 0.5)
        {
            const auto sinceStart = static_cast<float> (now - noteOnMs);
            // At the exact release time the key is already up with 0 ms since release, so the
            // alpha has not dropped yet.
            const auto held = now - noteOnMs < c.heldForMs;
            const auto sinceRelease = held ? 0.0f : static_cast<float> (now - noteOnMs - c.heldForMs);
            const auto frame = frameOf ({ voice (7, 0.5f, held, sinceStart, sinceRelease) });
            zep::updateVelocityTraceSlots (slots, frame, now, now);
        }

        EXPECT_NEAR (slots[0].alpha, c.expectedAlpha, 1.0e-5f);
        EXPECT_EQ (slots[0].inUse, c.expectedAlpha > 0.0f);
    }
}

TEST (VelocityTraceSlots, VoicesLeavingTheFrameFadeFromWhereTheyWere)
{
    zep::VelocityTraceSlots slots{};
    zep::updateVelocityTraceSlots (slots, frameOf ({ voice (1, 0.5f, true, 0.0f, 0.0f) }), 0.0, 0.0);
    zep::updateVelocityTraceSlots (slots, frameOf ({ voice (1, 0.5f, true, 3.0f, 0.0f) }), 3.0, 3.0);
    ASSERT_NEAR (slots[0].alpha, 0.6f, 1.0e-6f);

    // Gone from the frame captured at 3 ms: the fade starts at its capture time from 0.6.
    zep::updateVelocityTraceSlots (slots, frameOf ({}), 3.0, 13.0);
    EXPECT_TRUE (slots[0].released);
    // 10 of 20 ms have passed since the capture at 3 ms, so 0.6 * 0.5 = 0.3. At 23 ms the fade is
    // complete and the slot is free.
    EXPECT_NEAR (slots[0].alpha, 0.3f, 1.0e-6f);
    zep::updateVelocityTraceSlots (slots, frameOf ({}), 3.0, 23.0);
    EXPECT_FALSE (slots[0].inUse);
}

TEST (VelocityTraceSlots, OnlyHeldVoicesWithActiveFiltersTakeSlotsAndFullSlotsWait)
{
    zep::VelocityTraceSlots slots{};
    // Each of these two voices fails one condition: the first is held with its filter inactive,
    // the second has an active filter but is released.
    auto inactive = voice (1, 0.5f, true, 10.0f, 0.0f);
    inactive.filterActive = false;
    zep::updateVelocityTraceSlots (slots, frameOf ({ inactive, voice (2, 0.5f, false, 10.0f, 1.0f) }), 0.0, 0.0);
    EXPECT_TRUE (std::none_of (slots.begin(), slots.end(), [] (const auto& s) { return s.inUse; }));

    // Fills all slots with another serial, so the new voice finds none free and must not push one
    // out.
    for (auto& slot : slots)
        slot = { 1000, 0.5f, 1.0f, 0.0f, 0.0, 0.0, true, true, false };

    zep::updateVelocityTraceSlots (slots, frameOf ({ voice (3, 0.5f, true, 10.0f, 0.0f) }), 0.0, 0.0);
    EXPECT_TRUE (std::none_of (slots.begin(), slots.end(), [] (const auto& s) { return s.serial == 3; }));
}
