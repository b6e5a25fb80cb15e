/*
 * Draws one of six plots: amplitude or filter envelope, velocity against cutoff, LFO cycle,
 * saturation transfer or reverb decay. Painting compares a key of the values behind the plot with
 * the last one and rebuilds the cached path only on a difference, while dots, labels and handles
 * are drawn afresh. repaintIfChanged, called on a tick, decides whether a repaint is due. In the
 * envelope modes a press on a handle stores the starting values and opens parameter gestures, each
 * drag step computes from that start, and release, lost focus or hiding closes the gestures.
 */
#include "ui/panel/CurveDisplay.h"

#include "engine/ParameterIds.h"
#include "engine/ParameterSnapshot.h"
#include "ui/foundation/UiLanguage.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zep
{
namespace
{
namespace ids = ParameterIds;

const juce::Colour backgroundColour{ 0xff191e23 };
const juce::Colour gridColour{ 0xff30373e };
const juce::Colour brightGridColour{ 0xff48515a };
const juce::Colour labelColour{ 0xffaeb5bd };
const juce::Colour curveColour{ 0xffe34a46 };
const juce::Colour keyUpColour{ 0xccf3f1ec };
const juce::Colour dotRingColour{ 0xff11161b };
const juce::Colour releasedColour{ 0xfff3f1ec };
const juce::Colour roomDarkColour{ 0xff70373c };

constexpr int mostCurveSegments = 4096;
constexpr int fewestCurveSegments = 400;
// Measured in design pixels and multiplied by scale() before use: at a scale of 0.5 a handle
// responds within 5.5 pixels.
constexpr float handleReach = 11.0f;

// The plotted parameters in the order of the curve key, after its first six values; the
// amplitude-envelope model sits between the two runs.
constexpr const char* keyParametersBeforeModel[] = {
    ids::attackMs,
    ids::decayMs,
    ids::sustain,
    ids::releaseMs,
    ids::envelopeCurve,
    ids::envelopeDecayCurve,
    ids::envelopeReleaseCurve,
    ids::envelopeReleaseMinimumLevel,
    ids::envelopeQuantizationLevels,
    ids::filterEnvelopeAttackMs,
    ids::filterEnvelopeDecayMs,
    ids::filterEnvelopeSustain,
    ids::filterEnvelopeReleaseMs,
    ids::filterEnvelopeCurve,
    ids::filterEnvelopeDecayCurve,
    ids::filterEnvelopeReleaseCurve,
    ids::filterMinimumCutoffHz,
    ids::filterMaximumCutoffHz,
    ids::filterVelocityMinimumPercent,
    ids::filterVelocityMode,
    ids::filterCutoffHz,
    ids::lfoWaveform,
    ids::lfoRateHz,
    ids::saturationDriveDb,
    ids::saturationMix,
    ids::saturationOutputDb,
    ids::reverbRoomSize,
    ids::envelopeCurvature,
    ids::filterEnvelopeCurvature,
    ids::filterEnvelopeEnabled,
    ids::ampAttackCurvature,
    ids::ampDecayCurvature,
    ids::ampReleaseCurvature,
    ids::ampKneeCurvature,
    ids::filterAttackCurvature,
    ids::filterDecayCurvature,
    ids::filterReleaseCurvature,
};

// A new entry in either list shifts the slots after it and needs curveKeySize raised by one. A
// parameter that shapes a curve but is in neither list would leave a stale path on screen, because
// only a changed key triggers a rebuild.
constexpr const char* keyParametersAfterModel[] = {
    ids::envelopeReleaseTiming,        ids::envelopeDecayKneeEnabled,     ids::filterEnvelopeDecayKneeEnabled,
    ids::envelopeDecayKneeCurve,       ids::envelopeDecayKneeRatio,       ids::envelopeDecayKneeLevel,
    ids::filterEnvelopeDecayKneeRatio, ids::filterEnvelopeDecayKneeLevel, ids::filterEnvelopeReleaseMinimumLevel,
};

constexpr int keyHeaderSize = 6;
constexpr int numberBeforeModel = static_cast<int> (std::size (keyParametersBeforeModel));
constexpr int modelSlot = keyHeaderSize + numberBeforeModel;
constexpr int sampleRateSlot = modelSlot + 1 + static_cast<int> (std::size (keyParametersAfterModel));
// With 37 entries before the model and 9 after it, modelSlot is 6 + 37 = 43 and sampleRateSlot is
// 43 + 1 + 9 = 53, the last slot of a 54-value key.
static_assert (sampleRateSlot == CurveDisplay::curveKeySize - 1);

// The parameters the velocity plot's key keeps, by their slot.
constexpr const char* velocityKeyParameters[] = {
    ids::filterVelocityMinimumPercent, ids::filterVelocityMode, ids::filterMinimumCutoffHz,
    ids::filterMaximumCutoffHz,        ids::filterCutoffHz,
};

// Compares the characters, not the pointers. Only the list before the model is searched, so an id
// from the second list gives -1; makeCurveKey uses the result as an index without a check, which
// means each entry of velocityKeyParameters must also be in the first list.
int slotOf (const char* parameterId) noexcept
{
    for (int i = 0; i < numberBeforeModel; ++i)
        if (std::string_view (keyParametersBeforeModel[i]) == parameterId)
            return keyHeaderSize + i;

    return -1;
}

// Diagnostic property names, made once.
struct PropertyNames
{
    juce::Identifier curveGeometryBuilds{ "zepCurveGeometryBuilds" };
    juce::Identifier envelopeAxisMs{ "zepEnvelopeAxisMs" };
    juce::Identifier envelopePlotX{ "zepEnvelopePlotX" };
    juce::Identifier envelopePlotY{ "zepEnvelopePlotY" };
    juce::Identifier envelopePlotWidth{ "zepEnvelopePlotWidth" };
    juce::Identifier envelopePlotHeight{ "zepEnvelopePlotHeight" };
    juce::Identifier envelopeGridCount{ "zepEnvelopeGridCount" };
    juce::Identifier envelopeHeldEndX{ "zepEnvelopeHeldEndX" };
    juce::Identifier visibleTraceCount{ "zepVisibleTraceCount" };
    juce::Identifier velocityUniqueDots{ "zepVelocityUniqueDots" };
    juce::Identifier voiceCounterLeft{ "zepVoiceCounterLeft" };
    juce::Identifier roomGeometryBuilds{ "zepRoomGeometryBuilds" };
    juce::Identifier roomEndDb{ "zepRoomEndDb" };
    juce::Identifier roomEndBrightness{ "zepRoomEndBrightness" };
    // Per handle kind 1..5: the centre's x and y.
    std::array<juce::Identifier, 6> nodeX, nodeY;

    PropertyNames()
    {
        // The kind number indexes the arrays directly, which leaves entry 0, the value for no
        // handle, as an empty identifier. A further handle kind needs longer arrays and a higher
        // loop limit.
        for (int kind = 1; kind <= 5; ++kind)
        {
            const juce::String name = envelopeHandleName (static_cast<EnvelopeHandleKind> (kind));
            nodeX[static_cast<size_t> (kind)] = "zepEnvelopeNode-" + name + "-x";
            nodeY[static_cast<size_t> (kind)] = "zepEnvelopeNode-" + name + "-y";
        }
    }
};

// Built at the first call and kept, so later paints do not have to look the names up in JUCE's
// string pool again.
const PropertyNames& propertyNames()
{
    static const PropertyNames names;
    return names;
}

// The comparison is written so that NaN fails it and becomes 0; std::clamp would pass NaN on into
// the path.
float clamp01 (float value) noexcept { return value > 0.0f ? std::min (value, 1.0f) : 0.0f; }

// A point at a fraction of the plot's width and a level 0..1 of its height.
juce::Point<float> plotPoint (juce::Rectangle<float> plot, float x, float level) noexcept
{
    // Only the level is clamped; x is the caller's responsibility and may lie outside the plot.
    // Screen y grows downward, so level 1 is at the top edge and level 0, or NaN, at the bottom.
    return { plot.getX() + x * plot.getWidth(), plot.getBottom() - clamp01 (level) * plot.getHeight() };
}

juce::uint8 alphaByte (float opacity) noexcept
{
    // The negated test also catches NaN, which must not reach lround. An opacity of 0.18 gives
    // 45.9 and so 46.
    if (!(opacity > 0.0f))
        return 0;

    return opacity >= 1.0f ? 255 : static_cast<juce::uint8> (std::lround (255.0f * opacity));
}

void fillDisc (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse (centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter);
}

void strokeCurve (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness)
{
    if (path.isEmpty())
        return;

    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

// A one-pixel line across the plot's width at a height, or down its height at an x.
void fillHorizontalLine (juce::Graphics& g, juce::Rectangle<float> plot, float y)
{
    // Rounding puts the line on a whole coordinate, so at a scale of 1 it fills one row of pixels
    // instead of being blurred over two.
    g.fillRect (juce::Rectangle<float> (plot.getX(), std::round (y), plot.getWidth(), 1.0f));
}

void fillVerticalLine (juce::Graphics& g, juce::Rectangle<float> plot, float x)
{
    g.fillRect (juce::Rectangle<float> (std::round (x), plot.getY(), 1.0f, plot.getHeight()));
}

void drawLabel (juce::Graphics& g,
                const juce::String& text,
                float x,
                float y,
                float width,
                float height,
                juce::Justification justification)
{
    g.drawText (text, juce::Rectangle<float> (x, y, std::max (width, 0.0f), height), justification, true);
}

// Brings the two sets of envelope fields in a voice entry to one shape, so the dot code works for
// either envelope.
EnvelopeTraceGroup envelopeGroupOf (const VoiceTraceEntry& entry, bool filterEnvelope) noexcept
{
    if (filterEnvelope)
        return { entry.filterReleasing, entry.filterStage, entry.filterProgress, entry.filterSegmentLengthMs };

    return { entry.amplitudeReleasing, entry.amplitudeStage, entry.amplitudeProgress, entry.amplitudeSegmentLengthMs };
}
} // namespace

//==============================================================================
CurveDisplay::CurveDisplay (juce::AudioProcessorValueTreeState& parametersToUse,
                            ZepLookAndFeel& lookAndFeelToUse,
                            const VoiceTelemetry::Slot& traceFrameToUse)
    : parameters (parametersToUse)
    , lookAndFeel (lookAndFeelToUse)
    , traceFrame (traceFrameToUse)
    , clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
    , showingWatcher (*this, [this] { endGestures(); })
{
    setComponentID ("zep-live-curve");
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (true);

    // Both lists go into keyValues back to back, without the model between them; makeCurveKey
    // depends on this order. An id the tree does not know leaves a null pointer, which is read as
    // 0 there.
    for (const auto* id : keyParametersBeforeModel)
        keyValues.push_back (parameters.getRawParameterValue (id));

    for (const auto* id : keyParametersAfterModel)
        keyValues.push_back (parameters.getRawParameterValue (id));

    // All of the processor's parameters are watched, not just the plotted ones. A change to an
    // unrelated one costs a repaint but no rebuild, since the curve key stays the same.
    for (auto* parameter : parameters.processor.getParameters())
        watchedParameters.push_back (parameter);

    // NaN is unequal to any value, so the first tick counts each parameter as changed and
    // repaints.
    watchedValues.resize (watchedParameters.size(), std::numeric_limits<float>::quiet_NaN());
}

// A display destroyed in the middle of a drag still has to close what it opened, or the host would
// go on treating those parameters as held.
CurveDisplay::~CurveDisplay()
{
    for (auto* parameter : gestureParameters)
        parameter->endChangeGesture();
}

//==============================================================================
void CurveDisplay::setMode (Mode newMode)
{
    // The mode is part of the curve key, so the next paint rebuilds the path without being told
    // to.
    const auto value = static_cast<std::int32_t> (newMode);

    if (value != mode)
    {
        mode = value;
        repaint();
    }
}

void CurveDisplay::setDesignWidth (float newDesignWidth)
{
    if (newDesignWidth != designWidth)
    {
        designWidth = newDesignWidth;
        repaint();
    }
}

void CurveDisplay::setAmplitudeEnvelopeModel (std::int32_t model)
{
    // The model is not read from the parameter tree; it reaches the geometry through its own slot
    // in the key and through currentPlotEnvelope.
    if (model != amplitudeEnvelopeModel)
    {
        amplitudeEnvelopeModel = model;
        repaint();
    }
}

void CurveDisplay::stopEditing()
{
    endGestures();

    if (hoveredHandle != 0)
    {
        hoveredHandle = 0;
        repaint();
    }
}

// Can be called at any time and any number of times: with nothing open it sends nothing and does
// not repaint. The state is noted first, because the repaint is also due when a handle was held
// without an open gesture, and the lines below clear both.
void CurveDisplay::endGestures()
{
    const auto wasEditing = draggedHandle != 0 || !gestureParameters.empty();

    for (auto* parameter : gestureParameters)
        parameter->endChangeGesture();

    gestureParameters.clear();
    draggedHandle = 0;

    if (wasEditing)
        repaint();
}

// The clock must return milliseconds on the same time base as the trace frame's capture time,
// since the dots' age is worked out from the two. An empty function would throw when dots are next
// painted.
void CurveDisplay::setClock (std::function<double()> newClock) { clock = std::move (newClock); }

//==============================================================================
float CurveDisplay::scale() const noexcept
{
    // A display 300 pixels wide with a design width of 600 draws at 0.5. Without a positive design
    // width the scale is 1, which also avoids a division by zero.
    return designWidth > 0.0f ? static_cast<float> (getWidth()) / designWidth : 1.0f;
}

bool CurveDisplay::isEnvelopeMode() const noexcept
{
    return mode == static_cast<std::int32_t> (Mode::amplitudeEnvelope)
           || mode == static_cast<std::int32_t> (Mode::filterEnvelope);
}

double CurveDisplay::sampleRate() const { return parameters.processor.getSampleRate(); }

juce::Font CurveDisplay::font (float height) const
{
    return lookAndFeel.makeFont (ZepLookAndFeel::arimo, false, false, height);
}

// Reads the parameters at the moment of the call. The hit test and the press use this fresh value,
// while painting uses the copy stored at the last rebuild.
CurveDisplay::PlotEnvelope CurveDisplay::currentPlotEnvelope() const
{
    return plotEnvelopeFromSnapshot (readParameterSnapshot (parameters),
                                     mode == static_cast<std::int32_t> (Mode::filterEnvelope),
                                     amplitudeEnvelopeModel);
}

// The margins leave room for labels, and each size is held at 0 or more so a tiny display yields
// an empty plot, not a negative one. For an envelope at scale 1 and height 200 the plot is 200 -
// 28 - 8 - 8 = 156 high. Both envelope modes share one area, which the mouse code relies on when
// it asks for the amplitude mode in either case.
juce::Rectangle<float> CurveDisplay::plotAreaFor (Mode plotMode, float width, float height, float s) noexcept
{
    const auto positive = [] (float v) { return std::max (v, 0.0f); };

    switch (plotMode)
    {
        case Mode::amplitudeEnvelope:
        case Mode::filterEnvelope:
            return { 14.0f * s,
                     22.0f * s,
                     positive (width - 28.0f * s),
                     positive (positive (positive (height - 28.0f * s) - 8.0f * s) - 8.0f * s) };
        case Mode::velocityCutoff:
            return { 45.0f * s, 22.0f * s, positive (width - 59.0f * s), positive (height - 60.0f * s) };
        case Mode::reverbDecay:
            return { 38.0f * s, 24.0f * s, positive (width - 52.0f * s), positive (height - 62.0f * s) };
        case Mode::lfoCycle:
        case Mode::saturationTransfer:
        default:
            return { 14.0f * s, 22.0f * s, positive (width - 28.0f * s), positive (height - 50.0f * s) };
    }
}

// About one segment for each physical pixel, within limits: scale 2 and width 300 give 600, width
// 100 gives the minimum of 400, and very wide plots stop at 4096. A product that is not finite
// counts as 0 and so gives 400; the test comes before the cast because converting such a value to
// int is undefined.
int CurveDisplay::curveSegmentCount (float physicalPixelScale, float plotWidth) noexcept
{
    const auto physical = static_cast<double> (physicalPixelScale) * static_cast<double> (plotWidth);
    const auto rounded = std::isfinite (physical) ? std::min (std::round (physical), double (mostCurveSegments)) : 0.0;
    return std::max (static_cast<int> (rounded), fewestCurveSegments);
}

// The loop goes through all parameters even after finding a change, because each stored value has
// to be brought up to date; stopping early would report the remaining changes again on later
// ticks.
void CurveDisplay::repaintIfChanged()
{
    auto changed = false;

    for (std::size_t i = 0; i < watchedParameters.size(); ++i)
    {
        const auto value = watchedParameters[i]->getValue();

        // A NaN never equals, so such a value repaints rather than being missed.
        if (value != watchedValues[i])
        {
            watchedValues[i] = value;
            changed = true;
        }
    }

    // The velocity plot computes its cutoff with the sample rate, which is no parameter and so
    // needs its own comparison.
    if (const auto rate = sampleRate(); rate != watchedSampleRate)
    {
        watchedSampleRate = rate;
        changed = true;
    }

    // Dots move with their voices' age and fade out after the frame empties, so they repaint on
    // every tick while shown and once more when the last has gone.
    // The velocity plot's slots fade only as it paints, and only that plot shows them.
    const auto fading =
        getMode() == Mode::velocityCutoff
        && std::any_of (traceSlots.begin(), traceSlots.end(), [] (const auto& slot) { return slot.inUse; });
    const auto voicesShown = traceFrame.frame.count > 0 || fading;

    if (changed || voicesShown || voicesShownAtLastTick)
        repaint();

    // Remembered for the next tick, so the one after the last voice still repaints and wipes its
    // dot.
    voicesShownAtLastTick = voicesShown;
}

//==============================================================================
CurveDisplay::CurveKey CurveDisplay::makeCurveKey (float width, float height, float physicalScale) const
{
    CurveKey key{};
    key[0] = width;
    key[1] = height;
    key[2] = designWidth;
    key[3] = physicalScale;
    // Language is in the key because the caption is translated during the rebuild; the mode is
    // there because all the non-reverb plots share the same cached path.
    key[4] = static_cast<float> (mode);
    key[5] = static_cast<float> (lookAndFeel.language);

    const auto raw = [] (const std::atomic<float>* value)
    { return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f; };

    // The velocity curve depends on five parameters and the sample rate. The remaining slots stay
    // 0, so moving an envelope or LFO control does not rebuild this plot.
    if (mode == static_cast<std::int32_t> (Mode::velocityCutoff))
    {
        for (const auto* id : velocityKeyParameters)
        {
            const auto slot = slotOf (id);
            // Works because the first list fills the start of keyValues: filterCutoffHz is entry
            // 20, so its slot is 26 and its value is keyValues[26 - 6].
            key[static_cast<size_t> (slot)] = raw (keyValues[static_cast<size_t> (slot - keyHeaderSize)]);
        }

        key[sampleRateSlot] = static_cast<float> (sampleRate());
        return key;
    }

    auto slot = static_cast<size_t> (keyHeaderSize);

    for (size_t i = 0; i < keyValues.size(); ++i)
    {
        // Once the 37 values of the first list are in slots 6 to 42, slot 43 takes the model and
        // the same pass goes on with the next value in slot 44. The sample rate slot is left at 0,
        // since these plots do not use the rate.
        if (static_cast<int> (slot) == modelSlot)
            key[slot++] = static_cast<float> (amplitudeEnvelopeModel);

        key[slot++] = raw (keyValues[i]);
    }

    return key;
}

// Both paths are cleared whatever the mode, so a release curve from an envelope plot cannot
// survive a switch to another one. The build count is published as a property, which lets an
// observer tell a rebuild from a plain repaint.
void CurveDisplay::rebuildCurveGeometry (juce::Rectangle<float> plot, int segments)
{
    keyDownPath.clear();
    keyUpPath.clear();
    ++curveGeometryBuilds;
    getProperties().set (propertyNames().curveGeometryBuilds, curveGeometryBuilds);

    if (isEnvelopeMode())
        buildEnvelopeGeometry (plot, segments);
    else
        buildSingleCurveGeometry (plot, segments);
}

void CurveDisplay::buildEnvelopeGeometry (juce::Rectangle<float> plot, int segments)
{
    // Stored in the member because the grid, dots and handles painted afterwards read it; they
    // then match the curve even if a parameter moves during the paint.
    plotEnvelope = currentPlotEnvelope();
    const auto axis = envelopeAxisMs (plotEnvelope);
    const auto held = envelopeHeldSpanMs (plotEnvelope);
    const auto release = envelopeReleaseSpanMs (plotEnvelope);

    // JUCE stores a line as three floats. The key-down path has its start, segments + 1 samples
    // and the closing sustain line, hence segments + 3; the key-up path has no such last line.
    keyDownPath.preallocateSpace (3 * (segments + 3));
    keyUpPath.preallocateSpace (3 * (segments + 2));
    // The release curve starts at full level on the left edge, with its time counted from 0 on the
    // same axis as the held part.
    keyUpPath.startNewSubPath (plot.getX(), plot.getY());
    keyDownPath.startNewSubPath (plot.getX(), plot.getBottom());

    for (int i = 0; i <= segments; ++i)
    {
        const auto u = static_cast<float> (i) / static_cast<float> (segments);
        // Each curve is sampled over its own span but placed on the common axis: a held span of
        // 600 ms on a 2000 ms axis ends at 0.3 of the width.
        keyDownPath.lineTo (plotPoint (plot, u * held / axis, envelopeHeldLevel (plotEnvelope, u * held)));
        keyUpPath.lineTo (plotPoint (plot, u * release / axis, envelopeReleaseLevel (plotEnvelope, u * release)));
    }

    const auto sustain = quantisePlotLevel (plotEnvelope.envelope.sustain, plotEnvelope.quantisationLevels);

    // Extends the held curve level to the right edge, as the note stays there until release. With
    // no sustain the curve has already ended at the bottom and needs no extension.
    if (sustain > 0.0f)
        keyDownPath.lineTo (plot.getRight(), plot.getBottom() - std::min (sustain, 1.0f) * plot.getHeight());

    getProperties().set (propertyNames().envelopeHeldEndX,
                         static_cast<double> (plot.getX() + held / axis * plot.getWidth()));
}

void CurveDisplay::buildSingleCurveGeometry (juce::Rectangle<float> plot, int segments)
{
    // Each case supplies a function from 0..1 across the plot to a level, and one loop below
    // samples it. The settings are captured by value, so all points of a curve come from the same
    // reading of the parameters.
    std::function<double (double)> level;

    switch (getMode())
    {
        case Mode::velocityCutoff:
        {
            const auto settings = readVelocityCutoffSettings (parameters, sampleRate());
            level = [settings] (double u) { return velocityCutoffLevel (settings, velocityAtPlotFraction (u)); };
            caption = translateUiText ("Velocity / cutoff frequency (Hz)", lookAndFeel.language);
            break;
        }

        case Mode::lfoCycle:
        {
            const auto lfo = readLfoSettings (parameters);
            level = [lfo] (double u) { return lfoCycleLevel (u, lfo.waveform); };
            // The period in the caption is computed here and not at each paint, which works
            // because the LFO rate is one of the key's values.
            caption = translateUiText ("1 cycle / ", lookAndFeel.language)
                      + juce::String (lfoPeriodSeconds (lfo.rateHz), 2) + " s";
            break;
        }

        case Mode::saturationTransfer:
        {
            const auto settings = readSaturationSettings (parameters);
            level = [settings] (double u) { return saturationTransferLevel (settings, u); };
            caption = translateUiText ("Transfer curve / output range +/-", lookAndFeel.language)
                      + juce::String (saturationOutputRange (settings), 2);
            break;
        }

        case Mode::amplitudeEnvelope:
        case Mode::filterEnvelope:
        case Mode::reverbDecay:
        default:
            // The envelopes and the reverb have their own builders, so for them this method leaves
            // the path empty.
            return;
    }

    keyDownPath.preallocateSpace (3 * (segments + 1));

    for (int i = 0; i <= segments; ++i)
    {
        const auto u = static_cast<double> (i) / static_cast<double> (segments);
        const auto point = plotPoint (plot, static_cast<float> (u), static_cast<float> (level (u)));

        if (i == 0)
            keyDownPath.startNewSubPath (point);
        else
            keyDownPath.lineTo (point);
    }
}

//==============================================================================
void CurveDisplay::paint (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const auto s = scale();

    g.setColour (backgroundColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f * s);

    const auto plotMode = getMode();

    // Reverb has its own key, path and gradient. Returning before the curve key is touched means
    // that switching to reverb and back with nothing else changed reuses the old curve.
    if (plotMode == Mode::reverbDecay)
    {
        paintReverb (g);
        return;
    }

    const auto plot = plotAreaFor (plotMode, width, height, s);

    if (plotMode == Mode::lfoCycle || plotMode == Mode::saturationTransfer)
        paintLightGrid (g, plot);

    // The display's pixel density is in the key because it sets the number of segments; moving the
    // window to a denser screen therefore gives a finer path.
    const auto physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto key = makeCurveKey (width, height, physicalScale);

    // Compared value by value, so a NaN never matches and is rebuilt rather than kept stale.
    if (!curveKeyValid || !std::equal (key.begin(), key.end(), curveKey.begin()))
    {
        curveKey = key;
        curveKeyValid = true;
        rebuildCurveGeometry (plot, curveSegmentCount (physicalScale, plot.getWidth()));
    }

    switch (plotMode)
    {
        case Mode::amplitudeEnvelope:
        case Mode::filterEnvelope:
            paintEnvelope (g, plot);
            break;

        case Mode::velocityCutoff:
            paintVelocityAxes (g, plot);
            strokeCurve (g, keyDownPath, curveColour, 1.8f * s);
            paintVelocityDots (g, plot);
            break;

        case Mode::lfoCycle:
            strokeCurve (g, keyDownPath, curveColour, 1.8f * s);
            paintVoiceDots (g, plot);
            break;

        case Mode::saturationTransfer:
        case Mode::reverbDecay:
        default:
            strokeCurve (g, keyDownPath, curveColour, 1.8f * s);
            break;
    }

    // The envelope plots use the space below for their time labels, so only the others get a
    // caption.
    if (!isEnvelopeMode())
    {
        g.setColour (labelColour);
        g.setFont (font (10.0f * s));
        drawLabel (
            g, caption, 12.0f * s, height - 18.0f * s, width - 24.0f * s, 18.0f * s, juce::Justification::centredLeft);
    }
}

// Four vertical lines divide the plot into fifths and two horizontal ones into thirds; a plot with
// no height or no width skips the lines that would have no length.
void CurveDisplay::paintLightGrid (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    g.setColour (gridColour);

    if (plot.getHeight() > 0.0f)
        for (int k = 1; k <= 4; ++k)
            fillVerticalLine (g, plot, plot.getX() + static_cast<float> (k) * plot.getWidth() / 5.0f);

    if (plot.getWidth() > 0.0f)
        for (int j = 1; j <= 2; ++j)
            fillHorizontalLine (g, plot, plot.getY() + static_cast<float> (j) * plot.getHeight() / 3.0f);
}

// Requires that the rebuild check in paint has run, since the axis, dots and handles all come from
// the stored plotEnvelope.
void CurveDisplay::paintEnvelope (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const auto s = scale();
    const auto& names = propertyNames();
    auto& properties = getProperties();
    const auto axis = envelopeAxisMs (plotEnvelope);
    const auto gridCount = envelopeGridCount (axis);

    properties.set (names.envelopeAxisMs, static_cast<double> (axis));
    properties.set (names.envelopePlotX, static_cast<double> (plot.getX()));
    properties.set (names.envelopePlotY, static_cast<double> (plot.getY()));
    properties.set (names.envelopePlotWidth, static_cast<double> (plot.getWidth()));
    properties.set (names.envelopePlotHeight, static_cast<double> (plot.getHeight()));
    properties.set (names.envelopeGridCount, gridCount);

    if (plot.getHeight() > 0.0f)
    {
        for (int i = 1; i <= gridCount; ++i)
        {
            // Grid lines stand 2000 ms apart and each fifth one is brighter, so the bright ones
            // mark multiples of 10000 ms. On a 10000 ms axis the first line is at 0.2 of the
            // width.
            g.setColour (i % 5 == 0 ? brightGridColour : gridColour);
            fillVerticalLine (g, plot, plot.getX() + 2000.0f * static_cast<float> (i) / axis * plot.getWidth());
        }
    }

    g.setColour (gridColour);
    fillHorizontalLine (g, plot, plot.getY() + plot.getHeight() / 3.0f);
    fillHorizontalLine (g, plot, plot.getY() + 2.0f * plot.getHeight() / 3.0f);

    g.setColour (labelColour);
    g.setFont (font (8.0f * s));
    const auto labelY = plot.getBottom() + 3.0f * s;
    drawLabel (g, "0", plot.getX(), labelY, 44.0f * s, 11.0f * s, juce::Justification::centredLeft);

    const auto step = envelopeLabelStepMs (axis);

    // Stops short of the axis end because the end gets its own label with the unit below; the 1 ms
    // margin keeps a rounding error in the sum from printing that label twice.
    for (auto t = step; t < axis - 1.0f; t += step)
        drawLabel (g,
                   juce::String (juce::roundToInt (t)),
                   plot.getX() + t / axis * plot.getWidth() - 22.0f * s,
                   labelY,
                   44.0f * s,
                   11.0f * s,
                   juce::Justification::centred);

    drawLabel (g,
               juce::String (juce::roundToInt (axis)) + " ms",
               plot.getRight() - 62.0f * s,
               labelY,
               62.0f * s,
               11.0f * s,
               juce::Justification::centredRight);

    // Painted from back to front: the release curve, the held curve, the voice dots, then the
    // handles, so a handle is never covered by a dot.
    strokeCurve (g, keyUpPath, keyUpColour, 1.4f * s);
    strokeCurve (g, keyDownPath, curveColour, 1.8f * s);
    paintVoiceDots (g, plot);
    paintHandles (g, plot);
}

void CurveDisplay::paintVoiceDots (juce::Graphics& g, juce::Rectangle<float> plot)
{
    struct DrawnDot
    {
        juce::Point<float> position;
        bool released;
    };

    const auto s = scale();
    // Taken once for all voices. Telemetry frames arrive apart from paints, and the age lets each
    // dot be moved on from where it was at capture.
    const auto age = traceAgeMs (clock(), traceFrame.captureTimeMs);
    const auto& frame = traceFrame.frame;
    const auto plotMode = getMode();
    const auto lfo = readLfoSettings (parameters);
    // A disabled LFO shows no dots, yet the counter is still painted and reads 0. The clamp keeps
    // a frame's count within the fixed entries array.
    const auto entries =
        plotMode == Mode::lfoCycle && !lfo.enabled ? 0 : std::clamp (frame.count, 0, VoiceTraceFrame::capacity);

    std::array<DrawnDot, VoiceTraceFrame::capacity> drawn;
    int numDrawn = 0;
    int count = 0;

    for (int i = 0; i < entries; ++i)
    {
        const auto& entry = frame.entries[static_cast<size_t> (i)];

        if (plotMode == Mode::filterEnvelope && !entry.filterActive)
            continue;

        DrawnDot dot;

        if (plotMode == Mode::lfoCycle)
        {
            const auto phase = lfoDotPhase (entry.lfoPhase, lfo.rateHz, age, entry.lfoActive);
            dot = { plotPoint (
                        plot, static_cast<float> (phase), static_cast<float> (lfoCycleLevel (phase, lfo.waveform))),
                    false };
        }
        else
        {
            const auto placed =
                envelopeDotFor (plotEnvelope, envelopeGroupOf (entry, plotMode == Mode::filterEnvelope), age);
            dot = { plotPoint (plot, placed.x, placed.level), placed.released };
        }

        // Counted before the duplicate test, so eight voices at one position draw one dot while
        // the counter still says 8.
        ++count;

        const auto* first = drawn.data();
        const auto* end = first + numDrawn;
        // Exact equality is enough here: voices in the same state go through the same arithmetic.
        // A held and a released dot at one position stay separate because their colours differ.
        const auto sameDot = [&dot] (const DrawnDot& other)
        { return other.released == dot.released && other.position == dot.position; };

        if (std::find_if (first, end, sameDot) != end)
            continue;

        drawn[static_cast<size_t> (numDrawn++)] = dot;
        g.setColour (dotRingColour);
        // The dark disc is wider than the coloured one by 1.1 on each side, which leaves a ring
        // that separates the dot from the curve.
        fillDisc (g, dot.position, 7.2f * s);
        g.setColour (dot.released ? releasedColour : curveColour);
        fillDisc (g, dot.position, 5.0f * s);
    }

    getProperties().set (propertyNames().visibleTraceCount, count);
    paintVoiceCounter (g, count);
}

void CurveDisplay::paintVoiceCounter (juce::Graphics& g, int count)
{
    const auto s = scale();
    const auto counterFont = font (10.0f * s);
    const auto label = translateUiText ("Voices", lookAndFeel.language) + ": ";
    // As wide as the widest count, so the box stays put as the count changes.
    const auto textWidth = counterFont.getStringWidthFloat (label + "256");
    const auto boxWidth = textWidth + 2.0f * s;
    // The box is anchored to the right edge with a margin of 8, and the text inside is
    // left-aligned, so only the digits change.
    const auto left = static_cast<float> (getWidth()) - 8.0f * s - boxWidth;

    g.setColour (labelColour);
    g.setFont (counterFont);
    drawLabel (g, label + juce::String (count), left, 2.0f * s, boxWidth, 14.0f * s, juce::Justification::centredLeft);
    getProperties().set (propertyNames().voiceCounterLeft, static_cast<double> (left));
}

void CurveDisplay::paintHandles (juce::Graphics& g, juce::Rectangle<float> plot)
{
    const auto s = scale();
    const auto& names = propertyNames();
    auto& properties = getProperties();

    for (const auto& handle : envelopeHandles (plotEnvelope))
    {
        const auto kind = static_cast<std::int32_t> (handle.kind);
        const auto centre = plotPoint (plot, handle.x, handle.level);
        // The centres are published in component coordinates under each handle's name, from the
        // same numbers that place the circle.
        properties.set (names.nodeX[static_cast<size_t> (kind)], static_cast<double> (centre.x));
        properties.set (names.nodeY[static_cast<size_t> (kind)], static_cast<double> (centre.y));

        // A hovered or dragged handle grows from 3.2 to 4.2. The circle is filled with the
        // background colour first, to keep the curve from showing through it.
        const auto radius = (kind == draggedHandle || kind == hoveredHandle ? 4.2f : 3.2f) * s;
        const auto circle = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);
        g.setColour (backgroundColour);
        g.fillEllipse (circle);
        g.setColour (handle.kind == HandleKind::release ? releasedColour : curveColour);
        g.drawEllipse (circle, 1.4f * s);
    }
}

//==============================================================================
void CurveDisplay::paintVelocityAxes (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    // Levels are logarithmic between 20 and 50000 Hz: 100 Hz lies at ln(5) / ln(2500) = 0.2057 and
    // 1000 Hz at ln(50) / ln(2500) = 0.5. A label changed without its level would stand at the
    // wrong height.
    static constexpr std::array<float, 5> levels{ 0.0f, 0.20570405f, 0.5f, 0.79429597f, 1.0f };
    static constexpr std::array<const char*, 5> frequencyLabels{ "20", "100", "1000", "10000", "50000" };
    // Velocity 1 is the left edge and 127 the right, so a velocity v lies at (v - 1) / 126 and 32
    // gives 31 / 126.
    static constexpr std::array<float, 5> velocityFractions{
        0.0f, 31.0f / 126.0f, 63.0f / 126.0f, 95.0f / 126.0f, 1.0f
    };
    static constexpr std::array<const char*, 5> velocityLabels{ "1", "32", "64", "96", "127" };

    const auto s = scale();
    g.setFont (font (9.0f * s));

    for (size_t i = 0; i < levels.size(); ++i)
    {
        const auto y = plot.getBottom() - levels[i] * plot.getHeight();
        g.setColour (gridColour);
        fillHorizontalLine (g, plot, y);
        g.setColour (labelColour);
        drawLabel (g,
                   frequencyLabels[i],
                   0.0f,
                   y - 6.0f * s,
                   plot.getX() - 6.0f * s,
                   12.0f * s,
                   juce::Justification::centredRight);
    }

    for (size_t i = 0; i < velocityFractions.size(); ++i)
    {
        const auto x = plot.getX() + velocityFractions[i] * plot.getWidth();
        drawLabel (g,
                   velocityLabels[i],
                   x - 12.0f * s,
                   plot.getBottom() + 2.0f * s,
                   24.0f * s,
                   12.0f * s,
                   juce::Justification::centred);
    }
}

void CurveDisplay::paintVelocityDots (juce::Graphics& g, juce::Rectangle<float> plot)
{
    struct VelocityDot
    {
        juce::Point<float> position;
        float alpha;
    };

    // Painting also moves the fade on, so this must come before the slots are read. While a slot
    // stays in use, repaintIfChanged keeps asking for the next paint, which carries the fade to
    // its end.
    updateVelocityTraceSlots (traceSlots, traceFrame.frame, traceFrame.captureTimeMs, clock());

    const auto s = scale();
    const auto settings = readVelocityCutoffSettings (parameters, sampleRate());
    std::array<VelocityDot, numberOfVelocityTraceSlots> dots;
    int numDots = 0;
    int count = 0;

    for (const auto& slot : traceSlots)
    {
        if (!slot.inUse || !(slot.alpha > 0.0f))
            continue;

        ++count;
        // Slot velocities run to 1 and are taken back to the 127 scale of the axis: 64 / 127 gives
        // 63 / 126 = 0.5. A velocity below 1 / 127 is held at the left edge.
        const auto x = clamp01 ((127.0f * slot.velocity - 1.0f) / 126.0f);
        const auto level = static_cast<float> (velocityCutoffLevel (settings, slot.velocity));
        const auto position = plotPoint (plot, x, level);
        auto* end = dots.data() + numDots;
        auto* same = std::find_if (dots.data(), end, [&] (const VelocityDot& dot) { return dot.position == position; });

        // Dots at one position merge and keep the stronger opacity: 0.3 and 0.8 become a single
        // dot at 0.8, where painting both would add up to a denser one.
        if (same != end)
            same->alpha = std::max (same->alpha, slot.alpha);
        else
            dots[static_cast<size_t> (numDots++)] = { position, slot.alpha };
    }

    for (int i = 0; i < numDots; ++i)
    {
        const auto& dot = dots[static_cast<size_t> (i)];
        // These colours are written without an alpha, so each has to be given one before drawing.
        // The halo, dark ring and bright centre fade together because all three use the dot's
        // opacity.
        g.setColour (juce::Colour (0xe34a46).withAlpha (alphaByte (0.18f * dot.alpha)));
        fillDisc (g, dot.position, 10.0f * s);
        g.setColour (juce::Colour (0x11161b).withAlpha (alphaByte (dot.alpha)));
        fillDisc (g, dot.position, 7.0f * s);
        g.setColour (juce::Colour (0xf3f1ec).withAlpha (alphaByte (dot.alpha)));
        fillDisc (g, dot.position, 5.0f * s);
    }

    // Voices are counted before merging and dots after it, so the two properties differ when
    // voices overlap.
    getProperties().set (propertyNames().visibleTraceCount, count);
    getProperties().set (propertyNames().velocityUniqueDots, numDots);
}

//==============================================================================
void CurveDisplay::paintReverb (juce::Graphics& g)
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const auto s = scale();
    const auto plot = plotAreaFor (Mode::reverbDecay, width, height, s);

    const auto raw = [this] (const char* id)
    {
        const auto* value = parameters.getRawParameterValue (id);
        return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    };

    // Language is left out because the texts are drawn on each paint; these six values cover the
    // size and the room settings behind the shape and its gradient.
    const RoomKey key{
        width, height, designWidth, raw (ids::reverbRoomSize), raw (ids::reverbDamping), raw (ids::reverbFreeze)
    };

    // As with the curve key, a NaN among the values never matches and leads to a rebuild on each
    // paint.
    if (!roomKeyValid || !std::equal (key.begin(), key.end(), roomKey.begin()))
        rebuildRoomGeometry (plot, key);

    g.setFont (font (9.0f * s));
    static constexpr std::array<const char*, 5> percentLabels{ "0", "25", "50", "75", "100" };

    for (int k = 0; k <= 4; ++k)
    {
        const auto y = std::round (plot.getBottom() - static_cast<float> (k) / 4.0f * plot.getHeight());
        g.setColour (gridColour);
        fillHorizontalLine (g, plot, y);
        g.setColour (labelColour);
        drawLabel (g,
                   percentLabels[static_cast<size_t> (k)],
                   0.0f,
                   y - 6.0f * s,
                   plot.getX() - 6.0f * s,
                   12.0f * s,
                   juce::Justification::centredRight);
    }

    for (int k = 0; k <= 4; ++k)
    {
        // The plot's width stands for 4 seconds, one grid line for each second.
        const auto x = std::round (plot.getX() + static_cast<float> (k) / 4.0f * plot.getWidth());
        g.setColour (gridColour);
        fillVerticalLine (g, plot, x);
        g.setColour (labelColour);
        drawLabel (g,
                   juce::String (k) + "s",
                   x - 10.0f * s,
                   plot.getBottom() + 2.0f * s,
                   20.0f * s,
                   12.0f * s,
                   juce::Justification::centred);
    }

    // A gradient over no width has no colours to spread.
    if (!plot.isEmpty())
    {
        g.setGradientFill (roomGradient);
        g.fillPath (roomPath);
    }

    const auto frozen = readPlotValue (parameters, ids::reverbFreeze) > 0.5f;
    g.setColour (labelColour);
    drawLabel (g, "%", 2.0f * s, 2.0f * s, 26.0f * s, 12.0f * s, juce::Justification::centredRight);
    drawLabel (g,
               translateUiText (frozen ? "Freeze" : "Damping / brightness", lookAndFeel.language),
               14.0f * s,
               2.0f * s,
               width - 28.0f * s,
               14.0f * s,
               juce::Justification::centredRight);
    drawLabel (g,
               translateUiText ("Reverb decay model", lookAndFeel.language),
               12.0f * s,
               height - 16.0f * s,
               width - 24.0f * s,
               16.0f * s,
               juce::Justification::centredLeft);
}

// Takes the key already computed by the paint and stores it at the end, so the next paint with
// equal values keeps this path and gradient.
void CurveDisplay::rebuildRoomGeometry (juce::Rectangle<float> plot, const RoomKey& key)
{
    roomSamples = buildRoomModel (readRoomSettings (parameters));

    const auto lastIndex = static_cast<float> (numberOfRoomSamples - 1);
    const auto colourOf = [] (const RoomSample& sample)
    { return roomDarkColour.interpolatedWith (curveColour, sample.brightness); };

    roomPath.clear();
    roomPath.preallocateSpace (3 * (numberOfRoomSamples + 3));
    // Starting and ending on the bottom edge makes the curve a closed area, which is what the
    // gradient fill needs.
    roomPath.startNewSubPath (plot.getX(), plot.getBottom());

    for (int i = 0; i < numberOfRoomSamples; ++i)
    {
        const auto& sample = roomSamples[static_cast<size_t> (i)];
        roomPath.lineTo (plotPoint (plot, static_cast<float> (i) / lastIndex, sample.amplitude));
    }

    roomPath.lineTo (plot.getRight(), plot.getBottom());
    roomPath.closeSubPath();

    roomGradient = juce::ColourGradient();
    roomGradient.isRadial = false;
    // The y values are equal, so colours change only from left to right and line up with the
    // samples of the path.
    roomGradient.point1 = { plot.getX(), 0.0f };
    roomGradient.point2 = { plot.getRight(), 0.0f };
    // The stop at 0 has to come first: JUCE writes a colour at position 0 into the first entry and
    // would overwrite an inner stop already there.
    roomGradient.addColour (0.0, colourOf (roomSamples.front()));
    roomGradient.addColour (1.0, colourOf (roomSamples.back()));

    for (int i = 1; i < numberOfRoomSamples - 1; ++i)
        roomGradient.addColour (static_cast<double> (i) / lastIndex, colourOf (roomSamples[static_cast<size_t> (i)]));

    roomKey = key;
    roomKeyValid = true;
    ++roomGeometryBuilds;

    const auto& names = propertyNames();
    auto& properties = getProperties();
    properties.set (names.roomGeometryBuilds, roomGeometryBuilds);
    properties.set (names.roomEndDb, static_cast<double> (roomSamples.back().meanDb));
    properties.set (names.roomEndBrightness, static_cast<double> (roomSamples.back().brightness));
}

//==============================================================================
CurveDisplay::HandleKind CurveDisplay::hitTestHandle (juce::Point<float> position, juce::ModifierKeys modifiers) const
{
    if (!isEnvelopeMode())
        return HandleKind::none;

    const auto control = modifiers.isCtrlDown();
    const auto alt = modifiers.isAltDown();

    if (control && alt)
        return HandleKind::none;

    const auto s = scale();
    const auto plot =
        plotAreaFor (Mode::amplitudeEnvelope, static_cast<float> (getWidth()), static_cast<float> (getHeight()), s);
    auto best = handleReach * s;
    auto result = HandleKind::none;

    for (const auto& handle : envelopeHandles (currentPlotEnvelope()))
    {
        if ((control && handle.kind != HandleKind::release) || (alt && handle.kind != HandleKind::attack))
            continue;

        const auto distance = position.getDistanceFrom (plotPoint (plot, handle.x, handle.level));

        // Each hit tightens the limit for the next, so the nearest wins, and at equal distance the
        // later handle in the list does.
        if (distance <= best)
        {
            result = handle.kind;
            best = distance;
        }
    }

    return result;
}

void CurveDisplay::beginGestureFor (const juce::String& parameterId)
{
    // A handle controls at most two parameters. The order of the calls matters, because mouseDrag
    // addresses the parameters by their position in gestureParameters.
    if (gestureParameters.size() >= 2)
        return;

    if (auto* parameter = parameters.getParameter (parameterId))
    {
        parameter->beginChangeGesture();
        gestureParameters.push_back (parameter);
    }
}

void CurveDisplay::updateHover (juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // Compared as a number so the display repaints only when the pointer enters or leaves a
    // handle, not on each mouse move.
    const auto kind = static_cast<std::int32_t> (hitTestHandle (position, modifiers));

    if (kind != hoveredHandle)
    {
        hoveredHandle = kind;
        repaint();
    }

    // The framework's dragging-hand cursor is decoded from an embedded GIF by a decoder that reads
    // outside its table (the undefined-behaviour sanitizer stops on it); the pointing hand is a
    // system cursor and says the same.
    setMouseCursor (kind != 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void CurveDisplay::mouseMove (const juce::MouseEvent& e) { updateHover (e.position, e.mods); }

void CurveDisplay::mouseExit (const juce::MouseEvent&)
{
    // During a drag the pointer may leave the display, and the handle keeps its highlight until
    // the button is released.
    if (draggedHandle == 0)
    {
        hoveredHandle = 0;
        repaint();
    }
}

void CurveDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (!e.mods.isLeftButtonDown() || !isEnvelopeMode())
        return;

    // Closes whatever an earlier press may have left open, so gestures never nest and the
    // positions in gestureParameters start again from 0.
    endGestures();

    // Focus can only go to a display on screen.
    if (isShowing())
        grabKeyboardFocus();

    const auto kind = hitTestHandle (e.position, e.mods);
    draggedHandle = static_cast<std::int32_t> (kind);

    if (kind == HandleKind::none)
        return;

    // Position, envelope and axis are frozen together. The axis can change length while a time is
    // dragged, and with the value from the press a pixel stays worth the same number of
    // milliseconds throughout.
    dragStartPosition = e.position;
    dragStartEnvelope = currentPlotEnvelope();
    dragStartAxisMs = envelopeAxisMs (dragStartEnvelope);

    // The ids come in the order mouseDrag expects, such as decay time then sustain for the decay
    // handle; handles with one parameter leave an entry null.
    for (const auto* id : envelopeHandleParameterIds (kind, getMode() == Mode::filterEnvelope))
        if (id != nullptr)
            beginGestureFor (id);

    repaint();
}

void CurveDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedHandle == 0)
        return;

    // Shift scales the whole distance from the press to a tenth. On a 300 pixel plot with a 3000
    // ms axis, 30 pixels mean 300 ms, or 30 ms with Shift.
    const auto fine = e.mods.isShiftDown() ? 0.1f : 1.0f;
    const auto plot = plotAreaFor (
        Mode::amplitudeEnvelope, static_cast<float> (getWidth()), static_cast<float> (getHeight()), scale());
    // At least one pixel, so an empty plot does not cause a division by zero.
    const auto plotWidth = std::max (plot.getWidth(), 1.0f);
    const auto plotHeight = std::max (plot.getHeight(), 1.0f);
    // Always from the values at the press, so the handle follows the pointer without drift.
    const auto dt = (e.position.x - dragStartPosition.x) / plotWidth * dragStartAxisMs * fine;
    // The subtraction is the other way round from the time above, because screen y grows downward
    // and dragging up must raise the level.
    const auto dl = (dragStartPosition.y - e.position.y) / plotHeight * fine;
    const auto& start = dragStartEnvelope.envelope;

    switch (static_cast<HandleKind> (draggedHandle))
    {
        case HandleKind::attack:
            setGestureParameterValue (gestureParameters, 0, start.attackMs + dt);
            break;

        case HandleKind::decay:
            setGestureParameterValue (gestureParameters, 0, start.decayMs + dt);
            setGestureParameterValue (gestureParameters, 1, start.sustain + dl);
            break;

        case HandleKind::sustain:
            setGestureParameterValue (gestureParameters, 0, start.sustain + dl);
            break;

        case HandleKind::release:
        {
            const auto fixedRate = start.releaseTiming == static_cast<std::int32_t> (EnvelopeReleaseTiming::fixedRate);
            // At a fixed rate the release is drawn only down to its floor, so the handle covers
            // just a share of the release time. With a floor of 0.2 the share is 0.8, and a drag
            // of 80 ms adds 100 ms; the lower limit avoids dividing by zero at a floor of 1.
            const auto plottedShare = fixedRate ? std::max (1.0f - start.releaseFloor, 0.001f) : 1.0f;
            setGestureParameterValue (gestureParameters, 0, start.releaseMs + dt / plottedShare);
            break;
        }

        case HandleKind::decayKnee:
            // The knee's time is stored as a share of the decay, so 50 ms on a decay of 500 ms
            // adds 0.1; the limit guards against a decay of 0.
            setGestureParameterValue (gestureParameters, 0, start.kneeRatio + dt / std::max (start.decayMs, 0.001f));
            // The knee cannot be dragged below the sustain level, where the decay ends.
            setGestureParameterValue (gestureParameters, 1, std::max (start.kneeLevel + dl, start.sustain));
            break;

        case HandleKind::none:
        default:
            break;
    }

    repaint();
}

void CurveDisplay::mouseUp (const juce::MouseEvent& e)
{
    // The drag has to end before the hover test, so that the highlight and cursor then follow what
    // is under the pointer at release.
    endGestures();
    updateHover (e.position, e.mods);
}

void CurveDisplay::visibilityChanged()
{
    // A hidden display may never receive the mouse release, so the gestures are closed here.
    if (!isShowing())
        endGestures();
}

// Focus can move away with the button still down, for example when another window opens, and the
// edit is then finished at its current value.
void CurveDisplay::focusLost (FocusChangeType) { endGestures(); }
} // namespace zep
