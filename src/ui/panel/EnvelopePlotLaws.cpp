/*
 * Computes the curves, time axis and voice dots of the envelope display, in milliseconds and
 * levels. plotEnvelopeFromSnapshot first reduces the parameters to one record, turning curve
 * choices into curvatures. The held curve counts time from key-down and the release curve from
 * key-up; both start at 0 and share an axis that fits the longer one. envelopeDotFor turns a
 * voice's segment and progress back into a time on one of these curves and places the dot there.
 */
#include "ui/panel/EnvelopePlotLaws.h"

#include "engine/ParameterSnapshot.h"

#include <algorithm>
#include <cmath>

namespace zep
{
namespace
{
// Lower bound for divisors, so that segments of 0 ms do not divide by zero.
constexpr float shortestSpanMs = 0.001f;
constexpr float fadeMs = 1.0f;
constexpr float shortestAxisMs = 10000.0f;
constexpr float gridStepMs = 2000.0f;
constexpr std::int32_t mostGridLines = 100;
constexpr double longestExtrapolationMs = 50.0;

// A NaN fails the comparison and becomes 0.
float clamp01 (float value) noexcept { return value > 0.0f ? std::min (value, 1.0f) : 0.0f; }

constexpr auto exponential = static_cast<std::int32_t> (EnvelopeCurve::exponential);
constexpr auto straight = static_cast<std::int32_t> (EnvelopeCurve::linear);

bool isExponential (std::int32_t curve) noexcept { return curve == exponential; }

// A segment's own curvature when set, else the envelope's curvature for a curved segment.
float curvatureOf (float ownCurvature, bool curved, float envelopeCurvature) noexcept
{
    // Negative means not set. 0 is a real setting and makes the segment straight even when its
    // curve choice is curved.
    if (ownCurvature >= 0.0f)
        return ownCurvature;

    return curved ? envelopeCurvature : 0.0f;
}

// 1 at the start of the 1 ms fade, 0 at its end.
float fadeLevel (float timeIntoFadeMs) noexcept
{
    constexpr auto pi = 3.14159265358979323846f;
    // Half a cosine wave: 1 at 0 ms, 0.5 at 0.5 ms, 0 at 1 ms. The time goes into the cosine
    // undivided, which works only while fadeMs is 1.
    return 0.5f + 0.5f * std::cos (pi * std::clamp (timeIntoFadeMs, 0.0f, fadeMs));
}

EnvelopeReleaseTiming releaseTimingOf (const PlotEnvelope& plot) noexcept
{
    return static_cast<EnvelopeReleaseTiming> (plot.envelope.releaseTiming);
}
} // namespace

PlotEnvelope plotEnvelopeFromSnapshot (const ParameterSnapshot& s,
                                       bool filterEnvelope,
                                       std::int32_t amplitudeEnvelopeModel) noexcept
{
    PlotEnvelope plot;
    auto& p = plot.envelope;
    // The curve fields stay exponential even for straight choices; those are carried as a
    // curvature of 0 instead.
    p.attackCurve = p.decayCurve = p.releaseCurve = exponential;
    p.kneeNormaliser = -1.0f;

    if (filterEnvelope)
    {
        p.attackMs = s.filterEnvelopeAttackMs;
        p.decayMs = s.filterEnvelopeDecayMs;
        p.sustain = s.filterEnvelopeSustain;
        p.releaseMs = s.filterEnvelopeReleaseMs;
        p.releaseFloor = s.filterEnvelopeReleaseMinimumLevel;
        p.attackCurvature =
            curvatureOf (s.filterAttackCurvature, s.filterEnvelopeCurve != straight, s.filterEnvelopeCurvature);
        p.decayCurvature =
            curvatureOf (s.filterDecayCurvature, s.filterEnvelopeDecayCurve != straight, s.filterEnvelopeCurvature);
        p.releaseCurvature =
            curvatureOf (s.filterReleaseCurvature, s.filterEnvelopeReleaseCurve != straight, s.filterEnvelopeCurvature);
        // From here on the filter record uses fixed values: a straight knee, a fixed-time release
        // and no level rounding. The amplitudeEnvelopeModel argument has no effect on it.
        p.kneeCurvature = -1.0f;
        p.kneeRatio = s.filterEnvelopeDecayKneeEnabled ? s.filterEnvelopeDecayKneeRatio : 0.0f;
        p.kneeLevel = s.filterEnvelopeDecayKneeLevel;
        p.kneeCurve = straight;
        p.amplitudeEnvelopeModel = 0;
        p.releaseTiming = static_cast<std::int32_t> (EnvelopeReleaseTiming::fixedTime);
        plot.quantisationLevels = 0;
        return plot;
    }

    const auto fixedRate = s.envelopeReleaseTiming == static_cast<std::int32_t> (EnvelopeReleaseTiming::fixedRate);
    p.attackMs = s.attackMs;
    p.decayMs = s.decayMs;
    p.sustain = s.sustain;
    p.releaseMs = s.releaseMs;
    p.releaseFloor = s.envelopeReleaseMinimumLevel;
    p.attackCurvature = curvatureOf (s.ampAttackCurvature, s.envelopeCurve != straight, s.envelopeCurvature);
    p.decayCurvature = curvatureOf (s.ampDecayCurvature, s.envelopeDecayCurve != straight, s.envelopeCurvature);
    // At a fixed rate the curve choice is ignored: the release is straight unless its own
    // curvature is set.
    p.releaseCurvature =
        curvatureOf (s.ampReleaseCurvature, !fixedRate && s.envelopeReleaseCurve != straight, s.envelopeCurvature);
    p.kneeCurvature = curvatureOf (s.ampKneeCurvature, s.envelopeDecayKneeCurve != straight, s.envelopeCurvature);
    p.kneeRatio = s.envelopeDecayKneeEnabled ? s.envelopeDecayKneeRatio : 0.0f;
    p.kneeLevel = s.envelopeDecayKneeLevel;
    p.kneeCurve = exponential;
    p.amplitudeEnvelopeModel = amplitudeEnvelopeModel;
    p.releaseTiming = s.envelopeReleaseTiming;
    plot.quantisationLevels = s.envelopeQuantizationLevels;
    return plot;
}

float quantisePlotLevel (float level, std::int32_t quantisationLevels) noexcept
{
    // A single level would make steps 0 and divide by it.
    if (quantisationLevels < 2)
        return level;

    const auto steps = static_cast<float> (quantisationLevels - 1);
    const auto scaled = level * steps;
    // With 5 levels, 0.6 scales to 2.4 and rounds to 2, giving 0.5. The constant is the float just
    // below one half: adding 0.5 itself would lift a scaled value just under a half up to the next
    // step.
    const auto rounded = std::trunc (scaled >= 0.0f ? scaled + 0.49999997f : scaled - 0.49999997f);
    return rounded / steps;
}

float shapeEnvelopePosition (float position, float curvature) noexcept
{
    if (curvature == 0.0f)
        return position;

    // A falling decay to silence is 1 minus the rising shape: the envelope's own curve law.
    EnvelopeParameters falling;
    // Without a sustain or a knee the decay falls all the way from 1 to 0, so its complement
    // covers the whole range.
    falling.sustain = 0.0f;
    falling.decayCurve = static_cast<std::int32_t> (EnvelopeCurve::exponential);
    falling.decayCurvature = curvature;
    falling.kneeRatio = 0.0f;
    return 1.0f - decaySegmentLevel (falling, position, envelopeCurveNormaliser (curvature));
}

float envelopeHeldLevel (const PlotEnvelope& plot, float timeMs) noexcept
{
    const auto& p = plot.envelope;
    float level;

    // The strict comparison skips this branch for a 0 ms attack at times from 0 up, so the
    // division does not meet a zero length.
    if (timeMs < p.attackMs)
    {
        const auto position = clamp01 (timeMs / p.attackMs);

        // An unset attack curvature leaves a linear attack straight and bends an exponential one
        // with the decay's curvature.
        if (p.attackCurvature < 0.0f && !isExponential (p.attackCurve))
            level = position;
        else
            level = shapeEnvelopePosition (position, p.attackCurvature < 0.0f ? p.decayCurvature : p.attackCurvature);
    }
    else if (timeMs < p.attackMs + p.decayMs)
    {
        level = decaySegmentLevel (p,
                                   (timeMs - p.attackMs) / std::max (p.decayMs, shortestSpanMs),
                                   envelopeCurveNormaliser (p.decayCurvature));
    }
    else
    {
        level = p.sustain;
    }

    return quantisePlotLevel (level, plot.quantisationLevels);
}

float envelopeReleaseLevel (const PlotEnvelope& plot, float timeMs) noexcept
{
    const auto& p = plot.envelope;
    const auto floor = p.releaseFloor;

    // At full level there is nothing to fall to, so only the fade is left.
    if (floor >= 1.0f)
        return quantisePlotLevel (fadeLevel (timeMs), plot.quantisationLevels);

    const auto length = envelopeReleaseLengthMs (plot);
    float level;

    if (timeMs >= length)
    {
        // The fade starts from the floor: with a floor of 0.2, half a millisecond in gives 0.1. A
        // floor of 0 is silent at once.
        level = floor * fadeLevel (timeMs - length);
    }
    else if (releaseTimingOf (plot) == EnvelopeReleaseTiming::envelopeRate)
    {
        // The release follows the decay law, knee included, on a copy whose sustain is 0. The
        // result is then squeezed between 1 and the floor: a decay level of 0.5 over a floor of
        // 0.2 gives 0.2 + 0.8 * 0.5 = 0.6.
        auto toSilence = p;
        toSilence.sustain = 0.0f;
        level = floor
                + (1.0f - floor)
                      * decaySegmentLevel (toSilence,
                                           timeMs / std::max (length, shortestSpanMs),
                                           envelopeCurveNormaliser (p.decayCurvature));
    }
    else
    {
        auto position = clamp01 (timeMs / std::max (length, shortestSpanMs));

        // A set curvature wins. An unset one bends only an exponential fixed-time release, using
        // the decay's curvature; otherwise the fall is straight.
        if (p.releaseCurvature >= 0.0f)
            position = shapeEnvelopePosition (position, p.releaseCurvature);
        else if (releaseTimingOf (plot) == EnvelopeReleaseTiming::fixedTime && isExponential (p.releaseCurve))
            position = shapeEnvelopePosition (position, p.decayCurvature);

        level = 1.0f + (floor - 1.0f) * position;
    }

    return quantisePlotLevel (level, plot.quantisationLevels);
}

//==============================================================================
float envelopeReleaseLengthMs (const PlotEnvelope& plot) noexcept
{
    const auto& p = plot.envelope;

    // releaseMs is the time for a full fall from 1 to 0, so stopping at the floor takes only part
    // of it: 1000 ms with a floor of 0.2 gives 800 ms.
    if (releaseTimingOf (plot) == EnvelopeReleaseTiming::fixedRate)
        return p.releaseMs * (1.0f - p.releaseFloor);

    return p.releaseMs;
}

float envelopeReleaseSpanMs (const PlotEnvelope& plot) noexcept
{
    const auto floor = plot.envelope.releaseFloor;

    if (floor >= 1.0f)
        return fadeMs;

    // A floor of 0 needs no fade, as the release already ends in silence. A fixed-time release of
    // 1000 ms with a floor of 0.2 spans 1001 ms.
    return std::max (envelopeReleaseLengthMs (plot), shortestSpanMs) + (floor > 0.0f ? fadeMs : 0.0f);
}

float envelopeHeldSpanMs (const PlotEnvelope& plot) noexcept
{
    return std::max (plot.envelope.attackMs + plot.envelope.decayMs, shortestSpanMs);
}

float envelopeAxisMs (const PlotEnvelope& plot) noexcept
{
    // The minimum gives short envelopes a common scale and keeps the axis above 0 for the
    // divisions by it.
    return std::max ({ envelopeReleaseSpanMs (plot), envelopeHeldSpanMs (plot), shortestAxisMs });
}

std::int32_t envelopeGridCount (float axisMs) noexcept
{
    // A 14000 ms axis gives 7 lines; the cap takes over beyond 200000 ms.
    return std::min (static_cast<std::int32_t> (std::trunc (axisMs / gridStepMs)), mostGridLines);
}

//==============================================================================
double traceAgeMs (double nowMs, double captureMs) noexcept
{
    const auto age = nowMs - captureMs;
    // A capture time ahead of now counts as age 0. The upper limit stops dots from running on when
    // no new frames arrive.
    return age > 0.0 ? std::min (age, longestExtrapolationMs) : 0.0;
}

EnvelopeDot envelopeDotFor (const PlotEnvelope& plot, const EnvelopeTraceGroup& group, double ageMs) noexcept
{
    using State = CurveEnvelope::State;
    const auto& p = plot.envelope;
    const auto axis = envelopeAxisMs (plot);
    // Progress 0.4 in a 200 ms segment, 20 ms after capture, becomes 0.5. The clamp holds the dot
    // at the segment's end until a frame reports the next segment.
    const auto position = clamp01 (
        static_cast<float> (group.progress + ageMs / std::max (static_cast<double> (group.segmentLengthMs), 0.001)));

    EnvelopeDot dot;
    dot.released = group.released || group.segmentIndex == static_cast<std::int32_t> (State::idle);

    const auto heldAt = [&] (float timeMs)
    {
        dot.x = timeMs / axis;
        dot.level = envelopeHeldLevel (plot, timeMs);
    };

    switch (static_cast<State> (group.segmentIndex))
    {
        case State::idle:
            dot.x = envelopeReleaseSpanMs (plot) / axis;
            dot.level = 0.0f;
            break;

        case State::attack:
            // Scaled by the plotted attack rather than the voice's segment length, so the dot
            // stays on the drawn curve when the two differ.
            heldAt (position * p.attackMs);
            break;

        case State::decay:
            heldAt (p.attackMs + position * p.decayMs);
            break;

        case State::sustain:
            // The dot rests at the end of the decay however long the key is held.
            heldAt (envelopeHeldSpanMs (plot));
            break;

        case State::release:
        {
            // For timings other than fixed time, the voice's remaining time is counted back from
            // the curve's end: length 800 ms, segment 400 ms and position 0.5 leave 200 ms, so the
            // dot sits at 600 ms.
            const auto length = envelopeReleaseLengthMs (plot);
            // A release that began below full level ends where the curve ends.
            const auto timeMs = releaseTimingOf (plot) == EnvelopeReleaseTiming::fixedTime
                                    ? position * std::max (p.releaseMs, shortestSpanMs)
                                    : std::clamp (length - (1.0f - position) * group.segmentLengthMs, 0.0f, length);
            dot.x = timeMs / axis;
            dot.level = envelopeReleaseLevel (plot, timeMs);
            break;
        }

        case State::fadeOut:
        {
            // Position serves directly as milliseconds because the fade lasts 1 ms. It is added to
            // the release length, or counted from 0 when the floor leaves only the fade.
            const auto timeMs = p.releaseFloor >= 1.0f
                                    ? position
                                    : std::max (envelopeReleaseLengthMs (plot), shortestSpanMs) + position;
            // With a floor of 0 the span has no room for the fade, so the time can pass it by up
            // to 1 ms; the limit keeps the dot within the axis.
            dot.x = std::min (timeMs, std::max (envelopeReleaseSpanMs (plot), envelopeHeldSpanMs (plot))) / axis;
            dot.level = envelopeReleaseLevel (plot, timeMs);
            break;
        }

        default:
            // An unknown segment value puts the dot at the start of the held curve.
            heldAt (0.0f);
            break;
    }

    return dot;
}

float envelopeLabelStepMs (float axisMs) noexcept
{
    // Up to a 48 s axis this leaves at most six label intervals: 12000 / 2000, 24000 / 4000 and
    // 48000 / 8000 are each 6.
    if (axisMs <= 12000.0f)
        return 2000.0f;

    return axisMs <= 24000.0f ? 4000.0f : 8000.0f;
}
} // namespace zep
