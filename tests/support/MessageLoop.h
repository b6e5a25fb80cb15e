#pragma once

#include <functional>

namespace zep::test
{
/** Runs the JUCE message loop of the calling (message) thread until the condition holds or the
    time-out passes. Returns whether the condition held. Used by tests that drive timers and
    asynchronous updates.
*/
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 5000);

/** Runs the message loop for the given time, dispatching whatever arrives. */
void pumpMessagesFor (int milliseconds);
} // namespace zep::test
