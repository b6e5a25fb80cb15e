#pragma once

namespace zep
{

/** Handles the window system's events that are waiting in the client's own queue.

    The framework takes window events off its display connection when the connection becomes
    readable. A round trip made on that connection in between (waiting for a finished paint, asking
    where the pointer is) reads whatever events the server has sent into the client's queue, and
    the connection then stays quiet: a click, a key or a new window size could wait there, unseen,
    until something else arrived. An editor calls this on every frame so that no event waits longer
    than one. Message thread; does nothing when no event waits or no display is open. */
void dispatchQueuedWindowEvents();

} // namespace zep
