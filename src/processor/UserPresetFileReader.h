#pragma once

#include "content/PresetProfile.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <optional>

namespace zep
{
/** The messages of the user preset import, shown to the user as they stand. */
namespace UserPresetMessages
{
inline constexpr const char* waitForLoading = "Wait for the preset to finish loading.";
inline constexpr const char* notAPresetFile = "This is not a valid .vplk preset file.";
inline constexpr const char* unsupportedOrDamaged = "Unsupported or damaged .vplk preset file.";
inline constexpr const char* sourceUnavailable =
    "The referenced factory preset or keyboard model is not available in this version.";
inline constexpr const char* missingParameterData = "The preset is missing its parameter data.";
inline constexpr const char* invalidParameters = "The preset contains missing, unknown or out-of-range parameters.";
inline constexpr const char* unavailableSpeakers = "The preset references unavailable speaker responses.";
} // namespace UserPresetMessages

/** A user preset file holds at most this many bytes. */
inline constexpr juce::int64 maximumUserPresetFileBytes = 262144;

/** The parameter schema version a user preset's parameters are migrated from: the form the
    preset writer stores (release timing as choice index + 1, no output or about-page values).
*/
inline constexpr int userPresetParameterSchemaVersion = 18;

/** What the preset library holds about the program a user preset names. */
struct UserPresetSourceProgram
{
    int libraryIndex = -1;
    /** PresetProfile::builtInOrigin for a factory program. */
    int origin = PresetProfile::userOrigin;
    juce::String projectId;
    PresetProfile profile;
    /** The position of a speaker-response id in the program's list, or -1. */
    std::function<int (const juce::String& responseId)> speakerIndexOf;
};

/** Finds a program by its preset id; nothing when the library has no such program. */
using UserPresetProgramLookup = std::function<std::optional<UserPresetSourceProgram> (const juce::String& presetId)>;

/** Reads a user preset file (".vplk") into the host state tree "ZEP_STATE" that restores it.

    The file is read through a stream that stops one byte past the size limit, so a file that
    grows after its size was checked is refused too, and parsed as strict JSON with bounded
    nesting (a leading UTF-8 byte order mark is skipped). The program it names must be a factory
    program of a project (found with lookup), of the same project and model. Its parameters are
    migrated from the preset writer's schema and validated against liveState's layout; the live
    master volume and limiter settings are kept; the speaker indices come from the file's
    response ids; a DAC rate that follows the host is stored as the follow rate. The restored
    parameters are also the new baseline ("PRESET_EDIT").

    On failure the result carries one of UserPresetMessages, checked in the order of their
    declaration after the loading message, and state is left unchanged. Message thread (it reads
    the live parameter values).
*/
juce::Result readUserPresetState (const juce::String& fullPath,
                                  const UserPresetProgramLookup& lookup,
                                  juce::AudioProcessorValueTreeState& liveState,
                                  juce::ValueTree& state);

/** readUserPresetState for the bytes of a file, without the file checks. */
juce::Result readUserPresetStateFromBytes (const void* data,
                                           std::size_t numBytes,
                                           const UserPresetProgramLookup& lookup,
                                           juce::AudioProcessorValueTreeState& liveState,
                                           juce::ValueTree& state);

/** The keyboard model name of a factory preset: the first name of the first category of the
    embedded preset translations that lists the preset; empty when none does or that category
    has no names. The preset writer stores it and the import checks it. Any thread.
*/
juce::String modelNameForPreset (const juce::String& presetId);

/** True when a user preset's model name is its preset's model name, or one of the names that
    earlier versions wrote for three presets.
*/
bool isUserPresetModelAccepted (const juce::String& sourcePresetId, const juce::String& model);
} // namespace zep
