#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace zep
{
/** Tells a control when it stops showing on screen, whether it was hidden itself, one of its
    parents was hidden or it was taken out of its window. The framework's own visibilityChanged
    reaches only the component that was hidden, so a control that must close a change gesture or
    commit a typed value when its page goes away watches with this.
*/
class ShowingWatcher final : private juce::ComponentMovementWatcher
{
public:
    /** Watches the component (which must outlive the watcher) and calls back, on the message
        thread, each time it goes from showing to not showing.
    */
    ShowingWatcher (juce::Component& watched, std::function<void()> onNoLongerShowing);

private:
    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override;

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    juce::Component& watched;
    std::function<void()> onNoLongerShowing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShowingWatcher)
};
} // namespace zep
