/*
 * Turns a parameter snapshot into the values the voices render with. Most settings are copied
 * unchanged; the two envelopes are rebuilt so that the attack, decay and release curve choices end
 * up as curvature numbers, and the standard pitch becomes a ratio. The default set takes the same
 * path from a default snapshot, once its curvatures and filter endpoints are filled in.
 */
#include "engine/VoiceRenderParameters.h"

#include <cmath>

namespace zep
{
namespace
{
// A per-segment curvature of 0 or more is used as given; an unset one (negative, or not a
// number) follows the envelope's general curvature when the segment's curve is exponential.
float segmentCurvature (float curvature, std::int32_t curveChoice, float generalCurvature) noexcept
{
    if (curvature >= 0.0f)
        return curvature;

    return curveChoice != static_cast<std::int32_t> (EnvelopeCurve::linear) ? generalCurvature : 0.0f;
}

constexpr std::int32_t exponentialCurve = static_cast<std::int32_t> (EnvelopeCurve::exponential);
constexpr std::int32_t fixedRateReleaseTiming = 1;

EnvelopeParameters makeAmplitudeEnvelope (const ParameterSnapshot& s) noexcept
{
    EnvelopeParameters e;
    e.attackMs = s.attackMs;
    e.decayMs = s.decayMs;
    e.sustain = s.sustain;
    e.releaseMs = s.releaseMs;
    // The curve fields are fixed because the snapshot's curve choices are folded into the
    // curvatures below, where a linear choice without its own curvature becomes 0.
    e.attackCurve = e.decayCurve = e.releaseCurve = exponentialCurve;
    e.releaseFloor = s.envelopeReleaseMinimumLevel;
    e.attackCurvature = segmentCurvature (s.ampAttackCurvature, s.envelopeCurve, s.envelopeCurvature);

    // A fixed-rate release without its own curvature is a straight line.
    const auto releaseCurve = s.envelopeReleaseTiming == fixedRateReleaseTiming
                                  ? static_cast<std::int32_t> (EnvelopeCurve::linear)
                                  : s.envelopeReleaseCurve;
    // The substituted curve counts only while the segment's own curvature is unset: with
    // fixed-rate timing, an ampReleaseCurvature of 3 stays 3, and -1 gives 0 whatever
    // envelopeReleaseCurve says.
    e.releaseCurvature = segmentCurvature (s.ampReleaseCurvature, releaseCurve, s.envelopeCurvature);
    e.kneeCurvature = segmentCurvature (s.ampKneeCurvature, s.envelopeDecayKneeCurve, s.envelopeCurvature);
    e.kneeNormaliser = -1.0f;
    e.decayCurvature = segmentCurvature (s.ampDecayCurvature, s.envelopeDecayCurve, s.envelopeCurvature);
    // A disabled knee is passed on as a ratio of 0; its level and curve are filled in all the
    // same.
    e.kneeRatio = s.envelopeDecayKneeEnabled ? s.envelopeDecayKneeRatio : 0.0f;
    e.kneeLevel = s.envelopeDecayKneeLevel;
    e.kneeCurve = exponentialCurve;
    e.amplitudeEnvelopeModel = 0;
    e.releaseTiming = s.envelopeReleaseTiming;
    return e;
}

// Unlike the amplitude envelope, this one has a linear knee that takes no curvature from the
// snapshot, and its release timing is fixed at 0, so envelopeReleaseTiming does not affect it.
EnvelopeParameters makeFilterEnvelope (const ParameterSnapshot& s) noexcept
{
    EnvelopeParameters e;
    e.attackMs = s.filterEnvelopeAttackMs;
    e.decayMs = s.filterEnvelopeDecayMs;
    e.sustain = s.filterEnvelopeSustain;
    e.releaseMs = s.filterEnvelopeReleaseMs;
    e.attackCurve = e.decayCurve = e.releaseCurve = exponentialCurve;
    e.releaseFloor = s.filterEnvelopeReleaseMinimumLevel;
    e.attackCurvature = segmentCurvature (s.filterAttackCurvature, s.filterEnvelopeCurve, s.filterEnvelopeCurvature);
    e.releaseCurvature =
        segmentCurvature (s.filterReleaseCurvature, s.filterEnvelopeReleaseCurve, s.filterEnvelopeCurvature);
    e.kneeCurvature = -1.0f;
    e.kneeNormaliser = -1.0f;
    e.decayCurvature = segmentCurvature (s.filterDecayCurvature, s.filterEnvelopeDecayCurve, s.filterEnvelopeCurvature);
    e.kneeRatio = s.filterEnvelopeDecayKneeEnabled ? s.filterEnvelopeDecayKneeRatio : 0.0f;
    e.kneeLevel = s.filterEnvelopeDecayKneeLevel;
    e.kneeCurve = static_cast<std::int32_t> (EnvelopeCurve::linear);
    e.amplitudeEnvelopeModel = 0;
    e.releaseTiming = 0;
    return e;
}
} // namespace

// A snapshot setting reaches the result only through an assignment here or in the two envelope
// builders, so a new one needs its own line.
VoiceRenderParameters makeVoiceRenderParameters (const ParameterSnapshot& s) noexcept
{
    VoiceRenderParameters p;
    p.envelopeTimeVelocityPercent = s.envelopeTimeVelocityPercent;
    p.filterEnvelopeTimeVelocityPercent = s.filterEnvelopeTimeVelocityPercent;
    p.velocityExponent = s.velocityExponent;
    p.filterKeyTrackingPercent = s.filterKeyTrackingPercent;
    p.filterKeyTrackingRootNote = s.filterKeyTrackingRootNote;
    p.amplitudeEnvelope = makeAmplitudeEnvelope (s);
    p.retriggerCutoffEnabled = s.retriggerCutoffEnabled;
    p.retriggerCutoffMs = s.retriggerCutoffMs;
    p.triggerDelayMs = s.triggerDelayMs;
    p.earlyCutoffEnabled = s.earlyCutoffEnabled;
    p.earlyCutoffMs = s.earlyCutoffMs;
    p.filterEnvelopeDepthReference = s.filterEnvelopeDepthReference;
    // computeVoiceFilterSettings uses these endpoints only when both are above 0 and otherwise
    // falls back to the legacy velocity factor.
    p.filterMinimumCutoffHz = s.filterMinimumCutoffHz;
    p.filterMaximumCutoffHz = s.filterMaximumCutoffHz;
    p.filterEnabled = s.filterEnabled;
    p.filterType = s.filterType;
    p.filterCutoffHz = s.filterCutoffHz;
    p.filterVelocityMinimumPercent = s.filterVelocityMinimumPercent;
    p.filterVelocityMode = s.filterVelocityMode;
    p.filterQ = s.filterQ;
    p.filterEnvelope = makeFilterEnvelope (s);
    p.filterEnvelopeEnabled = s.filterEnvelopeEnabled;
    // An offset of 0 cents gives 1, 1200 gives 2 and -1200 gives 0.5.
    p.standardPitchRatio = std::exp2 (static_cast<double> (s.resolvedStandardPitchCents) / 1200.0);
    p.velocityCurve = s.velocityCurve;
    p.velocitySensitivity = s.velocitySensitivity;
    p.sampleBitDepth = s.sampleBitDepth;
    p.sampleInterpolationMode = s.sampleInterpolationMode;
    p.sampleFirOrder = s.sampleFirOrder;
    p.envelopeQuantizationLevels = s.envelopeQuantizationLevels;
    p.lfoEnabled = s.lfoEnabled;
    p.lfoWaveform = s.lfoWaveform;
    p.lfoPitchQuantizationCents = s.lfoPitchQuantizationCents;
    p.lfoRateHz = s.lfoRateHz;
    p.lfoDelayMs = s.lfoDelayMs;
    p.lfoPmdCents = s.lfoPmdCents;
    p.lfoAmd = s.lfoAmd;
    return p;
}

VoiceRenderParameters makeDefaultVoiceRenderParameters() noexcept
{
    ParameterSnapshot snapshot;
    // Curvatures of 0 or more take precedence in segmentCurvature, so the snapshot's curve choices
    // and general curvatures have no say in these segments. The knee's 0 below counts as set, too.
    snapshot.ampAttackCurvature = snapshot.ampDecayCurvature = snapshot.ampReleaseCurvature = 5.0f;
    snapshot.ampKneeCurvature = 0.0f;
    snapshot.filterAttackCurvature = snapshot.filterDecayCurvature = snapshot.filterReleaseCurvature = 5.0f;
    // The endpoints have to be in the snapshot before the conversion, which copies them without
    // resolving them.
    snapshot.filterMinimumCutoffHz = resolvedFilterEndpoint (snapshot, false);
    snapshot.filterMaximumCutoffHz = resolvedFilterEndpoint (snapshot, true);
    return makeVoiceRenderParameters (snapshot);
}
} // namespace zep
