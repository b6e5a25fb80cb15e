#include "ui/editor/VelmoraPlinkettPluginEditor.h"

#include "fixtures/EditorTestAccess.h"
#include "fixtures/ScopedHome.h"
#include "support/MessageLoop.h"
#include "support/QueuedWindowEventSource.h"
#include "support/SyntheticInput.h"
#include "support/WindowManagerStandIn.h"
#include "ui/foundation/QueuedWindowEvents.h"

#include <gtest/gtest.h>

namespace
{
using IdleAccess = VelmoraPlinkettPluginEditorTestAccess;
namespace standIn = zep::test::windowManagerStandIn;

/** What an idle frame of the editor runs: the hand-out of waiting window events, then the tick. */
void runIdleFrames (VelmoraPlinkettPluginEditor& editor, int frames)
{
    for (int frame = 0; frame < frames; ++frame)
    {
        zep::dispatchQueuedWindowEvents();
        IdleAccess::tick (editor);
    }
}

/** Whether the framework's desktop polls the pointer: its timer runs while any desktop-wide mouse
    listener is registered and asks the X server where the pointer is on every call. The timer is
    a private base of the desktop, which C's cast may name. */
bool desktopPollsThePointer() { return ((juce::Timer&) juce::Desktop::getInstance()).isTimerRunning(); }
} // namespace

TEST (VelmoraPlinkettPluginEditorIdle, IdleFramesInAShownWindowSendTheXServerNothing)
{
    const struct
    {
        int page;
        const char* artwork;
    } rows[] = {
        { 0, "Model X" },
        { 1, "Model X" }, // its curve shows the voices' traces
        { 4, "Model X" },
        { 0, "Sound Module Piano S" }, // its rack meter follows the level
    };

    zep::test::ScopedHome home;
    VelmoraPlinkettAudioProcessor processor;
    auto editor = std::make_unique<VelmoraPlinkettPluginEditor> (processor);
    {
        zep::test::TestWindow window (*editor, 1000, 660);
        ASSERT_TRUE (zep::test::pumpMessagesUntil ([&] { return editor->isShowing(); }, 20000));

        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String ("page ") + juce::String (row.page) + ", " + row.artwork);
            IdleAccess::showArtwork (*editor, row.artwork);
            IdleAccess::controlPanel (*editor).showPage (row.page);
            // Settled: the page's reveal has run out, what it asked for is painted and no window
            // event waits in the connection's queue (handing one out answers the server; the
            // controls shown or hidden at the end of a reveal ask whether they still show).
            ASSERT_TRUE (zep::test::pumpMessagesUntil ([&] { return !IdleAccess::revealAnimating (*editor); }, 20000));
            zep::test::pumpMessagesFor (300);
            ASSERT_TRUE (zep::test::pumpMessagesUntil (
                []
                {
                    zep::dispatchQueuedWindowEvents();
                    return zep::test::queuedWindowEvents::count() == 0;
                },
                20000));

            const auto before = standIn::nextRequestSerial();
            runIdleFrames (*editor, 60);
            EXPECT_EQ (standIn::nextRequestSerial() - before, 0u) << "requests sent over 60 idle frames";
        }
    }
    editor.reset();
}

TEST (VelmoraPlinkettPluginEditorIdle, NothingMakesTheDesktopPollThePointerOnAnyPage)
{
    zep::test::ScopedHome home;
    VelmoraPlinkettAudioProcessor processor;
    auto editor = std::make_unique<VelmoraPlinkettPluginEditor> (processor);
    {
        zep::test::TestWindow window (*editor, 1000, 660);
        ASSERT_TRUE (zep::test::pumpMessagesUntil ([&] { return editor->isShowing(); }, 20000));

        for (int page = 0; page < IdleAccess::controlPanel (*editor).getNumPages(); ++page)
        {
            IdleAccess::controlPanel (*editor).showPage (page);
            runIdleFrames (*editor, 40);
            zep::test::pumpMessagesFor (100);
            EXPECT_FALSE (desktopPollsThePointer()) << "page " << page;
        }
    }
    editor.reset();
}
