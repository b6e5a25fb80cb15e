#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zep
{
/** Labels a control for tools and layout checks: sets its component id and the properties
    "zepEditorSelectable", "zepEditorType", "zepEditorName", "zepEditorText", "zepParameterId" and,
    when the font size is above 0, "zepEditorFontSize". Nothing in the system reads them back.
*/
void tagEditorComponent (juce::Component& component,
                         const juce::String& componentId,
                         const juce::String& editorType,
                         const juce::String& displayName,
                         const juce::String& parameterId,
                         float fontSize);
} // namespace zep
