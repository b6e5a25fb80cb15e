/*
 * Works out where a voice's filter sits for one note, from the render parameters, the key, the
 * velocity and the region's multipliers. The key gives a base cutoff first; the velocity then
 * gives a target, either between two endpoint cutoffs or, when they are not both positive, as a
 * factor of the base. The functions keep no state, so a result depends on the arguments alone.
 */
#include "engine/VoiceFilterSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zep
{
namespace
{
constexpr float lowestCutoffHz = 20.0f;

// Velocity 1 of 127 maps to 0 and 127 to 1.
float velocityPosition (float velocity) noexcept
{
    const auto v = (velocity - 1.0f / 127.0f) / (126.0f / 127.0f);
    return v > 0.0f ? std::min (v, 1.0f) : 0.0f;
}

float velocityMinimumShare (const VoiceRenderParameters& p) noexcept
{
    const auto percent =
        p.filterVelocityMinimumPercent > 0.0f ? std::min (p.filterVelocityMinimumPercent, 100.0f) : 0.0f;
    return percent / 100.0f;
}

float legacyVelocityFactor (const VoiceRenderParameters& p, float v, float baseCutoffHz) noexcept
{
    const auto t = velocityMinimumShare (p);

    // Geometric from the floor at v = 0 to 1 at v = 1: with t = 0 and a base of 2000 Hz the floor
    // is 0.01, so v = 0.5 gives 0.1, or 200 Hz.
    if (p.filterVelocityMode == 1)
        return std::pow (std::max (t, lowestCutoffHz / std::max (lowestCutoffHz, baseCutoffHz)), 1.0f - v);

    return t + (1.0f - t) * v;
}

float velocityTargetCutoff (int mode, float lo, float hi, float v, float baseCutoffHz) noexcept
{
    if (mode == 1)
        return lo * std::pow (hi / lo, v);

    if (mode == 2)
    {
        const auto b = std::max (lowestCutoffHz, baseCutoffHz);
        const auto l1 = std::log2 (lo / b);
        const auto l2 = std::log2 (hi / b);
        // With both ends above the base, the octave distances are interpolated geometrically: 1
        // and 4 octaves give 2 at v = 0.5, not 2.5. Other cases move linearly in octaves, which
        // also avoids dividing by an l1 of 0.
        const auto k = l1 > 0.0f && l2 > 0.0f ? l1 * std::pow (l2 / l1, v) : l1 + (l2 - l1) * v;
        return b * std::exp2 (k);
    }

    return lo + (hi - lo) * v;
}
} // namespace

VoiceFilterSettings computeVoiceFilterSettings (const VoiceRenderParameters& p,
                                                int note,
                                                float velocity,
                                                const VoiceFilterMultipliers& multipliers,
                                                double sampleRate) noexcept
{
    VoiceFilterSettings s;
    const auto tracking = std::clamp (p.filterKeyTrackingPercent, -200.0f, 200.0f);
    const auto keyFactor = std::exp2 (tracking * static_cast<float> (note - p.filterKeyTrackingRootNote) / 1200.0f);
    s.baseCutoffHz = std::max (lowestCutoffHz, keyFactor * p.filterCutoffHz * multipliers.cutoff);

    const auto v = velocityPosition (velocity);
    auto target = 0.0f;

    if (p.filterMinimumCutoffHz > 0.0f && p.filterMaximumCutoffHz > 0.0f)
    {
        // The endpoints follow the key tracking and the region's multiplier: a cutoff of 1000 Hz
        // with a base of 2000 Hz doubles both.
        const auto ratio = s.baseCutoffHz / std::max (lowestCutoffHz, p.filterCutoffHz);
        const auto lo = std::max (lowestCutoffHz, ratio * p.filterMinimumCutoffHz);
        const auto hi = std::max (lowestCutoffHz, ratio * p.filterMaximumCutoffHz);
        const auto w = velocityTargetCutoff (p.filterVelocityMode, lo, hi, v, s.baseCutoffHz);
        // A NaN fails the comparison and becomes 20 Hz; an infinite value is capped so that the
        // logarithm below stays finite.
        target = w > lowestCutoffHz ? std::min (w, std::numeric_limits<float>::max()) : lowestCutoffHz;
        // A base of 500 Hz and a target of 4000 Hz give 3 octaves before scaling; a target below
        // the base gives a negative depth.
        s.envelopeDepthOctaves = std::log2 (std::max (lowestCutoffHz, target) / s.baseCutoffHz)
                                 * multipliers.envelopeDepth / std::max (0.001f, p.filterEnvelopeDepthReference);
    }
    else
    {
        const auto factor = legacyVelocityFactor (p, v, s.baseCutoffHz);
        target = s.baseCutoffHz * factor;
        s.envelopeDepthOctaves = factor * 10.0f * multipliers.envelopeDepth;
    }

    s.cutoffHz = target > lowestCutoffHz ? std::min (target, maximumVoiceCutoffHz (sampleRate)) : lowestCutoffHz;
    const auto resonance = p.filterQ * multipliers.resonance;
    s.resonance = resonance > 0.2f ? std::min (resonance, 12.0f) : 0.2f;
    return s;
}

float velocityCutoffFactor (const VoiceRenderParameters& p, float velocity, float baseCutoffHz) noexcept
{
    return legacyVelocityFactor (p, velocityPosition (velocity), baseCutoffHz);
}
} // namespace zep
