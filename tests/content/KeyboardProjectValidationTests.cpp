/*
 * Exercises KeyboardProjectCodec with small edits to one valid project and checks either the exact
 * refusal or the accepted result. The table tests pair an edit with a message; their loops build a
 * fresh project from makeSmallProject, apply the edit, call the codec and compare. Validation
 * comes first, then the synchronise step that derives speaker indices and the Combo tone from ids,
 * then writing and reading back. A row that should fail has to keep the rest of the project valid,
 * because the codec reports a single message per call.
 */
#include "content/KeyboardProjectCodec.h"
#include "content/LegacyLoopTuning.h"
#include "fixtures/ProjectFixtures.h"
#include "fixtures/RecipeFixtures.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace
{
using namespace zep;
using zep::test::makeSmallProject;

// One row of a refusal table, shared by the validation test and the write test. The edit receives
// the project and the limits together, so a row can either damage the data or leave it intact and
// lower a limit beneath what it needs.
struct ValidationCase
{
    // Passed to SCOPED_TRACE, so a failing row is identified by this text in the test output.
    const char* name;
    // Runs on a project and limits built for this row alone, so it may modify both freely and
    // needs no undo.
    std::function<void (KeyboardProject&, KeyboardProjectReadLimits&)> change;
    /** Empty when the project stays valid; otherwise the message after the project prefix (a
        message ending in ": " is compared as a prefix).
    */
    const char* message;
};

// Compares a codec result with a table message. An unexpected success fails here as well: a
// successful juce::Result carries an empty error message, which neither equals nor starts with the
// prefixed text.
void expectMessage (const juce::Result& result, const juce::String& expected)
{
    if (expected.isEmpty())
    {
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return;
    }

    // Tables leave this prefix out. Messages that quote an inner failure contain it a second time
    // in the middle, and there the table has to spell it out, as the missing-sample row does.
    const auto full = "ZEP project: " + expected;

    // The colon and the space both count. A message ending in a colon alone would be compared in
    // full and fail against a result that goes on with details.
    if (expected.endsWith (": "))
        EXPECT_TRUE (result.getErrorMessage().startsWith (full)) << result.getErrorMessage();
    else
        EXPECT_EQ (result.getErrorMessage(), full);
}

// Each row starts from the same valid project and is expected to trip one rule. The rows with an
// empty message mark the accepted side of a rule, such as 15 responses beside 16, or a response
// value of -16 beside 16.5, which shows that the bound of 16 is inclusive and applies to the
// magnitude.
TEST (KeyboardProjectValidation, EveryRuleRefusesWithItsMessage)
{
    using Project = KeyboardProject;
    using Limits = KeyboardProjectReadLimits;

    // When adding a row, make sure its edit doesn't also break a rule that is checked sooner, or
    // the wrong message comes back. The two working-set rows show this: a limit of 1048640 stops
    // at the serialization check, while twice that, 2097280, gets past it and stops at the
    // container check.
    const std::vector<ValidationCase> cases{
        { "as built", [] (Project&, Limits&) {}, "" },
        { "schema 2", [] (Project& p, Limits&) { p.schemaVersion = 2; }, "unsupported project schema version" },
        { "blank project id",
          [] (Project& p, Limits&) { p.model.projectId = " "; },
          "model metadata is missing required fields or exceeds a limit" },
        { "65 tags",
          [] (Project& p, Limits&) { p.model.tags.resize (65, "tag"); },
          "model metadata is missing required fields or exceeds a limit" },
        { "too many resources",
          [] (Project&, Limits& l) { l.maxModelResources = 0; },
          "model metadata is missing required fields or exceeds a limit" },
        { "blank tag", [] (Project& p, Limits&) { p.model.tags[0] = " "; }, "model tag is empty or too long" },
        { "resource without kind",
          [] (Project& p, Limits&) { p.model.resources[0].kind = ""; },
          "future resource reference is invalid" },
        { "upper-case digest",
          [] (Project& p, Limits&) { p.model.resources[0].sha256Hex = p.model.resources[0].sha256Hex.toUpperCase(); },
          "resource sha256Hex must be 64 lowercase hexadecimal characters" },
        { "short digest",
          [] (Project& p, Limits&) { p.model.resources[0].sha256Hex = "0f"; },
          "resource sha256Hex must be 64 lowercase hexadecimal characters" },
        { "duplicate resources",
          [] (Project& p, Limits&) { p.model.resources.push_back (p.model.resources[0]); },
          "resource ids must be unique" },
        { "unknown image",
          [] (Project& p, Limits&) { p.model.modelImageAssetId = "image.back"; },
          "modelImageAssetId does not resolve to a resource reference" },
        { "no bank", [] (Project& p, Limits&) { p.combo.bank.reset(); }, "project has no Combo bank" },
        { "recipes as an object",
          [] (Project& p, Limits&) {
              // A juce::var can hold any JSON-like value, so the type system doesn't prevent an
              // object here and the codec has to check for an array at run time.
              p.sourceRecipes = test::makeJsonObject ({ { "id", "recipe" } });
          },
          "sourceRecipes must be an array" },
        { "bank the container cannot hold",
          [] (Project& p, Limits&) { p.combo.bank->samples[1].storageBitDepth = 12; },
          "Combo bank cannot be represented as WMC/EWMC v1: " },
        { "invalid bank with recipes",
          [] (Project& p, Limits&)
          {
              // An empty array is enough to change the outcome. The same 12-bit edit without it is
              // reported as a bank that cannot be represented in the container, while with it the
              // bank is reported as invalid.
              p.sourceRecipes = juce::Array<juce::var>();
              p.combo.bank->samples[1].storageBitDepth = 12;
          },
          "Combo bank is invalid: " },
        { "bank over its memory limit",
          [] (Project&, Limits& l) { l.maxDecodedBankBytes = 1000; },
          "decoded Combo bank exceeds the configured memory limit" },
        { "no presets", [] (Project& p, Limits&) { p.presets.clear(); }, "project preset count is invalid" },
        { "more presets than allowed",
          [] (Project&, Limits& l) { l.maxPresets = 1; },
          "project preset count is invalid" },
        { "groups leave a preset out",
          [] (Project& p, Limits&) {
              // The group lists preset.alpha only, so preset.beta belongs to no group and the
              // one-group-per-preset rule fails.
              p.sampleGroups = { { "group.one", "One", p.presets[0].sampleMapping, { "preset.alpha" } } };
          },
          "every preset must belong to exactly one sample group" },
        { "stored groups",
          [] (Project& p, Limits&)
          {
              // Each group takes the sample mapping of the preset it lists, and together the two
              // lists name both presets once, so this stored grouping is accepted.
              p.sampleGroups = { { "group.one", "One", p.presets[0].sampleMapping, { "preset.alpha" } },
                                 { "group.two", "Two", p.presets[1].sampleMapping, { "preset.beta" } } };
          },
          "" },
        { "16 responses",
          [] (Project& p, Limits&)
          {
              // The small project already holds two responses, so 14 more make 16, one above the
              // maximum. The loop counter in the id keeps the ids distinct; otherwise the
              // duplicate-id rule would be broken too.
              for (int i = 0; i < 14; ++i)
                  p.impulseResponses.push_back (test::makeProjectImpulseResponse ("ir.extra" + juce::String (i), 1, 2));
          },
          "project contains more than 15 non-identity IR assets" },
        { "15 responses",
          [] (Project& p, Limits&)
          {
              // Two existing responses plus 13 make exactly 15, the largest accepted count.
              for (int i = 0; i < 13; ++i)
                  p.impulseResponses.push_back (test::makeProjectImpulseResponse ("ir.extra" + juce::String (i), 1, 2));
          },
          "" },
        { "response named identity",
          [] (Project& p, Limits&) { p.impulseResponses[1].id = "identity"; },
          "project contains an invalid IR asset" },
        { "response without a name",
          [] (Project& p, Limits&) { p.impulseResponses[1].displayName = " "; },
          "project contains an invalid IR asset" },
        { "response rate 999",
          [] (Project& p, Limits&) { p.impulseResponses[1].sourceSampleRate = 999.0; },
          "project contains an invalid IR asset" },
        { "three channels",
          [] (Project& p, Limits&) { p.impulseResponses[1].audio.setSize (3, 5); },
          "project contains an invalid IR asset" },
        { "long licence",
          [] (Project& p, Limits&) { p.impulseResponses[1].licenseSpdx = juce::String::repeatedString ("x", 1025); },
          "project contains an invalid IR asset" },
        { "two responses with one id",
          [] (Project& p, Limits&) { p.impulseResponses[1].id = "ir.near"; },
          "IR ids must be unique" },
        { "responses over the payload limit",
          [] (Project&, Limits& l) { l.maxIrPayloadBytes = 43; },
          "IR payload exceeds the configured size limit" },
        { "response value 16", [] (Project& p, Limits&) { p.impulseResponses[0].audio.setSample (1, 2, -16.0f); }, "" },
        { "response value 16.5",
          [] (Project& p, Limits&) { p.impulseResponses[0].audio.setSample (1, 2, 16.5f); },
          "IR PCM contains a non-finite or unbounded value" },
        { "response value NaN",
          [] (Project& p, Limits&)
          { p.impulseResponses[0].audio.setSample (0, 1, std::numeric_limits<float>::quiet_NaN()); },
          "IR PCM contains a non-finite or unbounded value" },
        { "embedded estimate over its limit",
          [] (Project&, Limits& l) { l.maxComboBytes = 1048640; },
          "estimated embedded Combo size exceeds its configured limit" },
        { "serialisation working set",
          [] (Project&, Limits& l) { l.maxWorkingSetBytes = 1048640; },
          "project exceeds the configured serialization working-set limit" },
        { "container working set",
          [] (Project&, Limits& l) { l.maxWorkingSetBytes = 2 * 1048640; },
          "project exceeds the configured container working-set limit" },
        { "invalid preset", [] (Project& p, Limits&) { p.presets[1].displayName = ""; }, "preset is invalid: " },
        { "duplicate preset ids",
          [] (Project& p, Limits&) { p.presets[1].id = "preset.alpha"; },
          "preset ids must be unique within a project" },
        { "mapping names a missing sample",
          [] (Project& p, Limits&) { p.presets[1].sampleMapping.regions[0].encryptedObjectId = "sample.missing"; },
          "preset sampleMapping does not resolve against the shared Combo assets: ZEP project: mapping references a "
          "sample that is not present in the shared library: sample.missing" },
        { "mapping needs frames past a stored loop end",
          [] (Project& p, Limits&)
          {
              // The region is built from the bank's own sample, so its id resolves and the
              // missing-sample rule stays satisfied. What remains to fail is the range of frames
              // it needs.
              auto region = test::mapSample (p.combo.bank->samples[0], 0, 127);
              // With looping off, the region has to play on past the loop end, but the stored
              // sample doesn't supply frames beyond that point, so the mapping is refused.
              region.loopEnabled = false;
              p.presets[1].sampleMapping.regions[0] = region;
          },
          "preset sampleMapping does not resolve against the shared Combo assets: ZEP project: mapping needs sample "
          "frames beyond the loop end stored with the sample: sample.looped" },
        { "irIndex disagrees",
          [] (Project& p, Limits&) { p.presets[0].audio.irIndex = 2; },
          "preset speakerIrId is unresolved or disagrees with irIndex" },
        { "far id unknown",
          [] (Project& p, Limits&) { p.presets[1].farSpeakerIrId = "ir.other"; },
          "preset farSpeakerIrId is unresolved or disagrees with farIrIndex" },
        { "current preset unknown",
          [] (Project& p, Limits&) { p.currentPresetId = "preset.gamma"; },
          "currentPresetId does not resolve to a project preset" },
        { "bank region differs from the current mapping",
          [] (Project& p, Limits&) { p.combo.bank->regions[1].tuneCents = 0.0f; },
          "current preset sampleMapping must match the embedded Combo projection" },
        { "bank key response differs",
          [] (Project& p, Limits&) { p.combo.bank->keyResponse.highPassHz = 31.0f; },
          "current preset sampleMapping must match the embedded Combo projection" },
        { "bank sample root differs",
          [] (Project& p, Limits&) { p.combo.bank->samples[1].rootMidiNote = 71; },
          "current preset sampleMapping must match the embedded Combo projection" },
        { "bank sample loop differs",
          [] (Project& p, Limits&) { p.combo.bank->samples[0].loop.crossfadeFrames = 2; },
          "current preset sampleMapping must match the embedded Combo projection" },
        { "tone differs in attack",
          [] (Project& p, Limits&) { p.combo.tone.attackMs = 8.0f; },
          "Combo tone must equal the current preset tone" },
        { "tone differs in reverb mix", [] (Project& p, Limits&) { p.combo.tone.reverbDryWet = 0.9f; }, "" },
        { "tone differs in output level", [] (Project& p, Limits&) { p.combo.tone.masterOutputDb = -3.0f; }, "" },
        { "curvature stated and resolved",
          [] (Project& p, Limits&)
          {
              // The comparison works on resolved curvatures, not raw fields. Here the preset's
              // attack curvature of -1 states no value of its own and falls back to the envelope
              // curvature of 5, while the tone states 5 directly. Both resolve to 5, so the two
              // count as equal.
              p.presets[0].audio.envelopeCurve = (std::int32_t) EnvelopeCurve::exponential;
              p.presets[0].audio.envelopeCurvature = 5.0f;
              p.presets[0].audio.ampAttackCurvature = -1.0f;
              // Copy after editing the preset, so that the attack curvature changed on the next
              // line is the one field in which tone and preset differ.
              p.combo.tone = p.presets[0].audio;
              p.combo.tone.ampAttackCurvature = 5.0f;
          },
          "" },
    };

    // Project and limits are created inside the loop because the edits are destructive; sharing
    // them would let one row's damage decide the next row's message.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto project = makeSmallProject();
        KeyboardProjectReadLimits limits;
        c.change (project, limits);
        expectMessage (KeyboardProjectCodec::validate (project, limits), c.message);
    }
}

// Walks the field table from getSnapshotFields, changes one tone field at a time and expects
// validation to pass exactly when the field is on the ignored list. A field added to the table is
// therefore covered at once: it must take part in the comparison or be listed here, or this test
// fails.
TEST (KeyboardProjectValidation, ToneComparisonCoversEverySnapshotField)
{
    // Each field either decides equality or is named as voiced by the preset alone.
    const std::vector<juce::String> ignored{ "envelopeTimeVelocityPercent",
                                             "filterEnvelopeTimeVelocityPercent",
                                             "velocityExponent",
                                             "filterKeyTrackingPercent",
                                             "filterKeyTrackingRootNote",
                                             "filterEnvelopeReleaseMinimumLevel",
                                             "envelopeDecayKneeCurve",
                                             "envelopeDecayKneeRatio",
                                             "envelopeDecayKneeLevel",
                                             "filterEnvelopeDecayKneeRatio",
                                             "filterEnvelopeDecayKneeLevel",
                                             "masterOutputDb",
                                             "outputLimiterEnabled",
                                             "outputLimiterThresholdDb",
                                             "reverbEnabled",
                                             "reverbDryWet",
                                             "reverbRoomSize",
                                             "reverbDamping",
                                             "reverbWidth",
                                             "reverbFreeze" };

    for (const auto& field : getSnapshotFields())
    {
        SCOPED_TRACE (field.id);
        auto project = makeSmallProject();

        // Stated curvatures, so that the knee's curve counts only through its curvature.
        for (const auto curvature : { &ParameterSnapshot::ampAttackCurvature,
                                      &ParameterSnapshot::ampDecayCurvature,
                                      &ParameterSnapshot::ampReleaseCurvature,
                                      &ParameterSnapshot::ampKneeCurvature,
                                      &ParameterSnapshot::filterAttackCurvature,
                                      &ParameterSnapshot::filterDecayCurvature,
                                      &ParameterSnapshot::filterReleaseCurvature })
            project.presets[0].audio.*curvature = 1.0f;

        // A reference into the project, so the changes below reach the object that is validated. A
        // copy would leave the project untouched and let every field pass.
        auto& tone = project.combo.tone;
        tone = project.presets[0].audio;
        // Proves that the project is valid with equal tones, so a later refusal can be put down to
        // the one changed field. Being an ASSERT, it ends the whole test and not just this pass of
        // the loop.
        ASSERT_TRUE (KeyboardProjectCodec::validate (project, {}).wasOk());

        switch (field.kind)
        {
            case SnapshotFieldKind::floatValue:
            {
                // Stays within the tone's ranges, so that only the comparison can refuse it.
                auto& value = tone.*(field.floatMember);
                // Always yields a different value: -1 becomes 2, 0 becomes 0.25, 1 becomes 0.5 and
                // 300 becomes 299.5.
                value = value < 0.0f ? 2.0f : (value >= 1.0f ? value - 0.5f : value + 0.25f);
                break;
            }
            break;
            case SnapshotFieldKind::integerValue:
            {
                auto& value = tone.*(field.integerMember);
                // Moves one step, down from positive values and up from the rest, so 3 becomes 2
                // and 0 becomes 1. Zero never turns negative, which could break a range rule
                // instead of the comparison.
                value = value > 0 ? value - 1 : value + 1;
                break;
            }
            case SnapshotFieldKind::boolValue:
                tone.*(field.boolMember) = !(tone.*(field.boolMember));
                break;
        }

        const bool isIgnored = std::find (ignored.begin(), ignored.end(), field.id) != ignored.end();
        const auto result = KeyboardProjectCodec::validate (project, {});
        // Checks both directions: a compared field that slips through fails, and so does an
        // ignored field that causes a refusal.
        EXPECT_EQ (result.wasOk(), isIgnored) << result.getErrorMessage();
    }
}

// Migrating a legacy loop rate rewrites the loop stored with the bank sample, while the preset
// mapping is left alone. Validation must still treat the two as matching, although a plain edit of
// a sample's loop is refused in the table above.
TEST (KeyboardProjectValidation, LegacyLoopTunedSampleMatchesThroughItsEffectiveLoop)
{
    auto project = makeSmallProject();
    auto& sample = project.combo.bank->samples[0];
    ASSERT_TRUE (migrateLegacyLoopRate (sample, 8, 40, 0, 1.01).wasOk());
    // Confirms that the migration really moved the loop start away from 8. If it hadn't, the check
    // below would pass without testing anything.
    ASSERT_NE (sample.loop.startFrame, 8);

    EXPECT_TRUE (KeyboardProjectCodec::validate (project, {}).wasOk())
        << KeyboardProjectCodec::validate (project, {}).getErrorMessage();
}

//==============================================================================
TEST (KeyboardProjectSynchronisation, IndicesFollowTheIdsAndTheToneFollowsTheCurrentPreset)
{
    // Ids are the source of truth and indices are derived from them. The setup plants two wrong
    // indices and a decay time that the Combo tone doesn't have yet, then expects one call to
    // repair all three.
    auto project = makeSmallProject();
    project.impulseResponses.push_back (test::makeProjectImpulseResponse ("ir.third", 1, 2));
    project.presets[0].speakerIrId = "ir.third";
    // Wrong on purpose: ir.third is the third response, so the index has to become 3.
    project.presets[0].audio.irIndex = 0;
    project.presets[1].audio.farIrIndex = 7;
    project.presets[0].audio.decayMs = 300.0f;

    ASSERT_TRUE (KeyboardProjectCodec::synchroniseSpeakerIrIndices (project).wasOk());
    // An index is the one-based position in impulseResponses, so the third entry gives 3 and the
    // second gives 2. The 0 expected for preset.beta's near speaker therefore stands for no entry
    // in that list.
    EXPECT_EQ (project.presets[0].audio.irIndex, 3);
    EXPECT_EQ (project.presets[0].audio.farIrIndex, 2);
    EXPECT_EQ (project.presets[1].audio.irIndex, 0);
    EXPECT_EQ (project.presets[1].audio.farIrIndex, 2);
    // presets[0] is the current preset, so its new decay time and its repaired index both have to
    // arrive in the tone. An index of 3 here also shows that the tone is copied after the indices
    // are resolved, not before.
    EXPECT_EQ (project.combo.tone.decayMs, 300.0f);
    EXPECT_EQ (project.combo.tone.irIndex, 3);
    // Validation demands matching indices and an equal tone, so a pass confirms that synchronising
    // leaves the project ready to be written.
    EXPECT_TRUE (KeyboardProjectCodec::validate (project, {}).wasOk());
}

TEST (KeyboardProjectSynchronisation, FailuresChangeNothing)
{
    using Project = KeyboardProject;

    // Separate from ValidationCase because synchronising takes no limits. Messages here are
    // compared in full, so a trailing colon and space has no special meaning.
    struct Case
    {
        const char* name;
        std::function<void (Project&)> change;
        const char* message;
    };

    const std::vector<Case> cases{
        { "response named identity",
          [] (Project& p) { p.impulseResponses[0].id = "identity"; },
          "speaker IR ids are invalid or duplicated" },
        { "blank response id",
          [] (Project& p) { p.impulseResponses[0].id = " "; },
          "speaker IR ids are invalid or duplicated" },
        { "repeated response id",
          [] (Project& p) { p.impulseResponses[1].id = "ir.near"; },
          "speaker IR ids are invalid or duplicated" },
        { "unknown near id",
          [] (Project& p) { p.presets[1].speakerIrId = "ir.gone"; },
          "preset preset.beta references unknown speakerIrId ir.gone" },
        { "unknown far id",
          [] (Project& p) { p.presets[0].farSpeakerIrId = "ir.gone"; },
          "preset preset.alpha references unknown farSpeakerIrId ir.gone" },
        { "unknown current preset",
          [] (Project& p) { p.currentPresetId = "preset.gamma"; },
          "currentPresetId does not resolve to a project preset" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto project = makeSmallProject();
        // A stale index of 9, a distinct sustain and a switch to preset.beta give a successful
        // call something visible to change: the index would be corrected and the sustain of 0.25
        // copied into the tone.
        project.presets[1].audio.irIndex = 9;
        project.presets[1].audio.sustain = 0.25f;
        project.currentPresetId = "preset.beta";
        // Must come after the switch to preset.beta, because the last row replaces currentPresetId
        // with an unknown id and would otherwise be overwritten.
        c.change (project);

        EXPECT_EQ (KeyboardProjectCodec::synchroniseSpeakerIrIndices (project).getErrorMessage(),
                   juce::String ("ZEP project: ") + c.message);
        // In the row with an unknown current preset all speaker ids resolve, so the surviving 9
        // shows that no index may be stored until the current preset has been found as well.
        EXPECT_EQ (project.presets[1].audio.irIndex, 9);
        // The tone was last in step with presets[0], so equality with that preset means nothing
        // was copied from preset.beta.
        EXPECT_EQ (project.combo.tone.sustain, project.presets[0].audio.sustain);
    }
}

//==============================================================================
TEST (KeyboardProjectWrite, RefusalsLeaveTheDestinationUnchanged)
{
    using Project = KeyboardProject;
    using Limits = KeyboardProjectReadLimits;

    // Wraps the number 1 in 70 arrays, one per pass, which is deeper than the 64 levels the
    // catalogue accepts. The outermost value is still an array, so the rule that sourceRecipes
    // must be an array is met and the nesting rule is the one reached.
    const auto deeplyNested = []
    {
        juce::var value (1);

        for (int i = 0; i < 70; ++i)
        {
            juce::Array<juce::var> array;
            array.add (value);
            value = array;
        }

        return value;
    };

    const std::vector<ValidationCase> cases{
        { "recipes as an object",
          [] (Project& p, Limits&) {
              p.sourceRecipes = test::makeJsonObject ({ { "id", "recipe" } });
          },
          "sourceRecipes must be an array" },
        { "every sample built by a recipe",
          [] (Project& p, Limits&)
          {
              // Each recipe takes the id of a bank sample, which marks that sample as built by a
              // recipe. With all of them covered, none is left for the shared source catalogue and
              // the writer refuses.
              juce::Array<juce::var> recipes;

              for (const auto& sample : p.combo.bank->samples)
                  recipes.add (test::makeJsonObject ({ { "id", sample.id } }));

              p.sourceRecipes = recipes;
          },
          "Shared source catalogue is empty" },
        { "recipes nested past what a reader takes",
          [=] (Project& p, Limits&) { p.sourceRecipes = deeplyNested(); },
          "catalog nesting is invalid or exceeds 64 levels" },
        { "catalogue over its limit",
          [] (Project&, Limits& l) { l.maxCatalogBytes = 1000; },
          "catalog exceeds the configured size limit" },
        { "container over its limit",
          [] (Project&, Limits& l) { l.maxFileBytes = 2000; },
          "serialized project exceeds the configured file limit" },
        { "invalid project", [] (Project& p, Limits&) { p.schemaVersion = 0; }, "unsupported project schema version" },
        { "groups the writer cannot store",
          [] (Project&, Limits& l) { l.maxSampleGroups = 1; },
          "automatic sample-group classification exceeds its limit" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto project = makeSmallProject();
        KeyboardProjectReadLimits limits;
        c.change (project, limits);

        // Copies four bytes without the terminating zero, giving the destination known contents to
        // lose.
        juce::MemoryBlock destination ("kept", 4);
        const auto* data = destination.getData();
        expectMessage (KeyboardProjectCodec::writeToMemory (project, destination, limits), c.message);
        // The pointer and the contents are checked separately: equal contents alone would miss a
        // reallocation, and an equal pointer alone would miss bytes overwritten in place.
        EXPECT_EQ (destination.getData(), data);
        EXPECT_EQ (destination, juce::MemoryBlock ("kept", 4));
    }
}

// Guards the agreement between writer and reader: whatever the writer accepts under default
// limits, the reader has to accept under default limits too. Beyond the two results, it compares
// the description and the number of responses.
TEST (KeyboardProjectWrite, WhateverIsWrittenReadsBack)
{
    // Projects at the edges of what validation allows, each written and read back whole.
    const std::vector<std::function<void (KeyboardProject&)>> changes{
        [] (KeyboardProject&) {},
        [] (KeyboardProject& p) { p.sourceRecipes = juce::Array<juce::var>(); },
        [] (KeyboardProject& p)
        {
            // Mixes non-ASCII text with quotes, a newline, a tab and a backslash, which text
            // formats usually have to escape. fromUTF8 is needed because the plain juce::String
            // constructor expects ASCII.
            p.model.description = juce::String::fromUTF8 ("\xe7\x8e\xa9\xe5\x85\xb7 \"quoted\"\n\ttab \\ backslash");
            // A control character with no printable form, to check that it neither stops the write
            // nor makes the result unreadable.
            p.model.notes = juce::String::charToString (7);
        },
        [] (KeyboardProject& p)
        {
            // Two existing responses plus 13 reach the maximum of 15.
            for (int i = 0; i < 13; ++i)
                p.impulseResponses.push_back (test::makeProjectImpulseResponse ("ir.extra" + juce::String (i), 2, 1));

            // Index 3 is the second response added above, and 16 is the largest magnitude that
            // validation accepts.
            p.impulseResponses[3].audio.setSample (0, 0, 16.0f);
        },
    };

    for (std::size_t i = 0; i < changes.size(); ++i)
    {
        // These edits have no names, so the position in the list identifies a failing one.
        SCOPED_TRACE (i);
        auto project = makeSmallProject();
        changes[i](project);
        juce::MemoryBlock block;
        const auto written = KeyboardProjectCodec::writeToMemory (project, block, {});
        // Stops here on failure, since reading back a block that was never written would only add
        // misleading errors.
        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();

        KeyboardProject read;
        const auto result = KeyboardProjectCodec::readFromMemory (block, read, {});
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (read.model.description, project.model.description);
        EXPECT_EQ (read.impulseResponses.size(), project.impulseResponses.size());
    }
}
} // namespace
