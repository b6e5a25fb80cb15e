// The framework's X window system header comes only with the X headers, which this file asks for
// (they define macros that clash with ordinary names).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/foundation/WindowStateNotices.h"

#include <atomic>
#include <dlfcn.h>

namespace zep::windowStateNotices
{
namespace
{
// Xlib turns every event it reads off a connection into an XEvent through a converter per event
// type, which a library may wrap (XESetWireToEvent, Xlib's interface for extensions). The event as
// it came off the wire is only passed on, so its type stays opaque here.
using Converter = Bool (*) (::Display*, XEvent*, void*);
using SetConverter = Converter (*) (::Display*, int, Converter);

std::atomic<std::uint64_t> notices{ 0 };
Converter frameworkConverter = nullptr;
Atom windowStateAtom = None;

Bool convertPropertyNotify (::Display* display, XEvent* event, void* wireEvent)
{
    const auto kept = frameworkConverter (display, event, wireEvent);

    if (event->xproperty.atom == windowStateAtom)
        notices.fetch_add (1, std::memory_order_relaxed);

    return kept;
}

SetConverter findSetConverter()
{
    // Xlib is loaded already, by the framework; this finds it without loading anything.
    static const auto function = []
    {
        auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        return library != nullptr ? reinterpret_cast<SetConverter> (dlsym (library, "XESetWireToEvent")) : nullptr;
    }();

    return function;
}
} // namespace

bool watch()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    const auto setConverter = findSetConverter();

    if (display == nullptr || setConverter == nullptr)
        return false;

    // The atom the framework reads the state from when asked whether a window is minimised.
    windowStateAtom = windowSystem->getAtoms().state;

    // Under the display's lock no event is converted before the wrapped converter is known.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto previous = setConverter (display, PropertyNotify, convertPropertyNotify);

    if (previous != convertPropertyNotify)
        frameworkConverter = previous;

    return true;
}

std::uint64_t count() noexcept { return notices.load (std::memory_order_relaxed); }

} // namespace zep::windowStateNotices
