/*
 * Builds pointer, wheel and key events and calls the component's handlers directly, so each call
 * returns once the handlers have run. The pointer gestures rest on one another: a click is a drag
 * through no positions, and a double-click begins with a click. The window class puts a component
 * under a desktop root for tests that need a real parent.
 */
#include "support/SyntheticInput.h"

namespace zep::test
{
namespace input
{
juce::MouseEvent mouseEvent (juce::Component& component,
                             juce::Point<float> position,
                             juce::ModifierKeys modifiers,
                             int clickCount,
                             std::optional<juce::Point<float>> pressPosition)
{
    // Event and press share one time, so a gesture never appears to have been held down.
    const auto now = juce::Time::getCurrentTime();
    // The last argument below reports movement when the two positions differ: pressed at (10, 10)
    // and now at (30, 10) counts as dragged, but a drag back to (10, 10) does not.
    const auto down = pressPosition.value_or (position);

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
                             down,
                             now,
                             clickCount,
                             position != down);
}

juce::MouseWheelDetails wheel (float deltaY, bool isInertial, float deltaX)
{
    juce::MouseWheelDetails details;
    details.deltaX = deltaX;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = isInertial;
    return details;
}

void drag (juce::Component& component,
           juce::Point<float> from,
           std::initializer_list<juce::Point<float>> through,
           juce::ModifierKeys modifiers)
{
    component.mouseDown (mouseEvent (component, from, modifiers));
    // With no positions to pass through, the release falls on the press position, which is what
    // makes a click.
    auto last = from;

    for (const auto& position : through)
    {
        // The press position stays the same for the whole drag, so a handler sees the distance
        // from the start, not from the previous step.
        component.mouseDrag (mouseEvent (component, position, modifiers, 1, from));
        last = position;
    }

    component.mouseUp (mouseEvent (component, last, modifiers, 1, from));
}

void click (juce::Component& component, juce::Point<float> at, juce::ModifierKeys modifiers)
{
    drag (component, at, {}, modifiers);
}

void doubleClick (juce::Component& component, juce::Point<float> at, juce::ModifierKeys modifiers)
{
    click (component, at, modifiers);
    // The second press, the double-click and the release all carry a click count of 2, after a
    // complete first click with a count of 1.
    component.mouseDown (mouseEvent (component, at, modifiers, 2));
    component.mouseDoubleClick (mouseEvent (component, at, modifiers, 2));
    component.mouseUp (mouseEvent (component, at, modifiers, 2));
}

void wheelAt (juce::Component& component,
              juce::Point<float> at,
              float deltaY,
              juce::ModifierKeys modifiers,
              bool isInertial)
{
    component.mouseWheelMove (mouseEvent (component, at, modifiers), wheel (deltaY, isInertial));
}

bool pressKey (juce::Component& component, int keyCode, juce::ModifierKeys modifiers, juce::juce_wchar text)
{
    return component.keyPressed (juce::KeyPress (keyCode, modifiers, text));
}

void typeText (juce::TextEditor& editor, const juce::String& text)
{
    // The key code stays 0, so a character reaches the editor only as the text of its key press.
    for (auto character : text)
        editor.keyPressed (juce::KeyPress (0, {}, character));
}
} // namespace input

TestWindow::TestWindow (juce::Component& content, int width, int height)
{
    // The root gets its size first because the content takes its bounds from it.
    root.setBounds (0, 0, width, height);
    content.setBounds (root.getLocalBounds());
    root.addAndMakeVisible (content);
    // Without a title bar the framework marks the window with a hint atom that a display without
    // a window manager may not have, which X rejects.
    root.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    root.setVisible (true);
}

TestWindow::~TestWindow()
{
    // Detaches the content without deleting it; it still belongs to the caller, who may use it
    // after the window is gone.
    root.removeAllChildren();
    root.removeFromDesktop();
}
} // namespace zep::test
