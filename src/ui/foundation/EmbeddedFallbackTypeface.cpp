/*
 * Lays out and draws text with several faces behind the interface of one typeface. placementOf
 * chooses a face for each code point, substituteOf turns that choice into a typeface and a scale,
 * and getGlyphPositions lays out the text run by run, writing the chosen face into the glyph
 * numbers it returns. The outline and edge table calls read the face back from the number. A face
 * number in a glyph must therefore still mean the same installed face when the glyph is drawn.
 */
#include "ui/foundation/EmbeddedFallbackTypeface.h"

namespace zep
{

namespace
{
// Glyph numbers of the fallback's glyphs carry the first flag; those of an installed face carry the
// second, with the face's number between it and the glyph's own number. The primary's glyph numbers
// are code points or glyph indices far below both, and the framework's glyph numbers of an
// installed font on Linux are its code points, which fit below the face's number.
constexpr int fallbackGlyphFlag = 0x40000000;
constexpr int systemGlyphFlag = 0x20000000;
constexpr int systemFaceShift = 21;
// The lower 21 bits, 0x1fffff, leave room for every Unicode code point up to 0x10ffff.
constexpr int systemGlyphMask = (1 << systemFaceShift) - 1;
// Face numbers must not reach the flag's bit: 0x20000000 >> 21 is 256, so numbers 0 to 255 fit.
static_assert ((SystemFontFallback::maxFaces << systemFaceShift) <= systemGlyphFlag);

// Consulted only for a primary whose coverage is unknown; with a known map the map alone decides.
bool isCjkScript (juce::juce_wchar c) noexcept
{
    return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f)
           || (c >= 0xff00 && c <= 0xffef) || (c >= 0x20000 && c <= 0x3ffff);
}

// A primary height of 0.7 against 0.5 gives 1.4. A height of 0 means there is nothing to compare,
// so the face keeps its size and nothing is divided by zero.
float scaleToMatchCapitals (float primaryHeight, float otherHeight)
{
    return primaryHeight > 0.0f && otherHeight > 0.0f ? primaryHeight / otherHeight : 1.0f;
}
} // namespace

bool isUnicodeWhitespace (juce::juce_wchar c) noexcept
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The primary must not be null, as its name and style are read at once. The base class takes them
// before the pointer is moved into its member. The capital height and the scale read the members
// primary and fallback, so they must stay declared after these in the class.
EmbeddedFallbackTypeface::EmbeddedFallbackTypeface (juce::Typeface::Ptr primaryTypeface,
                                                    std::shared_ptr<const FontCharacterMap> primaryCharacterMap,
                                                    juce::Typeface::Ptr fallbackTypeface,
                                                    std::shared_ptr<const FontCharacterMap> fallbackCharacterMap,
                                                    std::shared_ptr<SystemFontFallback> systemFonts)
    : juce::Typeface (primaryTypeface->getName(), primaryTypeface->getStyle())
    , primary (std::move (primaryTypeface))
    , fallback (std::move (fallbackTypeface))
    , primaryMap (std::move (primaryCharacterMap))
    , fallbackMap (std::move (fallbackCharacterMap))
    , installedFonts (std::move (systemFonts))
    , primaryCapitalHeight (latinCapitalHeight (*primary))
    , fallbackScale (fallback != nullptr ? scaleToMatchCapitals (primaryCapitalHeight, latinCapitalHeight (*fallback))
                                         : 1.0f)
{
}

EmbeddedFallbackTypeface::Placement EmbeddedFallbackTypeface::placementOf (juce::juce_wchar c) const
{
    constexpr Placement onPrimary{ Route::primary, -1 }, onFallback{ Route::fallback, -1 };

    // White space stays with the primary whatever the maps say, so the width of a space does not
    // depend on the text around it.
    if (isUnicodeWhitespace (c))
        return onPrimary;

    const bool fallbackHasIt = fallback != nullptr && fallbackMap != nullptr && fallbackMap->covers (c);

    // An empty map tells as little as a missing one, so only CJK characters are taken away from
    // such a primary, and installed fonts are not asked.
    if (primaryMap == nullptr || primaryMap->isEmpty())
        return fallbackHasIt && isCjkScript (c) ? onFallback : onPrimary;

    if (primaryMap->covers (c))
        return onPrimary;

    // The embedded fallback goes before installed fonts, so those are searched only for characters
    // neither embedded font has.
    if (fallbackHasIt)
        return onFallback;

    // Neither embedded font has it: the primary's missing-glyph box unless an installed font has it.
    const auto installedFace = installedFonts != nullptr ? installedFonts->faceNumberFor (c) : -1;
    return installedFace >= 0 ? Placement{ Route::system, installedFace } : onPrimary;
}

EmbeddedFallbackTypeface::Route EmbeddedFallbackTypeface::routeOf (juce::juce_wchar c) const
{
    return placementOf (c).route;
}

juce::Typeface::Ptr EmbeddedFallbackTypeface::getSystemTypefaceFor (juce::juce_wchar c) const
{
    const auto placement = placementOf (c);
    return placement.route == Route::system ? substituteOf (placement).first : nullptr;
}

std::pair<juce::Typeface::Ptr, float> EmbeddedFallbackTypeface::substituteOf (const Placement& placement) const
{
    if (placement.route == Route::fallback)
        return { fallback, fallbackScale };

    // A null typeface tells the layout to use the primary at scale 1, and tells
    // getSubstituteOutline that there is nothing to draw.
    if (placement.route != Route::system || installedFonts == nullptr)
        return { nullptr, 1.0f };

    auto face = installedFonts->getFace (placement.systemFace);
    return { std::move (face.typeface), scaleToMatchCapitals (primaryCapitalHeight, face.capitalHeight) };
}

// Looks at coverage only, not at routes: Latin text passes too if the fallback has its letters,
// even though the primary would normally draw them.
bool EmbeddedFallbackTypeface::fallbackCoversRun (const char* utf8, size_t numBytes) const
{
    if (fallback == nullptr || fallbackMap == nullptr)
        return false;

    for (auto c : decodeUtf8Leniently (utf8, numBytes))
        if (!isUnicodeWhitespace (c) && !fallbackMap->covers (c))
            return false;

    return true;
}

float EmbeddedFallbackTypeface::getAscent() const { return primary->getAscent(); }
float EmbeddedFallbackTypeface::getDescent() const { return primary->getDescent(); }
float EmbeddedFallbackTypeface::getHeightToPointsFactor() const { return primary->getHeightToPointsFactor(); }
bool EmbeddedFallbackTypeface::isHinted() const { return primary->isHinted(); }

float EmbeddedFallbackTypeface::getStringWidth (const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    // The last offset is the end of the last glyph. Since the list starts with 0, an empty text
    // has width 0.
    return offsets.getLast();
}

void EmbeddedFallbackTypeface::getGlyphPositions (const juce::String& text,
                                                  juce::Array<int>& glyphs,
                                                  juce::Array<float>& xOffsets)
{
    // The framework expects one offset more than there are glyphs: the start of the text, then the
    // end of each glyph.
    xOffsets.add (0.0f);
    float x = 0.0f;
    juce::Array<int> runGlyphs;
    juce::Array<float> runOffsets;

    // Runs of characters drawn by one face are laid out together, so each face keeps its kerning.
    for (auto position = text.getCharPointer(); !position.isEmpty();)
    {
        const auto runStart = position;
        const auto placement = placementOf (*position);
        // The comparison includes the face number, so neighbouring characters from two installed
        // faces form two runs. A Latin letter, a Chinese character and another Latin letter form
        // three.
        while (!position.isEmpty() && placementOf (*position) == placement)
            ++position;

        const auto [substitute, scale] = substituteOf (placement);
        auto& face = substitute != nullptr ? *substitute : *primary;
        // Face 3 and glyph 0x4e00 give 0x20000000 | 0x600000 | 0x4e00 = 0x20604e00. The primary's
        // glyphs get no tag and pass through unchanged.
        const auto glyphTag = substitute == nullptr ? 0
                              : placement.route == Route::fallback
                                  ? fallbackGlyphFlag
                                  : systemGlyphFlag | (placement.systemFace << systemFaceShift);

        // Faces append to these arrays, as this method does to its own, so the previous run must
        // be cleared out first.
        runGlyphs.clearQuick();
        runOffsets.clearQuick();
        face.getGlyphPositions (juce::String (runStart, position), runGlyphs, runOffsets);

        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            const auto glyph = runGlyphs.getUnchecked (i);
            jassert (placement.route != Route::system || (glyph & ~systemGlyphMask) == 0);
            glyphs.add (glyph | glyphTag);
            // Entry i + 1 is the end of glyph i within the run. With the run starting at 20, an
            // offset of 10 and a scale of 1.2, the glyph ends at 32.
            xOffsets.add (x + runOffsets[i + 1] * scale);
        }

        x += runOffsets.getLast() * scale;
    }
}

bool EmbeddedFallbackTypeface::getSubstituteOutline (int glyphNumber, juce::Path& path)
{
    Placement placement{ Route::primary, -1 };
    int glyph = glyphNumber;

    if ((glyphNumber & fallbackGlyphFlag) != 0)
    {
        placement = { Route::fallback, -1 };
        glyph = glyphNumber & ~fallbackGlyphFlag;
    }
    else if ((glyphNumber & systemGlyphFlag) != 0)
    {
        // Undoes the tagging: 0x20604e00 without the flag is 0x604e00, whose upper part is face 3
        // and whose lower 21 bits are glyph 0x4e00.
        placement = { Route::system, (glyphNumber & ~systemGlyphFlag) >> systemFaceShift };
        glyph = glyphNumber & systemGlyphMask;
    }

    // An untagged number keeps the primary route, for which substituteOf returns null, so the
    // answer is false.
    const auto [face, scale] = substituteOf (placement);
    if (face == nullptr || !face->getOutlineForGlyph (glyph, path))
        return false;

    // The same factor scaled the advances during layout, so outlines and spacing agree. It applies
    // to the whole path, so callers should pass an empty one.
    path.applyTransform (juce::AffineTransform::scale (scale));
    return true;
}

bool EmbeddedFallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if ((glyphNumber & (fallbackGlyphFlag | systemGlyphFlag)) != 0)
        return getSubstituteOutline (glyphNumber, path);

    return primary->getOutlineForGlyph (glyphNumber, path);
}

juce::EdgeTable* EmbeddedFallbackTypeface::getEdgeTableForGlyph (int glyphNumber,
                                                                 const juce::AffineTransform& transform,
                                                                 float fontHeight)
{
    // The primary's glyphs need no scaling and can use its own rendering, hinting included.
    if ((glyphNumber & (fallbackGlyphFlag | systemGlyphFlag)) == 0)
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    juce::Path outline;
    if (!getSubstituteOutline (glyphNumber, outline) || outline.isEmpty())
        return nullptr;

    // Built here from the scaled outline, because the face's own edge table would lack the scale.
    // The caller takes ownership.
    return new juce::EdgeTable (
        outline.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0), outline, transform);
}

} // namespace zep
