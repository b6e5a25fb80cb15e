#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zep::test
{
/** Pointer events handed straight to a component, as the framework would deliver them, for
    components that are not on the screen. Positions are in the component's own coordinates.
    The events come from the desktop's main mouse source, so run such tests under a display
    (xvfb-run -a) on machines without one. */
juce::MouseEvent makeMouseEvent (juce::Component& component,
                                 juce::Point<float> position,
                                 int numberOfClicks = 1,
                                 juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);

/** A press and release at one point. */
void click (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers = {});

/** Two clicks at one point, the second one reported as a double-click. */
void doubleClick (juce::Component& component, juce::Point<float> position);
} // namespace zep::test
