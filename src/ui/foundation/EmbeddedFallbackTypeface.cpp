#include "ui/foundation/EmbeddedFallbackTypeface.h"

namespace zep
{

namespace
{
// Glyph numbers of fallback glyphs carry this bit; the primary's glyph numbers are code points or
// glyph indices far below it.
constexpr int fallbackGlyphFlag = 0x40000000;

bool isCjkScript (juce::juce_wchar c) noexcept
{
    return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f)
           || (c >= 0xff00 && c <= 0xffef) || (c >= 0x20000 && c <= 0x3ffff);
}

float capitalHeight (juce::Typeface& typeface)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions ("H", glyphs, offsets);

    juce::Path outline;
    if (glyphs.isEmpty() || !typeface.getOutlineForGlyph (glyphs.getFirst(), outline))
        return 0.0f;

    return outline.getBounds().getHeight();
}

float scaleToMatchCapitals (juce::Typeface& primary, juce::Typeface* fallback)
{
    if (fallback == nullptr)
        return 1.0f;

    const auto primaryHeight = capitalHeight (primary), fallbackHeight = capitalHeight (*fallback);
    return primaryHeight > 0.0f && fallbackHeight > 0.0f ? primaryHeight / fallbackHeight : 1.0f;
}
} // namespace

bool isUnicodeWhitespace (juce::juce_wchar c) noexcept
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

EmbeddedFallbackTypeface::EmbeddedFallbackTypeface (juce::Typeface::Ptr primaryTypeface,
                                                    std::shared_ptr<const FontCharacterMap> primaryCharacterMap,
                                                    juce::Typeface::Ptr fallbackTypeface,
                                                    std::shared_ptr<const FontCharacterMap> fallbackCharacterMap)
    : juce::Typeface (primaryTypeface->getName(), primaryTypeface->getStyle())
    , primary (std::move (primaryTypeface))
    , fallback (std::move (fallbackTypeface))
    , primaryMap (std::move (primaryCharacterMap))
    , fallbackMap (std::move (fallbackCharacterMap))
    , fallbackScale (scaleToMatchCapitals (*primary, fallback.get()))
{
}

EmbeddedFallbackTypeface::Route EmbeddedFallbackTypeface::routeOf (juce::juce_wchar c) const noexcept
{
    if (fallback == nullptr || fallbackMap == nullptr || isUnicodeWhitespace (c) || !fallbackMap->covers (c))
        return Route::primary;

    if (primaryMap == nullptr || primaryMap->isEmpty())
        return isCjkScript (c) ? Route::fallback : Route::primary;

    return primaryMap->covers (c) ? Route::primary : Route::fallback;
}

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
    return offsets.getLast();
}

void EmbeddedFallbackTypeface::getGlyphPositions (const juce::String& text,
                                                  juce::Array<int>& glyphs,
                                                  juce::Array<float>& xOffsets)
{
    xOffsets.add (0.0f);
    float x = 0.0f;
    juce::Array<int> runGlyphs;
    juce::Array<float> runOffsets;

    // Runs of characters with one route are laid out together, so each face keeps its kerning.
    for (auto position = text.getCharPointer(); !position.isEmpty();)
    {
        const auto runStart = position;
        const auto route = routeOf (*position);
        while (!position.isEmpty() && routeOf (*position) == route)
            ++position;

        const bool useFallback = route == Route::fallback;
        auto& face = useFallback ? *fallback : *primary;
        const auto scale = useFallback ? fallbackScale : 1.0f;

        runGlyphs.clearQuick();
        runOffsets.clearQuick();
        face.getGlyphPositions (juce::String (runStart, position), runGlyphs, runOffsets);

        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            glyphs.add (useFallback ? (runGlyphs.getUnchecked (i) | fallbackGlyphFlag) : runGlyphs.getUnchecked (i));
            xOffsets.add (x + runOffsets[i + 1] * scale);
        }

        x += runOffsets.getLast() * scale;
    }
}

bool EmbeddedFallbackTypeface::getFallbackOutline (int glyphNumber, juce::Path& path)
{
    if (fallback == nullptr || !fallback->getOutlineForGlyph (glyphNumber & ~fallbackGlyphFlag, path))
        return false;

    path.applyTransform (juce::AffineTransform::scale (fallbackScale));
    return true;
}

bool EmbeddedFallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if ((glyphNumber & fallbackGlyphFlag) != 0)
        return getFallbackOutline (glyphNumber, path);

    return primary->getOutlineForGlyph (glyphNumber, path);
}

juce::EdgeTable* EmbeddedFallbackTypeface::getEdgeTableForGlyph (int glyphNumber,
                                                                 const juce::AffineTransform& transform,
                                                                 float fontHeight)
{
    if ((glyphNumber & fallbackGlyphFlag) == 0)
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    juce::Path outline;
    if (!getFallbackOutline (glyphNumber, outline) || outline.isEmpty())
        return nullptr;

    return new juce::EdgeTable (
        outline.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0), outline, transform);
}

} // namespace zep
