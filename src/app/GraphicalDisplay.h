#pragma once

namespace zep
{

/** True when the application can open its X display: DISPLAY is set and names a server that
    answers. The framework would otherwise fall back to ":0.0" and, finding no server, fail later
    without a word. Message thread, before any window is made. */
bool canOpenGraphicalDisplay();

} // namespace zep
