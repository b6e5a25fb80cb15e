#pragma once

namespace zep::test
{
/** Makes sure the test display knows the window-manager atoms the framework writes when it puts a
    window on the desktop. A bare virtual display (xvfb-run without a window manager) has none of
    them, and the framework, which looks them up only once at start-up, would then send X an
    invalid atom and be stopped by it. Call before the framework starts; does nothing without a
    display.
*/
void internWindowManagerAtoms();
} // namespace zep::test
