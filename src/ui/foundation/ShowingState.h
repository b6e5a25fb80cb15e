#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace zep
{

/** Whether a component shows on screen, for code that asks on every frame (a timer's tick).

    The answer is juce::Component::isShowing's: the component and each of its parents visible,
    the top one on the desktop, its window not minimised. The framework answers the last part with
    a round trip to the X server each time, which made an idle editor's ticks its only traffic
    with the server. This asks once per window and again only after the window manager has
    announced a change of the window's state (zep::windowStateNotices); where those cannot be
    followed, it asks each time as the framework does. Message thread. */
class ShowingState final
{
public:
    /** Answers for the component, which must outlive this. */
    explicit ShowingState (const juce::Component& component);

    bool isShowing();

private:
    bool isMinimised (juce::ComponentPeer& peer);

    const juce::Component& component;
    juce::uint32 peerId = 0;
    bool followsWindowState = false;
    bool minimisedKnown = false;
    bool minimised = false;
    std::uint64_t noticesSeen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShowingState)
};

} // namespace zep
