#include "app/WindowConstrainer.h"

#include <cmath>
#include <tuple>
#include <utility>

namespace zep
{
namespace
{
/** The largest size of a ratio (width / height) within a size; the size itself without a ratio. */
juce::Point<int> largestSizeAtRatio (juce::Point<int> size, double ratio)
{
    if (ratio <= 0.0 || size.x <= 0 || size.y <= 0)
        return size;

    if (size.x > size.y * ratio)
        return { juce::jmin (size.x, juce::roundToInt (size.y * ratio)), size.y };

    return { size.x, juce::jmin (size.y, juce::roundToInt (size.x / ratio)) };
}

/** The largest inside a window of a size may have: the constrainer's maximum and the window less
    its border, whichever is smaller, at the constrainer's ratio. */
juce::Point<int> largestInsideOf (const juce::ComponentBoundsConstrainer& inside,
                                  juce::Point<int> windowSize,
                                  const juce::BorderSize<int>& border)
{
    return largestSizeAtRatio (
        { juce::jmax (1, juce::jmin (inside.getMaximumWidth(), windowSize.x - border.getLeftAndRight())),
          juce::jmax (1, juce::jmin (inside.getMaximumHeight(), windowSize.y - border.getTopAndBottom())) },
        inside.getFixedAspectRatio());
}

/** The window size a drag may reach within the limits: a dragged edge goes as far as the limits'
    edge on its side while the opposite edge stays; the window grows to the right and downwards
    when only the other axis is dragged; a check without a drag keeps to the limits' size. Never
    more than the limits' size, and the minimum stays reachable where the limits allow it. */
juce::Point<int> roomWithinLimits (const juce::Rectangle<int>& limits,
                                   const juce::Rectangle<int>& previous,
                                   juce::Point<int> minimum,
                                   bool top,
                                   bool left,
                                   bool bottom,
                                   bool right)
{
    const auto dragging = top || left || bottom || right;
    juce::int64 width = limits.getWidth(), height = limits.getHeight();

    if (left && !right)
        width = (juce::int64) previous.getRight() - limits.getX();
    else if (dragging)
        width = (juce::int64) limits.getRight() - previous.getX();

    if (top && !bottom)
        height = (juce::int64) previous.getBottom() - limits.getY();
    else if (dragging)
        height = (juce::int64) limits.getBottom() - previous.getY();

    const auto within = [] (juce::int64 value, int least, int most)
    { return (int) juce::jlimit ((juce::int64) juce::jmin (least, most), (juce::int64) most, value); };

    return { within (width, minimum.x, limits.getWidth()), within (height, minimum.y, limits.getHeight()) };
}

/** A ratio as the fraction of smallest denominator (up to 1000) within 1e-5 of it; otherwise in
    ten-thousandths. */
std::pair<int, int> ratioAsFraction (double ratio)
{
    for (int denominator = 1; denominator <= 1000; ++denominator)
    {
        const auto numerator = ratio * denominator;

        if (std::abs (numerator - std::round (numerator)) < 1.0e-5 * denominator)
            return { juce::roundToInt (numerator), denominator };
    }

    return { juce::roundToInt (ratio * 10000.0), 10000 };
}
} // namespace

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

    // The inside of the requested bounds as an inside constrainer checks it, the border put back.
    const auto checkInside = [&] (juce::ComponentBoundsConstrainer& inside)
    {
        bounds = border.subtractedFrom (requested);
        inside.checkBounds (bounds,
                            border.subtractedFrom (previousBounds),
                            limits,
                            isStretchingTop,
                            isStretchingLeft,
                            isStretchingBottom,
                            isStretchingRight);
        border.addTo (bounds);
    };

    checkInside (*wrapped);

    if (!limits.isEmpty())
    {
        const auto room = roomWithinLimits (limits,
                                            previousBounds,
                                            { wrapped->getMinimumWidth() + border.getLeftAndRight(),
                                              wrapped->getMinimumHeight() + border.getTopAndBottom() },
                                            isStretchingTop,
                                            isStretchingLeft,
                                            isStretchingBottom,
                                            isStretchingRight);

        if (bounds.getWidth() > room.x || bounds.getHeight() > room.y)
        {
            // Checked again with the inside's maximum made as small as the room.
            const auto largest = largestInsideOf (*wrapped, room, border);
            juce::ComponentBoundsConstrainer withinRoom;
            withinRoom.setSizeLimits (juce::jmin (wrapped->getMinimumWidth(), largest.x),
                                      juce::jmin (wrapped->getMinimumHeight(), largest.y),
                                      largest.x,
                                      largest.y);
            withinRoom.setFixedAspectRatio (wrapped->getFixedAspectRatio());
            checkInside (withinRoom);
        }
    }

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

juce::Rectangle<int> BorderedComponentBoundsConstrainer::fitInside (juce::Rectangle<int> inside) const
{
    const auto* wrapped = getWrappedConstrainer();
    const auto size = largestSizeAtRatio ({ inside.getWidth(), inside.getHeight() },
                                          wrapped != nullptr ? wrapped->getFixedAspectRatio() : 0.0);

    return { inside.getX() + (inside.getWidth() - size.x) / 2,
             inside.getY() + (inside.getHeight() - size.y) / 2,
             size.x,
             size.y };
}

WindowSizeHints BorderedComponentBoundsConstrainer::getSizeHints (juce::Rectangle<int> usableArea) const
{
    WindowSizeHints hints;
    hints.maximumWidth = usableArea.getWidth();
    hints.maximumHeight = usableArea.getHeight();

    const auto* wrapped = getWrappedConstrainer();

    if (wrapped == nullptr)
        return hints;

    const auto border = getAdditionalBorder();
    const auto ratio = wrapped->getFixedAspectRatio();
    const auto largest = largestInsideOf (*wrapped, { usableArea.getWidth(), usableArea.getHeight() }, border);

    hints.baseWidth = border.getLeftAndRight();
    hints.baseHeight = border.getTopAndBottom();
    hints.maximumWidth = largest.x + hints.baseWidth;
    hints.maximumHeight = largest.y + hints.baseHeight;
    hints.minimumWidth = juce::jmin (wrapped->getMinimumWidth(), largest.x) + hints.baseWidth;
    hints.minimumHeight = juce::jmin (wrapped->getMinimumHeight(), largest.y) + hints.baseHeight;

    if (ratio > 0.0)
        std::tie (hints.aspectNumerator, hints.aspectDenominator) = ratioAsFraction (ratio);

    return hints;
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
