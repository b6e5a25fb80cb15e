#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
/** The type and properties of one parameter of a stored parameter tree: PARAM with "id" and
    "value".
*/
namespace ParameterTreeIds
{
extern const juce::Identifier parameter;
extern const juce::Identifier id;
extern const juce::Identifier value;
} // namespace ParameterTreeIds

/** True when a stored parameter tree holds exactly the live state's parameters, each once, each
    "value" a finite number (also as a float) inside the parameter's range and, for stepped
    parameters, on its grid. Reads only; says nothing about why a tree fails. Host state, user
    preset import and the user preset save flow check every tree with it. Message thread.
*/
bool validateParameterTree (const juce::ValueTree& parameters, juce::AudioProcessorValueTreeState& liveState);
} // namespace zep
