/*
 * Tests reading a font's character coverage straight from its bytes, and the lenient UTF-8 decoder
 * that comes with it. Damaged font data must give an empty map and no failure, while a real font
 * must report characters on both sides of its coverage. The decoder is driven by a table of byte
 * sequences and the code points expected from each.
 */
#include "ui/foundation/FontCharacterMap.h"

#include <ZepUiData.h>
#include <gtest/gtest.h>

#include <vector>

TEST (FontCharacterMap, DamagedFontsGiveAnEmptyMap)
{
    // Keeps the start of a real font but not the tables its directory points to. Both vectors must
    // outlive the cases, which hold raw pointers into them.
    const std::vector<unsigned char> truncatedArimo (ZepUiData::ArimoRegular_ttf, ZepUiData::ArimoRegular_ttf + 200);
    // Every count and offset read from this has all its bits set, so it points far outside the 64
    // bytes.
    const std::vector<unsigned char> garbage (64, 0xff);

    const struct
    {
        const char* what;
        const void* data;
        size_t size;
    } cases[] = {
        { "no data", nullptr, 0 },
        { "a few bytes", "\x00\x01", 2 },
        { "the table directory only", truncatedArimo.data(), truncatedArimo.size() },
        { "all bits set", garbage.data(), garbage.size() },
    };

    for (const auto& c : cases)
    {
        const zep::FontCharacterMap map (c.data, c.size);
        EXPECT_TRUE (map.isEmpty()) << c.what;
        EXPECT_FALSE (map.covers ('A')) << c.what;
    }
}

TEST (FontCharacterMap, ReadsWhatTheLatinFontsHave)
{
    const zep::FontCharacterMap arimo (ZepUiData::ArimoRegular_ttf,
                                       static_cast<size_t> (ZepUiData::ArimoRegular_ttfSize));

    for (int c : { 0x41, 0x7a, 0x20, 0x2212, 0x221e, 0x2082 })
        EXPECT_TRUE (arimo.covers ((juce::juce_wchar) c)) << juce::String::toHexString (c);

    // U+10FFFF is the highest code point there is, so it also tries the upper end of the lookup.
    for (int c : { 0x4e2d, 0x65e5, 0x3042, 0x10ffff })
        EXPECT_FALSE (arimo.covers ((juce::juce_wchar) c)) << juce::String::toHexString (c);
}

TEST (Utf8Walker, MalformedSequencesBecomeReplacementCharacters)
{
    // A malformed sequence gives one U+FFFD for all its bytes, and the byte that broke it is kept:
    // e9 a2 'a' gives U+FFFD, then 'a'. Sequences of the right shape are also refused by value: e0
    // 80 af works out to 0x2f, which needs one byte, ed a0 80 to the surrogate 0xd800, and f4 90
    // 80 80 to 0x110000.
    const struct
    {
        const char* what;
        std::vector<unsigned char> bytes;
        std::vector<juce::juce_wchar> expected;
    } cases[] = {
        { "empty", {}, {} },
        { "ASCII", { 'a', ' ' }, { 'a', ' ' } },
        { "two and three bytes", { 0xc3, 0xa9, 0xe9, 0xa2, 0x84 }, { 0xe9, 0x9884 } },
        { "four bytes", { 0xf0, 0x9f, 0x8e, 0xb9 }, { 0x1f3b9 } },
        { "stray continuation byte", { 0x80, 'a' }, { 0xfffd, 'a' } },
        { "lead byte cut short by ASCII", { 0xe9, 0xa2, 'a' }, { 0xfffd, 'a' } },
        { "lead byte at the end", { 'a', 0xe9 }, { 'a', 0xfffd } },
        { "overlong slash", { 0xc0, 0xaf }, { 0xfffd } },
        { "overlong three bytes", { 0xe0, 0x80, 0xaf }, { 0xfffd } },
        { "surrogate", { 0xed, 0xa0, 0x80 }, { 0xfffd } },
        { "above U+10FFFF", { 0xf4, 0x90, 0x80, 0x80 }, { 0xfffd } },
        { "invalid lead byte", { 0xff, 'b' }, { 0xfffd, 'b' } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zep::decodeUtf8Leniently (reinterpret_cast<const char*> (c.bytes.data()), c.bytes.size()),
                   c.expected)
            << c.what;
}
