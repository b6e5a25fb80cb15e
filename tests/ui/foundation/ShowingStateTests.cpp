#include "ui/foundation/ShowingState.h"

#include "support/MessageLoop.h"
#include "support/SyntheticInput.h"
#include "support/WindowManagerStandIn.h"

#include <gtest/gtest.h>

namespace
{
namespace standIn = zep::test::windowManagerStandIn;
} // namespace

TEST (ShowingState, AnswersAsTheFrameworkForEveryWayOfShowingOrNot)
{
    juce::Component page, group, control;
    group.addAndMakeVisible (control);
    page.addAndMakeVisible (group);
    zep::test::TestWindow window (page, 100, 100);
    auto& root = window.getRoot();
    zep::ShowingState state (control);

    // Each change comes with an undo that must restore the fully shown state, because the cases
    // share one window and one ShowingState, and a leftover change would spoil the next case.
    const struct
    {
        const char* name;
        std::function<void()> change, undo;
        bool showing;
    } cases[] = {
        { "everything shown", [] {}, [] {}, true },
        { "itself hidden", [&] { control.setVisible (false); }, [&] { control.setVisible (true); }, false },
        { "its parent hidden", [&] { group.setVisible (false); }, [&] { group.setVisible (true); }, false },
        { "its window hidden", [&] { root.setVisible (false); }, [&] { root.setVisible (true); }, false },
        { "taken out",
          [&] { group.removeChildComponent (&control); },
          [&] { group.addAndMakeVisible (control); },
          false },
        { "its window off the desktop",
          [&] { root.removeFromDesktop(); },
          [&] { root.addToDesktop (juce::ComponentPeer::windowHasTitleBar); },
          false },
    };

    // One ShowingState lives through all the cases, so an answer remembered from an earlier case
    // would show up as a mismatch, either after the change or after the undo.
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        testCase.change();
        EXPECT_EQ (state.isShowing(), testCase.showing);
        EXPECT_EQ (control.isShowing(), testCase.showing) << "the framework's own answer";
        testCase.undo();
        EXPECT_TRUE (state.isShowing()) << "shown again";
    }
}

TEST (ShowingState, SeesTheWindowManagerMinimiseAndRestoreTheWindow)
{
    juce::Component control;
    zep::test::TestWindow window (control, 100, 100);
    zep::ShowingState state (control);
    ASSERT_TRUE (state.isShowing());

    standIn::setMinimised (window.getRoot(), true);
    // Returns as soon as the state changes; the 20000 is only the upper limit for a slow display.
    EXPECT_TRUE (zep::test::pumpMessagesUntil ([&] { return !state.isShowing(); }, 20000))
        << "the minimised window still counts as showing";
    EXPECT_FALSE (control.isShowing()) << "the framework's own answer";

    standIn::setMinimised (window.getRoot(), false);
    EXPECT_TRUE (zep::test::pumpMessagesUntil ([&] { return state.isShowing(); }, 20000))
        << "the restored window still counts as minimised";
    EXPECT_TRUE (control.isShowing()) << "the framework's own answer";
}

TEST (ShowingState, AsksTheServerAgainOnlyAfterTheWindowStateChanged)
{
    juce::Component control;
    zep::test::TestWindow window (control, 100, 100);
    zep::ShowingState state (control);

    // The difference between two serial numbers is the number of requests sent in between. Nothing
    // pumps messages inside the loop, so the window state cannot change while counting.
    const auto requestsOfAskingOften = [&]
    {
        const auto before = standIn::nextRequestSerial();

        for (int i = 0; i < 100; ++i)
            state.isShowing();

        return standIn::nextRequestSerial() - before;
    };

    // This first call may ask the server; the hundred calls that follow must then manage without a
    // request.
    ASSERT_TRUE (state.isShowing());
    EXPECT_EQ (requestsOfAskingOften(), 0u) << "while shown";

    standIn::setMinimised (window.getRoot(), true);
    ASSERT_TRUE (zep::test::pumpMessagesUntil ([&] { return !state.isShowing(); }, 20000));
    EXPECT_EQ (requestsOfAskingOften(), 0u) << "while minimised";
}
