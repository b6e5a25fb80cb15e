// The framework's X window system header comes only with the X headers, which this file asks for
// (they define macros that clash with ordinary names).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

// The event loop's own entry for a connection that has events to hand out.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "ui/foundation/QueuedWindowEvents.h"

namespace zep
{

void dispatchQueuedWindowEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr)
        return;

    auto* display = windowSystem->getDisplay();

    if (display == nullptr)
        return;

    // Only what is queued already: no flush and no read, so a frame without events costs no I/O.
    auto* x11 = juce::X11Symbols::getInstance();

    if (x11->xEventsQueued (display, QueuedAlready) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
}

} // namespace zep
