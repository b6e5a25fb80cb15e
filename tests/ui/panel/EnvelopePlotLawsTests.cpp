/*
 * Checks the functions that turn an envelope's settings into plotted levels, time spans and the
 * dots that follow playing voices. A plot record is built from defaults with a small change, then
 * evaluated in milliseconds from note-on for the held part or from key-up for the release. One
 * test runs the real voice envelope beside the plotted levels, so a change to either that the
 * other lacks is noticed. The last test covers the step before all this, building the record from
 * a parameter snapshot for the amplitude or the filter envelope.
 */
#include "engine/ParameterSnapshot.h"
#include "ui/panel/EnvelopePlotLaws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

namespace
{
using zep::PlotEnvelope;

// The records store these choices as plain integers, so the enum values are converted once here.
constexpr auto fixedRate = static_cast<std::int32_t> (zep::EnvelopeReleaseTiming::fixedRate);
constexpr auto envelopeRate = static_cast<std::int32_t> (zep::EnvelopeReleaseTiming::envelopeRate);
constexpr auto linear = static_cast<std::int32_t> (zep::EnvelopeCurve::linear);

// (1 - e^(-5 p)) / (1 - e^(-5)) at p = 0.5: the default curvature half way through a segment.
constexpr float halfWayShape = 0.92414182f;

// Expected numbers throughout rest on the record's defaults: 5 ms attack, 120 ms decay to a
// sustain of 0.8, 250 ms release to a floor of 0. A change to those defaults shifts many cases at
// once.
PlotEnvelope makePlot (const std::function<void (PlotEnvelope&)>& change = {})
{
    PlotEnvelope plot;

    // Calling an empty std::function throws, so the default argument has to be skipped.
    if (change)
        change (plot);

    return plot;
}

// The time counts from note-on for the held law and from key-up for the release law.
struct LevelCase
{
    const char* name;
    PlotEnvelope plot;
    float timeMs;
    float expected;
};

// The pointer type includes noexcept, so a law that loses that promise no longer compiles here.
void expectLevels (const std::vector<LevelCase>& cases, float (*law) (const PlotEnvelope&, float) noexcept)
{
    for (const auto& c : cases)
        EXPECT_NEAR (law (c.plot, c.timeMs), c.expected, 1.0e-5f) << c.name;
}
} // namespace

TEST (EnvelopePlotLaws, HeldLevelFollowsAttackDecayAndSustain)
{
    const auto linearAttack = makePlot ([] (auto& p) { p.envelope.attackCurve = linear; });
    const auto noAttack = makePlot ([] (auto& p) { p.envelope.attackMs = 0.0f; });
    // The curve type stays exponential here. With curvature 0 its formula is 0 / 0, so the law
    // needs the straight line as a case of its own.
    const auto steepAttack = makePlot ([] (auto& p) { p.envelope.attackCurvature = 0.0f; });
    const auto quantised = makePlot ([] (auto& p) { p.quantisationLevels = 5; });

    // The decay begins after the 5 ms attack, so 65 ms is half of its 120 ms: 1 - 0.2 x 0.924 =
    // 0.815. With five levels the value is rounded to quarters: 0.924 x 4 = 3.7 rounds to 4, so 1,
    // and the sustain 0.8 x 4 = 3.2 rounds to 3, so 0.75.
    expectLevels ({ { "start of the attack", makePlot(), 0.0f, 0.0f },
                    { "half way through the attack, curved by the decay curvature", makePlot(), 2.5f, halfWayShape },
                    { "linear attack shape", linearAttack, 2.5f, 0.5f },
                    { "attack curvature 0 is straight", steepAttack, 2.5f, 0.5f },
                    { "start of the decay", makePlot(), 5.0f, 1.0f },
                    { "half way through the decay", makePlot(), 65.0f, 1.0f - 0.2f * halfWayShape },
                    { "end of the decay", makePlot(), 125.0f, 0.8f },
                    { "long after", makePlot(), 9000.0f, 0.8f },
                    { "attack 0 starts in the decay", noAttack, 0.0f, 1.0f },
                    { "quantised attack rounds up", quantised, 2.5f, 1.0f },
                    { "quantised sustain", quantised, 500.0f, 0.75f } },
                  zep::envelopeHeldLevel);
}

TEST (EnvelopePlotLaws, ReleaseLevelInEachTiming)
{
    const auto floorFull = makePlot ([] (auto& p) { p.envelope.releaseFloor = 1.0f; });
    // At a fixed rate the release time is the time for a fall from 1 to 0. A floor of 0.5 is
    // therefore reached after 500 of the 1000 ms, and a fade of 1 ms then takes the level to 0.
    const auto halfFloorFixedRate = makePlot (
        [] (auto& p)
        {
            p.envelope.releaseFloor = 0.5f;
            p.envelope.releaseTiming = fixedRate;
            p.envelope.releaseMs = 1000.0f;
        });
    const auto linearRelease = makePlot ([] (auto& p) { p.envelope.releaseCurve = linear; });
    const auto straightRelease = makePlot ([] (auto& p) { p.envelope.releaseCurvature = 0.0f; });
    // This timing keeps its full 250 ms whatever the floor is, and squeezes the curve between 1
    // and 0.2 instead of cutting it short.
    const auto envelopeRateWithFloor = makePlot (
        [] (auto& p)
        {
            p.envelope.releaseTiming = envelopeRate;
            p.envelope.releaseFloor = 0.2f;
        });
    const auto quantised = makePlot ([] (auto& p) { p.quantisationLevels = 5; });

    // The release law starts at 1, not at the sustain level, so its values are shares of the level
    // at key-up. With a floor of 1 there is nothing to fall through, and the fade begins at once.
    // Quantising comes last: 0.076 x 4 = 0.3 rounds to 0.
    expectLevels ({ { "floor 1: fade start", floorFull, 0.0f, 1.0f },
                    { "floor 1: half way through the 1 ms fade", floorFull, 0.5f, 0.5f },
                    { "floor 1: fade end", floorFull, 1.0f, 0.0f },
                    { "fixed rate: half way to the floor", halfFloorFixedRate, 250.0f, 0.75f },
                    { "fixed rate: floor reached at 500 ms", halfFloorFixedRate, 500.0f, 0.5f },
                    { "fixed rate: half way through the fade", halfFloorFixedRate, 500.5f, 0.25f },
                    { "fixed rate: silent at 501 ms", halfFloorFixedRate, 501.0f, 0.0f },
                    { "fixed time: start", makePlot(), 0.0f, 1.0f },
                    { "fixed time: exponential half way", makePlot(), 125.0f, 1.0f - halfWayShape },
                    { "fixed time: linear shape", linearRelease, 125.0f, 0.5f },
                    { "fixed time: release curvature 0", straightRelease, 125.0f, 0.5f },
                    { "fixed time: end", makePlot(), 250.0f, 0.0f },
                    { "envelope rate: the decay law to the floor",
                      envelopeRateWithFloor,
                      125.0f,
                      0.2f + 0.8f * (1.0f - halfWayShape) },
                    { "envelope rate: floor then fade", envelopeRateWithFloor, 250.5f, 0.1f },
                    { "quantised half way", quantised, 125.0f, 0.0f },
                    { "quantised start", quantised, 0.0f, 1.0f } },
                  zep::envelopeReleaseLevel);
}

TEST (EnvelopePlotLaws, QuantisationFiveLevelsGivesOnlyQuarterSteps)
{
    // The slow attack and decay spread the held curve over 2300 ms, so samples 7 ms apart meet
    // many unrounded levels.
    const auto plot = makePlot (
        [] (auto& p)
        {
            p.quantisationLevels = 5;
            p.envelope.decayMs = 2000.0f;
            p.envelope.attackMs = 300.0f;
            p.envelope.sustain = 0.3f;
        });
    // Quarters are exact in binary, so looking a float up in a set by equality is reliable here.
    // Steps such as thirds would need a tolerance.
    const std::set<float> steps{ 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };

    for (float t = 0.0f; t < 3000.0f; t += 7.0f)
    {
        EXPECT_TRUE (steps.count (zep::envelopeHeldLevel (plot, t)) == 1) << "held at " << t;
        EXPECT_TRUE (steps.count (zep::envelopeReleaseLevel (plot, t)) == 1) << "released at " << t;
    }
}

TEST (EnvelopePlotLaws, QuantiseRoundsHalvesAwayFromZeroAndSkipsFewerThanTwoLevels)
{
    struct Case
    {
        const char* name;
        float level;
        std::int32_t levels;
        float expected;
    };

    // The level is multiplied by levels - 1, rounded and divided again: 0.625 x 4 = 2.5 rounds to
    // 3, giving 0.75. One level would divide by zero, so 0 and 1 both return the input. Negative
    // levels are rounded, not clamped: -0.8 becomes -1, giving -0.25.
    for (const auto& c : { Case{ "no quantisation", 0.3f, 0, 0.3f },
                           Case{ "one level means none", 0.3f, 1, 0.3f },
                           Case{ "two levels, below half", 0.49f, 2, 0.0f },
                           Case{ "two levels, half rounds up", 0.5f, 2, 1.0f },
                           Case{ "five levels, down", 0.6f, 5, 0.5f },
                           Case{ "five levels, half step rounds up", 0.625f, 5, 0.75f },
                           Case{ "below zero", -0.2f, 5, -0.25f } })
        EXPECT_FLOAT_EQ (zep::quantisePlotLevel (c.level, c.levels), c.expected) << c.name;
}

TEST (EnvelopePlotLaws, SpansAxisGridAndLabelSteps)
{
    struct Case
    {
        const char* name;
        PlotEnvelope plot;
        float releaseSpan, heldSpan, axis;
        std::int32_t gridLines;
        float labelStep;
    };

    // The axis is the longer of the two spans but at least 10 s, so short envelopes share one
    // scale. Grid lines come one per 2 s, as 30 s gives 15, up to 100: the longest case would need
    // 500. With all times at 0 the spans are still 0.001 ms, which keeps them usable as divisors.
    const std::vector<Case> cases{
        { "defaults: a 10 s axis", makePlot(), 250.0f, 125.0f, 10000.0f, 5, 2000.0f },
        { "everything 0",
          makePlot ([] (auto& p) { p.envelope.attackMs = p.envelope.decayMs = p.envelope.releaseMs = 0.0f; }),
          0.001f,
          0.001f,
          10000.0f,
          5,
          2000.0f },
        { "floor adds the 1 ms fade",
          makePlot ([] (auto& p) { p.envelope.releaseFloor = 0.3f; }),
          251.0f,
          125.0f,
          10000.0f,
          5,
          2000.0f },
        { "floor 1: the fade alone",
          makePlot ([] (auto& p) { p.envelope.releaseFloor = 1.0f; }),
          1.0f,
          125.0f,
          10000.0f,
          5,
          2000.0f },
        { "fixed rate shortens the release by the floor",
          makePlot (
              [] (auto& p)
              {
                  // Half of the 1000 ms is needed to reach the floor, plus the 1 ms fade: 501 ms.
                  p.envelope.releaseFloor = 0.5f;
                  p.envelope.releaseTiming = fixedRate;
                  p.envelope.releaseMs = 1000.0f;
              }),
          501.0f,
          125.0f,
          10000.0f,
          5,
          2000.0f },
        { "a 30 s decay",
          makePlot (
              [] (auto& p)
              {
                  p.envelope.attackMs = 0.0f;
                  p.envelope.decayMs = 30000.0f;
              }),
          250.0f,
          30000.0f,
          30000.0f,
          15,
          8000.0f },
        { "a 20 s release",
          makePlot ([] (auto& p) { p.envelope.releaseMs = 20000.0f; }),
          20000.0f,
          125.0f,
          20000.0f,
          10,
          4000.0f },
        { "a very long release caps the grid",
          makePlot ([] (auto& p) { p.envelope.releaseMs = 1.0e6f; }),
          1.0e6f,
          125.0f,
          1.0e6f,
          100,
          8000.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (zep::envelopeReleaseSpanMs (c.plot), c.releaseSpan) << c.name;
        EXPECT_FLOAT_EQ (zep::envelopeHeldSpanMs (c.plot), c.heldSpan) << c.name;
        EXPECT_FLOAT_EQ (zep::envelopeAxisMs (c.plot), c.axis) << c.name;
        // Grid and labels are worked out from the expected axis and not from the computed one, so
        // an error in the axis does not spread to these two checks.
        EXPECT_EQ (zep::envelopeGridCount (c.axis), c.gridLines) << c.name;
        EXPECT_FLOAT_EQ (zep::envelopeLabelStepMs (c.axis), c.labelStep) << c.name;
    }

    // Both limits belong to the smaller step: 12 s still has labels every 2 s and 24 s every 4 s,
    // and one millisecond more doubles the step.
    EXPECT_FLOAT_EQ (zep::envelopeLabelStepMs (12000.0f), 2000.0f);
    EXPECT_FLOAT_EQ (zep::envelopeLabelStepMs (12001.0f), 4000.0f);
    EXPECT_FLOAT_EQ (zep::envelopeLabelStepMs (24000.0f), 4000.0f);
    EXPECT_FLOAT_EQ (zep::envelopeLabelStepMs (24001.0f), 8000.0f);
}

// What is drawn is what is heard: at 1 sample per ms the voice's envelope passes through the
// plotted levels, held and (relative to the level at key-up) released.
TEST (EnvelopePlotLaws, PlottedLevelsAreTheVoiceEnvelopes)
{
    struct Case
    {
        const char* name;
        PlotEnvelope plot;
    };

    const std::vector<Case> cases{
        { "defaults", makePlot() },
        { "with a knee",
          makePlot (
              [] (auto& p)
              {
                  // The knee puts a corner into the decay. The lower sustain leaves room for it,
                  // as the knee level of 0.95 must lie between the peak and the sustain.
                  p.envelope.kneeRatio = 0.4f;
                  p.envelope.kneeLevel = 0.95f;
                  p.envelope.kneeCurve = 1;
                  p.envelope.sustain = 0.3f;
              }) },
        { "linear shapes",
          makePlot (
              [] (auto& p)
              {
                  p.envelope.attackCurve = p.envelope.decayCurve = p.envelope.releaseCurve = linear;
                  p.envelope.attackMs = 40.0f;
              }) },
    };

    for (const auto& c : cases)
    {
        zep::CurveEnvelope envelope;
        // At 1000 samples per second each call to getNextSample moves on by 1 ms, so the loop
        // counter is also the plot time.
        envelope.prepare (1000.0);
        envelope.noteOn (c.plot.envelope);

        // Counting starts at 1 because the first sample after noteOn is already 1 ms in. 400 ms go
        // past the end of each decay, so the key is let go at the sustain level.
        for (int ms = 1; ms <= 400; ++ms)
            EXPECT_NEAR (envelope.getNextSample(), zep::envelopeHeldLevel (c.plot, static_cast<float> (ms)), 1.0e-4f)
                << c.name << " held at " << ms << " ms";

        // Read this before noteOff. The voice releases from its current level while the plot
        // releases from 1, so the samples are divided by it to be comparable.
        const auto keyUpLevel = envelope.getLevel();
        envelope.noteOff();

        for (int ms = 1; ms < static_cast<int> (c.plot.envelope.releaseMs); ++ms)
            EXPECT_NEAR (envelope.getNextSample() / keyUpLevel,
                         zep::envelopeReleaseLevel (c.plot, static_cast<float> (ms)),
                         1.0e-4f)
                << c.name << " released at " << ms << " ms";
    }
}

TEST (EnvelopePlotLaws, FramesAreExtrapolatedByAtMostFiftyMilliseconds)
{
    // The age is the first time minus the second, held between 0 and 50 ms. The upper limit keeps
    // a dot from running far ahead when new frames stop arriving.
    EXPECT_DOUBLE_EQ (zep::traceAgeMs (1100.0, 1090.0), 10.0);
    EXPECT_DOUBLE_EQ (zep::traceAgeMs (1100.0, 1020.0), 50.0) << "an 80 ms old frame moves by 50 ms";
    EXPECT_DOUBLE_EQ (zep::traceAgeMs (1100.0, 1150.0), 0.0) << "a frame from the future does not move back";
}

TEST (EnvelopePlotLaws, DotsArePlacedBySegment)
{
    using State = zep::CurveEnvelope::State;

    // Expected times are in milliseconds; the loop below divides them by the axis length, because
    // a dot's x is a share of the axis.
    struct Case
    {
        const char* name;
        PlotEnvelope plot;
        zep::EnvelopeTraceGroup group;
        double ageMs;
        float expectedTimeMs, expectedLevel;
        bool expectedReleased;
    };

    // Takes the state first for readable cases, though the group stores the released flag first.
    // Progress is the share of the segment already done, and the length is that of the voice's own
    // segment.
    const auto segment = [] (State state, float progress, float lengthMs, bool released = false) {
        return zep::EnvelopeTraceGroup{ released, static_cast<std::int32_t> (state), progress, lengthMs };
    };

    const auto longDecay = makePlot ([] (auto& p) { p.envelope.decayMs = 1000.0f; });
    const auto halfFloorFixedRate = makePlot (
        [] (auto& p)
        {
            p.envelope.releaseFloor = 0.5f;
            p.envelope.releaseTiming = fixedRate;
            p.envelope.releaseMs = 1000.0f;
        });
    const auto floorFull = makePlot ([] (auto& p) { p.envelope.releaseFloor = 1.0f; });

    // The age divided by the segment length is added to the progress, which stops at 1: 50 ms of a
    // 1000 ms decay is 0.05, so the dot is at 5 + 50 = 55 ms. In a 5 ms attack the same age
    // overshoots and stays at 5 ms. A fixed-rate release is placed by the time left: a voice with
    // 400 ms to go sits at 500 - 400 = 100 ms, where the curve is at 0.9.
    const std::vector<Case> cases{
        { "idle sits at the end of the release",
          makePlot(),
          segment (State::idle, 0.3f, 10.0f),
          0.0,
          250.0f,
          0.0f,
          true },
        { "attack", makePlot(), segment (State::attack, 0.5f, 5.0f), 0.0, 2.5f, halfWayShape, false },
        { "decay", makePlot(), segment (State::decay, 0.5f, 120.0f), 0.0, 65.0f, 1.0f - 0.2f * halfWayShape, false },
        { "decay moved on by 50 ms of a 1 s segment",
          longDecay,
          segment (State::decay, 0.0f, 1000.0f),
          50.0,
          55.0f,
          zep::envelopeHeldLevel (longDecay, 55.0f),
          false },
        { "progress stops at the segment end",
          makePlot(),
          segment (State::attack, 0.9f, 5.0f),
          50.0,
          5.0f,
          1.0f,
          false },
        { "sustain", makePlot(), segment (State::sustain, 0.0f, 0.0f), 0.0, 125.0f, 0.8f, false },
        { "fixed-time release by its progress",
          makePlot(),
          segment (State::release, 0.5f, 250.0f, true),
          0.0,
          125.0f,
          1.0f - halfWayShape,
          true },
        { "a shorter fixed-rate release ends on the curve's end",
          halfFloorFixedRate,
          segment (State::release, 0.0f, 400.0f, true),
          0.0,
          100.0f,
          0.9f,
          true },
        { "fixed-rate release at its end",
          halfFloorFixedRate,
          segment (State::release, 1.0f, 400.0f, true),
          0.0,
          500.0f,
          0.5f,
          true },
        { "fade after a release to floor 0 stays at the curve's end",
          makePlot(),
          segment (State::fadeOut, 0.5f, 1.0f, true),
          0.0,
          250.0f,
          0.0f,
          true },
        { "fade after a floor of 1", floorFull, segment (State::fadeOut, 0.5f, 1.0f, true), 0.0, 0.5f, 0.5f, true },
        { "fade after a floor of 0.5",
          halfFloorFixedRate,
          segment (State::fadeOut, 0.5f, 1.0f, true),
          0.0,
          500.5f,
          0.25f,
          true },
        { "an unknown segment sits at the start",
          makePlot(),
          segment (static_cast<State> (9), 0.5f, 1.0f),
          0.0,
          0.0f,
          0.0f,
          false },
    };

    for (const auto& c : cases)
    {
        const auto dot = zep::envelopeDotFor (c.plot, c.group, c.ageMs);
        // The default axis is 10 s, so an expected time of 250 ms means x = 0.025.
        EXPECT_NEAR (dot.x, c.expectedTimeMs / zep::envelopeAxisMs (c.plot), 1.0e-6f) << c.name;
        EXPECT_NEAR (dot.level, c.expectedLevel, 1.0e-5f) << c.name;
        EXPECT_EQ (dot.released, c.expectedReleased) << c.name;
    }
}

TEST (EnvelopePlotLaws, RecordsFromTheParameters)
{
    // The flag selects the filter envelope. The two functions describe the same change twice, once
    // in the snapshot and once in the plot record it should lead to.
    struct Case
    {
        const char* name;
        std::function<void (zep::ParameterSnapshot&)> change;
        bool filterEnvelope;
        std::function<void (PlotEnvelope&)> expectedChange;
    };

    // What a default snapshot resolves to, on top of the record's own defaults. The amplitude
    // cases call this first and then set what differs.
    const auto amplitudeDefaults = [] (PlotEnvelope& e)
    {
        auto& p = e.envelope;
        p.attackCurvature = p.decayCurvature = p.releaseCurvature = 5.0f;
        p.kneeCurvature = 0.0f;
        p.kneeCurve = 1;
        p.amplitudeEnvelopeModel = 1;
    };

    const std::vector<Case> cases{
        { "amplitude defaults", {}, false, amplitudeDefaults },
        { "a linear attack has curvature 0",
          [] (auto& s) { s.envelopeCurve = linear; },
          false,
          [&] (auto& e)
          {
              // The linear choice reaches the record as curvature 0, not as a different attack
              // curve type.
              amplitudeDefaults (e);
              e.envelope.attackCurvature = 0.0f;
          } },
        { "own curvatures win",
          [] (auto& s)
          {
              s.ampAttackCurvature = 2.0f;
              // Zero is a curvature of its own and not a sign for unset: it must replace the 5
              // that would otherwise apply.
              s.ampDecayCurvature = 0.0f;
              s.ampKneeCurvature = 7.0f;
          },
          false,
          [&] (auto& e)
          {
              amplitudeDefaults (e);
              e.envelope.attackCurvature = 2.0f;
              e.envelope.decayCurvature = 0.0f;
              e.envelope.kneeCurvature = 7.0f;
          } },
        { "a fixed-rate release is straight unless it has its own curvature",
          [] (auto& s)
          {
              // The floor and the number of levels are copied as they are, but the timing also has
              // a side effect: the release curvature drops from 5 to 0.
              s.envelopeReleaseTiming = fixedRate;
              s.envelopeReleaseMinimumLevel = 0.4f;
              s.envelopeQuantizationLevels = 5;
          },
          false,
          [&] (auto& e)
          {
              amplitudeDefaults (e);
              e.envelope.releaseCurvature = 0.0f;
              e.envelope.releaseTiming = fixedRate;
              e.envelope.releaseFloor = 0.4f;
              e.quantisationLevels = 5;
          } },
        { "a knee only while enabled",
          [] (auto& s)
          {
              s.envelopeDecayKneeRatio = 0.4f;
              s.envelopeDecayKneeLevel = 0.9f;
              // Turning the knee off holds back only its ratio, which stays at the record's
              // default. The level is still copied, so 0.9 is expected although it belongs to a
              // disabled knee.
              s.envelopeDecayKneeEnabled = false;
          },
          false,
          [&] (auto& e)
          {
              amplitudeDefaults (e);
              e.envelope.kneeLevel = 0.9f;
          } },
        { "filter envelope: its own values, fixed time, no quantisation",
          [] (auto& s)
          {
              s.filterEnvelopeAttackMs = 10.0f;
              s.filterEnvelopeDecayKneeRatio = 0.3f;
              s.filterEnvelopeDecayKneeLevel = 0.6f;
              s.filterEnvelopeReleaseCurve = linear;
              // These two belong to the amplitude envelope. The expected record does not mention
              // them, so the case fails if they leak into the filter envelope.
              s.envelopeReleaseTiming = fixedRate;
              s.envelopeQuantizationLevels = 5;
          },
          true,
          [] (auto& e)
          {
              auto& p = e.envelope;
              p.attackMs = 10.0f;
              p.sustain = 0.0f;
              p.attackCurvature = p.decayCurvature = 5.0f;
              p.releaseCurvature = 0.0f;
              p.kneeRatio = 0.3f;
              p.kneeLevel = 0.6f;
              p.kneeCurve = linear;
          } },
    };

    for (const auto& c : cases)
    {
        zep::ParameterSnapshot snapshot;

        if (c.change)
            c.change (snapshot);

        PlotEnvelope expected;
        // Unlike the snapshot change, this function is called without a check, so a new case must
        // supply one.
        c.expectedChange (expected);
        // The whole record is compared, so a field that a case leaves out must still have its
        // default. A failure names only the case, not the field that differs.
        EXPECT_TRUE (zep::plotEnvelopeFromSnapshot (snapshot, c.filterEnvelope, 1) == expected) << c.name;
    }
}
