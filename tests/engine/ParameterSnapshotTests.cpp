/*
 * Checks how the parameter tree becomes a plain ParameterSnapshot, and the functions that derive
 * further values. A field table links parameter ids to members of the struct; the snapshot tests
 * prepare a tree, read it with readParameterSnapshot and compare members, often through that
 * table. The remaining tests call the pitch, velocity and filter endpoint functions directly with
 * rows of inputs. Two fallbacks must be kept apart: a value that is not finite leaves the member's
 * own default, while an absent parameter reads as 0 before anything is derived from it.
 */
#include "engine/ParameterIds.h"
#include "engine/ParameterSnapshot.h"
#include "engine/ParameterSnapshotReader.h"
#include "fixtures/ParameterTreeHost.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <limits>
#include <set>

using zep::ParameterSnapshot;

TEST (ParameterSnapshot, DefaultTreeGivesMemberDefaultsExceptCurvaturesAndEndpoints)
{
    zep::test::ParameterTreeHost host;
    const auto snapshot = zep::readParameterSnapshot (host.getTree());

    // Starts from the struct's member defaults, then puts in the layout's defaults for the
    // curvatures and cutoff endpoints. If one of those changes in the layout, it has to change
    // here too.
    ParameterSnapshot expected;
    expected.ampAttackCurvature = 5.0f;
    expected.ampDecayCurvature = 5.0f;
    expected.ampReleaseCurvature = 5.0f;
    expected.ampKneeCurvature = 0.0f;
    expected.filterAttackCurvature = 5.0f;
    expected.filterDecayCurvature = 5.0f;
    expected.filterReleaseCurvature = 5.0f;
    expected.filterMinimumCutoffHz = 9000.0f;
    expected.filterMaximumCutoffHz = 9000.0f;
    expected.resolvedStandardPitchCents = 0.0f;

    for (const auto& field : zep::getSnapshotFields())
    {
        SCOPED_TRACE (field.id);
        // The kind tells which pointer to member applies. In snapshot.*field.floatMember the plain
        // dot binds first, so the pointer is taken from field and then applied to snapshot.
        switch (field.kind)
        {
            // The tolerance is relative: 9000 Hz may be off by 0.009 Hz, while an expected 0
            // allows no difference.
            case zep::SnapshotFieldKind::floatValue:
                // Skewed ranges store their default through a normalised round trip.
                EXPECT_NEAR (snapshot.*field.floatMember,
                             expected.*field.floatMember,
                             std::abs (expected.*field.floatMember) * 1.0e-6f);
                break;
            case zep::SnapshotFieldKind::integerValue:
                EXPECT_EQ (snapshot.*field.integerMember, expected.*field.integerMember);
                break;
            case zep::SnapshotFieldKind::boolValue:
                EXPECT_EQ (snapshot.*field.boolMember, expected.*field.boolMember);
                break;
        }
    }

    // The resolved pitch has no entry in the field table, so the loop does not reach it and it is
    // checked by itself.
    EXPECT_FLOAT_EQ (snapshot.resolvedStandardPitchCents, 0.0f);
}

TEST (ParameterSnapshot, FieldTableCoversEveryParameterButTheAboutToggle)
{
    zep::test::ParameterTreeHost host;
    std::set<juce::String> fieldIds;

    // Has to be a reference: the lookup below must return this very table entry, and a copy would
    // have another address. That check also fails for a repeated id, as one lookup cannot return
    // both entries.
    for (const auto& field : zep::getSnapshotFields())
    {
        EXPECT_NE (host.getTree().getParameter (field.id), nullptr) << field.id;
        EXPECT_EQ (zep::findSnapshotField (field.id), &field);
        fieldIds.insert (field.id);
    }

    EXPECT_EQ (fieldIds.size(), zep::numberOfSnapshotParameters);
    EXPECT_EQ (fieldIds.count (zep::ParameterIds::aboutSecretEnabled), 0u);
    EXPECT_EQ (zep::findSnapshotField ("resolvedStandardPitchCents"), nullptr);
}

// Halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4, and 0.5 gives 0 but 1.5 gives
// 2.
TEST (ParameterSnapshot, ReadsValuesRoundingChoicesAndIntegersHalfToEven)
{
    zep::test::ParameterTreeHost host;
    auto& tree = host.getTree();

    const struct
    {
        const char* id;
        float raw;
        int expected;
    } integerCases[] = {
        { "polyphony", 2.5f, 2 },   { "polyphony", 3.5f, 4 },   { "polyphony", 7.49f, 7 },
        { "reducerMode", 1.5f, 2 }, { "reducerMode", 0.5f, 0 }, { "sampleFirOrder", 31.6f, 32 },
    };

    for (const auto& testCase : integerCases)
    {
        SCOPED_TRACE (juce::String (testCase.id) + " " + juce::String (testCase.raw));
        // Writes to the raw atomic, past the parameter's own snapping, so that a fraction reaches
        // the reader at all.
        tree.getRawParameterValue (testCase.id)->store (testCase.raw);
        const auto snapshot = zep::readParameterSnapshot (tree);
        EXPECT_EQ (snapshot.*zep::findSnapshotField (testCase.id)->integerMember, testCase.expected);
    }

    // Switches read as on from 0.5 upwards. reverbEnabled is off and lfoEnabled on by default, so
    // both results show that the stored value was used.
    tree.getRawParameterValue ("reverbEnabled")->store (0.5f);
    tree.getRawParameterValue ("lfoEnabled")->store (0.49f);
    tree.getRawParameterValue ("reducerSampleRateHz")->store (44100.0f);
    host.setValue ("attackMs", 123.0f);

    const auto snapshot = zep::readParameterSnapshot (tree);
    EXPECT_TRUE (snapshot.reverbEnabled);
    EXPECT_FALSE (snapshot.lfoEnabled);
    EXPECT_FLOAT_EQ (snapshot.reducerSampleRateHz, 44100.0f);
    EXPECT_NEAR (snapshot.attackMs, 123.0f, 1.0e-3f);
}

TEST (ParameterSnapshot, ResolvesTuningAndClampsExplicitEndpoints)
{
    zep::test::ParameterTreeHost host;
    host.setValue ("standardPitchInputMode", 1.0f);
    host.setValue ("standardPitchA4Hz", 432.0f);
    host.setValue ("filterMaximumCutoffHz", 50000.0f);
    host.setValue ("filterMinimumCutoffHz", 20.0f);

    const auto snapshot = zep::readParameterSnapshot (host.getTree());
    // 1200 * log2 (432 / 440) is about -31.77 cents. The cents parameter still holds 0, so the
    // result has to come from the A4 value.
    EXPECT_NEAR (snapshot.resolvedStandardPitchCents, -31.77f, 0.005f);
    EXPECT_FLOAT_EQ (snapshot.filterMaximumCutoffHz, 50000.0f);
    EXPECT_FLOAT_EQ (snapshot.filterMinimumCutoffHz, 20.0f);
}

TEST (ParameterSnapshot, NonFiniteRawValuesKeepTheFieldDefault)
{
    zep::test::ParameterTreeHost host;
    auto& tree = host.getTree();
    // A NaN that got through would fail the comparison below, as NaN equals nothing. Infinity must
    // not be clamped to the maximum either, and a non-finite float has no defined conversion to an
    // integer.
    tree.getRawParameterValue ("preDacGain")->store (std::numeric_limits<float>::quiet_NaN());
    tree.getRawParameterValue ("velocitySensitivity")->store (std::numeric_limits<float>::infinity());
    tree.getRawParameterValue ("polyphony")->store (-std::numeric_limits<float>::infinity());
    tree.getRawParameterValue ("reverbEnabled")->store (std::numeric_limits<float>::quiet_NaN());

    const auto snapshot = zep::readParameterSnapshot (tree);
    const ParameterSnapshot defaults;
    EXPECT_EQ (snapshot.preDacGain, defaults.preDacGain);
    EXPECT_EQ (snapshot.velocitySensitivity, defaults.velocitySensitivity);
    EXPECT_EQ (snapshot.polyphony, defaults.polyphony);
    EXPECT_EQ (snapshot.reverbEnabled, defaults.reverbEnabled);
}

TEST (ParameterSnapshot, MissingParametersReadAsZero)
{
    // A tree that holds only one of the parameters: every other field reads as 0.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (
        std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ "sustain", 1 }, "Sustain", 0.0f, 1.0f, 0.3f));
    zep::test::ParameterTreeHost host (std::move (layout));
    const auto& tree = host.getTree();

    const auto snapshot = zep::readParameterSnapshot (tree);
    EXPECT_FLOAT_EQ (snapshot.sustain, 0.3f);
    EXPECT_EQ (snapshot.polyphony, 0);
    // The 0 is kept as read, although the full layout starts this parameter at 0.1;
    // applyVelocityCurve clamps the power itself.
    EXPECT_FLOAT_EQ (snapshot.velocityExponent, 0.0f);
    EXPECT_FALSE (snapshot.lfoEnabled);
    EXPECT_FLOAT_EQ (snapshot.filterMinimumCutoffHz, 20.0f); // derived from a cutoff of 0, then clamped
}

TEST (ParameterSnapshot, ReadingAllocatesNothingAndTakesNoLock)
{
    zep::test::ParameterTreeHost host;
    host.setValue ("polyphony", 64.0f);
    // Built before the guard starts, so that only read() is measured and not the reader's
    // construction.
    const zep::ParameterSnapshotReader reader (host.getTree());
    ParameterSnapshot searched, cached;
    bool realtimeSafe = false;

    {
        // The guard covers just this block. Its verdict is copied out while it is alive and
        // checked afterwards, so that googletest's own work does not count.
        const zep::test::ScopedRealtimeGuard guard;
        searched = zep::readParameterSnapshot (host.getTree());
        cached = reader.read();
        realtimeSafe = guard.isRealtimeSafe();
    }

    EXPECT_TRUE (realtimeSafe);
    EXPECT_EQ (searched.polyphony, 64);
    EXPECT_EQ (searched, cached);
}

//==============================================================================
TEST (StandardPitch, CentsForEachMode)
{
    using Mode = zep::StandardPitchInputMode;

    // Cents are rounded to whole numbers with halves away from zero, unlike the snapshot's
    // integers: -0.5 gives -1. The other modes give 1200 * log2 of the ratio to 440 or 32000, so
    // 33000 gives about 53.27. Inputs are limited to one octave either way, so an A4 of 100 counts
    // as 220 and gives -1200.
    const struct
    {
        Mode mode;
        float cents, a4Hz, crystalKHz;
        float expected;
        float tolerance;
    } cases[] = {
        { Mode::cents, 12.4f, 440.0f, 32000.0f, 12.0f, 0.0f },
        { Mode::cents, -0.5f, 440.0f, 32000.0f, -1.0f, 0.0f },
        { Mode::cents, 0.5f, 440.0f, 32000.0f, 1.0f, 0.0f },
        { Mode::cents, 1500.0f, 440.0f, 32000.0f, 1200.0f, 0.0f },
        { Mode::cents, -1500.0f, 440.0f, 32000.0f, -1200.0f, 0.0f },
        { Mode::a4Hz, 0.0f, 432.0f, 32000.0f, -31.77f, 0.005f },
        { Mode::a4Hz, 0.0f, 100.0f, 32000.0f, -1200.0f, 1.0e-3f },
        { Mode::a4Hz, 0.0f, 2000.0f, 32000.0f, 1200.0f, 1.0e-3f },
        { Mode::a4Hz, 0.0f, 440.004f, 32000.0f, 0.0f, 1.0e-4f }, // A4 keeps 0.01 Hz steps
        { Mode::crystalKHz, 0.0f, 440.0f, 33000.0f, 53.27f, 0.005f },
        { Mode::crystalKHz, 0.0f, 440.0f, 1000.0f, -1200.0f, 1.0e-3f },
        { Mode::crystalKHz, 0.0f, 440.0f, 90000.0f, 1200.0f, 1.0e-3f },
        { static_cast<Mode> (7), 7.6f, 880.0f, 64000.0f, 8.0f, 0.0f }, // unknown modes read cents
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (static_cast<int> (testCase.mode));
        // The sum only labels the row; rows of one mode have different sums, so a failure can be
        // traced to its inputs.
        SCOPED_TRACE (testCase.cents + testCase.a4Hz + testCase.crystalKHz);
        EXPECT_NEAR (zep::standardPitchCentsFor (testCase.mode, testCase.cents, testCase.a4Hz, testCase.crystalKHz),
                     testCase.expected,
                     testCase.tolerance);
    }
}

TEST (StandardPitch, ValuesForCentsInvertTheModes)
{
    // One offset yields a value for each mode, after clamping to 1200 cents either way. For -31.77
    // the cents become -32 and A4 is 431.9992 Hz, which has to be rounded to 432.00 to match.
    const struct
    {
        float cents;
        float expectedCents, expectedA4Hz, expectedCrystalKHz;
    } cases[] = {
        { -31.77f, -32.0f, 432.0f, 31418.121f },
        { 1300.0f, 1200.0f, 880.0f, 64000.0f },
        { -1300.0f, -1200.0f, 220.0f, 16000.0f },
        { 0.0f, 0.0f, 440.0f, 32000.0f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.cents);
        float cents = 0, a4Hz = 0, crystalKHz = 0;
        zep::standardPitchValuesForCents (testCase.cents, cents, a4Hz, crystalKHz);
        EXPECT_EQ (cents, testCase.expectedCents);
        EXPECT_FLOAT_EQ (a4Hz, testCase.expectedA4Hz);
        EXPECT_FLOAT_EQ (crystalKHz, testCase.expectedCrystalKHz);

        // Each value of the inverse leads back to the same offset within the float resolution.
        using Mode = zep::StandardPitchInputMode;
        const auto clamped = juce::jlimit (-1200.0f, 1200.0f, testCase.cents);
        // Rounding A4 to 0.01 Hz can shift the pitch by about 0.04 cents at 220 Hz, hence the
        // wider tolerance here than for the crystal. The inputs of the other modes are passed as 0
        // because they are not read.
        EXPECT_NEAR (zep::standardPitchCentsFor (Mode::a4Hz, 0, a4Hz, 0), clamped, 0.05f);
        EXPECT_NEAR (zep::standardPitchCentsFor (Mode::crystalKHz, 0, 0, crystalKHz), clamped, 0.01f);
    }
}

TEST (VelocityCurve, ShapesAndScalesBySensitivity)
{
    using Curve = zep::VelocityCurve;

    // The curve shapes the velocity first, then sensitivity blends it towards 1 as 1 - sensitivity
    // * (1 - shaped). Linear at 0.2 with 0.75 gives 1 - 0.75 * 0.8 = 0.4. Soft matches a square
    // root and hard a square, while the fixed rows ignore velocity and sensitivity.
    const struct
    {
        float velocity;
        Curve curve;
        float sensitivity, power;
        float expected;
    } cases[] = {
        { 0.2f, Curve::fixed, 0.0f, 2.0f, 0.78740156f },
        { 1.0f, Curve::fixed, 1.0f, 2.0f, 0.78740156f },
        { 0.2f, Curve::linear, 0.75f, 2.0f, 0.4f },
        { 0.2f, Curve::linear, 0.0f, 2.0f, 1.0f },
        { 0.25f, Curve::soft, 1.0f, 2.0f, 0.5f },
        { 0.5f, Curve::hard, 1.0f, 2.0f, 0.25f },
        { 0.5f, Curve::power, 1.0f, 3.0f, 0.125f },
        { 0.5f, Curve::power, 1.0f, 50.0f, 0.03125f }, // power clamped to 5
        { 0.5f, Curve::power, 1.0f, 0.0f, 0.93303299f }, // power clamped to 0.1
        { 1.3f, Curve::linear, 1.0f, 2.0f, 1.0f }, // velocity clamped to 1
        { -0.3f, Curve::linear, 1.0f, 2.0f, 0.0f },
        { 0.2f, Curve::linear, 3.0f, 2.0f, 0.2f }, // sensitivity clamped to 1
        { 0.36f, static_cast<Curve> (9), 1.0f, 2.0f, 0.36f }, // unknown curves leave it linear
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (static_cast<int> (testCase.curve));
        SCOPED_TRACE (testCase.velocity);
        EXPECT_NEAR (zep::applyVelocityCurve (testCase.velocity, testCase.curve, testCase.sensitivity, testCase.power),
                     testCase.expected,
                     1.0e-6f);
    }
}

TEST (FilterEndpoint, DerivesFromLegacySettingsAndClamps)
{
    const struct
    {
        const char* name;
        // A stored endpoint above 0 is explicit and is only clamped to 20 to 50000 Hz. At 0 or
        // below it is derived from the other settings: a cutoff of 1000 with 50 percent and no
        // envelope gives 500 and 1000.
        float storedMinimum, storedMaximum, cutoff, velocityMinimumPercent;
        int velocityMode;
        bool envelope;
        float depthReference;
        float expectedMinimum, expectedMaximum;
    } cases[] = {
        { "legacy defaults", 0, 0, 9000, 100, 0, false, 1, 9000, 9000 },
        { "envelope raises the maximum", 0, 0, 9000, 100, 0, true, 1, 50000, 50000 },
        { "envelope depth from velocity", 0, 0, 100, 10, 0, true, 1, 200, 50000 },
        { "cutoff below 20 reads 20", 0, 0, 5, 100, 0, false, 1, 20, 20 },
        { "velocity minimum scales", 0, 0, 1000, 50, 0, false, 1, 500, 1000 },
        { "logarithmic floor", 0, 0, 2000, 0, 1, true, 1, 2143.5469f, 50000 },
        { "linear mode has no floor", 0, 0, 2000, 0, 0, true, 1, 2000, 50000 },
        { "depth reference scales the envelope", 0, 0, 1000, 100, 0, true, 0.5f, 32000, 32000 },
        { "explicit endpoints are kept", 300, 4000, 9000, 100, 0, true, 1, 300, 4000 },
        { "explicit endpoints are clamped", 5, 60000, 9000, 100, 0, false, 1, 20, 50000 },
        { "negative endpoints derive", -1, -1, 2000, 100, 0, false, 1, 2000, 2000 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        ParameterSnapshot snapshot;
        snapshot.filterMinimumCutoffHz = testCase.storedMinimum;
        snapshot.filterMaximumCutoffHz = testCase.storedMaximum;
        snapshot.filterCutoffHz = testCase.cutoff;
        snapshot.filterVelocityMinimumPercent = testCase.velocityMinimumPercent;
        snapshot.filterVelocityMode = testCase.velocityMode;
        snapshot.filterEnvelopeEnabled = testCase.envelope;
        snapshot.filterEnvelopeDepthReference = testCase.depthReference;

        // The flag selects the endpoint, false for the minimum and true for the maximum.
        EXPECT_NEAR (zep::resolvedFilterEndpoint (snapshot, false), testCase.expectedMinimum, 1.0e-3f);
        EXPECT_NEAR (zep::resolvedFilterEndpoint (snapshot, true), testCase.expectedMaximum, 1.0e-3f);
    }
}
