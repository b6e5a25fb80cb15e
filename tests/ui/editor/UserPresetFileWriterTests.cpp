/*
 * Checks how a chosen name becomes a preset's file name and how a host state tree becomes the JSON
 * text of a preset file. hostState builds the tree around one release timing index, and
 * userPresetFileText receives it together with a fixed source and a sample rate. One test compares
 * the whole text, so key order, spacing and number formats all count. Another parses the text and
 * looks at the values derived from the index and the rate. File names are compared as full paths.
 */
#include "ui/editor/UserPresetFileWriter.h"

#include <gtest/gtest.h>

namespace
{
juce::ValueTree parameterChild (const char* id, const juce::var& value)
{
    juce::ValueTree child ("PARAM");
    child.setProperty ("id", id, nullptr);
    child.setProperty ("value", value, nullptr);
    return child;
}

/** A saved host state: speaker responses at the root, a few parameters in tree order. */
juce::ValueTree hostState (int releaseTimingIndex)
{
    juce::ValueTree state ("ZEP_STATE");
    state.setProperty ("schemaVersion", 32, nullptr);
    state.setProperty ("selectedSpeakerIrId", "ir.near", nullptr);
    state.setProperty ("selectedFarSpeakerIrId", "ir.far", nullptr);

    juce::ValueTree parameters ("PARAMETERS");
    parameters.appendChild (parameterChild ("masterOutputDb", -9.0), nullptr);
    // The float is widened to double, not written as 0.1, so the tree holds 0.1000000014901161,
    // the digits the expected text carries.
    parameters.appendChild (parameterChild ("preDacGain", (double) 0.1f), nullptr);
    parameters.appendChild (parameterChild ("envelopeReleaseTiming", (double) releaseTimingIndex), nullptr);
    parameters.appendChild (parameterChild ("outputLimiterEnabled", 1.0), nullptr);
    parameters.appendChild (parameterChild ("outputLimiterThresholdDb", -1.0), nullptr);
    parameters.appendChild (parameterChild ("aboutSecretEnabled", 0.0), nullptr);
    parameters.appendChild (parameterChild ("irIndex", 2.0), nullptr);
    state.appendChild (parameters, nullptr);

    juce::ValueTree edit ("PRESET_EDIT");
    // A tree node can have one parent, and parameters already belongs to state, so appending it
    // here without a copy would take it out of the root.
    edit.appendChild (parameters.createCopy(), nullptr);
    state.appendChild (edit, nullptr);
    return state;
}

const zep::UserPresetSource source{ "preset.a", "Piano \"A\"", "project.factory", "Model A" };
} // namespace

TEST (UserPresetFileWriter, TheSavedNameIsTheWholeChosenNameEndingInTheExtension)
{
    // The longest name the file systems here hold is 255 bytes: 250 and ".vplk".
    const auto longName = juce::String::repeatedString ("n", 250);
    // The extension is recognised in either case and kept as typed. Another dotted ending counts
    // as part of the name, so "x.piano" gains ".vplk" and does not lose ".piano".
    const struct
    {
        juce::String chosen;
        juce::String saved;
    } rows[] = {
        { "x", "x.vplk" },
        { "x.vplk", "x.vplk" },
        { "x.VPLK", "x.VPLK" },
        { "x.Vplk", "x.Vplk" },
        { "x.piano", "x.piano.vplk" },
        { "Vibes v1.2 final", "Vibes v1.2 final.vplk" },
        { "My E.Piano", "My E.Piano.vplk" },
        { "x.vplk.bak", "x.vplk.bak.vplk" },
        { longName, longName + ".vplk" },
    };

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.chosen);
        EXPECT_EQ (zep::userPresetFileForSaving (folder.getChildFile (row.chosen)).getFullPathName(),
                   folder.getChildFile (row.saved).getFullPathName());
    }
}

TEST (UserPresetFileWriter, WritesOneLineInKeyOrderWithoutTheInstrumentsOwnSettings)
{
    // Four of the seven parameters are left out: the master output, both limiter settings and
    // aboutSecretEnabled. The other three keep tree order. Release index 1 appears as the integer
    // 2, while irIndex stays a double and prints as 2.0.
    EXPECT_EQ (zep::userPresetFileText (source, hostState (1), 24000.0f),
               "{\"format\": \"VPLK\", \"parameterSchemaVersion\": 32, \"version\": 1, \"model\": \"Model A\", "
               "\"sourcePresetId\": \"preset.a\", \"sourcePresetName\": \"Piano \\\"A\\\"\", "
               "\"sourceProjectId\": \"project.factory\", \"speakerIrId\": \"ir.near\", \"farSpeakerIrId\": "
               "\"ir.far\", \"reducerSampleRateFollowsHost\": false, \"parameters\": {\"preDacGain\": "
               "0.1000000014901161, \"envelopeReleaseTiming\": 2, \"irIndex\": 2.0}}");
}

TEST (UserPresetFileWriter, ReleaseTimingIsTheIndexPlusOneAndTheRateFollowsTheHostFrom192000)
{
    // Indices 0, 1 and 2 become 1, 2 and 3. The two upper rates stand on either side of the limit:
    // 191999 still gives false, 192000 gives true.
    const struct
    {
        int releaseIndex;
        float rate;
        int written;
        bool follows;
    } rows[] = { { 0, 4000.0f, 1, false }, { 1, 191999.0f, 2, false }, { 2, 192000.0f, 3, true } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.releaseIndex);
        const auto json = juce::JSON::parse (zep::userPresetFileText (source, hostState (row.releaseIndex), row.rate));
        const auto& written = json["parameters"]["envelopeReleaseTiming"];
        // The cast on the next line would accept 2.0 as well, so the integer type needs its own
        // check.
        EXPECT_TRUE (written.isInt());
        EXPECT_EQ ((int) written, row.written);
        EXPECT_EQ ((bool) json["reducerSampleRateFollowsHost"], row.follows);
    }
}
