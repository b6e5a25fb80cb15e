/*
 * Converts sample mappings to and from JSON and checks their values against fixed ranges. Tables
 * tie each numeric JSON key to a region field through a pointer to member, and the writer, the
 * reader and the range check loop over them, so that key, default and field stay together. Reading
 * and checking are separate steps: sampleMappingFromJson may succeed with values out of range, and
 * validateSampleMapping is what refuses them. The table order is also the order in which members
 * are written.
 */
#include "content/SampleMapping.h"

#include "content/JsonValueRules.h"
#include "content/KeyResponseJson.h"

#include <array>
#include <cmath>

namespace zep
{
namespace
{
const juce::Identifier bankIdKey ("encryptedBankId");
const juce::Identifier keyResponseKey ("keyResponse");
const juce::Identifier modelKey ("amplitudeEnvelopeModel");
const juce::Identifier regionsKey ("regions");
const char* const bf528aName = "bf528a";

// Ties a JSON key to a region field, which the loops reach as region.*(row.member). The table
// holds no limits, so a new integer field needs a row and also its own range test in
// isValidRegion.
struct IntegerMember
{
    const char* key;
    std::int32_t SampleMappingRegion::*member;
    // Repeats the initialiser in SampleMappingRegion. Change both together, or a region read
    // without this member would differ from a default-built one.
    std::int32_t fallback;
};

struct FloatMember
{
    const char* key;
    float SampleMappingRegion::*member;
    float fallback;
    // The inclusive upper bound that isValidRegion applies to the multipliers; their lower bound
    // is 0 for the whole table.
    float limit;
};

// In the JSON order, which puts the loop last.
constexpr std::array<IntegerMember, 6> rangeIntegers{ {
    { "keyLow", &SampleMappingRegion::keyLow, 0 },
    { "keyHigh", &SampleMappingRegion::keyHigh, 127 },
    { "velocityLow", &SampleMappingRegion::velocityLow, 1 },
    { "velocityHigh", &SampleMappingRegion::velocityHigh, 127 },
    { "rootMidiNote", &SampleMappingRegion::rootMidiNote, 60 },
    { "coarseTuneSemitones", &SampleMappingRegion::coarseTuneSemitones, 0 },
} };

// The limit of 0 is not read for these two: their ranges reach below zero, so isValidRegion spells
// them out as -1200 to 1200 cents and -120 to 24 dB.
constexpr std::array<FloatMember, 2> tuningFloats{ {
    { "tuneCents", &SampleMappingRegion::tuneCents, 0.0f, 0.0f },
    { "gainDb", &SampleMappingRegion::gainDb, 0.0f, 0.0f },
} };

// The limits are inclusive: an attack multiplier of 10.0 passes and 10.5 fails, while a cutoff
// multiplier may go up to 16.0.
constexpr std::array<FloatMember, 11> multipliers{ {
    { "volumeEnvelopeAttackMultiplier", &SampleMappingRegion::volumeEnvelopeAttackMultiplier, 1.0f, 10.0f },
    { "volumeEnvelopeDecayMultiplier", &SampleMappingRegion::volumeEnvelopeDecayMultiplier, 1.0f, 10.0f },
    { "volumeEnvelopeSustainMultiplier", &SampleMappingRegion::volumeEnvelopeSustainMultiplier, 1.0f, 10.0f },
    { "volumeEnvelopeReleaseMultiplier", &SampleMappingRegion::volumeEnvelopeReleaseMultiplier, 1.0f, 10.0f },
    { "filterEnvelopeAttackMultiplier", &SampleMappingRegion::filterEnvelopeAttackMultiplier, 1.0f, 10.0f },
    { "filterEnvelopeDecayMultiplier", &SampleMappingRegion::filterEnvelopeDecayMultiplier, 1.0f, 10.0f },
    { "filterEnvelopeSustainMultiplier", &SampleMappingRegion::filterEnvelopeSustainMultiplier, 1.0f, 10.0f },
    { "filterEnvelopeReleaseMultiplier", &SampleMappingRegion::filterEnvelopeReleaseMultiplier, 1.0f, 10.0f },
    { "filterCutoffMultiplier", &SampleMappingRegion::filterCutoffMultiplier, 1.0f, 16.0f },
    { "filterEnvelopeDepthMultiplier", &SampleMappingRegion::filterEnvelopeDepthMultiplier, 1.0f, 16.0f },
    { "filterResonanceMultiplier", &SampleMappingRegion::filterResonanceMultiplier, 1.0f, 16.0f },
} };

// Kept apart from the other integers because loopEnabled is written between the multipliers and
// these three.
constexpr std::array<IntegerMember, 3> loopIntegers{ {
    { "loopStartFrame", &SampleMappingRegion::loopStartFrame, 0 },
    { "loopEndFrame", &SampleMappingRegion::loopEndFrame, 0 },
    { "loopCrossfadeFrames", &SampleMappingRegion::loopCrossfadeFrames, 0 },
} };

/** The identifiers of a table's keys, in its order. */
template <typename Member, std::size_t size>
std::array<juce::Identifier, size> identifiersOf (const std::array<Member, size>& members)
{
    std::array<juce::Identifier, size> identifiers;

    for (std::size_t i = 0; i < size; ++i)
        identifiers[i] = juce::Identifier (members[i].key);

    return identifiers;
}

/** The keys of a region, made once: making an identifier looks its text up in the framework's
    string pool, and every region read or written names all of them.
*/
struct RegionKeys
{
    juce::Identifier encryptedObjectId{ "encryptedObjectId" };
    juce::Identifier releaseObjectId{ "releaseObjectId" };
    juce::Identifier loopEnabled{ "loopEnabled" };
    // Entry i of each key array belongs to row i of its table; the loops index both with the same
    // i.
    std::array<juce::Identifier, rangeIntegers.size()> rangeIntegerKeys = identifiersOf (rangeIntegers);
    std::array<juce::Identifier, tuningFloats.size()> tuningFloatKeys = identifiersOf (tuningFloats);
    std::array<juce::Identifier, multipliers.size()> multiplierKeys = identifiersOf (multipliers);
    std::array<juce::Identifier, loopIntegers.size()> loopIntegerKeys = identifiersOf (loopIntegers);
};

const RegionKeys& getRegionKeys()
{
    // Built on the first call instead of at program start. The language lets one thread build it
    // while others wait, and it is constant afterwards.
    static const RegionKeys keys;
    return keys;
}

juce::var regionToJson (const SampleMappingRegion& region)
{
    const auto& keys = getRegionKeys();
    // The Ptr owns the object until the returned var takes its own reference, so the object is
    // freed if something in between throws.
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty (keys.encryptedObjectId, region.encryptedObjectId);
    object->setProperty (keys.releaseObjectId, juce::String());

    for (std::size_t i = 0; i < rangeIntegers.size(); ++i)
        object->setProperty (keys.rangeIntegerKeys[i], region.*(rangeIntegers[i].member));

    // Widening a float to double is exact, so the JSON value holds the same number as the region.
    for (std::size_t i = 0; i < tuningFloats.size(); ++i)
        object->setProperty (keys.tuningFloatKeys[i], (double) (region.*(tuningFloats[i].member)));

    for (std::size_t i = 0; i < multipliers.size(); ++i)
        object->setProperty (keys.multiplierKeys[i], (double) (region.*(multipliers[i].member)));

    object->setProperty (keys.loopEnabled, region.loopEnabled);

    for (std::size_t i = 0; i < loopIntegers.size(); ++i)
        object->setProperty (keys.loopIntegerKeys[i], region.*(loopIntegers[i].member));

    return juce::var (object.get());
}

// Stops at the first member that cannot be read and leaves its message in error. The region may be
// half filled by then, so the caller must discard it, as sampleMappingFromJson does with its local
// one.
bool readRegion (const juce::DynamicObject& object, SampleMappingRegion& region, juce::String& error)
{
    const auto& keys = getRegionKeys();

    if (!readTextRule (object, keys.encryptedObjectId, {}, region.encryptedObjectId, error))
        return false;

    for (std::size_t i = 0; i < rangeIntegers.size(); ++i)
        if (!readIntegerRule (
                object, keys.rangeIntegerKeys[i], rangeIntegers[i].fallback, region.*(rangeIntegers[i].member), error))
            return false;

    // The reading order differs from the writing order. It has no effect on a good region, but
    // decides which message is reported when several members are bad.
    for (std::size_t i = 0; i < loopIntegers.size(); ++i)
        if (!readIntegerRule (
                object, keys.loopIntegerKeys[i], loopIntegers[i].fallback, region.*(loopIntegers[i].member), error))
            return false;

    for (std::size_t i = 0; i < tuningFloats.size(); ++i)
        if (!readNumberRule (
                object, keys.tuningFloatKeys[i], tuningFloats[i].fallback, region.*(tuningFloats[i].member), error))
            return false;

    for (std::size_t i = 0; i < multipliers.size(); ++i)
        if (!readNumberRule (
                object, keys.multiplierKeys[i], multipliers[i].fallback, region.*(multipliers[i].member), error))
            return false;

    return readSwitchRule (object, keys.loopEnabled, false, region.loopEnabled, error);
}

// Both bounds are inclusive. NaN and the infinities fail, whatever the bounds.
bool isWithin (float value, float low, float high) noexcept
{
    return std::isfinite (value) && value >= low && value <= high;
}

bool isValidRegion (const SampleMappingRegion& region) noexcept
{
    // length() counts characters, not bytes, so an id of 256 characters passes whatever its size
    // in UTF-8.
    if (region.encryptedObjectId.isEmpty() || region.encryptedObjectId.length() > 256
        || region.releaseObjectId.length() > 256)
        return false;

    // Each chain tests the bounds and the order at once: keys 60 to 60 pass as a single-key
    // region, 60 to 59 fail. Velocity starts at 1 because a MIDI note-on with velocity 0 means
    // note-off.
    if (!(0 <= region.keyLow && region.keyLow <= region.keyHigh && region.keyHigh <= 127)
        || !(1 <= region.velocityLow && region.velocityLow <= region.velocityHigh && region.velocityHigh <= 127)
        || region.rootMidiNote < 0 || region.rootMidiNote > 127 || region.coarseTuneSemitones < -48
        || region.coarseTuneSemitones > 48)
        return false;

    if (!isWithin (region.tuneCents, -1200.0f, 1200.0f) || !isWithin (region.gainDb, -120.0f, 24.0f))
        return false;

    for (const auto& number : multipliers)
        if (!isWithin (region.*(number.member), 0.0f, number.limit))
            return false;

    // Applies with the loop off too; the default zeros pass.
    if (region.loopStartFrame < 0 || region.loopEndFrame < 0 || region.loopCrossfadeFrames < 0)
        return false;

    if (region.loopEnabled)
    {
        // The work is done in 64 bits because doubling a large 32-bit crossfade would overflow.
        // The crossfade must stay below half the loop: for frames 100 to 200 the length is 100, so
        // 49 passes (98 < 100) and 50 fails. A loop of the minimum length 2 allows no crossfade
        // but 0.
        const auto length = (std::int64_t) region.loopEndFrame - region.loopStartFrame;

        if (length < 2 || 2 * (std::int64_t) region.loopCrossfadeFrames >= length)
            return false;
    }

    return true;
}
} // namespace

juce::var sampleMappingToJson (const SampleMappingConfiguration& mapping)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty (bankIdKey, mapping.encryptedBankId);
    object->setProperty (keyResponseKey, keyResponseToJson (mapping.keyResponse));

    // The standard model is expressed by leaving the member out, which the reader turns back into
    // the default.
    if (mapping.amplitudeEnvelopeModel == AmplitudeEnvelopeModel::bf528a)
        object->setProperty (modelKey, bf528aName);

    juce::Array<juce::var> regions;
    regions.ensureStorageAllocated ((int) mapping.regions.size());

    for (const auto& region : mapping.regions)
        regions.add (regionToJson (region));

    object->setProperty (regionsKey, std::move (regions));
    return juce::var (object.get());
}

juce::Result sampleMappingFromJson (const juce::var& json, SampleMappingConfiguration& mapping)
{
    const auto* object = json.getDynamicObject();

    if (object == nullptr)
        return juce::Result::fail ("Sample mapping JSON must be an object");

    // Everything is read into this local value and moved to the output in the last step, so that
    // an early return cannot leave the caller with half a mapping.
    SampleMappingConfiguration result;
    juce::String error;

    if (!readTextRule (*object, bankIdKey, {}, result.encryptedBankId, error))
        return juce::Result::fail (error);

    // A member that is present must read bf528a. Even the text "standard" is refused, since that
    // model is stated by absence.
    if (object->hasProperty (modelKey))
    {
        if (object->getProperty (modelKey).toString() != bf528aName)
            return juce::Result::fail ("Unknown amplitude envelope model");

        result.amplitudeEnvelopeModel = AmplitudeEnvelopeModel::bf528a;
    }

    if (auto keyResponse = keyResponseFromJson (object->getProperty (keyResponseKey), result.keyResponse);
        keyResponse.failed())
        return keyResponse;

    // Without an array here the region list stays empty, and validateSampleMapping accepts an
    // empty list.
    if (const auto* regions = object->getProperty (regionsKey).getArray())
    {
        // Tested before the reserve, so that an oversized array is refused without allocating for
        // it. 4096 regions pass, 4097 fail.
        if ((std::size_t) regions->size() > maximumSampleMappingRegions)
            return juce::Result::fail ("Sample mapping contains too many regions");

        result.regions.reserve ((std::size_t) regions->size());

        for (const auto& entry : *regions)
        {
            const auto* regionObject = entry.getDynamicObject();

            if (regionObject == nullptr)
                return juce::Result::fail ("sampleMapping.regions must contain objects");

            // A fresh region for each entry, so that no value carries over from the entry before.
            SampleMappingRegion region;

            if (!readRegion (*regionObject, region, error))
                return juce::Result::fail (error);

            result.regions.push_back (std::move (region));
        }
    }

    mapping = std::move (result);
    return juce::Result::ok();
}

// Reports the first rule broken, in the order key response, bank id, region count, regions. The
// message for a bad region does not say which one it was.
juce::Result validateSampleMapping (const SampleMappingConfiguration& mapping)
{
    const auto& response = mapping.keyResponse;

    if (!isWithin (response.lowKeyDbPerOctave, 0.0f, 24.0f) || response.referenceMidi < 0
        || response.referenceMidi > 127 || !isWithin (response.highPassHz, 0.0f, 2000.0f))
        return juce::Result::fail ("Invalid sample-group key response");

    // Trimming serves the emptiness test alone. The id is kept with its spaces, which count
    // towards the 256 characters and towards the comparison with the bank's id.
    if (mapping.encryptedBankId.trim().isEmpty() || mapping.encryptedBankId.length() > 256)
        return juce::Result::fail ("sampleMapping.encryptedBankId is required");

    // Repeats the reader's limit for mappings that were built in code and did not come through
    // sampleMappingFromJson.
    if (mapping.regions.size() > maximumSampleMappingRegions)
        return juce::Result::fail ("sampleMapping contains too many regions");

    for (const auto& region : mapping.regions)
        if (!isValidRegion (region))
            return juce::Result::fail ("sampleMapping contains an invalid region");

    return juce::Result::ok();
}
} // namespace zep
