// The framework's X window system header comes only with the X headers, which this file alone
// asks for (they define macros that clash with ordinary names).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/GraphicalDisplay.h"

#include <cstdlib>

namespace zep
{

bool canOpenGraphicalDisplay()
{
    const auto* name = std::getenv ("DISPLAY");

    if (name == nullptr || *name == 0)
        return false;

    auto* windowSystem = juce::XWindowSystem::getInstance();
    return windowSystem != nullptr && windowSystem->isX11Available() && windowSystem->getDisplay() != nullptr;
}

} // namespace zep
