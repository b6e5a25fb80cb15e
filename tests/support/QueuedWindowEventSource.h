#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zep::test
{
/** Window events that wait in the framework connection's own queue with its socket read empty,
    as they do when a round trip on the connection reads them while the server sends them. */
namespace queuedWindowEvents
{
/** Leaves a left-button press or release at a position of the component's window in the queue. */
void leaveButtonEvent (juce::Component& component, juce::Point<int> at, bool press);

/** How many events wait in the queue. */
int count();
} // namespace queuedWindowEvents
} // namespace zep::test
