#pragma once

#include "ui/foundation/DocumentElementStyle.h"
#include "ui/foundation/EmbeddedResources.h"
#include "ui/foundation/VectorDocumentProperties.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zep
{
class ZepLookAndFeel;

/** One "ZEPUI" vector drawing (the instrument page, a keyboard's artwork, a logo) loaded from the
    embedded resources, with everything drawing and hit tests need worked out once at load time:
    the art bounds, an outline per path element, the LCD digit glyphs, the on-screen keys with the
    layers drawn with them, the status light and the master volume elements.

    A document that cannot be loaded is empty: it draws nothing and finds nothing. After loading
    it never changes, apart from the bounds memo of getElementBounds. Message thread only.
*/
class VectorDocument
{
public:
    /** Loads the resource of the user interface's table whose file name ends with resourceName
        (ignoring case). Key names give MIDI notes once keyNoteOffset is added. */
    VectorDocument (const char* resourceName, int keyNoteOffset);

    /** The same, searching the given table instead. */
    VectorDocument (const EmbeddedResourceTable& table, const char* resourceName, int keyNoteOffset);

    //==============================================================================
    /** A visible element of an element list that holds a key, drawn after everything else. */
    struct KeyLayerEntry
    {
        juce::var element;
        /** The note of the key the element belongs to (the key's own for a key), or -1. */
        int note = -1;
        /** Whether that key is black (lightened when pressed; the others darken). */
        bool black = false;
        /** The product of the opacities of the element's ancestors, not its own. */
        float opacity = 1.0f;
    };

    /** A visible key: an element whose name carries a key number. */
    struct KeyElement
    {
        juce::var element;
        int note = -1;
    };

    /** Per-call options of paintElement. */
    struct RenderOptions
    {
        /** Draws the element even when it is hidden. */
        bool drawHidden = false;
        /** Replaces the content of a text element. */
        std::optional<juce::String> textOverride;
        /** Replaces the default value of a slider or knob. */
        std::optional<double> controlValue;
        /** Blends solid fills towards white (positive) or black (negative) by its magnitude. */
        float tint = 0.0f;
        /** The normalised master volume that turns the volume knob's indicator ("jv_31"). */
        float volumeValue = 0.85f;
        /** Blends solid fills towards the accent colour instead of white or black. */
        bool tintToAccent = false;
        /** Leaves out the elements of the key layer (drawFitted draws them last). */
        bool skipKeyLayer = false;
        /** Draws "*" after the last line of a text element. */
        bool showModifiedMarker = false;
        /** Shrinks a text element's font to the element's width less 20. */
        bool fitTextToWidth = false;
    };

    //==============================================================================
    /** Finds the resource and loads it; failures leave the document empty and are not reported.
        The text is read by the system's strict JSON reader. */
    void loadPackedUiDocument (const char* resourceName);

    /** Adds the outline of every "path" element of the list and its subtrees to pathsById; the
        first element with an id wins. */
    void buildPathCache (const juce::var& elements);

    /** Collects the keys, key layers, status light and master volume elements of the list and
        its visible subtrees. */
    void collectElements (const juce::var& elements, float inheritedOpacity);

    //==============================================================================
    /** Where text elements get their fonts: a font role (0 Noto Sans Medium, 1 Noto Sans Light,
        2 Arimo, 3 the system's sans-serif), bold, italic and height, as ZepLookAndFeel::makeFont
        gives them. */
    using FontSource = std::function<juce::Font (int role, bool bold, bool italic, float height)>;

    /** Paints one element (and a group's children) in design units, text in the look-and-feel's
        fonts; leaves the graphics state as it found it. */
    void paintElement (juce::Graphics& g,
                       const juce::var& element,
                       ZepLookAndFeel& lookAndFeel,
                       const RenderOptions& options,
                       float inheritedOpacity) const;

    /** paintElement with the fonts of a font source. */
    void paintElement (juce::Graphics& g,
                       const juce::var& element,
                       const FontSource& fonts,
                       const RenderOptions& options,
                       float inheritedOpacity) const;

    /** What drawFitted paints: the whole document, or either of its two parts, which painted one
        after the other give the whole: the body (everything but the keys and the lights over them)
        and then the keys, the status light and the volume tint. */
    enum class FittedPart
    {
        whole,
        body,
        keysAndLights
    };

    /** Paints the whole document scaled uniformly and centred into area, the keys shaded by
        keyLevels (128 levels by MIDI note, or null), the status light glowing by statusGlow and
        the master volume elements tinted by volumeTint; volumeValue turns the volume indicator.
        A fit that would magnify more than a hundredfold or shrink more than ten-thousandfold
        draws nothing. */
    void drawFitted (juce::Graphics& g,
                     ZepLookAndFeel& lookAndFeel,
                     const float* keyLevels,
                     juce::Rectangle<float> area,
                     float statusGlow,
                     float volumeTint,
                     float volumeValue = 0.85f,
                     FittedPart part = FittedPart::whole) const;

    /** drawFitted with the fonts of a font source. */
    void drawFitted (juce::Graphics& g,
                     const FontSource& fonts,
                     const float* keyLevels,
                     juce::Rectangle<float> area,
                     float statusGlow,
                     float volumeTint,
                     float volumeValue = 0.85f,
                     FittedPart part = FittedPart::whole) const;

    //==============================================================================
    /** The first root element with exactly this name (children are not searched), or void. */
    juce::var findElementByName (const juce::String& name) const;

    /** The design-space geometry of the named root element, remembered once found; fallback
        when no root element has the name. An element without geometry gives (0, 0, 0, 0). */
    juce::Rectangle<float> getElementBounds (const juce::String& name, juce::Rectangle<float> fallback);

    /** Paints the named root element with paintElement; the caller sets up the design-space
        transform. */
    void drawElement (juce::Graphics& g,
                      const juce::String& name,
                      ZepLookAndFeel& lookAndFeel,
                      const RenderOptions& options) const;

    /** drawElement with the fonts of a font source. */
    void drawElement (juce::Graphics& g,
                      const juce::String& name,
                      const FontSource& fonts,
                      const RenderOptions& options) const;

    /** The key under point when the art is fitted into area: the MIDI note in the low 32 bits
        (signed) and the velocity 1..127 from the press depth in the high 32 bits; no key gives
        note -1 with velocity 0. A key whose note lies outside 0..127 is never reported. */
    std::int64_t findKeyAt (juce::Point<float> point, juce::Rectangle<float> area) const;

    //==============================================================================
    juce::var document;
    float designWidth = 1000.0f;
    float designHeight = 660.0f;
    juce::Rectangle<float> artBounds;
    std::vector<KeyLayerEntry> keyLayer;
    std::unordered_set<const juce::DynamicObject*> keyLayerObjects;
    juce::var statusLightElement;
    juce::var volumeRingElement;
    std::array<juce::Path, 10> lcdDigitPaths;
    std::vector<juce::var> masterVolumeElements;
    std::vector<KeyElement> keyElements;
    int keyNoteOffset = 0;
    std::unordered_map<std::string, juce::Path> pathsById;
    std::unordered_map<std::string, juce::Rectangle<float>> boundsByName;

private:
    juce::Result unpackAndParse (const char* data, int size);
    void readDocumentFacts();
    /** An element's style with its cached outline, and whether it is in the key layer. */
    struct CachedElement
    {
        DocumentElementStyle style;
        const juce::Path* outline = nullptr;
        juce::Rectangle<float> outlineBounds;
        bool inKeyLayer = false;
    };

    static FontSource fontsOf (ZepLookAndFeel& lookAndFeel);
    CachedElement describeElement (const juce::var& element) const;
    void cacheElementStyles (const juce::var& elements);
    void paintInPlace (juce::Graphics& g,
                       const juce::var& element,
                       const FontSource& fonts,
                       const RenderOptions& options,
                       float inheritedOpacity) const;
    void paintShape (juce::Graphics& g,
                     const juce::var& element,
                     const CachedElement& cached,
                     const RenderOptions& options,
                     float inheritedOpacity) const;

    EmbeddedResourceTable resources;
    std::unordered_map<const juce::DynamicObject*, CachedElement> cachedElements;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VectorDocument)
};

//==============================================================================
/** The key number 0..127 of an element name ("白键 60", "黑键 61", "象牙白键 3",
    "粉色升降音键 5": a key prefix, then decimal digits after the last space), or -1. */
int keyNumberFromName (const juce::String& name);

/** Whether an element that is not a key is drawn with the key before it in its list. */
bool isKeyLayerName (const juce::String& name);

/** Appends one sub-path through the nodes (anchors x, y with the handles inX, inY and outX,
    outY, each defaulting to its anchor); straight where both handles of a segment sit on their
    anchors, cubic otherwise. */
void appendContour (juce::Path& path, const juce::var& nodes, bool closed);

/** The failure of a packed document that breaks the container's rules. */
juce::Result invalidPackedUiDocument();

} // namespace zep
