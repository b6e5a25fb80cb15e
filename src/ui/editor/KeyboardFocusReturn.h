#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zep
{

/** Gives the keyboard focus back to the component that held it before a dialog of the framework
    (a file chooser drawn by the framework itself) took it.

    Such a dialog takes the focus straight from the component, so when its window goes, the
    framework activates the window below without knowing where its focus was: it puts the focus
    on the window itself, where keys reach no component (Escape no longer closes the preset
    browser). Whether that happens before or after the dialog's own completion depends on the
    window manager, so the focus is given back at once and again whenever it lands on that window
    itself, until it moves on to another component of the window or the component is hidden.
    Message thread only. */
class KeyboardFocusReturn final : private juce::FocusChangeListener
{
public:
    KeyboardFocusReturn() = default;
    ~KeyboardFocusReturn() override;

    /** Remembers the focused component when it lies inside `scope` (nothing otherwise). */
    void remember (juce::Component& scope);

    /** Gives the focus back to the remembered component, unless a modal component (a message box)
        is up or the component is no longer showing; see the class description. */
    void giveBack();

    /** The component the focus is given back to, null when none. */
    juce::Component* getComponent() const noexcept { return target.getComponent(); }

private:
    void globalFocusChanged (juce::Component* focusedComponent) override;
    void stopListening();

    juce::Component::SafePointer<juce::Component> target;
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusReturn)
};

} // namespace zep
