#pragma once

#include "engine/ParameterSnapshot.h"

#include <array>
#include <juce_core/juce_core.h>

namespace zep
{
/** The "tone" of a sample-bank container: the 98 sound settings of a ParameterSnapshot (all but
    the three output settings and the resolved tuning) as one JSON object, with its writer, its
    reader and its range check. The preset profile's "audio" object has the same keys and ranges.
*/

enum class ToneKeyPresence
{
    required,
    optional
};

/** One tone key: its id (the parameter id and snapshot field), whether a catalogue must carry
    it, its inclusive range (unused for booleans and the filter-envelope switch) and the position
    (1..98) at which the reader checks it, which decides the message of a tone with several faults.
*/
struct ToneKey
{
    const char* id;
    ToneKeyPresence presence;
    double minimum;
    double maximum;
    int readPosition;
};

inline constexpr std::size_t numberOfToneKeys = 98;

/** The tone keys in the order the writer emits them. */
const std::array<ToneKey, numberOfToneKeys>& getToneKeys() noexcept;

/** The tone object, in the order of getToneKeys(). A negative per-stage curvature is written as
    the curvature it stands for, the release timing as its choice index + 1, interpolation mode 4
    as 1 (with a FIR order of 0 as 3) and the reducer rate rounded half away from zero.
*/
juce::var toneToCatalogJson (const ParameterSnapshot& tone);

/** Reads a tone object into a snapshot the caller has filled with defaults, in read order; the
    snapshot is partly written when the read fails.
*/
juce::Result toneFromCatalogJson (const juce::DynamicObject& toneObject, ParameterSnapshot& tone);

/** Every tone field finite and within its range (the stored release timing 0..2, the seven
    per-stage curvatures also -1..0); booleans are not checked.
*/
juce::Result validateTone (const ParameterSnapshot& tone);

/** The filter-envelope switch: "filterEnvelopeEnabled" as a boolean or a number 0 or 1, or,
    without it, the legacy "filterEnvelopeAmountOctaves" 0 (off) or 10 (on). Shared with the
    preset profile reader.
*/
juce::Result readFilterEnvelopeEnabled (const juce::DynamicObject& object, bool& enabled);

/** The curvature a per-stage curvature field stands for: itself when not negative, else the
    envelope's shared curvature when the stage's curve is exponential, else 0 (always 0 for the
    amplitude release under fixed-rate release timing). The member must be one of the seven.
*/
float resolvedStageCurvature (const ParameterSnapshot& tone, float ParameterSnapshot::*stageCurvature) noexcept;
} // namespace zep
