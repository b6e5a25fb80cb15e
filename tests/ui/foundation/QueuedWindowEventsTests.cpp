#include "ui/foundation/QueuedWindowEvents.h"

#include "fixtures/ScopedHome.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/QueuedWindowEventSource.h"
#include "support/SyntheticInput.h"
#include "ui/editor/VelmoraPlinkettPluginEditor.h"

#include <gtest/gtest.h>

namespace
{
namespace queued = zep::test::queuedWindowEvents;

struct PressCounter final : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    void mouseUp (const juce::MouseEvent&) override { ++releases; }

    int presses = 0;
    int releases = 0;
};

/** Runs the message loop until the window has shown and painted, then until no event of its
    showing waits in the queue. */
void settle()
{
    zep::test::pumpMessagesFor (400);
    zep::test::pumpMessagesUntil (
        []
        {
            zep::dispatchQueuedWindowEvents();
            return queued::count() == 0;
        },
        2000);
}
} // namespace

TEST (QueuedWindowEvents, AnEventLeftInTheQueueWaitsUntilHandedOutThenReachesTheComponent)
{
    PressCounter counter;
    zep::test::TestWindow window (counter, 200, 100);
    settle();
    ASSERT_EQ (queued::count(), 0);

    queued::leaveButtonEvent (counter, { 50, 40 }, true);
    ASSERT_GE (queued::count(), 1) << "the press waits in the queue";
    ASSERT_EQ (counter.presses, 0) << "nothing has handed the press out yet";

    zep::dispatchQueuedWindowEvents();
    EXPECT_EQ (counter.presses, 1);
    EXPECT_EQ (queued::count(), 0);

    // Left to the framework's loop alone, a waiting event stays unseen while nothing else reaches
    // the connection. Whether it does depends on the rest of the display's traffic, so this only
    // shows it; the call still hands the release out exactly once.
    queued::leaveButtonEvent (counter, { 50, 40 }, false);
    zep::test::pumpMessagesFor (300);
    const auto stillWaiting = queued::count();
    RecordProperty ("releaseStillWaitingAfterTheLoopAlone", stillWaiting);
    zep::dispatchQueuedWindowEvents();
    EXPECT_EQ (counter.releases, 1);
    EXPECT_EQ (queued::count(), 0);

    // Nothing queued: nothing happens.
    zep::dispatchQueuedWindowEvents();
    EXPECT_EQ (counter.presses, 1);
    EXPECT_EQ (counter.releases, 1);
}

TEST (QueuedWindowEvents, TheEditorHandsOutWaitingEventsWithinFrames)
{
    zep::test::ScopedHome home;
    VelmoraPlinkettAudioProcessor processor;
    auto editor = std::make_unique<VelmoraPlinkettPluginEditor> (processor);
    {
        zep::test::TestWindow window (*editor, 1000, 660);
        settle();

        // A press on the page (below the top bar, away from every control) and its release.
        queued::leaveButtonEvent (window.getRoot(), { 40, 600 }, true);
        EXPECT_TRUE (zep::test::pumpMessagesUntil ([&] { return editor->isMouseButtonDown (true); }, 1000))
            << "the waiting press never reached the editor";

        queued::leaveButtonEvent (window.getRoot(), { 40, 600 }, false);
        EXPECT_TRUE (zep::test::pumpMessagesUntil ([&] { return !editor->isMouseButtonDown (true); }, 1000))
            << "the waiting release never reached the editor";
    }
    editor.reset();
}
