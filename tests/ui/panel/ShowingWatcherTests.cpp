/*
 * Checks that a watcher on a nested control reports once when the control stops showing, whichever
 * level causes it. Page, group and control form a chain in a test window, and each table row
 * breaks the chain at one point and then restores it for the next row.
 */
#include "ui/panel/ShowingWatcher.h"

#include "support/SyntheticInput.h"

#include <gtest/gtest.h>

TEST (ShowingWatcher, ReportsEveryWayAControlStopsShowing)
{
    juce::Component page, group, control;
    int reports = 0;
    zep::ShowingWatcher watcher (control, [&] { ++reports; });

    group.addAndMakeVisible (control);
    page.addAndMakeVisible (group);
    control.setVisible (false);
    EXPECT_EQ (reports, 0) << "a control that never showed";

    control.setVisible (true);
    zep::test::TestWindow window (page, 100, 100);
    ASSERT_TRUE (control.isShowing());

    const struct
    {
        const char* name;
        std::function<void()> hide, show;
    } cases[] = {
        { "itself", [&] { control.setVisible (false); }, [&] { control.setVisible (true); } },
        { "its parent", [&] { group.setVisible (false); }, [&] { group.setVisible (true); } },
        { "its page", [&] { page.setVisible (false); }, [&] { page.setVisible (true); } },
        { "taken out", [&] { group.removeChildComponent (&control); }, [&] { group.addAndMakeVisible (control); } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        reports = 0;
        testCase.hide();
        EXPECT_EQ (reports, 1);
        testCase.show();
        ASSERT_TRUE (control.isShowing());
        // Coming back into view must not report, so the count stays at the 1 from hiding.
        EXPECT_EQ (reports, 1);
    }
}
