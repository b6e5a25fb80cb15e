#pragma once

#include "ui/foundation/FontCharacterMap.h"
#include "ui/foundation/SystemFontFallback.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace zep
{

/** A typeface that draws every character with the typeface a font asked for (the primary) or,
    when the primary has no glyph for it, with the embedded CJK typeface (the fallback) or else an
    installed font that has it (the system route).

    The framework's typefaces on Linux draw a missing-glyph box for characters their font lacks and
    know no per-character fallback, so this wrapper decides per code point from the two fonts'
    character maps. A primary without a known map (a system font) keeps everything except the
    CJK scripts, which go to the fallback when it has them. A character neither embedded font has,
    under a primary whose map is known, goes to the installed font fontconfig names for it
    (zep::SystemFontFallback); with none, the primary draws its missing-glyph box. Glyphs of the
    fallback and of installed fonts are scaled so that their Latin capitals stand as tall as the
    primary's: Chinese, Japanese and Korean text then sits at the size of the Latin text around it
    (an installed font without Latin capitals is drawn at the font's height). Metrics (ascent,
    descent, point size) are the primary's.

    Made and cached by zep::ZepLookAndFeel::makeFont, one per primary typeface. */
class EmbeddedFallbackTypeface : public juce::Typeface
{
public:
    /** Which typeface draws a code point. */
    enum class Route
    {
        primary,
        fallback,
        system
    };

    /** A missing map counts as unknown coverage. The fallback may be null: then everything the
        installed fonts do not draw is the primary's. Without installed fonts (null) no character
        takes the system route. */
    EmbeddedFallbackTypeface (juce::Typeface::Ptr primary,
                              std::shared_ptr<const FontCharacterMap> primaryMap,
                              juce::Typeface::Ptr fallback,
                              std::shared_ptr<const FontCharacterMap> fallbackMap,
                              std::shared_ptr<SystemFontFallback> installedFonts = nullptr);

    Route routeOf (juce::juce_wchar codePoint) const;

    /** The installed typeface that draws a code point of the system route; null for the others. */
    juce::Typeface::Ptr getSystemTypefaceFor (juce::juce_wchar codePoint) const;

    /** Whether the fallback alone can show a run of UTF-8 text: every code point other than white
        space has a glyph in it (malformed bytes count as U+FFFD, which it lacks). An empty run or
        one of white space only counts as shown. */
    bool fallbackCoversRun (const char* utf8, size_t numBytes) const;

    const juce::Typeface::Ptr& getPrimary() const noexcept { return primary; }
    const juce::Typeface::Ptr& getFallback() const noexcept { return fallback; }

    /** The factor applied to the fallback's outlines and advances. */
    float getFallbackScale() const noexcept { return fallbackScale; }

    //==============================================================================
    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable*
        getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isHinted() const override;

private:
    /** Where a code point is drawn: a route and, for the system route, the installed face's number. */
    struct Placement
    {
        Route route;
        int systemFace;

        bool operator== (const Placement& other) const noexcept
        {
            return route == other.route && systemFace == other.systemFace;
        }
    };

    Placement placementOf (juce::juce_wchar codePoint) const;

    /** The face and scale of a placement other than the primary's. */
    std::pair<juce::Typeface::Ptr, float> substituteOf (const Placement& placement) const;

    /** The outline of a glyph of the fallback or an installed face, scaled; false for the primary's
        glyphs and for glyphs the face does not draw. */
    bool getSubstituteOutline (int glyphNumber, juce::Path& path);

    juce::Typeface::Ptr primary, fallback;
    std::shared_ptr<const FontCharacterMap> primaryMap, fallbackMap;
    std::shared_ptr<SystemFontFallback> installedFonts;
    float primaryCapitalHeight = 0.0f, fallbackScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedFallbackTypeface)
};

/** True for the characters Unicode classes as white space, independent of the C locale. */
bool isUnicodeWhitespace (juce::juce_wchar codePoint) noexcept;

} // namespace zep
