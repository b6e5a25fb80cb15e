#pragma once

namespace zep::test
{
/** Opens and closes editors of several instances of the VST3 at the given path as a Linux host
    does that gives every plug-in view the same run loop, and checks after every step that the
    plug-in stays attached to that run loop while any of its editors is open (its event handlers
    registered and called as their descriptors become readable, and any timer it registered still
    registered) and leaves nothing registered once all are closed. Prints what failed to stderr;
    returns the process's exit status (0 when every step held). Needs an X display. */
int checkEditorsOnOneRunLoop (const char* pluginBundlePath);
} // namespace zep::test
