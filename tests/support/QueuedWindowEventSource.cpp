// The framework's X window system header comes only with the X headers, which this file asks for
// (they define macros that clash with ordinary names, so no other test file sees them).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "support/QueuedWindowEventSource.h"

namespace zep::test::queuedWindowEvents
{
namespace
{
::Display* frameworkDisplay() { return juce::XWindowSystem::getInstance()->getDisplay(); }
} // namespace

void leaveButtonEvent (juce::Component& component, juce::Point<int> at, bool press)
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* display = frameworkDisplay();
    const auto window = (::Window) component.getPeer()->getNativeHandle();

    XEvent event{};
    event.xbutton.type = press ? ButtonPress : ButtonRelease;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = x11->xRootWindow (display, x11->xDefaultScreen (display));
    event.xbutton.time = CurrentTime;
    event.xbutton.x = at.x;
    event.xbutton.y = at.y;
    event.xbutton.state = press ? 0 : Button1Mask;
    event.xbutton.button = Button1;
    event.xbutton.same_screen = True;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    x11->xSendEvent (display, window, False, press ? ButtonPressMask : ButtonReleaseMask, &event);
    // The server sends the event back before it answers the round trip, which reads both.
    x11->xSync (display, False);
}

int count()
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued (frameworkDisplay(), QueuedAlready);
}
} // namespace zep::test::queuedWindowEvents
