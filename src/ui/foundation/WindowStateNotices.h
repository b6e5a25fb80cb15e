#pragma once

#include <cstdint>

namespace zep
{

/** Counts the changes of a window's state by the window manager (its WM_STATE property: normal or
    minimised) that the framework's display connection is told of.

    The framework reads the state from the X server each time it is asked whether a window is
    minimised, a round trip. The window manager announces every change of it to the window's
    owner, and the count moves on as each announcement arrives on the connection, before the
    framework hands it out; an answer kept since the count last moved is still true. */
namespace windowStateNotices
{

/** Starts counting on the framework's display connection, once per connection (a later call only
    checks). Returns whether the count follows the connection: false without a display or where
    the connection cannot be followed. Message thread. */
bool watch();

/** The changes announced since counting started. */
std::uint64_t count() noexcept;

} // namespace windowStateNotices
} // namespace zep
