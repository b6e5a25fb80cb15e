/*
 * Writes a control's identity into its component ID and JUCE property set, where it can be looked
 * up by name without knowing the control's class.
 */
#include "ui/panel/EditorComponentTag.h"

namespace zep
{
void tagEditorComponent (juce::Component& component,
                         const juce::String& componentId,
                         const juce::String& editorType,
                         const juce::String& displayName,
                         const juce::String& parameterId,
                         float fontSize)
{
    component.setComponentID (componentId);
    auto& properties = component.getProperties();
    properties.set ("zepEditorSelectable", true);
    properties.set ("zepEditorType", editorType);
    properties.set ("zepEditorName", displayName);
    properties.set ("zepEditorText", displayName);
    properties.set ("zepParameterId", parameterId);

    // A size of 0 or less writes nothing, so a size set by an earlier call stays.
    if (fontSize > 0.0f)
        properties.set ("zepEditorFontSize", static_cast<double> (fontSize));
}
} // namespace zep
