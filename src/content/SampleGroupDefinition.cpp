/*
 * Groups presets that share the same sample mapping and checks that a given set of groups fits a
 * given set of presets. Classification walks the presets in order, compares a hash of each mapping
 * and then the mapping itself with the groups found so far, and joins or opens a group. Validation
 * goes the other way, from groups to presets, and requires each preset to be claimed exactly once
 * by a group with an equal mapping. The two public functions wrap these steps in
 * runWithProjectFailures, which receives the messages for running out of memory and for unexpected
 * failures.
 */
#include "content/SampleGroupDefinition.h"

#include "content/ProjectChecks.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace zep
{
namespace
{
// Measured in UTF-8 bytes, not characters: a name in Chinese characters of three bytes each
// reaches the limit after 341 of them.
constexpr std::size_t maximumGroupNameBytes = 1024;

using StringSet = std::unordered_set<juce::String>;

/** A hash that equal mappings share (-0 and 0 hash alike; a NaN equals nothing anyway), so that
    classification compares whole mappings only where the hashes agree: with many presets of
    thousands of regions, comparing every preset with every group field by field takes seconds.
*/
class MappingFingerprint
{
public:
    // A field may be hashed only if mapping equality compares it; otherwise equal mappings could
    // get different hashes and end up in separate groups. Leaving a compared field out is harmless
    // to the result and only costs more full comparisons.
    explicit MappingFingerprint (const SampleMappingConfiguration& mapping)
    {
        add ((std::uint64_t) mapping.encryptedBankId.hash());
        add (mapping.regions.size());

        for (const auto& region : mapping.regions)
        {
            add ((std::uint64_t) region.encryptedObjectId.hash());
            add ((std::uint64_t) region.releaseObjectId.hash());

            // The flag is cast so that the list has a single element type. Going through 32
            // unsigned bits avoids sign extension: -1 is added as 4294967295.
            for (const auto value : { region.keyLow,
                                      region.keyHigh,
                                      region.velocityLow,
                                      region.velocityHigh,
                                      region.rootMidiNote,
                                      region.coarseTuneSemitones,
                                      (std::int32_t) region.loopEnabled,
                                      region.loopStartFrame,
                                      region.loopEndFrame,
                                      region.loopCrossfadeFrames })
                add ((std::uint64_t) (std::uint32_t) value);

            for (const auto value : { region.tuneCents,
                                      region.gainDb,
                                      region.volumeEnvelopeAttackMultiplier,
                                      region.volumeEnvelopeDecayMultiplier,
                                      region.volumeEnvelopeSustainMultiplier,
                                      region.volumeEnvelopeReleaseMultiplier,
                                      region.filterEnvelopeAttackMultiplier,
                                      region.filterEnvelopeDecayMultiplier,
                                      region.filterEnvelopeSustainMultiplier,
                                      region.filterEnvelopeReleaseMultiplier,
                                      region.filterCutoffMultiplier,
                                      region.filterEnvelopeDepthMultiplier,
                                      region.filterResonanceMultiplier })
                addNumber (value);
        }

        add ((std::uint64_t) mapping.amplitudeEnvelopeModel);
        addNumber (mapping.keyResponse.lowKeyDbPerOctave);
        add ((std::uint64_t) (std::uint32_t) mapping.keyResponse.referenceMidi);
        addNumber (mapping.keyResponse.highPassHz);
    }

    std::uint64_t get() const noexcept { return hash; }

private:
    // Mixes in the hash so far, so the order of the calls matters and the same regions in another
    // order normally hash differently. Unsigned arithmetic wraps by definition, so overflow is
    // harmless here.
    void add (std::uint64_t value) noexcept { hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2); }

    void addNumber (float value) noexcept
    {
        // -0.0f compares equal to 0.0f but has another bit pattern; replacing it with 0.0f gives
        // both the same hash, as equality demands.
        const auto canonical = value == 0.0f ? 0.0f : value;
        std::uint32_t bits = 0;
        // Copying the bytes reads the float's bits without breaking the aliasing rules, as a
        // pointer cast would.
        std::memcpy (&bits, &canonical, sizeof (bits));
        add ((std::uint64_t) bits);
    }

    std::uint64_t hash = 0;
};

// Groups appear in the order in which their mapping first occurs. Presets with mappings A, B, A
// give sample-group.1 with the first and third preset and sample-group.2 with the second.
juce::Result classifyUnguarded (const std::vector<PresetProfile>& presets,
                                std::vector<SampleGroupDefinition>& groups,
                                std::uint64_t groupLimit)
{
    if (presets.empty())
        return failWithProjectPrefix ("cannot classify sample groups without presets");

    std::vector<SampleGroupDefinition> derived;
    std::vector<std::uint64_t> fingerprints;
    // There can be no more groups than presets, so a very large limit does not reserve memory that
    // could not be used.
    const auto expectedGroups = (std::size_t) std::min<std::uint64_t> (presets.size(), groupLimit);
    derived.reserve (expectedGroups);
    fingerprints.reserve (expectedGroups);

    for (const auto& preset : presets)
    {
        const auto fingerprint = MappingFingerprint (preset.sampleMapping).get();
        auto match = derived.begin();

        // The hash test comes first and skips the costly comparison for most differing mappings.
        // Equal hashes prove nothing, so the mappings are still compared in full.
        for (; match != derived.end(); ++match)
            if (fingerprints[(std::size_t) (match - derived.begin())] == fingerprint
                && match->mapping == preset.sampleMapping)
                break;

        if (match != derived.end())
        {
            match->presetIds.push_back (preset.id);
            continue;
        }

        // Tested only when a new group is needed: with a limit of 2, further presets may still
        // join the two groups, and only a third distinct mapping fails.
        if ((std::uint64_t) derived.size() >= groupLimit)
            return failWithProjectPrefix ("automatic sample-group classification exceeds its limit");

        // Taken before the push, so numbering starts at 1. Ids depend on preset order, and
        // reordering the presets can renumber the groups.
        const auto number = juce::String ((juce::uint64) derived.size() + 1);
        SampleGroupDefinition group;
        group.id = "sample-group." + number;
        group.displayName = juce::String::fromUTF8 ("采样组 ") + number;
        group.mapping = preset.sampleMapping;
        group.presetIds.push_back (preset.id);
        derived.push_back (std::move (group));
        // Pushed together with the group, because the search above finds a group's hash by the
        // group's index.
        fingerprints.push_back (fingerprint);
    }

    // The caller's vector is replaced only here, so a failure or an exception earlier leaves it as
    // it was.
    groups = std::move (derived);
    return juce::Result::ok();
}

juce::Result validateUnguarded (const std::vector<SampleGroupDefinition>& groups,
                                const std::vector<PresetProfile>& presets,
                                std::uint64_t groupLimit)
{
    if (groups.empty() || (std::uint64_t) groups.size() > groupLimit)
        return failWithProjectPrefix ("sample group count is invalid");

    // The first preset of each id is the one whose mapping a group must carry.
    std::unordered_map<juce::String, std::size_t> firstPresetWithId;
    firstPresetWithId.reserve (presets.size());

    for (std::size_t i = 0; i < presets.size(); ++i)
        firstPresetWithId.emplace (presets[i].id, i);

    StringSet groupIds;
    StringSet claimedPresetIds;
    groupIds.reserve (groups.size());
    claimedPresetIds.reserve (presets.size());

    for (const auto& group : groups)
    {
        const auto nameIsBounded =
            group.displayName.trim().isNotEmpty() && group.displayName.getNumBytesAsUTF8() <= maximumGroupNameBytes;

        // The insertion comes last and fails on an id already seen. A name of spaces alone is
        // refused, while its length is measured untrimmed.
        if (!isBoundedStableId (group.id) || !nameIsBounded || !groupIds.insert (group.id).second)
            return failWithProjectPrefix ("sample group ids/names must be bounded and unique");

        if (const auto result = validateSampleMapping (group.mapping); result.failed())
            return failWithProjectPrefix ("sample group mapping is invalid: " + result.getErrorMessage());

        if (group.presetIds.size() > presets.size())
            return failWithProjectPrefix ("sample group references too many presets");

        for (const auto& presetId : group.presetIds)
        {
            // Claiming across all groups also catches a repeat within this one.
            const auto preset = firstPresetWithId.find (presetId);

            // An unknown id stops the test before the insertion, so claimedPresetIds holds only
            // ids that exist among the presets.
            if (preset == firstPresetWithId.end() || !claimedPresetIds.insert (presetId).second)
                return failWithProjectPrefix ("sample group contains an unknown or duplicate preset id");

            if (!(presets[preset->second].sampleMapping == group.mapping))
                return failWithProjectPrefix ("sample group mapping disagrees with a referenced preset");
        }
    }

    // Claimed ids are known and distinct, so equal counts mean no preset was left out. Two presets
    // sharing an id also fail here: they can yield only one claim for a count of two.
    if (claimedPresetIds.size() != presets.size())
        return failWithProjectPrefix ("every preset must belong to exactly one sample group");

    return juce::Result::ok();
}
} // namespace

// Because the work builds its result in a local vector, a failed allocation midway does not leave
// groups half filled.
juce::Result classifySampleGroups (const std::vector<PresetProfile>& presets,
                                   std::vector<SampleGroupDefinition>& groups,
                                   std::uint64_t groupLimit)
{
    return runWithProjectFailures ([&] { return classifyUnguarded (presets, groups, groupLimit); },
                                   "out of memory while classifying sample groups",
                                   "unexpected failure while classifying sample groups");
}

juce::Result validateSampleGroups (const std::vector<SampleGroupDefinition>& groups,
                                   const std::vector<PresetProfile>& presets,
                                   std::uint64_t groupLimit)
{
    return runWithProjectFailures ([&] { return validateUnguarded (groups, presets, groupLimit); },
                                   "out of memory while validating sample groups",
                                   "unexpected failure while validating sample groups");
}
} // namespace zep
