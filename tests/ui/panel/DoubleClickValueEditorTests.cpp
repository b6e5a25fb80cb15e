/*
 * Drives a text editor that doubles as a drag control with synthetic mouse, wheel and key input,
 * and checks what reaches the host. The fixture binds the editor to a parameter and places it in a
 * parent that catches wheel events passed up. A recorder listens on the host for gesture begins,
 * values and ends, so a test can show that each drag is one closed gesture. Callback counters in
 * the fixture cover the other direction, from the editor to its owner. Some tests also put the
 * parent in a window before they enter text editing.
 */
#include "ui/panel/DoubleClickValueEditor.h"

#include "engine/OutputSampleRateParameter.h"
#include "fixtures/ParameterTreeHost.h"
#include "support/GestureRecorder.h"
#include "support/SyntheticInput.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
using namespace zep::test;

/** A parent that counts the wheel events its children pass up. */
class WheelCounter final : public juce::Component
{
public:
    int wheels = 0;
    // The override does not call the base class, whose default passes the event on to the next
    // parent, so the count ends here.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
};

class DoubleClickValueEditorTest : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the editor goes before the parent and the host.
    // Keep it declared after them: it refers to a parameter that belongs to the host.
    ParameterTreeHost host;
    WheelCounter parent;
    std::unique_ptr<zep::DoubleClickValueEditor> editor = std::make_unique<zep::DoubleClickValueEditor>();
    int valueChanges = 0;
    int editEnds = 0;

    // Set the starting value, then bind. The counters are not reset here, so a test that attaches
    // more than once clears them itself.
    void attach (const char* id, float real)
    {
        host.setValue (id, real);
        editor->setBounds (0, 0, 80, 20);
        // The text is a fixed word unrelated to the value, so tests can tell it from typed input
        // and check what is selected.
        editor->setText ("text");
        editor->onEditEnd = [this] { ++editEnds; };
        editor->attachParameter (host.getParameter (id), id, [this] { ++valueChanges; });
        parent.setBounds (0, 0, 80, 20);
        parent.addAndMakeVisible (*editor);
    }

    float realOf (const char* id) { return host.getRealValue (id); }

    // Screen y grows downwards, so moving up subtracts. The pointer may end far outside the 20
    // pixel high editor, as it does in a real drag.
    void dragUp (float pixels, juce::ModifierKeys modifiers = input::left)
    {
        input::drag (*editor, { 40.0f, 10.0f }, { { 40.0f, 10.0f - pixels } }, modifiers);
    }
};
} // namespace

TEST_F (DoubleClickValueEditorTest, DragsCoverTheRangeIn240PixelsScaledByModifier)
{
    // A plain drag covers the whole range in 240 pixels. Shift makes it ten times finer, so 240
    // pixels give 0.1, and Ctrl four times coarser, so 60 pixels give the full range. Moving 500
    // pixels would be more than twice the range and stops at 1.
    const struct
    {
        const char* name;
        juce::ModifierKeys modifiers;
        float pixelsUp;
        float expected;
    } cases[] = {
        { "240 up", input::left, 240.0f, 1.0f },
        { "120 up", input::left, 120.0f, 0.5f },
        { "beyond the top", input::left, 500.0f, 1.0f },
        { "Shift 2400 up", input::left.withFlags (juce::ModifierKeys::shiftModifier), 2400.0f, 1.0f },
        { "Shift 240 up", input::left.withFlags (juce::ModifierKeys::shiftModifier), 240.0f, 0.1f },
        { "Ctrl 60 up", input::left.withFlags (juce::ModifierKeys::ctrlModifier), 60.0f, 1.0f },
        { "Ctrl 30 up", input::left.withFlags (juce::ModifierKeys::ctrlModifier), 30.0f, 0.5f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        attach ("lfoAmd", 0.0f);
        GestureRecorder recorder (host);
        dragUp (testCase.pixelsUp, testCase.modifiers);
        EXPECT_NEAR (realOf ("lfoAmd"), testCase.expected, 1.0e-5f);
        // The drag is a single move, so it must give one begin, one value and one end. More than
        // one begin would split the drag into several steps for a host that records gestures.
        EXPECT_EQ (recorder.countBegins(), 1);
        EXPECT_EQ (recorder.countEnds(), 1);
        EXPECT_EQ (recorder.countValues(), 1);
        EXPECT_EQ (valueChanges, 1);
        valueChanges = 0;
    }
}

TEST_F (DoubleClickValueEditorTest, APressWithoutThreePixelsOfMovementChangesNothing)
{
    attach ("lfoAmd", 0.5f);
    GestureRecorder recorder (host);
    // The first move goes 20 pixels sideways but only 2 up, the second 2.5 down. Neither reaches
    // three pixels vertically, so sideways movement must not count towards the threshold.
    input::drag (*editor, { 40.0f, 10.0f }, { { 60.0f, 8.0f }, { 40.0f, 12.5f } });
    EXPECT_TRUE (recorder.getEvents().empty());
    EXPECT_EQ (realOf ("lfoAmd"), 0.5f);
}

TEST_F (DoubleClickValueEditorTest, OnlyALeftPressDrags)
{
    attach ("lfoAmd", 0.5f);
    GestureRecorder recorder (host);
    // The distance is far above the threshold, so only the button can be what stops this drag.
    dragUp (100.0f, input::right);
    EXPECT_TRUE (recorder.getEvents().empty());
}

TEST_F (DoubleClickValueEditorTest, SlowDragsAddUpUntilTheSnappedValueMoves)
{
    attach ("sustain", 0.0f); // interval 0.01, which is 2.4 pixels
    GestureRecorder recorder (host);
    // After the first 3 pixels the moves are 1 pixel each, or 0.0042, which would snap back to the
    // old value if each were rounded on its own. Measured as a sum, 12 pixels are 12 / 240 = 0.05.
    input::drag (*editor,
                 { 40.0f, 10.0f },
                 { { 40.0f, 7.0f },
                   { 40.0f, 6.0f },
                   { 40.0f, 5.0f },
                   { 40.0f, 4.0f },
                   { 40.0f, 3.0f },
                   { 40.0f, 2.0f },
                   { 40.0f, 1.0f },
                   { 40.0f, 0.0f },
                   { 40.0f, -2.0f } });
    EXPECT_NEAR (realOf ("sustain"), 0.05f, 1.0e-6f);
    EXPECT_EQ (recorder.countBegins(), 1);
}

TEST_F (DoubleClickValueEditorTest, QuantisationDragsSkipTheSingleLevel)
{
    attach ("envelopeQuantizationLevels", 0.0f);
    GestureRecorder recorder (host);
    // Rounding 0.85 would give 1 level, which has no quantising effect, so the drag goes on to 2.
    // Four pixels still start a drag with Shift held: the threshold counts real pixels, not the
    // scaled ones.
    dragUp (4.0f, input::left.withFlags (juce::ModifierKeys::shiftModifier)); // 0.85 levels up
    EXPECT_EQ (realOf ("envelopeQuantizationLevels"), 2.0f);
}

TEST_F (DoubleClickValueEditorTest, DacRateDragsLogarithmicallyUpToFollow)
{
    // The host rate sets the top of the range and so the ratio of the drag, here 48000 / 4000 =
    // 12. It has to be in place before the first drag. The cast to a reference throws if the
    // parameter is of another type.
    auto& rate = dynamic_cast<zep::OutputSampleRateParameter&> (*host.getTree().getParameter ("reducerSampleRateHz"));
    rate.hostSampleRate = 48000.0;
    attach ("reducerSampleRateHz", 4000.0f);

    // 120 pixels are half of 240, hence the exponent 0.5. Results are rounded to whole hertz:
    // 13856.4 becomes 13856.
    input::drag (*editor, { 40.0f, 300.0f }, { { 40.0f, 180.0f } });
    EXPECT_EQ (realOf ("reducerSampleRateHz"), 13856.0f); // 4000 x 12^0.5

    host.setValue ("reducerSampleRateHz", 4000.0f);
    input::drag (*editor, { 40.0f, 300.0f }, { { 40.0f, 120.0f } });
    EXPECT_EQ (realOf ("reducerSampleRateHz"), 25790.0f); // 4000 x 12^0.75

    // This drag starts from 25790 Hz, as the value is not set back. 200 pixels more pass the top,
    // so the check is on the normalised value 1, the follow position, and not on a rate.
    input::drag (*editor, { 40.0f, 300.0f }, { { 40.0f, 100.0f } });
    EXPECT_EQ (host.getTree().getParameter ("reducerSampleRateHz")->getValue(), 1.0f);
}

TEST_F (DoubleClickValueEditorTest, DoubleClickEntersTextEditingWithAllTextSelected)
{
    attach ("lfoAmd", 0.5f);
    TestWindow window (parent, 80, 20);
    GestureRecorder recorder (host);
    // The two presses of a double-click must not open a gesture, or the host would see an edit
    // where only text was selected.
    input::doubleClick (*editor, { 40.0f, 10.0f });

    EXPECT_TRUE (editor->isEditingText());
    EXPECT_FALSE (editor->isReadOnly());
    EXPECT_EQ (editor->getHighlightedText(), "text");
    EXPECT_TRUE (recorder.getEvents().empty());

    // A second double-click while editing does nothing more.
    editor->setHighlightedRegion ({ 1, 1 });
    // The selection was emptied just before, so this click meets an editor that is already in use.
    // It must neither leave editing nor report an end.
    input::doubleClick (*editor, { 40.0f, 10.0f });
    EXPECT_TRUE (editor->isEditingText());
    EXPECT_EQ (editEnds, 0);
}

TEST_F (DoubleClickValueEditorTest, EveryWayOutOfTextEditingCommitsExceptEscape)
{
    // A row that does not commit also expects editing to go on: the text stays open and writable
    // after Escape, Shift+Return and an inertial wheel event.
    const struct
    {
        const char* name;
        std::function<void (zep::DoubleClickValueEditor&, juce::Component&)> action;
        bool commits;
    } cases[] = {
        { "Return", [] (auto& e, auto&) { input::pressKey (e, juce::KeyPress::returnKey); }, true },
        { "Shift+Return",
          [] (auto& e, auto&) { input::pressKey (e, juce::KeyPress::returnKey, input::shift); },
          false },
        { "Escape", [] (auto& e, auto&) { input::pressKey (e, juce::KeyPress::escapeKey); }, false },
        { "focus loss", [] (auto& e, auto&) { e.focusLost (juce::Component::focusChangedByMouseClick); }, true },
        { "wheel",
          [] (auto& e, auto&) {
              input::wheelAt (e, { 1.0f, 1.0f }, 0.1f);
          },
          true },
        { "inertial wheel",
          [] (auto& e, auto&) {
              input::wheelAt (e, { 1.0f, 1.0f }, 0.1f, {}, true);
          },
          false },
        { "owner", [] (auto& e, auto&) { e.leaveTextEditing(); }, true },
        { "hidden", [] (auto& e, auto&) { e.setVisible (false); }, true },
        { "parent hidden", [] (auto&, auto& p) { p.setVisible (false); }, true },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // Each case starts with a new editor, because the one before may still be in text editing.
        // The parent is shown again for the same reason, as a case may have hidden it.
        editor = std::make_unique<zep::DoubleClickValueEditor>();
        editEnds = 0;
        attach ("lfoAmd", 0.5f);
        parent.setVisible (true);
        TestWindow window (parent, 80, 20);
        input::doubleClick (*editor, { 40.0f, 10.0f });
        // Double-clicking has selected the old text, so typing replaces it and the result is
        // exactly what was typed.
        input::typeText (*editor, "0.25");
        ASSERT_EQ (editor->getText(), "0.25");

        testCase.action (*editor, parent);

        // One way out can set off another, such as hiding an editor that has the focus, yet the
        // end may be reported only once.
        EXPECT_EQ (editEnds, testCase.commits ? 1 : 0);
        EXPECT_EQ (editor->isEditingText(), !testCase.commits);
        EXPECT_EQ (editor->isReadOnly(), testCase.commits);
    }
}

TEST_F (DoubleClickValueEditorTest, EveryEndOfAPressClosesItsGesture)
{
    const struct
    {
        const char* name;
        // The action gets the owning pointer and not the editor, so that one case can destroy the
        // editor in the middle of a drag.
        std::function<void (std::unique_ptr<zep::DoubleClickValueEditor>&, juce::Component&)> action;
    } cases[] = {
        { "release",
          [] (auto& e, auto&) {
              e->mouseUp (input::mouseEvent (*e, { 40.0f, 0.0f }));
          } },
        { "double-click",
          [] (auto& e, auto&) {
              e->mouseDoubleClick (input::mouseEvent (*e, { 40.0f, 0.0f }, input::left, 2));
          } },
        { "wheel",
          [] (auto& e, auto&) {
              input::wheelAt (*e, { 40.0f, 0.0f }, 0.1f);
          } },
        { "focus loss", [] (auto& e, auto&) { e->focusLost (juce::Component::focusChangedDirectly); } },
        { "hidden", [] (auto& e, auto&) { e->setVisible (false); } },
        { "parent hidden", [] (auto&, auto& p) { p.setVisible (false); } },
        { "destroyed", [] (auto& e, auto&) { e.reset(); } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        editor = std::make_unique<zep::DoubleClickValueEditor>();
        attach ("lfoAmd", 0.0f);
        parent.setVisible (true);
        TestWindow window (parent, 80, 20);
        GestureRecorder recorder (host);

        // The handlers are called directly so that the press stays open without a release. The
        // last argument of the drag is where the press began, which makes this a move of 10
        // pixels, enough to start the gesture.
        editor->mouseDown (input::mouseEvent (*editor, { 40.0f, 10.0f }));
        editor->mouseDrag (
            input::mouseEvent (*editor, { 40.0f, 0.0f }, input::left, 1, juce::Point<float> (40.0f, 10.0f)));
        ASSERT_TRUE (recorder.anyGestureOpen());

        testCase.action (editor, parent);
        EXPECT_FALSE (recorder.anyGestureOpen());
        EXPECT_EQ (recorder.countBegins(), 1);
        EXPECT_EQ (recorder.countEnds(), 1);

        // A further move of the same press changes nothing.
        if (editor != nullptr)
            editor->mouseDrag (
                input::mouseEvent (*editor, { 40.0f, -50.0f }, input::left, 1, juce::Point<float> (40.0f, 10.0f)));

        // The later move is 60 pixels from the press, well past the threshold, but must not begin
        // a second gesture for a press that has already ended.
        EXPECT_EQ (recorder.countBegins(), 1);
    }
}

TEST_F (DoubleClickValueEditorTest, WheelGoesToTheOwnerOrUpToTheParent)
{
    attach ("lfoAmd", 0.5f);
    input::wheelAt (*editor, { 40.0f, 10.0f }, 0.2f);
    EXPECT_EQ (parent.wheels, 1);

    int ownerWheels = 0;
    editor->onWheel = [&] (const juce::MouseEvent&, const juce::MouseWheelDetails&) { ++ownerWheels; };
    // Once the owner has a handler, the parent gets nothing more. The events with no movement and
    // with the inertial flag are dropped for both, so each count stays at 1.
    input::wheelAt (*editor, { 40.0f, 10.0f }, 0.2f);
    input::wheelAt (*editor, { 40.0f, 10.0f }, 0.0f);
    input::wheelAt (*editor, { 40.0f, 10.0f }, 0.2f, {}, true);
    EXPECT_EQ (ownerWheels, 1);
    EXPECT_EQ (parent.wheels, 1);
}

TEST_F (DoubleClickValueEditorTest, WithoutAParameterPressesDoNothingButTypingWorks)
{
    // The fixture's attach is skipped on purpose, so the end callback is set here and no parameter
    // is bound. A drag of 100 pixels then has nothing to change and must do no harm.
    editor->onEditEnd = [this] { ++editEnds; };
    parent.addAndMakeVisible (*editor);
    TestWindow window (parent, 80, 20);
    dragUp (100.0f);
    input::doubleClick (*editor, { 40.0f, 10.0f });
    input::typeText (*editor, "7");
    input::pressKey (*editor, juce::KeyPress::returnKey);
    EXPECT_EQ (editEnds, 1);
    EXPECT_EQ (editor->getText(), "7");
}
