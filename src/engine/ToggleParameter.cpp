/*
 * Turns the switch state into exactly 0 or 1 when the parameter's normalised value is read.
 */
#include "engine/ToggleParameter.h"

namespace zep
{
ToggleParameter::ToggleParameter (const juce::String& parameterId, const juce::String& displayName, bool defaultValue)
    : juce::AudioParameterBool (juce::ParameterID{ parameterId, 1 }, displayName, defaultValue)
{
}

float ToggleParameter::getValue() const { return get() ? 1.0f : 0.0f; }
} // namespace zep
