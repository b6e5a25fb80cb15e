/*
 * Lays text out in three passes: measure gives each character a glyph and an advance, breakLines
 * cuts that array into ranges no run can cross, and layoutWrappedText turns the ranges into lines
 * and runs. One index serves all passes: a position in the measured array is also the position in
 * the string, which holds because the attributes of a juce::AttributedString follow one another
 * without gaps. Anything that adds or drops an entry in measure would shift every range after it.
 */
#include "ui/foundation/WrappedTextLayout.h"

#include "ui/foundation/EmbeddedFallbackTypeface.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace zep
{
namespace
{
bool isChineseOrJapanese (juce::juce_wchar c) noexcept
{
    // Hangul syllables (0xac00 to 0xd7a3) lie in none of these ranges, so Korean text breaks at
    // its spaces, as Latin text does.
    return (c >= 0x2e80 && c <= 0x2fff) // radicals
           || (c >= 0x3000 && c <= 0x33ff) // punctuation, kana, bopomofo, enclosed and compatibility forms
           || (c >= 0x3400 && c <= 0x4dbf) // ideographs, extension A
           || (c >= 0x4e00 && c <= 0x9fff) // unified ideographs
           || (c >= 0xf900 && c <= 0xfaff) // compatibility ideographs
           || (c >= 0xfe30 && c <= 0xfe4f) // vertical and compatibility punctuation
           || (c >= 0xff00 && c <= 0xffef) // full- and half-width forms
           || (c >= 0x20000 && c <= 0x3134f); // supplementary ideographs
}

// Characters that may not begin a line: closing brackets and quotes, the ideographic comma and
// full stop, the middle dot, iteration and prolonged sound marks, small kana and their Latin
// counterparts.
constexpr juce::juce_wchar closingCharacters[] = {
    0x3001, 0x3002, 0xff0c, 0xff0e, 0xff1a, 0xff1b, 0xff01, 0xff1f, 0xff09, 0x300d, 0x300f, 0x3011, 0x3009, 0x300b,
    0x3015, 0xff3d, 0xff5d, 0x3019, 0x3017, 0x301f, 0x2019, 0x201d, 0x30fb, 0x30fc, 0x3005, 0x309d, 0x309e, 0x30fd,
    0x30fe, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308e, 0x3095, 0x3096, 0x30a1,
    0x30a3, 0x30a5, 0x30a7, 0x30a9, 0x30c3, 0x30e3, 0x30e5, 0x30e7, 0x30ee, 0x30f5, 0x30f6, 0x2026, 0x2025, 0xff05,
    0x0029, 0x002c, 0x002e, 0x003a, 0x003b, 0x0021, 0x003f, 0x005d, 0x007d, 0x0025,
};

// Characters that may not end a line: opening brackets and quotes.
constexpr juce::juce_wchar openingCharacters[] = {
    0xff08, 0x300c, 0x300e, 0x3010, 0x3008, 0x300a, 0x3014, 0xff3b, 0xff5b,
    0x3018, 0x3016, 0x301d, 0x2018, 0x201c, 0x0028, 0x005b, 0x007b,
};

template <size_t size>
bool isOneOf (const juce::juce_wchar (&set)[size], juce::juce_wchar c) noexcept
{
    return std::find (std::begin (set), std::end (set), c) != std::end (set);
}

bool isClosingCharacter (juce::juce_wchar c) noexcept { return isOneOf (closingCharacters, c); }

bool isOpeningCharacter (juce::juce_wchar c) noexcept { return isOneOf (openingCharacters, c); }

bool isNewLine (juce::juce_wchar c) noexcept { return c == '\n' || c == '\r'; }

/** One character with what its attribute gives it. */
struct LaidCharacter
{
    juce::juce_wchar code = 0;
    // Index of the attribute in the string, through which layoutWrappedText finds the font and
    // colour again.
    int attribute = 0;
    int glyph = 0;
    // Distance from this character's left edge to the next one's; line widths are sums of these.
    float advance = 0.0f;
};

// Asks each attribute's font for the positions of its whole part at once and falls back to single
// characters when the answer cannot be matched to them one to one. Either way each character gets
// exactly one entry, white space and line breaks included.
std::vector<LaidCharacter> measure (const juce::AttributedString& text)
{
    std::vector<LaidCharacter> characters;
    characters.reserve ((size_t) text.getText().length());

    juce::Array<int> glyphs;
    juce::Array<float> offsets;

    for (int a = 0; a < text.getNumAttributes(); ++a)
    {
        const auto& attribute = text.getAttribute (a);
        const auto part = text.getText().substring (attribute.range.getStart(), attribute.range.getEnd());
        const auto first = characters.size();

        for (auto c : part)
            characters.push_back ({ c, a, 0, 0.0f });

        const auto count = (int) (characters.size() - first);
        // The arrays are reused from part to part; emptying them makes the sizes tested below
        // those of this part alone.
        glyphs.clearQuick();
        offsets.clearQuick();
        attribute.font.getGlyphPositions (part, glyphs, offsets);

        // The offsets are left edges plus one closing edge, hence one more than the glyphs. Two
        // glyphs with offsets 0, 7 and 13 have advances of 7 and 6.
        if (glyphs.size() == count && offsets.size() == count + 1)
        {
            for (int i = 0; i < count; ++i)
            {
                auto& character = characters[first + (size_t) i];
                character.glyph = glyphs.getUnchecked (i);
                character.advance = offsets.getUnchecked (i + 1) - offsets.getUnchecked (i);
            }
            continue;
        }

        // A face that combines characters into fewer glyphs: measure one character at a time.
        for (auto i = first; i < characters.size(); ++i)
        {
            glyphs.clearQuick();
            offsets.clearQuick();
            attribute.font.getGlyphPositions (juce::String::charToString (characters[i].code), glyphs, offsets);
            // Only the first glyph is kept, while the last offset gives the full advance. A
            // character the font returns nothing for gets glyph 0 and no width.
            characters[i].glyph = glyphs.isEmpty() ? 0 : glyphs.getFirst();
            characters[i].advance = offsets.isEmpty() ? 0.0f : offsets.getLast();
        }
    }

    return characters;
}

struct LineRange
{
    int start = 0, end = 0; // end excludes the line break that closed the line
};

// Fills lines greedily. With advances of 10 and a width of 35, "a bcd" reaches x = 30 after b; c
// would make 40, so the line ends at the noted break, index 2. The loop then counts b again (x =
// 10), adds c, and d ends the second line at 30.
std::vector<LineRange> breakLines (const std::vector<LaidCharacter>& characters, float width)
{
    std::vector<LineRange> lines;
    const auto count = (int) characters.size();
    // lastBreak is the index of the character that would begin the next line, or -1 while the
    // current line has offered no break.
    int lineStart = 0, lastBreak = -1;
    float x = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        const auto c = characters[(size_t) i].code;

        if (isNewLine (c))
        {
            lines.push_back ({ lineStart, i });
            // A carriage return with its line feed closes one line, not two; neither belongs to
            // the line's range.
            if (c == '\r' && i + 1 < count && characters[(size_t) i + 1].code == '\n')
                ++i;

            lineStart = i + 1;
            lastBreak = -1;
            x = 0.0f;
            continue;
        }

        if (i > lineStart && isLineBreakAllowed (characters[(size_t) i - 1].code, c))
            lastBreak = i;

        // White space never starts a new line but still adds to x, so the next visible character
        // wraps. The test on lineStart keeps at least one character on a line even when the width
        // is smaller than that character, so no empty line is produced here.
        if (i > lineStart && !isUnicodeWhitespace (c) && x + characters[(size_t) i].advance > width)
        {
            // Without a noted break the line is cut right before this character, even between two
            // that isLineBreakAllowed would keep together.
            const auto breakAt = lastBreak > lineStart ? lastBreak : i;
            lines.push_back ({ lineStart, breakAt });
            lineStart = breakAt;
            lastBreak = -1;
            x = 0.0f;

            // The characters carried over to the new line were counted on the old one, so their
            // advances are summed afresh.
            for (int k = breakAt; k < i; ++k)
                x += characters[(size_t) k].advance;
        }

        x += characters[(size_t) i].advance;
    }

    // Text that ends with a line break gets no further line after it, and empty text gets no lines
    // at all.
    if (lineStart < count)
        lines.push_back ({ lineStart, count });

    return lines;
}
} // namespace

// The order of the tests matters. White space after the gap is refused first, so a run of spaces
// breaks only behind its last one; a space before the gap then allows the break even in front of
// closing punctuation. Between 」 and 「 a break is allowed, as the first may end a line and the
// second may begin one.
bool isLineBreakAllowed (juce::juce_wchar before, juce::juce_wchar after) noexcept
{
    if (isUnicodeWhitespace (after) || isNewLine (after))
        return false;

    if (isUnicodeWhitespace (before))
        return true;

    if (isClosingCharacter (after) || isOpeningCharacter (before))
        return false;

    return isChineseOrJapanese (before) || isChineseOrJapanese (after);
}

juce::TextLayout layoutWrappedText (const juce::AttributedString& text, float width)
{
    juce::TextLayout layout;
    const auto characters = measure (text);
    const auto lines = breakLines (characters, width);
    layout.ensureStorageAllocated ((int) lines.size());

    float top = 0.0f;

    for (const auto& range : lines)
    {
        // Trailing white space gets no place in the runs, but the line's string range below still
        // covers it.
        auto visibleEnd = range.end;
        while (visibleEnd > range.start && isUnicodeWhitespace (characters[(size_t) visibleEnd - 1].code))
            --visibleEnd;

        // An empty line takes the height of the font at its place.
        const auto metricsEnd = std::max (visibleEnd, std::min (range.start + 1, (int) characters.size()));
        // For a blank line, start equals end and metricsEnd is one further, so the line break
        // character itself supplies the font.
        float ascent = 0.0f, descent = 0.0f;

        for (auto k = range.start; k < metricsEnd; ++k)
        {
            const auto& font = text.getAttribute (characters[(size_t) k].attribute).font;
            ascent = std::max (ascent, font.getAscent());
            descent = std::max (descent, font.getDescent());
        }

        // A line with nothing visible is not added to the layout, only its height to top; the
        // layout can thus hold fewer lines than were broken.
        if (visibleEnd > range.start)
        {
            auto line = std::make_unique<juce::TextLayout::Line> (juce::Range<int> (range.start, range.end),
                                                                  juce::Point<float> (0.0f, top + ascent),
                                                                  ascent,
                                                                  descent,
                                                                  0.0f,
                                                                  1);
            // Pen position relative to the line's origin. It runs on across the runs, so a change
            // of attribute does not restart it.
            float x = 0.0f;

            for (auto runStart = range.start; runStart < visibleEnd;)
            {
                const auto attributeIndex = characters[(size_t) runStart].attribute;
                auto runEnd = runStart;
                while (runEnd < visibleEnd && characters[(size_t) runEnd].attribute == attributeIndex)
                    ++runEnd;

                auto run =
                    std::make_unique<juce::TextLayout::Run> (juce::Range<int> (runStart, runEnd), runEnd - runStart);
                const auto& attribute = text.getAttribute (attributeIndex);
                run->font = attribute.font;
                run->colour = attribute.colour;

                for (auto k = runStart; k < runEnd; ++k)
                {
                    const auto& character = characters[(size_t) k];
                    // White space leaves no glyph but still moves x below, which keeps the gap
                    // between words.
                    if (!isUnicodeWhitespace (character.code))
                        run->glyphs.add (juce::TextLayout::Glyph (character.glyph, { x, 0.0f }, character.advance));

                    x += character.advance;
                }

                // A run of white space alone is dropped here and freed by its unique_ptr;
                // otherwise the line takes ownership.
                if (!run->glyphs.isEmpty())
                    line->runs.add (run.release());

                runStart = runEnd;
            }

            layout.addLine (std::move (line));
        }

        top += ascent + descent;
    }

    // The layout's size is worked out from its lines, so this has to follow the last addLine.
    layout.recalculateSize();
    return layout;
}

} // namespace zep
