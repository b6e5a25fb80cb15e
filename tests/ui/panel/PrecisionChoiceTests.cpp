/*
 * Drives the choice control, its animated menu and the dot toggle with synthetic mouse, wheel and
 * key events, then reads the outcome back from the bound parameter. A recorder counts the host
 * gestures an action opens, which separates one clean edit from several writes that happen to end
 * on the right value. Starting values are set before the recorder exists, so its counts cover just
 * the tested action. The menu is tested alone against a hand-moved clock, and again through its
 * owning control, where the tests pump the message loop until the animation has run.
 */
#include "ui/panel/PrecisionChoice.h"

#include "fixtures/ParameterTreeHost.h"
#include "support/GestureRecorder.h"
#include "support/MessageLoop.h"
#include "support/SyntheticInput.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/AnimatedChoiceMenu.h"
#include "ui/panel/DotToggle.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
using namespace zep::test;

// GoogleTest builds a new fixture for each test, so parameter changes don't carry over from one
// test to the next. Controls created in a test body refer to the host and the look and feel, which
// outlive them because fixture members are destroyed after the body's locals.
class PrecisionChoiceTest : public ::testing::Test
{
protected:
    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;

    juce::RangedAudioParameter& parameter (const char* id) { return host.getParameter (id); }

    // The host hands back a float, so it is rounded before being compared with a choice index.
    int choiceOf (const char* id) { return juce::roundToInt (host.getRealValue (id)); }
};

/** A menu over an anchor in a window, driven by a clock the test moves. */
class MenuTest : public PrecisionChoiceTest
{
protected:
    // The menu reads this through its clock callback. Starting well above zero means elapsed time
    // has to be measured from the moment of opening, not taken from the raw clock.
    double now = 1000.0;
    juce::Component root, anchor;
    std::vector<int> picks;
    int dismissals = 0;
    // Declared last so that it is destroyed first, before the components it is shown over and
    // before the vector and counter its callbacks reach through the captured this.
    std::unique_ptr<zep::AnimatedChoiceMenu> menu;

    void open (int anchorHeight, juce::StringArray items, int selected)
    {
        root.setSize (300, 300);
        anchor.setBounds (20, 200, 100, anchorHeight);
        root.addAndMakeVisible (anchor);
        // The three callbacks report the picked index, report the dismissal and supply the time,
        // so a test can observe and steer the menu without a parameter behind it.
        menu = std::make_unique<zep::AnimatedChoiceMenu> (
            lookAndFeel,
            std::move (items),
            selected,
            [this] (int index) { picks.push_back (index); },
            [this] { ++dismissals; },
            [this] { return now; });
        menu->showFor (anchor, 118);
    }

    // Takes the time since opening, not a step: advanceTo (150) followed by advanceTo (300) adds
    // another 150 ms. The clock has to move before the animation is advanced, because the menu
    // asks for the time during that call.
    void advanceTo (double milliseconds)
    {
        now = 1000.0 + milliseconds;
        menu->advanceAnimation();
    }

    // A release over an item's row of the fully open layout.
    void releaseOverItem (int item)
    {
        // Starts from the row's centre in the open layout, then subtracts the height still
        // missing, since a partly open menu shows the lower end of its rows. With 28-pixel rows,
        // item 1 is centred at 4 + 28 + 14 = 46; if 10 of the 92 pixels were still missing, the
        // release would land at 36.
        const auto y = static_cast<float> (4 + item * menu->getRowHeight() + menu->getRowHeight() / 2
                                           - (menu->getFullHeight() - menu->getHeight()));
        menu->mouseUp (input::mouseEvent (*menu, { 30.0f, y }));
    }
};
} // namespace

TEST_F (PrecisionChoiceTest, TheVelocityMenuListsPowerBeforeFixed)
{
    zep::PrecisionChoice choice (parameter ("velocityCurve"), lookAndFeel, "velocityCurve");
    EXPECT_EQ (choice.getChoiceNames().joinIntoString (","), "Linear,Soft,Hard,Power,Fixed");

    // Menu order and stored order differ in the last two entries: Power is fourth in the menu but
    // stored as 4, and Fixed is fifth but stored as 3. Both directions are checked, because a
    // mapping applied only when writing would make readIndex return the wrong row.
    const struct
    {
        int menuIndex;
        int parameterChoice;
    } cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 4 }, { 4, 3 } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.menuIndex);
        // Created anew for each case, so the expected count is one gesture per write and not a
        // running total.
        GestureRecorder recorder (host);
        choice.writeIndex (testCase.menuIndex);
        EXPECT_EQ (choiceOf ("velocityCurve"), testCase.parameterChoice);
        EXPECT_EQ (choice.readIndex(), testCase.menuIndex);
        EXPECT_EQ (recorder.countBegins(), 1);
    }
}

TEST_F (PrecisionChoiceTest, NamesComeFromTheTableOrTheParameter)
{
    // The names are requested through the class, without building a control. They are display
    // text, so rewording a label breaks these comparisons.
    EXPECT_EQ (zep::PrecisionChoice::choiceNamesFor ("filterType", parameter ("filterType")).joinIntoString (","),
               "Bypass,Low-pass,High-pass,Band-pass");
    EXPECT_EQ (zep::PrecisionChoice::choiceNamesFor ("envelopeReleaseTiming", parameter ("envelopeReleaseTiming"))
                   .joinIntoString (","),
               "Fixed time,Fixed rate,Envelope rate");
}

TEST_F (PrecisionChoiceTest, EveryWheelEventStepsOneChoice)
{
    host.setValue ("filterType", 1.0f);
    zep::PrecisionChoice choice (parameter ("filterType"), lookAndFeel, "filterType");
    GestureRecorder recorder (host);

    // Only the sign of the delta matters, and zero counts as a step up. From 1 the steps give 2,
    // then 3; the inertial 0.5 stays at 3, the last of four choices; -0.01 and -0.1 then go down
    // to 2 and 1.
    const struct
    {
        float delta;
        bool inertial;
        int expected;
    } events[] = {
        { 0.1f, false, 2 }, { 0.0f, false, 3 }, { 0.5f, true, 3 }, { -0.01f, false, 2 }, { -0.1f, true, 1 }
    };

    for (const auto& event : events)
    {
        input::wheelAt (choice, { 5.0f, 5.0f }, event.delta, {}, event.inertial);
        EXPECT_EQ (choiceOf ("filterType"), event.expected);
    }

    // Five events give five gestures, including the one that was held at the last choice and
    // changed nothing.
    EXPECT_EQ (recorder.countBegins(), 5);
}

TEST_F (PrecisionChoiceTest, VelocityToggleRemembersTheCurveItSwitchedOff)
{
    host.setValue ("velocityCurve", 1.0f); // soft
    zep::DotToggle toggle (parameter ("velocityCurve"), 1);
    GestureRecorder recorder (host);

    EXPECT_TRUE (toggle.isOn());
    input::click (toggle, { 5.0f, 5.0f });
    // Choice 3 is the off state for this toggle. Switching off stores 3 and remembers the 1 it
    // replaced, which the next click restores.
    EXPECT_EQ (choiceOf ("velocityCurve"), 3);
    EXPECT_FALSE (toggle.isOn());
    input::click (toggle, { 5.0f, 5.0f });
    EXPECT_EQ (choiceOf ("velocityCurve"), 1);
    EXPECT_EQ (recorder.countBegins(), 2);

    // A separate host starts with the curve already off, so this toggle has no earlier curve to
    // restore and switching on falls back to choice 0.
    ParameterTreeHost fixedHost;
    fixedHost.setValue ("velocityCurve", 3.0f);
    zep::DotToggle fromFixed (fixedHost.getParameter ("velocityCurve"), 1);
    input::click (fromFixed, { 5.0f, 5.0f });
    EXPECT_EQ (juce::roundToInt (fixedHost.getRealValue ("velocityCurve")), 0);
}

TEST_F (PrecisionChoiceTest, OnOffToggleRunsItsSwitchOnCallbackOnlyWhenSwitchingOn)
{
    host.setValue ("irEnabled", 0.0f);
    zep::DotToggle toggle (parameter ("irEnabled"), 0);
    std::vector<float> valueWhenCalled;
    // Captures the parameter at the moment of the call, which shows the order: the value seen is
    // still 0, so the callback runs before the toggle writes the new state.
    toggle.onSwitchOn = [&] { valueWhenCalled.push_back (parameter ("irEnabled").getValue()); };
    GestureRecorder recorder (host);

    input::click (toggle, { 5.0f, 5.0f });
    EXPECT_TRUE (toggle.isOn());
    input::click (toggle, { 5.0f, 5.0f });
    EXPECT_FALSE (toggle.isOn());

    ASSERT_EQ (valueWhenCalled.size(), 1u);
    EXPECT_EQ (valueWhenCalled[0], 0.0f);
    EXPECT_EQ (recorder.countBegins(), 2);
}

TEST_F (MenuTest, ClicksCountOnlyOnceTheMenuIsAlmostOpen)
{
    open (28, { "Linear", "Soft", "Hard" }, 0);
    // Three rows of 28 plus 8 pixels of padding make 92.
    EXPECT_EQ (menu->getFullHeight(), 28 * 3 + 8);

    advanceTo (80.0); // 1 - 0.47^3 = 0.896 open
    // The release falls on a real row, so an empty pick list shows that the menu's progress
    // blocked it and not a missed position.
    releaseOverItem (1);
    EXPECT_TRUE (picks.empty());

    advanceTo (150.0);
    EXPECT_EQ (menu->getProgress(), 1.0f);
    // The menu sits above its anchor with a 4-pixel gap: 200 - 92 - 4 = 104. Its width is the 118
    // passed to showFor, not the anchor's 100.
    EXPECT_EQ (menu->getBounds(), juce::Rectangle<int> (20, 200 - 92 - 4, 118, 92));
    releaseOverItem (1);
    EXPECT_EQ (picks, std::vector<int> ({ 1 }));
    EXPECT_TRUE (menu->isClosing());

    advanceTo (300.0);
    EXPECT_FALSE (menu->isVisible());
    // The menu is already hidden here, but the dismissal is waited for on the message loop, so
    // code relying on it must not expect it within the last animation step.
    EXPECT_TRUE (pumpMessagesUntil ([this] { return dismissals == 1; }));
}

TEST_F (MenuTest, RowsOverALowAnchorAre27PixelsHigh)
{
    // A 20-pixel anchor doesn't shrink the rows to 20; they stay at 27, giving 3 * 27 + 8 = 89.
    // The selection of -1 means no item is selected.
    open (20, { "A", "B", "C" }, -1);
    EXPECT_EQ (menu->getRowHeight(), 27);
    EXPECT_EQ (menu->getFullHeight(), 89);
}

TEST_F (MenuTest, EscapeWhileOpeningReversesFromTheCurrentHeight)
{
    open (28, { "A", "B", "C" }, 0);
    advanceTo (50.0);
    const auto heightAtEscape = menu->getHeight();
    EXPECT_TRUE (input::pressKey (*menu, juce::KeyPress::escapeKey));

    // Ten milliseconds after Escape the menu must be lower than before but not collapsed, which
    // rules out both a jump to fully open and an instant close.
    advanceTo (50.0 + 10.0);
    EXPECT_LT (menu->getHeight(), heightAtEscape);
    EXPECT_GT (menu->getHeight(), 1);

    advanceTo (50.0 + 150.0);
    EXPECT_EQ (menu->getHeight(), 1);
    EXPECT_FALSE (menu->isVisible());
    EXPECT_TRUE (picks.empty());
}

TEST_F (MenuTest, DownThenReturnPicksTheItemAfterTheSelectedOne)
{
    open (28, { "A", "B", "C" }, 1);
    advanceTo (150.0);
    EXPECT_FALSE (input::pressKey (*menu, juce::KeyPress::returnKey)) << "no hovered item yet";
    // With nothing hovered, Down starts from the selected item 1 and moves to 2. A second Down is
    // still consumed but stays on 2, the last item, without wrapping round.
    EXPECT_TRUE (input::pressKey (*menu, juce::KeyPress::downKey));
    EXPECT_EQ (menu->getHoveredIndex(), 2);
    EXPECT_TRUE (input::pressKey (*menu, juce::KeyPress::downKey));
    EXPECT_EQ (menu->getHoveredIndex(), 2);
    // With Shift held the key is not consumed, so it can pass on to other handlers.
    EXPECT_FALSE (input::pressKey (*menu, juce::KeyPress::downKey, input::shift));
    EXPECT_TRUE (input::pressKey (*menu, juce::KeyPress::returnKey));
    EXPECT_EQ (picks, std::vector<int> ({ 2 }));
    EXPECT_EQ (menu->getSelectedIndex(), 2);
}

TEST_F (PrecisionChoiceTest, AChoiceOpensItsMenuAndAClickWhileOpenClosesIt)
{
    zep::PrecisionChoice choice (parameter ("velocityCurve"), lookAndFeel, "velocityCurve");
    juce::Component editor;
    editor.addAndMakeVisible (choice);
    choice.setBounds (10, 200, 120, 28);
    TestWindow window (editor, 300, 300);
    GestureRecorder recorder (host);

    input::click (choice, { 20.0f, 10.0f });
    auto* menu = choice.getMenu();
    ASSERT_NE (menu, nullptr);
    // The menu is attached to the window's root and not to the editor holding the choice, so it
    // isn't clipped by the editor's layout.
    EXPECT_EQ (menu->getParentComponent(), &window.getRoot());
    EXPECT_EQ (menu->getComponentID(), "zep-custom-choice-menu");

    input::click (choice, { 20.0f, 10.0f });
    EXPECT_TRUE (menu->isClosing());
    // The raw menu pointer must not be used after this wait, since the choice has let go of its
    // menu.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return choice.getMenu() == nullptr; }));
    EXPECT_EQ (recorder.countBegins(), 0);
}

TEST_F (PrecisionChoiceTest, AMenuPickSetsTheChoiceInOneGesture)
{
    zep::PrecisionChoice choice (parameter ("velocityCurve"), lookAndFeel, "velocityCurve");
    TestWindow window (choice, 120, 28);
    GestureRecorder recorder (host);

    input::click (choice, { 20.0f, 10.0f });
    auto* menu = choice.getMenu();
    ASSERT_NE (menu, nullptr);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return menu->getProgress() >= 1.0f; }));
    input::pressKey (*menu, juce::KeyPress::upKey);
    input::pressKey (*menu, juce::KeyPress::upKey);
    input::pressKey (*menu, juce::KeyPress::upKey); // from Linear: stays at the first item
    // Three steps down from Linear reach menu row 3, which is stored as 4 because of the reordered
    // names.
    for (int i = 0; i < 3; ++i)
        input::pressKey (*menu, juce::KeyPress::downKey);
    input::pressKey (*menu, juce::KeyPress::returnKey);

    EXPECT_EQ (choiceOf ("velocityCurve"), 4); // "Power"
    // Opening the menu and moving the hover open no gesture; the pick accounts for the only one.
    EXPECT_EQ (recorder.countBegins(), 1);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return choice.getMenu() == nullptr; }));
}

TEST_F (PrecisionChoiceTest, TheMenuGoesWhenTheChoiceStopsShowingOrIsDeletedWhileItCloses)
{
    juce::Component page;
    auto choice = std::make_unique<zep::PrecisionChoice> (parameter ("filterType"), lookAndFeel, "filterType");
    page.addAndMakeVisible (*choice);
    choice->setBounds (0, 100, 120, 28);
    TestWindow window (page, 300, 300);

    input::click (*choice, { 20.0f, 10.0f });
    ASSERT_NE (choice->getMenu(), nullptr);
    page.setVisible (false);
    // No messages are pumped before this check: hiding the page has to remove the menu at once.
    // The one child left in the root is the page.
    EXPECT_EQ (choice->getMenu(), nullptr);
    EXPECT_EQ (window.getRoot().getNumChildComponents(), 1);

    page.setVisible (true);
    input::click (*choice, { 20.0f, 10.0f });
    ASSERT_NE (choice->getMenu(), nullptr);
    choice->getMenu()->startClosing();
    // The short pump gets the closing under way. The longer one after the deletion gives any
    // callback still queued for the menu time to run, and the root must again hold just the page.
    pumpMessagesFor (50);
    choice.reset(); // deleted while its menu closes
    pumpMessagesFor (300);
    EXPECT_EQ (window.getRoot().getNumChildComponents(), 1);
}

TEST_F (PrecisionChoiceTest, AChoiceWithASingleNameWritesZeroForAnyPick)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID{ "single", 1 }, "Single", juce::StringArray{ "Only" }, 0));
    ParameterTreeHost smallHost (std::move (layout));
    auto& single = smallHost.getParameter ("single");
    zep::PrecisionChoice choice (single, lookAndFeel, "single");

    GestureRecorder recorder (smallHost);
    // With one name there is no span between first and last choice, so dividing the index by count
    // - 1 would divide by zero. An out-of-range pick such as 5 must still write a plain 0, in one
    // gesture.
    choice.writeIndex (5);
    EXPECT_EQ (recorder.lastValueOf ("single"), 0.0f);
    EXPECT_EQ (recorder.countBegins(), 1);
}
