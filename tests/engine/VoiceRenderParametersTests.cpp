/*
 * Checks how a ParameterSnapshot is turned into the values a voice renders with: envelope
 * curvatures, the decay knee, release timing, the pitch ratio and fields passed on as they are. A
 * test fills in only the snapshot fields it cares about, runs the conversion and compares the
 * result, so whatever it leaves alone keeps the snapshot's initial value. The tests share no state
 * and can run in any order. Comparisons are mostly exact, because the expected numbers are passed
 * through or picked rather than computed.
 */
#include "engine/VoiceRenderParameters.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace zep
{
namespace
{
/** A snapshot as the parameter tree yields it at its defaults. */
ParameterSnapshot snapshotAtParameterDefaults()
{
    // Only the curvatures and cutoff limits are set here. The times and the sustain level that the
    // first test expects rest on values this helper leaves untouched.
    ParameterSnapshot s;
    s.ampAttackCurvature = s.ampDecayCurvature = s.ampReleaseCurvature = 5.0f;
    s.ampKneeCurvature = 0.0f;
    s.filterAttackCurvature = s.filterDecayCurvature = s.filterReleaseCurvature = 5.0f;
    s.filterMinimumCutoffHz = s.filterMaximumCutoffHz = 9000.0f;
    return s;
}
} // namespace

TEST (VoiceRenderParameters, ParameterDefaultsGiveTheDefaultAmplitudeEnvelope)
{
    const auto p = makeVoiceRenderParameters (snapshotAtParameterDefaults());
    const auto& e = p.amplitudeEnvelope;
    EXPECT_EQ (e.attackMs, 5.0f);
    EXPECT_EQ (e.decayMs, 120.0f);
    EXPECT_EQ (e.sustain, 0.8f);
    EXPECT_EQ (e.releaseMs, 250.0f);
    EXPECT_EQ (e.attackCurvature, 5.0f);
    EXPECT_EQ (e.decayCurvature, 5.0f);
    EXPECT_EQ (e.releaseCurvature, 5.0f);
    EXPECT_EQ (e.kneeRatio, 0.0f);
    EXPECT_EQ (e.kneeCurvature, 0.0f);
    EXPECT_EQ (e.kneeCurve, 1);
    EXPECT_EQ (e.kneeNormaliser, -1.0f);
    EXPECT_EQ (e.releaseTiming, 0);
    EXPECT_EQ (e.releaseFloor, 0.0f);

    const auto& f = p.filterEnvelope;
    EXPECT_EQ (f.sustain, 0.0f);
    EXPECT_EQ (f.kneeCurve, 0);
    // A knee curvature of -1 may reach the result, whereas an attack curvature of -1 in the
    // snapshot is replaced by 0 or by the general curvature.
    EXPECT_EQ (f.kneeCurvature, -1.0f);
    EXPECT_EQ (f.releaseTiming, 0);
    EXPECT_EQ (p.filterMinimumCutoffHz, 9000.0f);
    EXPECT_EQ (p.standardPitchRatio, 1.0);
}

TEST (VoiceRenderParameters, DefaultsOfAFreshParameterTree)
{
    // These numbers repeat the ones set in snapshotAtParameterDefaults, so a changed default has
    // to be updated in both places.
    const auto p = makeDefaultVoiceRenderParameters();
    EXPECT_EQ (p.amplitudeEnvelope.attackCurvature, 5.0f);
    EXPECT_EQ (p.amplitudeEnvelope.kneeCurvature, 0.0f);
    EXPECT_EQ (p.filterEnvelope.decayCurvature, 5.0f);
    EXPECT_EQ (p.filterMinimumCutoffHz, 9000.0f);
    EXPECT_EQ (p.filterMaximumCutoffHz, 9000.0f);
}

TEST (VoiceRenderParameters, CurvatureRule)
{
    // A stage's own curvature wins when it is set. Otherwise curve 1 takes the general curvature
    // and curve 0 gives 0. The release has one more condition: with timing 1 and no curvature of
    // its own it becomes 0 even when its curve is 1.
    struct Case
    {
        std::string name;
        float attackCurvature;
        std::int32_t envelopeCurve;
        std::int32_t releaseCurve;
        std::int32_t releaseTiming;
        float expectedAttack;
        float expectedRelease;
    };

    // NaN compares false with everything, so a plain "less than zero" test for unset values would
    // let it through into the envelope.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases{
        { "unset with a linear curve gives 0", -1.0f, 0, 1, 0, 0.0f, 7.0f },
        { "unset with an exponential curve gives the general curvature", -1.0f, 1, 1, 0, 7.0f, 7.0f },
        { "NaN counts as unset", nan, 1, 0, 0, 7.0f, 0.0f },
        { "explicit value is kept", 3.0f, 0, 1, 0, 3.0f, 7.0f },
        { "fixed-rate release without its own curvature is straight", -1.0f, 1, 1, 1, 7.0f, 0.0f },
        { "envelope-rate release keeps the curve", -1.0f, 1, 1, 2, 7.0f, 7.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ParameterSnapshot s;
        // 7 occurs nowhere else among the inputs, so a 7 in the result can only have come from the
        // general curvature.
        s.envelopeCurvature = 7.0f;
        s.ampAttackCurvature = c.attackCurvature;
        s.ampReleaseCurvature = -1.0f;
        s.envelopeCurve = c.envelopeCurve;
        s.envelopeReleaseCurve = c.releaseCurve;
        s.envelopeReleaseTiming = c.releaseTiming;
        const auto p = makeVoiceRenderParameters (s);
        EXPECT_EQ (p.amplitudeEnvelope.attackCurvature, c.expectedAttack);
        EXPECT_EQ (p.amplitudeEnvelope.releaseCurvature, c.expectedRelease);
        EXPECT_EQ (p.amplitudeEnvelope.releaseTiming, c.releaseTiming);
    }
}

TEST (VoiceRenderParameters, FilterEnvelopeTakesTheFilterFields)
{
    ParameterSnapshot s;
    s.filterEnvelopeAttackMs = 11.0f;
    s.filterEnvelopeDecayMs = 22.0f;
    s.filterEnvelopeSustain = 0.33f;
    s.filterEnvelopeReleaseMs = 44.0f;
    s.filterEnvelopeReleaseMinimumLevel = 0.1f;
    s.filterEnvelopeCurvature = 9.0f;
    // The decay has its own curve switch. With the decay at 1 and the general filter curve at 0,
    // the same curvature of 9 yields 9 for the decay but 0 for the attack.
    s.filterEnvelopeDecayCurve = 1;
    s.filterEnvelopeCurve = 0;
    s.filterReleaseCurvature = 2.0f;
    s.filterEnvelopeDecayKneeRatio = 0.4f;
    s.filterEnvelopeDecayKneeLevel = 0.7f;
    // Set to 2 to show that the filter envelope does not follow it: its release timing is still
    // expected to be 0.
    s.envelopeReleaseTiming = 2;

    const auto f = makeVoiceRenderParameters (s).filterEnvelope;
    EXPECT_EQ (f.attackMs, 11.0f);
    EXPECT_EQ (f.decayMs, 22.0f);
    EXPECT_EQ (f.sustain, 0.33f);
    EXPECT_EQ (f.releaseMs, 44.0f);
    EXPECT_EQ (f.releaseFloor, 0.1f);
    EXPECT_EQ (f.attackCurvature, 0.0f);
    EXPECT_EQ (f.decayCurvature, 9.0f);
    EXPECT_EQ (f.releaseCurvature, 2.0f);
    EXPECT_EQ (f.kneeRatio, 0.4f);
    EXPECT_EQ (f.kneeLevel, 0.7f);
    EXPECT_EQ (f.releaseTiming, 0);

    // The ratio of 0.4 is still in the snapshot; switching the knee off must override it with 0.
    s.filterEnvelopeDecayKneeEnabled = false;
    EXPECT_EQ (makeVoiceRenderParameters (s).filterEnvelope.kneeRatio, 0.0f);
}

TEST (VoiceRenderParameters, StandardPitchRatio)
{
    struct Case
    {
        float cents;
        double ratio;
    };

    // The ratio is 2 to the power of cents / 1200, so an octave up doubles it, an octave down
    // halves it and 0 cents leaves the pitch alone.
    for (const auto& c : std::vector<Case>{ { 1200.0f, 2.0 }, { -1200.0f, 0.5 }, { 0.0f, 1.0 } })
    {
        SCOPED_TRACE (c.cents);
        ParameterSnapshot s;
        s.resolvedStandardPitchCents = c.cents;
        EXPECT_DOUBLE_EQ (makeVoiceRenderParameters (s).standardPitchRatio, c.ratio);
    }
}

TEST (VoiceRenderParameters, PlainFieldsAreCopied)
{
    ParameterSnapshot s;
    s.envelopeTimeVelocityPercent = 12.0f;
    s.filterKeyTrackingRootNote = 48;
    s.retriggerCutoffEnabled = true;
    s.earlyCutoffMs = 40.0f;
    s.filterType = 3;
    s.filterQ = 2.5f;
    s.sampleInterpolationMode = 2;
    s.sampleFirOrder = 16;
    s.envelopeQuantizationLevels = 32;
    s.lfoWaveform = 1;
    s.lfoAmd = 0.25f;

    const auto p = makeVoiceRenderParameters (s);
    EXPECT_EQ (p.envelopeTimeVelocityPercent, 12.0f);
    EXPECT_EQ (p.filterKeyTrackingRootNote, 48);
    EXPECT_TRUE (p.retriggerCutoffEnabled);
    EXPECT_EQ (p.earlyCutoffMs, 40.0f);
    EXPECT_EQ (p.filterType, 3);
    EXPECT_EQ (p.filterQ, 2.5f);
    EXPECT_EQ (p.sampleInterpolationMode, 2);
    EXPECT_EQ (p.sampleFirOrder, 16);
    EXPECT_EQ (p.envelopeQuantizationLevels, 32);
    EXPECT_EQ (p.lfoWaveform, 1);
    EXPECT_EQ (p.lfoAmd, 0.25f);
}
} // namespace zep
