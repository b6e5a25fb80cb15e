#include "app/WindowConstrainer.h"

namespace zep
{

void BorderedComponentBoundsConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                      const juce::Rectangle<int>& previousBounds,
                                                      const juce::Rectangle<int>& limits,
                                                      bool isStretchingTop,
                                                      bool isStretchingLeft,
                                                      bool isStretchingBottom,
                                                      bool isStretchingRight)
{
    auto* const wrapped = getWrappedConstrainer();

    if (wrapped == nullptr)
    {
        juce::ComponentBoundsConstrainer::checkBounds (
            bounds, previousBounds, limits, isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
        return;
    }

    const auto border = getAdditionalBorder();
    const auto requested = bounds;

    border.subtractFrom (bounds);
    wrapped->checkBounds (bounds,
                          border.subtractedFrom (previousBounds),
                          limits,
                          isStretchingTop,
                          isStretchingLeft,
                          isStretchingBottom,
                          isStretchingRight);
    border.addTo (bounds);
    bounds = bounds.withPosition (requested.getPosition());

    // The edges that are not being dragged stay where they were.
    if (isStretchingTop && !isStretchingBottom)
        bounds = bounds.withBottomY (previousBounds.getBottom());
    else if (!isStretchingTop && isStretchingBottom)
        bounds = bounds.withY (previousBounds.getY());

    if (isStretchingLeft && !isStretchingRight)
        bounds = bounds.withRightX (previousBounds.getRight());
    else if (!isStretchingLeft && isStretchingRight)
        bounds = bounds.withX (previousBounds.getX());
}

void BorderedComponentBoundsConstrainer::resizeStart()
{
    if (auto* wrapped = getWrappedConstrainer())
        wrapped->resizeStart();
}

void BorderedComponentBoundsConstrainer::resizeEnd()
{
    if (auto* wrapped = getWrappedConstrainer())
        wrapped->resizeEnd();
}

juce::ComponentBoundsConstrainer* DocumentWindowConstrainer::getWrappedConstrainer() const
{
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (owner.getContentComponent()))
        return editor->getConstrainer();

    return nullptr;
}

juce::BorderSize<int> DocumentWindowConstrainer::getAdditionalBorder() const
{
    auto border = owner.getBorderThickness();
    border.setTop (border.getTop() + owner.getTitleBarHeight());
    return border;
}

} // namespace zep
