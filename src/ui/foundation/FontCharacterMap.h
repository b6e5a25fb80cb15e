#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace zep
{

/** Bounds-checked big-endian reads over a font file. */
class FontBytes
{
public:
    FontBytes (const void* data, size_t size) : bytes (static_cast<const uint8_t*> (data)), length (size) {}

    /** The unsigned number of numBytes bytes (at most 4) at an offset; none past the end. */
    std::optional<uint32_t> read (size_t offset, int numBytes) const noexcept
    {
        if (bytes == nullptr || offset > length || static_cast<size_t> (numBytes) > length - offset)
            return std::nullopt;

        uint32_t value = 0;
        for (int i = 0; i < numBytes; ++i)
            value = (value << 8) | bytes[offset + static_cast<size_t> (i)];
        return value;
    }

private:
    const uint8_t* bytes;
    size_t length;
};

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
