/*
 * Produces one envelope level per sample by counting through timed segments and bending the
 * resulting 0..1 position with a normalised exponential. noteOn and noteOff choose a segment
 * through startSegment, getNextSample evaluates it and finishSegment hands over to the next.
 * Curvatures are paired with cached normalisers that updateParameters refreshes; a mismatched pair
 * makes a segment miss its end level. The free functions hold the decay formula and its inverse,
 * which noteOff uses to find where on the decay curve a release begins.
 */
#include "engine/CurveEnvelope.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zep
{
namespace
{
constexpr float defaultDecayCurvature = 5.0f;
constexpr float maximumDecayCurvature = 20.0f;
// Keeps at least 5 % of the decay time after the knee, so the division by 1 - kneeRatio stays well
// away from 0.
constexpr float maximumKneeRatio = 0.95f;

bool isLinear (std::int32_t curve) noexcept { return curve == static_cast<std::int32_t> (EnvelopeCurve::linear); }

// 1 - e^(-k u); expm1 keeps the precision of gentle curves.
float exponentialRise (float curvature, float position) noexcept
{
    if (curvature < 0.01f)
        return -std::expm1 (-curvature * position);

    return 1.0f - std::exp (-curvature * position);
}

float shape (float curvature, float position, float normaliser) noexcept
{
    // At curvature 0 the normaliser is 0 as well, so the quotient would be 0 / 0; the limit of the
    // curve is the straight line.
    if (curvature == 0.0f)
        return position;

    return exponentialRise (curvature, position) / normaliser;
}

float clamp01 (float value) noexcept
{
    // Written so that NaN becomes 0.
    return value > 0.0f ? std::min (value, 1.0f) : 0.0f;
}

// An explicit curvature of 0 or more wins over the curve type. NaN fails the comparison and takes
// the fallback like a negative value.
float segmentCurvature (float explicitCurvature, std::int32_t curve, float decayCurvature) noexcept
{
    if (explicitCurvature >= 0.0f)
        return explicitCurvature;

    return isLinear (curve) ? 0.0f : decayCurvature;
}

float kneeCurvatureOf (const EnvelopeParameters& p) noexcept
{
    if (p.kneeCurvature >= 0.0f)
        return p.kneeCurvature;

    return isLinear (p.kneeCurve) ? 0.0f : p.decayCurvature;
}

float kneeLevelOf (const EnvelopeParameters& p, float sustain) noexcept
{
    // The negated test also catches NaN, which becomes a knee at full level; a number below
    // sustain is raised to it, so the decay never dips under sustain and climbs back.
    if (!(p.kneeLevel >= sustain))
        return std::isnan (p.kneeLevel) ? 1.0f : sustain;

    return std::min (p.kneeLevel, 1.0f);
}

// Solves (1 - e^(-k u)) / (1 - e^-k) = value for u; with k = 5 and value 0.5, u is about 0.137. It
// works in double because at k = 20 the term e^-k is about 2e-9, which a float next to 1 cannot
// hold.
double inverseShape (double curvature, double value) noexcept
{
    // Nearly straight curves would divide by almost 0, and the end points are returned exactly
    // instead of through the logarithm.
    if (curvature < 0.0001 || value == 0.0 || value == 1.0)
        return value;

    const auto position = -std::log1p (std::expm1 (-curvature) * value) / curvature;
    return position > 0.0 ? std::min (position, 1.0) : 0.0;
}
} // namespace

//==============================================================================
float envelopeCurveNormaliser (float curvature) noexcept { return exponentialRise (curvature, 1.0f); }

float effectiveDecayCurvature (float curvature) noexcept
{
    if (!std::isfinite (curvature))
        return defaultDecayCurvature;

    return std::clamp (curvature, 0.0f, maximumDecayCurvature);
}

float decaySegmentLevel (const EnvelopeParameters& p, float position, float decayNormaliser) noexcept
{
    const auto sustain = p.sustain;
    const auto kneeRatio = p.kneeRatio > 0.0f ? std::min (p.kneeRatio, maximumKneeRatio) : 0.0f;

    auto decayShape = [&p, decayNormaliser] (float u)
    {
        if (isLinear (p.decayCurve) || p.decayCurvature == 0.0f)
            return u;

        return exponentialRise (p.decayCurvature, u) / decayNormaliser;
    };

    if (kneeRatio <= 0.0f)
        return 1.0f + (sustain - 1.0f) * decayShape (clamp01 (position));

    const auto kneeLevel = kneeLevelOf (p, sustain);

    if (position < kneeRatio)
    {
        const auto u = clamp01 (position / kneeRatio);
        auto s = u;

        // Only a negative knee curvature together with a linear knee curve leaves s on the
        // straight line here; the other cases pick a curvature by the same rule as
        // kneeCurvatureOf.
        if (!(p.kneeCurvature < 0.0f && isLinear (p.kneeCurve)))
        {
            const auto k = p.kneeCurvature >= 0.0f ? p.kneeCurvature : p.decayCurvature;

            // A curvature of 0 keeps s = u, since its normaliser would be 0.
            if (k != 0.0f)
                s = exponentialRise (k, u)
                    / (p.kneeNormaliser >= 0.0f ? p.kneeNormaliser : envelopeCurveNormaliser (k));
        }

        return 1.0f + (kneeLevel - 1.0f) * s;
    }

    // With a linear decay, kneeRatio 0.25, knee level 0.6 and sustain 0.2, position 0.625 gives u
    // = 0.375 / 0.75 = 0.5 and a level of 0.4.
    const auto u = clamp01 ((position - kneeRatio) / (1.0f - kneeRatio));
    return kneeLevel + (sustain - kneeLevel) * decayShape (u);
}

// Takes sustain as 0 whatever p holds. With linear curves, kneeRatio 0.25 and knee level 0.6,
// level 0.3 lies below the knee: c = 0.5 and the position is 0.25 + 0.75 * 0.5 = 0.625.
float decayPositionForLevel (const EnvelopeParameters& p, float level) noexcept
{
    // NaN also ends up here and counts as a finished decay.
    if (!(level > 0.0f))
        return 1.0f;

    if (level >= 1.0f)
        return 0.0f;

    const auto y = static_cast<double> (level);
    const auto kneeRatio = p.kneeRatio > 0.0f ? static_cast<double> (std::min (p.kneeRatio, maximumKneeRatio)) : 0.0;
    auto kneeLevel = 1.0;

    if (kneeRatio > 0.0)
    {
        kneeLevel = static_cast<double> (clamp01 (p.kneeLevel));

        // A knee at full level is left out because 1 - kneeLevel would be 0; levels below 1 then
        // belong to the part after the knee.
        if (y >= kneeLevel && kneeLevel < 1.0)
        {
            const auto c = std::clamp ((1.0 - y) / (1.0 - kneeLevel), 0.0, 1.0);
            return static_cast<float> (kneeRatio * inverseShape (kneeCurvatureOf (p), c));
        }
    }

    const auto c = kneeLevel > 0.0 ? std::clamp ((kneeLevel - y) / kneeLevel, 0.0, 1.0) : 1.0;
    const auto k = isLinear (p.decayCurve) ? 0.0 : static_cast<double> (p.decayCurvature);
    return static_cast<float> (kneeRatio + (1.0 - kneeRatio) * inverseShape (k, c));
}

//==============================================================================
CurveEnvelope::CurveEnvelope() noexcept
    : decayNormaliser (envelopeCurveNormaliser (defaultDecayCurvature))
    , attackNormaliser (decayNormaliser)
    , releaseNormaliser (decayNormaliser)
{
}

void CurveEnvelope::prepare (double newSampleRate) noexcept
{
    // The comparison is false for NaN, which therefore becomes 1 too.
    sampleRate = newSampleRate >= 1.0 ? newSampleRate : 1.0;
    reset();
}

// Leaves the sample rate, the parameters and their normalisers alone, so the cached pairs still
// match afterwards.
void CurveEnvelope::reset() noexcept
{
    state = State::idle;
    level = segmentStart = segmentTarget = 0.0f;
    segmentLength = 1;
    segmentIndex = 0;
    releaseTimed = releaseFollowsDecay = false;
}

// Rounds to the nearest sample and returns at least 1, also for zero, negative or NaN times; 120
// ms at 44100 Hz gives 5292.
std::int32_t CurveEnvelope::samplesForMs (float milliseconds) const noexcept
{
    // The largest float below 2^31, so that the conversion cannot overflow.
    constexpr float longestSegment = 2147483520.0f;
    const auto ms = milliseconds > 0.0f ? milliseconds : 0.0f;
    const auto samples = std::nearbyint (ms * static_cast<float> (sampleRate) * 0.001f);
    return static_cast<std::int32_t> (std::clamp (samples, 1.0f, longestSegment));
}

std::int32_t CurveEnvelope::fadeOutLength() const noexcept { return samplesForMs (1.0f); }

void CurveEnvelope::updateParameters (const EnvelopeParameters& newParameters) noexcept
{
    const auto decayCurvature = effectiveDecayCurvature (newParameters.decayCurvature);

    // Compares with the curvature still stored, so this has to come before the parameters are
    // overwritten. The stored value starts at 5, the curvature the constructor computes its
    // normalisers for, and an unchanged curvature costs no exponential.
    if (decayCurvature != parameters.decayCurvature)
        decayNormaliser = envelopeCurveNormaliser (decayCurvature);

    const auto attackCurvature =
        segmentCurvature (newParameters.attackCurvature, newParameters.attackCurve, decayCurvature);

    if (attackCurvature != attackCurvatureInEffect)
    {
        attackCurvatureInEffect = attackCurvature;
        attackNormaliser = envelopeCurveNormaliser (attackCurvature);
    }

    const auto releaseCurvature =
        segmentCurvature (newParameters.releaseCurvature, newParameters.releaseCurve, decayCurvature);

    if (releaseCurvature != releaseCurvatureInEffect)
    {
        releaseCurvatureInEffect = releaseCurvature;
        releaseNormaliser = envelopeCurveNormaliser (releaseCurvature);
    }

    const auto kneeCurvature = segmentCurvature (newParameters.kneeCurvature, newParameters.kneeCurve, decayCurvature);

    // The copy brings in raw values, so the effective curvature and the clamped levels are written
    // over it; the knee normaliser is always recomputed, whatever the caller supplied.
    parameters = newParameters;
    parameters.decayCurvature = decayCurvature;
    parameters.kneeNormaliser = envelopeCurveNormaliser (kneeCurvature);
    parameters.sustain = clamp01 (newParameters.sustain);
    parameters.releaseFloor = clamp01 (newParameters.releaseFloor);

    // A held note jumps to the new sustain at once. An attack needs nothing, as finishSegment
    // reads the sustain when the decay starts, and a running release keeps the floor it was aimed
    // at.
    if (state == State::sustain)
        level = parameters.sustain;
    else if (state == State::decay)
        segmentTarget = parameters.sustain; // the decay lands where the sustain now is
}

void CurveEnvelope::noteOn (const EnvelopeParameters& newParameters) noexcept
{
    // The flags of an earlier release are cleared, and the parameters are taken before
    // startSegment because the attack length is computed from them.
    releaseTimed = releaseFollowsDecay = false;
    updateParameters (newParameters);
    startSegment (State::attack, 0.0f, 1.0f, samplesForMs (parameters.attackMs));
}

void CurveEnvelope::startSegment (State newState, float startLevel, float targetLevel, std::int32_t length) noexcept
{
    state = newState;
    level = segmentStart = startLevel;
    segmentTarget = targetLevel;
    segmentIndex = 0;
    // getNextSample divides by the length, so it must not be 0.
    segmentLength = std::max (length, 1);
}

void CurveEnvelope::noteOff() noexcept
{
    if (state == State::idle || isReleasing())
        return;

    const auto floor = parameters.releaseFloor;
    const auto startLevel = level;

    // A level already at or under the floor has nothing to release and would otherwise rise to it,
    // so it fades straight to silence.
    if (floor > 0.0f && floor >= startLevel)
    {
        startSegment (State::fadeOut, startLevel, 0.0f, fadeOutLength());
        return;
    }

    auto releaseTime = parameters.releaseMs;
    releaseTimed = parameters.releaseTiming != 0;
    releaseFollowsDecay = parameters.releaseTiming == 2;

    if (parameters.releaseTiming == 1)
    {
        // The release time is that of a fall over the full range: 250 ms from level 0.8 to floor 0
        // takes 200 ms.
        releaseTime *= std::max (startLevel - floor, 0.0f);
    }
    else if (releaseFollowsDecay)
    {
        // A snapshot with its own normaliser, so that later updateParameters calls cannot bend a
        // release already under way. Sustain 0 makes the curve run all the way down, as
        // decayPositionForLevel assumes.
        releaseParameters = parameters;
        releaseParameters.sustain = 0.0f;
        releaseDecayNormaliser = decayNormaliser;

        // Rescales the level above the floor to 0..1, undoing the mapping getNextSample applies
        // during the release, so the release starts at the current level.
        auto position =
            decayPositionForLevel (releaseParameters, (startLevel - floor) / std::max (1.0f - floor, 0.000001f));
        // Has to be read before startSegment sets the index back to 0.
        const auto decayPosition = static_cast<float> (segmentIndex) / static_cast<float> (segmentLength);

        // A knee held at full level has no unique inverse: keep the place the decay is at.
        if (state == State::decay && parameters.sustain == 0.0f && floor == 0.0f && parameters.kneeLevel == 1.0f
            && parameters.kneeRatio > 0.0f && parameters.kneeRatio >= decayPosition)
            position = decayPosition;

        releaseStartPosition = position;
        // Only the rest of the curve is played: at curvature 5 without a knee, level 0.5 is at
        // position 0.137, so 250 ms shrinks to about 216 ms.
        releaseTime *= 1.0f - position;
    }

    startSegment (State::release, startLevel, floor, samplesForMs (std::max (releaseTime, 0.0f)));
}

float CurveEnvelope::curvePosition (float position, EnvelopeCurve curve) const noexcept
{
    const auto u = clamp01 (position);

    // An explicit curvature overrides the curve argument, and which one applies depends on the
    // current state, so the result is meaningful only for the running segment.
    if (state == State::attack && parameters.attackCurvature >= 0.0f)
        return shape (parameters.attackCurvature, u, attackNormaliser);

    if (state == State::release && parameters.releaseCurvature >= 0.0f)
        return shape (parameters.releaseCurvature, u, releaseNormaliser);

    if (curve == EnvelopeCurve::linear)
        return u;

    return shape (parameters.decayCurvature, u, decayNormaliser);
}

float CurveEnvelope::getNextSample() noexcept
{
    if (state == State::idle)
        return 0.0f;

    if (state == State::sustain)
    {
        level = parameters.sustain;
        return level;
    }

    // Counting from index + 1 makes the last sample land on position 1 and does not repeat the
    // start level: a length of 4 gives 0.25, 0.5, 0.75 and 1.
    const auto position = clamp01 (static_cast<float> (segmentIndex + 1) / static_cast<float> (segmentLength));
    auto curveOf = [] (std::int32_t curve)
    { return isLinear (curve) ? EnvelopeCurve::linear : EnvelopeCurve::exponential; };

    switch (state)
    {
        case State::attack:
            level = segmentStart
                    + (segmentTarget - segmentStart) * curvePosition (position, curveOf (parameters.attackCurve));
            break;

        case State::decay:
            // The knee formula reads the sustain from the parameters directly; the plain decay
            // uses segmentTarget, which updateParameters keeps equal to it.
            if (parameters.kneeRatio > 0.0f)
                level = decaySegmentLevel (parameters, position, decayNormaliser);
            else
                level = segmentStart
                        + (segmentTarget - segmentStart) * curvePosition (position, curveOf (parameters.decayCurve));
            break;

        case State::release:
            if (releaseFollowsDecay)
            {
                // Position 0..1 is mapped to h..1 of the decay curve, then the level from 0..1 to
                // floor..1; with h = 0.2, position 0.5 reads the curve at 0.6.
                const auto h = releaseStartPosition;
                level =
                    segmentTarget
                    + (1.0f - segmentTarget)
                          * decaySegmentLevel (releaseParameters, (1.0f - h) * position + h, releaseDecayNormaliser);
            }
            else
            {
                // A timed release without its own curvature is a straight line, so that the level
                // falls at a constant rate.
                const auto curve = releaseTimed && parameters.releaseCurvature < 0.0f
                                       ? EnvelopeCurve::linear
                                       : curveOf (parameters.releaseCurve);
                level = segmentStart + (segmentTarget - segmentStart) * curvePosition (position, curve);
            }
            break;

        case State::fadeOut:
            // The gain goes from 1 through 0.5 at the middle to 0, with a flat slope at both ends.
            level = segmentStart * (0.5f + 0.5f * std::cos (std::numbers::pi_v<float> * position));
            break;

        case State::idle:
        case State::sustain:
            break;
    }

    ++segmentIndex;

    if (segmentIndex < segmentLength)
        return level;

    return finishSegment();
}

float CurveEnvelope::finishSegment() noexcept
{
    // Lands exactly on the target, removing any rounding left by the curve.
    level = segmentTarget;

    switch (state)
    {
        case State::attack:
            startSegment (State::decay, 1.0f, parameters.sustain, samplesForMs (parameters.decayMs));
            return 1.0f;

        case State::decay:
            state = State::sustain;
            level = parameters.sustain;
            return level;

        case State::release:
            // A floor above 0 would end in a step to silence, so the fade takes over from that
            // level; the sample returned is still the floor itself.
            if (segmentTarget > 0.0f)
            {
                startSegment (State::fadeOut, segmentTarget, 0.0f, fadeOutLength());
                return level;
            }

            reset();
            return 0.0f;

        case State::fadeOut:
        case State::idle:
        case State::sustain:
            break;
    }

    // Reached when the fade ends: the envelope goes idle and isActive turns false.
    reset();
    return 0.0f;
}
} // namespace zep
