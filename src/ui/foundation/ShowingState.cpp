#include "ui/foundation/ShowingState.h"

#include "ui/foundation/WindowStateNotices.h"

namespace zep
{

ShowingState::ShowingState (const juce::Component& componentToWatch) : component (componentToWatch) {}

bool ShowingState::isShowing()
{
    auto* window = &component;

    for (auto* level = &component; level != nullptr; level = level->getParentComponent())
    {
        if (!level->isVisible())
            return false;

        window = level;
    }

    auto* peer = window->getPeer();
    return peer != nullptr && !isMinimised (*peer);
}

bool ShowingState::isMinimised (juce::ComponentPeer& peer)
{
    // A new window (the first, or one made again for the same component) is asked once at least.
    if (peer.getUniqueID() != peerId)
    {
        peerId = peer.getUniqueID();
        followsWindowState = windowStateNotices::watch();
        minimisedKnown = false;
    }

    if (!followsWindowState)
        return peer.isMinimised();

    // The count is read before asking: a change announced while the answer is on its way is asked
    // about again on the next call.
    const auto notices = windowStateNotices::count();

    if (!minimisedKnown || notices != noticesSeen)
    {
        noticesSeen = notices;
        minimised = peer.isMinimised();
        minimisedKnown = true;
    }

    return minimised;
}

} // namespace zep
