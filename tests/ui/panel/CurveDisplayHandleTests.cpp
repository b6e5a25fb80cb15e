/*
 * Drives a CurveDisplay with synthetic mouse events and checks which handle a press picks, which
 * values a drag writes to the parameter tree, and how the gestures around those values open and
 * close. Handle positions are not hard-coded: a test paints the display and reads the coordinates
 * that the paint left in the component's properties. It then presses such a point and moves by
 * pixel offsets, while a GestureRecorder on the host counts begins, values and ends. The recorder
 * is created after the starting values are set, so its counts cover just the mouse actions that
 * follow.
 */
#include "ui/panel/CurveDisplay.h"

#include "engine/ParameterIds.h"
#include "fixtures/ParameterTreeHost.h"
#include "support/GestureRecorder.h"
#include "support/ReferencePictures.h"
#include "support/SyntheticInput.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
using namespace zep::test;
using Mode = zep::CurveDisplay::Mode;
using Kind = zep::CurveDisplay::HandleKind;
namespace ids = zep::ParameterIds;

// At scale 1 the envelope plot of a 494 x 139 display is 466 x 95 pixels.
constexpr int displayWidth = 494;
constexpr int displayHeight = 139;
// Margins take 28 pixels of the width and 44 of the height: 494 - 28 = 466 and 139 - 44 = 95.
// Expected values divide pixel offsets by these two constants, so a different display size needs
// different constants here.
constexpr float plotWidth = 466.0f;
constexpr float plotHeight = 95.0f;

// Each test runs on a fresh fixture, so parameters it does not set are at their defaults. Several
// expectations rely on that, for example on the attack of 5 ms.
class CurveDisplayHandleTest : public ::testing::Test
{
protected:
    CurveDisplayHandleTest()
    {
        host.setRateAndBufferSizeDetails (48000.0, 512);
        display = makeDisplay();
    }

    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    zep::VoiceTelemetry::Slot traceSlot;
    // Declared after the tree host, the look-and-feel and the trace slot it is built from, so it
    // is destroyed before them.
    std::unique_ptr<zep::CurveDisplay> display;

    std::unique_ptr<zep::CurveDisplay> makeDisplay()
    {
        auto made = std::make_unique<zep::CurveDisplay> (host.getTree(), lookAndFeel, traceSlot);
        // A design width equal to the real width keeps the scale at 1, which the plot constants
        // depend on.
        made->setDesignWidth (static_cast<float> (displayWidth));
        made->setSize (displayWidth, displayHeight);
        return made;
    }

    // Where a handle is drawn, read after a paint.
    juce::Point<float> nodeOf (const char* name, zep::CurveDisplay* of = nullptr)
    {
        auto& shown = of != nullptr ? *of : *display;
        // The paint publishes the node positions, so it has to come before the read; after a
        // parameter or mode change the old ones would be stale.
        paintComponent (shown);
        const auto& properties = shown.getProperties();
        const juce::String prefix = juce::String ("zepEnvelopeNode-") + name;
        // A missing node is reported but does not stop the test: the absent properties convert to
        // 0 and the returned point is the origin.
        EXPECT_TRUE (properties.contains (prefix + "-x")) << name;
        return { static_cast<float> (properties[juce::Identifier (prefix + "-x")]),
                 static_cast<float> (properties[juce::Identifier (prefix + "-y")]) };
    }

    float real (const char* id) { return host.getRealValue (id); }

    float snapped (const char* id, float plain)
    {
        // Clamps before snapping, so a target outside the range gives the nearest end. The result
        // is what a drag to a plain value can be compared with when the parameter moves in steps.
        const auto& range = host.getParameter (id).getNormalisableRange();
        return range.snapToLegalValue (juce::jlimit (range.start, range.end, plain));
    }

    // A press, moves by each offset from the press and a release at the last.
    void dragBy (juce::Point<float> from,
                 std::initializer_list<juce::Point<float>> offsets,
                 juce::ModifierKeys modifiers = input::left)
    {
        std::vector<juce::Point<float>> through;

        for (const auto& offset : offsets)
            through.push_back (from + offset);

        display->mouseDown (input::mouseEvent (*display, from, modifiers));

        for (const auto& position : through)
            display->mouseDrag (input::mouseEvent (*display, position, modifiers, 1, from));

        // With no offsets the release falls on the press point, which makes a plain click.
        display->mouseUp (input::mouseEvent (*display, through.empty() ? from : through.back(), modifiers, 1, from));
    }

    Kind pressedKind (juce::Point<float> at, juce::ModifierKeys modifiers)
    {
        display->mouseDown (input::mouseEvent (*display, at, modifiers));
        // Read between press and release, because the release sets the dragged handle back to
        // none.
        const auto kind = display->getDraggedHandle();
        display->mouseUp (input::mouseEvent (*display, at, modifiers));
        return kind;
    }
};
} // namespace

// The decay handle sits at 125 ms, 5.8 pixels into a 10 s axis. With sustain 0 it is at the
// bottom, 95 pixels below the attack handle; with sustain 1 it is at the top, about 5.6 pixels
// from it. These two layouts decide which handles are within reach of the press.
TEST_F (CurveDisplayHandleTest, ControlReachesOnlyReleaseAndAltOnlyAttack)
{
    const auto controlAlt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                | juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);
    // Adds the left button to a set of modifier keys, so the press is a left click with that key
    // held.
    const auto withLeft = [] (const juce::ModifierKeys& m)
    { return m.withFlags (juce::ModifierKeys::leftButtonModifier); };

    const struct
    {
        const char* name;
        float sustain;
        float releaseMs; // 125 ms puts the release handle on the decay handle when the sustain is 0
        juce::ModifierKeys modifiers;
        Kind expected;
    } cases[] = {
        { "overlapping: the later handle wins", 0.0f, 125.0f, input::left, Kind::decay },
        { "overlapping, Control", 0.0f, 125.0f, withLeft (input::ctrl), Kind::release },
        { "overlapping, Alt: attack is too far", 0.0f, 125.0f, withLeft (input::alt), Kind::none },
        { "overlapping, Control and Alt", 0.0f, 125.0f, controlAlt, Kind::none },
        { "at full level: decay", 1.0f, 250.0f, input::left, Kind::decay },
        { "at full level, Alt: attack nearby", 1.0f, 250.0f, withLeft (input::alt), Kind::attack },
        { "at full level, Control: release is too far", 1.0f, 250.0f, withLeft (input::ctrl), Kind::none },
    };

    // The press is made at the decay handle in each case. Values stay from one case to the next,
    // so both parameters are written before the handle position is read.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.setValue (ids::sustain, c.sustain);
        host.setValue (ids::releaseMs, c.releaseMs);
        EXPECT_EQ (pressedKind (nodeOf ("Decay"), c.modifiers), c.expected);
    }
}

TEST_F (CurveDisplayHandleTest, DecayDragFollowsThePointerAndShiftGivesATenth)
{
    for (const auto fine : { false, true })
    {
        SCOPED_TRACE (fine ? "Shift" : "plain");
        host.setValue (ids::decayMs, 120.0f);
        host.setValue (ids::sustain, 0.8f);
        // A new recorder per pass starts its counts at zero.
        GestureRecorder recorder (host);
        const auto scale = fine ? 0.1f : 1.0f;
        const auto modifiers = fine ? input::left.withFlags (juce::ModifierKeys::shiftModifier) : input::left;

        // Moves through intermediate points: each value comes from the press, not the last move.
        dragBy (nodeOf ("Decay"), { { 3.0f, -4.0f }, { 10.0f, -10.0f } }, modifiers);

        // 10 of 466 pixels are 214.6 ms of the 10 s axis, so 120 ms becomes 334.6 ms, or 141.5 ms
        // with Shift. The 10 pixels upwards are 10 / 95 of the level range and raise the sustain
        // by 0.105, or by 0.0105 with Shift.
        EXPECT_NEAR (real (ids::decayMs), 120.0f + 10.0f / plotWidth * 10000.0f * scale, 0.01f);
        EXPECT_NEAR (real (ids::sustain), snapped (ids::sustain, 0.8f + 10.0f / plotHeight * scale), 1.0e-6f);
        // The handle edits two parameters, and each gets a single gesture although the drag has
        // two moves.
        EXPECT_EQ (recorder.countGesturesOf (ids::decayMs), 1);
        EXPECT_EQ (recorder.countGesturesOf (ids::sustain), 1);
        EXPECT_EQ (recorder.countEnds(), 2);
        EXPECT_FALSE (recorder.anyGestureOpen());
    }
}

TEST_F (CurveDisplayHandleTest, ShiftPressedMidDragRescalesTheWholeMoveFromThePress)
{
    GestureRecorder recorder (host);
    const auto from = nodeOf ("Attack");
    display->mouseDown (input::mouseEvent (*display, from));
    display->mouseDrag (input::mouseEvent (*display, from + juce::Point<float> (20.0f, 0.0f)));
    EXPECT_NEAR (real (ids::attackMs), 5.0f + 20.0f / plotWidth * 10000.0f, 0.01f);

    // The pointer stays where it was and just Shift is added. The 20 pixels now count as 2, so the
    // attack falls back from 434.2 ms to 47.9 ms.
    display->mouseDrag (input::mouseEvent (
        *display, from + juce::Point<float> (20.0f, 0.0f), input::left.withFlags (juce::ModifierKeys::shiftModifier)));
    EXPECT_NEAR (real (ids::attackMs), 5.0f + 2.0f / plotWidth * 10000.0f, 0.01f);
    display->mouseUp (input::mouseEvent (*display, from));
    // Changing the precision in mid-drag must not open a second gesture.
    EXPECT_EQ (recorder.countGesturesOf (ids::attackMs), 1);
}

TEST_F (CurveDisplayHandleTest, DragsStopAtTheRangeEndWithoutSendingAgain)
{
    GestureRecorder recorder (host);
    const auto from = nodeOf ("Attack");
    display->mouseDown (input::mouseEvent (*display, from));
    // 100 pixels to the left ask for about 2146 ms less than the starting 5 ms, so the value is
    // held at the lower end of the range.
    display->mouseDrag (input::mouseEvent (*display, from - juce::Point<float> (100.0f, 0.0f)));
    EXPECT_FLOAT_EQ (real (ids::attackMs), 0.1f);
    const auto sent = recorder.countValues();
    EXPECT_EQ (sent, 1);

    // Both moves still ask for a value below the range, and the 3 pixels of height have no effect
    // on the attack. The clamped value is unchanged, so nothing is sent.
    display->mouseDrag (input::mouseEvent (*display, from - juce::Point<float> (150.0f, 0.0f)));
    display->mouseDrag (input::mouseEvent (*display, from - juce::Point<float> (150.0f, 3.0f)));
    EXPECT_EQ (recorder.countValues(), sent);
    display->mouseUp (input::mouseEvent (*display, from));
    EXPECT_EQ (recorder.countEnds(), 1);
}

TEST_F (CurveDisplayHandleTest, KneeLevelStaysAtOrAboveTheSustainOfThePress)
{
    host.setValue (ids::envelopeDecayKneeEnabled, 1.0f);
    host.setValue (ids::envelopeDecayKneeRatio, 0.5f);
    host.setValue (ids::envelopeDecayKneeLevel, 0.9f);
    host.setValue (ids::sustain, 0.6f);
    host.setValue (ids::decayMs, 2000.0f);
    GestureRecorder recorder (host);

    // 80 pixels down ask for a level of 0.9 - 80 / 95 = 0.06, which is held at the sustain of 0.6.
    // Sideways the ratio would reach 0.5 + 0.5 = 1.0 and is held at 0.95.
    dragBy (nodeOf ("Decay knee"), { { 46.6f, 80.0f } });

    EXPECT_NEAR (real (ids::envelopeDecayKneeLevel), 0.6f, 1.0e-6f);
    // 46.6 pixels are a tenth of the 10 s axis: 1000 ms, half the decay.
    EXPECT_NEAR (real (ids::envelopeDecayKneeRatio), 0.95f, 1.0e-6f);
    EXPECT_EQ (recorder.countGesturesOf (ids::envelopeDecayKneeRatio), 1);
    EXPECT_EQ (recorder.countGesturesOf (ids::envelopeDecayKneeLevel), 1);
}

TEST_F (CurveDisplayHandleTest, RightButtonAndOtherPlotsAreInert)
{
    GestureRecorder recorder (host);
    // Read while the envelope is shown. The same point is pressed again in the loop, where the
    // other modes have no handle there.
    const auto at = nodeOf ("Decay");

    dragBy (at, { { 30.0f, -20.0f } }, input::right);
    EXPECT_EQ (display->getDraggedHandle(), Kind::none);

    for (const auto mode : { Mode::velocityCutoff, Mode::lfoCycle, Mode::reverbDecay, Mode::saturationTransfer })
    {
        display->setMode (mode);
        dragBy (at, { { 30.0f, -20.0f } });
        EXPECT_EQ (display->hitTestHandle (at, {}), Kind::none);
    }

    // Covers the right-button drag and the four drags in the loop: no begin, value or end came
    // from them.
    EXPECT_TRUE (recorder.getEvents().empty());
}

TEST_F (CurveDisplayHandleTest, FilterPlotHandlesEditTheFilterEnvelope)
{
    display->setMode (Mode::filterEnvelope);
    host.setValue (ids::filterEnvelopeSustain, 0.5f);
    GestureRecorder recorder (host);
    // The handle has the same name in both envelope plots, and the mode decides which parameter it
    // edits. 19 of 95 pixels are a fifth of the level range.
    dragBy (nodeOf ("Sustain"), { { 0.0f, 19.0f } });
    EXPECT_EQ (recorder.countGesturesOf (ids::filterEnvelopeSustain), 1);
    EXPECT_EQ (recorder.countGesturesOf (ids::sustain), 0);
}

TEST_F (CurveDisplayHandleTest, EveryWayADragEndsClosesItsGesturesOnce)
{
    juce::Component parent;
    // A component counts as showing only if its chain of parents is visible and ends in a window,
    // so the parent needs one.
    TestWindow window (parent, displayWidth, displayHeight);

    const struct
    {
        const char* name;
        // Takes the owning pointer by reference so that an ending can destroy the display and
        // leave it null.
        std::function<void (std::unique_ptr<zep::CurveDisplay>&)> end;
    } endings[] = {
        { "button released",
          [] (auto& d) {
              d->mouseUp (input::mouseEvent (*d, { 5.0f, 5.0f }));
          } },
        { "focus lost", [] (auto& d) { d->focusLost (juce::Component::focusChangedDirectly); } },
        { "hidden itself", [] (auto& d) { d->setVisible (false); } },
        { "hidden through its parent", [&parent] (auto&) { parent.setVisible (false); } },
        { "the page's end call", [] (auto& d) { d->stopEditing(); } },
        { "destroyed", [] (auto& d) { d.reset(); } },
        { "a new press away from the handles",
          [] (auto& d) {
              d->mouseDown (input::mouseEvent (*d, { 5.0f, 5.0f }));
          } },
    };

    for (const auto& ending : endings)
    {
        SCOPED_TRACE (ending.name);
        // The ending that hides the parent leaves it hidden for the next pass.
        parent.setVisible (true);
        auto shown = makeDisplay();
        parent.addAndMakeVisible (*shown);
        ASSERT_TRUE (shown->isShowing());
        // Without keyboard focus, so that hiding ends the gestures by itself and not through the
        // focus loss that comes with it.
        shown->setWantsKeyboardFocus (false);

        GestureRecorder recorder (host);
        const auto at = nodeOf ("Decay", shown.get());
        shown->mouseDown (input::mouseEvent (*shown, at));
        shown->mouseDrag (input::mouseEvent (*shown, at + juce::Point<float> (12.0f, -6.0f)));
        // The decay handle opens one gesture for the time and one for the sustain. The counts
        // after the ending would prove nothing without this state, hence ASSERT.
        ASSERT_EQ (recorder.countBegins(), 2);
        ASSERT_EQ (recorder.countEnds(), 0);

        ending.end (shown);

        // The count of begins must not grow either: the press at (5, 5) closes the old drag and
        // hits no handle that would start another.
        EXPECT_EQ (recorder.countBegins(), 2);
        EXPECT_EQ (recorder.countEnds(), 2);
        EXPECT_FALSE (recorder.anyGestureOpen());

        if (shown != nullptr)
        {
            EXPECT_EQ (shown->getNumOpenGestures(), 0);
            EXPECT_EQ (shown->getDraggedHandle(), Kind::none);
            // A late button release after the drag has ended finds nothing left to close.
            shown->mouseUp (input::mouseEvent (*shown, at));
            EXPECT_EQ (recorder.countEnds(), 2);
            parent.removeChildComponent (shown.get());
        }
    }
}

TEST_F (CurveDisplayHandleTest, HoverFollowsThePointerUntilItLeaves)
{
    const auto at = nodeOf ("Attack");
    // Empty modifiers mean that no button is held, so this is a hover and not a drag.
    display->mouseMove (input::mouseEvent (*display, at, {}));
    EXPECT_EQ (display->getHoveredHandle(), Kind::attack);

    display->mouseMove (input::mouseEvent (*display, at + juce::Point<float> (0.0f, 40.0f), {}));
    EXPECT_EQ (display->getHoveredHandle(), Kind::none);

    // The hover is set again before each way of clearing it, otherwise the check would pass
    // without the call under test.
    display->mouseMove (input::mouseEvent (*display, at, {}));
    display->mouseExit (input::mouseEvent (*display, { -5.0f, -5.0f }, {}));
    EXPECT_EQ (display->getHoveredHandle(), Kind::none);

    display->mouseMove (input::mouseEvent (*display, at, {}));
    // Ending the edit clears the hover although no mouse event reports that the pointer left.
    display->stopEditing();
    EXPECT_EQ (display->getHoveredHandle(), Kind::none);
}
