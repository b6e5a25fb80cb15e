#pragma once

#include "ui/foundation/FontCharacterMap.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace zep
{

/** A typeface that draws every character with the typeface a font asked for (the primary) or,
    when the primary has no glyph for it, with the embedded CJK typeface (the fallback).

    The framework's typefaces on Linux draw a missing-glyph box for characters their font lacks and
    know no per-character fallback, so this wrapper decides per code point from the two fonts'
    character maps. A primary without a known map (a system font) keeps everything except the
    CJK scripts, which go to the fallback when it has them. Fallback glyphs are scaled so that the
    fallback font's Latin capitals stand as tall as the primary's: Chinese and Japanese text then
    sits at the size of the Latin text around it. Metrics (ascent, descent, point size) are the
    primary's.

    Made and cached by zep::ZepLookAndFeel::makeFont, one per primary typeface. */
class EmbeddedFallbackTypeface : public juce::Typeface
{
public:
    /** Which typeface draws a code point. */
    enum class Route
    {
        primary,
        fallback
    };

    /** A missing map counts as unknown coverage. The fallback may be null: then everything is
        the primary's. */
    EmbeddedFallbackTypeface (juce::Typeface::Ptr primary,
                              std::shared_ptr<const FontCharacterMap> primaryMap,
                              juce::Typeface::Ptr fallback,
                              std::shared_ptr<const FontCharacterMap> fallbackMap);

    Route routeOf (juce::juce_wchar codePoint) const noexcept;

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
    bool getFallbackOutline (int glyphNumber, juce::Path& path);

    juce::Typeface::Ptr primary, fallback;
    std::shared_ptr<const FontCharacterMap> primaryMap, fallbackMap;
    float fallbackScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedFallbackTypeface)
};

/** True for the characters Unicode classes as white space, independent of the C locale. */
bool isUnicodeWhitespace (juce::juce_wchar codePoint) noexcept;

} // namespace zep
