#pragma once

#include "engine/SampleBank.h"

#include <juce_core/juce_core.h>

namespace zep
{
/** The one JSON form of a KeyResponse, {"lowKeyDbPerOctave", "referenceMidi", "highPassHz"},
    shared by the sample-bank catalogue and the sample mapping.
*/
juce::var keyResponseToJson (const KeyResponse& response);

/** Reads a key response; an absent value (missing, null or undefined) gives {0, 60, 0}. On
    failure the target is unchanged.
*/
juce::Result keyResponseFromJson (const juce::var& value, KeyResponse& target);
} // namespace zep
