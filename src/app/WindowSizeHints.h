#pragma once

namespace zep
{

/** The sizes a resizable top-level window tells the window manager it accepts (an X11 window's
    WM_NORMAL_HINTS), in logical pixels of the whole window. The aspect ratio applies to the window
    size less the base size; a zero numerator or denominator means that no ratio is fixed. */
struct WindowSizeHints
{
    int minimumWidth = 0, minimumHeight = 0;
    int maximumWidth = 0, maximumHeight = 0;
    int baseWidth = 0, baseHeight = 0;
    int aspectNumerator = 0, aspectDenominator = 0;
};

} // namespace zep
