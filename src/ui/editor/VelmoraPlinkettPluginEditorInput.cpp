/*
 * Turns mouse events on the instrument page into notes, parameter changes and page switches. Pixel
 * positions are first mapped to a 1000 by 660 design page, and every hit test works in those
 * units. A press is claimed by at most one target, and the state it leaves (an open knob gesture,
 * a level key direction or an active audition) tells later drags what to do and tells the release
 * that it must end that press. Releases that end no such press act as clicks on the logo, preset
 * frame or arrows. Hover state is kept here and read by the painting code.
 */
#include "engine/ParameterIds.h"
#include "ui/editor/ArtworkGeometry.h"
#include "ui/editor/PreviewOperations.h"
#include "ui/editor/VelmoraPlinkettPluginEditor.h"
#include "ui/foundation/Utf8Text.h"

#include <cstdint>
#include <iterator>

// The pointer on the instrument page: hover and cursor, the LCD level keys, the master volume
// knob, the rack knob's arpeggio, key audition, the logo, the preset frame, the instrument arrows
// and the settings button, and the cleanup when the editor is hidden or loses focus.

namespace
{
namespace ids = zep::ParameterIds;

// Boxes in design units, handed to each element lookup as its fallback.
const juce::Rectangle<float> logoBoxFallback{ 0.0f, 0.0f, 259.0f, 58.0f };
const juce::Rectangle<float> presetFrameFallback{ 382.5f, 0.0f, 235.0f, 58.0f };
const juce::Rectangle<float> closeCrossFallback{ 934.0f, 0.0f, 66.0f, 58.0f };
const juce::Rectangle<float> nameBoxFallback{ 400.0f, 87.1f, 200.0f, 45.0f };
constexpr float arrowWidth = 40.0f;

const char* const soundModuleName = "Sound Module Piano S";
const char* const rackPianoName = "Classic Rack Piano";
constexpr float soundModuleKnobMargin = 3.0f, rackPianoKnobMargin = 4.0f;

// Successive presses of the rack knob step through these MIDI notes, a C major chord closed by the
// upper C, and then start again.
constexpr int rackKnobNotes[] = { 60, 64, 67, 72 };
constexpr int rackKnobNoteCount = (int) std::size (rackKnobNotes);

// Vertical travel, in design units, that sweeps the whole normalised range: 90 units add 0.5, or
// 0.1 with Shift held.
constexpr float knobDragUnits = 180.0f, fineKnobDragUnits = 900.0f;
constexpr float wheelStep = 0.025f, fineWheelStep = 0.005f;
constexpr double lcdFirstRepeatMs = 350.0;

using zep::utf8;

// Fields that are absent read as 0, and a rectangle without width or height contains no point, so
// incomplete metadata simply never hits.
bool rectangleContains (const juce::var& object, juce::Point<float> point)
{
    if (!object.isObject())
        return false;

    return juce::Rectangle<float> ((float) object.getProperty ("x", 0.0),
                                   (float) object.getProperty ("y", 0.0),
                                   (float) object.getProperty ("width", 0.0),
                                   (float) object.getProperty ("height", 0.0))
        .contains (point);
}

// A key hit packs the velocity in the upper 32 bits and the note in the lower 32. The casts
// restore the sign of the low word, so 0xffffffff there reads as -1, which means no key. For
// example, 0x000000500000003c is note 60 with velocity 80.
int noteOf (std::int64_t keyHit) noexcept { return (int) (std::int32_t) (std::uint32_t) (keyHit & 0xffffffff); }
int velocityOf (std::int64_t keyHit) noexcept { return (int) (keyHit >> 32); }

// Expects a gesture to be open already, either the knob drag's or the one setInOneGesture makes. A
// value past either end is held at 0 or 1.
void setNormalised (juce::RangedAudioParameter* parameter, float value)
{
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
}

/** A change of the parameter in one host gesture of its own. */
void setInOneGesture (juce::RangedAudioParameter* parameter, float value)
{
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    setNormalised (parameter, value);
    parameter->endChangeGesture();
}
} // namespace

//==============================================================================
juce::Point<float> VelmoraPlinkettPluginEditor::designPointOf (const juce::MouseEvent& event) const
{
    // Undoes designTransform, each axis on its own: in an editor 1500 pixels wide the scale is
    // 1.5, so pixel 750 becomes 500. The lower limit of 0.001 avoids a division by zero while the
    // editor has no size. Both functions must keep the same 1000 by 660 page, or clicks drift away
    // from what is drawn.
    return { event.position.x / juce::jmax ((float) getWidth() / 1000.0f, 0.001f),
             event.position.y / juce::jmax ((float) getHeight() / 660.0f, 0.001f) };
}

void VelmoraPlinkettPluginEditor::repaintArtwork() { repaintDesignArea (getDisplayedInstrumentArea(), 0.0f); }

bool VelmoraPlinkettPluginEditor::instrumentArrowsActive() const
{
    // The arrows fade out as the reveal progresses, so they take clicks only when it rests at
    // exactly 0.
    return getControlPanelPage() == 0 && !revealAnimating && revealValue == 0.0f;
}

juce::Rectangle<float> VelmoraPlinkettPluginEditor::logoBox()
{
    return mainDocument.getElementBounds (utf8 ("logo点击判定框"), logoBoxFallback);
}

juce::Rectangle<float> VelmoraPlinkettPluginEditor::presetFrame()
{
    return mainDocument.getElementBounds (utf8 ("预设边框"), presetFrameFallback);
}

juce::Rectangle<float> VelmoraPlinkettPluginEditor::closeCrossBox()
{
    return mainDocument.getElementBounds (utf8 ("叉号点击判定框"), closeCrossFallback);
}

// The strip directly left of the name box and as tall as it. With the fallback box it spans x from
// 360 to 400, and the next arrow spans 600 to 640.
juce::Rectangle<float> VelmoraPlinkettPluginEditor::previousInstrumentArrowBounds()
{
    const auto name = mainDocument.getElementBounds (utf8 ("矩形"), nameBoxFallback);
    return { name.getX() - arrowWidth, name.getY(), arrowWidth, name.getHeight() };
}

juce::Rectangle<float> VelmoraPlinkettPluginEditor::nextInstrumentArrowBounds()
{
    const auto name = mainDocument.getElementBounds (utf8 ("矩形"), nameBoxFallback);
    return { name.getRight(), name.getY(), arrowWidth, name.getHeight() };
}

//==============================================================================
bool VelmoraPlinkettPluginEditor::rackPianoKnobHitAt (juce::Point<float> p) const
{
    return currentArtworkName() == rackPianoName
           && zep::masterVolumeKnobBounds (classicRackPianoArtwork, getDisplayedInstrumentArea())
                  .expanded (rackPianoKnobMargin)
                  .contains (p);
}

// True for the knob of either artwork that has one, the rack piano included. Code that treats the
// rack piano differently must ask rackPianoKnobHitAt first.
bool VelmoraPlinkettPluginEditor::masterKnobHitAt (juce::Point<float> p) const
{
    if (rackPianoKnobHitAt (p))
        return true;

    return currentArtworkName() == soundModuleName
           && zep::masterVolumeKnobBounds (soundModulePianoArtwork, getDisplayedInstrumentArea())
                  .expanded (soundModuleKnobMargin)
                  .contains (p);
}

// Returns -1 for the down key, 1 for the up key and 0 for neither, which is also the step
// direction that pressLcdLevelKey takes.
int VelmoraPlinkettPluginEditor::lcdLevelKeyAt (juce::Point<float> p) const
{
    if (currentArtworkName() != soundModuleName)
        return 0;

    // The key rectangles are stored in the artwork's own coordinates, so the point goes back
    // through the inverse of the transform that fits the artwork into its area.
    const auto& document = soundModulePianoArtwork;
    const auto local =
        p.transformedBy (zep::artworkFitTransform (document.artBounds, getDisplayedInstrumentArea()).inverted());
    const auto& metadata = document.document.getProperty ("metadata", {});

    if (rectangleContains (metadata.getProperty ("levelDownKey", {}), local))
        return -1;

    if (rectangleContains (metadata.getProperty ("levelUpKey", {}), local))
        return 1;

    return 0;
}

bool VelmoraPlinkettPluginEditor::artworkKeyAt (juce::Point<float> p) const
{
    return noteOf (artworkDocument().findKeyAt (p, getDisplayedInstrumentArea())) >= 0;
}

//==============================================================================
void VelmoraPlinkettPluginEditor::auditionKeyAt (juce::Point<float> p)
{
    const auto hit = artworkDocument().findKeyAt (p, getDisplayedInstrumentArea());
    // Every miss becomes -1, so moving between two spots without a key counts as no change.
    const auto note = juce::jmax (-1, noteOf (hit));

    // A drag calls this for each movement; without this test a held key would be struck again
    // every time.
    if (note == heldAuditionNote)
        return;

    // The old note is let go before the next one starts, so a drag across the keys holds one note
    // at a time. Sliding off the keys stops here with nothing new queued.
    if (heldAuditionNote >= 0)
        instrumentProcessor.queuePreviewNote (-1, 0);

    heldAuditionNote = note;

    // The processor marks the key feed's last preview time with the note-on.
    if (note >= 0)
        instrumentProcessor.queuePreviewNote (note, velocityOf (hit));
}

void VelmoraPlinkettPluginEditor::beginMasterKnobDrag (juce::Point<float> p)
{
    auto* master = parameter (ids::masterOutputDb);

    if (master == nullptr)
        return;

    // The drag works from this starting point and value instead of adding up small moves, so
    // rounding does not accumulate. With no parameter the flag stays clear and mouseDrag leaves
    // the knob alone.
    masterKnobGestureOpen = true;
    masterKnobDragStart = p;
    masterKnobStartValue = master->getValue();
    master->beginChangeGesture();
}

void VelmoraPlinkettPluginEditor::pressLcdLevelKey (int direction)
{
    releaseAuditionNote();

    auto* gain = parameter (ids::preDacGain);

    if (gain == nullptr)
        return;

    // A non-zero direction marks the key as held: mouseUp looks for it, and the overlay darkens
    // that key.
    lcdLevelDirection = direction;
    gain->beginChangeGesture();
    stepLcdLevel();
    // The first step happens at once; this time, 350 ms ahead, is when the next one falls due.
    nextLcdRepeatMs = clock() + lcdFirstRepeatMs;
}

// One press does two jobs: it opens a volume drag and sounds the next note of the chord.
void VelmoraPlinkettPluginEditor::pressRackPianoKnob (juce::Point<float> p)
{
    releaseAuditionNote();
    beginMasterKnobDrag (p);

    // The index is limited before the array is read, then advanced with wrap-around, so 3 is
    // followed by 0.
    const auto note = rackKnobNotes[juce::jlimit (0, rackKnobNoteCount - 1, rackKnobNoteIndex)];
    rackKnobNoteIndex = (rackKnobNoteIndex + 1) % rackKnobNoteCount;
    heldAuditionNote = note;
    auditionActive = true;
    // Keeps mouseDrag from moving the note to the key under the pointer, and gives the knob its
    // pressed tint.
    heldNoteFromRackKnob = true;
    zep::pushPreviewNoteOn (instrumentProcessor, note);
    keyLights.update (instrumentProcessor.getKeyActivityFeed(), clock());
    repaintArtwork();
}

void VelmoraPlinkettPluginEditor::stepCategory (int direction)
{
    const auto n = (int) categories.size();

    if (n == 0)
        return;

    // Adding n keeps the sum from going negative before the remainder is taken. With 5 categories,
    // stepping back from 0 gives (0 + 5 - 1) % 5 = 4, and stepping on from 4 gives 10 % 5 = 0. An
    // index out of range is first pulled to the nearest valid one.
    programCategory = (juce::jlimit (0, n - 1, programCategory) + n + (direction < 0 ? -1 : 1)) % n;

    // An empty category becomes the current one, but the program stays as it was.
    if (const auto& entries = categories[(size_t) programCategory].entries; !entries.empty())
        selectProgram (entries.front().programIndex);

    repaint();
}

void VelmoraPlinkettPluginEditor::handleDeviceSettingsClick()
{
    releaseAuditionNote();

    if (deviceSettingsCallback)
        deviceSettingsCallback();
}

//==============================================================================
void VelmoraPlinkettPluginEditor::updateHover (juce::Point<float> p)
{
    const auto browserShown = isPresetBrowserVisible();
    const auto lcd = aboutPageShown || browserShown ? 0 : lcdLevelKeyAt (p);

    if (lcd != lcdKeyHover)
    {
        lcdKeyHover = lcd;
        repaintArtwork();
    }

    if (updateAboutLinkHover (p))
        repaint();

    // The values are shared with the painting code: 1 is the logo, 2 the close cross, 3 the master
    // knob and 0 nothing.
    auto target = 0;

    if (aboutPageShown && closeCrossBox().contains (p))
        target = 2;
    else if (!aboutPageShown && logoBox().contains (p))
        target = 1;
    else if (!aboutPageShown && !browserShown && masterKnobHitAt (p))
        target = 3;

    if (target != hoverTarget)
    {
        hoverTarget = target;
        repaint();
    }

    // The hand cursor is decided apart from hoverTarget because it also covers keys, arrows, links
    // and the preset frame, which have no hover target.
    auto hand = false;

    if (browserShown)
        hand = false;
    else if (aboutPageShown)
        hand = closeCrossBox().contains (p) || findAboutLinkAt (p).isNotEmpty();
    else
        hand = logoBox().contains (p) || presetFrame().contains (p)
               || (instrumentArrowsActive()
                   && (previousInstrumentArrowBounds().contains (p) || nextInstrumentArrowBounds().contains (p)))
               || masterKnobHitAt (p) || lcd != 0 || artworkKeyAt (p);

    setMouseCursor (hand ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void VelmoraPlinkettPluginEditor::mouseMove (const juce::MouseEvent& event) { updateHover (designPointOf (event)); }

void VelmoraPlinkettPluginEditor::mouseExit (const juce::MouseEvent&)
{
    if (lcdKeyHover != 0)
    {
        lcdKeyHover = 0;
        repaintArtwork();
    }

    if (clearAboutLinkHover())
        repaint();

    if (hoverTarget != 0)
    {
        hoverTarget = 0;
        repaint();
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

// The order of the tests decides who owns the press. The logo, preset frame and arrows are absent
// because they respond to the release.
void VelmoraPlinkettPluginEditor::mouseDown (const juce::MouseEvent& event)
{
    const auto p = designPointOf (event);

    if (aboutPageShown)
    {
        handleAboutPress (event, p);
        return;
    }

    if (!event.mods.isLeftButtonDown() || isPresetBrowserVisible())
        return;

    if (const auto key = lcdLevelKeyAt (p); key != 0)
    {
        pressLcdLevelKey (key);
        return;
    }

    // Must come before the general knob test, which would also match here and start a drag without
    // a note.
    if (rackPianoKnobHitAt (p))
    {
        pressRackPianoKnob (p);
        return;
    }

    if (masterKnobHitAt (p))
    {
        releaseAuditionNote();
        beginMasterKnobDrag (p);
        return;
    }

    if (artworkKeyAt (p))
    {
        releaseAuditionNote();
        // Set before the first note so that drags can carry it to other keys and the release knows
        // there is an audition to end.
        auditionActive = true;
        auditionKeyAt (p);
    }
}

void VelmoraPlinkettPluginEditor::mouseDrag (const juce::MouseEvent& event)
{
    const auto p = designPointOf (event);

    if (masterKnobGestureOpen)
    {
        const auto units = event.mods.isShiftDown() ? fineKnobDragUnits : knobDragUnits;
        // Up is positive because y grows downwards. From a start of 0.5, 36 units up gives 0.7, or
        // 0.54 with Shift.
        setNormalised (parameter (ids::masterOutputDb), masterKnobStartValue + (masterKnobDragStart.y - p.y) / units);
        repaintArtwork();
    }
    else if (auditionActive && !heldNoteFromRackKnob)
    {
        auditionKeyAt (p);
    }
}

void VelmoraPlinkettPluginEditor::mouseUp (const juce::MouseEvent& event)
{
    const auto p = designPointOf (event);

    // Letting go after a drag must not also click whatever lies under the pointer, so this returns
    // before the click targets.
    if (masterKnobGestureOpen || lcdLevelDirection != 0 || auditionActive)
    {
        releaseAuditionNote();
        updateHover (p);
        repaintArtwork();
        return;
    }

    if (aboutPageShown)
    {
        handleAboutRelease (p);
        return;
    }

    if (logoBox().contains (p))
    {
        hoverTarget = 0;
        setAboutPageShown (true);
    }
    else if (presetFrame().contains (p))
    {
        openPresetBrowser();
    }
    else if (instrumentArrowsActive())
    {
        if (previousInstrumentArrowBounds().contains (p))
            stepCategory (-1);
        else if (nextInstrumentArrowBounds().contains (p))
            stepCategory (1);
    }
}

void VelmoraPlinkettPluginEditor::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto p = designPointOf (event);

    if (aboutPageShown || isPresetBrowserVisible() || !masterKnobHitAt (p))
        return;

    // The framework delivers the double click after the second release; should a press still
    // hold the knob, its gesture ends first so the host never sees two at once.
    endOpenGestures();

    // The target is 0 in the parameter's own units, converted because the host is given normalised
    // values.
    if (auto* master = parameter (ids::masterOutputDb))
        setInOneGesture (master, master->convertTo0to1 (0.0f));

    repaintArtwork();
}

void VelmoraPlinkettPluginEditor::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const auto p = designPointOf (event);

    // Events the knob does not use go to the base class, which passes them to the parent. Inertial
    // events are among them, so the knob does not run on after the fingers lift.
    if (aboutPageShown || isPresetBrowserVisible() || !masterKnobHitAt (p) || wheel.deltaY == 0.0f || wheel.isInertial)
    {
        juce::Component::mouseWheelMove (event, wheel);
        return;
    }

    if (auto* master = parameter (ids::masterOutputDb))
    {
        // Only the sign of deltaY counts, so each event is one step whatever its size: 0.5 becomes
        // 0.525, or 0.505 with Shift.
        const auto step = (wheel.deltaY > 0.0f ? 1.0f : -1.0f) * (event.mods.isShiftDown() ? fineWheelStep : wheelStep);
        setInOneGesture (master, master->getValue() + step);
    }

    repaintArtwork();
}

void VelmoraPlinkettPluginEditor::visibilityChanged()
{
    // A hidden editor may never get the mouseUp that ends a held note. The check also covers a
    // hidden parent.
    if (!isShowing())
        releaseAuditionNote();
}

void VelmoraPlinkettPluginEditor::focusLost (FocusChangeType) { handleFocusLost(); }

//==============================================================================
void VelmoraPlinkettPluginEditor::DeviceSettingsButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The button is drawn in units where its height is 26, so a 200 by 52 pixel button has scale 2
    // and is 100 units wide.
    const auto s = (float) getHeight() / 26.0f;

    if (s <= 0.0f)
        return;

    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::scale (s));
    const auto w = (float) getWidth() / s;

    g.setColour (juce::Colour (down ? 0xff34383cu : (highlighted ? 0xff2c3034u : 0xff222529u)));
    g.fillRoundedRectangle (0.0f, 0.0f, w, 26.0f, 4.0f);

    const auto icon = juce::Colour (highlighted ? 0xffff554cu : 0xffbdc4cau);
    g.setColour (icon);

    for (const auto y : { 7.0f, 13.0f, 19.0f })
        g.drawLine (7.0f, y, 21.0f, y, 1.0f);

    // The handles sit centred on the three lines, left, right and left, and form a slider icon.
    g.fillRoundedRectangle (9.5f, 5.0f, 3.0f, 4.0f, 1.0f);
    g.fillRoundedRectangle (14.5f, 11.0f, 3.0f, 4.0f, 1.0f);
    g.fillRoundedRectangle (9.5f, 17.0f, 3.0f, 4.0f, 1.0f);

    const auto language = lookAndFeel.language;
    const auto label = language == static_cast<int> (zep::UiLanguage::chinese)    ? utf8 ("设置")
                       : language == static_cast<int> (zep::UiLanguage::japanese) ? utf8 ("設定")
                                                                                  : juce::String ("Settings");
    g.setFont (lookAndFeel.makeFont (zep::ZepLookAndFeel::arimo, false, false, 13.0f));
    // The label starts right of the icon, which ends at 21, and stops 4 units short of the
    // button's edge.
    g.drawText (label, juce::Rectangle<float> (27.0f, 0.0f, w - 31.0f, 26.0f), juce::Justification::centred, true);
}
