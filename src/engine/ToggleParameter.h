#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
/** An on/off parameter that always reads exactly off (0) or on (1). A host may set any normalised
    value, such as 0.468; the switch takes the nearer step and reports that step, so the host, the
    parameter tree and a saved state never see a value between the two.
*/
class ToggleParameter final : public juce::AudioParameterBool
{
public:
    ToggleParameter (const juce::String& parameterId, const juce::String& displayName, bool defaultValue);

    float getValue() const override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleParameter)
};
} // namespace zep
