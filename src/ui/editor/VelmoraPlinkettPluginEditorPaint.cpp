/*
 * Paints the editor from back to front on a 1000 by 660 design page: backdrop, instrument artwork,
 * main page controls, about page, and last the bars, logo and preset name. The backdrop and the
 * body of a resting artwork can come from cached images, while keys and lights are drawn afresh on
 * each repaint. Which artwork and names appear follows from followedProgram, looked up in the
 * category list. Hover and press state left by the mouse handlers selects highlights and tints, so
 * a change there needs a repaint to show.
 */
#include "engine/ParameterIds.h"
#include "processor/PresetTranslations.h"
#include "ui/editor/ArtworkGeometry.h"
#include "ui/editor/Easing.h"
#include "ui/editor/VelmoraPlinkettPluginEditor.h"
#include "ui/foundation/Utf8Text.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
namespace ids = zep::ParameterIds;

/** The brand's wordmark, drawn for the artwork "SorvelleWordmark". */
const char* const wordmarkText = "Sorvelle";

using zep::utf8;

// Absent fields read as 0. Callers test isObject first, since a missing object would give an empty
// rectangle at the origin.
juce::Rectangle<float> rectangleOf (const juce::var& object)
{
    return { (float) object.getProperty ("x", 0.0),
             (float) object.getProperty ("y", 0.0),
             (float) object.getProperty ("width", 0.0),
             (float) object.getProperty ("height", 0.0) };
}

/** The name of a category or preset in a language, English when that one is empty. */
juce::String nameIn (int language, const juce::String& en, const juce::String& zh, const juce::String& ja)
{
    // Language 1 is Chinese and 2 is Japanese; any other value gives English.
    const auto& chosen = language == 1 ? zh : (language == 2 ? ja : en);
    return chosen.isNotEmpty() ? chosen : en;
}
} // namespace

//==============================================================================
juce::String VelmoraPlinkettPluginEditor::currentArtworkName() const
{
    return zep::artworkNameForProgram (categories, followedProgram);
}

// Returns one of the editor's own documents by reference, so callers need no null check.
const zep::VectorDocument& VelmoraPlinkettPluginEditor::artworkDocument() const
{
    const auto name = currentArtworkName();

    if (name == "Model X2")
        return modelX2Artwork;
    if (name == "Model B")
        return modelBArtwork;
    if (name == "26100")
        return ga26100Artwork;
    if (name == "BF-528")
        return bf528Artwork;
    if (name == "Classic Rack Piano")
        return classicRackPianoArtwork;
    if (name == "Sound Module Piano S")
        return soundModulePianoArtwork;
    // These two are drawn as plain text, but the mouse code still asks for a document to search
    // for keys.
    if (name == "NoArtwork" || name == "SorvelleWordmark")
        return noInstrumentArtwork;

    // A name that matches none of the above also gets this artwork.
    return modelX1Artwork;
}

juce::String VelmoraPlinkettPluginEditor::presetDisplayName() const
{
    // The first entry with the program wins if several categories list it.
    for (const auto& category : categories)
        for (const auto& entry : category.entries)
            if (entry.programIndex == followedProgram)
                return nameIn (lookAndFeel.language, entry.nameEn, entry.nameZh, entry.nameJa);

    // A program that no entry lists shows the first entry's English name, whatever the language.
    if (!categories.empty() && !categories.front().entries.empty())
        return categories.front().entries.front().nameEn;

    return "Unavailable";
}

// Prefers the name of the entry's model, found by id in the translation table, and falls back to
// the current category's name. The result therefore can differ between presets of one category.
juce::String VelmoraPlinkettPluginEditor::instrumentName() const
{
    const auto language = lookAndFeel.language;
    juce::String name;

    if (const auto* models = zep::presetTranslations().getProperty ("categories", {}).getArray())
    {
        for (const auto& category : categories)
        {
            for (const auto& entry : category.entries)
            {
                if (entry.programIndex != followedProgram || entry.modelId.isEmpty())
                    continue;

                for (const auto& model : *models)
                {
                    if (model.getProperty ("id", {}).toString() == entry.modelId)
                    {
                        name = zep::stringAtIndex (model.getProperty ("names", {}), language);
                        break;
                    }
                }

                // An unknown model id or an empty name does not end the search; a later entry for
                // the same program may still supply one.
                if (name.isNotEmpty())
                    return zep::translateUiText (name, language);
            }
        }
    }

    if (categories.empty())
        return zep::translateUiText ("Model X", language);

    // The index is held inside the list before use, so a stale or negative category cannot read
    // past its ends.
    const auto& category = categories[(size_t) juce::jlimit (0, (int) categories.size() - 1, programCategory)];
    return zep::translateUiText (nameIn (language, category.nameEn, category.nameZh, category.nameJa), language);
}

//==============================================================================
void VelmoraPlinkettPluginEditor::paint (juce::Graphics& g)
{
    // The background, and the body of the artwork while it is not sliding, come from images drawn
    // once; a repaint copies their pixels and draws the keys, the lights and the rest over them.
    const auto artworkInLayer = !revealAnimating;
    // One painter serves both the cached and the direct path, so the two cannot drift apart.
    const auto paintLayer = [this, artworkInLayer] (juce::Graphics& layer) { paintBackdrop (layer, artworkInLayer); };

    // While the artwork slides its place changes from frame to frame, so only the background is
    // cached. At rest the artwork body joins the cached image, whose key tells when to redraw it.
    if (!layerCaching)
        paintLayer (g);
    else if (artworkInLayer)
        artworkLayer.draw (g, getWidth(), getHeight(), artworkLayerKey(), paintLayer);
    else
        backgroundLayer.draw (g, getWidth(), getHeight(), {}, paintLayer);

    // The clip is set in pixels and so must come before the transform; everything after it is in
    // design units.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (getLocalBounds());
    g.addTransform (designTransform());

    using Part = zep::VectorDocument::FittedPart;
    // A resting body is already in the layer below, so only the moving parts are added. A sliding
    // artwork is in no layer and is drawn whole.
    paintArtwork (g, artworkInLayer ? Part::keysAndLights : Part::whole);

    paintMainPage (g);

    // Drawn before the bars, logo and preset name, which therefore stay visible above the about
    // page.
    if (aboutPageShown)
        paintAboutLayer (g);

    const zep::VectorDocument::RenderOptions plain;
    mainDocument.drawElement (g, utf8 ("顶栏"), lookAndFeel, plain);
    mainDocument.drawElement (g, utf8 ("底栏"), lookAndFeel, plain);

    // The click boxes double as hover highlights and need drawHidden to appear.
    zep::VectorDocument::RenderOptions hidden;
    hidden.drawHidden = true;

    if (!aboutPageShown && hoverTarget == 1)
        mainDocument.drawElement (g, utf8 ("logo点击判定框"), lookAndFeel, hidden);

    mainDocument.drawElement (g, "logo", lookAndFeel, plain);
    mainDocument.drawElement (g, utf8 ("预设边框"), lookAndFeel, plain);

    zep::VectorDocument::RenderOptions presetName;
    presetName.textOverride = presetDisplayName();
    presetName.showModifiedMarker = modifiedSincePreset;
    presetName.fitTextToWidth = true;
    mainDocument.drawElement (g, utf8 ("预设名称文字"), lookAndFeel, presetName);

    zep::VectorDocument::RenderOptions presetsLabel;
    presetsLabel.textOverride = zep::translateUiText ("Presets", lookAndFeel.language);
    mainDocument.drawElement (g, utf8 ("预设文字"), lookAndFeel, presetsLabel);

    if (aboutPageShown)
    {
        if (hoverTarget == 2)
            mainDocument.drawElement (g, utf8 ("叉号点击判定框"), lookAndFeel, hidden);

        mainDocument.drawElement (g, utf8 ("返回叉号"), lookAndFeel, hidden);
    }
}

juce::AffineTransform VelmoraPlinkettPluginEditor::designTransform() const
{
    // The axes scale separately, so an editor of 1500 by 660 pixels stretches the page by 1.5
    // sideways only. designPointOf is the inverse and must use the same page size.
    return juce::AffineTransform::scale ((float) getWidth() / 1000.0f, (float) getHeight() / 660.0f);
}

void VelmoraPlinkettPluginEditor::paintBackdrop (juce::Graphics& g, bool withArtwork)
{
    // Fills in pixels before any scaling, so no edge of the image is left unpainted.
    g.fillAll (juce::Colour (0xff242831));

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (getLocalBounds());
    g.addTransform (designTransform());

    const zep::VectorDocument::RenderOptions plain;
    mainDocument.drawElement (g, utf8 ("主背景"), lookAndFeel, plain);
    mainDocument.drawElement (g, utf8 ("底部参数栏"), lookAndFeel, plain);

    if (withArtwork)
        paintArtwork (g, zep::VectorDocument::FittedPart::body);
}

float VelmoraPlinkettPluginEditor::artworkVolumeTint() const
{
    // A sounding rack knob note takes precedence over hover, so the knob keeps its pressed tint
    // even though the pointer is still on it.
    return heldNoteFromRackKnob && heldAuditionNote >= 0 ? -0.3f : (hoverTarget == 3 ? 0.17f : 0.0f);
}

// Names the state the cached body is drawn from. Whatever else the body comes to depend on must be
// added here, or the old image stays on screen after a change.
juce::String VelmoraPlinkettPluginEditor::artworkLayerKey() const
{
    const auto area = getDisplayedInstrumentArea();
    auto* master = parameter (ids::masterOutputDb);
    const float numbers[] = {
        area.getX(), area.getY(), area.getWidth(), area.getHeight(), master != nullptr ? master->getValue() : 0.85f
    };
    juce::String key;

    // The exact bits: a value that moved at all may have moved a pixel.
    for (const auto number : numbers)
        key << juce::String::toHexString ((juce::int64) std::bit_cast<std::uint32_t> (number)) << ' ';

    const auto artwork = currentArtworkName();
    key << lookAndFeel.language << ' ' << artwork;

    // This artwork consists of the program's name, so a rename or program change must give a new
    // key.
    if (artwork == "NoArtwork")
        key << ' ' << instrumentProcessor.getProgramName (currentHostProgram());

    return key;
}

void VelmoraPlinkettPluginEditor::paintArtwork (juce::Graphics& g, zep::VectorDocument::FittedPart part)
{
    using Part = zep::VectorDocument::FittedPart;
    const auto artwork = currentArtworkName();
    const auto area = getDisplayedInstrumentArea();
    const auto wordsOnly = artwork == "SorvelleWordmark" || artwork == "NoArtwork";

    // A wordmark or a program name has no keys or lights: it is all body.
    if (wordsOnly && part == Part::keysAndLights)
        return;

    if (artwork == "SorvelleWordmark")
    {
        g.setColour (juce::Colour (0xfff2f0ec));
        // The size follows the area, so the wordmark grows and shrinks with it: 200 units of
        // height give a size of 74. The program name below keeps a fixed 28.
        g.setFont (lookAndFeel.makeFont (zep::ZepLookAndFeel::arimo, false, false, 0.37f * area.getHeight()));
        g.drawText (wordmarkText, area, juce::Justification::centred, true);
    }
    else if (artwork == "NoArtwork")
    {
        g.setColour (juce::Colour (0xfff3f1ec));
        g.setFont (lookAndFeel.makeFont (zep::ZepLookAndFeel::arimo, false, false, 28.0f));
        g.drawText (
            instrumentProcessor.getProgramName (currentHostProgram()), area, juce::Justification::centred, true);
    }
    else
    {
        auto* master = parameter (ids::masterOutputDb);
        const auto volumeValue = master != nullptr ? master->getValue() : 0.85f;
        artworkDocument().drawFitted (g,
                                      lookAndFeel,
                                      keyLights.displayLevel.data(),
                                      area,
                                      keyLights.midiLight,
                                      artworkVolumeTint(),
                                      volumeValue,
                                      part);
    }
}

void VelmoraPlinkettPluginEditor::paintMainPage (juce::Graphics& g)
{
    const zep::VectorDocument::RenderOptions plain;
    const auto artwork = currentArtworkName();
    const auto area = getDisplayedInstrumentArea();

    // Drawn before the fade below, so the module's display keeps full strength while the page
    // controls disappear.
    if (artwork == "Sound Module Piano S")
        paintSoundModuleOverlay (g, area);

    // Dividing by 0.55 makes a reveal of 0.55 already count as a full 1 for the easing, so the
    // controls fade during the first part of the movement.
    const auto alpha = 1.0f - zep::smootherstep (revealValue / 0.55f);

    if (alpha <= 0.0f)
        return;

    juce::Graphics::ScopedSaveState state (g);

    // A layer at full opacity would only cost an off-screen image.
    const auto layered = alpha < 1.0f;

    // The layer fades all controls as one picture; fading each by itself would let overlapping
    // ones show through. It must be closed at the end, so no return may be added in between.
    if (layered)
        g.beginTransparencyLayer (alpha);

    mainDocument.drawElement (g, utf8 ("矩形"), lookAndFeel, plain);

    zep::VectorDocument::RenderOptions name;
    name.textOverride = instrumentName();
    mainDocument.drawElement (g, utf8 ("文字"), lookAndFeel, name);

    const auto arrow = utf8 ("琴型切换按钮（右）");
    mainDocument.drawElement (g, arrow, lookAndFeel, plain);
    {
        juce::Graphics::ScopedSaveState mirrored (g);
        // Maps x to 1000 - x, so the right arrow serves as the left one too: a point at 620 lands
        // on 380. The scoped state drops the mirroring before the slider is drawn.
        g.addTransform (juce::AffineTransform (-1.0f, 0.0f, 1000.0f, 0.0f, 1.0f, 0.0f));
        mainDocument.drawElement (g, arrow, lookAndFeel, plain);
    }

    zep::VectorDocument::RenderOptions slider;
    slider.controlValue = distanceSlider.getValue();
    mainDocument.drawElement (g, utf8 ("滑杆"), lookAndFeel, slider);

    // Each pair holds the element's name in the document and the English text that is translated
    // for it.
    const std::pair<const char*, const char*> captions[] = { { "距离文字", "Distance" },
                                                             { "近文字", "Close" },
                                                             { "远文字", "Far" } };

    for (const auto& [element, text] : captions)
    {
        zep::VectorDocument::RenderOptions caption;
        caption.textOverride = zep::translateUiText (text, lookAndFeel.language);
        mainDocument.drawElement (g, utf8 (element), lookAndFeel, caption);
    }

    zep::VectorDocument::RenderOptions value;
    value.textOverride = juce::String (distanceSlider.getValue(), 2);
    mainDocument.drawElement (g, utf8 ("距离文字 副本"), lookAndFeel, value);

    if (layered)
        g.endTransparencyLayer();
}

void VelmoraPlinkettPluginEditor::paintSoundModuleOverlay (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto& document = soundModulePianoArtwork;
    const auto art = document.artBounds;
    const auto& metadata = document.document.getProperty ("metadata", {});
    auto* gain = parameter (ids::preDacGain);
    // The normalised value is turned into the parameter's own units before scaling, so a gain of
    // 0.64 reads 64. Without the parameter the display reads 0.
    const auto lcdLevel = gain != nullptr ? juce::roundToInt (100.0f * gain->convertFrom0to1 (gain->getValue())) : 0;

    // Artwork without bounds cannot be fitted, so the drawing is skipped, but the properties at
    // the end are still set.
    if (!art.isEmpty())
    {
        // lcdLevelKeyAt uses the inverse of this same fit, which keeps the highlighted keys under
        // the area that reacts to the pointer.
        const auto fit = zep::artworkFitTransform (art, area);
        const auto ink = juce::Colour::fromString (metadata.getProperty ("lcdInkColor", "ff63471c").toString());

        if (const auto& meter = metadata.getProperty ("channelOneMeter", {}); meter.isObject())
        {
            juce::Graphics::ScopedSaveState state (g);
            g.addTransform (fit);
            g.setColour (ink);
            const auto bar = rectangleOf (meter);
            const auto step = (float) meter.getProperty ("step", 0.0);
            const auto lit = rackMeter.litBars();
            const auto peak = rackMeter.peakMarkerBar();

            // The stored rectangle is the place of the highest bar; with a positive step, bar 1
            // lies numBars - 1 steps below it.
            for (int i = 1; i <= zep::RackMeter::numBars; ++i)
            {
                // Bars light up to the level, plus a single bar for the peak: level 3 and peak 6
                // light 1, 2, 3 and 6. The highest bar also accepts a peak beyond the scale, which
                // would otherwise vanish.
                const auto on = i < zep::RackMeter::numBars ? (lit >= i || peak == i) : (lit >= i || peak >= i);

                if (on)
                    g.fillRect (bar.withY (bar.getY() + (float) (zep::RackMeter::numBars - i) * step));
            }
        }

        if (const auto& lcd = metadata.getProperty ("lcdLevelValue", {}); lcd.isObject())
        {
            juce::Graphics::ScopedSaveState state (g);
            g.addTransform (fit);
            g.setColour (ink);

            const auto c = juce::jlimit (0, 100, lcdLevel);
            // A -1 leaves the cell blank, so 7 shows only in the last cell and 64 in the last two.
            // For 100, c / 10 is 10 and the remainder turns it into the middle 0. Zero still shows
            // one digit.
            const int digits[3] = { c == 100 ? 1 : -1, c >= 10 ? (c / 10) % 10 : -1, c % 10 };
            const auto x = (float) lcd.getProperty ("x", 0.0), y = (float) lcd.getProperty ("y", 0.0);
            const auto scaleX = (float) lcd.getProperty ("scaleX", 1.0),
                       scaleY = (float) lcd.getProperty ("scaleY", 1.0);
            const auto advance = (float) lcd.getProperty ("advance", 0.0);

            // Blank cells keep their place, so the number stays aligned to the right.
            for (int cell = 0; cell < 3; ++cell)
                if (digits[cell] >= 0)
                    g.fillPath (document.lcdDigitPaths[(size_t) digits[cell]],
                                juce::AffineTransform (scaleX, 0.0f, x + advance * (float) cell, 0.0f, scaleY, y));

            if (const auto& knob = metadata.getProperty ("masterVolumeKnob", {}); knob.isObject())
            {
                auto* master = parameter (ids::masterOutputDb);
                const auto v = juce::jlimit (0.0f, 1.0f, master != nullptr ? master->getValue() : 0.0f);
                // The knob turns from -135 to 135 degrees, with 0.5 pointing straight up.
                const auto angle = juce::degreesToRadians (270.0f * v - 135.0f);
                // Sine and negated cosine measure the angle clockwise from the top, because y
                // grows downwards.
                const juce::Point<float> d (std::sin (angle), -std::cos (angle));
                const auto bounds = rectangleOf (knob);
                const auto centre = bounds.getCentre();
                const auto w = bounds.getWidth();
                g.setColour (juce::Colour (hoverTarget == 3 ? 0xffe0cfad : 0xffbcae8e));
                g.drawLine ({ centre + d * (0.242f * w), centre + d * (0.355f * w) }, 0.0355f * w);
            }

            // The stored hover can outlast the moment the browser or about page covers the module,
            // so it is ignored then. A held key is still marked.
            const auto hover = !aboutPageShown && !isPresetBrowserVisible() ? lcdKeyHover : 0;
            const std::pair<const char*, int> keys[] = { { "levelDownKey", -1 }, { "levelUpKey", 1 } };

            for (const auto& [keyName, direction] : keys)
            {
                if (lcdLevelDirection != direction && hover != direction)
                    continue;

                if (const auto& key = metadata.getProperty (keyName, {}); key.isObject())
                {
                    // Pressed wins over hover: translucent black darkens a held key, translucent
                    // white lightens one under the pointer.
                    g.setColour (juce::Colour (lcdLevelDirection == direction ? 0x38000000u : 0x2bffffffu));
                    g.fillRoundedRectangle (rectangleOf (key), 2.0f);
                }
            }
        }
    }

    // These values are published on the component each time the overlay is painted. The level goes
    // out as computed, without the limit of 0 to 100 applied to the digits, and the key hover
    // without the page check above.
    getProperties().set ("zepLcdLevel", lcdLevel);
    getProperties().set ("zepModuleLevelHover", lcdKeyHover);
    getProperties().set ("zepModuleVolumeHover", hoverTarget == 3);
}
