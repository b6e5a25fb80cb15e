#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zep
{

/** Gives the keyboard focus back to the component that held it before a dialog of the framework
    (a file chooser drawn by the framework itself) took it.

    A window remembers its focused component when it loses the focus to another window and gives
    the focus back to it when it is activated again. A framework dialog takes the focus straight
    from the component, often before the window has lost it, so the window remembers nothing and,
    activated again after the dialog, puts the focus on itself, where keys reach no component
    (Escape no longer closed the preset browser). remember() lets the window remember the
    component, as if it had lost the focus already; giveBack() covers the case where the window
    is never activated again. Message thread only. */
class KeyboardFocusReturn final
{
public:
    KeyboardFocusReturn() = default;

    /** Remembers the focused component when it lies inside `scope` (nothing otherwise) and lets
        its window remember it too, taking the focus from it as the window's deactivation would. */
    void remember (juce::Component& scope);

    /** Gives the focus back to the remembered component and forgets it, unless a modal component
        (a message box) is up or the component is no longer showing. */
    void giveBack();

private:
    juce::Component::SafePointer<juce::Component> target;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusReturn)
};

} // namespace zep
