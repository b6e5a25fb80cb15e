// The X window system header of the framework comes only with the X headers, which this file
// asks for (they define macros that clash with ordinary names).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/WindowSizeHintsKeeper.h"

namespace zep
{
namespace
{
::Display* asDisplay (void* display) { return static_cast<::Display*> (display); }
} // namespace

// Opens a second connection to the X server, and only when the framework already has a working
// one. The lookup does not create the framework's window system, so a process without windows does
// not start one here. On failure display stays null, which writeHints and the destructor check.
WindowSizeHintsKeeper::WindowSizeHintsKeeper()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    // A null name selects the display in the DISPLAY environment variable. The X server keeps
    // event masks per client, so the selection that watch makes on this connection leaves the
    // framework's own mask on the same window unchanged.
    display = juce::X11Symbols::getInstance()->xOpenDisplay (nullptr);

    if (display != nullptr)
        juce::LinuxEventLoop::registerFdCallback (
            juce::X11Symbols::getInstance()->xConnectionNumber (asDisplay (display)),
            [this] (int) { handlePendingEvents(); });
}

WindowSizeHintsKeeper::~WindowSizeHintsKeeper()
{
    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    // The callback captures this and uses the connection, so it goes first; the descriptor number
    // must also be read while the connection is still open.
    juce::LinuxEventLoop::unregisterFdCallback (x11->xConnectionNumber (asDisplay (display)));
    x11->xCloseDisplay (asDisplay (display));
}

void WindowSizeHintsKeeper::keep (juce::Component& windowToKeep, const WindowSizeHints& newHints)
{
    // Held as a SafePointer: once the component is deleted it reads as null and writeHints does
    // nothing.
    window = &windowToKeep;
    hints = newHints;
    writeHints();
}

// Moves the property watch to another native window. Needs an open display, which writeHints
// checks before calling.
void WindowSizeHintsKeeper::watch (unsigned long nativeWindow)
{
    if (nativeWindow == watchedWindow)
        return;

    auto* x11 = juce::X11Symbols::getInstance();

    if (watchedWindow != 0)
        x11->xSelectInput (asDisplay (display), (::Window) watchedWindow, NoEventMask);

    watchedWindow = nativeWindow;
    x11->xSelectInput (asDisplay (display), (::Window) watchedWindow, PropertyChangeMask);
}

// Drains the queue, then restores the hints if they lost their limits. The keeper's own writes
// raise a PropertyNotify here as well; hintsHaveLimits is true for them, which keeps a write from
// triggering the next one without end.
void WindowSizeHintsKeeper::handlePendingEvents()
{
    auto* x11 = juce::X11Symbols::getInstance();

    // Reading the property may queue events that arrived meanwhile: they are handled too.
    while (x11->xPending (asDisplay (display)) > 0)
    {
        // A burst of changes is folded into one flag, so the property is read once per drained
        // queue and not once per event.
        auto hintsChanged = false;

        while (x11->xPending (asDisplay (display)) > 0)
        {
            XEvent event;
            x11->xNextEvent (asDisplay (display), &event);

            if (event.type == PropertyNotify && event.xproperty.window == (::Window) watchedWindow
                && event.xproperty.atom == XA_WM_NORMAL_HINTS)
                hintsChanged = true;
        }

        if (hintsChanged && !hintsHaveLimits())
            writeHints();
    }
}

bool WindowSizeHintsKeeper::hintsHaveLimits() const
{
    auto* x11 = juce::X11Symbols::getInstance();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    // Offset 0 and length 1 count in 32-bit units: only the first item, the flags, is fetched.
    const auto status = x11->xGetWindowProperty (asDisplay (display),
                                                 (::Window) watchedWindow,
                                                 XA_WM_NORMAL_HINTS,
                                                 0,
                                                 1,
                                                 False,
                                                 XA_WM_SIZE_HINTS,
                                                 &type,
                                                 &format,
                                                 &count,
                                                 &remaining,
                                                 &data);
    // Stays 0 when the property is absent, of another type or unreadable, which counts as having
    // no limits and leads to a new write.
    auto flags = 0L;

    // Xlib hands over format 32 data as an array of long, even where long has 64 bits, hence this
    // cast and not one to a 32-bit type.
    if (status == Success && data != nullptr && format == 32 && count > 0)
        flags = reinterpret_cast<long*> (data)[0];

    if (data != nullptr)
        x11->xFree (data);

    // Both bits must be set. Hints with position and size only have the flags 1 + 2 = 3, and 3 &
    // 48 is 0; those of writeHints without a ratio have 307, and 307 & 48 is 48.
    return (flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize);
}

void WindowSizeHintsKeeper::writeHints()
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;

    if (display == nullptr || peer == nullptr)
        return;

    // Done at each write, since a component put on the desktop again may have a new peer with
    // another native window.
    watch ((unsigned long) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()));

    // The stored hints are logical pixels, the property takes physical ones: at a scale of 1.5 a
    // minimum width of 400 is written as 600.
    const auto scale = peer->getPlatformScaleFactor();
    const auto physical = [scale] (int logical) { return juce::roundToInt (logical * scale); };
    const auto bounds = peer->getBounds();
    auto* x11 = juce::X11Symbols::getInstance();

    if (auto* sizeHints = x11->xAllocSizeHints())
    {
        // The position and size as the framework's own hints give them, the limits added.
        sizeHints->flags = USPosition | USSize | PMinSize | PMaxSize | PBaseSize;
        sizeHints->x = physical (bounds.getX());
        sizeHints->y = physical (bounds.getY());
        sizeHints->width = physical (bounds.getWidth());
        sizeHints->height = physical (bounds.getHeight());
        sizeHints->min_width = physical (hints.minimumWidth);
        sizeHints->min_height = physical (hints.minimumHeight);
        sizeHints->max_width = physical (hints.maximumWidth);
        sizeHints->max_height = physical (hints.maximumHeight);
        sizeHints->base_width = physical (hints.baseWidth);
        sizeHints->base_height = physical (hints.baseHeight);

        // Equal minimum and maximum aspects fix the ratio, for example 3/2 for 1.5. It needs no
        // scaling, being a quotient.
        if (hints.aspectNumerator > 0 && hints.aspectDenominator > 0)
        {
            sizeHints->flags |= PAspect;
            sizeHints->min_aspect.x = sizeHints->max_aspect.x = hints.aspectNumerator;
            sizeHints->min_aspect.y = sizeHints->max_aspect.y = hints.aspectDenominator;
        }

        x11->xSetWMNormalHints (asDisplay (display), (::Window) watchedWindow, sizeHints);
        x11->xFree (sizeHints);
    }

    // Xlib buffers requests; the flush sends the hints, and any selection made by watch, without
    // waiting for a later call.
    x11->xFlush (asDisplay (display));
}

} // namespace zep
