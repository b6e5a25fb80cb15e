/*
 * Checks the envelope sample by sample against levels and segment lengths worked out by hand,
 * mostly at 1000 Hz, where one millisecond is one sample, or at 48 kHz. Helpers build a parameter
 * set with straight segments, bring an envelope to its sustain level, and record the level and
 * state after each sample. The tests follow a note through attack, decay, sustain, release and the
 * closing fade, including odd parameters and calls that come at the wrong time. The functions for
 * the decay curve and its inverse are also tested directly, since the envelope's decay and one of
 * its release timings must agree with them.
 */
#include "engine/CurveEnvelope.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace zep
{
namespace
{
using State = CurveEnvelope::State;

EnvelopeParameters linearEnvelope()
{
    EnvelopeParameters p;
    // Straight segments let the tests work out expected levels by simple proportion. The fields
    // not set here keep their defaults.
    p.attackCurve = p.decayCurve = p.releaseCurve = static_cast<std::int32_t> (EnvelopeCurve::linear);
    return p;
}

/** Holds an envelope at a constant sustain level by skipping attack and decay. */
CurveEnvelope sustainedAt (double sampleRate, EnvelopeParameters p)
{
    // A segment of zero length still takes one sample, so exactly two samples lead to the sustain.
    // The parameters are a copy, and the caller's own attack and decay times stay as they were.
    p.attackMs = 0.0f;
    p.decayMs = 0.0f;
    CurveEnvelope envelope;
    envelope.prepare (sampleRate);
    envelope.noteOn (p);
    envelope.getNextSample(); // attack
    envelope.getNextSample(); // decay
    return envelope;
}

// Both lists have one entry per sample. A state is the one after its sample was computed, so the
// sample that completes a segment already shows the next state.
struct Run
{
    std::vector<float> levels;
    std::vector<State> states;
};

Run run (CurveEnvelope& envelope, int numSamples)
{
    Run result;

    for (int i = 0; i < numSamples; ++i)
    {
        result.levels.push_back (envelope.getNextSample());
        result.states.push_back (envelope.getState());
    }

    return result;
}

// Counts from the given index up to the first other state, or to the end of the run. As a
// segment's last sample shows the following state, a segment of 4800 samples started just before
// the run counts as 4799.
int countWhile (const Run& r, State state, int from)
{
    auto i = from;

    while (i < (int) r.states.size() && r.states[(size_t) i] == state)
        ++i;

    return i - from;
}
} // namespace

//==============================================================================
TEST (CurveEnvelope, ZeroAttackLastsOneSampleAndReachesFullLevel)
{
    auto p = linearEnvelope();
    p.attackMs = 0.0f;
    p.decayMs = 10.0f;
    p.sustain = 0.0f;

    CurveEnvelope envelope;
    envelope.prepare (1000.0);
    envelope.noteOn (p);
    EXPECT_EQ (envelope.getState(), State::attack);

    EXPECT_FLOAT_EQ (envelope.getNextSample(), 1.0f);
    EXPECT_EQ (envelope.getState(), State::decay);
    // The decay lasts 10 samples and falls from 1 to 0, so its first sample is 1 - 1/10.
    EXPECT_FLOAT_EQ (envelope.getNextSample(), 0.9f); // the first decay sample already moves
}

TEST (CurveEnvelope, SegmentShapesAtGivenPoints)
{
    struct Case
    {
        std::string name;
        float attackCurvature;
        std::int32_t attackCurve;
        float decayCurvature;
        int sampleIndex; // of a 100-sample attack at 1000 Hz
        float expected;
    };

    // The expected rise at position u for curvature k, scaled to reach exactly 1 at u = 1. With k
    // = 5 and u = 0.5 it is 0.917915 / 0.993262, about 0.92414.
    const auto e = [] (double k, double u) { return (float) ((1.0 - std::exp (-k * u)) / (1.0 - std::exp (-k))); };

    // A curvature of -1 means none was given: the curve type then decides, and the curved type
    // borrows the decay curvature after that has been limited to 20. A curvature of 0 or more wins
    // over the curve type and is used as it is, even 30.
    const std::vector<Case> cases{
        { "linear curve, half", -1.0f, 0, 5.0f, 49, 0.5f },
        { "curvature 0, half", 0.0f, 1, 5.0f, 49, 0.5f },
        { "curvature 5 by fallback, half", -1.0f, 1, 5.0f, 49, 0.9241418f },
        { "curvature 5 explicit, half", 5.0f, 0, 0.0f, 49, 0.9241418f },
        { "curvature 5, first sample", 5.0f, 1, 5.0f, 0, e (5.0, 0.01) },
        { "curvature 5, quarter", 5.0f, 1, 5.0f, 24, e (5.0, 0.25) },
        { "explicit curvature 30 is not clamped", 30.0f, 1, 5.0f, 9, e (30.0, 0.1) },
        { "fallback decay curvature 40 acts as 20", -1.0f, 1, 40.0f, 9, e (20.0, 0.1) },
        { "fallback decay curvature NaN acts as 5", -1.0f, 1, std::numeric_limits<float>::quiet_NaN(), 49, 0.9241418f },
        { "last sample reaches 1", 5.0f, 1, 5.0f, 99, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EnvelopeParameters p;
        p.attackMs = 100.0f;
        p.attackCurvature = c.attackCurvature;
        p.attackCurve = c.attackCurve;
        p.decayCurvature = c.decayCurvature;

        CurveEnvelope envelope;
        envelope.prepare (1000.0);
        envelope.noteOn (p);
        // Sample index n is at position (n + 1) / 100, so index 49 is the halfway point and index
        // 99 the end.
        const auto r = run (envelope, c.sampleIndex + 1);
        EXPECT_NEAR (r.levels.back(), c.expected, 2.0e-6f);
    }
}

TEST (CurveEnvelope, EffectiveDecayCurvatureIsClampedAndDefaulted)
{
    struct Case
    {
        std::string name;
        float given;
        float effective;
    };

    const std::vector<Case> cases{
        { "NaN", std::numeric_limits<float>::quiet_NaN(), 5.0f },
        { "infinity", std::numeric_limits<float>::infinity(), 5.0f },
        { "40", 40.0f, 20.0f },
        { "-3", -3.0f, 0.0f },
        { "7.5", 7.5f, 7.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EnvelopeParameters p;
        p.decayCurvature = c.given;
        CurveEnvelope envelope;
        // The correction happens at note-on and can be read back from the stored parameters.
        // Values that are not finite become 5, while finite ones are limited to the range 0 to 20.
        envelope.noteOn (p);
        EXPECT_EQ (envelope.getParameters().decayCurvature, c.effective);
    }
}

TEST (CurveEnvelope, SegmentLengthsRoundHalfToEvenAndLastAtLeastOneSample)
{
    struct Case
    {
        std::string name;
        float ms;
        std::int32_t samples;
    };

    // At 1000 Hz the milliseconds are the sample count before rounding, so 2.5 and 3.5 are true
    // ties. The result for the huge time is the largest float below 2^31, which still fits a
    // 32-bit integer.
    const std::vector<Case> cases{
        { "2.5 ms rounds down to even", 2.5f, 2 },
        { "3.5 ms rounds up to even", 3.5f, 4 },
        { "0 ms is one sample", 0.0f, 1 },
        { "negative is one sample", -4.0f, 1 },
        { "NaN is one sample", std::numeric_limits<float>::quiet_NaN(), 1 },
        { "huge does not overflow", 1.0e30f, 2147483520 },
    };

    CurveEnvelope envelope;
    envelope.prepare (1000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (envelope.samplesForMs (c.ms), c.samples);
    }
}

TEST (CurveEnvelope, DecayKneeLevels)
{
    struct Case
    {
        std::string name;
        float kneeLevel;
        float position;
        float expected;
    };

    // The level falls from 1 to the knee over the first half, then to the sustain of 0.2 over the
    // second. Position 0.75 is halfway from 0.6 to 0.2, so 0.4. A knee of 0.1 is raised to the
    // sustain, and position 0.25 then gives (1 + 0.2) / 2 = 0.6.
    const std::vector<Case> cases{
        { "start", 0.6f, 0.0f, 1.0f },
        { "middle of the knee", 0.6f, 0.25f, 0.8f },
        { "at the knee", 0.6f, 0.5f, 0.6f },
        { "after the knee", 0.6f, 0.75f, 0.4f },
        { "end", 0.6f, 1.0f, 0.2f },
        { "knee below sustain acts as sustain", 0.1f, 0.5f, 0.2f },
        { "knee below sustain, middle of the knee", 0.1f, 0.25f, 0.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = linearEnvelope();
        p.sustain = 0.2f;
        p.kneeRatio = 0.5f;
        p.kneeLevel = c.kneeLevel;
        p.kneeCurve = 0;
        EXPECT_NEAR (decaySegmentLevel (p, c.position, 1.0f), c.expected, 1.0e-6f);
    }
}

TEST (CurveEnvelope, DecayWithKneeFollowsTheSharedLaw)
{
    auto p = linearEnvelope();
    p.attackMs = 0.0f;
    p.decayMs = 100.0f;
    p.sustain = 0.2f;
    p.kneeRatio = 0.5f;
    p.kneeLevel = 0.6f;

    CurveEnvelope envelope;
    envelope.prepare (1000.0);
    envelope.noteOn (p);
    // Index 0 is the one-sample attack, so index n of the run is decay position n / 100 and the
    // run needs 101 samples to reach the sustain.
    const auto r = run (envelope, 101);
    EXPECT_NEAR (r.levels[25], 0.8f, 1.0e-6f); // position 0.25
    EXPECT_NEAR (r.levels[50], 0.6f, 1.0e-6f);
    EXPECT_NEAR (r.levels[100], 0.2f, 1.0e-6f);
    EXPECT_EQ (r.states[100], State::sustain);
}

TEST (CurveEnvelope, ReleaseFloorFadesOutInOneMillisecond)
{
    auto p = linearEnvelope();
    p.sustain = 1.0f;
    p.releaseMs = 100.0f;
    p.releaseFloor = 0.3f;

    auto envelope = sustainedAt (48000.0, p);
    envelope.noteOff();
    const auto r = run (envelope, 6000);

    EXPECT_EQ (countWhile (r, State::release, 0), 4799); // the 4800th sample ends the release
    EXPECT_FLOAT_EQ (r.levels[4799], 0.3f);
    // Counting starts at 4799 because that sample ends the release and already shows the fade. The
    // fade's own 48 samples, 1 ms at this rate, are 4800 to 4847, and the last of them gives 0 and
    // idle.
    EXPECT_EQ (countWhile (r, State::fadeOut, 4799), 48);
    EXPECT_NEAR (r.levels[4800], 0.3f * (0.5f + 0.5f * std::cos (3.14159265f / 48.0f)), 1.0e-6f);
    EXPECT_EQ (r.states[4847], State::idle);
    EXPECT_EQ (r.levels[4847], 0.0f);
}

TEST (CurveEnvelope, NoteOffAtOrBelowTheFloorFadesAtOnce)
{
    auto p = linearEnvelope();
    p.sustain = 0.25f;
    p.releaseFloor = 0.3f;

    auto envelope = sustainedAt (48000.0, p);
    envelope.noteOff();
    EXPECT_EQ (envelope.getState(), State::fadeOut);
    const auto r = run (envelope, 60);
    // The fade starts from the current level of 0.25, not from the floor, and its 48th sample
    // already shows idle. Index 23 is the 24th sample, where the raised cosine is at one half:
    // 0.25 * 0.5 = 0.125.
    EXPECT_EQ (countWhile (r, State::fadeOut, 0), 47);
    EXPECT_NEAR (r.levels[23], 0.125f, 1.0e-6f); // half way down the raised cosine
    EXPECT_EQ (r.states[47], State::idle);
}

TEST (CurveEnvelope, ReleaseTimings)
{
    struct Case
    {
        std::string name;
        std::int32_t timing;
        float sustain;
        int expectedSamples; // samples until idle at 48 kHz
        float levelAtHalf; // level after half of them
    };

    // 200 ms are 9600 samples. Timing 0 takes them all from any level, and timing 1 takes a share
    // equal to the starting level, 0.5 * 9600 = 4800. Timing 2 takes what is left of the decay
    // curve below that level, which on a straight line is the same 4800.
    const std::vector<Case> cases{
        { "fixed time from 0.5", 0, 0.5f, 9600, 0.25f },
        { "fixed rate from 0.5 lasts half", 1, 0.5f, 4800, 0.25f },
        { "fixed rate from 1 lasts the whole time", 1, 1.0f, 9600, 0.5f },
        { "envelope rate from 0.5 follows the second half of the decay line", 2, 0.5f, 4800, 0.25f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = linearEnvelope();
        p.sustain = c.sustain;
        p.releaseMs = 200.0f;
        p.releaseTiming = c.timing;

        auto envelope = sustainedAt (48000.0, p);
        envelope.noteOff();
        const auto r = run (envelope, 10000);
        EXPECT_EQ (countWhile (r, State::release, 0) + 1, c.expectedSamples);
        EXPECT_NEAR (r.levels[(size_t) c.expectedSamples / 2 - 1], c.levelAtHalf, 1.0e-5f);
        EXPECT_EQ (r.states[(size_t) c.expectedSamples - 1], State::idle);
    }
}

TEST (CurveEnvelope, EnvelopeRateReleaseIsContinuousWithAnExponentialDecay)
{
    EnvelopeParameters p;
    p.sustain = 0.4f;
    p.releaseMs = 300.0f;
    p.releaseTiming = 2;

    auto envelope = sustainedAt (1000.0, p);
    envelope.getNextSample();
    envelope.noteOff();
    const auto first = envelope.getNextSample();
    EXPECT_LT (first, 0.4f);
    // The narrow range shows that the release joins the curve at the current level, with neither a
    // jump nor a restart from the top.
    EXPECT_GT (first, 0.39f);

    // The release covers the rest of the decay line: 300 ms * (1 - h).
    const auto h = decayPositionForLevel ({ .sustain = 0.0f }, 0.4f);
    // The position is looked up on a decay that runs down to 0, because the release ends there and
    // not at the note's sustain of 0.4.
    EXPECT_EQ (envelope.getSegmentLength(), envelope.samplesForMs (300.0f * (1.0f - h)));
}

TEST (CurveEnvelope, NoteOffIsIgnoredWhenIdleOrAlreadyReleasing)
{
    auto p = linearEnvelope();
    p.sustain = 0.5f;
    p.releaseMs = 10.0f;
    p.releaseFloor = 0.2f;

    CurveEnvelope idle;
    idle.prepare (1000.0);
    idle.noteOff();
    EXPECT_EQ (idle.getState(), State::idle);

    auto releasing = sustainedAt (1000.0, p);
    releasing.noteOff();
    releasing.getNextSample();
    const auto index = releasing.getSegmentIndex();
    releasing.noteOff();
    EXPECT_EQ (releasing.getState(), State::release);
    // An unchanged index shows that the second note-off did not start the release again.
    EXPECT_EQ (releasing.getSegmentIndex(), index);

    // With the one sample drawn above, these nine complete the 10-sample release and bring the
    // level to the floor. The fade lasts a single sample at this rate, so no further sample may be
    // drawn before the checks.
    run (releasing, 9);
    ASSERT_EQ (releasing.getState(), State::fadeOut);
    const auto level = releasing.getLevel();
    releasing.noteOff();
    EXPECT_EQ (releasing.getState(), State::fadeOut);
    EXPECT_EQ (releasing.getLevel(), level);
}

TEST (CurveEnvelope, NoteOnRestartsFromSilence)
{
    auto p = linearEnvelope();
    p.attackMs = 10.0f;
    auto envelope = sustainedAt (1000.0, p);
    envelope.noteOn (p);
    EXPECT_EQ (envelope.getState(), State::attack);
    // One tenth of a 10-sample attack from 0. Starting from the sustain level held before would
    // give a higher value.
    EXPECT_FLOAT_EQ (envelope.getNextSample(), 0.1f);
}

TEST (CurveEnvelope, SustainFollowsParameterChanges)
{
    auto p = linearEnvelope();
    auto envelope = sustainedAt (1000.0, p);
    p.sustain = 0.3f;
    envelope.updateParameters (p);
    // The level is right before another sample is drawn, so during the sustain a new value applies
    // at once, without a glide.
    EXPECT_FLOAT_EQ (envelope.getLevel(), 0.3f);
    EXPECT_FLOAT_EQ (envelope.getNextSample(), 0.3f);
}

TEST (CurveEnvelope, DecayPositionInvertsTheDecayLevel)
{
    struct Shape
    {
        std::string name;
        std::int32_t decayCurve;
        float decayCurvature;
        float kneeRatio, kneeLevel, kneeCurvature;
        std::int32_t kneeCurve;
    };

    // A knee ratio of 0 means no knee. In the fourth shape the first 40% of the time falls in a
    // straight line to 0.7, so position 0.2 has level 0.85; the steps below reach both sides of
    // each knee.
    const std::vector<Shape> shapes{
        { "linear", 0, 5.0f, 0.0f, 1.0f, -1.0f, 0 },
        { "exponential 5", 1, 5.0f, 0.0f, 1.0f, -1.0f, 0 },
        { "exponential 8", 1, 8.0f, 0.0f, 1.0f, -1.0f, 0 },
        { "linear knee then exponential", 1, 5.0f, 0.4f, 0.7f, -1.0f, 0 },
        { "curved knee then linear", 0, 3.0f, 0.3f, 0.5f, 8.0f, 1 },
    };

    for (const auto& shape : shapes)
    {
        EnvelopeParameters p;
        p.sustain = 0.0f;
        p.decayCurve = shape.decayCurve;
        p.decayCurvature = shape.decayCurvature;
        p.kneeRatio = shape.kneeRatio;
        p.kneeLevel = shape.kneeLevel;
        p.kneeCurvature = shape.kneeCurvature;
        p.kneeCurve = shape.kneeCurve;
        const auto normaliser = envelopeCurveNormaliser (p.decayCurvature);

        // Goes from 0.05 to about 0.95 and leaves out both ends, where the inverse returns fixed
        // values that have their own test.
        for (auto x = 0.05f; x < 0.99f; x += 0.05f)
        {
            SCOPED_TRACE (shape.name + " at " + std::to_string (x));
            const auto y = decaySegmentLevel (p, x, normaliser);
            EXPECT_NEAR (decayPositionForLevel (p, y), x, 2.0e-4f);
        }
    }
}

TEST (CurveEnvelope, DecayPositionEnds)
{
    const EnvelopeParameters p;
    // A level at or below 0, or one that is not a number, counts as the end of the decay; a level
    // of 1 or more counts as its start. The result therefore stays within 0 to 1 for these inputs.
    EXPECT_EQ (decayPositionForLevel (p, 0.0f), 1.0f);
    EXPECT_EQ (decayPositionForLevel (p, -1.0f), 1.0f);
    EXPECT_EQ (decayPositionForLevel (p, std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ (decayPositionForLevel (p, 1.0f), 0.0f);
    EXPECT_EQ (decayPositionForLevel (p, 2.0f), 0.0f);
}
} // namespace zep
