/*
 * Checks three things about zep sample mappings: how two mappings compare, how presets are sorted
 * into groups by equal mapping, and how a stored group list is checked against its presets. The
 * builders in the unnamed namespace give small mappings, presets and groups, and the tests then
 * alter single fields. Equality carries the rest: classifySampleGroups puts presets together when
 * their mappings compare equal, and validateSampleGroups expects a group's mapping to equal that
 * of the presets it names. Most tests run a table of named cases and compare the full error text,
 * so the wording and the order of the checks are pinned too.
 */
#include "content/SampleGroupDefinition.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace
{
// Holds exactly one region, so tests can reach it as regions[0]. Fields not set here keep their
// defaults, which makes two calls with the same id compare equal.
zep::SampleMappingConfiguration makeMapping (const juce::String& sampleId, int rootNote = 60)
{
    zep::SampleMappingRegion region;
    region.encryptedObjectId = sampleId;
    region.rootMidiNote = rootNote;

    zep::SampleMappingConfiguration mapping;
    mapping.encryptedBankId = "bank";
    mapping.regions.push_back (region);
    return mapping;
}

zep::PresetProfile makePreset (const juce::String& id, const zep::SampleMappingConfiguration& mapping)
{
    zep::PresetProfile preset;
    preset.id = id;
    preset.displayName = id;
    preset.sampleMapping = mapping;
    return preset;
}

// Stores the mapping as given, without comparing it to any preset, so a test can build a group
// that disagrees with its presets on purpose.
zep::SampleGroupDefinition makeGroup (const juce::String& id,
                                      const zep::SampleMappingConfiguration& mapping,
                                      std::vector<juce::String> presetIds)
{
    zep::SampleGroupDefinition group;
    group.id = id;
    group.displayName = "Group " + id;
    group.mapping = mapping;
    group.presetIds = std::move (presetIds);
    return group;
}

// Well above the largest result here, 21 groups, so the limit plays no part except in cases that
// pass a smaller one of their own.
constexpr std::uint64_t groupLimit = 256;
} // namespace

//==============================================================================
TEST (SampleMappingEquality, ComparesEveryFieldWithFloatSemantics)
{
    struct Case
    {
        const char* name;
        // Applied to one of two equal mappings; the NaN case applies it to both.
        std::function<void (zep::SampleMappingConfiguration&)> change;
        bool equal;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "unchanged", [] (auto&) {}, true },
        { "tune 0 against -0", [] (auto& m) { m.regions[0].tuneCents = -0.0f; }, true },
        { "NaN gain on both sides", [nan] (auto& m) { m.regions[0].gainDb = nan; }, false },
        { "bank id", [] (auto& m) { m.encryptedBankId = "other"; }, false },
        { "bank id letter case", [] (auto& m) { m.encryptedBankId = "Bank"; }, false },
        { "region count", [] (auto& m) { m.regions.push_back (m.regions[0]); }, false },
        { "release object id", [] (auto& m) { m.regions[0].releaseObjectId = "r"; }, false },
        { "loop crossfade", [] (auto& m) { m.regions[0].loopCrossfadeFrames = 1; }, false },
        { "resonance multiplier", [] (auto& m) { m.regions[0].filterResonanceMultiplier = 2.0f; }, false },
        { "envelope model", [] (auto& m) { m.amplitudeEnvelopeModel = zep::AmplitudeEnvelopeModel::bf528a; }, false },
        { "key response reference", [] (auto& m) { m.keyResponse.referenceMidi = 61; }, false },
        { "key response high-pass", [] (auto& m) { m.keyResponse.highPassHz = 1.0f; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Built anew for each case, so one case's change can't leak into the next.
        auto a = makeMapping ("s");
        auto b = makeMapping ("s");
        c.change (b);

        // The name prefix selects this step, so it must survive a renaming of the case. Without it
        // NaN would be compared with the default gain, which is unequal as well, and the test
        // would still pass without covering NaN on both sides.
        if (juce::String (c.name).startsWith ("NaN"))
            c.change (a);

        // Compared in both directions, so an operator that looks at one side only, for example at
        // its region count, is caught.
        EXPECT_EQ (a == b, c.equal);
        EXPECT_EQ (b == a, c.equal);
    }

    // A mapping with a NaN isn't even equal to itself. A shortcut that compares addresses or raw
    // bytes first would break this, and raw bytes would also tell 0 from -0.
    auto withNan = makeMapping ("s");
    withNan.regions[0].gainDb = nan;
    EXPECT_FALSE (withNan == withNan);
}

//==============================================================================
TEST (SampleGroupClassification, GroupsInOrderOfFirstPreset)
{
    // 25 presets: five share one mapping, the other twenty are pairwise distinct.
    std::vector<zep::PresetProfile> presets;
    std::vector<juce::String> sharedIds;

    for (int i = 0; i < 25; ++i)
    {
        const auto id = "preset." + juce::String (i);
        // True for 2, 7, 12, 17 and 22. These five form one group and the other twenty one each,
        // which gives the 21 groups expected below.
        const auto shares = i % 5 == 2;
        presets.push_back (makePreset (id, makeMapping (shares ? "shared" : "own-" + juce::String (i))));

        if (shares)
            sharedIds.push_back (id);
    }

    std::vector<zep::SampleGroupDefinition> groups;
    // An assertion rather than an expectation, because the lines below index into the list and
    // must not run on a short one.
    ASSERT_TRUE (zep::classifySampleGroups (presets, groups, groupLimit).wasOk());
    ASSERT_EQ (groups.size(), 21u);

    EXPECT_EQ (groups[0].id, "sample-group.1");
    // The text is not ASCII, so it has to pass through fromUTF8; the plain juce::String
    // constructor for char pointers expects ASCII. The number is the same one-based number as in
    // the id.
    EXPECT_EQ (groups[0].displayName, juce::String::fromUTF8 ("采样组 1"));
    EXPECT_EQ (groups[0].presetIds, std::vector<juce::String>{ "preset.0" });
    // Presets 0 and 1 open groups 1 and 2, and preset 2 is the first with the shared mapping, so
    // that group comes third. Presets 7, 12, 17 and 22 join it later without moving it, in preset
    // order.
    EXPECT_EQ (groups[2].id, "sample-group.3");
    EXPECT_EQ (groups[2].presetIds, sharedIds);
    EXPECT_TRUE (groups[2].mapping == presets[2].sampleMapping);
    EXPECT_EQ (groups[20].id, "sample-group.21");
    EXPECT_EQ (groups[20].displayName, juce::String::fromUTF8 ("采样组 21"));
    EXPECT_EQ (groups[20].presetIds, std::vector<juce::String>{ "preset.24" });

    // Whatever classification produces must pass validation against the same presets.
    EXPECT_TRUE (zep::validateSampleGroups (groups, presets, groupLimit).wasOk());
}

TEST (SampleGroupClassification, EqualityDecidesSharing)
{
    // The default tune is compared with -0.0f, which is equal under float rules, so "a" and "b"
    // land in one group.
    auto negativeZero = makeMapping ("s");
    negativeZero.regions[0].tuneCents = -0.0f;
    // "c" and "d" carry copies of the same mapping, yet NaN differs from itself, so neither can
    // join the other. With the group of "a" and "b" that makes three.
    auto nanGain = makeMapping ("s");
    nanGain.regions[0].gainDb = std::numeric_limits<float>::quiet_NaN();

    const std::vector<zep::PresetProfile> presets{ makePreset ("a", makeMapping ("s")),
                                                   makePreset ("b", negativeZero),
                                                   makePreset ("c", nanGain),
                                                   makePreset ("d", nanGain) };

    std::vector<zep::SampleGroupDefinition> groups;
    ASSERT_TRUE (zep::classifySampleGroups (presets, groups, groupLimit).wasOk());
    ASSERT_EQ (groups.size(), 3u);
    EXPECT_EQ (groups[0].presetIds, (std::vector<juce::String>{ "a", "b" }));
    EXPECT_EQ (groups[1].presetIds, std::vector<juce::String>{ "c" });
    EXPECT_EQ (groups[2].presetIds, std::vector<juce::String>{ "d" });
}

TEST (SampleGroupClassification, FailuresLeaveTheListAlone)
{
    struct Case
    {
        const char* name;
        std::vector<zep::PresetProfile> presets;
        std::uint64_t limit;
        const char* message;
    };

    // In the last case "a" and "c" share a mapping, so the first three presets need two groups and
    // just fit the limit of 2. Preset "d" needs a third and fails after groups have already been
    // formed, which is where a half-built result could show up in the output.
    const Case cases[] = {
        { "no presets", {}, groupLimit, "ZEP project: cannot classify sample groups without presets" },
        { "limit 0",
          { makePreset ("a", makeMapping ("s")) },
          0,
          "ZEP project: automatic sample-group classification exceeds its limit" },
        { "third mapping over a limit of 2",
          { makePreset ("a", makeMapping ("1")),
            makePreset ("b", makeMapping ("2")),
            makePreset ("c", makeMapping ("1")),
            makePreset ("d", makeMapping ("3")) },
          2,
          "ZEP project: automatic sample-group classification exceeds its limit" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A marker entry in the output list: after a failure it must still be there, alone,
        // neither cleared nor joined by partial results.
        std::vector<zep::SampleGroupDefinition> groups{ makeGroup ("kept", makeMapping ("k"), { "x" }) };
        EXPECT_EQ (zep::classifySampleGroups (c.presets, groups, c.limit).getErrorMessage(), c.message);
        ASSERT_EQ (groups.size(), 1u);
        EXPECT_EQ (groups[0].id, "kept");
    }
}

//==============================================================================
TEST (SampleGroupValidation, StoredGroupsAreCheckedAgainstThePresets)
{
    const auto one = makeMapping ("one");
    const auto two = makeMapping ("two");
    // "a" and "b" have equal mappings and "c" has another, so a complete list puts "a" and "b"
    // under mapping one and "c" under mapping two.
    const std::vector<zep::PresetProfile> presets{ makePreset ("a", one),
                                                   makePreset ("b", one),
                                                   makePreset ("c", two) };

    struct Case
    {
        const char* name;
        std::vector<zep::SampleGroupDefinition> groups;
        std::uint64_t limit;
        const char* message; // null: valid
    };

    // Spaces alone count as blank.
    auto unnamed = makeGroup ("g2", two, { "c" });
    unnamed.displayName = "  ";
    // The character takes three bytes in UTF-8, so 342 of them make 1026 bytes and 341 plus one
    // ASCII letter make exactly 1024. Both names are far below 1024 characters, so the pair shows
    // that the bound counts bytes and that 1024 itself is allowed.
    auto longName = makeGroup ("g2", two, { "c" });
    longName.displayName = juce::String::repeatedString (juce::String::fromUTF8 ("组"), 342); // 1026 bytes
    auto fullName = makeGroup ("g2", two, { "c" });
    fullName.displayName = juce::String::repeatedString (juce::String::fromUTF8 ("组"), 341) + "x"; // 1024 bytes
    // The changed mapping also differs from that of preset "c", but the expected message is about
    // the region, so a mapping's own validity is checked before it is compared with presets.
    auto invalidMapping = makeGroup ("g2", two, { "c" });
    invalidMapping.mapping.regions[0].velocityLow = 0;

    // Several cases break more than one rule and so fix the order of checks. The ids "a", "b",
    // "a", "b" repeat, but four ids for three presets are refused for their count first. The list
    // with "z" also leaves out "b" and "c", yet the unknown id is reported, not the missing
    // presets. The empty group "g3" repeats the mapping of "g2", so two groups may hold equal
    // mappings.
    const Case cases[] = {
        { "valid", { makeGroup ("g1", one, { "a", "b" }), makeGroup ("g2", two, { "c" }) }, groupLimit, nullptr },
        { "equal display names",
          { makeGroup ("g1", one, { "a", "b" }),
            [&]
            {
                // makeGroup derives "Group g1" for the first group, so both now show the same
                // name. Ids have to be unique, display names don't.
                auto g = makeGroup ("g2", two, { "c" });
                g.displayName = "Group g1";
                return g;
            }() },
          groupLimit,
          nullptr },
        { "display name of 1024 bytes", { makeGroup ("g1", one, { "a", "b" }), fullName }, groupLimit, nullptr },
        { "an empty group besides",
          { makeGroup ("g1", one, { "a", "b" }), makeGroup ("g2", two, { "c" }), makeGroup ("g3", two, {}) },
          groupLimit,
          nullptr },
        { "no groups", {}, groupLimit, "ZEP project: sample group count is invalid" },
        { "more groups than the limit",
          { makeGroup ("g1", one, { "a", "b" }), makeGroup ("g2", two, { "c" }) },
          1,
          "ZEP project: sample group count is invalid" },
        { "duplicate group ids",
          { makeGroup ("g1", one, { "a", "b" }), makeGroup ("g1", two, { "c" }) },
          groupLimit,
          "ZEP project: sample group ids/names must be bounded and unique" },
        { "blank group id",
          { makeGroup (" ", one, { "a", "b" }), makeGroup ("g2", two, { "c" }) },
          groupLimit,
          "ZEP project: sample group ids/names must be bounded and unique" },
        { "blank display name",
          { makeGroup ("g1", one, { "a", "b" }), unnamed },
          groupLimit,
          "ZEP project: sample group ids/names must be bounded and unique" },
        { "display name of 1026 bytes",
          { makeGroup ("g1", one, { "a", "b" }), longName },
          groupLimit,
          "ZEP project: sample group ids/names must be bounded and unique" },
        { "invalid mapping",
          { makeGroup ("g1", one, { "a", "b" }), invalidMapping },
          groupLimit,
          "ZEP project: sample group mapping is invalid: sampleMapping contains an invalid region" },
        { "more ids than presets",
          { makeGroup ("g1", one, { "a", "b", "a", "b" }) },
          groupLimit,
          "ZEP project: sample group references too many presets" },
        { "unknown preset",
          { makeGroup ("g1", one, { "a", "z" }) },
          groupLimit,
          "ZEP project: sample group contains an unknown or duplicate preset id" },
        { "preset twice in a group",
          { makeGroup ("g1", one, { "a", "a" }) },
          groupLimit,
          "ZEP project: sample group contains an unknown or duplicate preset id" },
        { "preset in two groups",
          { makeGroup ("g1", one, { "a", "b" }), makeGroup ("g2", two, { "c", "a" }) },
          groupLimit,
          "ZEP project: sample group contains an unknown or duplicate preset id" },
        { "mapping disagrees",
          { makeGroup ("g1", one, { "a", "b" }), makeGroup ("g2", one, { "c" }) },
          groupLimit,
          "ZEP project: sample group mapping disagrees with a referenced preset" },
        { "preset in no group",
          { makeGroup ("g1", one, { "a", "b" }) },
          groupLimit,
          "ZEP project: every preset must belong to exactly one sample group" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = zep::validateSampleGroups (c.groups, presets, c.limit);

        if (c.message == nullptr)
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        else
            EXPECT_EQ (result.getErrorMessage(), c.message);
    }
}
