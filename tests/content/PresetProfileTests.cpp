/*
 * Pins down the life of a preset profile: read from JSON of either schema, migrated, validated,
 * written back and applied to a parameter tree. The tests mostly start from a minimal JSON text or
 * from a record with non-default values, change one thing, and compare the outcome with a record,
 * a message or a log of parameter events. Migration happens while reading, and some values are
 * resolved only while writing or applying, so a record, its JSON and the parameters can rightly
 * hold different numbers. Both the writer and the apply step walk the same list of audio keys,
 * which the tests use to find the matching record fields.
 */
#include "content/BuiltInPresetProfiles.h"
#include "content/PresetProfile.h"
#include "content/SampleGroupDefinition.h"
#include "engine/ParameterIds.h"
#include "fixtures/ParameterTreeHost.h"

#include <functional>
#include <gtest/gtest.h>

using zep::PresetProfile;

namespace
{
// JSON::parse returns a void value for malformed text. The assertion acts in debug builds only, so
// a typo in a test's JSON otherwise shows up later, as a refusal by the reader.
juce::var parse (const juce::String& text)
{
    auto value = juce::JSON::parse (text);
    jassert (!value.isVoid());
    return value;
}

// The second argument puts everything on one line. Two profiles are compared as text in several
// tests, which also covers member order and number formatting.
juce::String toText (const juce::var& value) { return juce::JSON::toString (value, true); }

/** A current-form profile with a bank id, no regions and only the member that keeps the legacy
    filter migration out of the way.
*/
const char* const minimalProfileText = R"({
    "schemaVersion": 2, "id": "user.one", "displayName": "One", "origin": "user",
    "sampleMapping": { "encryptedBankId": "bank" },
    "audio": { "filterMinimumCutoffHz": 0 } })";

// Parses anew on each call. Copies of a juce::var share the same DynamicObject, so a test that
// edits one shared document would leak its edit into the next case.
juce::var minimalProfileJson() { return parse (minimalProfileText); }

// Returns a reference into the object that json keeps alive, so edits through it change the
// document itself and it must not outlive json. The named member has to exist and be an object, as
// neither pointer is checked.
juce::DynamicObject& member (const juce::var& json, const char* name)
{
    return *json.getDynamicObject()->getProperty (name).getDynamicObject();
}

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value. After a
// refusal the test therefore goes on with the profile as fromJson left it, and the message printed
// here is the one to look at first.
PresetProfile readOrFail (const juce::var& json)
{
    PresetProfile profile;
    const auto result = PresetProfile::fromJson (json, profile);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return profile;
}

// Compares member by member so that a failure names the part that differs. A new member of
// PresetProfile needs a line here, or the round-trip and refusal tests will not notice that it was
// lost or changed.
void expectSameProfile (const PresetProfile& a, const PresetProfile& b)
{
    EXPECT_EQ (a.schemaVersion, b.schemaVersion);
    EXPECT_EQ (a.id, b.id);
    EXPECT_EQ (a.displayName, b.displayName);
    EXPECT_EQ (a.origin, b.origin);
    EXPECT_EQ (a.speakerIrId, b.speakerIrId);
    EXPECT_EQ (a.farSpeakerIrId, b.farSpeakerIrId);
    EXPECT_TRUE (a.sampleMapping == b.sampleMapping);
    EXPECT_TRUE (a.audio == b.audio);
    EXPECT_EQ (a.reducerSampleRateFollowsHost, b.reducerSampleRateFollowsHost);
}

// The depth multiplier is what the filter migration takes from a region, and the key range decides
// which region it takes it from. The object id is the same for each region, as these tests never
// load a sample.
zep::SampleMappingRegion makeRegion (int keyLow, int keyHigh, float depthMultiplier)
{
    zep::SampleMappingRegion region;
    region.encryptedObjectId = "key";
    region.keyLow = keyLow;
    region.keyHigh = keyHigh;
    region.filterEnvelopeDepthMultiplier = depthMultiplier;
    return region;
}

/** A valid profile in which every one of the 98 values differs from its default and none is
    changed by writing and reading: curvatures set, interpolation not legacy, integral DAC rate.
*/
PresetProfile makeFullyVoicedProfile()
{
    PresetProfile profile;
    // Non-ASCII characters make the round trip depend on UTF-8 being kept in both directions.
    // fromUTF8 is needed because a plain char pointer given to juce::String is expected to be
    // ASCII.
    profile.id = juce::String::fromUTF8 ("user.全部");
    profile.displayName = "Every value";
    profile.origin = PresetProfile::builtInOrigin;
    profile.speakerIrId = "cabinet-near";
    profile.farSpeakerIrId = "cabinet-far";
    profile.reducerSampleRateFollowsHost = true;
    profile.sampleMapping.encryptedBankId = "bank";
    profile.sampleMapping.amplitudeEnvelopeModel = zep::AmplitudeEnvelopeModel::bf528a;
    profile.sampleMapping.keyResponse = { 3.5f, 48, 120.25f };
    profile.sampleMapping.regions.push_back (makeRegion (0, 127, 1.5f));

    const auto& keys = zep::getPresetAudioKeys();

    // Each key is joined to its record field by id, and the field's kind tells which member
    // pointer is valid. A key added to the list is thus covered without a change here, as long as
    // its range leaves room for a value other than the default.
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        const auto* field = zep::findSnapshotField (keys[i].id);

        switch (field->kind)
        {
            case zep::SnapshotFieldKind::floatValue:
                // A point inside the range that no default sits on.
                profile.audio.*(field->floatMember) =
                    (float) (keys[i].minimum + (keys[i].maximum - keys[i].minimum) * 0.3125);
                break;
            // Integers take their upper limit, for example 256 for polyphony. This avoids a
            // fraction that would have to be rounded, but it can select a value with a special
            // meaning, which the assignments after the loop put right.
            case zep::SnapshotFieldKind::integerValue:
                profile.audio.*(field->integerMember) = (std::int32_t) keys[i].maximum;
                break;
            case zep::SnapshotFieldKind::boolValue:
                profile.audio.*(field->boolMember) = !(profile.audio.*(field->boolMember));
                break;
        }
    }

    // These three must come after the loop, which has just filled the same fields. Mode 4 would be
    // written as 1, and a fractional rate would be rounded on reading, so neither could survive a
    // round trip. Release timing 2 becomes 3 in JSON and comes back as 2.
    profile.audio.sampleInterpolationMode = 3;
    profile.audio.reducerSampleRateHz = 48000.0f;
    profile.audio.envelopeReleaseTiming = 2;
    return profile;
}
} // namespace

//==============================================================================
TEST (PresetProfile, DefaultConstructedValues)
{
    // These defaults matter beyond this test: a member absent from the JSON keeps them, and the
    // built-in profiles are compared with a default snapshot plus their own voicing.
    const PresetProfile profile;
    EXPECT_EQ (profile.schemaVersion, 2);
    EXPECT_EQ (profile.origin, 1);
    EXPECT_EQ (profile.speakerIrId, "identity");
    EXPECT_EQ (profile.farSpeakerIrId, "identity");
    EXPECT_TRUE (profile.sampleMapping.encryptedBankId.isEmpty());
    EXPECT_TRUE (profile.sampleMapping.regions.empty());
    EXPECT_FALSE (profile.reducerSampleRateFollowsHost);
    EXPECT_TRUE (profile.audio == zep::ParameterSnapshot{});
}

TEST (PresetProfile, AudioKeysAreTheNinetyEightSoundParameters)
{
    const auto& keys = zep::getPresetAudioKeys();
    // The set drops duplicates, so an id listed twice would bring the count below 98 even if the
    // list itself had the right length.
    std::set<juce::String> ids;

    for (const auto& key : keys)
    {
        EXPECT_NE (zep::findSnapshotField (key.id), nullptr) << key.id;
        ids.insert (key.id);
    }

    EXPECT_EQ (ids.size(), 98u);

    // These four are output and application settings and not part of a sound. If one entered the
    // list, applying a preset would overwrite it.
    for (const auto* excluded : { zep::ParameterIds::masterOutputDb,
                                  zep::ParameterIds::outputLimiterEnabled,
                                  zep::ParameterIds::outputLimiterThresholdDb,
                                  zep::ParameterIds::aboutSecretEnabled })
        EXPECT_EQ (ids.count (excluded), 0u) << excluded;
}

TEST (PresetProfile, WriterEmitsMembersInFixedOrder)
{
    const auto json = makeFullyVoicedProfile().toJson();
    // The property set of a DynamicObject keeps insertion order, so walking it by index shows the
    // order in which the writer added the members. The sizes are asserted first because the loop
    // indexes the expected names with the same counter.
    const auto& top = json.getDynamicObject()->getProperties();
    const juce::StringArray expectedTop{ "schemaVersion",
                                         "id",
                                         "displayName",
                                         "origin",
                                         "speakerIrId",
                                         "farSpeakerIrId",
                                         "reducerSampleRateFollowsHost",
                                         "sampleMapping",
                                         "audio" };
    ASSERT_EQ (top.size(), expectedTop.size());

    for (int i = 0; i < top.size(); ++i)
        EXPECT_EQ (top.getName (i).toString(), expectedTop[i]);

    const auto& audio = member (json, "audio").getProperties();
    ASSERT_EQ (audio.size(), 98);

    // The order inside "audio" is the order of the key list, so reordering that list changes the
    // text of each saved preset.
    for (int i = 0; i < audio.size(); ++i)
        EXPECT_EQ (audio.getName (i).toString(), juce::String (zep::getPresetAudioKeys()[(std::size_t) i].id));

    // One example for each field kind. A switch written as 1 or a whole float written as an
    // integer could read back to the same value, yet the text would differ.
    EXPECT_TRUE (json["reducerSampleRateFollowsHost"].isBool());
    EXPECT_TRUE (member (json, "audio").getProperty ("polyphony").isInt());
    EXPECT_TRUE (member (json, "audio").getProperty ("lfoEnabled").isBool());
    EXPECT_TRUE (member (json, "audio").getProperty ("attackMs").isDouble());
}

//==============================================================================
TEST (PresetProfile, FullyVoicedProfileSurvivesWriteAndRead)
{
    const auto original = makeFullyVoicedProfile();
    ASSERT_TRUE (original.validate().wasOk()) << original.validate().getErrorMessage();

    // Two checks are needed. The record comparison finds a value lost or changed on the way, and
    // the second writing finds a difference in form that the record comparison cannot see.
    const auto firstText = toText (original.toJson());
    const auto read = readOrFail (parse (firstText));

    expectSameProfile (read, original);
    EXPECT_EQ (toText (read.toJson()), firstText);
}

TEST (PresetProfile, FloatsAreWrittenExactlyAsStored)
{
    auto profile = makeFullyVoicedProfile();
    // 0.1f is about 0.10000000149 as a double. The JSON must carry that longer value and not a
    // tidied 0.1, and after a trip through text the cast to float must give the same bits again.
    profile.audio.sustain = 0.1f;
    const auto json = profile.toJson();
    EXPECT_EQ ((double) member (json, "audio").getProperty ("sustain"), (double) 0.1f);
    EXPECT_EQ (readOrFail (parse (toText (json))).audio.sustain, 0.1f);
}

TEST (PresetProfile, WritingNormalisesOnlyTheDerivedValues)
{
    // Each change below sets a value that is resolved either by the writer or by the reader.
    // Checking the JSON first and the record afterwards shows which of the two does the work.
    auto profile = makeFullyVoicedProfile();
    profile.origin = 7;
    // -1 marks a curvature as unset. The attack curve is 1, so the writer puts the envelope
    // curvature of 5 in its place, and the marker itself never reaches the JSON in this case.
    profile.audio.ampAttackCurvature = -1.0f;
    profile.audio.envelopeCurve = 1;
    profile.audio.envelopeCurvature = 5.0f;
    profile.audio.sampleInterpolationMode = 4;
    profile.audio.sampleFirOrder = 0;
    profile.audio.reducerSampleRateHz = 22050.5f;
    profile.sampleMapping.regions[0].releaseObjectId = "release";

    const auto json = profile.toJson();
    const auto& audio = member (json, "audio");
    // Origin 7 is neither of the known values and is written as "user", so it reads back as 1.
    EXPECT_EQ (json["origin"].toString(), "user");
    EXPECT_EQ ((double) audio.getProperty ("ampAttackCurvature"), 5.0);
    EXPECT_EQ ((int) audio.getProperty ("sampleInterpolationMode"), 1);
    EXPECT_EQ ((int) audio.getProperty ("sampleFirOrder"), 3);
    // The writer keeps the fractional rate, and the reader rounds it: 22050.5 is in the JSON and
    // 22051 in the record that comes back.
    EXPECT_EQ ((double) audio.getProperty ("reducerSampleRateHz"), 22050.5);
    // Release timing is stored in JSON one higher than in the record, so 2 is written as 3. This
    // leaves 0 free to mean that the envelope model decides.
    EXPECT_EQ ((int) audio.getProperty ("envelopeReleaseTiming"), 3);

    const auto read = readOrFail (json);
    auto expected = profile;
    expected.origin = 1;
    expected.audio.ampAttackCurvature = 5.0f;
    expected.audio.sampleInterpolationMode = 1;
    expected.audio.sampleFirOrder = 3;
    expected.audio.reducerSampleRateHz = 22051.0f;
    // The release object id does not survive the round trip of this mapping, so the expected
    // record has to drop it.
    expected.sampleMapping.regions[0].releaseObjectId = {};
    expectSameProfile (read, expected);
}

TEST (PresetProfile, BuiltInProfilesSurviveWriteAndRead)
{
    for (const auto& profile : zep::createBuiltInPresetProfiles())
    {
        SCOPED_TRACE (profile.id);
        const auto text = toText (profile.toJson());
        const auto read = readOrFail (parse (text));
        // The texts must agree even though the records do not: the first writing already resolves
        // the unset curvatures, so the second has nothing left to change.
        EXPECT_EQ (toText (read.toJson()), text);

        // The unset curvatures come back as the values they stood for.
        auto expected = profile;
        expected.audio.ampAttackCurvature = 5.0f;
        expected.audio.ampDecayCurvature = 5.0f;
        expected.audio.ampReleaseCurvature = 5.0f;
        // The knee resolves to 0, which is what an unset curvature means under a linear curve. The
        // other six take the default curvature of 5.
        expected.audio.ampKneeCurvature = 0.0f;
        expected.audio.filterAttackCurvature = 5.0f;
        expected.audio.filterDecayCurvature = 5.0f;
        expected.audio.filterReleaseCurvature = 5.0f;
        expectSameProfile (read, expected);
    }
}

//==============================================================================
TEST (PresetProfile, LegacyProfileIsMigratedAndThenWrittenInTheCurrentForm)
{
    // Schema 1: speakers by index only, the filter-envelope depth as octaves, no filter
    // endpoints, the legacy interpolation mode and a fractional DAC rate.
    const auto legacy = parse (R"({
        "schemaVersion": 1, "id": "legacy.organ", "displayName": "Organ", "origin": "builtIn",
        "sampleMapping": {
            "encryptedBankId": "bank", "amplitudeEnvelopeModel": "bf528a",
            "regions": [ { "encryptedObjectId": "low", "keyLow": 0, "keyHigh": 59, "filterEnvelopeDepthMultiplier": 4 },
                         { "encryptedObjectId": "mid", "keyLow": 48, "keyHigh": 72, "filterEnvelopeDepthMultiplier": 0.25 },
                         { "encryptedObjectId": "top", "keyLow": 60, "keyHigh": 127, "filterEnvelopeDepthMultiplier": 2 } ] },
        "audio": { "irIndex": 3, "filterEnvelopeAmountOctaves": 10, "filterCutoffHz": 1000,
                   "filterVelocityMinimumPercent": 100, "filterVelocityMode": 0, "envelopeCurve": 0,
                   "sampleInterpolationMode": 4, "sampleFirOrder": 0, "reducerSampleRateHz": 22050.5 } })");

    // Reading does the whole migration, so the record is already in the current form and reports
    // schema 2 although the text says 1.
    const auto read = readOrFail (legacy);
    EXPECT_EQ (read.schemaVersion, 2);
    EXPECT_EQ (read.origin, 0);
    // The index is turned into an id. No far index is given, so the far speaker falls back to
    // "identity".
    EXPECT_EQ (read.speakerIrId, "legacy-index-3");
    EXPECT_EQ (read.farSpeakerIrId, "identity");

    const auto& audio = read.audio;
    // The old depth of 10 octaves is not 0, which switches the envelope on.
    EXPECT_TRUE (audio.filterEnvelopeEnabled);
    // The first region that contains note 60 supplies the reference. "low" ends at 59, so "mid"
    // wins with 0.25, and "top" also contains the note but comes later.
    EXPECT_EQ (audio.filterEnvelopeDepthReference, 0.25f);
    // 1000 Hz raised by 2^(10 * 1 * 0.25) for both ends.
    EXPECT_FLOAT_EQ (audio.filterMinimumCutoffHz, 1000.0f * std::exp2 (2.5f));
    // A velocity minimum of 100 percent leaves no distance between the ends, so both come to about
    // 5657 Hz.
    EXPECT_FLOAT_EQ (audio.filterMaximumCutoffHz, 1000.0f * std::exp2 (2.5f));
    // With the envelope on, the old mode 0 moves up to 1. Reading the profile again must not move
    // it further, which the second half of the test checks.
    EXPECT_EQ (audio.filterVelocityMode, 1);
    // Neither curve is in the JSON, so both follow envelopeCurve. Release timing is absent too and
    // comes from the bf528a model, which gives 1.
    EXPECT_EQ (audio.envelopeDecayCurve, 0);
    EXPECT_EQ (audio.envelopeReleaseCurve, 0);
    EXPECT_EQ (audio.envelopeReleaseTiming, 1);
    EXPECT_EQ (audio.sampleInterpolationMode, 1);
    EXPECT_EQ (audio.sampleFirOrder, 3);
    EXPECT_EQ (audio.reducerSampleRateHz, 22051.0f);

    // The current form reads back to the same profile, with nothing migrated twice.
    const auto text = toText (read.toJson());
    const auto reread = readOrFail (parse (text));
    auto expected = read;
    // The legacy JSON sets no curvatures, and writing resolves them. The amplitude curves are
    // linear here and give 0, while the filter curves keep their defaults and give 5.
    expected.audio.ampAttackCurvature = 0.0f;
    expected.audio.ampDecayCurvature = 0.0f;
    expected.audio.ampReleaseCurvature = 0.0f;
    expected.audio.ampKneeCurvature = 0.0f;
    expected.audio.filterAttackCurvature = 5.0f;
    expected.audio.filterDecayCurvature = 5.0f;
    expected.audio.filterReleaseCurvature = 5.0f;
    expectSameProfile (reread, expected);
    EXPECT_EQ (toText (reread.toJson()), text);
}

TEST (PresetProfile, LegacyFormsSettleAfterOneReading)
{
    // Each older form is migrated once; what it is then written as reads back unchanged.
    const char* const legacyTexts[] = {
        // Schema 1 user preset: far speaker by index, the filter envelope off by depth 0, a
        // standard-model mapping without release timing, text where numbers belong.
        R"({ "schemaVersion": 1, "id": "u", "displayName": "U", "origin": "user",
             "sampleMapping": { "encryptedBankId": "b", "regions": [ { "encryptedObjectId": "s", "keyLow": "0", "keyHigh": 127 } ] },
             "audio": { "farIrIndex": 2, "filterEnvelopeAmountOctaves": 0, "attackMs": "12.5", "polyphony": 8 } })",
        // Current schema without filter endpoints and with a fixed-rate model.
        R"({ "schemaVersion": 2, "id": "v", "displayName": "V", "origin": "builtIn", "speakerIrId": "near",
             "farSpeakerIrId": "far", "reducerSampleRateFollowsHost": true,
             "sampleMapping": { "encryptedBankId": "b", "amplitudeEnvelopeModel": "bf528a" },
             "audio": { "filterEnvelopeEnabled": true, "filterEnvelopeCurve": 0, "filterVelocityMode": 2,
                        "sampleInterpolationMode": 4, "sampleFirOrder": 16, "reducerSampleRateHz": 11025.5 } })",
    };

    for (const auto* text : legacyTexts)
    {
        SCOPED_TRACE (text);
        // The first reading may change values, and the second may not. If the writer left out the
        // marker of the current form, here the minimum cutoff, the second reading would migrate
        // again and the texts would drift apart.
        const auto first = readOrFail (parse (text));
        const auto written = toText (first.toJson());
        const auto second = readOrFail (parse (written));
        EXPECT_EQ (toText (second.toJson()), written);
        // Equal texts only compare two writings. These lines compare the two records, so a value
        // that shifts once between the first writing and the second reading is found as well.
        EXPECT_EQ (second.audio.filterMinimumCutoffHz, first.audio.filterMinimumCutoffHz);
        EXPECT_EQ (second.audio.filterVelocityMode, first.audio.filterVelocityMode);
        EXPECT_EQ (second.speakerIrId, first.speakerIrId);
        EXPECT_EQ (second.farSpeakerIrId, first.farSpeakerIrId);
    }

    const auto user = readOrFail (parse (legacyTexts[0]));
    EXPECT_EQ (user.farSpeakerIrId, "legacy-index-2");
    EXPECT_EQ (user.speakerIrId, "identity");
    // A number given as text is converted, so "12.5" is accepted just as 12.5 would be.
    EXPECT_EQ (user.audio.attackMs, 12.5f);
    // The mapping names no model, so the standard one applies and an absent release timing becomes
    // 0.
    EXPECT_EQ (user.audio.envelopeReleaseTiming, 0);
    EXPECT_FALSE (user.audio.filterEnvelopeEnabled);
    // The text gives no cutoff, so the default settings are used, and with the envelope off
    // nothing raises the result above 9000.
    EXPECT_EQ (user.audio.filterMinimumCutoffHz, 9000.0f);

    const auto fixedRate = readOrFail (parse (legacyTexts[1]));
    // The same absent member gives 1 here, because the bf528a model is named.
    EXPECT_EQ (fixedRate.audio.envelopeReleaseTiming, 1);
    EXPECT_EQ (fixedRate.audio.filterEnvelopeDecayCurve, 0);
    // Mode 2 is already the highest target of the migration and stays, although this profile is
    // migrated and its envelope is on.
    EXPECT_EQ (fixedRate.audio.filterVelocityMode, 2);
    EXPECT_EQ (fixedRate.audio.sampleInterpolationMode, 1);
    // Only an order of 0 is replaced when mode 4 is converted, so 16 is kept.
    EXPECT_EQ (fixedRate.audio.sampleFirOrder, 16);
    EXPECT_EQ (fixedRate.audio.reducerSampleRateHz, 11026.0f);
    EXPECT_TRUE (fixedRate.reducerSampleRateFollowsHost);
}

TEST (PresetProfile, LegacyFilterMigrationCases)
{
    // The expected members hold the values after migration, and the others are put into the record
    // before it is written.
    struct Case
    {
        const char* name;
        std::vector<zep::SampleMappingRegion> regions;
        bool envelopeEnabled;
        int velocityMode;
        float expectedDepthReference;
        int expectedVelocityMode;
    };

    // Two rules are crossed here. The depth reference comes from the first region that contains
    // note 60, whether the envelope is on or off, and is held at 0.001 or more. The velocity mode
    // goes from 0 to 1 and from 1 to 2, stays at 2, and changes only when the envelope is on.
    const Case cases[] = {
        { "first region containing note 60 wins",
          { makeRegion (0, 59, 4.0f), makeRegion (60, 60, 3.0f), makeRegion (0, 127, 2.0f) },
          true,
          0,
          3.0f,
          1 },
        { "no region at note 60 keeps the value read", { makeRegion (61, 127, 4.0f) }, true, 1, 1.0f, 2 },
        { "exponential stays exponential", { makeRegion (0, 127, 1.0f) }, true, 2, 1.0f, 2 },
        { "envelope off leaves the velocity mode", { makeRegion (0, 127, 1.0f) }, false, 0, 1.0f, 0 },
        { "a zero multiplier is held at the smallest depth", { makeRegion (0, 127, 0.0f) }, true, 0, 0.001f, 1 },
        { "a large multiplier is within range", { makeRegion (0, 127, 16.0f) }, false, 0, 16.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PresetProfile profile;
        profile.id = "legacy";
        profile.displayName = "Legacy";
        profile.sampleMapping.encryptedBankId = "bank";
        profile.sampleMapping.regions = c.regions;
        profile.audio.filterEnvelopeEnabled = c.envelopeEnabled;
        profile.audio.filterVelocityMode = c.velocityMode;

        const auto json = profile.toJson();
        // The writer produces the current form, and taking out this one member makes the reader
        // treat the profile as legacy. The removal acts on json itself, because member returns a
        // reference into it.
        member (json, "audio").removeProperty ("filterMinimumCutoffHz");

        const auto read = readOrFail (json);
        EXPECT_EQ (read.audio.filterEnvelopeDepthReference, c.expectedDepthReference);
        EXPECT_EQ (read.audio.filterVelocityMode, c.expectedVelocityMode);
    }
}

TEST (PresetProfile, LegacyEndpointsAreDerivedFromTheOldFilterSettings)
{
    auto json = minimalProfileJson();
    auto& audio = member (json, "audio");
    // The minimal text contains this member to keep migration away, so it has to go before the
    // older settings have any effect.
    audio.removeProperty ("filterMinimumCutoffHz");
    audio.setProperty ("filterCutoffHz", 1000);
    audio.setProperty ("filterVelocityMinimumPercent", 50);
    // A maximum of 0 does not stop the migration, since only the minimum decides whether a profile
    // is legacy. It is replaced by the derived value.
    audio.setProperty ("filterMaximumCutoffHz", 0);

    const auto read = readOrFail (json);
    // The maximum is the old cutoff of 1000 Hz, and the minimum is 50 percent of it, 500 Hz.
    EXPECT_EQ (read.audio.filterMinimumCutoffHz, 500.0f);
    EXPECT_EQ (read.audio.filterMaximumCutoffHz, 1000.0f);

    // A present minimum, even 0, means the profile is not legacy.
    audio.setProperty ("filterMinimumCutoffHz", 0);
    // The reference still points into the same document, so the earlier settings remain and only
    // the minimum is new. The 0 stays in the record and is resolved when the profile is applied.
    EXPECT_EQ (readOrFail (json).audio.filterMinimumCutoffHz, 0.0f);
}

//==============================================================================
TEST (PresetProfile, MemberReadingCases)
{
    // Each case edits a fresh minimal document and then looks at the one or two fields it is
    // about, so a failure points to a single reading rule.
    struct Case
    {
        const char* name;
        std::function<void (juce::var&)> change;
        std::function<void (const PresetProfile&)> check;
    };

    // Returns an edit that runs later. It keeps the key as a pointer, which is fine for string
    // literals but would dangle for a temporary string.
    const auto audioMember = [] (const char* key, juce::var value)
    { return [key, value] (juce::var& json) { member (json, "audio").setProperty (key, value); }; };
    const auto topMember = [] (const char* key, juce::var value)
    { return [key, value] (juce::var& json) { json.getDynamicObject()->setProperty (key, value); }; };
    // Applies the first edit and then the second. The cases use it where one member changes how
    // another is read.
    const auto both = [] (std::function<void (juce::var&)> a, std::function<void (juce::var&)> b)
    {
        return [a, b] (juce::var& json)
        {
            a (json);
            b (json);
        };
    };
    const auto bf528a = [] (juce::var& json)
    { member (json, "sampleMapping").setProperty ("amplitudeEnvelopeModel", "bf528a"); };

    // Release timing has the least obvious rule. A JSON value of 1, 2 or 3 means 0, 1 or 2 in the
    // record whatever the model is, while 0 or no value takes the model's own timing: 0 for the
    // standard model and 1 for bf528a. So bf528a with 0 gives 1, and bf528a with 1 gives 0. A null
    // speaker id counts as absent and lets the index decide, and index 0 means "identity".
    const Case cases[] = {
        { "schema 1 reads as 2", topMember ("schemaVersion", 1), [] (auto& p) { EXPECT_EQ (p.schemaVersion, 2); } },
        { "origin builtIn", topMember ("origin", "builtIn"), [] (auto& p) { EXPECT_EQ (p.origin, 0); } },
        { "number as id text", topMember ("id", 42), [] (auto& p) { EXPECT_EQ (p.id, "42"); } },
        { "follow host switch",
          topMember ("reducerSampleRateFollowsHost", true),
          [] (auto& p) { EXPECT_TRUE (p.reducerSampleRateFollowsHost); } },
        { "speaker from index 3",
          audioMember ("irIndex", 3),
          [] (auto& p) { EXPECT_EQ (p.speakerIrId, "legacy-index-3"); } },
        { "far speaker from index 5",
          audioMember ("farIrIndex", 5),
          [] (auto& p) { EXPECT_EQ (p.farSpeakerIrId, "legacy-index-5"); } },
        { "speaker index 0 is identity",
          audioMember ("irIndex", 0),
          [] (auto& p) { EXPECT_EQ (p.speakerIrId, "identity"); } },
        { "null speaker id is legacy",
          both (audioMember ("irIndex", 2), topMember ("speakerIrId", juce::var())),
          [] (auto& p) { EXPECT_EQ (p.speakerIrId, "legacy-index-2"); } },
        { "speaker id wins over index",
          both (audioMember ("irIndex", 2), topMember ("speakerIrId", "cab")),
          [] (auto& p) { EXPECT_EQ (p.speakerIrId, "cab"); } },
        { "release timing absent, standard",
          [] (juce::var&) {},
          [] (auto& p) { EXPECT_EQ (p.audio.envelopeReleaseTiming, 0); } },
        { "release timing absent, bf528a", bf528a, [] (auto& p) { EXPECT_EQ (p.audio.envelopeReleaseTiming, 1); } },
        { "release timing 0, bf528a",
          both (bf528a, audioMember ("envelopeReleaseTiming", 0)),
          [] (auto& p) { EXPECT_EQ (p.audio.envelopeReleaseTiming, 1); } },
        { "release timing 1, bf528a",
          both (bf528a, audioMember ("envelopeReleaseTiming", 1)),
          [] (auto& p) { EXPECT_EQ (p.audio.envelopeReleaseTiming, 0); } },
        { "release timing 2",
          audioMember ("envelopeReleaseTiming", 2),
          [] (auto& p) { EXPECT_EQ (p.audio.envelopeReleaseTiming, 1); } },
        { "release timing 3",
          audioMember ("envelopeReleaseTiming", 3),
          [] (auto& p) { EXPECT_EQ (p.audio.envelopeReleaseTiming, 2); } },
        { "decay curve follows curve 0",
          audioMember ("envelopeCurve", 0),
          [] (auto& p) { EXPECT_EQ (p.audio.envelopeDecayCurve, 0); } },
        { "filter release curve follows curve 0",
          audioMember ("filterEnvelopeCurve", 0),
          [] (auto& p) { EXPECT_EQ (p.audio.filterEnvelopeReleaseCurve, 0); } },
        { "explicit decay curve stays",
          both (audioMember ("envelopeCurve", 0), audioMember ("envelopeDecayCurve", 1)),
          [] (auto& p) { EXPECT_EQ (p.audio.envelopeDecayCurve, 1); } },
        { "rate half rounds up",
          audioMember ("reducerSampleRateHz", 22050.5),
          [] (auto& p) { EXPECT_EQ (p.audio.reducerSampleRateHz, 22051.0f); } },
        { "rate below half rounds down",
          audioMember ("reducerSampleRateHz", 22050.4),
          [] (auto& p) { EXPECT_EQ (p.audio.reducerSampleRateHz, 22050.0f); } },
        { "legacy interpolation with order 0",
          both (audioMember ("sampleInterpolationMode", 4), audioMember ("sampleFirOrder", 0)),
          [] (auto& p)
          {
              // Mode 4 exists only in older presets. It is read as mode 1, and since an order of 0
              // sets no filter length, it is replaced by 3.
              EXPECT_EQ (p.audio.sampleInterpolationMode, 1);
              EXPECT_EQ (p.audio.sampleFirOrder, 3);
          } },
        { "legacy interpolation with order 8",
          both (audioMember ("sampleInterpolationMode", 4), audioMember ("sampleFirOrder", 8)),
          [] (auto& p)
          {
              EXPECT_EQ (p.audio.sampleInterpolationMode, 1);
              // An order that was set is not touched by the conversion.
              EXPECT_EQ (p.audio.sampleFirOrder, 8);
          } },
        { "other interpolation keeps order 0",
          audioMember ("sampleInterpolationMode", 2),
          [] (auto& p)
          {
              EXPECT_EQ (p.audio.sampleInterpolationMode, 2);
              // Order 0 is replaced only together with mode 4, so under mode 2 it is kept as it
              // is.
              EXPECT_EQ (p.audio.sampleFirOrder, 0);
          } },
        { "integer given as text",
          audioMember ("polyphony", "12"),
          [] (auto& p) { EXPECT_EQ (p.audio.polyphony, 12); } },
        { "null number keeps default",
          audioMember ("attackMs", juce::var()),
          [] (auto& p) { EXPECT_EQ (p.audio.attackMs, 5.0f); } },
        { "switch from a number",
          audioMember ("reverbEnabled", 1),
          [] (auto& p) { EXPECT_TRUE (p.audio.reverbEnabled); } },
        { "filter envelope switch 1",
          audioMember ("filterEnvelopeEnabled", 1),
          [] (auto& p) { EXPECT_TRUE (p.audio.filterEnvelopeEnabled); } },
        { "legacy filter depth 0",
          audioMember ("filterEnvelopeAmountOctaves", 0),
          [] (auto& p) { EXPECT_FALSE (p.audio.filterEnvelopeEnabled); } },
        { "output fields are not read",
          audioMember ("masterOutputDb", -12),
          [] (auto& p) { EXPECT_EQ (p.audio.masterOutputDb, 0.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new document for each case is required, because the edits change the shared object in
        // place.
        auto json = minimalProfileJson();
        c.change (json);
        c.check (readOrFail (json));
    }
}

TEST (PresetProfile, RefusalsKeepTheOutputAndNameTheFault)
{
    // The message is compared in full. A case therefore proves not only that the input is refused
    // but also which check refused it, and a changed wording has to be changed here as well.
    struct Case
    {
        const char* name;
        std::function<void (juce::var&)> change;
        const char* message;
    };

    const auto setMember = [] (const char* object, const char* key, juce::var value)
    {
        return [object, key, value] (juce::var& json)
        {
            // A null object name selects the root, so one helper serves both top-level members and
            // those of "audio" or "sampleMapping". The named object must be present in the minimal
            // document.
            auto* target = object == nullptr ? json.getDynamicObject() : &member (json, object);
            target->setProperty (key, value);
        };
    };
    const auto removeMember = [] (const char* key)
    { return [key] (juce::var& json) { json.getDynamicObject()->removeProperty (key); }; };
    // Assigns a new value to the case's own variable, which replaces the document as a whole
    // instead of editing the object inside it.
    const auto replaceRoot = [] (juce::var value) { return [value] (juce::var& json) { json = value; }; };
    const auto regionWith = [] (const char* key, juce::var value)
    {
        return [key, value] (juce::var& json)
        {
            // The raw pointer is handed to a juce::var two statements later, and from then on its
            // reference count owns the object. The region is valid apart from the member under
            // test, so that member must cause the refusal.
            auto* region = new juce::DynamicObject();
            region->setProperty ("encryptedObjectId", "key");
            region->setProperty (key, value);
            member (json, "sampleMapping").setProperty ("regions", juce::Array<juce::var>{ juce::var (region) });
        };
    };

    // One character more than an id may have. Each takes three bytes in UTF-8, and an id of 256
    // such characters is accepted further down, so the limit counts characters and not bytes.
    const juce::String longText = juce::String::repeatedString (juce::String::fromUTF8 ("音"), 257);
    constexpr auto idsRequired = "Preset id, displayName, and near/far speaker IR ids are required";
    constexpr auto outOfRange = "Preset audio values are out of range";

    // Some of these differ from what the reading cases allow. A null number keeps its default, but
    // a null filter envelope switch is refused, and that switch takes 1 but not 0.5. A fractional
    // polyphony is refused and not cut to 1. The value 1.0e40 lies above the largest float, about
    // 3.4e38, so it cannot be stored and counts as out of range.
    const Case cases[] = {
        { "id an object",
          setMember (nullptr, "id", juce::var (new juce::DynamicObject())),
          "JSON object or array where a value is expected: id" },
        { "audio number an array",
          setMember ("audio", "decayMs", juce::Array<juce::var>{ 1 }),
          "JSON object or array where a value is expected: decayMs" },
        { "root is an array", replaceRoot (juce::Array<juce::var>{}), "Preset JSON root must be an object" },
        { "root is text", replaceRoot ("preset"), "Preset JSON root must be an object" },
        { "origin missing", removeMember ("origin"), "Preset origin must be builtIn or user" },
        { "origin capitalised", setMember (nullptr, "origin", "User"), "Preset origin must be builtIn or user" },
        { "origin as number", setMember (nullptr, "origin", 0), "Preset origin must be builtIn or user" },
        { "audio missing", removeMember ("audio"), "Preset requires sampleMapping and audio objects" },
        { "audio an array",
          setMember (nullptr, "audio", juce::Array<juce::var>{}),
          "Preset requires sampleMapping and audio objects" },
        { "sampleMapping missing", removeMember ("sampleMapping"), "Sample mapping JSON must be an object" },
        { "sampleMapping text", setMember (nullptr, "sampleMapping", "bank"), "Sample mapping JSON must be an object" },
        { "unknown envelope model",
          setMember ("sampleMapping", "amplitudeEnvelopeModel", "standard"),
          "Unknown amplitude envelope model" },
        { "mapping region velocity 0", regionWith ("velocityLow", 0), "sampleMapping contains an invalid region" },
        { "mapping without bank",
          setMember ("sampleMapping", "encryptedBankId", "  "),
          "sampleMapping.encryptedBankId is required" },
        { "filter switch 0.5", setMember ("audio", "filterEnvelopeEnabled", 0.5), "Invalid filter envelope switch" },
        { "filter switch null",
          setMember ("audio", "filterEnvelopeEnabled", juce::var()),
          "Invalid filter envelope switch" },
        { "release timing 4", setMember ("audio", "envelopeReleaseTiming", 4), "Invalid release timing" },
        { "release timing -1", setMember ("audio", "envelopeReleaseTiming", -1), "Invalid release timing" },
        { "release timing 1.5", setMember ("audio", "envelopeReleaseTiming", 1.5), "Invalid release timing" },
        { "speaker id a number",
          setMember (nullptr, "speakerIrId", 42),
          "Preset speakerIrId must be a string when present" },
        { "far speaker id an array",
          setMember (nullptr, "farSpeakerIrId", juce::Array<juce::var>{}),
          "Preset farSpeakerIrId must be a string when present" },
        { "schema absent", removeMember ("schemaVersion"), "Unsupported preset schema version" },
        { "schema 3", setMember (nullptr, "schemaVersion", 3), "Unsupported preset schema version" },
        { "empty speaker id", setMember (nullptr, "speakerIrId", ""), idsRequired },
        { "blank id", setMember (nullptr, "id", " \t"), idsRequired },
        { "id of 257 characters", setMember (nullptr, "id", longText), idsRequired },
        { "display name missing", removeMember ("displayName"), idsRequired },
        { "attack below range", setMember ("audio", "attackMs", 0.05), outOfRange },
        { "polyphony above range", setMember ("audio", "polyphony", 257), outOfRange },
        { "polyphony fractional", setMember ("audio", "polyphony", 1.5), outOfRange },
        { "number beyond float", setMember ("audio", "lfoRateHz", 1.0e40), outOfRange },
        { "text that is no number", setMember ("audio", "releaseMs", "abc"), outOfRange },
        { "velocity exponent below 0.1", setMember ("audio", "velocityExponent", 0.0999), outOfRange },
        { "knee ratio above 0.95", setMember ("audio", "envelopeDecayKneeRatio", 0.951), outOfRange },
        { "curvature below -1", setMember ("audio", "ampAttackCurvature", -1.5), outOfRange },
        { "irIndex 16", setMember ("audio", "irIndex", 16), outOfRange },
        { "origin checked before audio",
          [] (juce::var& json)
          {
              // Both members are missing, so the message shows which check comes first. Moving the
              // check for "audio" ahead of the one for the origin would break this case.
              json.getDynamicObject()->removeProperty ("origin");
              json.getDynamicObject()->removeProperty ("audio");
          },
          "Preset origin must be builtIn or user" },
    };

    // A built-in profile differs from a default one in many places. An output that was reset to
    // defaults, or filled in part before the fault was found, would therefore not pass as
    // unchanged.
    const auto sentinel = zep::createBuiltInPresetProfiles()[1];

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto json = minimalProfileJson();
        c.change (json);

        // A fresh copy for each case, so that damage done by one refusal is not carried into the
        // next.
        auto output = sentinel;
        const auto result = PresetProfile::fromJson (json, output);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), c.message);
        // A caller can read straight into a profile that is in use, because a refusal leaves it as
        // it was.
        expectSameProfile (output, sentinel);
    }
}

TEST (PresetProfile, RangeBoundariesAreInclusive)
{
    struct Case
    {
        const char* key;
        double value;
        bool valid;
    };

    // Some limits have no exact float form. 0.01 stored as a float is about 0.0099999998, slightly
    // below the limit as a double, so comparing the stored float with a double minimum would
    // refuse a value that has to be accepted. The integer rows also show that 99.5 is refused
    // although it lies between two accepted values.
    const Case cases[] = {
        { "velocityExponent", 0.1, true },
        { "envelopeDecayKneeRatio", 0.95, true },
        { "filterEnvelopeDecayKneeRatio", 0.95, true },
        { "lfoRateHz", 0.01, true },
        { "filterEnvelopeDepthReference", 0.001, true },
        { "filterEnvelopeDepthReference", 64.0, true },
        { "masterGainDb", 12.0, true },
        { "masterGainDb", 12.01, false },
        { "polyphony", 256, true },
        { "polyphony", 0, false },
        { "reducerSampleRateHz", 192000, true },
        { "reducerSampleRateHz", 3999, false },
        { "sampleInterpolationMode", 3, true },
        { "sampleFirOrder", 33, false },
        { "envelopeTimeVelocityPercent", 99, true },
        { "envelopeTimeVelocityPercent", 99.5, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + juce::String (c.value));
        auto json = minimalProfileJson();
        member (json, "audio").setProperty (c.key, c.value);
        // A default profile will do here, since only the outcome of the reading is checked and not
        // its values.
        PresetProfile output;
        EXPECT_EQ (PresetProfile::fromJson (json, output).wasOk(), c.valid);
    }
}

TEST (PresetProfile, ValidationChecksTheRecordItself)
{
    auto valid = makeFullyVoicedProfile();
    // These faults are placed in the record and not in JSON, so they reach validate without any
    // conversion by the reader.
    struct Case
    {
        const char* name;
        std::function<void (PresetProfile&)> change;
        const char* message;
    };

    // The record has stricter rules than the JSON. Schema 1 and release timing 3 are both accepted
    // by the reader, which turns them into 2 and 2, but neither may stand in a record. NaN
    // compares false with both limits, so a test that only looks for values below or above the
    // range would let it pass.
    const Case cases[] = {
        { "schema 1 in the record", [] (auto& p) { p.schemaVersion = 1; }, "Unsupported preset schema version" },
        { "display name of 1025 characters",
          [] (auto& p) { p.displayName = juce::String::repeatedString ("n", 1025); },
          "Preset id, displayName, and near/far speaker IR ids are required" },
        { "release timing 3 in the record",
          [] (auto& p) { p.audio.envelopeReleaseTiming = 3; },
          "Preset audio values are out of range" },
        { "NaN sustain",
          [] (auto& p) { p.audio.sustain = std::numeric_limits<float>::quiet_NaN(); },
          "Preset audio values are out of range" },
        { "infinite decay",
          [] (auto& p) { p.audio.decayMs = std::numeric_limits<float>::infinity(); },
          "Preset audio values are out of range" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto profile = valid;
        c.change (profile);
        EXPECT_EQ (profile.validate().getErrorMessage(), c.message);
    }

    // The longest texts that are still accepted, again in characters of three bytes each.
    auto boundary = valid;
    boundary.displayName = juce::String::repeatedString (juce::String::fromUTF8 ("名"), 1024);
    boundary.id = juce::String::repeatedString (juce::String::fromUTF8 ("名"), 256);
    // The master output level is not one of the sound parameters, so validation does not look at
    // it and even 1000 is accepted.
    boundary.audio.masterOutputDb = 1000.0f;
    EXPECT_TRUE (boundary.validate().wasOk());
}

//==============================================================================
namespace
{
/** Records the parameter changes and gestures a processor reports, in order. */
struct ParameterEventLog final : juce::AudioProcessorListener
{
    explicit ParameterEventLog (juce::AudioProcessor& processorToWatch) : processor (processorToWatch)
    {
        processor.addListener (this);
    }

    ~ParameterEventLog() override { processor.removeListener (this); }

    // The processor reports a parameter by index, and the log needs its id. The cast is not
    // checked, so the watched processor may hold only ranged parameters.
    juce::String idOf (int index) const
    {
        return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->getParameterID();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.add ("set " + idOf (index));
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + idOf (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + idOf (index));
    }
    // The base class declares this one pure virtual, so it needs a body even though such changes
    // are not recorded.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    juce::StringArray events;
};

// Lists all keys for the first kind, then all keys for the next. With "begin", "set" and "end"
// this makes 3 * 98 = 294 entries, where each gesture is open before the first value is written
// and stays open until the last one is.
juce::StringArray expectedEvents (std::initializer_list<const char*> kinds)
{
    juce::StringArray events;

    for (const auto* kind : kinds)
        for (const auto& key : zep::getPresetAudioKeys())
            events.add (juce::String (kind) + " " + key.id);

    return events;
}

// The raw value is the plain one and not the normalised one. The id must exist in the tree,
// because an unknown one gives a null pointer here.
float storedPlainValue (juce::AudioProcessorValueTreeState& tree, const char* id)
{
    return tree.getRawParameterValue (id)->load();
}

/** What a parameter holds after being set to a plain value: snapped and clamped by its range. */
float snappedPlainValue (juce::AudioProcessorValueTreeState& tree, const char* id, float value)
{
    // The range may have steps, so the tree can hold a slightly different number from the one
    // written. Sending the expected value through the same two conversions allows an exact
    // comparison instead of a tolerance.
    auto* parameter = tree.getParameter (id);
    return parameter->convertFrom0to1 (parameter->convertTo0to1 (value));
}
} // namespace

TEST (PresetProfileApply, WritesTheNinetyEightValuesAndLeavesTheOutputSettings)
{
    zep::test::ParameterTreeHost host;
    auto& tree = host.getTree();
    // The outputs get values of their own before the profile is applied. If they were left at
    // their defaults, a reset to the defaults could not be told from leaving them alone.
    host.setValue (zep::ParameterIds::masterOutputDb, -20.0f);
    host.setValue (zep::ParameterIds::outputLimiterEnabled, 0.0f);
    host.setValue (zep::ParameterIds::outputLimiterThresholdDb, -6.0f);
    host.setValue (zep::ParameterIds::aboutSecretEnabled, 1.0f);
    const auto outputsBefore =
        std::array<float, 4>{ storedPlainValue (tree, zep::ParameterIds::masterOutputDb),
                              storedPlainValue (tree, zep::ParameterIds::outputLimiterEnabled),
                              storedPlainValue (tree, zep::ParameterIds::outputLimiterThresholdDb),
                              storedPlainValue (tree, zep::ParameterIds::aboutSecretEnabled) };

    auto profile = makeFullyVoicedProfile();
    // The rate is used only when the profile does not follow the host. 31999.6 is not a whole
    // number, so the test can also see the rounding.
    profile.reducerSampleRateFollowsHost = false;
    profile.audio.reducerSampleRateHz = 31999.6f;

    // Created after the four writes above, so the log starts empty and shows only what applyTo
    // does.
    ParameterEventLog log (host);
    const auto result = profile.applyTo (tree, false);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // One write for each key in list order, and no gestures. A write to an output setting would
    // appear here as an extra entry.
    EXPECT_EQ (log.events, expectedEvents ({ "set" }));

    for (const auto& key : zep::getPresetAudioKeys())
    {
        SCOPED_TRACE (key.id);
        const auto* field = zep::findSnapshotField (key.id);
        float expected = 0.0f;

        // Takes the expected number straight from the record, by the same table of fields that
        // filled it. This works because the profile has its curvatures set and avoids
        // interpolation mode 4, so nothing but the rate is resolved on the way.
        switch (field->kind)
        {
            case zep::SnapshotFieldKind::floatValue:
                expected = profile.audio.*(field->floatMember);
                break;
            case zep::SnapshotFieldKind::integerValue:
                expected = (float) (profile.audio.*(field->integerMember));
                break;
            case zep::SnapshotFieldKind::boolValue:
                expected = profile.audio.*(field->boolMember) ? 1.0f : 0.0f;
                break;
        }

        // The one value that is written differently from how it is stored: 31999.6 is rounded to
        // 32000.
        if (juce::String (key.id) == zep::ParameterIds::reducerSampleRateHz)
            expected = 32000.0f;

        EXPECT_EQ (storedPlainValue (tree, key.id), snappedPlainValue (tree, key.id, expected));
    }

    EXPECT_EQ (storedPlainValue (tree, zep::ParameterIds::masterOutputDb), outputsBefore[0]);
    EXPECT_EQ (storedPlainValue (tree, zep::ParameterIds::outputLimiterEnabled), outputsBefore[1]);
    EXPECT_EQ (storedPlainValue (tree, zep::ParameterIds::outputLimiterThresholdDb), outputsBefore[2]);
    EXPECT_EQ (storedPlainValue (tree, zep::ParameterIds::aboutSecretEnabled), outputsBefore[3]);
}

TEST (PresetProfileApply, GesturesWrapAllWritesOnlyWhenAsked)
{
    zep::test::ParameterTreeHost host;
    const auto profile = zep::createBuiltInPresetProfiles()[0];

    ParameterEventLog log (host);
    ASSERT_TRUE (profile.applyTo (host.getTree(), true).wasOk());
    // The gestures enclose the writes as a block. A begin and end around each single write would
    // give the same number of events but fail this comparison.
    EXPECT_EQ (log.events, expectedEvents ({ "begin", "set", "end" }));

    // The tree already holds these values, yet each one must be written and reported again.
    log.events.clear();
    ASSERT_TRUE (profile.applyTo (host.getTree(), false).wasOk());
    EXPECT_EQ (log.events, expectedEvents ({ "set" }));
}

TEST (PresetProfileApply, DerivedParametersGetTheirResolvedValues)
{
    // Each case names one parameter and the plain value it must hold after the profile is applied.
    struct Case
    {
        const char* name;
        std::function<void (PresetProfile&)> change;
        const char* id;
        float expected;
    };

    // An unset curvature of -1 looks at the curve of its own stage: 1 takes the curvature of its
    // envelope, and 0 gives 0. The release is the exception, as timing 1 gives 0 even under curve
    // 1. A curvature that was set is used as it is, so 2.5 stays under a linear curve. A cutoff
    // end of 0 is derived from the old settings, and a stored one is kept.
    const Case cases[] = {
        { "curvature -1 under exponential curve",
          [] (auto& p)
          {
              p.audio.ampAttackCurvature = -1.0f;
              p.audio.envelopeCurve = 1;
              p.audio.envelopeCurvature = 7.0f;
          },
          "ampAttackCurvature",
          7.0f },
        { "curvature -1 under linear curve",
          [] (auto& p)
          {
              p.audio.ampDecayCurvature = -1.0f;
              p.audio.envelopeDecayCurve = 0;
          },
          "ampDecayCurvature",
          0.0f },
        { "knee curvature follows the knee curve",
          [] (auto& p)
          {
              p.audio.ampKneeCurvature = -1.0f;
              p.audio.envelopeDecayKneeCurve = 1;
              p.audio.envelopeCurvature = 4.0f;
          },
          "ampKneeCurvature",
          4.0f },
        { "release curvature under fixed rate",
          [] (auto& p)
          {
              p.audio.ampReleaseCurvature = -1.0f;
              p.audio.envelopeReleaseCurve = 1;
              p.audio.envelopeReleaseTiming = 1;
          },
          "ampReleaseCurvature",
          0.0f },
        { "release curvature under fixed time",
          [] (auto& p)
          {
              p.audio.ampReleaseCurvature = -1.0f;
              p.audio.envelopeReleaseCurve = 1;
              p.audio.envelopeReleaseTiming = 0;
              p.audio.envelopeCurvature = 3.0f;
          },
          "ampReleaseCurvature",
          3.0f },
        { "set curvature is kept",
          [] (auto& p)
          {
              p.audio.filterDecayCurvature = 2.5f;
              p.audio.filterEnvelopeDecayCurve = 0;
          },
          "filterDecayCurvature",
          2.5f },
        { "filter curvature follows its envelope",
          [] (auto& p)
          {
              p.audio.filterReleaseCurvature = -1.0f;
              p.audio.filterEnvelopeReleaseCurve = 1;
              p.audio.filterEnvelopeCurvature = 9.0f;
          },
          "filterReleaseCurvature",
          9.0f },
        { "derived minimum cutoff",
          [] (auto& p)
          {
              p.audio.filterMinimumCutoffHz = 0.0f;
              p.audio.filterCutoffHz = 1000.0f;
              p.audio.filterVelocityMinimumPercent = 50.0f;
              // With the envelope off, nothing raises the derived cutoff, so 50 percent of 1000 Hz
              // gives 500 Hz.
              p.audio.filterEnvelopeEnabled = false;
          },
          "filterMinimumCutoffHz",
          500.0f },
        { "derived maximum cutoff",
          [] (auto& p)
          {
              p.audio.filterMaximumCutoffHz = 0.0f;
              p.audio.filterCutoffHz = 1000.0f;
              p.audio.filterEnvelopeEnabled = false;
          },
          "filterMaximumCutoffHz",
          1000.0f },
        { "stored maximum cutoff",
          [] (auto& p) { p.audio.filterMaximumCutoffHz = 12000.0f; },
          "filterMaximumCutoffHz",
          12000.0f },
        { "release timing as the choice index",
          [] (auto& p) { p.audio.envelopeReleaseTiming = 2; },
          "envelopeReleaseTiming",
          2.0f },
        { "legacy interpolation mode",
          [] (auto& p) { p.audio.sampleInterpolationMode = 4; },
          "sampleInterpolationMode",
          1.0f },
        { "legacy interpolation FIR order",
          [] (auto& p)
          {
              p.audio.sampleInterpolationMode = 4;
              p.audio.sampleFirOrder = 0;
          },
          "sampleFirOrder",
          3.0f },
        { "FIR order kept with other modes",
          [] (auto& p)
          {
              p.audio.sampleInterpolationMode = 2;
              p.audio.sampleFirOrder = 0;
          },
          "sampleFirOrder",
          0.0f },
        { "following the host",
          [] (auto& p)
          {
              // The stored rate is passed over and 192000 is written, the same number whatever the
              // profile holds.
              p.reducerSampleRateFollowsHost = true;
              p.audio.reducerSampleRateHz = 22050.0f;
          },
          "reducerSampleRateHz",
          192000.0f },
        { "rate rounded half away from zero",
          [] (auto& p) { p.audio.reducerSampleRateHz = 22050.5f; },
          "reducerSampleRateHz",
          22051.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new tree for each case, so that a value left by an earlier one cannot make a later one
        // pass.
        zep::test::ParameterTreeHost host;
        PresetProfile profile;
        // applyTo validates first, so the id, the display name and the bank id are needed before
        // any case can reach its parameter.
        profile.id = "p";
        profile.displayName = "P";
        profile.sampleMapping.encryptedBankId = "bank";
        c.change (profile);

        ASSERT_TRUE (profile.applyTo (host.getTree(), false).wasOk());
        EXPECT_EQ (storedPlainValue (host.getTree(), c.id), snappedPlainValue (host.getTree(), c.id, c.expected));
    }
}

TEST (PresetProfileApply, FollowingTheHostKeepsTheStoredRateInJson)
{
    auto profile = makeFullyVoicedProfile();
    profile.reducerSampleRateFollowsHost = true;
    profile.audio.reducerSampleRateHz = 22050.0f;
    // Following the host affects the parameter and not the saved number, so switching it off later
    // brings back 22050. The temporary JSON lives until the end of the statement, long enough for
    // the reference that member returns.
    EXPECT_EQ ((double) member (profile.toJson(), "audio").getProperty ("reducerSampleRateHz"), 22050.0);
}

namespace
{
/** Every sound parameter but the last, as plain floats. */
juce::AudioProcessorValueTreeState::ParameterLayout createIncompleteLayout()
{
    // The last parameter is the one to leave out, because a step that looked up and wrote one
    // parameter at a time would have changed all the others before it noticed.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    const auto& keys = zep::getPresetAudioKeys();

    // Adding 1 to the index instead of taking 1 from the size avoids wrapping round if the list
    // were empty. The wide range means that no value of a profile is clamped.
    for (std::size_t i = 0; i + 1 < keys.size(); ++i)
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID{ keys[i].id, 1 },
                                                                 keys[i].id,
                                                                 juce::NormalisableRange<float> (-200000.0f, 200000.0f),
                                                                 0.0f));

    return layout;
}
} // namespace

TEST (PresetProfileApply, MissingParameterFailsBeforeAnythingIsWritten)
{
    zep::test::ParameterTreeHost host (createIncompleteLayout());
    ParameterEventLog log (host);

    const auto result = zep::createBuiltInPresetProfiles()[0].applyTo (host.getTree(), true);
    // The name is that of the last key in the list, so it has to be changed when another key takes
    // that place.
    EXPECT_EQ (result.getErrorMessage(), "APVTS layout is missing parameter: saturationOutputDb");
    // Gestures were asked for, so an empty log also shows that none was opened before the lookup
    // failed.
    EXPECT_TRUE (log.events.isEmpty());

    for (const auto& key : zep::getPresetAudioKeys())
    {
        // The parameter that was left out has no raw value, so the pointer is null for it. The
        // others must still be at their default of 0.
        if (auto* value = host.getTree().getRawParameterValue (key.id))
        {
            EXPECT_EQ (value->load(), 0.0f) << key.id;
        }
    }
}

TEST (PresetProfileApply, InvalidProfileTouchesNothing)
{
    zep::test::ParameterTreeHost host;
    auto profile = zep::createBuiltInPresetProfiles()[0];
    // Sustain 2 is above its range. Validation has to come before the first gesture, or the host
    // would see an edit that never takes place.
    profile.audio.sustain = 2.0f;

    ParameterEventLog log (host);
    EXPECT_EQ (profile.applyTo (host.getTree(), true).getErrorMessage(), "Preset audio values are out of range");
    EXPECT_TRUE (log.events.isEmpty());
}

//==============================================================================
TEST (BuiltInPresetProfiles, CarryExactlyTheTabledValues)
{
    struct Expected
    {
        const char* id;
        const char* displayName;
        const char* bankId;
        const char* sampleId;
        // Applied to a default snapshot, so it lists only what sets this sound apart.
        std::function<void (zep::ParameterSnapshot&)> voicing;
    };

    const Expected expected[] = {
        { "builtin.classic-plastic",
          "经典塑料电子琴",
          "factory.classic-toy.v1",
          "classic-key-c4",
          [] (auto& a)
          {
              a.attackMs = 2.0f;
              a.decayMs = 90.0f;
              a.sustain = 0.72f;
              a.releaseMs = 110.0f;
              a.envelopeQuantizationLevels = 16;
              a.lfoWaveform = 0;
              a.lfoPitchQuantizationCents = 25;
              a.lfoRateHz = 5.5f;
              a.lfoDelayMs = 180.0f;
              a.lfoPmdCents = 12.0f;
              a.lfoAmd = 0.05f;
              a.filterCutoffHz = 6200.0f;
              a.filterQ = 0.65f;
              a.velocityCurve = 3;
              a.velocitySensitivity = 0.15f;
              a.irWet = 0.72f;
              a.reducerSampleRateHz = 16000.0f;
              a.reducerBitDepth = 8;
              a.saturationDriveDb = 10.0f;
              a.saturationMix = 0.7f;
          } },
        { "builtin.entry-keyboard",
          "入门电子琴",
          "factory.entry-keyboard.v1",
          "entry-key-c4",
          [] (auto& a)
          {
              a.attackMs = 5.0f;
              a.decayMs = 180.0f;
              a.sustain = 0.82f;
              a.releaseMs = 360.0f;
              a.envelopeQuantizationLevels = 32;
              a.lfoWaveform = 1;
              a.lfoPitchQuantizationCents = 0;
              a.lfoRateHz = 5.0f;
              a.lfoDelayMs = 250.0f;
              a.lfoPmdCents = 5.0f;
              a.lfoAmd = 0.03f;
              a.filterCutoffHz = 9800.0f;
              a.filterQ = 0.65f;
              a.velocityCurve = 0;
              a.velocitySensitivity = 0.65f;
              a.irWet = 0.48f;
              a.reducerSampleRateHz = 32000.0f;
              a.reducerBitDepth = 12;
              a.saturationDriveDb = 5.0f;
              a.saturationMix = 0.35f;
          } },
        { "builtin.modern-online",
          "现代网络电子琴",
          "factory.modern-online.v1",
          "modern-key-c4",
          [] (auto& a)
          {
              a.attackMs = 8.0f;
              a.decayMs = 240.0f;
              a.sustain = 0.88f;
              a.releaseMs = 520.0f;
              a.envelopeQuantizationLevels = 0;
              a.lfoWaveform = 0;
              a.lfoPitchQuantizationCents = 0;
              a.lfoRateHz = 5.0f;
              a.lfoDelayMs = 0.0f;
              a.lfoPmdCents = 0.0f;
              a.lfoAmd = 0.0f;
              a.filterCutoffHz = 13200.0f;
              a.filterQ = 0.65f;
              a.velocityCurve = 0;
              a.velocitySensitivity = 0.85f;
              a.irWet = 0.3f;
              a.reducerSampleRateHz = 44100.0f;
              a.reducerBitDepth = 16;
              a.saturationDriveDb = 2.5f;
              a.saturationMix = 0.2f;
          } },
    };

    const auto profiles = zep::createBuiltInPresetProfiles();
    // Must be an assertion that stops the test, as the loop uses the same index for the table,
    // which has three rows.
    ASSERT_EQ (profiles.size(), 3u);

    for (std::size_t i = 0; i < profiles.size(); ++i)
    {
        const auto& profile = profiles[i];
        const auto& want = expected[i];
        SCOPED_TRACE (want.id);

        EXPECT_TRUE (profile.validate().wasOk());
        EXPECT_EQ (profile.schemaVersion, 2);
        EXPECT_EQ (profile.id, want.id);
        // The table holds UTF-8 bytes, which have to be decoded as such before they can be
        // compared.
        EXPECT_EQ (profile.displayName, juce::String::fromUTF8 (want.displayName));
        EXPECT_EQ (profile.origin, 0);
        EXPECT_EQ (profile.speakerIrId, "identity");
        EXPECT_EQ (profile.farSpeakerIrId, "identity");
        EXPECT_FALSE (profile.reducerSampleRateFollowsHost);

        // The three profiles share this region except for the sample id. The loop runs over 42000
        // - 12000 = 30000 frames, so the crossfade of 256 takes up only a small part of it.
        zep::SampleMappingRegion region;
        region.encryptedObjectId = want.sampleId;
        region.keyLow = 0;
        region.keyHigh = 127;
        region.velocityLow = 1;
        region.velocityHigh = 127;
        region.rootMidiNote = 60;
        region.gainDb = -3.0f;
        region.loopEnabled = true;
        region.loopStartFrame = 12000;
        region.loopEndFrame = 42000;
        region.loopCrossfadeFrames = 256;
        zep::SampleMappingConfiguration mapping;
        mapping.encryptedBankId = want.bankId;
        mapping.regions.push_back (region);
        // The comparison covers the whole mapping, so the envelope model and key response must be
        // at their defaults too, and there may be no second region.
        EXPECT_TRUE (profile.sampleMapping == mapping);

        zep::ParameterSnapshot audio;
        want.voicing (audio);
        // Any field that the voicing does not set has to equal its default. A change to a default
        // therefore changes the built-in sounds without failing here, while an extra value in a
        // profile does fail.
        EXPECT_TRUE (profile.audio == audio);
    }
}
