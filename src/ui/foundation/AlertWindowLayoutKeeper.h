#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace zep
{

/** Keeps an alert window at the size, and its parts (buttons, text) in the places, a look-and-feel
    made it with, when the framework's default look-and-feel changes while it is up.

    At each change of the default the framework has every window on the desktop lay itself out
    anew: an alert window measures itself again without what LookAndFeel_V4::createAlertWindow
    added to the measure (a margin of 50 pixels, its buttons moved to it), so a message box shrank
    and its buttons moved when another editor's loan of its look-and-feel began or ended. Those
    look-and-feels have the same fonts, so the layout made first holds.

    It sits in the window as an invisible child: the framework tells a window's children of a new
    look-and-feel after the window itself, once the window's own new layout is done. */
class AlertWindowLayoutKeeper final : public juce::Component
{
public:
    /** Remembers the window's size and its parts' places as they are now. */
    explicit AlertWindowLayoutKeeper (juce::AlertWindow& window);

    void lookAndFeelChanged() override;

private:
    juce::Rectangle<int> madeBounds;
    std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::Rectangle<int>>> madeParts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlertWindowLayoutKeeper)
};

} // namespace zep
