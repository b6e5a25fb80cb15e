/*
 * Checks what a CurveDisplay computes and when it computes it: the number of curve samples,
 * rebuilds of cached geometry, axis and node positions, voice dots, captions and repaint requests.
 * A paint is what brings the results up to date, so a test changes a parameter, the clock or the
 * voice frame, paints, and then reads the component's properties, paths or caption. The counters
 * among these properties are running totals, which makes the order of steps inside a test
 * significant. Where a property cannot tell enough, two painted images are compared with each
 * other, without reference pictures.
 */
#include "ui/panel/CurveDisplay.h"

#include "engine/CurveEnvelope.h"
#include "engine/ParameterIds.h"
#include "fixtures/ParameterTreeHost.h"
#include "fixtures/RepaintRecorder.h"
#include "fixtures/TraceFrameFixtures.h"
#include "support/ReferencePictures.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace
{
using namespace zep::test;
using Mode = zep::CurveDisplay::Mode;
using State = zep::CurveEnvelope::State;
namespace ids = zep::ParameterIds;

constexpr Mode everyMode[] = { Mode::amplitudeEnvelope, Mode::filterEnvelope, Mode::velocityCutoff,
                               Mode::lfoCycle,          Mode::reverbDecay,    Mode::saturationTransfer };

// Counts sub-path starts and line ends and ignores other elements. An unbroken line of n segments
// therefore gives n + 1.
int countPoints (const juce::Path& path)
{
    int points = 0;

    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            ++points;

    return points;
}

// Both limits are zero, so the images have to be equal and not just similar.
bool sameCurvePixels (const juce::Image& a, const juce::Image& b) { return picturesMatch (a, b, { 0, 0.0 }); }

class CurveDisplayTest : public ::testing::Test
{
protected:
    CurveDisplayTest()
    {
        host.setRateAndBufferSizeDetails (48000.0, 512);
        display.setClock ([this] { return nowMs; });
        display.setDesignWidth (480.0f);
        display.setSize (480, 117);
        // Frames start out as fresh as the clock. A test that wants an old frame moves this time
        // back.
        traceSlot.captureTimeMs = nowMs;
    }

    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    zep::VoiceTelemetry::Slot traceSlot;
    double nowMs = 100000.0;
    // Declared last because its initialiser uses the members above; for the same reason it is
    // destroyed first.
    zep::CurveDisplay display{ host.getTree(), lookAndFeel, traceSlot };

    juce::Image paint (float scale = 1.0f) { return paintComponent (display, scale); }

    // Gives the value left by the latest paint, so a change does not show here until paint() has
    // run.
    juce::var property (const juce::String& name) { return display.getProperties()[juce::Identifier (name)]; }

    // A total over the life of the display that also runs on across mode changes.
    int builds() { return static_cast<int> (property ("zepCurveGeometryBuilds")); }

    zep::VoiceTraceEntry& addVoice() { return addTraceVoice (traceSlot.frame); }

    // A voice whose amplitude and filter envelopes are at a point of a segment.
    zep::VoiceTraceEntry& addEnvelopeVoice (State state, float progress, float segmentMs)
    {
        auto& entry = addVoice();
        entry.amplitudeStage = entry.filterStage = static_cast<std::int32_t> (state);
        entry.amplitudeProgress = entry.filterProgress = progress;
        entry.amplitudeSegmentLengthMs = entry.filterSegmentLengthMs = segmentMs;
        // A fading voice counts as releasing too, and a releasing voice has its key up.
        entry.amplitudeReleasing = entry.filterReleasing = state == State::release || state == State::fadeOut;
        entry.keyHeld = !entry.amplitudeReleasing;
        // Returned by reference so that a caller can alter the entry in place, for example to
        // switch its filter off.
        return entry;
    }

    // Resets the count alone; the old entries stay in the array.
    void clearVoices() { traceSlot.frame.count = 0; }

    void storeRaw (const char* id, float value) { host.getTree().getRawParameterValue (id)->store (value); }
};
} // namespace

// The number of steps is the plot width in physical pixels, held between 400 and 4096, and the
// curve has one point more. 200 - 28 = 172 is raised to 400 and gives 401; 466 * 2 = 932 gives
// 933; 4200 - 28 = 4172 is cut to 4096 and gives 4097.
TEST_F (CurveDisplayTest, CurvesHaveOnePointPerPhysicalPixelBetween401And4097)
{
    const struct
    {
        const char* name;
        int width;
        float physicalScale;
        int expectedPoints;
    } cases[] = {
        { "narrower than 400 pixels", 200, 1.0f, 401 },
        { "plot 466 wide at scale 2", 494, 2.0f, 933 },
        { "wider than 4096 pixels", 4200, 1.0f, 4097 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (const auto mode : { Mode::lfoCycle, Mode::amplitudeEnvelope })
        {
            display.setMode (mode);
            // The design width follows the real width, so the scale stays 1 and the margins keep
            // their 28 pixels.
            display.setDesignWidth (static_cast<float> (c.width));
            display.setSize (c.width, 139);
            paint (c.physicalScale);
            // The key-up curve starts at full level, then has one point per sample.
            const auto& curve = mode == Mode::lfoCycle ? display.getKeyDownPath() : display.getKeyUpPath();
            EXPECT_EQ (countPoints (curve), c.expectedPoints + (mode == Mode::lfoCycle ? 0 : 1));
        }
    }
}

TEST_F (CurveDisplayTest, GeometryIsRebuiltOncePerChangeOfLanguageSizeOrPlottedParameter)
{
    const struct
    {
        const char* name;
        std::function<void()> change;
        // The total after this step and all earlier ones, so moving a step changes the numbers
        // that follow it.
        int expectedBuilds;
    } steps[] = {
        { "first paint", [] {}, 1 },
        { "repaint", [] {}, 1 },
        { "language", [this] { lookAndFeel.language = 1; }, 2 },
        { "size", [this] { display.setSize (470, 117); }, 3 },
        { "attack", [this] { host.setValue (ids::attackMs, 40.0f); }, 4 },
        { "master gain is not plotted", [this] { host.setValue (ids::masterGainDb, -12.0f); }, 4 },
        { "envelope model", [this] { display.setAmplitudeEnvelopeModel (1); }, 5 },
        { "mode", [this] { display.setMode (Mode::filterEnvelope); }, 6 },
        { "filter release floor", [this] { host.setValue (ids::filterEnvelopeReleaseMinimumLevel, 0.5f); }, 7 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.change();
        paint();
        // The second paint has nothing new to show and must find the geometry of the first in the
        // cache.
        paint();
        EXPECT_EQ (builds(), step.expectedBuilds);
    }
}

TEST_F (CurveDisplayTest, VelocityPlotKeyHoldsOnlyItsParametersAndTheSampleRate)
{
    display.setMode (Mode::velocityCutoff);
    paint();
    ASSERT_EQ (builds(), 1);

    // The attack belongs to the envelope plots, so the velocity plot's cached geometry stays
    // valid.
    host.setValue (ids::attackMs, 40.0f);
    paint();
    EXPECT_EQ (builds(), 1);

    host.setValue (ids::filterMaximumCutoffHz, 15000.0f);
    paint();
    EXPECT_EQ (builds(), 2);

    // No parameter changes here: the sample rate alone makes the cached curve out of date.
    host.setRateAndBufferSizeDetails (96000.0, 512);
    paint();
    EXPECT_EQ (builds(), 3);
}

TEST_F (CurveDisplayTest, ReverbModelHasItsOwnCache)
{
    display.setMode (Mode::reverbDecay);
    display.setDesignWidth (348.0f);
    display.setSize (348, 164);
    // The reverb model reports its rebuilds under a name of its own, so builds() would not see
    // them.
    const auto roomBuilds = [this] { return static_cast<int> (property ("zepRoomGeometryBuilds")); };

    paint();
    paint();
    EXPECT_EQ (roomBuilds(), 1);

    host.setValue (ids::lfoRateHz, 2.0f);
    paint();
    EXPECT_EQ (roomBuilds(), 1);

    // Two parameters change before one paint, which costs a single rebuild.
    host.setValue (ids::reverbDamping, 0.0f);
    host.setValue (ids::reverbRoomSize, 0.0f);
    paint();
    EXPECT_EQ (roomBuilds(), 2);
    EXPECT_DOUBLE_EQ (static_cast<double> (property ("zepRoomEndDb")), -60.0);

    host.setValue (ids::reverbFreeze, 1.0f);
    paint();
    EXPECT_EQ (roomBuilds(), 3);
    // With the freeze on, the same room no longer decays: its end rises from -60 dB to 0 dB.
    EXPECT_NEAR (static_cast<double> (property ("zepRoomEndDb")), 0.0, 1.0e-4);
    // This display has painted in no other mode, so the curve counter was never written.
    EXPECT_FALSE (display.getProperties().contains ("zepCurveGeometryBuilds"));
}

TEST_F (CurveDisplayTest, NonFiniteValuesDrawDefaultsAndAreRebuiltOnEveryPaint)
{
    const struct
    {
        Mode mode;
        std::vector<const char*> parameters;
    } cases[] = {
        { Mode::amplitudeEnvelope, { ids::attackMs, ids::sustain, ids::releaseMs, ids::envelopeCurvature } },
        { Mode::filterEnvelope, { ids::filterEnvelopeDecayMs, ids::filterEnvelopeSustain } },
        { Mode::velocityCutoff, { ids::filterMinimumCutoffHz, ids::filterMaximumCutoffHz, ids::filterCutoffHz } },
        { Mode::lfoCycle, { ids::lfoRateHz, ids::lfoWaveform } },
        { Mode::saturationTransfer, { ids::saturationDriveDb, ids::saturationMix, ids::saturationOutputDb } },
        { Mode::reverbDecay, { ids::reverbRoomSize, ids::reverbDamping } },
    };

    addEnvelopeVoice (State::decay, 0.5f, 100.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (static_cast<int> (c.mode));
        // Each case gets its own parameter tree, so NaN values from one case do not reach the
        // next.
        ParameterTreeHost freshHost;
        // A copy that includes the decaying voice added above, so dots are drawn from the bad
        // parameters as well.
        zep::VoiceTelemetry::Slot frame = traceSlot;
        zep::CurveDisplay nanDisplay (freshHost.getTree(), lookAndFeel, frame);
        nanDisplay.setClock ([this] { return nowMs; });
        nanDisplay.setMode (c.mode);
        // The two paints below should rebuild twice: NaN is unequal even to itself, so a cache key
        // that holds one cannot match the key of the next paint.
        nanDisplay.setSize (480, 160);

        for (const auto* id : c.parameters)
            freshHost.getTree().getRawParameterValue (id)->store (std::numeric_limits<float>::quiet_NaN());

        paintComponent (nanDisplay);
        paintComponent (nanDisplay);
        const auto& properties = nanDisplay.getProperties();

        for (int i = 0; i < properties.size(); ++i)
        {
            const auto& value = properties.getValueAt (i);
            // The check is for doubles because an integer property cannot hold NaN or infinity.
            if (value.isDouble())
            {
                EXPECT_TRUE (std::isfinite (static_cast<double> (value))) << properties.getName (i).toString();
            }
        }

        if (c.mode == Mode::reverbDecay)
        {
            // The reverb plot keeps its count under the room's name, so the curve checks below do
            // not apply to it.
            EXPECT_EQ (static_cast<int> (properties["zepRoomGeometryBuilds"]), 2);
            continue;
        }

        EXPECT_EQ (static_cast<int> (properties["zepCurveGeometryBuilds"]), 2);
        const auto bounds = nanDisplay.getKeyDownPath().getBounds();
        EXPECT_TRUE (std::isfinite (bounds.getX()) && std::isfinite (bounds.getBottom()));
        EXPECT_TRUE (std::isfinite (bounds.getRight()) && std::isfinite (bounds.getY()));
        // A bad value could also show as text, since captions are built from the same numbers.
        EXPECT_FALSE (nanDisplay.getCaption().containsIgnoreCase ("nan"));
        EXPECT_FALSE (nanDisplay.getCaption().containsIgnoreCase ("inf"));
    }
}

TEST_F (CurveDisplayTest, DisplaysNarrowerThanTheirMarginsAreSafe)
{
    // The voice makes the dot drawing run too, not just the curves.
    addEnvelopeVoice (State::decay, 0.5f, 100.0f);

    for (const auto width : { 0, 10 })
    {
        for (const auto mode : everyMode)
        {
            SCOPED_TRACE (static_cast<int> (mode));
            display.setMode (mode);
            display.setSize (width, 117);
            // For most combinations the check is that the paint returns; the zero-width envelope
            // is examined more closely.
            paint();

            if (mode == Mode::amplitudeEnvelope && width == 0)
            {
                // Taking the margins from a width of 0 must end at 0 and not at a negative width.
                // The node's position has to stay finite on a plot with no width.
                EXPECT_DOUBLE_EQ (static_cast<double> (property ("zepEnvelopePlotWidth")), 0.0);
                EXPECT_TRUE (std::isfinite (static_cast<double> (property ("zepEnvelopeNode-Decay-x"))));
            }
        }
    }
}

TEST_F (CurveDisplayTest, EnvelopeAxisGridAndNodes)
{
    host.setValue (ids::attackMs, 5000.0f);
    // Attack and decay add up to 25000 ms, which stretches the axis to that length and puts the
    // end of the held part on the right edge, 14 + 452 = 466.
    host.setValue (ids::decayMs, 20000.0f);
    host.setValue (ids::sustain, 0.5f);
    paint();

    // The plot starts at 14 and is 480 - 28 = 452 wide. 5000 ms is a fifth of the axis and lands
    // at 14 + 90.4 = 104.4.
    const auto xAt = [] (double ms) { return 14.0 + ms / 25000.0 * 452.0; };
    EXPECT_DOUBLE_EQ (static_cast<double> (property ("zepEnvelopeAxisMs")), 25000.0);
    EXPECT_EQ (static_cast<int> (property ("zepEnvelopeGridCount")), 12);
    EXPECT_DOUBLE_EQ (static_cast<double> (property ("zepEnvelopePlotX")), 14.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (property ("zepEnvelopePlotY")), 22.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (property ("zepEnvelopePlotWidth")), 452.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (property ("zepEnvelopePlotHeight")), 73.0);
    EXPECT_NEAR (static_cast<double> (property ("zepEnvelopeHeldEndX")), 466.0, 1.0e-3);
    EXPECT_NEAR (static_cast<double> (property ("zepEnvelopeNode-Attack-x")), xAt (5000.0), 1.0e-3);
    EXPECT_NEAR (static_cast<double> (property ("zepEnvelopeNode-Attack-y")), 22.0, 1.0e-4);
    // Heights count upwards from the bottom edge, 22 + 73 = 95, so a level of 0.5 lies at 58.5.
    EXPECT_NEAR (static_cast<double> (property ("zepEnvelopeNode-Decay-y")), 95.0 - 0.5 * 73.0, 1.0e-3);
    EXPECT_NEAR (static_cast<double> (property ("zepEnvelopeNode-Sustain-x")), 466.0, 1.0e-4);
    EXPECT_NEAR (static_cast<double> (property ("zepEnvelopeNode-Sustain-y")), 95.0 - 0.5 * 73.0, 1.0e-3);
    // The release is drawn from the left edge of the axis and not after the decay, so its 250 ms
    // end at 18.5.
    EXPECT_NEAR (static_cast<double> (property ("zepEnvelopeNode-Release-x")), xAt (250.0), 1.0e-3);
    EXPECT_NEAR (static_cast<double> (property ("zepEnvelopeNode-Release-y")), 95.0, 1.0e-4);
    EXPECT_FALSE (display.getProperties().contains ("zepEnvelopeNode-Decay knee-x"));

    host.setValue (ids::envelopeDecayKneeEnabled, 1.0f);
    host.setValue (ids::envelopeDecayKneeRatio, 0.5f);
    host.setValue (ids::sustain, 0.0f);
    // Clears what the first paint stored, so that the checks below see the second paint alone.
    display.getProperties().clear();
    paint();
    // Half of the 20000 ms decay after the 5000 ms attack: the knee is at 15000 ms.
    EXPECT_NEAR (static_cast<double> (property ("zepEnvelopeNode-Decay knee-x")), xAt (15000.0), 1.0e-3);
    // With a sustain of 0 the plot has no sustain node, so its property is not written again.
    EXPECT_FALSE (display.getProperties().contains ("zepEnvelopeNode-Sustain-x"));
}

TEST_F (CurveDisplayTest, EqualVoicesDrawOneDotButAllCount)
{
    addEnvelopeVoice (State::decay, 0.25f, 120.0f);
    const auto one = paint();
    EXPECT_EQ (static_cast<int> (property ("zepVisibleTraceCount")), 1);

    for (int i = 1; i < 256; ++i)
        addEnvelopeVoice (State::decay, 0.25f, 120.0f);

    lookAndFeel.language = 0;
    const auto many = paint();
    EXPECT_EQ (static_cast<int> (property ("zepVisibleTraceCount")), 256);

    // Only the counter's digits differ: drawn 256 times, the dot's soft edge would darken.
    const auto dotArea = juce::Rectangle<int> (0, 20, 480, 97);
    // The compared area leaves out the top 20 rows, where the counter is, and runs from there to
    // the bottom edge at 117.
    EXPECT_TRUE (sameCurvePixels (one.getClippedImage (dotArea), many.getClippedImage (dotArea)));
}

TEST_F (CurveDisplayTest, OldFramesAreExtrapolatedByFiftyMillisecondsAtMost)
{
    host.setValue (ids::decayMs, 1000.0f);
    addEnvelopeVoice (State::decay, 0.1f, 1000.0f);
    // 80 ms old, of which 50 are made up for. On a segment of 1000 ms that moves the dot by 0.05,
    // from 0.1 to 0.15.
    traceSlot.captureTimeMs = nowMs - 80.0;
    const auto old = paint();

    traceSlot.captureTimeMs = nowMs;
    traceSlot.frame.entries[0].amplitudeProgress = 0.15f;
    const auto movedBy50 = paint();
    EXPECT_TRUE (sameCurvePixels (old, movedBy50));

    // 0.18 is where the dot would be if the full 80 ms were added. The pictures must differ, which
    // also proves that the comparison above can see such a small shift.
    traceSlot.frame.entries[0].amplitudeProgress = 0.18f;
    EXPECT_FALSE (sameCurvePixels (old, paint()));
}

TEST_F (CurveDisplayTest, FilterPlotSkipsVoicesWhoseFilterIsInactive)
{
    display.setMode (Mode::filterEnvelope);
    addEnvelopeVoice (State::attack, 0.5f, 5.0f);
    // The inactive filter sits between two active ones, so skipping it must not end the count
    // early.
    addEnvelopeVoice (State::decay, 0.5f, 120.0f).filterActive = false;
    addEnvelopeVoice (State::release, 0.5f, 250.0f);
    paint();
    EXPECT_EQ (static_cast<int> (property ("zepVisibleTraceCount")), 2);

    // The amplitude plot shows the same frame without regard to the filter, so the third voice
    // counts again.
    display.setMode (Mode::amplitudeEnvelope);
    paint();
    EXPECT_EQ (static_cast<int> (property ("zepVisibleTraceCount")), 3);
}

TEST_F (CurveDisplayTest, VoiceCounterKeepsItsPlaceAsTheCountChanges)
{
    paint();
    const auto left = static_cast<double> (property ("zepVoiceCounterLeft"));

    // The count goes from one digit to three, which would push the counter sideways if it were
    // placed by the width of its text.
    for (int i = 0; i < 100; ++i)
        addEnvelopeVoice (State::decay, 0.01f * static_cast<float> (i), 120.0f);

    paint();
    // Compared exactly, since even a fraction of a pixel would show as a jitter while playing.
    EXPECT_EQ (static_cast<double> (property ("zepVoiceCounterLeft")), left);
    EXPECT_LT (left, 480.0 - 8.0 - 40.0);
}

TEST_F (CurveDisplayTest, VelocityDotsMergeOnOnePixelAndCountEachVoice)
{
    display.setMode (Mode::velocityCutoff);
    display.setSize (480, 144);
    host.setValue (ids::filterMinimumCutoffHz, 200.0f);
    host.setValue (ids::filterMaximumCutoffHz, 12000.0f);

    // Two voices share a velocity and thus a dot, while the third has its own: three voices, two
    // dots.
    for (const auto velocity : { 0.5f, 0.5f, 0.9f })
    {
        auto& entry = addVoice();
        entry.velocity = velocity;
        entry.timeSinceStartMs = 100.0f;
    }

    paint();
    EXPECT_EQ (static_cast<int> (property ("zepVisibleTraceCount")), 3);
    EXPECT_EQ (static_cast<int> (property ("zepVelocityUniqueDots")), 2);

    // Gone from the frames: they fade out over 20 ms and are then forgotten.
    clearVoices();
    // Halfway through the fade. The display remembers the voices itself, because the frame is
    // already empty.
    nowMs += 10.0;
    paint();
    EXPECT_EQ (static_cast<int> (property ("zepVisibleTraceCount")), 3);
    // 30 ms after the voices went, past the end of the fade, so both counts drop to zero.
    nowMs += 20.0;
    paint();
    EXPECT_EQ (static_cast<int> (property ("zepVisibleTraceCount")), 0);
    EXPECT_EQ (static_cast<int> (property ("zepVelocityUniqueDots")), 0);
}

TEST_F (CurveDisplayTest, LfoDotsOnlyWhileTheLfoIsOn)
{
    display.setMode (Mode::lfoCycle);
    display.setSize (530, 155);
    addVoice().lfoPhase = 0.25f;
    addVoice().lfoPhase = 0.75f;

    host.setValue (ids::lfoEnabled, 1.0f);
    paint();
    EXPECT_EQ (static_cast<int> (property ("zepVisibleTraceCount")), 2);

    host.setValue (ids::lfoEnabled, 0.0f);
    // Painted while the frame still holds both voices, for comparison with an empty frame below.
    const auto off = paint();
    EXPECT_EQ (static_cast<int> (property ("zepVisibleTraceCount")), 0);

    clearVoices();
    // Equal images show that the voices leave no trace of any kind in the plot while the LFO is
    // off, which the count of zero alone would not prove.
    EXPECT_TRUE (sameCurvePixels (off, paint()));
}

TEST_F (CurveDisplayTest, CaptionsCarryTheirNumbers)
{
    // 6 dB is a factor of 10 ^ (6 / 20) = 1.995, which the caption shows as 2.00.
    host.setValue (ids::saturationOutputDb, 6.0f);
    display.setMode (Mode::saturationTransfer);
    paint();
    EXPECT_TRUE (display.getCaption().endsWith ("2.00")) << display.getCaption();

    // -3 dB is a factor of 0.71, but the vertical range does not shrink below 1, so the caption
    // stays at 1.00.
    host.setValue (ids::saturationOutputDb, -3.0f);
    paint();
    EXPECT_TRUE (display.getCaption().endsWith ("+/-1.00")) << display.getCaption();
    const auto plot = zep::CurveDisplay::plotAreaFor (Mode::saturationTransfer, 480.0f, 117.0f, 1.0f);
    // The curve must fit the plot at this range; the hundredth of a pixel allows for rounding.
    EXPECT_TRUE (plot.expanded (0.01f).contains (display.getKeyDownPath().getBounds()));

    // One cycle at 4 Hz lasts 1 / 4 = 0.25 s. The label is translated and the number is appended
    // to it unchanged.
    host.setValue (ids::lfoRateHz, 4.0f);
    display.setMode (Mode::lfoCycle);
    lookAndFeel.language = 2;
    paint();
    EXPECT_EQ (display.getCaption(), zep::translateUiText ("1 cycle / ", 2) + "0.25 s");
}

TEST_F (CurveDisplayTest, ATickRepaintsOnlyWhileSomethingShownMayHaveChanged)
{
    std::vector<juce::Rectangle<int>> areas;
    juce::Component parent;
    parent.setBounds (display.getBounds());
    parent.addAndMakeVisible (display);
    parent.setVisible (true);
    // The parent takes ownership of the recorder, which notes the areas that repaint requests of
    // its child reach it with. It writes to `areas`, declared before the parent so that it lives
    // longer.
    parent.setCachedComponentImage (new RepaintRecorder (parent, areas));
    display.setMode (Mode::velocityCutoff);

    // The steps build on each other, and a quiet step after a change shows that one tick has used
    // that change up. A parameter outside the plot still causes a repaint, although it would not
    // rebuild the geometry. A sounding voice asks for one on each tick, as its dot may have moved.
    const struct
    {
        const char* name;
        std::function<void()> change;
        bool repaints;
    } steps[] = {
        { "first tick", [] {}, true },
        { "nothing changed", [] {}, false },
        { "plotted parameter", [&] { host.setValue (ids::filterMaximumCutoffHz, 12000.0f); }, true },
        { "nothing changed again", [] {}, false },
        { "parameter it does not plot", [&] { host.setValue (ids::reverbDamping, 0.3f); }, true },
        { "sample rate", [&] { host.setRateAndBufferSizeDetails (44100.0, 512); }, true },
        { "a voice sounds", [&] { addVoice().velocity = 0.7f; }, true },
        { "the voice keeps sounding",
          [&]
          {
              nowMs += 16.0;
              paint();
          },
          true },
        // Its dot fades out as the plot paints; once it is gone one more tick clears it.
        { "the voice ends", [&] { clearVoices(); }, true },
        { "its dot has faded",
          [&]
          {
              paint();
              // Longer than the 20 ms fade, so the next paint drops the dot. The tick after it
              // still repaints, to wipe the last picture of the dot.
              nowMs += 30.0;
              paint();
          },
          true },
        { "quiet again", [] {}, false },
    };

    for (const auto& step : steps)
    {
        step.change();
        // The change may have asked for repaints of its own, for example through paint(). Clearing
        // here leaves just those of the tick.
        areas.clear();
        display.repaintIfChanged();
        EXPECT_EQ (!areas.empty(), step.repaints) << step.name;
    }

    parent.setCachedComponentImage (nullptr);
    // The display belongs to the fixture and outlives this local parent, so it is detached before
    // the parent goes.
    parent.removeChildComponent (&display);
}
