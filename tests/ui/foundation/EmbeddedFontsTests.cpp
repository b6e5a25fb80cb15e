/*
 * Checks the embedded fonts at two levels. The first test loads each of four fonts from memory as
 * a JUCE typeface and compares the family and style names that it reports. The second reads the
 * characters of the CJK font through FontCharacterMap, without making a typeface, and checks both
 * characters it must have and characters it must lack.
 */
#include "ui/foundation/FontCharacterMap.h"

#include <ZepUiData.h>
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

TEST (EmbeddedFonts, LoadAsTheTypefacesTheLookAndFeelExpects)
{
    const struct
    {
        const char* data;
        int size;
        // The name the font data itself must report, which can differ from the symbol:
        // NotoSansSCMedium_ttf has to answer to "ZEP UI CJK".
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
        // A null typeface ends the whole test here, because the lines below dereference it.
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
    const zep::FontCharacterMap map (ZepUiData::NotoSansSCMedium_ttf,
                                     static_cast<size_t> (ZepUiData::NotoSansSCMedium_ttfSize));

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
        // Decoding first lets the loop see code points and not bytes: the arrow is three bytes but
        // one character, U+2192.
        const auto text = juce::String::fromUTF8 (entry.text);
        for (auto character : text)
        {
            SCOPED_TRACE (juce::String (entry.what) + ": U+"
                          + juce::String::toHexString (static_cast<int> (character)));
            EXPECT_TRUE (map.covers (character));
        }
    }

    // Characters the CJK font must not claim; U+2082 is one that the FontCharacterMap tests
    // require of Arimo instead.
    for (auto character : { 0x2082, 0x2083, 0xfffd })
    {
        SCOPED_TRACE (juce::String::toHexString (character));
        EXPECT_FALSE (map.covers (static_cast<juce::juce_wchar> (character)));
    }
}
