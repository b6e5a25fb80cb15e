// Sample-mapping JSON from outside (host state, project catalogues, preset files): the strict
// parser, the reader and the validator.
#include "FuzzInvariants.h"
#include "content/SampleMapping.h"
#include "content/StrictJson.h"

// A mapping goes through the strict parser, the reader and the validator in turn. A refusal at any
// of them ends the input, and only a mapping that passes all three owes the round trip.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const zep::fuzz::PooledStringRelease poolRelease;
    using namespace zep;
    juce::var json;

    if (parseStrictJson (data, size, json).failed())
        return 0;

    SampleMappingConfiguration mapping;
    // Makes the mapping differ from a fresh one, so that a reader that resets its output before it
    // fails is caught by the comparison.
    mapping.encryptedBankId = "sentinel";
    const auto sentinel = mapping;

    if (sampleMappingFromJson (json, mapping).failed())
    {
        fuzz::require (mapping == sentinel, "a failed read changed the mapping");
        return 0;
    }

    // JUCE turns an object into text that starts with Object 0x, so this finds an object that was
    // taken for a string id.
    fuzz::require (!mapping.encryptedBankId.contains ("Object 0x"), "an object was read as text");

    for (const auto& region : mapping.regions)
        fuzz::require (!region.encryptedObjectId.contains ("Object 0x") && region.releaseObjectId.isEmpty(),
                       "bad region id");

    if (validateSampleMapping (mapping).failed())
        return 0;

    // A valid mapping survives its own writer, as text and back.
    const auto text = juce::JSON::toString (sampleMappingToJson (mapping), true, 15);
    juce::var reparsed;
    SampleMappingConfiguration readBack;
    fuzz::require (parseStrictJson (text, reparsed).wasOk(), "the writer's text does not parse");
    fuzz::require (sampleMappingFromJson (reparsed, readBack).wasOk(), "the writer's JSON does not read");
    fuzz::require (readBack == mapping, "the mapping changed on a round trip");
    return 0;
}
