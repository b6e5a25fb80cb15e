#pragma once

#include <array>
#include <cstdint>

namespace zep
{
/** The live state of one sounding voice, as the control panel's curve display draws it. */
struct VoiceTraceEntry
{
    /** The voice's start serial; the voice engine may OR a tag into it (bit 63 marks the demo engine). */
    std::uint64_t voiceId = 0;
    std::int32_t note = 0;
    /** Position on the attack-plus-decay time line, 0..1 (release: its progress). */
    float amplitudePosition = 0.0f;
    /** Envelope level times the retrigger fade, in the envelope's quantisation steps. */
    float amplitudeLevel = 0.0f;
    bool amplitudeReleasing = false;
    /** CurveEnvelope::State as a number, 4 during a retrigger fade. */
    std::int32_t amplitudeStage = 0;
    float amplitudeProgress = 0.0f;
    float amplitudeSegmentLengthMs = 0.0f;
    float filterPosition = 0.0f;
    float filterLevel = 0.0f;
    bool filterReleasing = false;
    std::int32_t filterStage = 0;
    float filterProgress = 0.0f;
    float filterSegmentLengthMs = 0.0f;
    float lfoPhase = 0.0f;
    float lfoValue = 0.0f;
    bool lfoActive = false;
    bool filterActive = false;
    float velocity = 0.0f;
    float cutoffHz = 0.0f;
    float timeSinceStartMs = 0.0f;
    float timeSinceReleaseMs = 0.0f;
    float velocityCutoffFactor = 0.0f;
    bool keyHeld = false;
};

/** Up to 256 voice entries gathered by a voice engine for one display frame. */
struct VoiceTraceFrame
{
    static constexpr std::int32_t capacity = 256;

    std::array<VoiceTraceEntry, capacity> entries;
    /** 0..capacity. */
    std::int32_t count = 0;
};
} // namespace zep
