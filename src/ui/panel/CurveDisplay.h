#pragma once

#include "processor/VoiceTelemetry.h"
#include "ui/panel/CurvePlotLaws.h"
#include "ui/panel/EnvelopeHandles.h"
#include "ui/panel/EnvelopePlotLaws.h"
#include "ui/panel/ShowingWatcher.h"
#include "ui/panel/VelocityTraceSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zep
{
class ZepLookAndFeel;

/** The graph at the top of a parameter page: the amplitude or filter envelope with draggable
    handles, the velocity-to-cutoff response, one LFO cycle, the reverb decay model or the
    saturation transfer curve, drawn from the current parameter values through the engine's own
    laws, with the sounding voices as dots on the envelope, velocity and LFO plots.

    The page repaints it on every panel tick, so its curves are built only when one of the values
    they depend on changes (size, scale, plot, language or a plotted parameter) and reused
    otherwise; the reverb model has its own cache. It writes diagnostic properties
    ("zepCurveGeometryBuilds", "zepEnvelopeAxisMs", "zepVisibleTraceCount", ...) into its
    component properties so that tools and layout checks can read the geometry.

    Message thread only. Dragging a handle edits its parameters inside change gestures, which end
    when the button goes up, the display loses focus or stops showing (hidden itself or through a
    parent), the page calls stopEditing, a new press starts, or the display is destroyed.
*/
class CurveDisplay final : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** The plot shown. */
    enum class Mode : std::int32_t
    {
        amplitudeEnvelope = 0,
        filterEnvelope = 1,
        velocityCutoff = 2,
        lfoCycle = 3,
        reverbDecay = 4,
        saturationTransfer = 5
    };

    using HandleKind = EnvelopeHandleKind;
    using Handle = EnvelopeHandle;
    using PlotEnvelope = zep::PlotEnvelope;
    using RoomSample = zep::RoomSample;
    using TraceSlot = VelocityTraceSlot;

    static constexpr int curveKeySize = 54;
    static constexpr int roomKeySize = 6;

    /** The tree, the look-and-feel and the panel's copy of the newest voice-trace slot are held by
        reference for the display's whole life.
    */
    CurveDisplay (juce::AudioProcessorValueTreeState& parameters,
                  ZepLookAndFeel& lookAndFeel,
                  const VoiceTelemetry::Slot& traceFrame);
    ~CurveDisplay() override;

    //==============================================================================
    /** The page's settings: the plot, the width of the design space (the scale is the width over
        it) and the current program's amplitude-envelope model. Each repaints when it changes.
    */
    void setMode (Mode newMode);
    Mode getMode() const noexcept { return static_cast<Mode> (mode); }
    void setDesignWidth (float newDesignWidth);
    float getDesignWidth() const noexcept { return designWidth; }
    void setAmplitudeEnvelopeModel (std::int32_t model);

    /** Ends the open gestures and forgets the dragged and hovered handles; the page calls this on a
        section switch and when it is hidden.
    */
    void stopEditing();

    /** The page's tick: repaints when what the plot shows may have changed since the last tick (a
        parameter value, the sample rate, or voices on the plot, which move while they sound and
        fade after they end), so an idle page paints nothing. Size, plot, language and handle
        changes repaint where they happen.
    */
    void repaintIfChanged();

    /** Ends the open change gestures and the drag. */
    void endGestures();

    /** The clock of the trace ages and fades, in ms; juce::Time::getMillisecondCounterHiRes unless
        a test drives its own.
    */
    void setClock (std::function<double()> newClock);

    //==============================================================================
    /** The envelope record of the current mode from the parameters as they are now. */
    PlotEnvelope currentPlotEnvelope() const;

    /** The handle under a position (0 = none, and always in modes 2 to 5): Control alone reaches
        only the release handle, Alt alone only the attack handle, both none; within 11 design
        units, the nearest wins, ties going to the later handle. (Most Linux window managers take
        Alt with a left drag to move the window, so there the Alt choice may never arrive.)
    */
    HandleKind hitTestHandle (juce::Point<float> position, juce::ModifierKeys modifiers) const;

    /** Opens a change gesture on the parameter with that id, unless two are open or there is no
        such parameter.
    */
    void beginGestureFor (const juce::String& parameterId);

    HandleKind getDraggedHandle() const noexcept { return static_cast<HandleKind> (draggedHandle); }
    HandleKind getHoveredHandle() const noexcept { return static_cast<HandleKind> (hoveredHandle); }
    int getNumOpenGestures() const noexcept { return static_cast<int> (gestureParameters.size()); }

    /** The cached curves (key-down or single curve, key-up curve) of the last build. */
    const juce::Path& getKeyDownPath() const noexcept { return keyDownPath; }
    const juce::Path& getKeyUpPath() const noexcept { return keyUpPath; }

    /** The caption of the velocity, LFO and saturation plots, as of the last build. */
    const juce::String& getCaption() const noexcept { return caption; }

    //==============================================================================
    /** The rectangle the curves run in, for a mode at a size and scale. */
    static juce::Rectangle<float> plotAreaFor (Mode plotMode, float width, float height, float scale) noexcept;

    /** The number of curve segments for a plot width in physical pixels: 400 to 4096. */
    static int curveSegmentCount (float physicalPixelScale, float plotWidth) noexcept;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;

private:
    using CurveKey = std::array<float, curveKeySize>;
    using RoomKey = std::array<float, roomKeySize>;

    float scale() const noexcept;
    bool isEnvelopeMode() const noexcept;
    double sampleRate() const;
    juce::Font font (float height) const;

    CurveKey makeCurveKey (float width, float height, float physicalScale) const;
    void rebuildCurveGeometry (juce::Rectangle<float> plot, int segments);
    void buildEnvelopeGeometry (juce::Rectangle<float> plot, int segments);
    void buildSingleCurveGeometry (juce::Rectangle<float> plot, int segments);

    void paintLightGrid (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintEnvelope (juce::Graphics&, juce::Rectangle<float> plot);
    void paintVelocityAxes (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintVoiceDots (juce::Graphics&, juce::Rectangle<float> plot);
    void paintVelocityDots (juce::Graphics&, juce::Rectangle<float> plot);
    void paintVoiceCounter (juce::Graphics&, int count);
    void paintHandles (juce::Graphics&, juce::Rectangle<float> plot);
    void paintReverb (juce::Graphics&);
    void rebuildRoomGeometry (juce::Rectangle<float> plot, const RoomKey& key);

    void updateHover (juce::Point<float> position, juce::ModifierKeys modifiers);

    juce::AudioProcessorValueTreeState& parameters;
    ZepLookAndFeel& lookAndFeel;
    const VoiceTelemetry::Slot& traceFrame;

    std::int32_t mode = 0;
    std::int32_t amplitudeEnvelopeModel = 0;
    float designWidth = 560.0f;
    std::int32_t draggedHandle = 0;
    std::int32_t hoveredHandle = 0;
    juce::Point<float> dragStartPosition;
    PlotEnvelope dragStartEnvelope;
    float dragStartAxisMs = 10000.0f;
    std::vector<juce::RangedAudioParameter*> gestureParameters;
    std::array<RoomSample, numberOfRoomSamples> roomSamples{};
    juce::Path roomPath;
    juce::ColourGradient roomGradient;
    RoomKey roomKey{};
    bool roomKeyValid = false;
    std::int32_t roomGeometryBuilds = 0;
    juce::Path keyDownPath;
    juce::Path keyUpPath;
    PlotEnvelope plotEnvelope;
    VelocityTraceSlots traceSlots{};
    juce::String caption;
    CurveKey curveKey{};
    bool curveKeyValid = false;
    std::int32_t curveGeometryBuilds = 0;

    std::function<double()> clock;
    /** The plotted parameters' values, in the order of the curve key. */
    std::vector<const std::atomic<float>*> keyValues;
    /** Every parameter of the processor and its value at the last tick, for repaintIfChanged. */
    std::vector<juce::AudioProcessorParameter*> watchedParameters;
    std::vector<float> watchedValues;
    double watchedSampleRate = 0.0;
    bool voicesShownAtLastTick = false;
    ShowingWatcher showingWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveDisplay)
};
} // namespace zep
