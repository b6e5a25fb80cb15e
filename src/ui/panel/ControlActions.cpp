/*
 * Carries values between parameters and their text editors: one direction formats and translates a
 * parameter into the editor, the other parses typed text and sets the parameter through
 * setInsideGesture.
 */
#include "ui/panel/ControlActions.h"

#include "ui/panel/ControlLook.h"
#include "ui/panel/DoubleClickValueEditor.h"
#include "ui/panel/ParameterValueText.h"

namespace zep
{
// Hosts use the begin and end calls to group an edit, so the value must be set between them and
// each begin needs its end.
void setInsideGesture (juce::AudioProcessorParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

void showFormattedValue (DoubleClickValueEditor& editor,
                         const ZepLookAndFeel& lookAndFeel,
                         juce::AudioProcessorParameter& parameter,
                         const juce::String& parameterId)
{
    if (editor.isEditingText())
        return;

    const auto text = translateForLook (lookAndFeel, formatParameterValue (parameter, parameterId));

    if (text != editor.getText())
        editor.setText (text, false);
}

void commitTypedValue (DoubleClickValueEditor& editor,
                       juce::RangedAudioParameter& parameter,
                       const juce::String& parameterId)
{
    // Text that does not parse yields an empty optional, so the parameter keeps its value and no
    // gesture is opened for the host to record.
    if (const auto value = parseParameterText (parameter, parameterId, editor.getText()))
        setInsideGesture (parameter, *value);
}

void useTransparentValueBox (DoubleClickValueEditor& editor)
{
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId, ControlColours::mainText);
}
} // namespace zep
