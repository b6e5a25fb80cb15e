#pragma once

#include "content/SampleMapping.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
/** Brings a stored parameter tree ("PARAMETERS" with "PARAM" children {"id", "value"}) of parameter
    schema version 0 to 31 up to the present parameter set: adds the parameters that later versions
    introduced, derives new values from old ones where a meaning moved, renumbers the older release
    timing and removes the retired filter envelope amount. A tree of version 32 or above is left
    alone. Parameters are found by id, never by position. Every value the migration writes is first
    placed on its parameter's grid (the parameter's own snapping), so a tree of legal stored values
    that migrates also passes validateParameterTree.

    The tree is changed in place and is left half migrated when the migration fails, so run it only
    on a copy that is thrown away on failure, never on the live parameter state. Check the result
    with validateParameterTree before using it.

    Returns false when the tree is invalid, when a parameter to add is not in the live state's
    layout, when a parameter whose value must be rewritten is missing, or when an older release
    timing or envelope amount holds a value that those versions could not write.

    liveState gives the layout: added parameters are copies of its "PARAM" children. Message thread.
    bf528aEnvelopeModel tells whether the preset's sample mapping uses the "bf528a" amplitude
    envelope; depthReference is the filter envelope depth multiplier of the region that plays
    note 60 (1 when none does).
*/
bool migrateLegacyParameterTree (juce::ValueTree& parameters,
                                 juce::AudioProcessorValueTreeState& liveState,
                                 int schemaVersion,
                                 bool bf528aEnvelopeModel,
                                 float depthReference);

/** The depth reference of a sample mapping for the migration: the filter envelope depth
    multiplier of the first region whose key range holds note 60, clamped to 0.001..64; 1 when no
    region holds it.
*/
float migrationDepthReference (const SampleMappingConfiguration& mapping);

/** When parameters has no "PARAM" with this id, appends a copy of templateState's "PARAM" of that
    id with "value" set to value. True when the parameter is (now) present; false when the template
    has no such parameter.
*/
bool addMissingParameter (juce::ValueTree& parameters,
                          const juce::ValueTree& templateState,
                          const juce::String& parameterId,
                          double value);

/** The "value" of the first "PARAM" with this id whose value is a number (int, int64, double or
    bool) that is finite as a double; fallback when there is none.
*/
double legacyParameterValue (const juce::ValueTree& parameters, const juce::String& parameterId, double fallback);

/** Sets the "value" of the first "PARAM" with this id; false when there is none. */
bool setParameterValue (juce::ValueTree& parameters, const juce::String& parameterId, double value);

/** True when the var holds a number of a kind a stored parameter value may have: int, int64,
    double or bool.
*/
bool isStoredParameterNumber (const juce::var& value) noexcept;
} // namespace zep
