#pragma once

#include "ui/panel/DoubleClickValueEditor.h"
#include "ui/panel/ShowingWatcher.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
class ZepLookAndFeel;

/** A caption over a large editable value: the value text can be dragged, typed into (any text;
    "off", "follow" and their translations included) and stepped with the wheel.
*/
class ParameterReadout final : public juce::Component
{
public:
    ParameterReadout (juce::RangedAudioParameter& parameter,
                      ZepLookAndFeel& lookAndFeel,
                      const juce::String& parameterId,
                      const juce::String& label);

    /** Shows the current value in the current language, unless a value is being typed. */
    void refreshText();

    DoubleClickValueEditor& getValueEditor() noexcept { return valueEditor; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    juce::RangedAudioParameter& parameter;
    ZepLookAndFeel& lookAndFeel;
    juce::String parameterId, label;
    DoubleClickValueEditor valueEditor;
    double wheelAccumulator = 0.0;
    ShowingWatcher showingWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterReadout)
};
} // namespace zep
