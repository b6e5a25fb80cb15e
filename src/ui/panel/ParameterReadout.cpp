/*
 * Shows one parameter as a caption over an editable value and lets typing and the wheel change it.
 * Typed text is committed to the parameter when editing ends, while wheel movement is turned into
 * a normalised value and set inside a gesture. Both routes, and the callback attached to the
 * parameter, end in refreshText, so the text is rebuilt from the parameter's value.
 */
#include "ui/panel/ParameterReadout.h"

#include "ui/panel/ControlActions.h"
#include "ui/panel/ControlLook.h"
#include "ui/panel/ParameterValueText.h"

namespace zep
{
ParameterReadout::ParameterReadout (juce::RangedAudioParameter& parameterToControl,
                                    ZepLookAndFeel& sharedLookAndFeel,
                                    const juce::String& id,
                                    const juce::String& readoutLabel)
    : parameter (parameterToControl)
    , lookAndFeel (sharedLookAndFeel)
    , parameterId (id)
    , label (readoutLabel)
    , showingWatcher (*this, [this] { valueEditor.leaveTextEditing(); })
{
    addAndMakeVisible (valueEditor);
    valueEditor.setComponentID ("zep-advanced-value-" + parameterId);
    useTransparentValueBox (valueEditor);
    valueEditor.onEditEnd = [this]
    {
        commitTypedValue (valueEditor, parameter, parameterId);
        refreshText();
    };
    valueEditor.attachParameter (parameter,
                                 parameterId,
                                 [this]
                                 {
                                     refreshText();
                                     repaint();
                                 });
    // The editor covers the value area, so its wheel events are passed on to share this
    // component's accumulator.
    valueEditor.onWheel = [this] (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
    { mouseWheelMove (event, wheel); };
    refreshText();
}

void ParameterReadout::refreshText() { showFormattedValue (valueEditor, lookAndFeel, parameter, parameterId); }

void ParameterReadout::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f || wheel.isInertial)
        return;

    // Typing ends first, because refreshText leaves the text alone while a value is being typed.
    valueEditor.leaveTextEditing();

    // A step against the end of the range gives back the current value, and no gesture is made for
    // it.
    if (const auto value =
            stepParameterByWheel (wheelAccumulator, parameter, parameterId, event.mods, false, wheel.deltaY))
        if (*value != parameter.getValue())
            setInsideGesture (parameter, *value);

    refreshText();
    repaint();
}

void ParameterReadout::paint (juce::Graphics& g)
{
    // The layout is drawn for a height of 51: at height 102, s is 2 and the caption font is 24.
    const auto s = static_cast<float> (getHeight()) / 51.0f;
    const auto w = static_cast<float> (getWidth());
    g.setColour (ControlColours::secondaryText);
    g.setFont (makeControlFont (lookAndFeel, 12.0f * s));
    g.drawText (translateForLook (lookAndFeel, label),
                juce::Rectangle<float> (0.0f, 0.0f, w, 15.0f * s),
                juce::Justification::centredLeft,
                true);

    if (getWidth() > 0)
    {
        g.setColour (ControlColours::border);
        g.fillRect (0, getHeight() - 1, getWidth(), 1);
    }
}

void ParameterReadout::resized()
{
    const auto s = getHeight() / 51.0;
    const auto font = makeControlFont (lookAndFeel, static_cast<float> (18.0 * s));

    // The font is applied again only when the height has changed it.
    if (valueEditor.getFont() != font)
        valueEditor.applyFontToAllText (font);

    valueEditor.setBounds (0, roundLayoutValue (18.0 * s), getWidth(), roundLayoutValue (29.0 * s));
}
} // namespace zep
