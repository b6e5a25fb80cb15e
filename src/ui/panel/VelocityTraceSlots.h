#pragma once

#include "engine/VoiceTraceFrame.h"

#include <array>
#include <cstdint>

namespace zep
{
/** The fade state of one voice's dot on the velocity plot. */
struct VelocityTraceSlot
{
    std::uint64_t serial = 0;
    /** 0..1. */
    float velocity = 0.0f;
    /** The current opacity 0..1. */
    float alpha = 0.0f;
    /** The opacity when the voice was released, where the fade-out starts. */
    float releaseAlpha = 0.0f;
    double keyDownMs = 0.0;
    double keyUpMs = 0.0;
    bool inUse = false;
    bool seen = false;
    bool released = false;
};

inline constexpr int numberOfVelocityTraceSlots = 512;
using VelocityTraceSlots = std::array<VelocityTraceSlot, numberOfVelocityTraceSlots>;

/** Brings the slots up to a frame: a held voice new to the slots takes the first free one and
    fades in over 5 ms from its note-on; a voice whose key goes up, or that leaves the frame, fades
    out over 20 ms from the opacity it had, and its slot is freed when the fade ends. Voices whose
    filter is inactive are not shown. When every slot is taken a new voice waits for one to free.
*/
void updateVelocityTraceSlots (VelocityTraceSlots& slots,
                               const VoiceTraceFrame& frame,
                               double captureTimeMs,
                               double nowMs) noexcept;
} // namespace zep
