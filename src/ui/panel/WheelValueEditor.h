#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace zep
{
/** A text editor that can hand mouse-wheel events to its owner instead of scrolling.

    It never turns on the framework's dismissal of an on-screen keyboard by clicks elsewhere
    (setClicksOutsideDismissVirtualKeyboard): the desktop-wide mouse listener that option needs
    is taken off the desktop, whose pointer polling it kept running. */
class WheelValueEditor : public juce::TextEditor
{
public:
    WheelValueEditor();

    /** Receives the wheel events when set; without it the editor scrolls or passes them up. */
    std::function<void (const juce::MouseEvent&, const juce::MouseWheelDetails&)> onWheel;

    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WheelValueEditor)
};
} // namespace zep
