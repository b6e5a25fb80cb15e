#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zep::test
{
/** What a test sees and does of the framework's X display connection from the outside: how many
    requests the connection has sent, and the window manager's part in minimising a window (the
    tests' virtual display runs none). */
namespace windowManagerStandIn
{
/** The serial number the framework's connection gives its next request: the difference across
    some work is the number of requests that work sent the X server. 0 without a display. */
unsigned long nextRequestSerial();

/** Minimises or restores the component's window as a window manager does, from a connection of its
    own: a minimised window is unmapped and its WM_STATE says iconic; a restored one is mapped
    again and its WM_STATE says normal. The framework hears of it through its window's events. */
void setMinimised (juce::Component& window, bool minimised);
} // namespace windowManagerStandIn
} // namespace zep::test
