#pragma once

#include "ui/panel/DoubleClickValueEditor.h"
#include "ui/panel/ParameterDrag.h"
#include "ui/panel/ShowingWatcher.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
class ZepLookAndFeel;

/** The panel's rotary control: a dial dragged vertically (one change gesture per press), a caption
    and an editable value text under the dial. Double-clicking the dial resets the parameter to its
    default; the wheel steps it. In formatted mode the text follows the panel's value-text rules,
    otherwise the plain knob text.
*/
class PrecisionKnob final : public juce::Component
{
public:
    PrecisionKnob (juce::AudioProcessorParameter& parameter,
                   ZepLookAndFeel& lookAndFeel,
                   const juce::String& parameterId,
                   const juce::String& label);
    ~PrecisionKnob() override;

    /** Shows the current value and caption in the current language; unless forced, a text being
        typed stays.
    */
    void refreshText (bool force);

    /** Labels the dial, caption and value text for the editor's tools. */
    void tagForEditor (const juce::String& prefix, const juce::String& name);

    void setFormatted (bool shouldBeFormatted) { formatted = shouldBeFormatted; }
    bool isFormatted() const noexcept { return formatted; }
    void setCompact (bool shouldBeCompact) { compact = shouldBeCompact; }
    bool isCompact() const noexcept { return compact; }

    const juce::String& getParameterId() const noexcept { return parameterId; }
    DoubleClickValueEditor& getValueEditor() noexcept { return valueEditor; }
    juce::Component& getDial() noexcept { return dial; }
    juce::Label& getCaption() noexcept { return caption; }

    /** The knob's drag covers the whole range over this many knob heights (five times as far with
        Shift), and never less than the minimum distance.
    */
    static constexpr float heightsForFullRange = 2.4f;
    static constexpr float fineDragFactor = 5.0f;
    static constexpr float minimumDragDistance = 80.0f;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    void commit();
    void setValueInsideGesture (float normalised);
    void layoutCompact();
    void layoutNormal();

    juce::AudioProcessorParameter& parameter;
    ZepLookAndFeel& lookAndFeel;
    bool formatted = false;
    bool compact = false;
    float lastValue;
    juce::String parameterId, label;
    juce::Component dial;
    juce::Label caption;
    DoubleClickValueEditor valueEditor;
    double wheelAccumulator = 0.0;
    ParameterDrag drag{ parameter };
    ShowingWatcher showingWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PrecisionKnob)
};
} // namespace zep
