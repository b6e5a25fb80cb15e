#include "ui/panel/WheelValueEditor.h"

namespace zep
{
namespace
{
// The framework's text editor keeps its desktop-wide mouse listener in a private member. An
// explicit instantiation may name a private member (the language checks no access there), so
// this one hands out a pointer to it.
struct TextEditorDesktopListenerTag
{
};

template <typename Tag, auto member>
struct TextEditorPrivateMember
{
    friend constexpr auto privateMemberOf (Tag) { return member; }
};

constexpr auto privateMemberOf (TextEditorDesktopListenerTag);

template struct TextEditorPrivateMember<TextEditorDesktopListenerTag, &juce::TextEditor::globalMouseListener>;
} // namespace

WheelValueEditor::WheelValueEditor()
{
    // The text editor listens to every mouse press on the desktop for one option, an on-screen
    // keyboard that clicks elsewhere dismiss, which this editor never turns on. While any such
    // listener exists the desktop asks the X server where the pointer is ten times a second, so
    // the idle panel, whose value boxes are all text editors, kept the server busy. The listener
    // is a private base of its type: the cast to it is C's, which may name such a base.
    const auto& listener = this->*privateMemberOf (TextEditorDesktopListenerTag{});
    juce::Desktop::getInstance().removeGlobalMouseListener ((juce::MouseListener*) &listener);
}

void WheelValueEditor::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (onWheel)
        onWheel (event, wheel);
    else
        juce::TextEditor::mouseWheelMove (event, wheel);
}
} // namespace zep
