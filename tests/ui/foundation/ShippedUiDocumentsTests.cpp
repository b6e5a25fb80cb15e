// The vector documents compiled into the program, checked as the editor meets them: every one
// loads, the keyboards play over their whole range, and the names, metadata and knob centre the
// instrument page relies on are where it looks for them.

#include "ui/foundation/VectorDocument.h"
#include "ui/foundation/VectorDocumentProperties.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
using zep::VectorDocument;

// What one instrument's artwork must provide: the shape of the area it fills and the first and
// last note of its keyboard.
struct Artwork
{
    const char* resource;
    // Handed to the document's constructor. The lowest and highest note below are the ones the
    // document reports once it has been given this offset.
    int keyNoteOffset;
    float areaWidth, areaHeight; // the instrument area the artwork is drawn into
    int lowestNote, highestNote; // 0, 0: a rack module without keys
};

const Artwork artworks[] = {
    { "ModelX1.zepui", -12, 490.0f, 180.0f, 48, 84 },       { "ModelX2.zepui", -12, 490.0f, 180.0f, 36, 84 },
    { "ModelB.zepui", 0, 480.0f, 192.0f, 53, 84 },          { "BF528.zepui", 0, 465.5f, 171.0f, 41, 77 },
    { "26100.zepui", 0, 510.0f, 188.0f, 36, 96 },           { "ClassicRackPiano.zepui", 0, 614.0f, 113.0f, 0, 0 },
    { "SoundModulePianoS.zepui", 0, 540.0f, 109.0f, 0, 0 },
};

// Visits an element before its children, to any depth. An element without children yields a value
// that is no array, which ends the recursion there.
void forEachElement (const juce::var& elements, const std::function<void (const juce::var&)>& visit)
{
    if (const auto* list = elements.getArray())
        for (const auto& element : *list)
        {
            visit (element);
            forEachElement (element["children"], visit);
        }
}

juce::var metadataOf (const VectorDocument& document) { return document.document["metadata"]; }

// Checks only that the four properties are present, not that their values are numbers or the size
// is positive.
bool isRectangleObject (const juce::var& value)
{
    return value.isObject() && value.hasProperty ("x") && value.hasProperty ("y") && value.hasProperty ("width")
           && value.hasProperty ("height");
}
} // namespace

TEST (ShippedUiDocuments, EveryDocumentLoadsWithArtBoundsAndPlainTextStyles)
{
    const char* names[] = {
        "VelmoraPlinkettUI.zepui", "OrbelinLogo.zepui",      "VelmoraLabsLogo.zepui", "ModelX1.zepui",
        "ModelX2.zepui",           "ModelB.zepui",           "BF528.zepui",           "26100.zepui",
        "ClassicRackPiano.zepui",  "SoundModulePianoS.zepui"
    };

    for (const auto* name : names)
    {
        SCOPED_TRACE (name);
        const VectorDocument document (name, 0);
        ASSERT_TRUE (document.document.isObject());
        // An empty element list would let the walk over the text styles below pass without looking
        // at anything.
        ASSERT_GT (document.document["elements"].size(), 0);
        EXPECT_GT (document.artBounds.getWidth(), 0.0f);
        EXPECT_GT (document.artBounds.getHeight(), 0.0f);

        // Bold or italic would make JUCE 7 swap the embedded font for a system one.
        forEachElement (document.document["elements"],
                        [] (const juce::var& element)
                        {
                            // An element without text gives an empty value here, which has no
                            // properties, so both checks pass for it.
                            const auto style = element["text"];
                            EXPECT_FALSE (style.hasProperty ("bold"));
                            EXPECT_FALSE (style.hasProperty ("italic"));
                        });
    }

    // An unknown name must give a document without content, which callers can recognise by its
    // missing object.
    EXPECT_FALSE (VectorDocument ("NoInstrument.zepui", 0).document.isObject());
}

// Loads each artwork with its note offset, then checks the notes, the drawing layer and finally
// the hit test, which relies on the same scaling as the area the art is drawn into.
TEST (ShippedUiDocuments, KeyboardsPlayTheirWholeRangeWithLightableKeys)
{
    for (const auto& artwork : artworks)
    {
        SCOPED_TRACE (artwork.resource);
        const VectorDocument document (artwork.resource, artwork.keyNoteOffset);

        // The art takes the shape of the instrument area, so it fills it.
        EXPECT_NEAR (document.artBounds.getWidth() / document.artBounds.getHeight(),
                     artwork.areaWidth / artwork.areaHeight,
                     0.01);
        EXPECT_TRUE (document.statusLightElement.isObject());

        // The set serves two checks: insert reports a note that two keys share, and the sorted
        // order puts the lowest note first and the highest last.
        std::set<int> notes;
        for (const auto& key : document.keyElements)
        {
            EXPECT_GE (key.note, 0);
            EXPECT_LE (key.note, 127);
            EXPECT_TRUE (notes.insert (key.note).second) << "note " << key.note << " twice";
            // Only solid fills take the key lighting.
            EXPECT_EQ (key.element["fill"]["type"].toString(), "solid");
            // The fallback colour is fully transparent, so a key without a colour fails this check
            // just as a translucent one does.
            EXPECT_EQ (zep::getColourProperty (key.element["fill"], "color", {}).getAlpha(), 255);
        }

        // Equal ends mark a module without keys. It must have no notes at all, and the keyboard
        // checks below do not apply to it.
        if (artwork.lowestNote == artwork.highestNote)
        {
            EXPECT_TRUE (notes.empty());
            continue;
        }

        ASSERT_FALSE (notes.empty());
        EXPECT_EQ (*notes.begin(), artwork.lowestNote);
        EXPECT_EQ (*notes.rbegin(), artwork.highestNote);
        // With duplicates ruled out and both ends fixed, the right count means there is no gap.
        // For ModelX1, 48 to 84 needs 84 - 48 + 1 = 37 notes.
        EXPECT_EQ (static_cast<int> (notes.size()), artwork.highestNote - artwork.lowestNote + 1);

        // One flat key list: nothing of the key layer is drawn a second time as a child.
        std::set<const juce::DynamicObject*> children;
        // Descendants of the whole layer are gathered before any entry is checked, since an entry
        // may be the child of one that comes later in the list. Objects are compared by address,
        // so two equal-looking elements are not mistaken for one.
        for (const auto& entry : document.keyLayer)
            forEachElement (entry.element["children"],
                            [&] (const juce::var& child) { children.insert (child.getDynamicObject()); });
        for (const auto& entry : document.keyLayer)
            EXPECT_EQ (children.count (entry.element.getDynamicObject()), 0u);

        // Every key plays: the middle of each key's rectangle finds that key.
        const auto area = juce::Rectangle<float> (0.0f, 0.0f, artwork.areaWidth, artwork.areaHeight);
        // The scale comes from the width alone. The shape check above keeps the height within
        // about a percent of fitting, and the small remainder is shared out above and below the
        // art.
        const auto scale = area.getWidth() / document.artBounds.getWidth();
        for (const auto& key : document.keyElements)
        {
            // Names starting with this prefix mark the black keys, which are tested at their true
            // middle. For the others the top 70 percent is cut off: a key 100 high is tested 85
            // below its top, where no black key covers it.
            auto bounds = zep::getGeometryBounds (key.element);
            if (!key.element["name"].toString().startsWith (juce::String::fromUTF8 ("黑键 ")))
                bounds = bounds.withTrimmedTop (bounds.getHeight() * 0.7f); // below the black keys
            // Turns a point of the art into a point of the area: move the art's corner to zero,
            // scale, then centre vertically. For example, art 980 by 358 in an area 490 by 180 has
            // scale 0.5 and height 179, so points move down by 0.5.
            const auto point =
                (bounds.getCentre() - document.artBounds.getPosition()) * scale
                + juce::Point<float> (0.0f, (area.getHeight() - document.artBounds.getHeight() * scale) / 2);
            // Only the low 32 bits of the result are compared with the note; the mask drops
            // whatever the upper bits carry.
            EXPECT_EQ (static_cast<int> (document.findKeyAt (point, area) & 0xffffffff), key.note);
        }
    }
}

TEST (ShippedUiDocuments, MainPageHasEveryNamedElementAtTheRoot)
{
    const char* names[] = { "主背景",       "底部参数栏",   "矩形",     "文字",           "琴型切换按钮（右）",
                            "滑杆",         "距离文字",     "近文字",   "远文字",         "距离文字 副本",
                            "关于界面背景", "顶栏",         "底栏",     "logo点击判定框", "logo",
                            "预设边框",     "预设名称文字", "预设文字", "叉号点击判定框", "返回叉号" };
    // A subset of the names above. These elements must exist but be marked invisible, while the
    // others must be visible.
    const char* hidden[] = { "关于界面背景", "logo点击判定框", "叉号点击判定框", "返回叉号" };

    const VectorDocument page ("VelmoraPlinkettUI.zepui", 0);
    EXPECT_EQ (page.designWidth, 1000.0f);
    EXPECT_EQ (page.designHeight, 660.0f);

    for (const auto* name : names)
    {
        const auto text = juce::String::fromUTF8 (name);
        SCOPED_TRACE (text);
        const auto element = page.findElementByName (text);
        ASSERT_TRUE (element.isObject());
        const bool shouldBeHidden = std::any_of (
            std::begin (hidden), std::end (hidden), [&] (const char* h) { return text == juce::String::fromUTF8 (h); });
        // Visibility defaults to true, so an element that leaves the property out counts as shown.
        // Listing a name as hidden therefore demands an explicit false.
        EXPECT_EQ (zep::getBoolProperty (element, "visible", true), !shouldBeHidden);
    }

    EXPECT_EQ (page.findElementByName ("logo")["children"].size(), 2);
    EXPECT_EQ (page.findElementByName (juce::String::fromUTF8 ("返回叉号"))["children"].size(), 2);
    EXPECT_EQ (zep::getGeometryBounds (page.findElementByName (juce::String::fromUTF8 ("滑杆"))),
               juce::Rectangle<float> (355.0f, 345.1f, 290.0f, 24.0f));
}

TEST (ShippedUiDocuments, SoundModuleCarriesTheMetadataOfItsReadouts)
{
    const VectorDocument module ("SoundModulePianoS.zepui", 0);
    const auto metadata = metadataOf (module);

    // An entry may be described either by a full rectangle or by a scale, so either form is
    // accepted here.
    for (const char* key : { "channelOneMeter", "masterVolumeKnob", "levelDownKey", "levelUpKey", "lcdLevelValue" })
        EXPECT_TRUE (isRectangleObject (metadata[key]) || metadata[key].hasProperty ("scaleX")) << key;

    EXPECT_TRUE (metadata["channelOneMeter"].hasProperty ("step"));
    EXPECT_TRUE (metadata["lcdInkColor"].isString());
    EXPECT_EQ (metadata["lcdLevelValue"]["digits"].size(), 10);
    for (const auto& glyph : module.lcdDigitPaths)
        EXPECT_FALSE (glyph.isEmpty());

    // The meter, LCD and knob lie inside the art.
    for (const char* key : { "channelOneMeter", "masterVolumeKnob", "levelDownKey", "levelUpKey" })
    {
        // A missing position reads as -1 and a missing size as 0, so an absent entry does not pass
        // for a rectangle at the origin.
        const auto area = juce::Rectangle<float> (zep::getFloatProperty (metadata[key], "x", -1.0f),
                                                  zep::getFloatProperty (metadata[key], "y", -1.0f),
                                                  zep::getFloatProperty (metadata[key], "width", 0.0f),
                                                  zep::getFloatProperty (metadata[key], "height", 0.0f));
        EXPECT_TRUE (module.artBounds.contains (area)) << key;
    }
}

TEST (ShippedUiDocuments, RackPianoKnobTurnsAboutItsOwnCentre)
{
    const VectorDocument rack ("ClassicRackPiano.zepui", 0);
    // The ring, the indicator and this point must share one centre, within a hundredth of a unit;
    // otherwise the indicator would wobble around the ring as it turns.
    const juce::Point<float> pivot (132.65f, 296.38f); // where the renderer turns the indicator

    ASSERT_TRUE (rack.volumeRingElement.isObject());
    const auto ring = zep::getGeometryBounds (rack.volumeRingElement);
    EXPECT_NEAR (ring.getCentreX(), pivot.x, 0.01f);
    EXPECT_NEAR (ring.getCentreY(), pivot.y, 0.01f);

    // Stops the test before the lookup below, because at throws when the id is missing.
    ASSERT_EQ (rack.pathsById.count ("jv_31"), 1u);
    const auto indicator = rack.pathsById.at ("jv_31").getBounds();
    EXPECT_NEAR (indicator.getCentreX(), pivot.x, 0.01f);
    EXPECT_NEAR (indicator.getCentreY(), pivot.y, 0.01f);
    EXPECT_EQ (rack.masterVolumeElements.size(), 3u);
    EXPECT_TRUE (rack.artBounds.contains (ring));
}
