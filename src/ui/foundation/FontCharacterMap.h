#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace zep
{

/** The code points a TrueType or OpenType font maps to glyphs, read from the font's own bytes
    (the Windows Unicode character map, format 12 or else format 4).

    Used to decide which of two fonts draws a character without asking the system's fonts, and
    by tests that check what the embedded fonts cover. Damaged or truncated data gives an empty
    map; nothing is thrown. */
class FontCharacterMap
{
public:
    FontCharacterMap() = default;
    FontCharacterMap (const void* fontData, size_t numBytes);

    /** True when the font has a glyph other than the missing-glyph box for the code point. */
    bool covers (juce::juce_wchar codePoint) const noexcept;

    /** True when the map holds no code point (no font, or one without a usable character map). */
    bool isEmpty() const noexcept { return ranges.empty(); }

private:
    struct Range
    {
        uint32_t first, last;
    };

    void addRange (uint32_t first, uint32_t last);

    std::vector<Range> ranges; // sorted, disjoint, not adjacent
};

/** The code points of UTF-8 bytes, one per well-formed sequence. A lead byte without enough
    continuation bytes, a stray continuation byte, an overlong form, a surrogate or a value above
    U+10FFFF each give U+FFFD; decoding goes on after the bytes that belonged to the sequence. */
std::vector<juce::juce_wchar> decodeUtf8Leniently (const char* bytes, size_t numBytes);

} // namespace zep
