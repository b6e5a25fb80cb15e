#pragma once

#include "engine/CurveEnvelope.h"
#include "engine/ParameterSnapshot.h"

#include <cstdint>

namespace zep
{
/** The voice-side settings of one block: what every voice of both voice engines renders with.

    The audio callback fills one per block from the parameter snapshot; a voice released by a
    program change keeps a private copy so that it fades with the sound it had.
*/
struct VoiceRenderParameters
{
    float envelopeTimeVelocityPercent = 0.0f;
    float filterEnvelopeTimeVelocityPercent = 0.0f;
    float velocityExponent = 2.0f;
    float filterKeyTrackingPercent = 0.0f;
    std::int32_t filterKeyTrackingRootNote = 60;
    EnvelopeParameters amplitudeEnvelope;
    bool retriggerCutoffEnabled = false;
    float retriggerCutoffMs = 0.0f;
    float triggerDelayMs = 0.0f;
    bool earlyCutoffEnabled = false;
    float earlyCutoffMs = 0.0f;
    float filterEnvelopeDepthReference = 1.0f;
    float filterMinimumCutoffHz = 0.0f;
    float filterMaximumCutoffHz = 0.0f;
    bool filterEnabled = true;
    /** 0 bypass, 1 low-pass, 2 high-pass, 3 band-pass. */
    std::int32_t filterType = 1;
    float filterCutoffHz = 9000.0f;
    float filterVelocityMinimumPercent = 100.0f;
    /** 0 linear, 1 logarithmic, 2 exponential. */
    std::int32_t filterVelocityMode = 0;
    float filterQ = 0.7f;
    EnvelopeParameters filterEnvelope{ .sustain = 0.0f };
    bool filterEnvelopeEnabled = false;
    double standardPitchRatio = 1.0;
    std::int32_t velocityCurve = 0;
    float velocitySensitivity = 0.75f;
    std::int32_t sampleBitDepth = 16;
    std::int32_t sampleInterpolationMode = 1;
    std::int32_t sampleFirOrder = 0;
    /** Amplitude steps; 0 or 1 means none. */
    std::int32_t envelopeQuantizationLevels = 0;
    bool lfoEnabled = true;
    /** 0 sine, 1 triangle. */
    std::int32_t lfoWaveform = 0;
    std::int32_t lfoPitchQuantizationCents = 0;
    float lfoRateHz = 5.0f;
    float lfoDelayMs = 0.0f;
    float lfoPmdCents = 0.0f;
    float lfoAmd = 0.0f;

    bool operator== (const VoiceRenderParameters&) const = default;
};

/** The voice settings of a block, taken from the block's parameter snapshot. */
VoiceRenderParameters makeVoiceRenderParameters (const ParameterSnapshot& snapshot) noexcept;

/** The voice settings of a parameter tree at its defaults (the snapshot that a fresh tree gives:
    per-segment curvatures set and the filter endpoints resolved), for offline rendering and
    measurement without a processor.
*/
VoiceRenderParameters makeDefaultVoiceRenderParameters() noexcept;
} // namespace zep
