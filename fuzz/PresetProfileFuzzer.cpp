#include "FuzzInvariants.h"
#include "SeedWriting.h"
#include "content/BuiltInPresetProfiles.h"
#include "content/PresetProfile.h"
#include "content/StrictJson.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Preset profiles arrive as JSON from host state and user preset files. Whatever the text, the
// reader must not crash, must leave its output alone when it refuses, and must only accept
// profiles that validate and that read back as they write after one normalising pass.

namespace
{
juce::String toText (const zep::PresetProfile& profile) { return juce::JSON::toString (profile.toJson(), true); }

using zep::fuzz::require;

/** Every member of the two profiles is the same; cheaper than comparing their written text,
    and exact where the text rounds. */
bool isSameProfile (const zep::PresetProfile& a, const zep::PresetProfile& b)
{
    return a.schemaVersion == b.schemaVersion && a.id == b.id && a.displayName == b.displayName && a.origin == b.origin
           && a.speakerIrId == b.speakerIrId && a.farSpeakerIrId == b.farSpeakerIrId
           && a.sampleMapping == b.sampleMapping && a.audio == b.audio
           && a.reducerSampleRateFollowsHost == b.reducerSampleRateFollowsHost;
}

void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    int number = 0;

    for (const auto& profile : zep::createBuiltInPresetProfiles())
        folder.getChildFile ("builtin-" + juce::String (++number) + ".json").replaceWithText (toText (profile));

    folder.getChildFile ("legacy.json")
        .replaceWithText (R"({ "schemaVersion": 1, "id": "legacy", "displayName": "Legacy", "origin": "user",
  "sampleMapping": { "encryptedBankId": "bank", "amplitudeEnvelopeModel": "bf528a",
    "regions": [ { "encryptedObjectId": "s", "keyLow": 0, "keyHigh": 127, "filterEnvelopeDepthMultiplier": 0 } ] },
  "audio": { "irIndex": 2, "filterEnvelopeAmountOctaves": 10, "sampleInterpolationMode": 4,
    "reducerSampleRateHz": 22050.5, "envelopeReleaseTiming": 0 } })");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    zep::fuzz::writeSeedsIfAsked (*argc, *argv, writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const zep::fuzz::PooledStringRelease poolRelease;
    juce::var json;

    if (zep::parseStrictJson (data, size, json).failed())
        return 0;

    static const auto sentinel = zep::createBuiltInPresetProfiles()[1];

    auto output = sentinel;

    if (zep::PresetProfile::fromJson (json, output).failed())
    {
        require (isSameProfile (output, sentinel), "a refused profile changed the output");
        return 0;
    }

    require (output.validate().wasOk(), "an accepted profile does not validate");

    zep::PresetProfile reread;
    require (zep::PresetProfile::fromJson (output.toJson(), reread).wasOk(), "a written profile does not read back");
    require (toText (reread) == toText (output), "a written profile reads back differently");
    return 0;
}
