/*
 * Hands the range, default and label straight to JUCE's integer parameter and overrides one query,
 * so the parameter reports itself as stepped.
 */
#include "engine/WholeNumberParameter.h"

namespace zep
{
// The 1 is JUCE's parameter version hint, which Audio Unit hosts use for ordering, so keep it
// stable.
WholeNumberParameter::WholeNumberParameter (const juce::String& parameterId,
                                            const juce::String& displayName,
                                            int minimum,
                                            int maximum,
                                            int defaultValue,
                                            const juce::String& label)
    : juce::AudioParameterInt (juce::ParameterID{ parameterId, 1 },
                               displayName,
                               minimum,
                               maximum,
                               defaultValue,
                               juce::AudioParameterIntAttributes().withLabel (label))
{
}

bool WholeNumberParameter::isDiscrete() const { return true; }
} // namespace zep
