#pragma once

#include "app/WindowSizeHints.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zep
{

/** Gives the window manager the sizes a top-level window accepts (the window's WM_NORMAL_HINTS:
    minimum, maximum and base size, aspect ratio) and keeps them there.

    The framework's peer writes hints of its own, with the window's position and size only,
    whenever it moves or resizes the window and whenever it paints again after a pause of a few
    seconds. The keeper watches the property through a connection of its own to the X server
    and writes its hints again, with the window's position and size, whenever they have lost the
    limits. Without a display it does nothing. Message thread. */
class WindowSizeHintsKeeper final
{
public:
    WindowSizeHintsKeeper();
    ~WindowSizeHintsKeeper();

    /** Writes the hints for the window's peer now and keeps them (in place of earlier ones). */
    void keep (juce::Component& window, const WindowSizeHints& hints);

private:
    void watch (unsigned long nativeWindow);
    void handlePendingEvents();
    bool hintsHaveLimits() const;
    void writeHints();

    void* display = nullptr; // ::Display*, kept out of this header with the X headers' macros
    unsigned long watchedWindow = 0;
    juce::Component::SafePointer<juce::Component> window;
    WindowSizeHints hints;

    JUCE_DECLARE_NON_COPYABLE (WindowSizeHintsKeeper)
};

} // namespace zep
