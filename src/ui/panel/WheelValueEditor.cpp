#include "ui/panel/WheelValueEditor.h"

namespace zep
{
void WheelValueEditor::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (onWheel)
        onWheel (event, wheel);
    else
        juce::TextEditor::mouseWheelMove (event, wheel);
}
} // namespace zep
