/*
 * Filters the framework's visibility notifications down to those that find the watched component
 * off screen, and passes them to an optional callback.
 */
#include "ui/panel/ShowingWatcher.h"

namespace zep
{
ShowingWatcher::ShowingWatcher (juce::Component& watchedComponent, std::function<void()> callback)
    : juce::ComponentMovementWatcher (&watchedComponent)
    , watched (watchedComponent)
    , onNoLongerShowing (std::move (callback))
{
}

void ShowingWatcher::componentVisibilityChanged()
{
    if (!watched.isShowing() && onNoLongerShowing)
        onNoLongerShowing();
}
} // namespace zep
