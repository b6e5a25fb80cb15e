/*
 * Exercises the rotary knob and two controls built on it by sending mouse, wheel and key events
 * straight to the components and comparing the parameter's real value with an expected number.
 * Gesture counts are checked next to the values, since a drag, a typed commit or a wheel step
 * should reach the host as one edit and ignored input as none. Later tests turn to presentation:
 * pixel layout, text in several languages, editor tags, and how the wrapping controls configure or
 * switch their knobs. Where a test loops over cases, it builds a new knob or a new host so that
 * one case can't leave a drag or a value behind for the next.
 */
#include "ui/panel/PrecisionKnob.h"

#include "fixtures/ParameterTreeHost.h"
#include "support/GestureRecorder.h"
#include "support/SyntheticInput.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/AdvancedKnob.h"
#include "ui/panel/LinkedPitchKnob.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
using namespace zep::test;

class PrecisionKnobTest : public ::testing::Test
{
protected:
    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;

    juce::RangedAudioParameter& parameter (const char* id) { return host.getParameter (id); }

    float realOf (const char* id) { return host.getRealValue (id); }

    // The size is set here, so a layout has already run when the knob is returned. A test that
    // changes the layout mode afterwards has to ask for another one.
    std::unique_ptr<zep::PrecisionKnob> makeKnob (const char* id, const char* label, int width, int height)
    {
        auto knob = std::make_unique<zep::PrecisionKnob> (parameter (id), lookAndFeel, id, label);
        knob->setSize (width, height);
        return knob;
    }

    // Follows the user's route: a double click starts editing, the text is replaced, and Return
    // commits it. Passing false to setText suppresses the change notification, so the commit comes
    // from the key press alone.
    static void typeAndCommit (zep::PrecisionKnob& knob, const juce::String& text)
    {
        auto& editor = knob.getValueEditor();
        input::doubleClick (editor, { 5.0f, 5.0f });
        editor.setText (text, false);
        input::pressKey (editor, juce::KeyPress::returnKey);
    }
};
} // namespace

TEST_F (PrecisionKnobTest, DragsCoverTheRangeOverTwoAndAHalfKnobHeights)
{
    // The cases fix a full sweep at 240 pixels for a knob 100 high and at 80 pixels for one 20
    // high, so 120 and 40 pixels give one half. Shift makes the drag five times slower: 240 / 1200
    // = 0.2. In the last case the value follows the distance from the press and not the sum of the
    // moves, so 200 up and then back to 60 gives 60 / 240 = 0.25.
    const struct
    {
        const char* name;
        int height;
        juce::ModifierKeys modifiers;
        std::initializer_list<float> pixelsUp; // each drag event, measured from the press
        float expected;
    } cases[] = {
        { "100 high, 240 up", 100, input::left, { 10.0f, 120.0f, 240.0f }, 1.0f },
        { "100 high, 120 up", 100, input::left, { 120.0f }, 0.5f },
        { "100 high, Shift 1200 up",
          100,
          input::left.withFlags (juce::ModifierKeys::shiftModifier),
          { 1200.0f },
          1.0f },
        { "100 high, Shift 240 up", 100, input::left.withFlags (juce::ModifierKeys::shiftModifier), { 240.0f }, 0.2f },
        { "20 high, 80 up", 20, input::left, { 80.0f }, 1.0f },
        { "20 high, 40 up", 20, input::left, { 40.0f }, 0.5f },
        { "100 high, up and back down", 100, input::left, { 200.0f, 60.0f }, 0.25f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // The host is shared by all cases, so the value returns to 0 before each drag; otherwise
        // the next one would start from the previous result.
        host.setValue ("lfoAmd", 0.0f);
        auto knob = makeKnob ("lfoAmd", "Depth", 86, testCase.height);
        GestureRecorder recorder (host);

        std::vector<juce::Point<float>> through;

        for (auto up : testCase.pixelsUp)
            through.push_back ({ 40.0f, 50.0f - up });

        knob->mouseDown (input::mouseEvent (*knob, { 40.0f, 50.0f }, testCase.modifiers));

        // Each event carries the original press point, which lets the knob measure the whole
        // distance however many events came before.
        for (auto position : through)
            knob->mouseDrag (
                input::mouseEvent (*knob, position, testCase.modifiers, 1, juce::Point<float> (40.0f, 50.0f)));

        knob->mouseUp (input::mouseEvent (*knob, through.back(), testCase.modifiers));

        EXPECT_NEAR (realOf ("lfoAmd"), testCase.expected, 1.0e-5f);
        // One begin and one end for the whole drag, even when it consists of three events.
        EXPECT_EQ (recorder.countBegins(), 1);
        EXPECT_EQ (recorder.countEnds(), 1);
    }
}

TEST_F (PrecisionKnobTest, DoubleClickOnTheDialResetsInsideThePressGestures)
{
    host.setValue ("sustain", 0.2f);
    auto knob = makeKnob ("sustain", "Sustain", 86, 129);
    GestureRecorder recorder (host);
    input::doubleClick (*knob, { 43.0f, 40.0f });

    // 0.8 is the parameter's default, which the double click restores from 0.2.
    EXPECT_NEAR (realOf ("sustain"), 0.8f, 1.0e-6f);
    EXPECT_EQ (recorder.countBegins(), 2); // one per click
    // The reset is the only value written. It uses the gesture of the press it belongs to, so no
    // third gesture appears and the plain click writes nothing.
    EXPECT_EQ (recorder.countValues(), 1);
}

TEST_F (PrecisionKnobTest, TypedTextIsCommittedOnceAndUnreadableTextChangesNothing)
{
    // Formatted knobs read units: 50 is taken as a percentage and gives 0.5, 1.5 s becomes 1500
    // ms, and 2k becomes 2000. Plain knobs read the bare number. Text without a number, whether
    // empty or just a unit, leaves the default in place and opens no gesture.
    const struct
    {
        const char* id;
        bool formatted;
        const char* text;
        float expected;
        int gestures;
    } cases[] = {
        { "sustain", true, "50", 0.5f, 1 },
        { "sustain", true, "", 0.8f, 0 },
        { "attackMs", true, "1.5 s", 1500.0f, 1 },
        { "filterCutoffHz", true, "2k", 2000.0f, 1 },
        { "standardPitchA4Hz", false, "450", 450.0f, 1 },
        { "standardPitchA4Hz", false, "440", 440.0f, 1 }, // plain mode sets even an unchanged value
        { "standardPitchA4Hz", false, "", 440.0f, 0 },
        { "standardPitchA4Hz", false, "Hz", 440.0f, 0 },
        { "velocitySensitivity", false, "0.5", 0.5f, 1 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.id) + " <" + testCase.text + ">");
        // Every case gets its own host, so the expected value of a rejected text is simply the
        // parameter's default.
        ParameterTreeHost freshHost;
        auto& p = freshHost.getParameter (testCase.id);
        zep::PrecisionKnob knob (p, lookAndFeel, testCase.id, "Value");
        knob.setFormatted (testCase.formatted);
        knob.setSize (86, 129);
        TestWindow window (knob, 86, 129);
        GestureRecorder recorder (freshHost);

        typeAndCommit (knob, testCase.text);

        EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), testCase.expected, 1.0e-3f);
        EXPECT_EQ (recorder.countBegins(), testCase.gestures);
        // Editing has to end even when the text was rejected, or the knob would be stuck in its
        // text field.
        EXPECT_FALSE (knob.getValueEditor().isEditingText());
    }
}

TEST_F (PrecisionKnobTest, TheValueTextFiltersTypedCharacters)
{
    auto knob = makeKnob ("filterCutoffHz", "Cutoff", 86, 129);
    TestWindow window (*knob, 86, 129);
    auto& editor = knob->getValueEditor();
    input::doubleClick (editor, { 5.0f, 5.0f });
    input::typeText (editor, "2kHz!?xyz" + juce::String::repeatedString ("9", 40));
    // The characters !, ?, x and y are dropped, while z passes because it belongs to Hz. The
    // length stops at 24: five accepted characters leave room for 19 of the 40 nines. The text
    // shown before the double click is gone, so typing replaces it.
    EXPECT_EQ (editor.getText(), "2kHzz" + juce::String::repeatedString ("9", 19));
}

TEST_F (PrecisionKnobTest, WheelStepsOnceOutsideADragAndOnlyWhenTheValueChanges)
{
    host.setValue ("sustain", 0.5f);
    auto knob = makeKnob ("sustain", "Sustain", 86, 129);
    GestureRecorder recorder (host);

    // One wheel event moves this value by 0.01, from 0.5 to 0.51.
    input::wheelAt (*knob, { 43.0f, 40.0f }, 0.1f);
    EXPECT_NEAR (realOf ("sustain"), 0.51f, 1.0e-6f);
    EXPECT_EQ (recorder.countBegins(), 1);

    // Unlike the choice control, the knob ignores inertial events and zero deltas, so the gesture
    // count stays at 1.
    input::wheelAt (*knob, { 43.0f, 40.0f }, 0.1f, {}, true);
    input::wheelAt (*knob, { 43.0f, 40.0f }, 0.0f);
    EXPECT_EQ (recorder.countBegins(), 1);

    // While the button is down the wheel must not move the value, because the drag measures from
    // the value at the press.
    knob->mouseDown (input::mouseEvent (*knob, { 43.0f, 40.0f }));
    input::wheelAt (*knob, { 43.0f, 40.0f }, 0.1f);
    knob->mouseUp (input::mouseEvent (*knob, { 43.0f, 40.0f }));
    EXPECT_NEAR (realOf ("sustain"), 0.51f, 1.0e-6f);

    recorder.clear();
    host.getTree().getParameter ("sustain")->beginChangeGesture();
    host.setValue ("sustain", 1.0f);
    host.getTree().getParameter ("sustain")->endChangeGesture();
    // Clears the gesture the test itself opened to move the value to 1.0, so the count below
    // belongs to the wheel alone. At the upper end a further step changes nothing and must not
    // open an empty gesture.
    recorder.clear();
    input::wheelAt (*knob, { 43.0f, 40.0f }, 0.1f);
    EXPECT_EQ (recorder.countBegins(), 0) << "nothing to set at the range end";
}

TEST_F (PrecisionKnobTest, ADragGestureEndsWhenTheKnobStopsShowingOrIsDestroyed)
{
    // Three ways for a drag to lose its knob before the button is released: hidden directly,
    // hidden through its parent, or deleted. The actions take the unique_ptr by reference so that
    // the last one can reset it.
    const struct
    {
        const char* name;
        std::function<void (std::unique_ptr<zep::PrecisionKnob>&, juce::Component&)> action;
    } cases[] = {
        { "hidden", [] (auto& k, auto&) { k->setVisible (false); } },
        { "page hidden", [] (auto&, auto& page) { page.setVisible (false); } },
        { "destroyed", [] (auto& k, auto&) { k.reset(); } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        juce::Component page;
        auto knob = makeKnob ("lfoAmd", "Depth", 86, 129);
        page.addAndMakeVisible (*knob);
        TestWindow window (page, 86, 129);
        GestureRecorder recorder (host);

        knob->mouseDown (input::mouseEvent (*knob, { 40.0f, 50.0f }));
        knob->mouseDrag (
            input::mouseEvent (*knob, { 40.0f, 20.0f }, input::left, 1, juce::Point<float> (40.0f, 50.0f)));
        testCase.action (knob, page);

        // A gesture left open would keep the host treating the parameter as being touched, so it
        // has to end with the action itself and not wait for a release that may never come.
        EXPECT_FALSE (recorder.anyGestureOpen());
        EXPECT_EQ (recorder.countEnds(), 1);

        // The late release must not end the gesture a second time. After the deletion there is no
        // knob left to receive it.
        if (knob != nullptr)
            knob->mouseUp (input::mouseEvent (*knob, { 40.0f, 20.0f }));

        EXPECT_EQ (recorder.countEnds(), 1);
    }
}

TEST_F (PrecisionKnobTest, ALabelOfOneSpaceCountsAsALabel)
{
    // A space and an empty string look alike on screen but select different styles: the space
    // keeps the caption area and a transparent value field, while the empty label hides the
    // caption and gives the value an opaque background.
    auto spaced = makeKnob ("lfoAmd", " ", 86, 129);
    auto bare = makeKnob ("lfoAmd", "", 86, 129);

    EXPECT_TRUE (spaced->getCaption().isVisible());
    EXPECT_EQ (spaced->getCaption().getText(), " ");
    EXPECT_TRUE (spaced->getValueEditor().findColour (juce::TextEditor::backgroundColourId).isTransparent());
    EXPECT_FALSE (bare->getCaption().isVisible());
    EXPECT_EQ (bare->getValueEditor().findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xff15191e));
}

TEST_F (PrecisionKnobTest, LaysOutInPixelsRoundedToEven)
{
    auto labelled = makeKnob ("lfoAmd", "Depth", 86, 129);
    labelled->resized();
    // The parts are centred across the 86-pixel width: (86 - 78) / 2 = 4 for the dial and (86 -
    // 64) / 2 = 11 for the caption and the value.
    EXPECT_EQ (labelled->getDial().getBounds(), juce::Rectangle<int> (4, 7, 78, 78));
    EXPECT_EQ (labelled->getCaption().getBounds(), juce::Rectangle<int> (11, 89, 64, 16));
    EXPECT_EQ (labelled->getValueEditor().getBounds(), juce::Rectangle<int> (11, 106, 64, 18));

    auto compact = makeKnob ("lfoAmd", " ", 82, 98);
    compact->setCompact (true);
    // Called by hand because the size was set before compact mode, and setting the same size again
    // would not trigger a layout.
    compact->resized();
    // (82 - 57) / 2 is 12.5, a tie that goes to the even 12; ordinary rounding up would give 13
    // and shift the dial by a pixel.
    EXPECT_EQ (compact->getDial().getBounds(), juce::Rectangle<int> (12, 2, 57, 57)); // 12.5 rounds to 12
    EXPECT_FALSE (compact->getCaption().isVisible());
    EXPECT_EQ (compact->getValueEditor().getBounds(), juce::Rectangle<int> (0, 78, 82, 19));
}

TEST_F (PrecisionKnobTest, ShowsItsTextInTheCurrentLanguage)
{
    host.setValue ("envelopeQuantizationLevels", 0.0f);
    auto knob = makeKnob ("envelopeQuantizationLevels", " ", 86, 129);
    knob->setFormatted (true);

    // Indexed by the language number. The escapes are UTF-8 bytes, so the comparison goes through
    // CharPointer_UTF8; a juce::String made directly from a char pointer expects ASCII.
    const char* expected[] = { "Continuous", "\xe8\xbf\x9e\xe7\xbb\xad", "\xe9\x80\xa3\xe7\xb6\x9a" };

    for (int language = 0; language < 3; ++language)
    {
        lookAndFeel.language = language;
        // The language is a plain field on the look and feel, so the test asks the knob to rebuild
        // its text after each change.
        knob->refreshText (false);
        EXPECT_EQ (knob->getValueEditor().getText(), juce::String (juce::CharPointer_UTF8 (expected[language])));
    }
}

TEST_F (PrecisionKnobTest, TagsItsPartsForTheEditor)
{
    auto knob = makeKnob ("sustain", "Sustain", 86, 129);
    // The first argument is the stem for the part IDs and the second the stem for the readable
    // names; each part adds its own suffix. Only text parts carry a font size, so the dial must
    // not have that property.
    knob->tagForEditor ("zep-basic-sustain", "Sustain");

    EXPECT_EQ (knob->getDial().getComponentID(), "zep-basic-sustain-face");
    EXPECT_EQ (knob->getDial().getProperties()["zepEditorType"].toString(), "knob");
    EXPECT_EQ (knob->getDial().getProperties()["zepParameterId"].toString(), "sustain");
    EXPECT_FALSE (knob->getDial().getProperties().contains ("zepEditorFontSize"));
    EXPECT_EQ (knob->getCaption().getComponentID(), "zep-basic-sustain-caption");
    EXPECT_EQ (static_cast<double> (knob->getCaption().getProperties()["zepEditorFontSize"]), 15.0);
    EXPECT_EQ (knob->getValueEditor().getComponentID(), "zep-basic-sustain-value");
    EXPECT_EQ (knob->getValueEditor().getProperties()["zepEditorName"].toString(), "Sustain value");
}

TEST_F (PrecisionKnobTest, AdvancedKnobsAreFormattedAndCompactForEnvelopeStages)
{
    zep::AdvancedKnob attack (parameter ("attackMs"), lookAndFeel, "attackMs", "Attack");
    zep::AdvancedKnob cutoff (parameter ("filterCutoffHz"), lookAndFeel, "filterCutoffHz", "Cutoff");

    EXPECT_TRUE (attack.isCompact());
    EXPECT_TRUE (attack.getKnob().isFormatted());
    // The compact envelope knob puts "value" before the parameter ID, while the ordinary knob puts
    // it at the end. Anything that looks components up by ID has to allow for both patterns.
    EXPECT_EQ (attack.getKnob().getValueEditor().getComponentID(), "zep-advanced-value-attackMs");
    EXPECT_EQ (attack.getKnob().getValueEditor().getText(), "5.0 ms");
    EXPECT_FALSE (cutoff.isCompact());
    EXPECT_EQ (cutoff.getKnob().getValueEditor().getComponentID(), "zep-advanced-filterCutoffHz-value");
    EXPECT_EQ (cutoff.getKnob().getDial().getProperties()["zepEditorName"].toString(), "Cutoff knob");

    cutoff.setSize (172, 129);
    // The inner knob keeps a width of 86 and is centred in the wider control: (172 - 86) / 2 = 43.
    EXPECT_EQ (cutoff.getKnob().getBounds(), juce::Rectangle<int> (43, 0, 86, 129));
}

TEST_F (PrecisionKnobTest, TheTuningKnobShowsOnlyTheCurrentMode)
{
    std::vector<std::unique_ptr<zep::PrecisionKnob>> knobs;

    // The order matters, because the input mode is used as an index into this list: mode 1 has to
    // find the A4 knob in second place.
    for (const auto* id : { "standardPitchCents", "standardPitchA4Hz", "standardPitchCrystalKHz" })
        knobs.push_back (std::make_unique<zep::PrecisionKnob> (parameter (id), lookAndFeel, id, "Tune"));

    // Ownership of the knobs moves into the control, so from here on they are reached through
    // getKnob and the local vector is no longer used.
    zep::LinkedPitchKnob tuning (parameter ("standardPitchInputMode"), std::move (knobs));
    host.setValue ("standardPitchInputMode", 1.0f);
    tuning.showKnobForMode();

    EXPECT_FALSE (tuning.getKnob (0).isVisible());
    EXPECT_TRUE (tuning.getKnob (1).isVisible());
    EXPECT_FALSE (tuning.getKnob (2).isVisible());
    EXPECT_EQ (tuning.getKnob (1).getValueEditor().getText(), "440.00 Hz");
    // The knob for another mode is hidden but still holds its formatted text, so it has something
    // to show as soon as the mode changes.
    EXPECT_EQ (tuning.getKnob (2).getValueEditor().getText(), "32000.00 kHz");
}
