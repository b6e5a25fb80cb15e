/*
 * Builds the JSON text of a user preset and settles its file name; writing the file is left to the
 * caller. The model and source ids come from the given source, while the speaker ids and
 * parameters come from the host state tree. The name helpers share one extension, which also
 * counts towards the folder's limit on name length.
 */
#include "ui/editor/UserPresetFileWriter.h"

#include "content/TemporaryFileName.h"
#include "engine/OutputSampleRateParameter.h"
#include "engine/ParameterIds.h"
#include "processor/HostStateIds.h"

#include <cstring>
#include <memory>

namespace zep
{
namespace
{
constexpr const char* extension = ".vplk";
constexpr int fileVersion = 1;

// Parameters left out of the preset file, so a saved preset carries no master output level,
// limiter setting or about-page flag.
bool staysWithTheInstrument (const juce::String& parameterId)
{
    return parameterId == ParameterIds::aboutSecretEnabled || parameterId == ParameterIds::masterOutputDb
           || parameterId == ParameterIds::outputLimiterEnabled
           || parameterId == ParameterIds::outputLimiterThresholdDb;
}

juce::var parametersOf (const juce::ValueTree& hostState)
{
    auto object = std::make_unique<juce::DynamicObject>();

    // A state without the parameters child gives an invalid tree, which has no children, so the
    // result is an empty object rather than an error.
    for (const auto& child : hostState.getChildWithName (HostStateIds::parametersType))
    {
        if (!child.hasType (HostStateIds::parameterType))
            continue;

        const auto id = child.getProperty (HostStateIds::parameterId).toString();

        if (id.isEmpty() || staysWithTheInstrument (id))
            continue;

        const auto& value = child.getProperty (HostStateIds::parameterValue);

        // This one value is written as a whole number counted from 1: a state value of 0 is saved
        // as 1, and 2 as 3. Code reading the file has to subtract the 1 again.
        if (id == ParameterIds::envelopeReleaseTiming)
            object->setProperty (id, juce::roundToInt ((double) value) + 1);
        else
            object->setProperty (id, value);
    }

    return object.release();
}
} // namespace

// The comparison ignores case, so "Bass.VPLK" counts and gets no second extension when saved.
bool hasUserPresetExtension (const juce::File& file) { return file.hasFileExtension (extension); }

juce::File userPresetFileForSaving (const juce::File& chosen)
{
    // A dot in a name ("Vibes v1.2 final", "My E.Piano") is part of it, not an extension to replace.
    return hasUserPresetExtension (chosen) ? chosen : chosen.getSiblingFile (chosen.getFileName() + extension);
}

juce::String userPresetNameTooLong (const juce::File& target)
{
    // The limit is asked for the target's own folder, so the same name may fit in one place and
    // not in another.
    const auto longestFileName = longestNameIn (target.getParentDirectory().getFullPathName().toStdString());

    if (target.getFileName().getNumBytesAsUTF8() <= longestFileName)
        return {};

    // The limit is in bytes: a Chinese or Japanese character takes three of them.
    const auto longestName = juce::jmax (0, (int) longestFileName - (int) std::strlen (extension));
    // With a limit of 255 bytes, the 5 bytes of the extension leave 250 letters, or 250 / 3 = 83
    // Chinese or Japanese characters.
    return "The preset name is too long: a name may be at most " + juce::String (longestName) + " bytes ("
           + juce::String (longestName) + " English letters, or about " + juce::String (longestName / 3)
           + " Chinese or Japanese characters), not counting .vplk.";
}

juce::String
    userPresetFileText (const UserPresetSource& source, const juce::ValueTree& hostState, float reducerSampleRateHz)
{
    auto json = std::make_unique<juce::DynamicObject>();
    json->setProperty ("format", "VPLK");
    json->setProperty ("parameterSchemaVersion", HostStateIds::currentSchemaVersion);
    json->setProperty ("version", fileVersion);
    json->setProperty ("model", source.model);
    json->setProperty ("sourcePresetId", source.presetId);
    json->setProperty ("sourcePresetName", source.presetName);
    json->setProperty ("sourceProjectId", source.projectId);
    json->setProperty ("speakerIrId", hostState.getProperty (HostStateIds::selectedSpeakerIrId).toString());
    json->setProperty ("farSpeakerIrId", hostState.getProperty (HostStateIds::selectedFarSpeakerIrId).toString());
    // Stored as a flag: a rate at or above followRate means following the host, and a lower one
    // gives false.
    json->setProperty ("reducerSampleRateFollowsHost",
                       reducerSampleRateHz >= (float) OutputSampleRateParameter::followRate);
    json->setProperty ("parameters", parametersOf (hostState));
    // The var takes over the released object, and true puts the JSON on a single line.
    return juce::JSON::toString (juce::var (json.release()), true);
}
} // namespace zep
