#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
/** A whole-number parameter that tells hosts it moves in steps: a VST3 host then sees its step
    count (maximum - minimum) instead of a continuous control. Its id, range, default and stored
    value are those of the framework's integer parameter.
*/
class WholeNumberParameter final : public juce::AudioParameterInt
{
public:
    WholeNumberParameter (const juce::String& parameterId,
                          const juce::String& displayName,
                          int minimum,
                          int maximum,
                          int defaultValue,
                          const juce::String& label = {});

    bool isDiscrete() const override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WholeNumberParameter)
};
} // namespace zep
