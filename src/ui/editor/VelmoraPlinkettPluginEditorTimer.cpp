/*
 * Runs the editor's periodic work: each timer tick pulls meter levels, parameter values and the
 * current program from the processor, compares them with what was last shown, and repaints where
 * something moved. Positions are kept in a design space 1000 units wide and 660 high and scaled to
 * pixels when a repaint is requested. A change of program goes through syncWithProcessorProgram,
 * which also refreshes the browser's markers and the envelope model of the control panel. Held
 * notes and open parameter gestures are shared state that has to be closed before the program
 * changes or the focus goes, so those paths call releaseAuditionNote.
 */
#include "engine/ParameterIds.h"
#include "ui/editor/Easing.h"
#include "ui/editor/VelmoraPlinkettPluginEditor.h"

#include <cmath>

namespace
{
namespace ids = zep::ParameterIds;

constexpr double revealMs = 280.0;
constexpr double lcdRepeatMs = 80.0;
constexpr float keyLightMargin = 3.0f;

struct NamedArea
{
    const char* artwork;
    juce::Rectangle<float> area;
};

// Design units, as x, y, width, height. Each area is centred on x = 500, the middle of the design:
// for "BF-528", 267.25 + 465.5 / 2 = 500. A new entry must match the artwork name exactly, or
// defaultInstrumentArea is used.
const NamedArea instrumentAreas[] = {
    { "BF-528", { 267.25f, 154.5f, 465.5f, 171.0f } },
    { "26100", { 245.0f, 144.0f, 510.0f, 188.0f } },
    { "Model B", { 260.0f, 142.0f, 480.0f, 192.0f } },
    { "Sound Module Piano S", { 230.0f, 185.5f, 540.0f, 109.0f } },
    { "Classic Rack Piano", { 193.0f, 184.0f, 614.0f, 113.0f } },
};
const juce::Rectangle<float> defaultInstrumentArea{ 255.0f, 150.0f, 490.0f, 180.0f };
} // namespace

//==============================================================================
juce::Rectangle<float> VelmoraPlinkettPluginEditor::instrumentAreaFor (const juce::String& artworkName)
{
    for (const auto& named : instrumentAreas)
        if (artworkName == named.artwork)
            return named.area;

    return defaultInstrumentArea;
}

juce::Rectangle<float> VelmoraPlinkettPluginEditor::getInstrumentArea() const
{
    return instrumentAreaFor (currentArtworkName());
}

juce::Rectangle<float> VelmoraPlinkettPluginEditor::getDisplayedInstrumentArea() const
{
    const auto area = getInstrumentArea();
    const auto r = revealValue;
    const auto w = area.getWidth() + (0.9f * area.getWidth() - area.getWidth()) * r;
    const auto h = area.getHeight() + (0.9f * area.getHeight() - area.getHeight()) * r;
    const auto x = area.getX() + (500.0f - 0.45f * area.getWidth() - area.getX()) * r;
    const auto y = area.getY() + (169.0f - 0.45f * area.getHeight() - area.getY()) * r;
    return { x, y, w, h };
}

void VelmoraPlinkettPluginEditor::repaintDesignArea (juce::Rectangle<float> area, float margin)
{
    // The smallest whole-pixel rectangle around the area: rounding the edges separately could
    // leave the last column or row of a partial repaint out.
    const auto sx = (float) getWidth() / 1000.0f, sy = (float) getHeight() / 660.0f;
    // The margin is added in design units, before scaling: at 1500 pixels wide, a margin of 3
    // becomes 4.5 pixels. The intersection keeps the result inside the editor.
    const auto pixels = area.expanded (margin)
                            .transformedBy (juce::AffineTransform::scale (sx, sy))
                            .getSmallestIntegerContainer()
                            .getIntersection (getLocalBounds());

    if (pixels.getWidth() > 0 && pixels.getHeight() > 0)
        repaint (pixels);
}

//==============================================================================
void VelmoraPlinkettPluginEditor::timerCallback()
{
    syncAboutSecretVisibility();

    auto& telemetry = instrumentProcessor.getVoiceTelemetry();

    // Without a louder new peak, the shown one falls to 91% per tick, so it drops below half after
    // eight ticks. The fall therefore depends on the timer rate, not on elapsed time.
    float peaks[2];

    for (int channel = 0; channel < 2; ++channel)
        peaks[channel] = std::max (masterOutputSlider.displayedPeaks[channel] * 0.91f, telemetry.takePeak (channel));

    masterOutputSlider.setDisplayedPeaks (peaks[0], peaks[1]);

    if (presetBrowser.isVisible())
        updateDemoIndicator();

    syncWithProcessorProgram (false);

    const auto now = clock();

    if (lcdLevelDirection != 0 && now >= nextLcdRepeatMs)
    {
        stepLcdLevel();
        // The next step is timed from now rather than from the missed deadline, so a late tick
        // gives one step and not a burst of them.
        nextLcdRepeatMs = now + lcdRepeatMs;
    }

    updateRackMeter (now);
    repaintArtworkIfOutputMoved();

    if (revealAnimating)
    {
        // Advancing comes first so that the layout and the panel get this tick's values. The last
        // tick clears revealAnimating in here, yet the rest of the block still runs and lays out
        // the final position.
        advanceRevealAnimation (now);
        resized();
        controlPanel.setRevealProgress (revealProgress);
        updateChildVisibility();
        repaint();
    }

    // The update stands first in the condition so that the key lights keep following the feed
    // while the about page is shown; only the repaint is held back.
    if (keyLights.update (instrumentProcessor.getKeyActivityFeed(), now) && !aboutPageShown)
        repaintDesignArea (getDisplayedInstrumentArea(), keyLightMargin);

    controlPanel.timerCallback();
}

void VelmoraPlinkettPluginEditor::updateDemoIndicator()
{
    const auto& request = instrumentProcessor.getDemoSongRequest();
    presetBrowser.setDemoPlaybackState (
        zep::DemoSongRequest::isPreviewSongBusy (request.getWord(), request.getAcknowledgedWord()),
        request.getProgress());
}

void VelmoraPlinkettPluginEditor::advanceRevealAnimation (double nowMs)
{
    const auto t = (float) juce::jlimit (0.0, 1.0, (nowMs - revealStartMs) / revealMs);
    revealProgress = zep::smootherstep (t);
    // The progress runs from 0 to 1 in either direction, while the value travels from revealFrom
    // to revealTarget.
    revealValue = revealFrom + (revealTarget - revealFrom) * revealProgress;

    if (t >= 1.0f)
    {
        // Sets the target exactly, as the blend above can miss it by a rounding error.
        revealValue = revealTarget;
        revealAnimating = false;
    }
}

void VelmoraPlinkettPluginEditor::updateRackMeter (double nowMs)
{
    auto& telemetry = instrumentProcessor.getVoiceTelemetry();

    if (currentArtworkName() != "Sound Module Piano S" || aboutPageShown)
    {
        telemetry.setRackMeterWanted (false);
        rackMeter.reset();
    }
    else
    {
        telemetry.setRackMeterWanted (true);
        const auto level = telemetry.takeRackLevel();
        // With no earlier tick to measure from, one sixtieth of a second is assumed.
        const auto dt = lastTickMs > 0.0 ? (nowMs - lastTickMs) / 1000.0 : 1.0 / 60.0;
        const auto shownBars = rackMeter.litBars();
        const auto shownPeak = rackMeter.peakMarkerBar();
        rackMeter.advance (level, dt);

        // The meter advances on each tick here, but the artwork is repainted only when a whole bar
        // or the peak marker changes.
        if (rackMeter.litBars() != shownBars || rackMeter.peakMarkerBar() != shownPeak)
            repaintDesignArea (getDisplayedInstrumentArea(), 0.0f);
    }

    // Kept up to date for other artworks too, so returning to the rack does not feed the meter one
    // long time step.
    lastTickMs = nowMs;
    getProperties().set ("zepRackMeterBars", rackMeter.litBars());
}

void VelmoraPlinkettPluginEditor::repaintArtworkIfOutputMoved()
{
    // The artwork shows the master volume (an indicator or a knob) and the rack display the pre-DAC
    // level; the host, the bottom slider or a page can move either without touching the artwork.
    auto* master = parameter (ids::masterOutputDb);
    auto* gain = parameter (ids::preDacGain);
    const auto masterValue = master != nullptr ? master->getValue() : 0.0f;
    const auto preDacValue = gain != nullptr ? gain->getValue() : 0.0f;

    if (masterValue == shownMasterValue && preDacValue == shownPreDacValue)
        return;

    shownMasterValue = masterValue;
    shownPreDacValue = preDacValue;

    if (!aboutPageShown)
        repaintArtwork();
}

//==============================================================================
bool VelmoraPlinkettPluginEditor::differsFromBaseline (const std::vector<BaselineValue>& baseline,
                                                       int standardPitchInputMode)
{
    // Only the tuning parameter that the input mode selects counts as a change: in mode 1, a moved
    // standardPitchA4Hz marks the preset as modified and a moved standardPitchCents does not.
    const juce::StringRef shownTuning = standardPitchInputMode == 0   ? ids::standardPitchCents
                                        : standardPitchInputMode == 1 ? ids::standardPitchA4Hz
                                        : standardPitchInputMode == 2 ? ids::standardPitchCrystalKHz
                                                                      : "";
    // Moving any of these leaves the preset unmodified.
    static const juce::StringArray skipped{
        ids::aboutSecretEnabled, ids::masterOutputDb, ids::outputLimiterEnabled, ids::outputLimiterThresholdDb
    };
    static const juce::StringArray tuning{ ids::standardPitchCents,
                                           ids::standardPitchA4Hz,
                                           ids::standardPitchCrystalKHz };

    // Every tick walks the whole baseline: the names are looked at only for values that moved.
    for (const auto& entry : baseline)
    {
        // Both values are normalised to 0..1, and the small tolerance keeps rounding from counting
        // as an edit.
        if (entry.parameter == nullptr || std::abs (entry.parameter->getValue() - entry.normalisedValue) <= 1.0e-7f)
            continue;

        const auto& id = entry.parameter->getParameterID();

        if (!skipped.contains (id) && (!tuning.contains (id) || id == shownTuning))
            return true;
    }

    return false;
}

void VelmoraPlinkettPluginEditor::syncWithProcessorProgram (bool force)
{
    bool modified;

    {
        // The lock covers just the comparison, since savePresetFile replaces the baseline under
        // the same lock; it is released before any component is updated.
        const juce::ScopedLock lock (instrumentProcessor.getStateLock());
        auto* modeParameter = parameter (ids::standardPitchInputMode);
        const auto mode = modeParameter != nullptr
                              ? juce::roundToInt (modeParameter->convertFrom0to1 (modeParameter->getValue()))
                              : -1;
        modified = differsFromBaseline (instrumentProcessor.getParameterBaseline(), mode);
    }

    if (modified != modifiedSincePreset)
    {
        modifiedSincePreset = modified;
        presetBrowser.setModifiedMarker (modified);
        repaint();
    }

    const auto count = instrumentProcessor.getNumPrograms();
    const auto program = currentHostProgram();

    // The modified marker above is refreshed on each call, while the rest runs only for a new
    // program or when forced, as after a preset file is opened or saved.
    if (!force && program == followedProgram)
        return;

    releaseAuditionNote();
    followedProgram = program;
    presetBrowser.setCurrentProgramMarker (program);

    auto envelopeModel = 0;

    if (program >= 0 && program < count)
        envelopeModel = static_cast<int> (instrumentProcessor.getPresetLibrary()
                                              .getProfile (instrumentProcessor.libraryProgramForHostProgram (program))
                                              .sampleMapping.amplitudeEnvelopeModel);

    if (controlPanel.getNumPages() > 1)
        controlPanel.getPage (1).setAmplitudeEnvelopeModel (envelopeModel);

    auto listed = false;

    // The search does not stop at a match, so a program listed in several categories ends up with
    // the last of them.
    for (int index = 0; index < (int) categories.size(); ++index)
    {
        for (const auto& entry : categories[(size_t) index].entries)
        {
            if (entry.programIndex == program)
            {
                programCategory = index;
                listed = true;
            }
        }
    }

    if (!listed && !autoSelectedFirstProgram && !categories.empty() && !categories.front().entries.empty())
    {
        // Set before selecting, so this fallback to the first listed program happens at most once
        // per editor. followedProgram still holds the old number, which lets a later tick pick up
        // the new one.
        autoSelectedFirstProgram = true;
        selectProgram (categories.front().entries.front().programIndex);
    }

    repaint();
}

// Safe to call repeatedly: each flag is cleared before its gesture is ended, so a gesture is not
// ended twice. A nonzero lcdLevelDirection also drives the repeat in timerCallback, so clearing it
// stops the stepping.
void VelmoraPlinkettPluginEditor::endOpenGestures()
{
    if (masterKnobGestureOpen)
    {
        masterKnobGestureOpen = false;

        if (auto* master = parameter (ids::masterOutputDb))
            master->endChangeGesture();
    }

    if (lcdLevelDirection != 0)
    {
        lcdLevelDirection = 0;

        if (auto* gain = parameter (ids::preDacGain))
            gain->endChangeGesture();
    }
}

void VelmoraPlinkettPluginEditor::releaseAuditionNote()
{
    endOpenGestures();

    // A negative heldAuditionNote means nothing is held, and then no release is queued.
    if (heldAuditionNote >= 0)
        instrumentProcessor.queuePreviewNote (-1, 0);

    heldAuditionNote = -1;
    auditionActive = false;
    heldNoteFromRackKnob = false;
}

void VelmoraPlinkettPluginEditor::selectProgram (int hostProgram)
{
    releaseAuditionNote();

    // An index out of range leaves the program alone, though the held note has already been
    // released.
    if (hostProgram >= 0 && hostProgram < instrumentProcessor.getNumPrograms())
        instrumentProcessor.setCurrentProgram (hostProgram);
}

void VelmoraPlinkettPluginEditor::stepLcdLevel()
{
    if (auto* gain = parameter (ids::preDacGain))
    {
        // Steps in the parameter's own units and clamps to 0..1 before converting back: 0.995
        // going up gives 1.0, not 1.005. At one step per 80 ms, the full range takes at least
        // about eight seconds.
        const auto value =
            juce::jlimit (0.0f, 1.0f, gain->convertFrom0to1 (gain->getValue()) + (float) lcdLevelDirection * 0.01f);
        gain->setValueNotifyingHost (gain->convertTo0to1 (value));
    }

    repaintDesignArea (getDisplayedInstrumentArea(), 0.0f);
}

void VelmoraPlinkettPluginEditor::syncAboutSecretVisibility()
{
    auto* secret = parameter (ids::aboutSecretEnabled);
    const auto visible = aboutPageShown && secret != nullptr && secret->getValue() >= 0.5f;

    if (visible != aboutSecretVisible)
    {
        aboutSecretVisible = visible;
        repaint();
    }

    getProperties().set ("zepAboutSecretVisible", visible);
}

// A note or gesture still held when the focus goes is ended here, without waiting for a key or
// button release.
void VelmoraPlinkettPluginEditor::handleFocusLost()
{
    clearAboutPressedLink();
    releaseAuditionNote();
    repaintDesignArea (getDisplayedInstrumentArea(), 0.0f);
}
