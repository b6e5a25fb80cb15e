#pragma once

#include "ui/panel/DoubleClickValueEditor.h"
#include "ui/panel/ParameterDrag.h"
#include "ui/panel/ShowingWatcher.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <limits>

namespace zep
{
class ZepLookAndFeel;

/** A horizontal fader with its caption on the left and an editable value text on the right. A
    click jumps to the pointer and a drag follows it (with Shift a fine drag from the press); the
    arrow keys and the wheel step it. One change gesture per press, key or wheel step.
*/
class ParameterFader final : public juce::Component
{
public:
    ParameterFader (juce::RangedAudioParameter& parameter,
                    ZepLookAndFeel& lookAndFeel,
                    const juce::String& parameterId,
                    const juce::String& label);
    ~ParameterFader() override;

    /** Shows the current value in the current language, unless a value is being typed, and
        repaints the fader when its thumb moved. */
    void refreshText();

    DoubleClickValueEditor& getValueEditor() noexcept { return valueEditor; }

    /** Normalised change of one arrow key press, and of one with Shift. */
    static constexpr float arrowStep = 0.002f;
    static constexpr float fineArrowStep = 0.0002f;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    float scale() const noexcept;
    juce::Rectangle<float> trackArea() const noexcept;
    float arrowTarget (bool raise, bool fine) const;
    void setFromAction (float normalised);

    juce::RangedAudioParameter& parameter;
    ZepLookAndFeel& lookAndFeel;
    juce::String parameterId, label;
    DoubleClickValueEditor valueEditor;
    double wheelAccumulator = 0.0;
    /** Where the thumb was last drawn from, normalised; NaN until the first refresh. */
    float shownValue = std::numeric_limits<float>::quiet_NaN();
    ParameterDrag drag{ parameter };
    ShowingWatcher showingWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterFader)
};
} // namespace zep
