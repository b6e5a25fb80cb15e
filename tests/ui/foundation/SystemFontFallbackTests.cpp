/*
 * Checks how characters that the embedded fonts lack find an installed font: how often the search
 * runs, which face of a font file is loaded, and whether separate look-and-feels share the result.
 * The first test wraps the search in a counter and hands it to a typeface wrapper, then draws text
 * through it. Sharing is checked by comparing typeface pointers, so equal means the same loaded
 * object and not merely the same font. The tests need the CJK font fixture to be installed and
 * stop at once without it.
 */
#include "fixtures/InstalledCjkFont.h"
#include "ui/foundation/EmbeddedFallbackTypeface.h"
#include "ui/foundation/SystemFontFallback.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <ZepUiData.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// The map tells the wrapper which characters the named embedded font covers, so it has to belong
// to the same font as the typeface it is passed along with.
std::shared_ptr<const zep::FontCharacterMap> embeddedMapOf (const char* fileName)
{
    return std::make_shared<const zep::FontCharacterMap> (
        zep::loadEmbeddedCharacterMap (zep::getUiResourceTable(), fileName));
}

// Drawing is what makes the typeface resolve the characters of the text; the picture itself is
// thrown away.
void drawLine (juce::Typeface::Ptr typeface, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, 800, 100, true);
    juce::Graphics g (image);
    g.setFont (juce::Font (std::move (typeface)).withHeight (40.0f));
    g.drawSingleLineText (text, 10, 60);
}
} // namespace

TEST (SystemFontFallback, LooksEachCharacterUpOnceAndLoadsEachFontOnce)
{
    ASSERT_TRUE (zep::test::installedCjkFontIsThere());

    // Counts the lookups that reach fontconfig.
    std::vector<juce::juce_wchar> asked;
    // Records the character, then passes it on to the real search. The lambda holds a reference to
    // the vector, which is declared earlier and so outlives it.
    const auto installedFonts = std::make_shared<zep::SystemFontFallback> (
        [&asked] (juce::juce_wchar c)
        {
            asked.push_back (c);
            return zep::findInstalledFontFor (c);
        });

    zep::ZepLookAndFeel lookAndFeel;
    const juce::Typeface::Ptr wrapper = new zep::EmbeddedFallbackTypeface (lookAndFeel.arimoTypeface,
                                                                           embeddedMapOf ("Arimo-Regular.ttf"),
                                                                           lookAndFeel.cjkTypeface,
                                                                           embeddedMapOf ("NotoSansSC-Medium.ttf"),
                                                                           installedFonts);

    // 我的电钢琴 音色 한국 马 我: Latin and the embedded fonts' ideographs ask nothing.
    const auto text = juce::String::fromUTF8 ("Preset \xe6\x88\x91\xe7\x9a\x84\xe7\x94\xb5\xe9\x92\xa2\xe7\x90\xb4 "
                                              "\xe9\x9f\xb3\xe8\x89\xb2 \xed\x95\x9c\xea\xb5\xad "
                                              "\xe9\xa9\xac \xe6\x88\x91");
    drawLine (wrapper, text);

    // The loop below would pass on an empty list, so this makes sure that some character did reach
    // the search.
    ASSERT_FALSE (asked.empty());
    for (auto c : asked)
    {
        // The text contains 我 at both ends of its Chinese part, so a search that forgot its
        // answers could count it twice within a single draw.
        EXPECT_EQ (std::count (asked.begin(), asked.end(), c), 1) << juce::String::toHexString ((int) c);
        EXPECT_FALSE (c < 0x80) << "an ASCII character was looked up";
    }

    const auto firstDraw = asked.size();
    drawLine (wrapper, text);
    EXPECT_EQ (asked.size(), firstDraw) << "the second draw looked characters up again";

    // The ideographs and the Hangul come from one file, loaded once.
    auto* wrapped = dynamic_cast<zep::EmbeddedFallbackTypeface*> (wrapper.get());
    // The three characters asked for here, 我, 한 and 马, all occur in the drawn text. Their answers
    // must already be known, which the unchanged count at the end confirms.
    const auto wo = wrapped->getSystemTypefaceFor (0x6211);
    ASSERT_NE (wo, nullptr);
    EXPECT_EQ (wrapped->getSystemTypefaceFor (0xd55c), wo);
    EXPECT_EQ (wrapped->getSystemTypefaceFor (0x9a6c), wo);
    EXPECT_EQ (asked.size(), firstDraw);
}

TEST (SystemFontFallback, LoadsTheFaceOfAFontFileItIsAskedFor)
{
    ASSERT_TRUE (zep::test::installedCjkFontIsThere());
    const auto wenQuanYi = zep::test::installedCjkFontFile();

    // These objects only reserve file names. The first two are written below, while the third
    // never is, so it names a file that does not exist. What was written is deleted when the test
    // ends.
    const juce::TemporaryFile arimo (".ttf"), truncated (".ttc"), missing (".ttf");
    ASSERT_TRUE (arimo.getFile().replaceWithData (ZepUiData::ArimoRegular_ttf,
                                                  static_cast<size_t> (ZepUiData::ArimoRegular_ttfSize)));
    juce::MemoryBlock collection;
    ASSERT_TRUE (wenQuanYi.loadFileAsData (collection));
    // Keeps the first 4096 bytes, so the file begins like a real collection but lacks most of what
    // its header refers to.
    ASSERT_TRUE (truncated.getFile().replaceWithData (collection.getData(), 4096));

    // Faces count from zero: the collection has faces 0 and 1, so 2 is just past the end, and a
    // single font has only face 0. An index out of range must give no typeface rather than fall
    // back to the first face.
    const struct
    {
        const char* name;
        juce::File file;
        int faceIndex;
        const char* family; // null: no typeface
    } cases[] = {
        { "a collection's first face", wenQuanYi, 0, "WenQuanYi Micro Hei" },
        { "a collection's second face", wenQuanYi, 1, "WenQuanYi Micro Hei Mono" },
        { "a face past a collection's last", wenQuanYi, 2, nullptr },
        { "a negative face", wenQuanYi, -1, nullptr },
        { "a single font", arimo.getFile(), 0, "Arimo" },
        { "a second face of a single font", arimo.getFile(), 1, nullptr },
        { "a collection cut short", truncated.getFile(), 0, nullptr },
        { "a missing file", missing.getFile(), 0, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto typeface = zep::loadInstalledTypeface (c.file, c.faceIndex);

        if (c.family == nullptr)
        {
            EXPECT_EQ (typeface, nullptr);
            continue;
        }

        ASSERT_NE (typeface, nullptr);
        // The name tells the two faces of the collection apart, since both come from the same
        // file.
        EXPECT_EQ (typeface->getName(), c.family);

        // A name alone does not prove that the glyph data was loaded, so an outline is fetched as
        // well.
        juce::Path outline;
        EXPECT_TRUE (typeface->getOutlineForGlyph ('H', outline));
        EXPECT_FALSE (outline.isEmpty());
    }
}

TEST (SystemFontFallback, LookAndFeelsAliveAtOnceShareTheInstalledFonts)
{
    ASSERT_TRUE (zep::test::installedCjkFontIsThere());

    // Two editors in one host: each has its own look-and-feel, the installed font is loaded once.
    zep::ZepLookAndFeel first, second;
    // Gives null when the role's font is not a wrapper. The first result is asserted not to be
    // null, so the comparisons below cannot pass as null against null.
    const auto installedFor = [] (zep::ZepLookAndFeel& lookAndFeel, int role)
    {
        auto* wrapper = dynamic_cast<zep::EmbeddedFallbackTypeface*> (
            lookAndFeel.makeFont (role, false, false, 13.0f).getTypefacePtr().get());
        return wrapper != nullptr ? wrapper->getSystemTypefaceFor (0x6211) : nullptr;
    };

    const auto wo = installedFor (first, 0);
    ASSERT_NE (wo, nullptr);
    // First another role of the same look-and-feel, then two roles of the other one: sharing has
    // to hold within one look-and-feel as well as between two that are alive together.
    EXPECT_EQ (installedFor (first, 2), wo);
    EXPECT_EQ (installedFor (second, 0), wo);
    EXPECT_EQ (installedFor (second, 1), wo);
}
