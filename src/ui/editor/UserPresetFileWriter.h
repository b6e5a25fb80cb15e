#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace zep
{
/** The messages of saving a user preset file, shown to the user as they stand. */
namespace UserPresetSaveMessages
{
inline constexpr const char* selectFactoryPreset = "Select a factory preset before saving a .vplk file.";
inline constexpr const char* cannotCapture = "Cannot capture the current parameters.";
inline constexpr const char* couldNotSave = "Could not save the preset file. Check the location and write permission.";
inline constexpr const char* confirmReplacing =
    "A .vplk file already exists here. Select that filename to confirm replacing it.";
} // namespace UserPresetSaveMessages

/** The factory program a user preset is made from. */
struct UserPresetSource
{
    juce::String presetId, presetName, projectId, model;
};

/** The file a chosen save name writes: the name itself when it ends in ".vplk" (in any case),
    otherwise the whole name with ".vplk" appended ("My E.Piano" saves as "My E.Piano.vplk"). */
juce::File userPresetFileForSaving (const juce::File& chosen);

/** Whether a file name ends in ".vplk", in any case. */
bool hasUserPresetExtension (const juce::File& file);

/** The message for a file to save whose name is longer than its folder takes (in bytes of UTF-8,
    ".vplk" included: 255 on most file systems), saying how long a preset's name may be; empty when
    the name fits. */
juce::String userPresetNameTooLong (const juce::File& target);

/** The text of a user preset file: one line of JSON with the members "format", "parameterSchemaVersion",
    "version", "model", "sourcePresetId", "sourcePresetName", "sourceProjectId", "speakerIrId",
    "farSpeakerIrId", "reducerSampleRateFollowsHost" and "parameters", in that order.

    The speaker response ids come from the saved host state's root; the parameters are the
    "PARAM" children of its "PARAMETERS" child in tree order, without the output volume, the
    limiter and the about-page toggle, which stay with the instrument a file is opened in. The
    release timing is written as its choice index + 1 (the form the import migrates from); every
    other value as the tree stores it. The DAC rate follows the host when the live raw value of
    the rate parameter is at the follow rate or above. */
juce::String
    userPresetFileText (const UserPresetSource& source, const juce::ValueTree& hostState, float reducerSampleRateHz);
} // namespace zep
