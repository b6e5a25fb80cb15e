/*
 * Checks how text finds a face that can draw it. makeFont turns a role number and a height into a
 * font whose typeface is a wrapper, and the wrapper sends a character to its primary face, to the
 * embedded CJK face or to an installed font. The tests look at this from three sides: which
 * typeface objects are wrapped, which route a code point takes, and how many pixel rows the drawn
 * text covers. Later tests shrink text to a width, look fonts up in a small resource table and
 * compare a picture with a reference.
 */
#include "ui/foundation/EmbeddedFallbackTypeface.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include "fixtures/InstalledCjkFont.h"
#include "support/ReferencePictures.h"

#include <ZepUiData.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Gives null when the font's typeface is of another class. The counted pointer is released on
// return, so the result holds only while the font or another owner keeps the typeface alive.
zep::EmbeddedFallbackTypeface* wrapperOf (const juce::Font& font)
{
    return dynamic_cast<zep::EmbeddedFallbackTypeface*> (font.getTypefacePtr().get());
}

const char* const chineseWordPreset = "\xe9\xa2\x84\xe8\xae\xbe"; // 预设

// A private-use character no font the set-up script installs has: drawn as the primary's box.
constexpr juce::juce_wchar characterNoFontHas = 0xe000;

// The ink rows of text drawn in black on white: the first and last rows holding a dark pixel.
juce::Range<int> inkRows (const juce::Image& image)
{
    int first = -1, last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() < 0.5f)
            {
                if (first < 0)
                    first = y;
                last = y;
                // One dark pixel settles a row; the outer loop still runs on, because last has to
                // end on the lowest dark row.
                break;
            }
    // The range is half-open, hence the + 1: ink in rows 80 to 150 gives 80 to 151, a length of
    // 71. A blank image gives an empty range of length 0, which the ASSERT_GT lines below turn
    // into a failure.
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

/** The glyph numbers, advances and outline of one character as a typeface lays it out. */
struct LaidOutCharacter
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    juce::Path outline;
};

LaidOutCharacter layOut (juce::Typeface& typeface, juce::juce_wchar character)
{
    LaidOutCharacter laidOut;
    typeface.getGlyphPositions (juce::String::charToString (character), laidOut.glyphs, laidOut.offsets);
    // Without a glyph there is no outline to ask for and the path stays empty. With several, only
    // the first one's outline is taken, so the caller checks that there is exactly one.
    if (!laidOut.glyphs.isEmpty())
        typeface.getOutlineForGlyph (laidOut.glyphs.getFirst(), laidOut.outline);
    return laidOut;
}

// The baseline is fixed at row 150, so the row numbers of two calls can be compared and not just
// their lengths. Ink that falls outside the image is not counted.
juce::Range<int> inkOf (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, 600, 200, true);
    juce::Graphics g (image);
    // The image starts out black, which inkRows would take for ink in every row.
    g.fillAll (juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.setFont (font);
    g.drawSingleLineText (text, 10, 150);
    return inkRows (image);
}
} // namespace

TEST (ZepLookAndFeel, LoadsTheFourEmbeddedTypefaces)
{
    zep::ZepLookAndFeel lookAndFeel;

    const struct
    {
        juce::Typeface::Ptr typeface;
        const char* name;
        const char* style;
    } cases[] = {
        { lookAndFeel.mediumTypeface, "Noto Sans", "Medium" },
        { lookAndFeel.lightTypeface, "Noto Sans", "Light" },
        { lookAndFeel.arimoTypeface, "Arimo", "Regular" },
        { lookAndFeel.cjkTypeface, "ZEP UI CJK", "Medium" },
    };

    for (const auto& c : cases)
    {
        ASSERT_NE (c.typeface, nullptr) << c.name;
        EXPECT_EQ (c.typeface->getName(), c.name);
        EXPECT_EQ (c.typeface->getStyle(), c.style);
    }

    EXPECT_EQ (lookAndFeel.language, 0);
    // The default typeface, which the framework's own widgets draw with, is Noto Sans Medium with
    // the CJK fallback, so translated framework texts show too.
    const auto defaultTypeface = lookAndFeel.getTypefaceForFont (juce::Font (12.0f));
    const auto* wrapped = dynamic_cast<const zep::EmbeddedFallbackTypeface*> (defaultTypeface.get());
    ASSERT_NE (wrapped, nullptr);
    EXPECT_EQ (wrapped->getPrimary(), lookAndFeel.mediumTypeface);
    EXPECT_EQ (wrapped->getFallback(), lookAndFeel.cjkTypeface);
}

TEST (ZepLookAndFeel, RolesChooseTheirTypefaceAndShareOneWrapperPerFace)
{
    zep::ZepLookAndFeel lookAndFeel;

    // Role 4 shares Arimo with role 2, and the numbers 7 and -1 fall back to Noto Sans Medium
    // instead of giving a font without a wrapper.
    const struct
    {
        int role;
        juce::Typeface::Ptr expectedPrimary;
    } cases[] = {
        { 0, lookAndFeel.mediumTypeface }, { 1, lookAndFeel.lightTypeface },  { 2, lookAndFeel.arimoTypeface },
        { 4, lookAndFeel.arimoTypeface },  { 7, lookAndFeel.mediumTypeface }, { -1, lookAndFeel.mediumTypeface },
    };

    for (const auto& c : cases)
    {
        const auto font = lookAndFeel.makeFont (c.role, false, false, 13.0f);
        auto* wrapper = wrapperOf (font);
        ASSERT_NE (wrapper, nullptr) << c.role;
        EXPECT_EQ (wrapper->getPrimary(), c.expectedPrimary) << c.role;
        EXPECT_EQ (wrapper->getFallback(), lookAndFeel.cjkTypeface) << c.role;
        EXPECT_FLOAT_EQ (font.getHeight(), 13.0f) << c.role;
    }

    // Heights 13 and 20 give the same wrapper, because the size is kept in the font and not in the
    // wrapper.
    EXPECT_EQ (wrapperOf (lookAndFeel.makeFont (4, false, false, 13.0f)),
               wrapperOf (lookAndFeel.makeFont (2, false, false, 20.0f)));
    EXPECT_EQ (wrapperOf (lookAndFeel.makeFont (7, false, false, 13.0f)),
               wrapperOf (lookAndFeel.makeFont (0, false, false, 13.0f)));
    EXPECT_NE (wrapperOf (lookAndFeel.makeFont (1, false, false, 13.0f)),
               wrapperOf (lookAndFeel.makeFont (0, false, false, 13.0f)));

    // Role 3 is pinned down by what its primary must not be: none of the three embedded Latin
    // faces.
    auto* system = wrapperOf (lookAndFeel.makeFont (3, false, false, 13.0f));
    ASSERT_NE (system, nullptr);
    for (const auto& embedded : { lookAndFeel.mediumTypeface, lookAndFeel.lightTypeface, lookAndFeel.arimoTypeface })
        EXPECT_NE (system->getPrimary(), embedded);
}

TEST (ZepLookAndFeel, BoldAndItalicNeverTradeAnEmbeddedFaceForASystemFont)
{
    zep::ZepLookAndFeel lookAndFeel;

    for (int role : { 0, 1, 2 })
        for (auto [bold, italic] : { std::pair{ true, false }, { false, true }, { true, true } })
        {
            auto* wrapper = wrapperOf (lookAndFeel.makeFont (role, bold, italic, 13.0f));
            ASSERT_NE (wrapper, nullptr);
            // The styled font is held against the plain font of the same role, so bold in role 1
            // must still have Noto Sans Light inside.
            EXPECT_EQ (wrapper->getPrimary(),
                       wrapperOf (lookAndFeel.makeFont (role, false, false, 13.0f))->getPrimary())
                << role << bold << italic;
        }
}

TEST (EmbeddedFallbackTypeface, DecidesWhetherTheCjkFontCanShowARunAlone)
{
    zep::ZepLookAndFeel lookAndFeel;
    auto* wrapper = wrapperOf (lookAndFeel.makeFont (2, false, false, 13.0f));
    ASSERT_NE (wrapper, nullptr);

    // The answer is for the run as a whole, so one missing character makes it false. The malformed
    // case holds the first two of the three bytes of U+9884, which decode to U+FFFD, a character
    // the CJK font lacks.
    const struct
    {
        const char* what;
        const char* bytes;
        bool covered;
    } cases[] = {
        { "Chinese", chineseWordPreset, true },
        { "a subscript two the CJK font lacks", "a\xe2\x82\x82", false },
        { "spaces only", "   ", true },
        { "empty", "", true },
        { "malformed UTF-8 (U+FFFD)", "\xe9\xa2", false },
        { "Chinese with a full-width space", "\xe9\xa2\x84\xe3\x80\x80\xe8\xae\xbe", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (wrapper->fallbackCoversRun (c.bytes, std::strlen (c.bytes)), c.covered) << c.what;
}

TEST (EmbeddedFallbackTypeface, RoutesEachCodePointToAFaceThatHasIt)
{
    zep::ZepLookAndFeel lookAndFeel;
    using Route = zep::EmbeddedFallbackTypeface::Route;

    // The primary is preferred, so Latin letters stay in the role's own face. The full-width space
    // U+3000 goes to the primary too, although fallbackCoversRun accepts it within a Chinese run.
    const struct
    {
        int role;
        juce::juce_wchar character;
        Route route;
    } cases[] = {
        { 2, 'A', Route::primary },     { 2, 0x9884, Route::fallback }, { 2, 0x3042, Route::fallback },
        { 2, 0x2082, Route::primary },  { 2, 0x3000, Route::primary },  { 2, 0xfffd, Route::primary },
        { 0, 0x65e5, Route::fallback }, { 1, 0x4e2d, Route::fallback }, { 0, 0xe9, Route::primary },
        { 3, 'A', Route::primary },     { 3, 0x9884, Route::fallback },
    };

    for (const auto& c : cases)
        EXPECT_EQ (wrapperOf (lookAndFeel.makeFont (c.role, false, false, 13.0f))->routeOf (c.character), c.route)
            << c.role << " U+" << juce::String::toHexString ((int) c.character);
}

TEST (EmbeddedFallbackTypeface, DrawsChineseAtTheSizeOfTheLatinTextAroundIt)
{
    zep::ZepLookAndFeel lookAndFeel;
    const auto preset = juce::String::fromUTF8 (chineseWordPreset);

    // In the CJK font's own design the ideographs stand this much taller than its capitals;
    // next to another face's capitals they must keep that proportion.
    const auto cjkAlone = juce::Font (lookAndFeel.cjkTypeface).withHeight (100.0f);
    const auto designedRatio =
        (float) inkOf (cjkAlone, preset).getLength() / (float) inkOf (cjkAlone, "HE").getLength();

    for (int role : { 0, 1, 2 })
    {
        SCOPED_TRACE (role);
        const auto font = lookAndFeel.makeFont (role, false, false, 100.0f);
        const auto chinese = inkOf (font, preset), capitals = inkOf (font, "HE");
        ASSERT_GT (chinese.getLength(), 0);
        ASSERT_GT (capitals.getLength(), 0);
        // Both ratios are free of the font height, so they can be compared across faces. The
        // tolerance is a tenth: a designed ratio of 1.2 would accept 1.08 to 1.32.
        EXPECT_NEAR ((float) chinese.getLength() / (float) capitals.getLength(), designedRatio, 0.1f * designedRatio);
    }
}

TEST (EmbeddedFallbackTypeface, ARunWithACharacterTheCjkFontLacksStillDrawsItsChineseGlyphs)
{
    zep::ZepLookAndFeel lookAndFeel;
    const auto font = lookAndFeel.makeFont (2, false, false, 100.0f);

    // "预设₂" and "预设" alone: the subscript goes to Arimo, the ideographs stay drawn.
    const auto withSubscript = inkOf (font, juce::String::fromUTF8 ("\xe9\xa2\x84\xe8\xae\xbe\xe2\x82\x82"));
    const auto alone = inkOf (font, juce::String::fromUTF8 (chineseWordPreset));
    // If nothing were drawn, both ranges would be empty and start at 0, and the next check would
    // pass; this one rules that out.
    EXPECT_GT (alone.getLength(), 50);
    // The subscript sits lower than the tops of the ideographs, so adding it must not move the
    // first ink row.
    EXPECT_EQ (withSubscript.getStart(), alone.getStart());

    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, juce::String::fromUTF8 ("\xe9\xa2\x84\xe8\xae\xbe\xe2\x82\x82"), 0.0f, 0.0f);
    ASSERT_EQ (arrangement.getNumGlyphs(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (arrangement.getGlyph (i).getBounds().isEmpty()) << i;
}

TEST (EmbeddedFallbackTypeface, DrawsWhatNeitherEmbeddedFontHasFromAnInstalledFontThatHasIt)
{
    ASSERT_TRUE (zep::test::installedCjkFontIsThere());
    // The last two cases need a character that no installed font has; otherwise the wrapper would
    // take it from that font and not draw the primary's box.
    ASSERT_FALSE (zep::findInstalledFontFor (characterNoFontHas).has_value())
        << "an installed font has U+E000, which the cases below take for a character no font has";

    zep::ZepLookAndFeel lookAndFeel;
    using Route = zep::EmbeddedFallbackTypeface::Route;

    const struct
    {
        const char* name;
        int role;
        juce::juce_wchar character;
        bool installedFontHasIt;
    } cases[] = {
        { "wo (I) in Noto Sans Medium", 0, 0x6211, true },
        { "wo (I) in Arimo", 2, 0x6211, true },
        { "ma (horse) in Noto Sans Medium", 0, 0x9a6c, true },
        { "ma (horse) in Arimo", 2, 0x9a6c, true },
        { "Hangul han in Noto Sans Medium", 0, 0xd55c, true },
        { "Hangul han in Arimo", 2, 0xd55c, true },
        { "Hangul han in Noto Sans Light", 1, 0xd55c, true },
        { "a private-use character in Noto Sans Medium", 0, characterNoFontHas, false },
        { "a private-use character in Arimo", 2, characterNoFontHas, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto font = lookAndFeel.makeFont (c.role, false, false, 100.0f);
        auto* wrapper = wrapperOf (font);
        ASSERT_NE (wrapper, nullptr);

        // The primary's own missing-glyph box, as the primary alone lays the character out.
        const auto box = layOut (*wrapper->getPrimary(), c.character);
        // An empty box would make the later inequality true for any drawn glyph, so the primary
        // must really have a box to draw.
        ASSERT_FALSE (box.outline.isEmpty());
        const auto drawn = layOut (*wrapper, c.character);
        ASSERT_EQ (drawn.glyphs.size(), 1);

        if (c.installedFontHasIt)
        {
            EXPECT_EQ (wrapper->routeOf (c.character), Route::system);
            const auto installed = wrapper->getSystemTypefaceFor (c.character);
            ASSERT_NE (installed, nullptr);
            EXPECT_EQ (installed->getName(), "WenQuanYi Micro Hei");
            EXPECT_FALSE (drawn.outline.isEmpty());
            EXPECT_FALSE (drawn.outline == box.outline) << "drawn as the missing-glyph box";
            EXPECT_GT (drawn.offsets.getLast(), 0.0f);
        }
        else
        {
            EXPECT_EQ (wrapper->routeOf (c.character), Route::primary);
            EXPECT_EQ (wrapper->getSystemTypefaceFor (c.character), nullptr);
            // With no face to turn to, the wrapper must hand back the primary's glyph number,
            // advance and outline unchanged, so the usual box shows and not a gap.
            EXPECT_EQ (drawn.glyphs, box.glyphs);
            EXPECT_EQ (drawn.offsets, box.offsets);
            EXPECT_TRUE (drawn.outline == box.outline);
        }
    }
}

TEST (EmbeddedFallbackTypeface, DrawsInstalledIdeographsAndHangulAtTheSizeOfTheLatinTextAroundThem)
{
    ASSERT_TRUE (zep::test::installedCjkFontIsThere());
    zep::ZepLookAndFeel lookAndFeel;
    const auto installed = zep::loadInstalledTypeface (zep::test::installedCjkFontFile(), 0);
    ASSERT_NE (installed, nullptr);
    const auto installedAlone = juce::Font (installed).withHeight (100.0f);

    for (const auto* text : { "\xe6\x88\x91", "\xed\x95\x9c" }) // 我, 한
    {
        // In the installed font's own design the character stands this much taller than its
        // capitals; next to another face's capitals it must keep that proportion.
        const auto character = juce::String::fromUTF8 (text);
        const auto designedRatio =
            (float) inkOf (installedAlone, character).getLength() / (float) inkOf (installedAlone, "HE").getLength();

        for (int role : { 0, 1, 2 })
        {
            SCOPED_TRACE (character + " in role " + juce::String (role));
            const auto font = lookAndFeel.makeFont (role, false, false, 100.0f);
            // The two inks come from different faces, the capitals from the primary and the
            // character from the installed font, so the ratio holds only when the wrapper scales
            // one to suit the other.
            const auto drawn = inkOf (font, character), capitals = inkOf (font, "HE");
            ASSERT_GT (drawn.getLength(), 0);
            ASSERT_GT (capitals.getLength(), 0);
            EXPECT_NEAR ((float) drawn.getLength() / (float) capitals.getLength(), designedRatio, 0.1f * designedRatio);
        }
    }
}

TEST (FittedText, ShrinksOnlyTextThatDoesNotFit)
{
    zep::ZepLookAndFeel lookAndFeel;
    const auto font = lookAndFeel.makeFont (2, false, false, 20.0f);
    const juce::String text ("Velocity / cutoff frequency (Hz)");

    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (font, text, 0.0f, 0.0f);
    const auto extent = arrangement.getBoundingBox (0, -1, true).getWidth();

    EXPECT_FLOAT_EQ (zep::fitFontToWidth (font, text, extent + 1.0f).getHeight(), 20.0f);
    EXPECT_FLOAT_EQ (zep::fitFontToWidth (font, "", 10.0f).getHeight(), 20.0f);

    const auto halved = zep::fitFontToWidth (font, text, extent / 2.0f);
    // Half the width gives half the height, less a margin of half a percent: 20 * 0.5 * 0.995 is
    // 9.95, and 9.75 to 10.15 is accepted. The margin helps the text stay within the width when it
    // is measured again below.
    EXPECT_NEAR (halved.getHeight(), 20.0f * 0.5f * 0.995f, 0.2f);
    juce::GlyphArrangement fitted;
    fitted.addLineOfText (halved, text, 0.0f, 0.0f);
    EXPECT_LE (fitted.getBoundingBox (0, -1, true).getWidth(), extent / 2.0f);

    // No text fits a width of zero or less. A font must still come back, shrunk to almost nothing,
    // rather than one that keeps its height of 20.
    for (float width : { 0.0f, -5.0f })
        EXPECT_LT (zep::fitFontToWidth (font, text, width).getHeight(), 0.2f) << width;
}

namespace
{
// A symbol without data yields null and a size of 0. The null test has to come first, because
// strcmp must not be given a null pointer.
const char* getFontResource (const char* symbol, int& size)
{
    if (symbol != nullptr && std::strcmp (symbol, "SecondArimo_ttf") == 0)
    {
        size = ZepUiData::ArimoRegular_ttfSize;
        return ZepUiData::ArimoRegular_ttf;
    }

    size = 0;
    return nullptr;
}

// The two arrays run in parallel: entry 0 pairs Lost_ttf with Arimo.ttf and has no data, entry 1
// pairs SecondArimo_ttf with Second-Arimo.ttf and has. The 2 in the table is their shared length.
const char* fontSymbols[] = { "Lost_ttf", "SecondArimo_ttf" };
const char* fontFileNames[] = { "Arimo.ttf", "Second-Arimo.ttf" };
const zep::EmbeddedResourceTable fontTable{ fontSymbols, fontFileNames, 2, &getFontResource };
} // namespace

TEST (LoadEmbeddedTypeface, PassesOverMatchingEntriesWithoutData)
{
    // Names match by their ending and without regard to case. Lost.ttf is not found because the
    // search goes by file name, and Lost occurs only in a symbol.
    const struct
    {
        const char* request;
        bool found;
    } cases[] = {
        { "Arimo.ttf", true }, // "Arimo.ttf" has no data; "Second-Arimo.ttf" ends with the name too
        { "ARIMO.TTF", true }, { "Second-Arimo.ttf", true }, { "Lost.ttf", false }, { "", true }, { nullptr, false },
    };

    for (const auto& c : cases)
    {
        const auto typeface = zep::loadEmbeddedTypeface (fontTable, c.request);
        EXPECT_EQ (typeface != nullptr, c.found) << (c.request == nullptr ? "null" : c.request);
        // Where no typeface came back, the expected name stands in for it, so this line checks the
        // name of found faces alone.
        EXPECT_EQ (typeface != nullptr ? typeface->getName() : juce::String ("Arimo"), "Arimo");
    }

    EXPECT_TRUE (zep::loadEmbeddedTypeface ("NoSuchFont.ttf") == nullptr);
    // The character map has to pass over the entry without data in the same way: 'A' is covered
    // only if the second entry was read.
    EXPECT_TRUE (zep::loadEmbeddedCharacterMap (fontTable, "Arimo.ttf").covers ('A'));
}

TEST (ZepLookAndFeel, PictureOfMixedTextInEveryRole)
{
    zep::ZepLookAndFeel lookAndFeel;
    juce::Image picture (juce::Image::ARGB, 640, 200, true);
    juce::Graphics g (picture);
    g.fillAll (juce::Colour (0xff1b1f25));

    // Latin, Chinese, Japanese and a subscript the CJK font lacks, on one line per role.
    const auto text =
        juce::String::fromUTF8 ("Preset \xe9\xa2\x84\xe8\xae\xbe \xe3\x83\x97\xe3\x83\xaa\xe3\x82\xbb\xe3\x83\x83"
                                "\xe3\x83\x88 CO\xe2\x82\x82 Hz");
    // Rows are 45 pixels apart and 40 high, so role 3 fills 145 to 185 of the 200 pixels. One more
    // role would start at 190 and be cut off.
    for (int role = 0; role < 4; ++role)
    {
        g.setColour (juce::Colour (0xfff3f1ec));
        g.setFont (lookAndFeel.makeFont (role, false, false, 32.0f));
        g.drawText (text,
                    juce::Rectangle<float> (10.0f, 10.0f + 45.0f * (float) role, 460.0f, 40.0f),
                    juce::Justification::centredLeft,
                    false);

        zep::drawTextFittedToWidth (g,
                                    text,
                                    lookAndFeel.makeFont (role, false, false, 32.0f),
                                    juce::Colour (0xffaeb5bd),
                                    juce::Justification::centredLeft,
                                    juce::Rectangle<float> (480.0f, 10.0f + 45.0f * (float) role, 150.0f, 40.0f));
    }

    EXPECT_TRUE (zep::test::matchesReferencePicture (picture, "ZepLookAndFeel-mixed-text"));
}
