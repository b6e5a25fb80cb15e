#pragma once

#include "content/SampleMapping.h"
#include "engine/ParameterSnapshot.h"

#include <array>
#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
/** Everything one preset sets: its identity, its near and far speaker responses, its sample
    mapping and the values of the 98 sound parameters (all but the master volume, the two
    limiter settings and the about page's toggle).

    Profiles come from the built-in list, from a keyboard project's catalogue, and as JSON from
    the host state and user preset files. Program activation writes one into the parameter tree
    with applyTo. A plain value; message thread only in practice.
*/
struct PresetProfile
{
    /** The only valid schema; a stored 1 is read as this. */
    static constexpr std::int32_t currentSchemaVersion = 2;
    static constexpr std::int32_t builtInOrigin = 0;
    static constexpr std::int32_t userOrigin = 1;

    std::int32_t schemaVersion = currentSchemaVersion;
    juce::String id;
    juce::String displayName;
    /** 0 built in; any other value is a user preset. */
    std::int32_t origin = userOrigin;
    juce::String speakerIrId{ "identity" };
    juce::String farSpeakerIrId{ "identity" };
    SampleMappingConfiguration sampleMapping;
    /** The 98 sound values; the output fields and the resolved tuning are not part of a profile
        and keep their defaults.
    */
    ParameterSnapshot audio;
    /** The DAC stage runs at the host rate instead of audio.reducerSampleRateHz. */
    bool reducerSampleRateFollowsHost = false;

    //==============================================================================
    /** The JSON object of the profile, members in their fixed order. Never fails, does not
        validate: negative stage curvatures are written resolved, the release timing as its
        choice index + 1, interpolation mode 4 as 1 (a FIR order of 0 with it as 3).
    */
    juce::var toJson() const;

    /** Reads a profile, including the legacy forms (schema 1, speaker indices without ids, no
        filter endpoints), and validates it. On failure the output is left as it was.
    */
    static juce::Result fromJson (const juce::var& json, PresetProfile& output);

    /** Checks the schema, the ids, the mapping and every sound value's range, in that order. */
    juce::Result validate() const;

    /** Validates, then writes the 98 values into the tree with host notification, in the order
        of getPresetAudioKeys(), optionally inside change gestures. A tree that lacks one of the
        parameters fails before anything is written.
    */
    juce::Result applyTo (juce::AudioProcessorValueTreeState& tree, bool wrapInGestures) const;
};

//==============================================================================
/** One member of a profile's "audio" object: the parameter id (also the snapshot field) and the
    range that validation accepts. Booleans have no range.
*/
struct PresetAudioKey
{
    const char* id;
    double minimum;
    double maximum;
    /** Bounds compared with the value widened to double instead of with the bound narrowed to
        float, so that 0.1f passes a lower bound of 0.1 and 0.95f an upper bound of 0.95.
    */
    bool lowerBoundInDoublePrecision = false;
    bool upperBoundInDoublePrecision = false;
};

inline constexpr std::size_t numberOfPresetAudioKeys = 98;

/** The members of "audio" in the order the writer emits them and applyTo writes them. */
const std::array<PresetAudioKey, numberOfPresetAudioKeys>& getPresetAudioKeys() noexcept;
} // namespace zep
