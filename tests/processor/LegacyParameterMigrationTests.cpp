/*
 * Checks that a parameter tree stored by an older version is brought to the present set of
 * parameters, or refused. A table of small trees pins down the single version steps, and later
 * tests send default and random trees through the whole chain and then through
 * validateParameterTree. The migration changes the given tree in place and takes the form of added
 * parameters from the host's state, so tests that need the original copy it beforehand. Current,
 * invalid and incomplete inputs have their own tests.
 */
#include "engine/ParameterIds.h"
#include "engine/ParameterLayout.h"
#include "fixtures/ParameterTreeHost.h"
#include "processor/LegacyParameterMigration.h"
#include "processor/ParameterTreeTestSupport.h"
#include "processor/ParameterTreeValidation.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>

namespace
{
using zep::test::makeParameterTree;
using zep::test::storedValues;
using Stored = std::vector<zep::test::StoredParameter>;

// Trees up to version 17 may hold this id. The migration turns its value into
// filterEnvelopeEnabled and removes the entry, so it appears below both as input and among the
// absent ids.
constexpr const char* retiredAmount = zep::test::retiredEnvelopeAmount;

// One row of the table. Rows fill the fields by position and may stop early, leaving the rest at
// the defaults, so the order of the fields is part of the table's format. A row that must fail
// ends at succeeds, since its tree is not looked at afterwards.
struct MigrationCase
{
    // Shown through SCOPED_TRACE when a check fails, which is how the failing row is found.
    const char* name;
    // A tree of version N goes through the steps from N up to 31. Version 31 thus gains just the
    // limiter threshold, while version 0 gains the parameters of the older steps too. Many rows
    // name a parameter of the next older step in absent, which proves that the chain did not start
    // too early: the version 22 row, for instance, requires that preDacGain, added from version
    // 21, is missing.
    int version;
    // May hold an id several times, as well as text or NaN, because stored trees are not validated
    // before they are migrated. For the retired amount the last entry counts: 10 followed by 0.0
    // gives a switch of 0.0, and both entries must be gone.
    Stored input;
    // Decides what release timing 0 means up to version 20: it becomes 1 when this is true and
    // stays 0 otherwise. The stored values 1, 2 and 3 become 0, 1 and 2. The later curvature step
    // reads the renumbered value, so with a curvature of 4 the stored 0 yields a release curvature
    // of 0.0 in the first case and 4.0 in the second.
    bool bf528a = false;
    // Stored as filterEnvelopeDepthReference by trees up to version 28, and used to spread the
    // cutoff range of version 27 when the filter envelope is on. With 0.5, a cutoff of 1000 Hz and
    // a velocity minimum of 50 percent, the range runs from 2.5 to 5 octaves above the cutoff, and
    // 2^5 x 1000 gives the 32000 Hz maximum.
    float depthReference = 1.0f;
    // False for stored values that have no meaning in the old numbering, such as release timing 5,
    // 1.5 or the text "1" at version 20, or a retired amount of 4 at version 17. These are refused
    // rather than rounded, unlike interpolation 3.5 at version 12, which counts as 4.
    bool succeeds = true;
    /** Each id must occur exactly once with this value. */
    std::map<juce::String, double> expected = {};
    /** Ids that must not occur after the migration. */
    std::vector<juce::String> absent = {};
    /** The number of children afterwards; -1 leaves it unchecked. */
    int childCount = -1;
};

// The rows run from the newest version to the oldest. Defaults are added just where an id is
// missing: the version 9 row stores interpolation mode 2 and must still have 2 afterwards, while
// the version 6 row stores none and gets 1. When a step gains a parameter, its row belongs here
// with the expected value, and the rows of older versions go through that step as well.
const std::vector<MigrationCase>& migrationCases()
{
    // For the row with three entries of envelopeCurvature: the text "3" and NaN must be passed
    // over, so that 2.5 reaches ampAttackCurvature.
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // Two rows also count the children, which catches additions that no list names. Version 31 has
    // one stored value plus the limiter threshold, making 2. The first version 30 row has eight
    // stored values, seven new curvatures and the threshold, making 16. Its old curve switches are
    // therefore still in the tree after they have been read.
    static const std::vector<MigrationCase> cases = {
        { "v31 gains only the limiter threshold",
          31,
          { { "masterGainDb", 1.5 } },
          false,
          1.0f,
          true,
          { { "outputLimiterThresholdDb", 0.0 }, { "masterGainDb", 1.5 } },
          {},
          2 },
        { "v30 curvatures follow the shared curvatures and curve switches",
          30,
          { { "envelopeCurve", 1 },
            { "envelopeDecayCurve", 0 },
            { "envelopeReleaseCurve", 1 },
            { "envelopeCurvature", 3.5 },
            { "envelopeReleaseTiming", 0 },
            { "filterEnvelopeCurve", 0 },
            { "filterEnvelopeReleaseCurve", 1 },
            { "filterEnvelopeCurvature", -2.0 } },
          false,
          1.0f,
          true,
          { { "ampAttackCurvature", 3.5 },
            { "ampDecayCurvature", 0.0 },
            { "ampReleaseCurvature", 3.5 },
            { "ampKneeCurvature", 0.0 },
            { "filterAttackCurvature", 0.0 },
            { "filterDecayCurvature", 0.0 },
            { "filterReleaseCurvature", -2.0 },
            { "outputLimiterThresholdDb", 0.0 } },
          { "filterEnvelopeDepthReference", "envelopeDecayKneeEnabled" },
          16 },
        { "v30 envelope-rate release takes no release curvature",
          30,
          { { "envelopeCurvature", 4 }, { "envelopeReleaseTiming", 2 } },
          false,
          1.0f,
          true,
          { { "ampAttackCurvature", 4.0 }, { "ampReleaseCurvature", 0.0 }, { "envelopeReleaseTiming", 2.0 } } },
        { "v30 knee curve switch gives the knee the curvature",
          30,
          { { "envelopeDecayKneeCurve", 1 }, { "envelopeCurvature", 2 } },
          false,
          1.0f,
          true,
          { { "ampKneeCurvature", 2.0 } } },
        { "v30 a stored curvature is kept",
          30,
          { { "ampAttackCurvature", 1.25 }, { "envelopeCurvature", 4 } },
          false,
          1.0f,
          true,
          { { "ampAttackCurvature", 1.25 }, { "ampDecayCurvature", 4.0 } } },
        { "v30 values that are no finite number read as absent",
          30,
          { { "envelopeCurvature", "3" }, { "envelopeCurvature", nan }, { "envelopeCurvature", 2.5 } },
          false,
          1.0f,
          true,
          { { "ampAttackCurvature", 2.5 } } },
        { "v29 filter envelope moves velocity mode 1 to 2",
          29,
          { { "filterEnvelopeEnabled", 1 }, { "filterVelocityMode", 1 } },
          false,
          1.0f,
          true,
          { { "filterVelocityMode", 2.0 } },
          { "filterEnvelopeDepthReference", "filterMinimumCutoffHz" } },
        { "v29 filter envelope moves velocity mode 0 to 1",
          29,
          { { "filterEnvelopeEnabled", true }, { "filterVelocityMode", 0 } },
          false,
          1.0f,
          true,
          { { "filterVelocityMode", 1.0 } } },
        { "v29 filter envelope without a velocity mode fails",
          29,
          { { "filterEnvelopeEnabled", 1 } },
          false,
          1.0f,
          false },
        { "v29 a stored cutoff range keeps the velocity mode",
          29,
          { { "filterEnvelopeEnabled", 1 }, { "filterVelocityMode", 1 }, { "filterMaximumCutoffHz", 8000 } },
          false,
          1.0f,
          true,
          { { "filterVelocityMode", 1.0 } } },
        { "v28 gains the depth reference",
          28,
          {},
          false,
          0.5f,
          true,
          { { "filterEnvelopeDepthReference", 0.5 } },
          { "filterMinimumCutoffHz", "filterMaximumCutoffHz" } },
        { "v27 single cutoff becomes an equal range",
          27,
          { { "filterCutoffHz", 9000 },
            { "filterVelocityMinimumPercent", 100 },
            { "filterVelocityMode", 0 },
            { "filterEnvelopeEnabled", 0 } },
          false,
          1.0f,
          true,
          { { "filterMinimumCutoffHz", 9000.0 },
            { "filterMaximumCutoffHz", 9000.0 },
            { "filterEnvelopeDepthReference", 1.0 },
            { "filterVelocityMode", 0.0 } },
          { "envelopeDecayKneeEnabled", "filterEnvelopeDecayKneeEnabled" } },
        { "v27 filter envelope spreads the range by the depth reference",
          27,
          { { "filterCutoffHz", 1000 },
            { "filterVelocityMinimumPercent", 50 },
            { "filterVelocityMode", 0 },
            { "filterEnvelopeEnabled", 1 } },
          false,
          0.5f,
          true,
          // 2^2.5 x 1000 Hz = 5656.854 Hz, placed on the parameter's 0.01 Hz grid as it snaps.
          { { "filterMinimumCutoffHz", (double) 5656.85f },
            { "filterMaximumCutoffHz", 32000.0 },
            { "filterVelocityMode", 1.0 } } },
        { "v27 velocity mode keeps the minimum at 20 Hz or above",
          27,
          { { "filterCutoffHz", 100 }, { "filterVelocityMinimumPercent", 10 }, { "filterVelocityMode", 1 } },
          false,
          1.0f,
          true,
          { { "filterMinimumCutoffHz", 20.0 }, { "filterMaximumCutoffHz", 100.0 }, { "filterVelocityMode", 1.0 } } },
        { "v27 range is clamped to 50 kHz",
          27,
          { { "filterCutoffHz", 40000 }, { "filterEnvelopeEnabled", 1 }, { "filterVelocityMode", 0 } },
          false,
          1.0f,
          true,
          { { "filterMinimumCutoffHz", 50000.0 }, { "filterMaximumCutoffHz", 50000.0 } } },
        { "v26 knee switches follow the knee ratios",
          26,
          { { "envelopeDecayKneeRatio", 0.3 }, { "filterEnvelopeDecayKneeRatio", 0 } },
          false,
          1.0f,
          true,
          { { "envelopeDecayKneeEnabled", 1.0 }, { "filterEnvelopeDecayKneeEnabled", 0.0 } },
          { "envelopeDecayKneeCurve" } },
        { "v25 gains the knee curve",
          25,
          {},
          false,
          1.0f,
          true,
          { { "envelopeDecayKneeCurve", 0.0 } },
          { "velocityExponent" } },
        { "v24 gains velocity, key tracking and knees",
          24,
          {},
          false,
          1.0f,
          true,
          { { "velocityExponent", 2.0 },
            { "filterKeyTrackingPercent", 0.0 },
            { "filterKeyTrackingRootNote", 60.0 },
            { "filterEnvelopeReleaseMinimumLevel", 0.0 },
            { "envelopeDecayKneeRatio", 0.0 },
            { "envelopeDecayKneeLevel", 1.0 },
            { "filterEnvelopeDecayKneeRatio", 0.0 },
            { "filterEnvelopeDecayKneeLevel", 1.0 },
            { "envelopeTimeVelocityPercent", 0.0 },
            { "filterEnvelopeTimeVelocityPercent", 0.0 } },
          { "masterOutputDb" } },
        { "v22 gains master volume and limiter",
          22,
          {},
          false,
          1.0f,
          true,
          { { "masterOutputDb", 0.0 }, { "outputLimiterEnabled", 1.0 } },
          { "preDacGain" } },
        { "v21 gains the pre-DAC gain and keeps the release timing",
          21,
          { { "envelopeReleaseTiming", 1 } },
          false,
          1.0f,
          true,
          { { "preDacGain", 1.0 }, { "envelopeReleaseTiming", 1.0 } },
          { "dacFilteredHold" } },
        { "v20 release timing 3 becomes 2",
          20,
          { { "envelopeReleaseTiming", 3 } },
          false,
          1.0f,
          true,
          { { "envelopeReleaseTiming", 2.0 }, { "dacFilteredHold", 0.0 } },
          { "dacAnalogCutoffHz" } },
        { "v20 release timing 0 becomes 1 with the bf528a envelope",
          20,
          { { "envelopeReleaseTiming", 0 }, { "envelopeCurvature", 4 } },
          true,
          1.0f,
          true,
          { { "envelopeReleaseTiming", 1.0 }, { "ampReleaseCurvature", 0.0 } } },
        { "v20 release timing 0 stays 0 otherwise",
          20,
          { { "envelopeReleaseTiming", 0 }, { "envelopeCurvature", 4 } },
          false,
          1.0f,
          true,
          { { "envelopeReleaseTiming", 0.0 }, { "ampReleaseCurvature", 4.0 } } },
        { "v20 release timing 2 (fixed rate) takes no release curvature",
          20,
          { { "envelopeReleaseTiming", 2 }, { "envelopeCurvature", 4 } },
          false,
          1.0f,
          true,
          { { "envelopeReleaseTiming", 1.0 }, { "ampReleaseCurvature", 0.0 } } },
        { "v20 release timing 1 becomes 0",
          20,
          { { "envelopeReleaseTiming", 1 } },
          false,
          1.0f,
          true,
          { { "envelopeReleaseTiming", 0.0 } } },
        { "v20 missing release timing reads as the model default",
          20,
          {},
          true,
          1.0f,
          true,
          { { "envelopeReleaseTiming", 1.0 } } },
        { "v20 release timing 5 fails", 20, { { "envelopeReleaseTiming", 5 } }, false, 1.0f, false },
        { "v20 release timing 1.5 fails", 20, { { "envelopeReleaseTiming", 1.5 } }, false, 1.0f, false },
        { "v20 release timing as text fails", 20, { { "envelopeReleaseTiming", "1" } }, false, 1.0f, false },
        { "v19 gains the DAC filter and headroom",
          19,
          {},
          false,
          1.0f,
          true,
          { { "dacAnalogCutoffHz", 0.0 }, { "dacHeadroomDb", 0.0 } },
          { "aboutSecretEnabled" } },
        { "v18 user preset in the writer's release timing encoding",
          18,
          { { "envelopeReleaseTiming", 3 }, { "masterGainDb", -2.0 } },
          false,
          1.0f,
          true,
          { { "envelopeReleaseTiming", 2.0 },
            { "aboutSecretEnabled", 0.0 },
            { "masterOutputDb", 0.0 },
            { "outputLimiterEnabled", 1.0 },
            { "outputLimiterThresholdDb", 0.0 },
            { "masterGainDb", -2.0 } },
          { "earlyCutoffEnabled" } },
        { "v17 envelope amount 10 becomes the envelope switch",
          17,
          { { retiredAmount, 10 } },
          false,
          1.0f,
          true,
          { { "filterEnvelopeEnabled", 1.0 } },
          { retiredAmount, "earlyCutoffEnabled" } },
        { "v17 the last of several envelope amounts counts",
          17,
          { { retiredAmount, 10 }, { "masterGainDb", 0 }, { retiredAmount, 0.0 } },
          false,
          1.0f,
          true,
          { { "filterEnvelopeEnabled", 0.0 } },
          { retiredAmount } },
        { "v17 without an envelope amount the envelope is off",
          17,
          {},
          false,
          1.0f,
          true,
          { { "filterEnvelopeEnabled", 0.0 } } },
        { "v17 envelope amount 4 fails", 17, { { retiredAmount, 4 } }, false, 1.0f, false },
        { "v16 gains the early cutoff",
          16,
          {},
          false,
          1.0f,
          true,
          { { "earlyCutoffEnabled", 0.0 }, { "earlyCutoffMs", 0.0 } },
          { "envelopeCurvature" } },
        { "v15 gains the shared curvatures at 5",
          15,
          {},
          false,
          1.0f,
          true,
          { { "envelopeCurvature", 5.0 }, { "filterEnvelopeCurvature", 5.0 }, { "ampAttackCurvature", 5.0 } },
          { "reverbEnabled" } },
        { "v14 gains the reverb",
          14,
          {},
          false,
          1.0f,
          true,
          { { "reverbEnabled", 0.0 },
            { "reverbDryWet", 0.25 },
            { "reverbRoomSize", 0.5 },
            { "reverbDamping", 0.5 },
            { "reverbWidth", 1.0 },
            { "reverbFreeze", 0.0 } },
          { "filterVelocityMode" } },
        { "v13 gains the velocity mode",
          13,
          {},
          false,
          1.0f,
          true,
          { { "filterVelocityMode", 0.0 } },
          { "sampleFirOrder" } },
        { "v12 interpolation 4 becomes linear with FIR order 3",
          12,
          { { "sampleInterpolationMode", 4 } },
          false,
          1.0f,
          true,
          { { "sampleInterpolationMode", 1.0 }, { "sampleFirOrder", 3.0 } },
          { "reducerPostFilterEnabled" } },
        { "v12 interpolation 3.5 rounds to 4",
          12,
          { { "sampleInterpolationMode", 3.5 } },
          false,
          1.0f,
          true,
          { { "sampleInterpolationMode", 1.0 }, { "sampleFirOrder", 3.0 } } },
        { "v12 interpolation 2 keeps its mode without FIR",
          12,
          { { "sampleInterpolationMode", 2 } },
          false,
          1.0f,
          true,
          { { "sampleInterpolationMode", 2.0 }, { "sampleFirOrder", 0.0 } } },
        { "v11 gains the reducer post filter",
          11,
          {},
          false,
          1.0f,
          true,
          { { "reducerPostFilterEnabled", 0.0 },
            { "reducerPostFilterCutoffPercent", 100.0 },
            { "reducerPostFilterSlope", 1.0 } },
          { "filterVelocityMinimumPercent" } },
        { "v10 gains the velocity minimum",
          10,
          {},
          false,
          1.0f,
          true,
          { { "filterVelocityMinimumPercent", 100.0 } },
          { "lfoEnabled" } },
        { "v9 segment curves follow the shared curves",
          9,
          { { "envelopeCurve", 0 }, { "sampleInterpolationMode", 2 } },
          false,
          1.0f,
          true,
          { { "envelopeDecayCurve", 0.0 },
            { "envelopeReleaseCurve", 0.0 },
            { "filterEnvelopeDecayCurve", 1.0 },
            { "filterEnvelopeReleaseCurve", 1.0 },
            { "lfoEnabled", 1.0 },
            { "standardPitchA4Hz", 440.0 },
            { "standardPitchCrystalKHz", 32000.0 },
            { "filterEnvelopeReleaseMs", 250.0 },
            { "sampleInterpolationMode", 2.0 } },
          { "farIrIndex", "sampleBitDepth" } },
        { "v6 gains interpolation and the far speaker",
          6,
          {},
          false,
          1.0f,
          true,
          { { "sampleInterpolationMode", 1.0 }, { "farIrIndex", 0.0 }, { "irDistanceMix", 0.0 } },
          { "sampleBitDepth" } },
        { "v5 gains the sample bit depth", 5, {}, false, 1.0f, true, { { "sampleBitDepth", 16.0 } } },
        { "v0 from nothing gains every added parameter",
          0,
          {},
          false,
          1.0f,
          true,
          { { "sampleBitDepth", 16.0 }, { "outputLimiterThresholdDb", 0.0 }, { "filterEnvelopeEnabled", 0.0 } } },
    };

    // The table is built on the first call and lives until the program ends, so the reference
    // stays valid for the caller's loop.
    return cases;
}

TEST (LegacyParameterMigration, MigratesEachVersionStep)
{
    zep::test::ParameterTreeHost host;

    for (const auto& testCase : migrationCases())
    {
        SCOPED_TRACE (testCase.name);
        auto tree = makeParameterTree (testCase.input);

        // The tree is rewritten in place, and the result tells whether the migration went through.
        // The host supplies the layout from which missing parameters are copied.
        const auto migrated = zep::migrateLegacyParameterTree (
            tree, host.getTree(), testCase.version, testCase.bf528a, testCase.depthReference);
        ASSERT_EQ (migrated, testCase.succeeds);

        // After a refusal the content of the tree is left open, so nothing about it is checked.
        if (!testCase.succeeds)
            continue;

        for (const auto& [parameterId, value] : testCase.expected)
        {
            const auto values = storedValues (tree, parameterId);
            // Must stop the test on a mismatch, because front() below needs an element. It also
            // catches a parameter that was added beside an existing entry.
            ASSERT_EQ (values.size(), 1u) << parameterId;
            EXPECT_TRUE (zep::isStoredParameterNumber (values.front())) << parameterId;
            // The tolerance grows with the value but stays tighter than float rounding. At 5656.85
            // it is about 0.000006, while the nearest float lies about 0.0001 away, which is why
            // that row spells its expected value as a float cast to double.
            EXPECT_NEAR ((double) values.front(), value, 1e-9 * std::max (1.0, std::abs (value))) << parameterId;
        }

        for (const auto& parameterId : testCase.absent)
            EXPECT_TRUE (storedValues (tree, parameterId).empty()) << parameterId;

        if (testCase.childCount >= 0)
        {
            EXPECT_EQ (tree.getNumChildren(), testCase.childCount);
        }
    }
}

TEST (LegacyParameterMigration, CurrentVersionAndInvalidTrees)
{
    zep::test::ParameterTreeHost host;

    // 32 is the present version and 33 a newer one. Both must report success and change nothing.
    for (const auto version : { 32, 33 })
    {
        // Release timing 7 and a retired amount of 3 lie outside the old numberings, so a step
        // that ran by mistake would refuse the tree or alter it.
        auto tree =
            makeParameterTree ({ { "masterGainDb", 1.0 }, { "envelopeReleaseTiming", 7 }, { retiredAmount, 3 } });
        // A plain ValueTree copy would share its data with the original and follow any change,
        // making the comparison pass regardless.
        const auto before = tree.createCopy();
        EXPECT_TRUE (zep::migrateLegacyParameterTree (tree, host.getTree(), version, true, 2.0f));
        EXPECT_TRUE (tree.isEquivalentTo (before)) << version;
    }

    // A default-constructed ValueTree is invalid. It must be refused even at version 32, where a
    // valid tree passes through untouched.
    juce::ValueTree invalid;
    EXPECT_FALSE (zep::migrateLegacyParameterTree (invalid, host.getTree(), 32, false, 1.0f));
    EXPECT_FALSE (zep::migrateLegacyParameterTree (invalid, host.getTree(), 0, false, 1.0f));
}

TEST (LegacyParameterMigration, AddedParametersAreCopiesOfTheLayoutsForm)
{
    zep::test::ParameterTreeHost host;
    const auto layoutState = host.getTree().copyState();
    auto tree = makeParameterTree ({});

    ASSERT_TRUE (zep::addMissingParameter (tree, layoutState, "reverbDryWet", 0.75));
    // The parameter exists by now, so this call succeeds without effect: there is still one child,
    // and its value stays 0.75 instead of becoming 0.1.
    ASSERT_TRUE (zep::addMissingParameter (tree, layoutState, "reverbDryWet", 0.1));
    ASSERT_EQ (tree.getNumChildren(), 1);

    auto added = tree.getChild (0);
    // The type matters as well as the number, since a var could also hold the value as text. 0.75
    // is exact in binary, so the next check needs no tolerance.
    EXPECT_TRUE (added.getProperty ("value").isDouble());
    EXPECT_EQ ((double) added.getProperty ("value"), 0.75);

    // Copied first, because setting the value on the child itself would write into layoutState.
    // With the value made equal, isEquivalentTo compares the type and the remaining properties
    // with the layout's own form.
    auto layoutForm = zep::test::parameterChild (layoutState, "reverbDryWet").createCopy();
    layoutForm.setProperty ("value", 0.75, nullptr);
    EXPECT_TRUE (added.isEquivalentTo (layoutForm));

    // An id the layout or the tree does not know is reported as false by the two writers, while
    // the reader hands back the given fallback, here -3.0.
    EXPECT_FALSE (zep::addMissingParameter (tree, layoutState, "noSuchParameter", 1.0));
    EXPECT_FALSE (zep::setParameterValue (tree, "noSuchParameter", 1.0));
    EXPECT_EQ (zep::legacyParameterValue (tree, "noSuchParameter", -3.0), -3.0);
}

TEST (LegacyParameterMigration, FailsWhenTheLayoutLacksAnAddedParameter)
{
    // The layout holds a single parameter. Version 31 needs outputLimiterThresholdDb, which has no
    // form to copy here, so the migration has to report failure instead of leaving an incomplete
    // tree as a success.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{ "masterGainDb", 1 }, "Gain", juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f));
    zep::test::ParameterTreeHost host (std::move (layout));

    auto tree = makeParameterTree ({ { "masterGainDb", 0.0 } });
    EXPECT_FALSE (zep::migrateLegacyParameterTree (tree, host.getTree(), 31, false, 1.0f));
}

/** A stored value a writer of that version could have written for the parameter: on the present
    parameter's grid, or one of the values the older numberings allowed.
*/
juce::var randomLegacyValue (juce::AudioProcessorValueTreeState& liveState,
                             const juce::String& parameterId,
                             int version,
                             juce::Random& random)
{
    // Must come before the lookup in liveState: the present layout has no parameter with this id,
    // and the pointer from getParameter is used unchecked below. The two values are the ones the
    // version 17 step accepts.
    if (parameterId == zep::test::retiredEnvelopeAmount)
        return random.nextBool() ? 10.0 : 0.0;

    // Gives 0 to 3, the four release timings of the old numbering. The present parameter's range
    // would not cover them in the old sense.
    if (parameterId == "envelopeReleaseTiming" && version <= 20)
        return random.nextInt (4);

    // Gives 0 to 4, where 4 is the old mode that turns into linear interpolation with FIR order 3.
    if (parameterId == "sampleInterpolationMode" && version <= 12)
        return random.nextInt (5);

    auto* parameter = liveState.getParameter (parameterId);
    const auto value = (double) parameter->convertFrom0to1 (random.nextFloat());

    // Writers stored whole numbers as integers and the rest as doubles.
    return parameter->getNormalisableRange().interval == 1.0f ? juce::var ((int) value) : juce::var (value);
}

// Random trees are allowed to be refused, but one that is accepted must pass the validation of the
// present version. The fixed seed makes a failure repeatable.
TEST (LegacyParameterMigration, WhatMigratesAlsoValidates)
{
    zep::test::ParameterTreeHost host;
    juce::Random random (0x5e2c4de);
    auto migratedTrees = 0;

    for (int round = 0; round < 2000; ++round)
    {
        // Gives 0 to 31, leaving out version 32, for which there is nothing to migrate.
        const auto version = random.nextInt (32);
        auto tree = zep::test::defaultTreeOfVersion (host.getTree(), version);

        // The loop variable is a copy, but a ValueTree copy refers to the same node, so
        // setProperty changes the tree itself.
        for (auto child : tree)
            child.setProperty ("value",
                               randomLegacyValue (host.getTree(), child.getProperty ("id").toString(), version, random),
                               nullptr);

        // Taken before the migration overwrites the values, so that a failure message can show the
        // input that caused it.
        const auto stored = tree.createCopy();
        const auto bf528a = random.nextBool();
        // Draws the exponent evenly from -10 to 6, so small and large references are equally
        // likely: 0.625 gives 2^0 = 1. The lower limit matters at the bottom end, where 2^-10 is
        // about 0.00098 and is raised to 0.001.
        const auto depthReference = juce::jlimit (0.001f, 64.0f, std::exp2 (random.nextFloat() * 16.0f - 10.0f));

        if (!zep::migrateLegacyParameterTree (tree, host.getTree(), version, bf528a, depthReference))
            continue;

        ++migratedTrees;
        ASSERT_TRUE (zep::validateParameterTree (tree, host.getTree()))
            << "version " << version << ", bf528a " << bf528a << ", depth reference " << depthReference << "\n"
            << stored.toXmlString();
    }

    // Guards against an empty proof: if most trees were refused, the validation above would hardly
    // ever run.
    EXPECT_GT (migratedTrees, 1000);
}

// Unlike the random test, this one allows no refusal: a tree with default values must migrate from
// whichever version up to 32 it has, and end with exactly the present number of parameters.
TEST (LegacyParameterMigration, EveryVersionBecomesACompleteValidTree)
{
    zep::test::ParameterTreeHost host;
    const auto present = host.getTree().copyState();

    for (int version = 0; version <= 32; ++version)
    {
        SCOPED_TRACE (version);
        auto tree = zep::test::defaultTreeOfVersion (host.getTree(), version);
        const auto storedCount = tree.getNumChildren();

        // Even versions run with the flag set and odd ones without it, so both settings meet old
        // and recent trees.
        ASSERT_TRUE (zep::migrateLegacyParameterTree (tree, host.getTree(), version, version % 2 == 0, 1.0f));
        EXPECT_TRUE (zep::validateParameterTree (tree, host.getTree()));
        EXPECT_EQ (tree.getNumChildren(), zep::numberOfParameters);
        EXPECT_TRUE (storedValues (tree, zep::test::retiredEnvelopeAmount).empty());

        if (version == 32)
        {
            // For the present version the helper's tree must equal the host's own state, which
            // also confirms that the trees of the older versions are derived from the right
            // starting point.
            EXPECT_TRUE (tree.isEquivalentTo (present));
        }
        else
        {
            // Trees of versions 18 to 31 must grow. Up to version 17 the retired amount is removed
            // on the way, so one lost entry is allowed for. If 100 were stored, more than 99 would
            // be required there and more than 100 from version 18 on.
            EXPECT_GT (tree.getNumChildren(), storedCount - (version <= 17 ? 1 : 0));
        }
    }
}
} // namespace
