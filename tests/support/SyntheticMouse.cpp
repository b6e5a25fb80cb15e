/*
 * Builds mouse events for a component and passes them straight to its handlers as clicks and
 * double-clicks. Press and release fall on the same point with no drag between them, so these
 * events suit controls that react to clicking alone.
 */
#include "support/SyntheticMouse.h"

namespace zep::test
{
juce::MouseEvent makeMouseEvent (juce::Component& component,
                                 juce::Point<float> position,
                                 int numberOfClicks,
                                 juce::ModifierKeys modifiers)
{
    const auto now = juce::Time::getCurrentTime();
    // The position also serves as the press position and the drag flag is false, so the drag
    // distance is zero.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             position,
                             modifiers,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &component,
                             &component,
                             now,
                             position,
                             now,
                             numberOfClicks,
                             false);
}

void click (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // The left button is added for the press only: with shift given, the press carries shift and
    // left, the release shift alone.
    const auto pressed = modifiers.withFlags (juce::ModifierKeys::leftButtonModifier);
    component.mouseDown (makeMouseEvent (component, position, 1, pressed));
    component.mouseUp (makeMouseEvent (component, position, 1, modifiers));
}

void doubleClick (juce::Component& component, juce::Point<float> position)
{
    click (component, position);
    component.mouseDown (makeMouseEvent (component, position, 2));
    component.mouseDoubleClick (makeMouseEvent (component, position, 2));
    // Empty modifiers replace the default left button, so this release also reports no button
    // held.
    component.mouseUp (makeMouseEvent (component, position, 2, {}));
}
} // namespace zep::test
