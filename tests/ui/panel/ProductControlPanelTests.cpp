/*
 * Checks the control panel's behaviour without pictures: page switching, layout, reveals,
 * telemetry frames and the request for voice traces. Most tests drive the panel directly by
 * calling showPage, setRevealProgress and timerCallback, with a clock that moves when the test
 * says so. The fixture plays the audio side by publishing frames into the telemetry, which the
 * panel takes over on a tick. Tests that need a showing panel put it in a window, and the last one
 * lets the real timer run through the message loop.
 */
#include "ui/panel/ProductControlPanel.h"

#include "fixtures/ParameterTreeHost.h"
#include "support/MessageLoop.h"
#include "support/SyntheticInput.h"
#include "support/WindowManagerStandIn.h"
#include "ui/foundation/UiLanguage.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/BasicPage.h"
#include "ui/panel/NavigationButton.h"
#include "ui/panel/ParameterPage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace zep::test;

/** A panel over the instrument's parameters, 1000 x 380, with a clock the test moves. */
struct PanelFixture : public ::testing::Test
{
    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    zep::VoiceTelemetry telemetry;
    // In milliseconds. The panel reads it through the callback set in SetUp, so adding to it ages
    // a frame without waiting.
    double now = 10000.0;
    std::unique_ptr<zep::ProductControlPanel> panel;
    // Runs on through a test, so a test with several steps compares the difference rather than the
    // total.
    int pageChanges = 0;

    void SetUp() override
    {
        panel = std::make_unique<zep::ProductControlPanel> (
            host.getTree(), lookAndFeel, telemetry, [] { return std::vector<zep::SpeakerIrPair>{}; });
        panel->setClock ([this] { return now; });
        panel->onPageChanged = [this] { ++pageChanges; };
        panel->setSize (1000, 380);
    }

    // The panel's callbacks point into this fixture, so it is destroyed first. After a test that
    // has already reset it, this does nothing.
    void TearDown() override { panel.reset(); }

    zep::ProductControlPanel::ParameterPage& parameterPage (int index)
    {
        return dynamic_cast<zep::ProductControlPanel::ParameterPage&> (panel->getPage (index));
    }

    /** The audio side's publication of one frame of count entries, each carrying the sequence. */
    bool publishFrame (int sequence, int count, double captureTimeMs)
    {
        // A null slot means the reader still holds all the space. The helper then publishes
        // nothing and returns false, which the frame test uses to measure the capacity.
        auto* slot = telemetry.startFrame (captureTimeMs, 48000.0);

        if (slot == nullptr)
            return false;

        // Writes the first count entries and leaves the rest of the slot alone.
        for (int i = 0; i < count; ++i)
            slot->frame.entries[(std::size_t) i].voiceId = (std::uint64_t) sequence;

        slot->frame.count = count;
        telemetry.publishFrame();
        return true;
    }
};

void expectShowing (zep::ProductControlPanel& panel, int expectedPage)
{
    EXPECT_EQ (panel.getCurrentPageIndex(), expectedPage);

    // Goes through all pages, so it also catches a second page left visible or a second button
    // left on.
    for (int i = 0; i < panel.getNumPages(); ++i)
    {
        EXPECT_EQ (panel.getPage (i).isVisible(), i == expectedPage) << "page " << i;
        EXPECT_EQ (panel.getNavigationButton (i).getToggleState(), i == expectedPage) << "button " << i;
    }
}
} // namespace

TEST_F (PanelFixture, StartsOnTheBasicPageWithItsIdsAndTheTimerRunning)
{
    expectShowing (*panel, 0);
    EXPECT_EQ (panel->getComponentID(), "zep-product-control-panel");
    EXPECT_TRUE (panel->isTimerRunning());
    // A 16 ms interval gives about 60 ticks a second.
    EXPECT_EQ (panel->getTimerInterval(), 16);
    EXPECT_FLOAT_EQ (panel->getRevealProgress(), 1.0f);
    EXPECT_EQ (panel->getTraceFrame().frame.count, 0);
    // The value before a frame has arrived. It equals 0.475 x 44100, the same ratio that gives
    // 22800 for the 48000 of the published frames.
    EXPECT_FLOAT_EQ (panel->getTraceFrame().displayLimitHz, 20947.5f);

    const char* const captions[] = { "BASIC", "AMP / VOICE", "FILTER", "LFO", "FX / OUTPUT" };

    for (int i = 0; i < 5; ++i)
    {
        auto& button = panel->getNavigationButton (i);
        EXPECT_EQ (button.getComponentID(), "zep-page-tab-" + juce::String (i));
        EXPECT_EQ (button.getName(), captions[i]);
        EXPECT_EQ (button.getProperties()["zepEditorType"].toString(), "button");
        EXPECT_EQ (button.getProperties()["zepEditorName"].toString(), captions[i]);
        EXPECT_FALSE (button.getProperties().contains ("zepEditorFontSize"));
    }

    for (int variant = 1; variant <= 4; ++variant)
        EXPECT_EQ (panel->getPage (variant).getComponentID(), "zep-advanced-page-" + juce::String (variant));
}

TEST_F (PanelFixture, ShowPageClampsAndTheSamePageNeitherReportsNorEndsEdits)
{
    // The cases form a chain: each starts on the page the one before it left. Requests outside 0
    // to 4 go to the nearest end, so -3 shows page 0 and 9 shows page 4, and a repeated request
    // reports no change.
    const struct
    {
        int request, shown;
        bool changeReported;
    } cases[] = {
        { -3, 0, false }, // already on BASIC: the same-page path
        { 9, 4, true },   { 9, 4, false }, { 2, 2, true }, { 2, 2, false }, { 0, 0, true },
    };

    for (const auto& c : cases)
    {
        const auto before = pageChanges;
        panel->showPage (c.request);
        expectShowing (*panel, c.shown);
        EXPECT_EQ (pageChanges - before, c.changeReported ? 1 : 0) << "showPage (" << c.request << ")";
    }
}

TEST_F (PanelFixture, ASnapshotIsTakenOnlyBetweenTheBasicPageAndAParameterPage)
{
    const struct
    {
        int from, to;
        bool snapshot;
    } cases[] = {
        { 0, 3, true }, // BASIC to LFO
        { 3, 2, false }, // LFO to FILTER
        { 2, 0, true }, // FILTER to BASIC
        { 0, 1, true },  { 1, 2, false }, // AMP / VOICE to FILTER
    };

    for (const auto& c : cases)
    {
        panel->showPage (c.from);
        // Showing the starting page may itself have taken a snapshot. Finishing that reveal drops
        // it, so the check below concerns the second move alone.
        panel->setRevealProgress (1.0f);
        panel->showPage (c.to);
        EXPECT_EQ (panel->getTransitionSnapshot().isValid(), c.snapshot) << c.from << " to " << c.to;

        if (c.snapshot)
        {
            // At least twice the page's size, whatever the display's scale.
            const auto& left = panel->getPage (c.from);
            EXPECT_GE (panel->getTransitionSnapshot().getWidth(), 2 * left.getWidth());
            EXPECT_GE (panel->getTransitionSnapshot().getHeight(), 2 * left.getHeight());
        }
    }
}

TEST_F (PanelFixture, LayoutOfButtonsAndPages)
{
    // The row height is 3% of the width, at least 15 and at most a third of the height: 1000 gives
    // 30, 400 gives 12 and is raised to 15, and a panel 30 tall is held to 10. Buttons share the
    // width in whole fifths, so 1003 gives four of 200 and a last one of 203.
    const struct
    {
        int width, height;
        int rowHeight, buttonWidth, lastButtonWidth;
    } cases[] = {
        { 400, 300, 15, 80, 80 }, // 12 raised to 15
        { 1003, 380, 30, 200, 203 }, // the last button takes the remainder
        { 1000, 230, 30, 200, 200 }, { 1000, 30, 10, 200, 200 }, // at most a third of the height
        { 2000, 660, 60, 400, 400 },
    };

    for (const auto& c : cases)
    {
        panel->setSize (c.width, c.height);
        // The buttons sit along the bottom edge: at 1003 x 380 their top is at 350.
        const auto pageArea = c.height - c.rowHeight;

        for (int i = 0; i < 5; ++i)
        {
            const auto bounds = panel->getNavigationButton (i).getBounds();
            EXPECT_EQ (bounds,
                       juce::Rectangle<int> (
                           i * c.buttonWidth, pageArea, i < 4 ? c.buttonWidth : c.lastButtonWidth, c.rowHeight))
                << c.width << " x " << c.height << ", button " << i;
        }

        // Page heights follow the width alone. At 1000 wide they are 200 and 350, which with the
        // 30 pixel button row make the panel heights 230 and 380. In the 1000 x 30 case the pages
        // reach past the panel's bottom edge.
        EXPECT_EQ (panel->getPage (0).getBounds(),
                   juce::Rectangle<int> (0, 0, c.width, juce::roundToInt (c.width * 0.2)));
        EXPECT_EQ (panel->getPage (3).getBounds(),
                   juce::Rectangle<int> (0, 0, c.width, juce::roundToInt (c.width * 0.35)));
    }
}

TEST_F (PanelFixture, ANavigationButtonClickShowsItsPage)
{
    input::click (panel->getNavigationButton (3), { 10.0f, 10.0f });
    expectShowing (*panel, 3);
    EXPECT_EQ (pageChanges, 1);

    // A second click on the shown page's button takes the same-page path, so the count stays at 1.
    input::click (panel->getNavigationButton (3), { 10.0f, 10.0f });
    expectShowing (*panel, 3); // clicking does not toggle the button off
    EXPECT_EQ (pageChanges, 1);
}

TEST_F (PanelFixture, DuringARevealThePageIgnoresClicksAndTheSnapshotGoesAtTheEnd)
{
    panel->setSize (1000, 380);
    // getComponentAt finds nothing in an invisible component, and a new component starts out
    // invisible.
    panel->setVisible (true);
    panel->showPage (1);
    panel->setRevealProgress (0.0f);
    panel->setRevealProgress (0.5f);

    auto& page = parameterPage (1);
    // Components store their alpha in 8 bits, so 0.5 comes back rounded to the nearest 255th.
    EXPECT_NEAR (page.getAlpha(), 0.5f, 1.0f / 255.0f);
    EXPECT_TRUE (panel->getTransitionSnapshot().isValid());

    // The time knob of the envelope section sits at design (236, 466).
    const juce::Point<int> onKnob (270, 466 - 280 + 40);
    // The point (270, 226) lies over the page, yet the hit falls through to the panel because the
    // page takes no clicks while it is being revealed.
    EXPECT_EQ (panel->getComponentAt (onKnob), panel.get());

    panel->setRevealProgress (1.0f);
    EXPECT_FLOAT_EQ (page.getAlpha(), 1.0f);
    EXPECT_FALSE (panel->getTransitionSnapshot().isValid());
    auto* hit = panel->getComponentAt (onKnob);
    ASSERT_NE (hit, nullptr);
    // The hit is the deepest component at the point, so the test asks whether it lies somewhere
    // inside the page.
    EXPECT_TRUE (page.isParentOf (hit));

    // Progress above 1 is held at 1.
    panel->setRevealProgress (7.0f);
    EXPECT_FLOAT_EQ (panel->getRevealProgress(), 1.0f);
}

TEST_F (PanelFixture, APageLeftDuringARevealTakesClicksWhenShownAgain)
{
    panel->setVisible (true);
    panel->showPage (1);
    panel->setRevealProgress (0.3f); // the reveal is cut short by a click on another page's button
    // Hides page 1 while it is still at 0.3 and refusing clicks.
    panel->showPage (2);
    // With no reveal to run, no later progress call would make page 1 opaque and clickable again.
    // The switch itself has to restore both.
    panel->showPage (1); // between parameter pages: no reveal follows

    const juce::Point<int> onKnob (270, 466 - 280 + 40);
    auto* hit = panel->getComponentAt (onKnob);
    ASSERT_NE (hit, nullptr);
    EXPECT_TRUE (panel->getPage (1).isParentOf (hit));
    EXPECT_FLOAT_EQ (panel->getPage (1).getAlpha(), 1.0f);
}

TEST_F (PanelFixture, TheTimerTakesOnlyTheNewestOfThePendingFrames)
{
    // None, one and three pending frames cover an empty queue, a single frame and a full one.
    for (const auto pending : { 0, 1, 3 })
    {
        for (int i = 0; i < pending; ++i)
            ASSERT_TRUE (publishFrame (100 * pending + i, 5 + i, now));

        // Kept for the case without pending frames, where the tick must leave the panel's copy as
        // it was.
        const auto before = panel->getTraceFrame().frame.entries[0].voiceId;
        panel->timerCallback();
        const auto& frame = panel->getTraceFrame();

        if (pending == 0)
        {
            EXPECT_EQ (frame.frame.entries[0].voiceId, before);
        }
        else
        {
            // With three pending, the sequences are 300, 301 and 302 and the counts 5, 6 and 7, so
            // the panel must hold 302 with 7 entries. With one pending it holds 100 with 5.
            EXPECT_EQ (frame.frame.entries[0].voiceId, (std::uint64_t) (100 * pending + pending - 1));
            EXPECT_EQ (frame.frame.count, 5 + pending - 1);
            EXPECT_DOUBLE_EQ (frame.captureTimeMs, now);
            EXPECT_FLOAT_EQ (frame.displayLimitHz, 22800.0f);
        }

        // Every pending frame was handed back: the whole free space is the writer's again.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (publishFrame (1, 1, now)) << pending << " pending, refill " << i;

        // Three frames fill the space, so a fourth must be refused. This shows that the refills
        // above measured the full capacity.
        EXPECT_FALSE (publishFrame (1, 1, now));
        panel->timerCallback(); // drains the refills
    }
}

TEST_F (PanelFixture, TracesGoStaleAfter250MsButTheEntriesStay)
{
    ASSERT_TRUE (publishFrame (7, 12, now));
    panel->timerCallback();
    EXPECT_EQ (panel->getTraceFrame().frame.count, 12);

    // An age of exactly 250 ms still counts as fresh; the extra 0.5 below takes the frame over the
    // limit.
    now += 250.0;
    panel->timerCallback();
    EXPECT_EQ (panel->getTraceFrame().frame.count, 12);

    now += 0.5;
    panel->timerCallback();
    EXPECT_EQ (panel->getTraceFrame().frame.count, 0);
    // Going stale sets the count to 0 and nothing more: entry 11, the last of the twelve, still
    // carries sequence 7.
    EXPECT_EQ (panel->getTraceFrame().frame.entries[11].voiceId, 7u);
}

TEST_F (PanelFixture, AHiddenPanelWantsNoTracesAndRefreshesNothing)
{
    panel->showPage (1);
    // Raised by hand so that the tick has something to clear. A flag that was already down would
    // prove nothing.
    telemetry.setTracesWanted (true);
    host.setValue ("polyphony", 12.0f);
    panel->timerCallback();

    EXPECT_FALSE (telemetry.areTracesWanted());
    // A row's lastValue is NaN until its first refresh, so NaN here means that the tick left the
    // page alone.
    EXPECT_TRUE (std::isnan (parameterPage (1).findRow ("polyphony")->lastValue));
}

TEST_F (PanelFixture, AShowingPanelAsksForTracesOnlyWhereACurveDrawsThem)
{
    // The window makes the panel count as showing, which the hidden-panel test above does without.
    TestWindow window (*panel, 1000, 380);

    // The wanted cases are the envelope section of page 1, both sections of page 2 and the LFO
    // page. The basic page and the three sections of page 4 need no traces.
    const struct
    {
        int page, section;
        bool wanted;
    } cases[] = {
        { 0, 0, false }, { 1, 0, true },  { 1, 1, false }, { 2, 0, true },  { 2, 1, true },
        { 3, 0, true },  { 4, 0, false }, { 4, 1, false }, { 4, 2, false },
    };

    for (const auto& c : cases)
    {
        panel->showPage (c.page);

        if (c.page > 0)
            parameterPage (c.page).selectSection (c.section);

        // The request is renewed on a tick, so it is read after the page and section are in place.
        panel->timerCallback();
        EXPECT_EQ (telemetry.areTracesWanted(), c.wanted) << "page " << c.page << ", section " << c.section;
    }

    // The showing page refreshes on the tick.
    panel->showPage (1);
    parameterPage (1).selectSection (0);
    host.setValue ("polyphony", 12.0f);
    panel->timerCallback();
    // The counterpart of the hidden-panel test: the same parameter change now reaches the row, so
    // lastValue is a number.
    EXPECT_FALSE (std::isnan (parameterPage (1).findRow ("polyphony")->lastValue));
}

TEST_F (PanelFixture, DestructionClearsTheTracesWantedFlag)
{
    // No tick runs between this line and the check, so the panel's destruction is what has to
    // lower the flag.
    telemetry.setTracesWanted (true);
    panel.reset();
    EXPECT_FALSE (telemetry.areTracesWanted());
}

TEST_F (PanelFixture, RefreshingTheTreeLaysOutAndRetranslatesEveryControl)
{
    panel->showPage (4);
    auto& page = parameterPage (4);
    page.selectSection (1);
    const auto* rate = page.findRow ("reducerSampleRateHz");
    ASSERT_NE (rate, nullptr);

    // Value and language change after the page is built and no tick follows, so the new text can
    // come only from the tree refresh.
    host.setValue ("reducerSampleRateHz", 192000.0f);
    lookAndFeel.language = 1;
    zep::refreshComponentTree (*panel);

    auto* text =
        dynamic_cast<juce::TextEditor*> (rate->control->findChildWithID ("zep-advanced-value-reducerSampleRateHz"));
    ASSERT_NE (text, nullptr);
    // At 192000 the field shows words rather than a number, so one comparison covers both the new
    // value and the new language.
    EXPECT_EQ (text->getText(), zep::translateUiText ("Follow project", 1));
}

TEST_F (PanelFixture, AMinimisedWindowHidesThePanelUntilItIsRestored)
{
    TestWindow window (*panel, 1000, 380);
    panel->showPage (1);
    parameterPage (1).selectSection (0);

    // The panel's own timer ticks here: a showing amplitude page asks for the voices' traces.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return telemetry.areTracesWanted(); }, 20000));

    windowManagerStandIn::setMinimised (window.getRoot(), true);
    // The flag falls when a real timer tick finds the panel no longer showing, so the loop is
    // pumped until that tick or the time limit.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return !telemetry.areTracesWanted(); }, 20000))
        << "the panel still takes itself for showing in a minimised window";

    windowManagerStandIn::setMinimised (window.getRoot(), false);
    // The timer must go on ticking while the window is minimised, or the panel could not notice
    // the restored window and ask for traces again.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return telemetry.areTracesWanted(); }, 20000))
        << "the panel did not see its window restored";
}
