/*
 * Reads a font's cmap table into a list of code point ranges that have a glyph, and answers
 * whether a code point lies in one. The constructor finds the table, picks a subtable and feeds
 * addRange, which keeps the list in the order that covers needs for its binary search. A read that
 * yields nothing ends the parsing early and keeps the ranges found so far. decodeUtf8Leniently
 * stands apart and shares only the code point limit.
 */
#include "ui/foundation/FontCharacterMap.h"

namespace zep
{

namespace
{
constexpr uint32_t cmapTag = 0x636d6170; // "cmap"
constexpr uint32_t highestCodePoint = 0x10ffff;
} // namespace

FontCharacterMap::FontCharacterMap (const void* fontData, size_t numBytes)
{
    const FontBytes font (fontData, numBytes);
    const auto numTables = font.read (4, 2);
    if (!numTables)
        return;

    std::optional<size_t> cmap;
    // The table directory starts at byte 12 with records of 16 bytes, each holding a tag first and
    // the table's offset 8 bytes in.
    for (uint32_t i = 0; i < *numTables; ++i)
        if (font.read (12 + 16 * i, 4) == cmapTag)
            if (const auto offset = font.read (12 + 16 * i + 8, 4))
                cmap = *offset;

    const auto numSubtables = cmap ? font.read (*cmap + 2, 2) : std::nullopt;
    if (!numSubtables)
        return;

    std::optional<size_t> format4, format12;
    for (uint32_t i = 0; i < *numSubtables; ++i)
    {
        const auto record = *cmap + 4 + 8 * i;
        const auto platform = font.read (record, 2), encoding = font.read (record + 2, 2);
        const auto offset = font.read (record + 4, 4);
        // Platform 3 is Windows; its encoding 10 covers all of Unicode and encoding 1 the Basic
        // Multilingual Plane.
        if (!platform || !encoding || !offset || *platform != 3)
            continue;

        // Subtable offsets count from the start of the cmap table, not of the font.
        const auto subtable = *cmap + *offset;
        const auto format = font.read (subtable, 2);
        if (*encoding == 10 && format == 12u)
            format12 = subtable;
        else if (*encoding == 1 && format == 4u)
            format4 = subtable;
    }

    // Format 12 wins when both exist, since format 4 cannot describe code points above 0xffff.
    if (format12)
    {
        const auto numGroups = font.read (*format12 + 12, 4).value_or (0);
        for (uint32_t i = 0; i < numGroups; ++i)
        {
            // The index is widened so that a large group count cannot overflow 32 bits; the loop
            // then stops at the first group that cannot be read.
            const auto group = *format12 + 16 + 12 * static_cast<size_t> (i);
            const auto first = font.read (group, 4), last = font.read (group + 4, 4), glyph = font.read (group + 8, 4);
            if (!first || !last || !glyph)
                break;

            // Only the first code point of a group starting at glyph 0 maps to the missing glyph.
            const auto firstMapped = *glyph == 0 ? *first + 1 : *first;
            // A group 0x20..0x22 starting at glyph 0 adds 0x21..0x22; one holding only 0x20 adds
            // nothing.
            if (firstMapped <= *last && firstMapped <= highestCodePoint)
                addRange (firstMapped, std::min (*last, highestCodePoint));
        }
        return;
    }

    if (!format4)
        return;

    const auto numSegments = font.read (*format4 + 6, 2).value_or (0) / 2;
    // Four parallel arrays of 2-byte entries, with 2 bytes of padding after the first. For 3
    // segments they start at 14, 22, 28 and 34 from the subtable.
    const auto ends = *format4 + 14, starts = ends + 2 * numSegments + 2;
    const auto deltas = starts + 2 * numSegments, rangeOffsets = deltas + 2 * numSegments;

    for (size_t i = 0; i < numSegments; ++i)
    {
        const auto end = font.read (ends + 2 * i, 2), start = font.read (starts + 2 * i, 2);
        const auto delta = font.read (deltas + 2 * i, 2), rangeOffset = font.read (rangeOffsets + 2 * i, 2);
        if (!end || !start || !delta || !rangeOffset)
            break;

        // 0xffff is left out because it only marks the closing segment.
        for (auto c = *start; c <= std::min<uint32_t> (*end, 0xfffe); ++c)
        {
            // Without a range offset the delta is added modulo 65536: 0x41 + 0xffe0 gives glyph
            // 0x21. Otherwise the offset counts from its own place in the font, and an unreadable
            // entry counts as no glyph.
            const auto glyph = *rangeOffset == 0
                                   ? std::optional<uint32_t> ((c + *delta) & 0xffff)
                                   : font.read (rangeOffsets + 2 * i + *rangeOffset + 2 * (c - *start), 2);
            if (glyph.value_or (0) != 0)
                addRange (c, c);
        }
    }
}

void FontCharacterMap::addRange (uint32_t first, uint32_t last)
{
    // The tables list code points in rising order, so a new range almost always extends the last one.
    if (ranges.empty() || ranges.back().last + 1 < first)
    {
        ranges.push_back ({ first, last });
        return;
    }

    if (ranges.back().first <= first)
    {
        ranges.back().last = std::max (ranges.back().last, last);
        return;
    }

    // A range that starts before the last one breaks the order, so the list is sorted and joined
    // afresh.
    ranges.push_back ({ first, last });
    std::sort (ranges.begin(), ranges.end(), [] (const Range& a, const Range& b) { return a.first < b.first; });

    std::vector<Range> merged;
    for (const auto& range : ranges)
    {
        if (!merged.empty() && merged.back().last + 1 >= range.first)
            merged.back().last = std::max (merged.back().last, range.last);
        else
            merged.push_back (range);
    }
    ranges.swap (merged);
}

bool FontCharacterMap::covers (juce::juce_wchar codePoint) const noexcept
{
    const auto c = static_cast<uint32_t> (codePoint);
    // Finds the first range that does not end before c; as ranges are sorted and disjoint, no
    // other can contain it.
    const auto range = std::lower_bound (
        ranges.begin(), ranges.end(), c, [] (const Range& r, uint32_t value) { return r.last < value; });
    return range != ranges.end() && range->first <= c;
}

std::vector<juce::juce_wchar> decodeUtf8Leniently (const char* bytes, size_t numBytes)
{
    constexpr juce::juce_wchar replacement = 0xfffd;
    std::vector<juce::juce_wchar> codePoints;
    const auto* text = reinterpret_cast<const uint8_t*> (bytes);

    for (size_t i = 0; i < numBytes;)
    {
        const auto lead = text[i];
        if (lead < 0x80)
        {
            codePoints.push_back (lead);
            ++i;
            continue;
        }

        const int length = (lead & 0xe0) == 0xc0 ? 2 : (lead & 0xf0) == 0xe0 ? 3 : (lead & 0xf8) == 0xf0 ? 4 : 1;
        if (length == 1) // a stray continuation byte or an invalid lead byte
        {
            codePoints.push_back (replacement);
            ++i;
            continue;
        }

        // The mask keeps the lead byte's payload bits. For E2 82 AC this starts at 0x2 and grows
        // to 0x82 and then 0x20ac.
        uint32_t value = lead & (0xffu >> (length + 1));
        int consumed = 1;
        // Stops before a byte that does not continue the sequence, so E2 41 yields U+FFFD and then
        // "A".
        while (consumed < length && i + static_cast<size_t> (consumed) < numBytes
               && (text[i + static_cast<size_t> (consumed)] & 0xc0) == 0x80)
            value = (value << 6) | (text[i + static_cast<size_t> (consumed++)] & 0x3fu);

        static constexpr uint32_t smallestOfLength[] = { 0, 0, 0x80, 0x800, 0x10000 };
        // Also rejects surrogates and overlong forms: C0 80 decodes to 0, below the 0x80 that two
        // bytes must reach.
        const bool wellFormed = consumed == length && value >= smallestOfLength[length] && value <= highestCodePoint
                                && !(value >= 0xd800 && value <= 0xdfff);
        codePoints.push_back (wellFormed ? static_cast<juce::juce_wchar> (value) : replacement);
        // At least the lead byte is consumed, so the loop always moves on.
        i += static_cast<size_t> (consumed);
    }

    return codePoints;
}

} // namespace zep
