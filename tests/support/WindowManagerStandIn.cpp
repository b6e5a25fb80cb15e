// The framework's X window system header comes only with the X headers, which this file asks for
// (they define macros that clash with ordinary names, so no other test file sees them).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/WindowManagerStandIn.h"

namespace zep::test::windowManagerStandIn
{
unsigned long nextRequestSerial()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return 0;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    return NextRequest (display);
}

void setMinimised (juce::Component& window, bool minimised)
{
    auto* peer = window.getPeer();
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = x11->xOpenDisplay (nullptr);

    if (peer == nullptr || display == nullptr)
    {
        if (display != nullptr)
            x11->xCloseDisplay (display);

        return;
    }

    const auto windowHandle = (::Window) peer->getNativeHandle();
    const auto wmState = x11->xInternAtom (display, "WM_STATE", False);
    // ICCCM's WM_STATE: the state, then the icon window (none here).
    const long state[] = { minimised ? IconicState : NormalState, None };

    // The order a window manager keeps: a window is unmapped before it is called iconic, and
    // mapped again before it is called normal.
    if (minimised)
        x11->xUnmapWindow (display, windowHandle);
    else
        x11->xMapWindow (display, windowHandle);

    x11->xChangeProperty (display,
                          windowHandle,
                          wmState,
                          wmState,
                          32,
                          PropModeReplace,
                          reinterpret_cast<const unsigned char*> (state),
                          2);
    x11->xSync (display, False);
    x11->xCloseDisplay (display);
}
} // namespace zep::test::windowManagerStandIn
