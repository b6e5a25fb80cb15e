/*
 * Records the bounds of an alert window and its children on construction and puts them back at
 * each look-and-feel change.
 */
#include "ui/foundation/AlertWindowLayoutKeeper.h"

namespace zep
{

AlertWindowLayoutKeeper::AlertWindowLayoutKeeper (juce::AlertWindow& window) : madeBounds (window.getBounds())
{
    // Taken before this component joins the window, so the list holds no entry for the keeper
    // itself.
    for (auto* part : window.getChildren())
        madeParts.emplace_back (part, part->getBounds());

    setInterceptsMouseClicks (false, false);
    setAccessible (false);
    window.addChildComponent (this);
}

void AlertWindowLayoutKeeper::lookAndFeelChanged()
{
    auto* window = getParentComponent();

    if (window == nullptr)
        return;

    // Only the size is restored, about the present centre, so a window moved since keeps its
    // place.
    window->setBounds (window->getBounds().withSizeKeepingCentre (madeBounds.getWidth(), madeBounds.getHeight()));

    for (auto& [part, bounds] : madeParts)
        if (part != nullptr)
            part->setBounds (bounds);
}

} // namespace zep
