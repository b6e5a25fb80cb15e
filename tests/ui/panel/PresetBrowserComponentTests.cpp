/*
 * Drives a preset browser through pointer, wheel, key and timer input and checks which callbacks
 * it reports, which row is selected, where the list scrolls and what gets painted. A shared
 * fixture supplies a hand-moved clock and pointer and writes each callback into one string log, so
 * order and content are compared together. Most tests open the browser with setSelection, which
 * picks a row, jumps the scroll there and shows the component without reporting. Later input sets
 * a target scroll, and the position reaches it through timerCallback as the clock advances.
 * Coordinates are in a 1000 x 660 design space, equal to pixels unless a test resizes the browser.
 * Text tests build the description layout by calling updateDescriptionLayout or by painting before
 * they read link areas or lines.
 */
#include "ui/panel/PresetBrowserComponent.h"

#include "fixtures/PresetBrowserFixtures.h"
#include "fixtures/RepaintRecorder.h"
#include "support/MessageLoop.h"
#include "support/ReferencePictures.h"
#include "support/SyntheticInput.h"
#include "ui/foundation/UiLanguage.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace zep::test;
using Browser = zep::PresetBrowserComponent;

constexpr int rowCount = 17; // three headers and 1 + 4 + 9 presets
// Stands for "no ink" in the pixel tests: a pixel that differs from it counts as drawn text. It
// has to match the background the browser paints behind the description, or those tests report ink
// on an empty pane.
const juce::Colour detailPaneColour{ 0xff1b1d22 };

/** A browser at its design size (pixels are design units) on the fixture catalogue, with every
    callback recorded, a clock the test moves and a pointer the test places. */
class PresetBrowserTest : public ::testing::Test
{
public:
    // The look-and-feel, clock and pointer are declared before the browser, so they are
    // constructed first and destroyed last. The browser receives the look-and-feel and two lambdas
    // that read the other members through this.
    zep::ZepLookAndFeel lookAndFeel;
    double now = 1000.0;
    // Starts outside the component, so nothing is hovered until a test places it. Synthetic clicks
    // carry their own coordinates and leave this value alone.
    juce::Point<float> pointer{ -50.0f, -50.0f };
    bool auditionAvailable = true;
    // One entry per callback in arrival order, such as "select 3" followed by "confirm 3", so a
    // single vector comparison checks count, order and arguments.
    std::vector<std::string> calls;
    Browser browser{ lookAndFeel, [this] { return now; }, [this] { return pointer; } };

    void SetUp() override
    {
        browser.setBounds (0, 0, 1000, 660);
        browser.onSelect = [this] (int program) { calls.push_back ("select " + std::to_string (program)); };
        browser.onConfirm = [this] (int program) { calls.push_back ("confirm " + std::to_string (program)); };
        browser.onCancel = [this] { calls.push_back ("cancel"); };
        // Negative programs are refused, which covers the -1 that an empty catalogue gives as its
        // selected program. Tests switch the flag to make the control inactive for valid programs
        // too.
        browser.isAuditionable = [this] (int program) { return auditionAvailable && program >= 0; };
        browser.onAudition = [this] (int program) { calls.push_back ("audition " + std::to_string (program)); };
        browser.onSave = [this] { calls.push_back ("save"); };
        browser.onOpen = [this] { calls.push_back ("open"); };
        browser.setCategories (makeBrowserCategories());
    }

    /** Runs animation frames 16 ms apart until the scroll settles. */
    void settle()
    {
        // Frames are run by calling timerCallback directly, so no message loop or real waiting is
        // needed. The limit of 500 frames, 8 seconds on the fake clock, ends the loop even if the
        // scroll does not come to rest.
        for (int frame = 0; frame < 500 && browser.isTimerRunning(); ++frame)
        {
            now += 16.0;
            browser.timerCallback();
        }
    }

    /** The middle of list row i at the current scroll position. */
    juce::Point<float> rowCentre (int row) const
    {
        // Rows repeat every 51 units from y = 99 and are 48 high, leaving a gap of 3. Row 4 with
        // the list at its top gives 4 x 51 + 99 + 24 = 327. A row scrolled out of the list gives a
        // point outside the list, so callers pick visible rows.
        return { 400.0f, ((float) row - browser.getScrollPosition()) * 51.0f + 99.0f + 24.0f };
    }

    // Tabs are 58 high and repeat every 62 units from y = 98, so tab 2 spans 222 to 280 and its
    // centre is at 251.
    static juce::Point<float> tabCentre (int category) { return { 185.0f, 98.0f + 62.0f * (float) category + 29.0f }; }

    // Empties the log while returning it, so a later check in the same test sees just the calls
    // made since.
    std::vector<std::string> takeCalls() { return std::exchange (calls, {}); }

    // Uses EXPECT rather than ASSERT, so a mismatch does not stop the test. Failures point at this
    // helper, which is why table-driven callers name their case with SCOPED_TRACE.
    void selectionIs (int category, int entry) const
    {
        EXPECT_EQ (browser.getSelectedCategory(), category);
        EXPECT_EQ (browser.getSelectedEntry(), entry);
    }
};

//==============================================================================
TEST_F (PresetBrowserTest, RowsFollowTheCategoriesWithAHeaderBeforeEach)
{
    const auto& rows = browser.getRows();
    ASSERT_EQ ((int) rows.size(), rowCount);

    // Each header is followed by its entries: header 0 and row 1, header 2 and rows 3 to 6, header
    // 7 and rows 8 to 16. An entry's row is therefore header + 1 + entry, for example 7 + 1 + 8 =
    // 16.
    const int headers[] = { 0, 2, 7 };
    for (int category = 0; category < 3; ++category)
    {
        const auto& header = rows[(size_t) headers[category]];
        EXPECT_TRUE (header.isHeader);
        EXPECT_EQ (header.category, category);
        EXPECT_EQ (header.entry, -1);
    }

    EXPECT_EQ (browser.findRow (1, 2), 5);
    EXPECT_EQ (browser.findRow (2, 8), 16);
    EXPECT_EQ (browser.findRow (2, 9), -1);
    // Headers are stored with entry -1, yet asking for category -1, entry -1 must not match one of
    // them.
    EXPECT_EQ (browser.findRow (-1, -1), -1);
    // SetUp has already loaded the catalogue at this point, so loading alone does not show the
    // browser; setSelection does.
    EXPECT_FALSE (browser.isVisible());
    EXPECT_FALSE (browser.isOpaque());
    EXPECT_TRUE (browser.getWantsKeyboardFocus());
}

TEST_F (PresetBrowserTest, OpeningSelectsTheProgramAndJumpsWithoutReporting)
{
    struct Case
    {
        const char* name;
        std::vector<Browser::Category> categories;
        int program, fallbackCategory;
        int category, entry;
        float scroll;
    };

    // Eight rows fit in the list, and opening scrolls just far enough to make the chosen row the
    // last visible one: max (0, row - 7). Category 2, entry 3 is row 11, giving 4; its entry 0 is
    // row 8, giving 1; program 3 is row 5, giving 0. An unlisted program takes entry 0 of the
    // fallback category, with that index clamped to the catalogue, so 7 becomes 2 and -3 becomes
    // 0.
    const Case cases[] = {
        { "first preset", makeBrowserCategories(), 0, 0, 0, 0, 0.0f },
        { "listed twice: the last category wins",
          withProgramIndex (makeBrowserCategories(), 2, 3, 1),
          1,
          0,
          2,
          3,
          4.0f },
        { "unlisted: entry 0 of the fallback", makeBrowserCategories(), 99, 1, 1, 0, 0.0f },
        { "unlisted: fallback clamped high", makeBrowserCategories(), 99, 7, 2, 0, 1.0f },
        { "unlisted: fallback clamped low", makeBrowserCategories(), -5, -3, 0, 0, 0.0f },
        { "row 16 shows as the eighth row", makeBrowserCategories(), 13, 0, 2, 8, 9.0f },
        { "row 7 is in the first eight", makeBrowserCategories(), 3, 0, 1, 2, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        browser.setCategories (c.categories);
        // Hidden again before each case, so that the visibility check below proves that this call
        // to setSelection showed the browser.
        browser.setVisible (false);
        browser.setSelection (c.program, c.fallbackCategory);

        selectionIs (c.category, c.entry);
        EXPECT_EQ (browser.getShownCategory(), c.category);
        // The program passed in is kept as the current one even when the catalogue does not list
        // it, as with 99 and -5, although the selection then rests on a fallback entry.
        EXPECT_EQ (browser.getCurrentProgram(), c.program);
        EXPECT_FLOAT_EQ (browser.getTargetScroll(), c.scroll);
        // Position and target agree at once and the timer is idle: opening jumps, whereas keys,
        // tabs and the wheel animate.
        EXPECT_FLOAT_EQ (browser.getScrollPosition(), c.scroll);
        EXPECT_FALSE (browser.isTimerRunning());
        EXPECT_TRUE (browser.isVisible());
        EXPECT_EQ (browser.getHover(), Browser::Hit{});
        EXPECT_TRUE (calls.empty());

        const auto row = browser.findRow (c.category, c.entry);
        // Whatever the case, the selected row has to lie within the eight rows that start at the
        // scroll position.
        EXPECT_GE ((float) row, c.scroll);
        EXPECT_LT ((float) row, c.scroll + 8.0f);
    }

    // The eighth visible row is the one the pointer finds there.
    browser.setCategories (makeBrowserCategories());
    browser.setSelection (13, 0);
    EXPECT_EQ (browser.hitTest ({ 400.0f, 7.0f * 51.0f + 99.0f + 24.0f }), (Browser::Hit{ Browser::presetRow, 16 }));
}

TEST_F (PresetBrowserTest, OpeningBringsTheBrowserToTheFront)
{
    juce::Component parent, sibling;
    parent.setBounds (0, 0, 1000, 660);
    // addChildComponent adds the browser without showing it. The sibling added next lies above it
    // at index 1, so the browser has to move from index 0 to 1 when it opens.
    parent.addChildComponent (browser);
    parent.addAndMakeVisible (sibling);
    ASSERT_EQ (parent.getIndexOfChildComponent (&browser), 0);

    browser.setSelection (4, 0);

    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (parent.getIndexOfChildComponent (&browser), 1);
    // The browser is a fixture member and outlives the local parent, so it is detached before the
    // parent goes out of scope.
    parent.removeAllChildren();
}

TEST_F (PresetBrowserTest, OpeningInAWindowTakesTheKeyboardFocus)
{
    TestWindow window (browser, 1000, 660);
    // The window is up by now, so the browser is hidden again to make setSelection both show it
    // and request the focus.
    browser.setVisible (false);
    ASSERT_FALSE (browser.hasKeyboardFocus (false));

    browser.setSelection (4, 0);

    EXPECT_TRUE (browser.isShowing());
    // Focus depends on the window system and may arrive through the message queue, so messages are
    // pumped for up to 2000 ms instead of checking once.
    EXPECT_TRUE (pumpMessagesUntil ([this] { return browser.hasKeyboardFocus (false); }, 2000));
}

TEST_F (PresetBrowserTest, AnArrowKeyAboveTheTopRowMakesItTheTopRow)
{
    browser.setSelection (13, 0); // row 16, list from row 9
    ASSERT_FLOAT_EQ (browser.getTargetScroll(), 9.0f);

    EXPECT_TRUE (input::pressKey (browser, juce::KeyPress::downKey)); // wraps to entry 0, row 8

    EXPECT_EQ (takeCalls(), std::vector<std::string> ({ "select 5" }));
    selectionIs (2, 0);
    // A row above the visible range becomes the top row, so the target equals its row number. That
    // differs from opening, where row 8 would be placed last in view with a scroll of 1.
    EXPECT_FLOAT_EQ (browser.getTargetScroll(), 8.0f);
    EXPECT_TRUE (browser.isTimerRunning());
    settle();
    EXPECT_FLOAT_EQ (browser.getScrollPosition(), 8.0f);
}

TEST_F (PresetBrowserTest, ReselectingTheSameProgramReportsNothing)
{
    browser.setCategories (withProgramIndex (makeBrowserCategories(), 2, 1, 5)); // rows 8 and 9 both play 5
    browser.setSelection (0, 0);

    browser.selectRow (8);
    browser.selectRow (8);
    browser.selectRow (9);
    // Reports follow the program, not the row. The first call reports 5, the second changes
    // nothing, and the third moves the selection to entry 1 without a report because that entry
    // plays 5 as well.
    EXPECT_EQ (takeCalls(), std::vector<std::string> ({ "select 5" }));
    selectionIs (2, 1);

    // Rows 0 and 7 are headers; -1, 17 and 1000 lie outside the 17 rows. All of them leave both
    // the selection and the log untouched.
    for (const auto ignored : { -1, 0, 7, rowCount, 1000 })
        browser.selectRow (ignored);
    EXPECT_TRUE (calls.empty());
    selectionIs (2, 1);
}

TEST_F (PresetBrowserTest, AnEmptyCatalogueHasNoSelectionAndNoActions)
{
    browser.setCategories ({});
    browser.setSelection (3, 2);

    EXPECT_TRUE (browser.getRows().empty());
    // The requested fallback category 2 cannot be clamped to an existing category, so the index
    // rests at 0. It refers to nothing here, which is why hasValidSelection has to be asked before
    // the selection is used.
    EXPECT_EQ (browser.getSelectedCategory(), 0);
    EXPECT_EQ (browser.getSelectedProgram(), -1);
    EXPECT_FALSE (browser.hasValidSelection());
    EXPECT_TRUE (browser.isVisible());

    // The keys still count as handled with nothing to act on, so they do not travel on to a parent
    // component. Escape is left out because it would cancel and hide the browser.
    for (const auto key : { juce::KeyPress::returnKey,
                            juce::KeyPress::spaceKey,
                            juce::KeyPress::upKey,
                            juce::KeyPress::downKey,
                            juce::KeyPress::leftKey,
                            juce::KeyPress::rightKey })
        EXPECT_TRUE (input::pressKey (browser, key));

    input::click (browser, { 793.0f, 515.0f }); // Confirm
    input::click (browser, { 575.0f, 515.0f }); // audition
    // With no rows there is no last row to stop at, so the wheel must leave the target at 0 rather
    // than let it go negative.
    input::wheelAt (browser, { 400.0f, 300.0f }, -1.0f);
    EXPECT_TRUE (calls.empty());
    EXPECT_TRUE (browser.isVisible());
    EXPECT_FLOAT_EQ (browser.getTargetScroll(), 0.0f);
    EXPECT_TRUE (paintComponent (browser).isValid());
}

TEST_F (PresetBrowserTest, TextsFallBackToEnglish)
{
    const juce::String en ("en"), zh ("zh"), ja ("ja"), none;
    using zep::UiLanguage;

    struct Case
    {
        UiLanguage language;
        const juce::String &chinese, &japanese, &expected;
    };

    // A missing translation falls back to English and not to the other translation: Chinese
    // without Chinese text gives English even though Japanese text is present. The value 7 names
    // no language and gives English too.
    const Case cases[] = {
        { UiLanguage::english, zh, ja, en },    { UiLanguage::chinese, zh, ja, zh },
        { UiLanguage::chinese, none, ja, en },  { UiLanguage::japanese, zh, ja, ja },
        { UiLanguage::japanese, zh, none, en }, { static_cast<UiLanguage> (7), zh, ja, en },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Browser::pickText ((int) c.language, en, c.chinese, c.japanese), c.expected)
            << "language " << (int) c.language;
}

TEST_F (PresetBrowserTest, DemoStateRepaintsOnlyTheAuditionSquare)
{
    std::vector<juce::Rectangle<int>> areas;
    // JUCE drops repaint requests for an invisible component, so the browser has to be shown
    // before any area can be recorded.
    browser.setVisible (true);
    // The component takes ownership of the recorder, which writes into the local vector. It is
    // removed at the end of the test because the browser outlives that vector.
    browser.setCachedComponentImage (new RepaintRecorder (browser, areas));

    struct Step
    {
        bool busy;
        float progress;
        bool storedBusy;
        float storedProgress;
        bool repaints;
    };

    // Progress is stored clamped to 0..1, so 1.7 becomes 1 and -0.2 becomes 0. Steps build on one
    // another: each is compared with the state the previous one stored, so their order matters.
    const Step steps[] = {
        { false, 0.0f, false, 0.0f, false }, // as created
        { true, 0.25f, true, 0.25f, true },  { true, 0.25f, true, 0.25f, false }, { true, 1.7f, true, 1.0f, true },
        { false, -0.2f, false, 0.0f, true }, { false, 0.0f, false, 0.0f, false }, // -0.2 was stored as 0
        { false, -0.2f, false, 0.0f, true }, // compared with what was stored, not what was asked
    };

    for (const auto& step : steps)
    {
        areas.clear();
        browser.setDemoPlaybackState (step.busy, step.progress);
        EXPECT_EQ (browser.isDemoBusy(), step.storedBusy);
        EXPECT_FLOAT_EQ (browser.getDemoProgress(), step.storedProgress);
        // The audition control covers 558 to 592 by 498 to 532. The repaint area adds 2 units on
        // each side, giving 556, 496 and 38 x 38.
        const auto expected = step.repaints ? std::vector<juce::Rectangle<int>> (1, { 556, 496, 38, 38 })
                                            : std::vector<juce::Rectangle<int>>();
        EXPECT_EQ (areas, expected);
    }

    struct Size
    {
        int width, height;
        std::vector<juce::Rectangle<int>> expected;
    };

    // The area scales with each axis separately and is rounded outwards to whole pixels so that no
    // edge is missed. At 777 wide, 556 x 0.777 = 432.01 and 594 x 0.777 = 461.54, hence 432 to
    // 462. An empty component has no area to repaint.
    const Size sizes[] = {
        { 500, 330, { { 278, 248, 19, 19 } } },
        { 2000, 1320, { { 1112, 992, 76, 76 } } },
        { 777, 500, { { 432, 375, 30, 30 } } }, // 432.0.. 461.5 wide, 375.7.. 404.5 high, widened
        { 0, 0, {} },
    };

    for (const auto& size : sizes)
    {
        browser.setSize (size.width, size.height);
        // Resizing causes repaints of its own, so the list is cleared after it and before the
        // state change under test.
        areas.clear();
        // Inverting the busy flag guarantees a real change in every round; an unchanged state
        // would record nothing.
        browser.setDemoPlaybackState (!browser.isDemoBusy(), 0.5f);
        EXPECT_EQ (areas, size.expected) << size.width << " x " << size.height;
    }

    browser.setSize (1000, 660);
    areas.clear();
    // Setting either marker to the value it already has must not repaint. The two real changes
    // that follow account for one area each.
    browser.setCurrentProgramMarker (browser.getCurrentProgram());
    browser.setModifiedMarker (false);
    EXPECT_TRUE (areas.empty());
    browser.setCurrentProgramMarker (3);
    browser.setModifiedMarker (true);
    EXPECT_EQ (areas.size(), 2u);
    browser.setCachedComponentImage (nullptr);
}

//==============================================================================
TEST_F (PresetBrowserTest, PointerAndKeySequencesReportTheirDecisions)
{
    struct Case
    {
        const char* name;
        int openProgram;
        // Receives the fixture rather than capturing it, so the table entries can reach the
        // browser and its geometry helpers through one argument.
        std::function<bool (PresetBrowserTest&)> act; // returns whether a key was handled, else true
        std::vector<std::string> expectedCalls;
        bool visible;
        int category, entry, shown;
        float targetScroll;
    };

    auto clickAt = [] (juce::Point<float> at)
    {
        return [at] (PresetBrowserTest& t)
        {
            input::click (t.browser, at);
            return true;
        };
    };
    auto clickRow = [] (int row)
    {
        return [row] (PresetBrowserTest& t)
        {
            input::click (t.browser, t.rowCentre (row));
            return true;
        };
    };
    // The returned action is true when the handled flag matches the expectation, so a case for a
    // key the browser should pass on also succeeds with true.
    auto key = [] (int code, juce::ModifierKeys modifiers = {}, bool handled = true)
    { return [=] (PresetBrowserTest& t) { return input::pressKey (t.browser, code, modifiers) == handled; }; };
    auto keys = [] (std::vector<int> codes)
    {
        return [=] (PresetBrowserTest& t)
        {
            bool handled = true;
            for (auto code : codes)
                handled = input::pressKey (t.browser, code) && handled;
            return handled;
        };
    };
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);

    // The target scroll tells the inputs apart. A tab or a Left or Right key brings the category's
    // header to the top (row 2 or 7) and leaves the selection alone. Selecting a row scrolls just
    // when that row is out of view: Right then Down from program 1 targets 7, and program 5 in row
    // 8 is already visible there, so it stays 7. A press that is dragged off its row does nothing,
    // so a row is not selected by the press alone.
    const Case cases[] = {
        { "click a row", 0, clickRow (4), { "select 2" }, true, 1, 1, 1, 0.0f },
        { "double click selects, then confirms",
          0,
          [] (PresetBrowserTest& t)
          {
              input::doubleClick (t.browser, t.rowCentre (5));
              return true;
          },
          { "select 3", "confirm 3" },
          false,
          1,
          2,
          1,
          0.0f },
        { "double click on the open preset confirms it only",
          2,
          [] (PresetBrowserTest& t)
          {
              // The browser opens on row 4, so the first click selects what is already selected
              // and reports nothing; just the confirmation remains.
              input::doubleClick (t.browser, t.rowCentre (4));
              return true;
          },
          { "confirm 2" },
          false,
          1,
          1,
          1,
          0.0f },
        { "click on nothing inside the panel", 0, clickAt ({ 185.0f, 500.0f }), {}, true, 0, 0, 0, 0.0f },
        { "click between Cancel and Confirm", 0, clickAt ({ 707.0f, 515.0f }), {}, true, 0, 0, 0, 0.0f },
        { "click in the dimmed area cancels", 0, clickAt ({ 50.0f, 50.0f }), { "cancel" }, false, 0, 0, 0, 0.0f },
        { "click just right of the panel cancels",
          0,
          clickAt ({ 895.0f, 300.0f }),
          { "cancel" },
          false,
          0,
          0,
          0,
          0.0f },
        { "a press on a row that slips off the panel does not cancel",
          0,
          [] (PresetBrowserTest& t)
          {
              input::drag (t.browser, t.rowCentre (4), { { 50.0f, 300.0f } });
              return true;
          },
          {},
          true,
          0,
          0,
          0,
          0.0f },
        { "Cancel", 3, clickAt ({ 651.0f, 515.0f }), { "cancel" }, false, 1, 2, 1, 0.0f },
        { "Confirm", 3, clickAt ({ 793.0f, 515.0f }), { "confirm 3" }, false, 1, 2, 1, 0.0f },
        { "audition", 3, clickAt ({ 575.0f, 515.0f }), { "audition 3" }, true, 1, 2, 1, 0.0f },
        { "save icon", 0, clickAt ({ 815.0f, 115.0f }), { "save" }, true, 0, 0, 0, 0.0f },
        { "open icon", 0, clickAt ({ 857.0f, 115.0f }), { "open" }, true, 0, 0, 0, 0.0f },
        { "a tab shows its category only", 0, clickAt (tabCentre (2)), {}, true, 0, 0, 2, 7.0f },
        { "a tab's last row", 0, clickAt ({ 106.0f, 98.0f + 62.0f + 57.9f }), {}, true, 0, 0, 1, 2.0f },
        { "below the last tab", 0, clickAt ({ 185.0f, 98.0f + 3 * 62.0f + 1.0f }), {}, true, 0, 0, 0, 0.0f },
        { "Return confirms", 4, key (juce::KeyPress::returnKey), { "confirm 4" }, false, 1, 3, 1, 0.0f },
        { "Return with Shift is not ours", 4, key (juce::KeyPress::returnKey, shift, false), {}, true, 1, 3, 1, 0.0f },
        { "Escape cancels", 4, key (juce::KeyPress::escapeKey), { "cancel" }, false, 1, 3, 1, 0.0f },
        { "Escape with Ctrl is not ours", 4, key (juce::KeyPress::escapeKey, ctrl, false), {}, true, 1, 3, 1, 0.0f },
        { "Space auditions, with modifiers too",
          4,
          key (juce::KeyPress::spaceKey, shift),
          { "audition 4" },
          true,
          1,
          3,
          1,
          0.0f },
        { "another key is not ours", 4, key (juce::KeyPress::tabKey, {}, false), {}, true, 1, 3, 1, 0.0f },
        { "Up on the first entry wraps to the last",
          1,
          key (juce::KeyPress::upKey),
          { "select 4" },
          true,
          1,
          3,
          1,
          0.0f },
        { "Down on the last entry wraps to the first",
          4,
          key (juce::KeyPress::downKey),
          { "select 1" },
          true,
          1,
          0,
          1,
          0.0f },
        { "Up with Alt is not ours", 4, key (juce::KeyPress::upKey, alt, false), {}, true, 1, 3, 1, 0.0f },
        { "Down on another shown category takes its first entry",
          1,
          keys ({ juce::KeyPress::rightKey, juce::KeyPress::downKey }),
          { "select 5" },
          true,
          2,
          0,
          2,
          7.0f },
        { "Up on another shown category takes its first entry too",
          13,
          keys ({ juce::KeyPress::rightKey, juce::KeyPress::upKey }),
          { "select 0" },
          true,
          0,
          0,
          0,
          0.0f },
        { "Right on the last category shows the first", 13, key (juce::KeyPress::rightKey), {}, true, 2, 8, 0, 0.0f },
        { "Left on the first category shows the last", 0, key (juce::KeyPress::leftKey), {}, true, 0, 0, 2, 7.0f },
        { "Left with Ctrl is not ours", 0, key (juce::KeyPress::leftKey, ctrl, false), {}, true, 0, 0, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        browser.setCategories (makeBrowserCategories());
        // Reopens the browser for each case, since earlier ones may have hidden it, moved the
        // selection or left an animation running.
        browser.setSelection (c.openProgram, 0);
        calls.clear();

        EXPECT_TRUE (c.act (*this));

        EXPECT_EQ (takeCalls(), c.expectedCalls);
        EXPECT_EQ (browser.isVisible(), c.visible);
        selectionIs (c.category, c.entry);
        EXPECT_EQ (browser.getShownCategory(), c.shown);
        // No frame has run, so the target is checked and not the position, which still holds its
        // old value.
        EXPECT_FLOAT_EQ (browser.getTargetScroll(), c.targetScroll);
    }
}

TEST_F (PresetBrowserTest, SpaceIsHandledWhileTheAuditionControlIsInactive)
{
    auditionAvailable = false;
    browser.setSelection (4, 0);

    // Space is consumed although no audition starts, so it cannot trigger something in a parent
    // component.
    EXPECT_TRUE (input::pressKey (browser, juce::KeyPress::spaceKey));
    input::click (browser, { 575.0f, 515.0f }); // the inactive control is no zone: inside, nothing
    EXPECT_EQ (browser.hitTest ({ 575.0f, 515.0f }).zone, Browser::none);
    EXPECT_TRUE (calls.empty());
    EXPECT_TRUE (browser.isVisible());
}

TEST_F (PresetBrowserTest, HitZonesAreHalfOpenAndTakeTheFirstMatch)
{
    browser.setSelection (0, 0);

    struct Case
    {
        juce::Point<float> at;
        Browser::Hit expected;
    };

    // Each zone includes its left and top edges and excludes its right and bottom ones: the save
    // icon spans 800 to 830, so 829.9 hits and 830 misses. Row 1 spans 99 + 51 = 150 to 198, and
    // the list ends at 99 + 8 x 51 = 507. Headers and gaps give an empty hit.
    const Case cases[] = {
        { { 800.0f, 100.0f }, { Browser::saveIcon, -1 } },
        { { 829.9f, 129.9f }, { Browser::saveIcon, -1 } },
        { { 830.0f, 115.0f }, {} },
        { { 842.0f, 100.0f }, { Browser::openIcon, -1 } },
        { { 872.0f, 115.0f }, {} },
        { { 714.0f, 498.0f }, { Browser::confirmButton, -1 } },
        { { 871.9f, 531.9f }, { Browser::confirmButton, -1 } },
        { { 714.0f, 532.0f }, {} },
        { { 602.0f, 498.0f }, { Browser::cancelButton, -1 } },
        { { 700.0f, 515.0f }, {} },
        { { 558.0f, 498.0f }, { Browser::auditionControl, -1 } },
        { { 592.0f, 515.0f }, {} },
        { { 106.0f, 98.0f }, { Browser::categoryTab, 0 } },
        { { 263.9f, 155.9f }, { Browser::categoryTab, 0 } },
        { { 264.0f, 120.0f }, {} },
        { { 185.0f, 156.0f }, {} }, // gap between tabs
        { { 185.0f, 160.0f }, { Browser::categoryTab, 1 } },
        { { 277.0f, 150.0f }, { Browser::presetRow, 1 } },
        { { 400.0f, 99.0f }, {} }, // row 0 is a header
        { { 400.0f, 198.0f }, {} }, // gap below row 1
        { { 522.9f, 201.0f }, {} }, // row 2 is a header
        { { 400.0f, 252.0f }, { Browser::presetRow, 3 } },
        { { 523.0f, 252.0f }, {} },
        { { 400.0f, 507.0f }, {} }, // below the list
    };

    for (const auto& c : cases)
        EXPECT_EQ (browser.hitTest (c.at), c.expected) << c.at.toString();

    // Pixels map to design units per axis.
    browser.setSize (500, 330);
    EXPECT_EQ (browser.toDesign ({ 250.0f, 33.0f }), juce::Point<float> (500.0f, 66.0f));
    // A component without size must not cause a division by zero. The expected results match a
    // smallest scale of 0.001 on each axis: 1 / 0.001 = 1000 and 2 / 0.001 = 2000.
    browser.setSize (0, 0);
    const auto fromEmpty = browser.toDesign ({ 1.0f, 2.0f });
    EXPECT_NEAR (fromEmpty.x, 1000.0f, 0.01f);
    EXPECT_NEAR (fromEmpty.y, 2000.0f, 0.01f);
}

TEST_F (PresetBrowserTest, TheWheelScrollsOnlyOverTheListColumn)
{
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        float deltaY, expected;
    };

    // One unit of wheel delta moves seven rows, and a negative delta scrolls down. The target is
    // held between 0 and 16, so the last row can reach the top of the list. The points at 265, 88
    // and 534.9, 547.9 test two opposite corners of the column.
    const Case cases[] = {
        { "one X11 notch down", { 400.0f, 300.0f }, -50.0f / 256.0f, 7.0f * 50.0f / 256.0f },
        { "a whole unit down", { 265.0f, 88.0f }, -1.0f, 7.0f },
        { "up at the top stays at the top", { 400.0f, 300.0f }, 1.0f, 0.0f },
        { "far down stops at the last row", { 534.9f, 547.9f }, -100.0f, 16.0f },
        { "over the detail pane", { 700.0f, 300.0f }, -1.0f, 0.0f },
        { "over the category column", { 185.0f, 300.0f }, -1.0f, 0.0f },
        { "below the panel", { 400.0f, 548.0f }, -1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        browser.setSelection (0, 0);
        input::wheelAt (browser, c.at, c.deltaY);
        EXPECT_FLOAT_EQ (browser.getTargetScroll(), c.expected);
        // The timer starts for any wheel event over the column, even when the target does not
        // change, as with scrolling up at the top. Elsewhere the event is ignored.
        EXPECT_EQ (browser.isTimerRunning(), juce::Rectangle<float> (265.0f, 88.0f, 270.0f, 460.0f).contains (c.at));
        EXPECT_FLOAT_EQ (browser.getScrollPosition(), 0.0f);
    }
}

TEST_F (PresetBrowserTest, TheLinkSelectsItsTargetAndScrollsToItsCategory)
{
    browser.setSelection (2, 0);
    // Link areas come from the description layout, so it has to be built for the new selection
    // before they are read.
    browser.updateDescriptionLayout();
    ASSERT_FALSE (browser.getLinkAreas().empty());

    const auto link = browser.getLinkAreas().front().getCentre();
    EXPECT_EQ (browser.hitTest (link).zone, Browser::descriptionLink);
    input::click (browser, link);

    EXPECT_EQ (takeCalls(), std::vector<std::string> ({ "select 11" }));
    // Program 11 is entry 6 of category 2, in row 14. With that category's header, row 7, at the
    // top, row 14 is the eighth and last visible row, so a target of 7 shows both.
    selectionIs (2, 6);
    EXPECT_EQ (browser.getShownCategory(), 2);
    EXPECT_FLOAT_EQ (browser.getTargetScroll(), 7.0f);
    EXPECT_TRUE (browser.isVisible());
    EXPECT_TRUE (browser.isTimerRunning());

    // No target in the catalogue: the link does nothing.
    auto categories = makeBrowserCategories();
    // Renaming the target's ID leaves the phrase in the text, so its link area still exists and
    // can be clicked. The click stays inside the panel and does not cancel either.
    categories[2].entries[6].presetId = "preset.somewhere-else";
    browser.setCategories (categories);
    browser.setSelection (2, 0);
    browser.updateDescriptionLayout();
    input::click (browser, browser.getLinkAreas().front().getCentre());
    EXPECT_TRUE (calls.empty());
    selectionIs (1, 1);
}

TEST_F (PresetBrowserTest, TheScrollAnimationEasesWithClampedFrames)
{
    struct Case
    {
        const char* name;
        double elapsed;
        float expected; // scroll position after one frame towards 7
    };

    // Each frame covers 1 - exp (-elapsed / 60) of the remaining distance, with elapsed limited to
    // 0..100 ms. From 0 towards 7, 16 ms gives about 1.64 and a stall of one second about 5.68, so
    // a delayed frame does not jump straight to the end.
    const Case cases[] = {
        { "16 ms", 16.0, 7.0f * (1.0f - std::exp (-16.0f / 60.0f)) },
        { "a stall counts as 100 ms", 1000.0, 7.0f * (1.0f - std::exp (-100.0f / 60.0f)) },
        { "a clock running backwards counts as 0", -50.0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Reopening on program 0 jumps back to 0 and stops the timer, so each case starts from the
        // same position with the full distance of 7 ahead.
        browser.setSelection (0, 0);
        input::click (browser, tabCentre (2));
        ASSERT_TRUE (browser.isTimerRunning());
        now += c.elapsed;
        browser.timerCallback();
        EXPECT_NEAR (browser.getScrollPosition(), c.expected, 1.0e-5f);
        EXPECT_TRUE (browser.isTimerRunning());
    }

    settle();
    EXPECT_FALSE (browser.isTimerRunning());
    EXPECT_FLOAT_EQ (browser.getScrollPosition(), 7.0f);

    // About 60 ms x ln (7 / 0.001) = 531 ms of 16 ms frames.
    browser.setSelection (0, 0);
    input::click (browser, tabCentre (2));
    int frames = 0;
    for (; browser.isTimerRunning() && frames < 100; ++frames)
    {
        now += 16.0;
        browser.timerCallback();
    }
    // 531 / 16 is about 33.2, so the 34th frame is the first to come within 0.001 of the target,
    // where the scroll settles and the timer stops.
    EXPECT_EQ (frames, 34);

    // Hidden, the next frame only stops the timer.
    browser.setSelection (0, 0);
    input::click (browser, tabCentre (2));
    browser.setVisible (false);
    now += 16.0;
    browser.timerCallback();
    EXPECT_FALSE (browser.isTimerRunning());
    EXPECT_FLOAT_EQ (browser.getScrollPosition(), 0.0f);
}

TEST_F (PresetBrowserTest, TheHoveredRowFollowsTheListUnderAStillPointer)
{
    browser.setSelection (0, 0);
    pointer = { 400.3f, 3.0f * 51.0f + 99.0f + 24.0f }; // over row 3 while the list is at its top
    browser.mouseMove (input::mouseEvent (browser, pointer));
    ASSERT_EQ (browser.getHover(), (Browser::Hit{ Browser::presetRow, 3 }));
    EXPECT_EQ (browser.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // The click goes to the tab while the pointer function still reports a place over the list.
    // Each frame reads that function again, so the hover follows the rows that slide beneath it.
    input::click (browser, tabCentre (2));
    std::vector<int> hovered;

    for (int frame = 0; frame < 100 && browser.isTimerRunning(); ++frame)
    {
        now += 16.0;
        browser.timerCallback();
        const auto expected = browser.hitTest (browser.toDesign (pointer.roundToInt().toFloat()));
        EXPECT_EQ (browser.getHover(), expected);
        // Records changes only, so a row or gap that stays under the pointer for several frames
        // counts once.
        if (hovered.empty() || hovered.back() != browser.getHover().index)
            hovered.push_back (browser.getHover().index);
    }

    // The list ends seven rows further down, so the place that showed row 3 now shows row 3 + 7 =
    // 10.
    EXPECT_EQ (browser.getHover(), (Browser::Hit{ Browser::presetRow, 10 }));
    EXPECT_GT (hovered.size(), 3u); // passes through rows and the gaps between them

    browser.mouseExit (input::mouseEvent (browser, pointer));
    EXPECT_EQ (browser.getHover(), Browser::Hit{});

    browser.mouseMove (input::mouseEvent (browser, { 50.0f, 50.0f }));
    EXPECT_EQ (browser.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

//==============================================================================
TEST_F (PresetBrowserTest, DescriptionsShrinkFromThirteenToTen)
{
    struct Case
    {
        const char* name;
        int program;
        zep::UiLanguage language;
        float size;
        bool overflows;
    };

    // The text area is 314 wide and 254 high. The font starts at 13 and shrinks while the text is
    // too tall, but not below 10; program 5 is still too tall at that size and overflows.
    const Case cases[] = {
        { "short", 0, zep::UiLanguage::english, 13.0f, false },
        { "long: 10 and clipped", 5, zep::UiLanguage::english, 10.0f, true },
        { "Chinese paragraph", 4, zep::UiLanguage::chinese, 13.0f, false },
        { "Japanese paragraph", 4, zep::UiLanguage::japanese, 13.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        lookAndFeel.language = (int) c.language;
        browser.setSelection (c.program, 0);
        browser.updateDescriptionLayout();

        EXPECT_FLOAT_EQ (browser.getDescriptionFontSize(), c.size);
        const auto& layout = browser.getDescriptionLayout();
        EXPECT_EQ (layout.getHeight() > 254.0f, c.overflows);

        for (const auto& line : layout)
            EXPECT_LE (line.getLineBoundsX().getEnd(), 314.0f);
    }
}

TEST_F (PresetBrowserTest, ChineseAndJapaneseParagraphsWrapWithinTheirWidth)
{
    for (const auto language : { zep::UiLanguage::chinese, zep::UiLanguage::japanese })
    {
        SCOPED_TRACE ((int) language);
        lookAndFeel.language = (int) language;
        browser.setSelection (4, 0);
        browser.updateDescriptionLayout();

        const auto& layout = browser.getDescriptionLayout();
        EXPECT_GE (layout.getNumLines(), 3);
        for (int i = 0; i < layout.getNumLines(); ++i)
        {
            const auto end = layout.getLine (i).getLineBoundsX().getEnd();
            EXPECT_LE (end, 314.0f);
            // Every line but the last has to pass 250 of the 314 units. This catches a paragraph
            // that breaks far too early, for example when text without spaces is not allowed to
            // wrap between characters.
            if (i + 1 < layout.getNumLines())
            {
                EXPECT_GT (end, 250.0f) << "line " << i << " ends early";
            }
        }

        // Painted, the text reaches across the pane and no further.
        const auto image = paintComponent (browser);
        bool inkNearTheRightEdge = false;
        // The text area spans x 558 to 872 and y 187 to 441. Somewhere in its last 52 columns
        // there must be ink, while the pane to the right of it, from 873, must stay empty on every
        // row.
        for (int y = 187; y < 441; ++y)
        {
            for (int x = 820; x < 872; ++x)
                inkNearTheRightEdge = inkNearTheRightEdge || image.getPixelAt (x, y) != detailPaneColour;
            for (int x = 873; x < 894; ++x)
                EXPECT_EQ (image.getPixelAt (x, y), detailPaneColour) << x << ", " << y;
        }
        EXPECT_TRUE (inkNearTheRightEdge);
    }
}

TEST_F (PresetBrowserTest, AnOverflowingDescriptionIsClippedToItsArea)
{
    browser.setSelection (5, 0);
    const auto image = paintComponent (browser);
    int inked = 0;

    // Scans the strip between the bottom of the text area at 441 and the buttons, which start at
    // 498. Text running past the clip would show up here.
    for (int y = 442; y < 477; ++y)
        for (int x = 558; x < 872; ++x)
            inked += image.getPixelAt (x, y) != detailPaneColour ? 1 : 0;

    EXPECT_EQ (inked, 0);
}

TEST_F (PresetBrowserTest, LinkAreasExistOnlyForTheLanguagesOwnPhrase)
{
    struct Case
    {
        const char* name;
        zep::UiLanguage language;
        bool dropChinese, dropJapanese, otherPreset;
        int expectedAreas;
    };

    // A link needs the phrase of the selected language, not of the text on display: when Chinese
    // falls back to the English description, the English phrase in it is not linked. The link also
    // belongs to one preset ID, so the same text under another ID has none.
    const Case cases[] = {
        { "English", zep::UiLanguage::english, false, false, false, 1 },
        { "Chinese", zep::UiLanguage::chinese, false, false, false, 1 },
        { "Japanese", zep::UiLanguage::japanese, false, false, false, 1 },
        { "Chinese shows the English text: no Chinese phrase", zep::UiLanguage::chinese, true, false, false, 0 },
        { "Japanese shows the English text: no Japanese phrase", zep::UiLanguage::japanese, false, true, false, 0 },
        { "the phrase in another preset is no link", zep::UiLanguage::english, false, false, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto categories = makeBrowserCategories();
        auto& entry = categories[1].entries[1];
        if (c.dropChinese)
            entry.descriptionZh.clear();
        if (c.dropJapanese)
            entry.descriptionJa.clear();
        if (c.otherPreset)
            entry.presetId = "preset.fixture-other";

        lookAndFeel.language = (int) c.language;
        browser.setCategories (categories);
        browser.setSelection (2, 0);
        browser.updateDescriptionLayout();
        EXPECT_EQ ((int) browser.getLinkAreas().size(), c.expectedAreas);
    }
}

TEST_F (PresetBrowserTest, LinkAreasLieOnTheAccentColouredGlyphs)
{
    for (const auto language : { zep::UiLanguage::english, zep::UiLanguage::chinese, zep::UiLanguage::japanese })
    {
        SCOPED_TRACE ((int) language);
        lookAndFeel.language = (int) language;
        browser.setSelection (2, 0);
        // Painting brings the layout and the link areas up to date, so updateDescriptionLayout is
        // not called here. The areas are read afterwards to match the image.
        const auto image = paintComponent (browser);
        const auto& areas = browser.getLinkAreas();
        ASSERT_FALSE (areas.empty());

        // Recognises the accent by strong red that is more than twice the green, which leaves out
        // the grey tones of ordinary text and still accepts partly blended glyph edges.
        auto isAccent = [] (juce::Colour c) { return c.getRed() > 120 && c.getRed() > 2 * c.getGreen(); };
        int accentInside = 0, accentOutside = 0;

        for (int y = 187; y < 441; ++y)
        {
            for (int x = 558; x < 872; ++x)
            {
                const auto accent = isAccent (image.getPixelAt (x, y));
                const juce::Point<float> centre ((float) x + 0.5f, (float) y + 0.5f);
                const bool inside =
                    std::any_of (areas.begin(),
                                 areas.end(),
                                 [&] (const auto& area) { return area.expanded (1.0f).contains (centre); });
                (inside ? accentInside : accentOutside) += accent ? 1 : 0;
            }
        }

        EXPECT_GT (accentInside, 40);
        EXPECT_EQ (accentOutside, 0);
    }
}

TEST_F (PresetBrowserTest, LinkAreasBelowTheClipAreDropped)
{
    auto categories = makeBrowserCategories();
    auto& entry = categories[1].entries[1];
    juce::String text;
    // Forty lines in 254 units would leave about 6.4 units each, too little even at the smallest
    // font size of 10, so the phrase added after them falls below the clip.
    for (int line = 0; line < 40; ++line)
        text << "Filler line " << line << " that pushes the phrase below the visible part.\n";
    entry.descriptionEn = text + "It also sat in a classic rack synthesizer.";
    browser.setCategories (categories);
    browser.setSelection (2, 0);
    browser.updateDescriptionLayout();

    ASSERT_FLOAT_EQ (browser.getDescriptionFontSize(), 10.0f);
    EXPECT_TRUE (browser.getLinkAreas().empty());

    // Where the phrase was laid out, a click is no link (here: in the dimmed area, below the panel).
    const auto& layout = browser.getDescriptionLayout();
    const auto& last = layout.getLine (layout.getNumLines() - 1);
    // Line origins are relative to the layout, so the top of the text area, 187, is added. The
    // origin lies on the baseline, and moving up by 2 puts the point within the glyphs.
    const juce::Point<float> hidden (600.0f, 187.0f + last.lineOrigin.y - 2.0f);
    // Makes sure the point really lies below the clip; otherwise the check that follows would
    // prove nothing about hidden links.
    ASSERT_GT (hidden.y, 441.0f);
    EXPECT_NE (browser.hitTest (hidden).zone, Browser::descriptionLink);
}
} // namespace
