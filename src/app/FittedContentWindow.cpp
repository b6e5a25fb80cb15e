/*
 * Keeps window and content fitted to each other in both directions. The margins that
 * getContentComponentBorder adds shape the content as the framework lays it out;
 * childBoundsChanged takes any other size as the content's own choice and resizes the window to
 * it.
 */
#include "app/FittedContentWindow.h"

#include "app/WindowConstrainer.h"

namespace zep
{

juce::BorderSize<int> FittedContentWindow::getContentComponentBorder()
{
    const auto border = juce::DocumentWindow::getContentComponentBorder();
    const auto* constrainer = dynamic_cast<BorderedComponentBoundsConstrainer*> (getConstrainer());
    const auto area = getLocalBounds();
    const auto inside = border.subtractedFrom (area);

    if (constrainer == nullptr || inside.isEmpty())
        return border;

    const auto content = constrainer->fitInside (inside);
    return {
        content.getY(), content.getX(), area.getBottom() - content.getBottom(), area.getRight() - content.getRight()
    };
}

void FittedContentWindow::childBoundsChanged (juce::Component* child)
{
    if (child == nullptr || child != getContentComponent())
    {
        juce::DocumentWindow::childBoundsChanged (child);
        return;
    }

    const auto fitted = [this] { return getContentComponentBorder().subtractedFrom (getLocalBounds()); };

    if (child->getBounds() == fitted())
        return;

    // The plain border is used here, because the margins from getContentComponentBorder belong to
    // the window's old size.
    const auto border = juce::DocumentWindow::getContentComponentBorder();
    const auto wanted = getBounds().withSize (child->getWidth() + border.getLeftAndRight(),
                                              child->getHeight() + border.getTopAndBottom());

    // As a drag of the bottom-right corner: the constrainer keeps the window within the display.
    if (auto* constrainer = getConstrainer())
        constrainer->setBoundsForComponent (this, wanted, false, false, true, true);
    else
        setBounds (wanted);

    // When the constrainer leaves the window's size as it was, no layout follows by itself and the
    // content would keep the size it chose.
    if (child->getBounds() != fitted())
        resized();
}

} // namespace zep
