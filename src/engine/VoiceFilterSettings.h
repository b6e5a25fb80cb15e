#pragma once

#include "engine/VoiceRenderParameters.h"

#include <cstdint>

namespace zep
{
/** A region's multipliers of the voice filter (all 1 without a region). */
struct VoiceFilterMultipliers
{
    float cutoff = 1.0f;
    float envelopeDepth = 1.0f;
    float resonance = 1.0f;
};

/** Where a voice's filter sits for a note: its key-tracked base cutoff, the cutoff the velocity
    gives, the depth of the filter envelope and the resonance.
*/
struct VoiceFilterSettings
{
    /** Key-tracked cutoff, at least 20 Hz: the point the filter envelope moves away from. */
    float baseCutoffHz = 20.0f;
    /** Depth of the filter envelope in octaves at envelope level 1. */
    float envelopeDepthOctaves = 0.0f;
    /** Cutoff without the filter envelope, within 20 Hz..0.475 * sample rate. */
    float cutoffHz = 20.0f;
    /** 0.2..12. */
    float resonance = 0.7f;
};

/** The filter settings of a note at a velocity (0..1) and output sample rate. */
VoiceFilterSettings computeVoiceFilterSettings (const VoiceRenderParameters& parameters,
                                                int note,
                                                float velocity,
                                                const VoiceFilterMultipliers& multipliers,
                                                double sampleRate) noexcept;

/** The velocity's share of the cutoff as the legacy filter settings define it; the curve display
    shows it next to the cutoff.
*/
float velocityCutoffFactor (const VoiceRenderParameters& parameters, float velocity, float baseCutoffHz) noexcept;

/** The highest cutoff the voice filter is set to at a sample rate. */
inline float maximumVoiceCutoffHz (double sampleRate) noexcept { return static_cast<float> (0.475 * sampleRate); }
} // namespace zep
