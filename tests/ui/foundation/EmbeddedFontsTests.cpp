#include <ZepUiData.h>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <stdexcept>

namespace
{
uint32_t readBigEndian (const unsigned char* bytes, int numBytes)
{
    uint32_t value = 0;
    for (int i = 0; i < numBytes; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

/** The font's own character map (the Windows Unicode subtable, format 4 or 12), read from its
    bytes, so coverage is judged without the system's fallback fonts. */
class CharacterMap
{
public:
    CharacterMap (const char* data, int size) : bytes (reinterpret_cast<const unsigned char*> (data)), length (size)
    {
        const auto numTables = static_cast<int> (read (4, 2));

        for (int i = 0; i < numTables; ++i)
            if (read (12 + 16 * i, 4) == 0x636d6170) // "cmap"
                cmap = static_cast<int> (read (12 + 16 * i + 8, 4));

        const auto numSubtables = static_cast<int> (read (cmap + 2, 2));

        for (int i = 0; i < numSubtables; ++i)
        {
            const auto record = cmap + 4 + 8 * i;
            const auto platform = read (record, 2), encoding = read (record + 2, 2);
            const auto offset = cmap + static_cast<int> (read (record + 4, 4));

            if (platform == 3 && encoding == 10 && read (offset, 2) == 12)
                format12 = offset;
            else if (platform == 3 && encoding == 1 && read (offset, 2) == 4)
                format4 = offset;
        }
    }

    bool covers (juce::juce_wchar character) const
    {
        const auto c = static_cast<uint32_t> (character);

        if (format12)
        {
            const auto groups = static_cast<int> (read (*format12 + 12, 4));
            for (int i = 0; i < groups; ++i)
            {
                const auto group = *format12 + 16 + 12 * i;
                if (read (group, 4) <= c && c <= read (group + 4, 4))
                    return read (group + 8, 4) + (c - read (group, 4)) != 0;
            }
            return false;
        }

        if (!format4 || c > 0xffff)
            return false;

        const auto segments = static_cast<int> (read (*format4 + 6, 2) / 2);
        const auto ends = *format4 + 14, starts = ends + 2 * segments + 2;
        const auto deltas = starts + 2 * segments, rangeOffsets = deltas + 2 * segments;

        for (int i = 0; i < segments; ++i)
        {
            if (c > read (ends + 2 * i, 2))
                continue;

            const auto start = read (starts + 2 * i, 2);
            if (c < start)
                return false;

            const auto rangeOffset = read (rangeOffsets + 2 * i, 2);
            if (rangeOffset == 0)
                return ((c + read (deltas + 2 * i, 2)) & 0xffff) != 0;

            const auto glyph =
                read (rangeOffsets + 2 * i + static_cast<int> (rangeOffset) + 2 * static_cast<int> (c - start), 2);
            return glyph != 0;
        }
        return false;
    }

private:
    uint32_t read (int offset, int numBytes) const
    {
        if (offset < 0 || offset + numBytes > length)
            throw std::out_of_range ("font table outside the font");
        return readBigEndian (bytes + offset, numBytes);
    }

    const unsigned char* bytes;
    int length;
    int cmap = 0;
    std::optional<int> format4, format12;
};
} // namespace

TEST (EmbeddedFonts, LoadAsTheTypefacesTheLookAndFeelExpects)
{
    const struct
    {
        const char* data;
        int size;
        const char* family;
        const char* style;
    } fonts[] = {
        { ZepUiData::ArimoRegular_ttf, ZepUiData::ArimoRegular_ttfSize, "Arimo", "Regular" },
        { ZepUiData::NotoSansLight_ttf, ZepUiData::NotoSansLight_ttfSize, "Noto Sans", "Light" },
        { ZepUiData::NotoSansMedium_ttf, ZepUiData::NotoSansMedium_ttfSize, "Noto Sans", "Medium" },
        { ZepUiData::NotoSansSCMedium_ttf, ZepUiData::NotoSansSCMedium_ttfSize, "ZEP UI CJK", "Medium" },
    };

    for (const auto& font : fonts)
    {
        SCOPED_TRACE (juce::String (font.family) + " " + font.style);
        const auto typeface = juce::Typeface::createSystemTypefaceFor (font.data, static_cast<size_t> (font.size));
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), font.family);
        EXPECT_EQ (typeface->getStyle(), font.style);

        juce::Path outline;
        EXPECT_TRUE (typeface->getOutlineForGlyph ('A', outline));
        EXPECT_FALSE (outline.isEmpty());
    }
}

TEST (EmbeddedFonts, CjkFontCoversTheUiScriptsButNotWhatItLeavesToTheSystem)
{
    const CharacterMap map (ZepUiData::NotoSansSCMedium_ttf, ZepUiData::NotoSansSCMedium_ttfSize);

    const struct
    {
        const char* what;
        const char* text;
    } covered[] = {
        { "printable ASCII", " AZaz09~!" },
        { "Latin-1 Supplement", "\u00a0\u00e9\u00d7\u00ff" },
        { "pinyin", "\u0101\u01ce\u01da\u01dc\u02c7\u02ca" },
        { "arrow", "\u2192" },
        { "CJK punctuation", "\u3000\u3001\u3002\u300c\u300d" },
        { "kana", "\u3042\u3093\u30a2\u30f3\u30fc" },
        { "full-width forms", "\uff01\uff08\uff09\uff0c\uff1a\uff1b\uff1f\uff5e" },
        { "language buttons", "\u4e2d\u65e5" },
        { "preset browser", "\u9884\u8bbe\u5168\u90e8\u97f3\u8272\u5176\u4ed6" },
        { "Japanese", "\u305d\u306e\u4ed6\u30ad\u30e3\u30f3\u30bb\u30eb\u9069\u7528" },
    };

    for (const auto& entry : covered)
    {
        const auto text = juce::String::fromUTF8 (entry.text);
        for (auto character : text)
        {
            SCOPED_TRACE (juce::String (entry.what) + ": U+"
                          + juce::String::toHexString (static_cast<int> (character)));
            EXPECT_TRUE (map.covers (character));
        }
    }

    for (auto character : { 0x2082, 0x2083, 0xfffd })
    {
        SCOPED_TRACE (juce::String::toHexString (character));
        EXPECT_FALSE (map.covers (static_cast<juce::juce_wchar> (character)));
    }
}
