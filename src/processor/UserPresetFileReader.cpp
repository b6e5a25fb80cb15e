/*
 * Turns the bytes of a user preset file into a host state tree, refusing at the first test that
 * fails. The path entry checks the file and reads it into memory, then hands over to the byte
 * entry, which parses strict JSON and passes it to buildState. There the header, the source
 * program, the parameters and the speaker ids are settled in that order, since each step uses what
 * the one before it established. The caller's state is assigned only at the very end, so an early
 * return leaves it as it was. The live parameters are read but not written here.
 */
#include "processor/UserPresetFileReader.h"

#include "content/StrictJson.h"
#include "engine/OutputSampleRateParameter.h"
#include "engine/ParameterEnumerations.h"
#include "engine/ParameterIds.h"
#include "processor/HostStateIds.h"
#include "processor/LegacyParameterMigration.h"
#include "processor/ParameterTreeValidation.h"
#include "processor/PresetTranslations.h"
#include "ui/foundation/EmbeddedResources.h"

#include <cstring>
#include <new>

namespace zep
{
namespace
{
namespace StateIds = HostStateIds;

juce::Result failure (const char* message) { return juce::Result::fail (message); }

// A member that is absent or of another type reads as empty text, so a number stored under
// "speakerIrId" is handled just like a missing id.
juce::String stringMember (const juce::var& json, const char* name)
{
    const auto& member = json.getProperty (name, {});
    return member.isString() ? member.toString() : juce::String();
}

bool isVersionOne (const juce::var& version)
{
    return (version.isInt() || version.isInt64()) && (juce::int64) version == 1;
}

/** The model names earlier versions wrote for three presets whose model has been renamed since. */
bool isEarlierModelName (const juce::String& sourcePresetId, const juce::String& model)
{
    // Each old name counts only for its own preset ids; "Classic Rack Piano" on any other preset
    // is not accepted through this route.
    return ((sourcePresetId == "preset.golden26100-piano" || sourcePresetId == "preset.golden26100-line-out")
            && model == "Golden Age 26100")
           || (sourcePresetId == "preset.3ef4acb96bc6438dae298b2335ccea2b" && model == "Classic Rack Piano")
           || (sourcePresetId == "preset.bigfun-bf528a-piano-1" && model == "BigFun BF-528A");
}

// Copies names and values across as they are, whatever their type. Judging them is left to the
// migration and validation that buildState runs on the tree.
juce::ValueTree parametersFromJson (juce::DynamicObject& parameters)
{
    juce::ValueTree tree (StateIds::parametersType);

    for (const auto& property : parameters.getProperties())
        tree.appendChild (juce::ValueTree (StateIds::parameterType,
                                           { { StateIds::parameterId, property.name.toString() },
                                             { StateIds::parameterValue, property.value } }),
                          nullptr);

    return tree;
}

// Changes the value of the children that carry this id and adds nothing: when the tree has no such
// child, the call has no effect.
void setEveryValue (juce::ValueTree& parameters, const char* parameterId, const juce::var& value)
{
    // The loop variable is a copy of a ValueTree handle, not of the node behind it, so setting a
    // property on it does change the tree passed in.
    for (auto child : parameters)
        if (child.getProperty (StateIds::parameterId).toString() == parameterId)
            child.setProperty (StateIds::parameterValue, value, nullptr);
}

juce::String toMultiLineJson (const juce::var& json) { return juce::JSON::toString (json, false, 15); }

juce::Result buildState (const juce::var& json,
                         const UserPresetProgramLookup& lookup,
                         juce::AudioProcessorValueTreeState& liveState,
                         juce::ValueTree& state)
{
    // The object test comes first, so an array or a bare number at the top level is refused as
    // unsupported. Both "format" and "version" must match before anything else in the file is
    // interpreted.
    if (!json.getDynamicObject() || !json.getProperty ("format", {}).isString()
        || json.getProperty ("format", {}).toString() != "VPLK" || !isVersionOne (json.getProperty ("version", {})))
        return failure (UserPresetMessages::unsupportedOrDamaged);

    const auto sourcePresetId = stringMember (json, "sourcePresetId");
    const auto model = stringMember (json, "model");
    // An empty lookup function gives no program, which ends in the same message as an id the
    // library does not know.
    const auto program = lookup != nullptr ? lookup (sourcePresetId) : std::nullopt;

    // The program must have a library position, be built in and belong to a project, and the file
    // must name that same project. The has_value test stands first because the later terms
    // dereference the optional.
    if (!program.has_value() || program->libraryIndex < 0 || program->origin != PresetProfile::builtInOrigin
        || program->projectId.isEmpty() || stringMember (json, "sourceProjectId") != program->projectId
        || !isUserPresetModelAccepted (sourcePresetId, model))
        return failure (UserPresetMessages::sourceUnavailable);

    // A raw pointer into json, which keeps the object alive for the whole call.
    auto* storedParameters = json.getProperty ("parameters", {}).getDynamicObject();
    const auto& followsHost = json.getProperty ("reducerSampleRateFollowsHost", {});

    if (storedParameters == nullptr || !followsHost.isBool())
        return failure (UserPresetMessages::missingParameterData);

    const auto& mapping = program->profile.sampleMapping;
    auto parameters = parametersFromJson (*storedParameters);

    // Order matters: the tree is brought to the current form first and only then validated,
    // because the stored form follows an older schema. The short circuit also keeps a tree whose
    // migration failed away from the validator. The mapping of the library's profile, not anything
    // in the file, decides how the migration treats the envelope and depth values.
    if (!migrateLegacyParameterTree (parameters,
                                     liveState,
                                     userPresetParameterSchemaVersion,
                                     mapping.amplitudeEnvelopeModel == AmplitudeEnvelopeModel::bf528a,
                                     migrationDepthReference (mapping))
        || !validateParameterTree (parameters, liveState))
        return failure (UserPresetMessages::invalidParameters);

    // Opening a preset never changes how loud the instrument plays: the values are the parameters'
    // own, whichever way they were last set.
    for (const auto* outputId :
         { ParameterIds::masterOutputDb, ParameterIds::outputLimiterEnabled, ParameterIds::outputLimiterThresholdDb })
        if (const auto* live = liveState.getParameter (outputId))
            setEveryValue (parameters, outputId, (double) live->convertFrom0to1 (live->getValue()));

    const auto nearId = stringMember (json, "speakerIrId");
    const auto farId = stringMember (json, "farSpeakerIrId");
    // An empty id or a program without a speaker list gives -1 without calling speakerIndexOf, as
    // calling an empty std::function would throw.
    const auto nearIndex =
        nearId.isEmpty() || program->speakerIndexOf == nullptr ? -1 : program->speakerIndexOf (nearId);
    const auto farIndex = farId.isEmpty() || program->speakerIndexOf == nullptr ? -1 : program->speakerIndexOf (farId);

    // Both positions have to resolve; one known speaker is not enough, and no default is put in
    // place of the other.
    if (nearIndex < 0 || farIndex < 0)
        return failure (UserPresetMessages::unavailableSpeakers);

    // Positions found by id replace whatever index the parameters carried. If the file stored 4
    // but the program now lists that response at position 6, the tree ends up with 6.
    setEveryValue (parameters, ParameterIds::irIndex, nearIndex);
    setEveryValue (parameters, ParameterIds::farIrIndex, farIndex);

    // When the flag is false, the rate that came out of the migration stays in place.
    if ((bool) followsHost)
        setEveryValue (parameters, ParameterIds::reducerSampleRateHz, OutputSampleRateParameter::followRate);

    juce::ValueTree result (StateIds::stateType);
    result.setProperty (StateIds::schemaVersion, StateIds::currentSchemaVersion, nullptr);
    result.setProperty (StateIds::currentProgram, program->libraryIndex, nullptr);
    result.setProperty (StateIds::currentProgramId, sourcePresetId, nullptr);
    result.setProperty (StateIds::activePresetId, sourcePresetId, nullptr);
    result.setProperty (StateIds::requestedProjectId, program->projectId, nullptr);
    result.setProperty (StateIds::requestedBankId, mapping.encryptedBankId, nullptr);
    // Mapping and profile are written from the library's copy of the program, so the state
    // describes the factory preset as it is now, with only the parameters and speakers taken from
    // the file.
    result.setProperty (StateIds::requestedMappingJson, toMultiLineJson (sampleMappingToJson (mapping)), nullptr);
    result.setProperty (StateIds::activePresetJson, toMultiLineJson (program->profile.toJson()), nullptr);
    result.setProperty (StateIds::selectedSpeakerIrId, nearId, nullptr);
    result.setProperty (StateIds::selectedFarSpeakerIrId, farId, nullptr);

    // The baseline needs its own copy: a ValueTree node can have only one parent, and a shared
    // node would let later edits move the baseline along with the parameters. It is taken after
    // all overrides, so both start out equal.
    juce::ValueTree baseline (StateIds::presetEditType);
    baseline.appendChild (parameters.createCopy(), nullptr);
    result.appendChild (parameters, nullptr);
    result.appendChild (baseline, nullptr);

    state = result;
    return juce::Result::ok();
}
} // namespace

// Exceptions are turned into failed results here, including those thrown by the lookup or by the
// parsing, so callers only have to look at the result.
juce::Result readUserPresetStateFromBytes (const void* data,
                                           std::size_t numBytes,
                                           const UserPresetProgramLookup& lookup,
                                           juce::AudioProcessorValueTreeState& liveState,
                                           juce::ValueTree& state)
{
    try
    {
        // The limit is tested here as well as on the file, because the path entry may deliver one
        // byte more than allowed: 262145 bytes mean the file grew, and they are refused at this
        // point.
        if (data == nullptr || numBytes == 0 || numBytes > (std::size_t) maximumUserPresetFileBytes)
            return failure (UserPresetMessages::notAPresetFile);

        const auto* text = static_cast<const char*> (data);

        if (numBytes >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
        {
            // Pointer and length move together, so the parser sees neither the mark nor three
            // bytes past the end.
            text += 3;
            numBytes -= 3;
        }

        juce::var json;

        if (parseStrictJson (text, numBytes, json).failed())
            return failure (UserPresetMessages::unsupportedOrDamaged);

        return buildState (json, lookup, liveState, state);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("Out of memory while reading the preset file.");
    }
    catch (...)
    {
        return juce::Result::fail ("Unexpected failure while reading the preset file.");
    }
}

juce::Result readUserPresetState (const juce::String& fullPath,
                                  const UserPresetProgramLookup& lookup,
                                  juce::AudioProcessorValueTreeState& liveState,
                                  juce::ValueTree& state)
{
    // Tested before the File is built, since juce::File expects an absolute path.
    if (fullPath.isEmpty() || !juce::File::isAbsolutePath (fullPath))
        return failure (UserPresetMessages::notAPresetFile);

    const juce::File file (fullPath);

    // Refuses a directory, a missing file, an empty one or an oversized one before any memory is
    // taken for its content.
    if (!file.existsAsFile() || file.getSize() <= 0 || file.getSize() > maximumUserPresetFileBytes)
        return failure (UserPresetMessages::notAPresetFile);

    // Declared outside the try block because the bytes are used after the stream has been closed
    // at the end of that block.
    juce::MemoryBlock bytes;

    try
    {
        juce::FileInputStream stream (file);

        if (!stream.openedOk())
            return failure (UserPresetMessages::notAPresetFile);

        // One byte past the limit tells a file that has grown since its size was read.
        stream.readIntoMemoryBlock (bytes, (ssize_t) maximumUserPresetFileBytes + 1);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("Out of memory while reading the preset file.");
    }

    return readUserPresetStateFromBytes (bytes.getData(), bytes.getSize(), lookup, liveState, state);
}

juce::String modelNameForPreset (const juce::String& presetId)
{
    const auto& translations = presetTranslations();

    if (const auto* categories = translations.getProperty ("categories", {}).getArray())
    {
        for (const auto& category : *categories)
        {
            if (const auto* presets = category.getProperty ("presets", {}).getArray())
            {
                for (const auto& preset : *presets)
                {
                    // Ids are compared exactly. Missing arrays at either level are skipped, so
                    // incomplete translation data gives an empty name rather than a failure.
                    if (preset.getProperty ("id", {}).toString() != presetId)
                        continue;

                    const auto* names = category.getProperty ("names", {}).getArray();
                    // The first category that lists the preset settles the answer, even when it
                    // has no names; later categories are not searched.
                    return names != nullptr && !names->isEmpty() ? names->getFirst().toString() : juce::String();
                }
            }
        }
    }

    return {};
}

bool isUserPresetModelAccepted (const juce::String& sourcePresetId, const juce::String& model)
{
    // Both comparisons are exact and case-sensitive. The current name is tried first, then the
    // fixed list of earlier ones.
    return model == modelNameForPreset (sourcePresetId) || isEarlierModelName (sourcePresetId, model);
}
} // namespace zep
