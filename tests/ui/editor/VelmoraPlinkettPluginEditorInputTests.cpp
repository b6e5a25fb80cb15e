/*
 * Feeds synthetic pointer, wheel and focus events to a real editor and checks what reaches its
 * processor: parameter values, begin and end of gestures, preview notes and program requests. The
 * fixture takes positions in design units of a page 1000 wide and scales them to pixels, finds
 * knobs and keys from the artwork shown, and supplies a clock that moves only when a test sets it.
 * Preview notes wait in a queue that the fixture empties between steps, so a comparison sees just
 * what the last action pushed. Gesture recorders check that no gesture stays open.
 */
#include "ui/editor/VelmoraPlinkettPluginEditor.h"

#include "engine/ParameterIds.h"
#include "engine/ToneSampleBank.h"
#include "fixtures/EditorPointerTestAccess.h"
#include "fixtures/EditorTestAccess.h"
#include "fixtures/ProcessorTestAccess.h"
#include "fixtures/ScopedHome.h"
#include "support/GestureRecorder.h"
#include "support/MessageLoop.h"
#include "support/ReferencePictures.h"
#include "support/SyntheticInput.h"
#include "ui/editor/ArtworkGeometry.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace
{
using Access = VelmoraPlinkettPluginEditorTestAccess;
using Pointer = EditorPointerTestAccess;
using ProcessorAccess = VelmoraPlinkettAudioProcessorTestAccess;
namespace ids = zep::ParameterIds;
namespace input = zep::test::input;
using Point = juce::Point<float>;

const char* const soundModule = "Sound Module Piano S";
const char* const rackPiano = "Classic Rack Piano";

// A plain copy of a preview queue entry, comparable and printable, so whole sequences of notes can
// be checked in one EXPECT_EQ.
struct PreviewEntry
{
    int note, velocity;
    bool operator== (const PreviewEntry& other) const { return note == other.note && velocity == other.velocity; }
};

std::ostream& operator<< (std::ostream& out, const PreviewEntry& e)
{
    return out << "{" << e.note << ", " << e.velocity << "}";
}

// What the queue holds when a sounding note ends: no note number and no velocity.
const PreviewEntry releaseEntry{ -1, 0 };

/** A real processor and its editor on a clock the test moves, driven with pointer events given in
    design units (the editor's size sets the pixels they land on). */
struct PointerFixture
{
    explicit PointerFixture (int width = 1000)
    {
        // The clock reads the member now on each call, so a test moves time by assigning to it.
        editor = std::make_unique<VelmoraPlinkettPluginEditor> (processor, [this] { return now; });
        // Keeps the page's proportions: 1000 wide gives 660 high, 1500 gives 990, and 2000 gives
        // 1320.
        editor->setSize (width, juce::roundToInt (width * 0.66));
        // Empties the queue, so the first check in a test sees no entries from the setup.
        takePreviewNotes();
    }

    float scale() const { return (float) editor->getWidth() / 1000.0f; }
    // At a width of 2000 the scale is 2, so a drag of 90 design units covers 180 pixels and must
    // still have the same effect.
    Point pixels (Point design) const { return design * scale(); }

    // Takes a value in the parameter's own unit, such as decibels, and converts it, since the host
    // call expects 0 to 1.
    void setParameter (const char* id, float realValue)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    float realValue (const char* id)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    float normalised (const char* id) { return processor.getParameterTree().getParameter (id)->getValue(); }

    /** Makes the followed program one of the given artwork. */
    void showArtwork (const juce::String& artwork)
    {
        zep::PresetCategory category;
        category.nameEn = "Test";
        category.artwork = artwork;
        zep::PresetCategoryEntry entry;
        // The one entry carries the program that is already current, so the sync below finds it
        // and takes over its artwork without changing the program.
        entry.programIndex = processor.getCurrentProgram();
        entry.nameEn = "Test preset";
        entry.artwork = artwork;
        category.entries.push_back (entry);
        // Replaces the editor's whole category list. Tests that need several categories have to
        // set their own.
        Access::categories (*editor) = { category };
        Access::syncWithProcessorProgram (*editor, true);
        // An ASSERT in a helper returns from the helper alone; the calling test carries on after
        // the failure.
        ASSERT_EQ (Access::currentArtworkName (*editor), artwork);
        takePreviewNotes();
    }

    void tickAt (double timeMs)
    {
        // The time must be set first, because the tick reads the clock to decide whether a repeat
        // is due.
        now = timeMs;
        Access::tick (*editor);
    }

    juce::MouseEvent event (Point design, juce::ModifierKeys mods = input::left, int clicks = 1)
    {
        return input::mouseEvent (*editor, pixels (design), mods, clicks);
    }

    // Passes no buttons, which makes it a hover and not a drag.
    void move (Point p) { editor->mouseMove (event (p, {})); }
    void press (Point p, juce::ModifierKeys mods = input::left) { editor->mouseDown (event (p, mods)); }
    void dragTo (Point p, juce::ModifierKeys mods = input::left) { editor->mouseDrag (event (p, mods)); }
    void release (Point p, juce::ModifierKeys mods = input::left) { editor->mouseUp (event (p, mods)); }
    void click (Point p)
    {
        press (p);
        release (p);
    }

    std::vector<PreviewEntry> takePreviewNotes()
    {
        std::vector<PreviewEntry> entries;
        zep::PreviewNoteQueue::Entry entry;
        auto& queue = ProcessorAccess::previewNotes (processor);

        // Reads until the queue is empty, so each call returns what was pushed since the one
        // before, in order.
        while (queue.pop (entry))
            entries.push_back ({ entry.note, entry.velocity });

        return entries;
    }

    // Computed from the artwork and the area it is shown in, in design units, so the point is
    // right at any editor width.
    Point soundModuleKnob()
    {
        return zep::masterVolumeKnobBounds (Pointer::soundModuleArtwork (*editor),
                                            Access::displayedInstrumentArea (*editor))
            .getCentre();
    }

    Point rackPianoKnob()
    {
        return zep::masterVolumeKnobBounds (Pointer::rackPianoArtwork (*editor),
                                            Access::displayedInstrumentArea (*editor))
            .getCentre();
    }

    /** The page point at the centre of an LCD level key ("levelDownKey" or "levelUpKey"). */
    Point lcdKey (const char* name)
    {
        const auto& document = Pointer::soundModuleArtwork (*editor);
        const auto key = document.document.getProperty ("metadata", {}).getProperty (name, {});
        // The box is in the artwork's own units and is mapped to the page below. A missing
        // property reads as 0 and gives an empty box at the origin, so a test should check first
        // that the point really hits a key.
        const juce::Rectangle<float> box ((float) key.getProperty ("x", 0.0),
                                          (float) key.getProperty ("y", 0.0),
                                          (float) key.getProperty ("width", 0.0),
                                          (float) key.getProperty ("height", 0.0));
        return box.getCentre().transformedBy (
            zep::artworkFitTransform (document.artBounds, Access::displayedInstrumentArea (*editor)));
    }

    /** The note and velocity the artwork reports at a page point. */
    PreviewEntry keyAt (Point p)
    {
        const auto hit = Pointer::artworkDocument (*editor).findKeyAt (p, Access::displayedInstrumentArea (*editor));
        // The hit packs two numbers: the note in the low 32 bits, the velocity above them. Note 60
        // at velocity 100 is 100 * 2^32 + 60. Reading the low half as signed turns 0xffffffff into
        // -1, which means no key.
        return { (int) (std::int32_t) (hit & 0xffffffff), (int) (hit >> 32) };
    }

    /** The middle of each key's run along the first line across the artwork that meets at
        least three keys. */
    std::map<int, Point> keysAcross()
    {
        const auto area = Access::displayedInstrumentArea (*editor);

        // Scans lines half a unit apart from the top down, sampling every quarter unit, and stops
        // at the first line with enough keys.
        for (auto y = area.getY(); y < area.getBottom(); y += 0.5f)
        {
            std::map<int, std::pair<float, float>> runs;
            auto previous = -1;

            for (auto x = area.getX(); x < area.getRight(); x += 0.25f)
            {
                const auto note = keyAt ({ x, y }).note;

                // A note opens a run when it is first met, and the run grows only while its end is
                // exactly one sample back. If another key interrupts it, the later part is
                // ignored, so the middle found below lies on the key and not on its neighbour.
                if (note >= 0 && note != previous && runs.count (note) == 0)
                    runs[note] = { x, x };
                else if (note >= 0 && note == previous && runs[note].second == x - 0.25f)
                    runs[note].second = x;

                previous = note;
            }

            if (runs.size() >= 3)
            {
                std::map<int, Point> found;

                // A run from 100 to 104 gives 102, as far as possible from both neighbours on this
                // line.
                for (const auto& [note, run] : runs)
                    found[note] = { 0.5f * (run.first + run.second), y };

                return found;
            }
        }

        // Reached when no line meets three keys. Tests that depend on keys check the map before
        // they use it.
        return {};
    }

    // Declared first, so it is in place before the processor is built and goes away after it. The
    // clock value also comes before the editor, which reads it.
    zep::test::ScopedHome home;
    double now = 1000.0;
    VelmoraPlinkettAudioProcessor processor;
    std::unique_ptr<VelmoraPlinkettPluginEditor> editor;
};

/** Where y leaves the note at x, searched between a y on the note and one off it. */
float keyEdge (PointerFixture& f, int note, float x, float on, float off)
{
    // Halves the span 40 times, down to the resolution of a float. The middle replaces whichever
    // end lies on the same side of the edge, so on stays on the note throughout and is the last
    // such y when returned. With on at 10 and off at 8, a middle of 9 on the note moves on to 9.
    for (int i = 0; i < 40; ++i)
    {
        const auto mid = 0.5f * (on + off);
        (f.keyAt ({ x, mid }).note == note ? on : off) = mid;
    }

    return on;
}

/** Counts the wheel events that reach it from its child. */
struct WheelParent final : juce::Component
{
    // The base class is not called, so the event ends here and is counted once.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheelEvents; }
    int wheelEvents = 0;
};

/** A normalised value as the parameter keeps it (its range has a step). */
float stored (juce::RangedAudioParameter* parameter, float normalised)
{
    // Converting to the real value and back snaps to the nearest step, which lets the tests
    // compare closely with what the parameter really holds.
    return parameter->convertTo0to1 (parameter->convertFrom0to1 (normalised));
}

bool handCursor (VelmoraPlinkettPluginEditor& editor)
{
    return editor.getMouseCursor() == juce::MouseCursor::PointingHandCursor;
}
} // namespace

//==============================================================================
TEST (EditorPointer, MasterKnobDragFollowsTheVerticalDistanceInOneGesture)
{
    // The full range takes 180 units of vertical movement, or 900 with shift. From 0.5, 90 units
    // up gives 1.0, but 0.6 with shift; 45 down gives 0.25. From 0.2, 90 down would give -0.3 and
    // stops at 0. The rows with a dx show that sideways movement has no effect.
    const struct
    {
        const char* artwork;
        int width;
        float start, dx, dy;
        bool shift;
        float expected;
    } rows[] = {
        { soundModule, 1000, 0.5f, 0.0f, -90.0f, false, 1.0f },  { soundModule, 1000, 0.5f, 0.0f, -90.0f, true, 0.6f },
        { soundModule, 1500, 0.5f, 30.0f, -90.0f, false, 1.0f }, { soundModule, 1000, 0.5f, 0.0f, 45.0f, false, 0.25f },
        { soundModule, 1000, 0.2f, 0.0f, 90.0f, false, 0.0f },   { rackPiano, 2000, 0.5f, -20.0f, -90.0f, true, 0.6f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.artwork) + " width " + juce::String (row.width) + " dy " + juce::String (row.dy)
                      + (row.shift ? " shift" : ""));
        PointerFixture f (row.width);
        f.showArtwork (row.artwork);
        auto* master = f.processor.getParameterTree().getParameter (ids::masterOutputDb);
        master->setValueNotifyingHost (row.start);

        const auto knob = juce::String (row.artwork) == rackPiano ? f.rackPianoKnob() : f.soundModuleKnob();
        const auto mods = row.shift ? input::left.withFlags (juce::ModifierKeys::shiftModifier) : input::left;
        zep::test::GestureRecorder recorder (f.processor);

        f.press (knob, mods);
        EXPECT_TRUE (Pointer::masterKnobGestureOpen (*f.editor));
        // Two drag events show that the distance counts from the press. With shift the value goes
        // from 0.5 to 0.55 and then to 0.6; adding the second distance to the first result would
        // give 0.65.
        f.dragTo (knob + Point (row.dx * 0.5f, row.dy * 0.5f), mods);
        f.dragTo (knob + Point (row.dx, row.dy), mods);
        const auto units = row.shift ? 900.0f : 180.0f;
        const auto start = stored (master, row.start);
        // The close check uses the value after it is snapped to the parameter's step. The table's
        // round number below needs the wider tolerance, because it may fall between two steps.
        EXPECT_NEAR (master->getValue(), stored (master, juce::jlimit (0.0f, 1.0f, start - row.dy / units)), 1.0e-6f);
        EXPECT_NEAR (master->getValue(), row.expected, 2.0e-4f);
        f.release (knob + Point (row.dx, row.dy), mods);

        // However many drag events arrive, the host sees one gesture, opened by the press and
        // closed by the release.
        EXPECT_EQ (recorder.countGesturesOf (ids::masterOutputDb), 1);
        EXPECT_EQ (recorder.countBegins(), 1);
        EXPECT_EQ (recorder.countEnds(), 1);
        EXPECT_FALSE (recorder.anyGestureOpen());
    }
}

TEST (EditorPointer, WheelStepsTheKnobAndPassesOtherWheelEventsToTheParent)
{
    PointerFixture f;
    f.showArtwork (soundModule);
    WheelParent parent;
    parent.setSize (1000, 660);
    // Wheel events the editor does not use travel to its parent component, where they are counted.
    parent.addAndMakeVisible (*f.editor);
    auto* master = f.processor.getParameterTree().getParameter (ids::masterOutputDb);
    const auto knob = f.soundModuleKnob();
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);

    // The direction of the wheel counts, not its size: 0.1 gives +0.025 and -0.3 gives -0.025.
    // Shift makes the step five times smaller, so even -1.0 moves the value by just -0.005. A zero
    // delta, an inertial event and a place off the knob leave the value alone and reach the
    // parent.
    const struct
    {
        Point at;
        float deltaY;
        juce::ModifierKeys mods;
        bool inertial;
        float step; // the change of the knob; 0 when the parent gets the event
    } rows[] = {
        { knob, 0.1f, {}, false, 0.025f },
        { knob, -0.3f, {}, false, -0.025f },
        { knob, 0.1f, shift, false, 0.005f },
        { knob, -1.0f, shift, false, -0.005f },
        { knob, 0.0f, {}, false, 0.0f },
        { knob, 0.1f, {}, true, 0.0f },
        { { 150.0f, 120.0f }, 0.1f, {}, false, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.at.toString() + " delta " + juce::String (row.deltaY));
        master->setValueNotifyingHost (0.5f);
        // Read back after setting, since the stored value may be the nearest step and not exactly
        // 0.5.
        const auto start = master->getValue();
        const auto parentEvents = parent.wheelEvents;
        zep::test::GestureRecorder recorder (f.processor);

        input::wheelAt (*f.editor, row.at, row.deltaY, row.mods, row.inertial);

        EXPECT_NEAR (master->getValue(), stored (master, start + row.step), 1.0e-6f);
        EXPECT_EQ (parent.wheelEvents - parentEvents, row.step == 0.0f ? 1 : 0);
        // A wheel step is a complete gesture of its own, while an event passed on opens none.
        EXPECT_EQ (recorder.countBegins(), row.step == 0.0f ? 0 : 1);
        EXPECT_EQ (recorder.countEnds(), recorder.countBegins());
    }

    // The editor belongs to the fixture, which outlives the parent, so it is taken out before the
    // parent is destroyed.
    parent.removeChildComponent (f.editor.get());
}

TEST (EditorPointer, DoubleClickOnTheKnobSetsZeroDecibelsInOneGesture)
{
    // The framework's own order (the double click after the second release) and the order of a
    // double click arriving while the second press still holds the knob.
    for (const auto doubleClickBeforeRelease : { false, true })
    {
        SCOPED_TRACE (doubleClickBeforeRelease ? "before the release" : "after the release");
        PointerFixture f;
        f.showArtwork (soundModule);
        f.setParameter (ids::masterOutputDb, -20.0f);
        const auto knob = f.soundModuleKnob();
        zep::test::GestureRecorder recorder (f.processor);

        f.click (knob);
        // The second press carries a click count of 2, yet it still grabs the knob like any other
        // press.
        f.editor->mouseDown (f.event (knob, input::left, 2));

        if (doubleClickBeforeRelease)
            f.editor->mouseDoubleClick (f.event (knob, input::left, 2));

        f.editor->mouseUp (f.event (knob, input::left, 2));

        if (!doubleClickBeforeRelease)
            f.editor->mouseDoubleClick (f.event (knob, input::left, 2));

        EXPECT_NEAR (f.realValue (ids::masterOutputDb), 0.0f, 1.0e-4f);
        EXPECT_FALSE (recorder.anyGestureOpen());
        EXPECT_EQ (recorder.countBegins(), recorder.countEnds());

        const auto& events = recorder.getEvents();
        ASSERT_GE (events.size(), 3u);
        // The last three events must be the reset alone: begin, value, end. When the double click
        // arrives during the second press, the drag's gesture therefore has to be closed before
        // the reset opens its own, and the release that follows must add nothing after it.
        const auto tail = events.end() - 3;
        EXPECT_EQ (tail[0].kind, zep::test::GestureRecorder::Kind::begin);
        EXPECT_EQ (tail[1].kind, zep::test::GestureRecorder::Kind::value);
        EXPECT_EQ (tail[2].kind, zep::test::GestureRecorder::Kind::end);
    }

    PointerFixture f;
    f.showArtwork (soundModule);
    f.setParameter (ids::masterOutputDb, -20.0f);
    f.editor->mouseDoubleClick (f.event ({ 150.0f, 120.0f }, input::left, 2));
    EXPECT_NEAR (f.realValue (ids::masterOutputDb), -20.0f, 1.0e-3f) << "away from the knob nothing changes";
}

TEST (EditorPointer, LcdKeysStepAtOnceThenRepeatAfter350MillisecondsEvery80)
{
    PointerFixture f;
    f.showArtwork (soundModule);
    const auto up = f.lcdKey ("levelUpKey"), down = f.lcdKey ("levelDownKey");
    // The up key reports 1, the down key -1 and any other place 0. This also proves that the
    // artwork really gave usable key positions.
    ASSERT_EQ (Pointer::lcdLevelKeyAt (*f.editor, up), 1);
    ASSERT_EQ (Pointer::lcdLevelKeyAt (*f.editor, down), -1);

    {
        // A step is 0.01, so 0.995 would become 1.005; the check below expects it to stop at 1.0.
        f.setParameter (ids::preDacGain, 0.995f);
        zep::test::GestureRecorder recorder (f.processor);
        f.press (up);
        EXPECT_FLOAT_EQ (f.realValue (ids::preDacGain), 1.0f);
        // The level shown is recorded as a property while painting, so the editor has to be
        // painted before it is read. A gain of 1.0 shows as 100.
        zep::test::paintComponent (*f.editor);
        EXPECT_EQ ((int) f.editor->getProperties()["zepLcdLevel"], 100);
        f.release (up);
        EXPECT_EQ (recorder.countGesturesOf (ids::preDacGain), 1);
        EXPECT_FALSE (recorder.anyGestureOpen());
    }

    f.setParameter (ids::preDacGain, 0.5f);
    {
        zep::test::GestureRecorder recorder (f.processor);
        // Set before the press, as the repeat is timed from the moment the key goes down.
        f.now = 1000.0;
        f.press (down);
        EXPECT_NEAR (f.realValue (ids::preDacGain), 0.49f, 1.0e-5f);

        // The press takes 0.50 to 0.49 at once. Repeats then fall due at 1350, 1430 and 1510,
        // giving 0.48, 0.47 and 0.46. The ticks at 1349 and 1429 are one millisecond early and
        // must change nothing.
        const struct
        {
            double at;
            float gain;
        } ticks[] = { { 1100.0, 0.49f }, { 1349.0, 0.49f }, { 1350.0, 0.48f }, { 1400.0, 0.48f },
                      { 1429.0, 0.48f }, { 1430.0, 0.47f }, { 1510.0, 0.46f } };

        for (const auto& tick : ticks)
        {
            f.tickAt (tick.at);
            EXPECT_NEAR (f.realValue (ids::preDacGain), tick.gain, 1.0e-5f) << tick.at;
        }

        f.release (down);
        EXPECT_EQ (Pointer::lcdLevelDirection (*f.editor), 0);
        // Well past the next repeat at 1590, so a key still held would have stepped again.
        f.tickAt (2000.0);
        EXPECT_NEAR (f.realValue (ids::preDacGain), 0.46f, 1.0e-5f) << "the release stops the repeat";
        // The first step and its three repeats share one gesture, from press to release.
        EXPECT_EQ (recorder.countGesturesOf (ids::preDacGain), 1);
        EXPECT_EQ (recorder.countEnds(), 1);
    }

    f.setParameter (ids::preDacGain, 0.0f);
    {
        zep::test::GestureRecorder lowest (f.processor);
        f.click (down);
        EXPECT_FLOAT_EQ (f.realValue (ids::preDacGain), 0.0f) << "clamped at 0";
    }

    f.showArtwork ("Model X");
    EXPECT_EQ (Pointer::lcdLevelKeyAt (*f.editor, up), 0) << "only the sound module has LCD keys";
}

TEST (EditorPointer, HidingTheEditorDuringARepeatEndsTheLevelGesture)
{
    PointerFixture f;
    f.showArtwork (soundModule);
    // The window makes the editor really show, so hiding it below is a true change from shown to
    // hidden.
    zep::test::TestWindow window (*f.editor, 1000, 660);
    ASSERT_TRUE (f.editor->isShowing());
    f.setParameter (ids::preDacGain, 0.5f);
    zep::test::GestureRecorder recorder (f.processor);

    f.press (f.lcdKey ("levelUpKey"));
    // The fixture's clock was at 1000 for the press, so this tick brings the first repeat: 0.50,
    // then 0.51, then 0.52.
    f.tickAt (1350.0);
    EXPECT_NEAR (f.realValue (ids::preDacGain), 0.52f, 1.0e-5f);

    f.editor->setVisible (false);
    EXPECT_EQ (Pointer::lcdLevelDirection (*f.editor), 0);
    EXPECT_FALSE (recorder.anyGestureOpen());
    EXPECT_EQ (recorder.countEnds(), 1);

    // The next repeat would have been due at 1430. The unchanged gain shows that hiding ended the
    // repeat along with the gesture, although the button was never released.
    f.tickAt (1500.0);
    EXPECT_NEAR (f.realValue (ids::preDacGain), 0.52f, 1.0e-5f);
    f.editor->setVisible (true);
}

TEST (EditorPointer, RackKnobPressesPlayTheArpeggioAndDragTheVolumeWithoutGliding)
{
    PointerFixture f;
    f.showArtwork (rackPiano);
    const auto knob = f.rackPianoKnob();
    ASSERT_TRUE (Pointer::rackPianoKnobHitAt (*f.editor, knob));

    std::vector<PreviewEntry> expected;

    // Each press plays the next note of the arpeggio at velocity 100, and after 72 it starts
    // again, so five clicks are needed to see it wrap.
    for (const auto note : { 60, 64, 67, 72, 60 })
    {
        f.click (knob);
        expected.push_back ({ note, 100 });
        expected.push_back (releaseEntry);
    }

    EXPECT_EQ (f.takePreviewNotes(), expected);

    auto* master = f.processor.getParameterTree().getParameter (ids::masterOutputDb);
    master->setValueNotifyingHost (0.5f);
    // The sixth press overall, so it plays 64. It holds a note and drags the volume at the same
    // time.
    f.press (knob);
    EXPECT_TRUE (Pointer::heldNoteFromRackKnob (*f.editor));
    const auto keys = f.keysAcross();

    // The pointer crosses the keys with the button down, which would glide from note to note if
    // the press had started on a key.
    for (const auto& [note, at] : keys)
        f.dragTo (at);

    f.dragTo (knob + Point (0.0f, -45.0f));
    // The detour over the keys leaves no trace, because the volume follows the distance from the
    // press: 45 units up is 45 / 180, so 0.5 becomes 0.75.
    EXPECT_NEAR (master->getValue(), stored (master, stored (master, 0.5f) + 0.25f), 1.0e-6f);
    EXPECT_EQ (Pointer::heldAuditionNote (*f.editor), 64);
    EXPECT_EQ (f.takePreviewNotes(), (std::vector<PreviewEntry>{ { 64, 100 } })) << "no glide";

    f.release (knob);
    EXPECT_EQ (f.takePreviewNotes(), (std::vector<PreviewEntry>{ releaseEntry }));
    EXPECT_FALSE (Pointer::heldNoteFromRackKnob (*f.editor));
    EXPECT_FALSE (Pointer::auditionActive (*f.editor));
}

TEST (EditorPointer, KeyVelocityGrowsFromTheTopOfAKeyToItsBottom)
{
    PointerFixture f;
    f.showArtwork ("Model X");
    const auto keys = f.keysAcross();
    ASSERT_GE (keys.size(), 3u);
    const auto area = Access::displayedInstrumentArea (*f.editor);

    // The topmost point of any key, then that key's edges in the same column.
    auto note = -1;
    Point top;

    // Both loops also stop once a note is found, so top keeps the first hit from above.
    for (auto y = area.getY(); y < area.getBottom() && note < 0; y += 0.25f)
        for (auto x = area.getX(); x < area.getRight() && note < 0; x += 0.25f)
            if (const auto hit = f.keyAt ({ x, y }); hit.note >= 0)
            {
                note = hit.note;
                // Half a unit to the right steps away from the corner where the key was first met.
                top = { x + 0.5f, y };
            }

    ASSERT_GE (note, 0);
    auto inside = top.y + 1.0f;
    auto right = top.x;

    // Walks one unit below the top to the key's right side, then the middle of that stretch
    // becomes the column to measure in, away from both sides.
    while (f.keyAt ({ right + 0.25f, inside }).note == note)
        right += 0.25f;

    top.x = 0.5f * (top.x + right);
    ASSERT_EQ (f.keyAt ({ top.x, inside }).note, note);
    // The far end of the search lies one unit above the artwork, where there can be no key.
    const auto upper = keyEdge (f, note, top.x, inside, area.getY() - 1.0f);
    auto below = inside;

    // Steps down until the key ends; the exact edge is then searched within the last quarter unit.
    while (f.keyAt ({ top.x, below }).note == note)
        below += 0.25f;

    const auto lower = keyEdge (f, note, top.x, below - 0.25f, below);

    // The outermost points still on the key must give the two ends of the range, 1 at the top and
    // 127 at the bottom.
    const struct
    {
        float y;
        int velocity;
    } rows[] = { { upper, 1 }, { lower, 127 } };

    for (const auto& row : rows)
    {
        f.click ({ top.x, row.y });
        EXPECT_EQ (f.takePreviewNotes(), (std::vector<PreviewEntry>{ { note, row.velocity }, releaseEntry }))
            << "y " << row.y;
    }

    // Strictly between the two, so a velocity that simply jumps from one end to the other would
    // fail here.
    const auto middle = f.keyAt ({ top.x, 0.5f * (upper + lower) }).velocity;
    EXPECT_GT (middle, 1);
    EXPECT_LT (middle, 127);
}

TEST (EditorPointer, GlidingAcrossKeysPlaysEachInTurnAndLeavingThemSilences)
{
    PointerFixture f;
    f.showArtwork ("Model X");
    const auto keys = f.keysAcross();
    ASSERT_GE (keys.size(), 3u);
    auto key = keys.begin();
    // The map is sorted by note, so these are the two lowest keys on the line.
    const auto [first, firstAt] = *key++;
    const auto [second, secondAt] = *key;

    f.press (firstAt);
    EXPECT_TRUE (Pointer::auditionActive (*f.editor));
    EXPECT_EQ (Pointer::heldAuditionNote (*f.editor), first);
    auto pushed = f.takePreviewNotes();
    ASSERT_EQ (pushed.size(), 1u);
    EXPECT_EQ (pushed[0].note, first);
    EXPECT_GT (f.processor.getKeyActivityFeed().getLastPreviewNoteOnTime(), 0.0);

    // A small move downwards may change the velocity reported there, but it must not strike the
    // held key again.
    f.dragTo (firstAt + Point (0.2f, 0.5f));
    EXPECT_TRUE (f.takePreviewNotes().empty()) << "moving within a key";

    f.dragTo (secondAt);
    pushed = f.takePreviewNotes();
    ASSERT_EQ (pushed.size(), 2u);
    // The old note is released before the new one starts, so a glide sounds one note at a time.
    EXPECT_EQ (pushed[0], releaseEntry);
    EXPECT_EQ (pushed[1].note, second);

    f.dragTo ({ 150.0f, 120.0f });
    EXPECT_EQ (f.takePreviewNotes(), (std::vector<PreviewEntry>{ releaseEntry })) << "off the keys";
    EXPECT_EQ (Pointer::heldAuditionNote (*f.editor), -1);

    // Leaving the keys silenced the note but did not end the audition, so coming back plays again.
    // There is one entry and not two, because the release was already sent on the way out.
    f.dragTo (firstAt);
    EXPECT_EQ (f.takePreviewNotes().size(), 1u) << "back on a key";
    f.release (firstAt);
    EXPECT_EQ (f.takePreviewNotes(), (std::vector<PreviewEntry>{ releaseEntry }));
    EXPECT_FALSE (Pointer::auditionActive (*f.editor));

    f.press ({ 150.0f, 120.0f });
    f.dragTo (firstAt);
    EXPECT_TRUE (f.takePreviewNotes().empty()) << "a press off the keys never auditions";
    f.release (firstAt);

    f.press (firstAt, input::right);
    EXPECT_TRUE (f.takePreviewNotes().empty()) << "only the left button plays";
}

TEST (EditorPointer, ReleasesActWhereTheyHappen)
{
    const auto nowhere = Point (150.0f, 120.0f);

    const struct
    {
        const char* name;
        bool onLogo, onPresetFrame;
        // A default point stands for a press on the target itself.
        Point press;
    } rows[] = {
        { "logo after a press elsewhere", true, false, nowhere },
        { "preset frame after a press elsewhere", false, true, nowhere },
        { "logo", true, false, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        PointerFixture f;
        const auto target =
            row.onLogo ? Pointer::logoBox (*f.editor).getCentre() : Pointer::presetFrame (*f.editor).getCentre();
        // The pointer moves onto the target first, so a hover is in place that opening the page
        // then has to clear.
        f.move (target);
        f.press (row.press == Point() ? target : row.press);
        f.release (target);

        // The place of the release decides alone, even after a press on empty space. Links on the
        // about page follow another rule and need both on the same link.
        EXPECT_EQ (Pointer::aboutPageShown (*f.editor), row.onLogo);
        EXPECT_EQ (Access::presetBrowser (*f.editor).isVisible(), row.onPresetFrame);

        if (row.onLogo)
        {
            // The pointer is still where the logo was, but the open page covers it, so the hover
            // must not remain.
            EXPECT_EQ (Pointer::hoverTarget (*f.editor), 0);
        }
    }
}

TEST (EditorPointer, InstrumentArrowsWrapThroughTheCategoriesAndRestDuringAReveal)
{
    PointerFixture f;
    // The entries use program indices 0 to 2, which must exist in the processor.
    ASSERT_GE (f.processor.getNumPrograms(), 3);
    std::vector<zep::PresetCategory> categories (3);

    for (int index = 0; index < 3; ++index)
    {
        categories[(size_t) index].nameEn = "Category " + juce::String (index);
        categories[(size_t) index].artwork = "Model X";
        zep::PresetCategoryEntry entry;
        entry.programIndex = index;
        entry.nameEn = "Preset " + juce::String (index);
        entry.artwork = "Model X";
        categories[(size_t) index].entries.push_back (entry);
    }

    Access::categories (*f.editor) = categories;
    Access::syncWithProcessorProgram (*f.editor, true);
    // A step forward and one back end at category 0, where the table starts.
    Pointer::stepCategory (*f.editor, 1);
    Pointer::stepCategory (*f.editor, -1);
    ASSERT_EQ (Access::programCategory (*f.editor), 0);

    const auto previous = Pointer::previousArrow (*f.editor).getCentre();
    const auto next = Pointer::nextArrow (*f.editor).getCentre();

    // The rows are one walk and depend on each other: back from 0 wraps to 2, then 1, forward to
    // 2, and wraps to 0. The next three clicks fall in a running or partly finished reveal, or on
    // a fully revealed page, and leave it at 0. The last one steps to 1.
    const struct
    {
        Point at;
        float reveal;
        bool animating;
        int category;
    } rows[] = {
        { previous, 0.0f, false, 2 }, { previous, 0.0f, false, 1 }, { next, 0.0f, false, 2 },
        { next, 0.0f, false, 0 },     { next, 0.0f, true, 0 },      { next, 0.4f, false, 0 },
        { previous, 1.0f, false, 0 }, { next, 0.0f, false, 1 },
    };

    for (const auto& row : rows)
    {
        Access::setReveal (*f.editor, row.reveal, row.animating);
        f.move (row.at);
        // The cursor has to agree with the click: no hand where an arrow would not respond.
        EXPECT_EQ (handCursor (*f.editor), row.reveal == 0.0f && !row.animating);
        f.click (row.at);
        EXPECT_EQ (Access::programCategory (*f.editor), row.category) << row.at.toString() << " " << row.reveal;

        // Taking the request also removes it, so the next row sees just its own. A serial of 0
        // means that none was made.
        const auto request = ProcessorAccess::takeProgramRequest (f.processor);

        // Category and host program have the same index in this setup, so the category gives the
        // program to expect once it is mapped to the library's numbering.
        if (row.reveal == 0.0f && !row.animating)
            EXPECT_EQ (request.libraryProgram, f.processor.libraryProgramForHostProgram (row.category));
        else
            EXPECT_EQ (request.serial, 0u) << "no program asked for";
    }

    Access::categories (*f.editor).clear();
    f.click (next);
    EXPECT_EQ (Access::programCategory (*f.editor), 1) << "no categories, no step";
}

TEST (EditorPointer, HoverAndCursorFollowTheTargetUnderThePointer)
{
    PointerFixture f;
    f.showArtwork (soundModule);
    const auto logo = Pointer::logoBox (*f.editor).getCentre();
    const auto cross = Pointer::closeCrossBox (*f.editor).getCentre();
    const auto frame = Pointer::presetFrame (*f.editor).getCentre();
    const auto arrow = Pointer::nextArrow (*f.editor).getCentre();
    const auto knob = f.soundModuleKnob();
    const auto up = f.lcdKey ("levelUpKey");
    const auto nowhere = Point (150.0f, 120.0f);

    enum Page
    {
        instrument,
        about,
        browser
    };

    // Target 1 is the logo, 2 the close cross and 3 the knob; lcd is 1 over the up key. Places
    // with a hand but no target, such as the arrows, answer to the cursor alone. With the browser
    // open the logo still reports target 1, yet shows no hand.
    const struct
    {
        const char* what;
        Page page;
        Point at;
        int target, lcd;
        bool hand;
    } rows[] = {
        { "logo", instrument, logo, 1, 0, true },         { "preset frame", instrument, frame, 0, 0, true },
        { "arrow", instrument, arrow, 0, 0, true },       { "knob", instrument, knob, 3, 0, true },
        { "LCD up key", instrument, up, 0, 1, true },     { "nothing", instrument, nowhere, 0, 0, false },
        { "about: cross", about, cross, 2, 0, true },     { "about: logo", about, logo, 0, 0, false },
        { "about: knob", about, knob, 0, 0, false },      { "about: LCD key", about, up, 0, 0, false },
        { "browser: logo", browser, logo, 1, 0, false },  { "browser: knob", browser, knob, 0, 0, false },
        { "browser: LCD key", browser, up, 0, 0, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Both pages are set for each row, so nothing stays open from the row before.
        Access::showAboutPage (*f.editor, row.page == about);
        Access::presetBrowser (*f.editor).setVisible (row.page == browser);
        f.move (row.at);
        EXPECT_EQ (Pointer::hoverTarget (*f.editor), row.target);
        EXPECT_EQ (Pointer::lcdKeyHover (*f.editor), row.lcd);
        EXPECT_EQ (handCursor (*f.editor), row.hand);
    }

    Access::showAboutPage (*f.editor, false);
    Access::presetBrowser (*f.editor).setVisible (false);
    // Puts the pointer on a key first, so the exit has a hover and a cursor to clear.
    f.move (up);
    f.editor->mouseExit (f.event (nowhere, {}));
    EXPECT_EQ (Pointer::lcdKeyHover (*f.editor), 0);
    EXPECT_EQ (Pointer::hoverTarget (*f.editor), 0);
    EXPECT_FALSE (handCursor (*f.editor));

    f.showArtwork ("Model X");
    const auto keys = f.keysAcross();
    ASSERT_FALSE (keys.empty());
    f.move (keys.begin()->second);
    EXPECT_TRUE (handCursor (*f.editor)) << "an artwork key";
}

TEST (EditorPointer, LosingFocusOrTheSettingsButtonEndsGesturesAndSilencesTheNote)
{
    PointerFixture f;
    f.showArtwork (rackPiano);
    const auto knob = f.rackPianoKnob();

    {
        zep::test::GestureRecorder recorder (f.processor);
        f.press (knob);
        // Called while the knob is still held, so one call has to close the volume gesture and
        // also silence the arpeggio note.
        f.editor->handleFocusLost();
        EXPECT_FALSE (recorder.anyGestureOpen());
        EXPECT_FALSE (Pointer::masterKnobGestureOpen (*f.editor));
        EXPECT_EQ (Pointer::heldAuditionNote (*f.editor), -1);
        EXPECT_EQ (f.takePreviewNotes(), (std::vector<PreviewEntry>{ { 60, 100 }, releaseEntry }));
        f.release (knob);
        EXPECT_TRUE (f.takePreviewNotes().empty()) << "nothing left to release";
    }

    {
        zep::test::GestureRecorder recorder (f.processor);
        f.press (knob);
        f.editor->focusLost (juce::Component::focusChangedDirectly);
        EXPECT_FALSE (recorder.anyGestureOpen());
        // The arpeggio goes on to 64: losing focus ends the note but does not set the sequence
        // back to 60.
        EXPECT_EQ (f.takePreviewNotes(), (std::vector<PreviewEntry>{ { 64, 100 }, releaseEntry }));
        f.release (knob);
    }

    int calls = 0;
    f.editor->setDeviceSettingsCallback ([&calls] { ++calls; });
    zep::test::GestureRecorder recorder (f.processor);
    f.press (knob);
    Access::deviceSettingsButton (*f.editor).triggerClick();
    // triggerClick only posts a message, so the callback runs once messages are pumped.
    zep::test::pumpMessagesUntil ([&calls] { return calls == 1; }, 1000);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (recorder.anyGestureOpen());
    EXPECT_EQ (f.takePreviewNotes(), (std::vector<PreviewEntry>{ { 67, 100 }, releaseEntry }));
    f.release (knob);
    // The callback refers to the local counter, which is destroyed before the editor in the
    // fixture, so it is removed here.
    f.editor->setDeviceSettingsCallback ({});
}

TEST (EditorPointer, AClickOnAnArtworkKeySoundsUntilItsRelease)
{
    constexpr int blockSize = 480;
    PointerFixture f;
    f.showArtwork ("Model X");
    auto& p = f.processor;
    // No inputs and two outputs. A block of 480 samples at 48000 Hz lasts 10 ms, the unit of the
    // loops below.
    p.setPlayConfigDetails (0, 2, 48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);
    ProcessorAccess::repository (p).publish (zep::createToneSampleBank());
    // The use taken by acquiring the bank is given back in the same statement, so none stays open
    // while the test runs.
    ProcessorAccess::repository (p).acquireActiveForRealtime()->releaseFromRealtimeUse();

    juce::AudioBuffer<float> buffer (2, blockSize);
    // Processes one block without MIDI input under the processor's callback lock and returns the
    // level of the first channel. Any sound must therefore come from the click.
    const auto loudness = [&]
    {
        juce::MidiBuffer midi;
        const juce::ScopedLock lock (p.getCallbackLock());
        p.processBlock (buffer, midi);
        return buffer.getRMSLevel (0, 0, blockSize);
    };

    // Lets 200 ms pass, so whatever sounds at the start has died away before silence is measured.
    for (int i = 0; i < 20; ++i)
        loudness();

    EXPECT_LT (loudness(), 1.0e-6f) << "silent before the click";

    const auto keys = f.keysAcross();
    ASSERT_FALSE (keys.empty());
    const auto [note, at] = *keys.begin();
    f.press (at);

    auto loudest = 0.0f;

    // Keeps the loudest of ten blocks, as the note may not be heard in the first ones.
    for (int i = 0; i < 10; ++i)
        loudest = std::max (loudest, loudness());

    EXPECT_GT (loudest, 0.001f);
    // The bit for previews must be the only one set, so the click is not mistaken for a note from
    // the host.
    EXPECT_EQ (p.getKeyActivityFeed().getMask (note), zep::KeyActivityFeed::previewBit);

    f.release (at);
    auto last = 1.0f;

    // Waits for silence for at most 400 blocks, or 4 seconds. last starts at 1.0, so at least one
    // block is processed.
    for (int i = 0; i < 400 && last >= 1.0e-6f; ++i)
        last = loudness();

    EXPECT_LT (last, 1.0e-6f) << "silent again after the release";
    EXPECT_EQ (p.getKeyActivityFeed().getMask (note), 0u);
    // Silence alone could hide a voice that is still held, so the voice count is checked as well.
    EXPECT_EQ (ProcessorAccess::mainEngine (p).getProtectedVoiceCount(), 0);
    p.releaseResources();
}

//==============================================================================
TEST (EditorPointerPicture, HoveredSoundModuleKnobAndLevelKey)
{
    PointerFixture f;
    f.showArtwork (soundModule);
    // Fixed level and volume, since the pictures show both on the display and the knob.
    f.setParameter (ids::preDacGain, 0.42f);
    f.setParameter (ids::masterOutputDb, -6.0f);
    // Rounded outwards to whole pixels, so the picture covers the complete instrument area and
    // leaves out the rest of the page.
    const auto area = Access::displayedInstrumentArea (*f.editor).getSmallestIntegerContainer();

    const std::pair<const char*, Point> rows[] = { { "EditorHoverModuleKnob", f.soundModuleKnob() },
                                                   { "EditorHoverModuleLevelKey", f.lcdKey ("levelUpKey") } };

    for (const auto& [name, at] : rows)
    {
        f.move (at);
        const auto page = zep::test::paintComponent (*f.editor);
        EXPECT_TRUE (zep::test::matchesReferencePicture (page.getClippedImage (area), name));
    }
}

TEST (EditorPointerPicture, SettingsButtonInThreeLanguagesAndThreeStates)
{
    PointerFixture f;
    auto& button =
        static_cast<VelmoraPlinkettPluginEditor::DeviceSettingsButton&> (Access::deviceSettingsButton (*f.editor));
    // A sheet of 516 by 156 pixels: one row for each language, one column for each state.
    juce::Image sheet (juce::Image::ARGB, 3 * 172, 3 * 52, true);
    juce::Graphics g (sheet);

    for (int language = 0; language < 3; ++language)
    {
        Access::applyUiLanguage (*f.editor, static_cast<zep::UiLanguage> (language));
        // Set after the language change, which may lay the button out again, so the painted size
        // is the same in all rows.
        button.setBounds (0, 0, 172, 52);

        for (int state = 0; state < 3; ++state)
        {
            // Each state gets its own image, so the button paints from the origin and cannot spill
            // into the next cell.
            juce::Image image (juce::Image::ARGB, 172, 52, true);
            juce::Graphics bg (image);
            // State 0 is at rest, 1 has the pointer over it, and 2 is pressed with the pointer
            // still over it.
            button.paintButton (bg, state >= 1, state == 2);
            g.drawImageAt (image, state * 172, language * 52);
        }
    }

    EXPECT_TRUE (zep::test::matchesReferencePicture (sheet, "EditorSettingsButton"));
}
