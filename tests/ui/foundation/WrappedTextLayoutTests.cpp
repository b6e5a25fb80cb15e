/*
 * Checks that wrapped text breaks at permitted places, fills its lines and keeps its characters
 * and colours. The fixture turns a string into an attributed string with one font,
 * layoutWrappedText lays it out for a given width, and the tests map the resulting lines back to
 * the source through their string ranges. isLineBreakAllowed is first tested alone on character
 * pairs and later used to judge the breaks of whole paragraphs.
 */
#include "ui/foundation/WrappedTextLayout.h"

#include "ui/foundation/ZepLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// The literals hold UTF-8. Passing a plain char pointer to juce::String is meant for ASCII only,
// so the Chinese and Japanese text has to go through CharPointer_UTF8.
juce::String layoutText (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

class WrappedTextLayoutTest : public ::testing::Test
{
protected:
    zep::ZepLookAndFeel lookAndFeel;

    juce::AttributedString text (const juce::String& content, float size = 13.0f)
    {
        juce::AttributedString result;
        result.append (
            content, lookAndFeel.makeFont (zep::ZepLookAndFeel::arimo, false, false, size), juce::Colours::white);
        return result;
    }

    // content must be the string that was laid out, since the line's range holds character
    // positions in it, with the end excluded.
    static juce::String lineText (const juce::String& content, const juce::TextLayout::Line& line)
    {
        return content.substring (line.stringRange.getStart(), line.stringRange.getEnd());
    }
};

TEST_F (WrappedTextLayoutTest, BreaksFallAfterSpacesAndBetweenChineseOrJapaneseCharacters)
{
    // The break under test lies between the two characters. A space stays with the text before it,
    // so " a" may break and "a " may not. Closing marks such as 。 may not start a line, and
    // opening brackets may not end one.
    struct Case
    {
        const char* pair;
        bool allowed;
    };

    const Case cases[] = {
        { "ab", false },   { "a ", false },   { " a", true },    { "  ", false },   { "中文", true },
        { "a中", true },   { "中a", true },   { "中 ", false },  { "中。", false }, { "中、", false },
        { "中」", false }, { "中）", false }, { "「中", false }, { "（中", false }, { "。中", true },
        { "ンー", false }, { "シッ", false }, { "ャン", true },  { "中\n", false }, { "1中", true },
        { "中,", false },  { "(中", false },  { "かな", true },  { "カナ", true },
    };

    for (const auto& c : cases)
    {
        const auto pair = layoutText (c.pair);
        // Both positions are read below, and a literal decoded wrongly would yield more than two
        // characters.
        ASSERT_EQ (pair.length(), 2) << c.pair;
        EXPECT_EQ (zep::isLineBreakAllowed (pair[0], pair[1]), c.allowed) << c.pair;
    }
}

TEST_F (WrappedTextLayoutTest, EnglishBreaksBetweenWordsAndFillsEachLine)
{
    const juce::String content ("The quick brown fox jumps over the lazy dog and keeps running far away");
    // This has to be the same font and size that text() uses by default, because the widths
    // measured with it are compared with the layout.
    const auto font = lookAndFeel.makeFont (zep::ZepLookAndFeel::arimo, false, false, 13.0f);
    const auto layout = zep::layoutWrappedText (text (content), 120.0f);

    ASSERT_GE (layout.getNumLines(), 3);
    juce::String joined;

    for (int i = 0; i < layout.getNumLines(); ++i)
    {
        const auto& line = layout.getLine (i);
        const auto words = lineText (content, line);
        EXPECT_LE (line.getLineBoundsX().getEnd(), 120.0f) << words;
        EXPECT_FALSE (words.startsWithChar (' ')) << words;
        joined << words;

        if (i + 1 < layout.getNumLines())
        {
            // Without a space in the next line the whole line is returned, so a last line of one
            // word works too.
            const auto nextWord = lineText (content, layout.getLine (i + 1)).upToFirstOccurrenceOf (" ", false, false);
            // Shows that lines are filled greedily: had this line, one space and the next word
            // together measured 120 or less, the word should have been placed here.
            EXPECT_GT (font.getStringWidthFloat (words.trimEnd() + " " + nextWord), 120.0f)
                << "\"" << nextWord << "\" would have fit after \"" << words << "\"";
        }
    }

    // The pieces joined again give the source, so the spaces at the breaks stay inside the line
    // ranges and nothing is lost or repeated.
    EXPECT_EQ (joined, content);
}

TEST_F (WrappedTextLayoutTest, ChineseAndJapaneseWrapWithinTheWidthKeepingPunctuationInPlace)
{
    const char* const paragraphs[] = {
        "第二代机型的音叉电钢琴，由同一段共享母带重建：起音柔和，延音如钟。按住琴键，方波便持续发声，片刻之后加入缓慢的颤音。",
        "入門キーボードの音源チップによる FM ピアノ。飽和する出力段を通して録音しました。「往年のラック型シンセサイザー」にも載っていました。",
    };

    for (const auto* paragraph : paragraphs)
    {
        const auto content = layoutText (paragraph);
        const auto layout = zep::layoutWrappedText (text (content), 150.0f);
        ASSERT_GE (layout.getNumLines(), 4);

        int glyphs = 0, lastEnd = 0;
        for (const auto& line : layout)
        {
            // Comparing addresses works because the loop and getLine refer to the same stored
            // lines. The last line may end early, the others have to pass 100 of the 150
            // available.
            const bool isLast = &line == &layout.getLine (layout.getNumLines() - 1);
            const auto laid = lineText (content, line);
            EXPECT_EQ (line.stringRange.getStart(), lastEnd);
            lastEnd = line.stringRange.getEnd();
            EXPECT_LE (line.getLineBoundsX().getEnd(), 150.0f) << laid;
            EXPECT_TRUE (isLast || line.getLineBoundsX().getEnd() > 100.0f) << "ends early: " << laid;
            const auto start = line.stringRange.getStart();
            // The test for 0 comes first so that content[start - 1] is not read before the start
            // of the text.
            EXPECT_TRUE (start == 0 || zep::isLineBreakAllowed (content[start - 1], content[start]))
                << "line starts with " << laid;

            for (const auto* run : line.runs)
                glyphs += run->glyphs.size();
        }

        EXPECT_EQ (lastEnd, content.length());
        // Each character gives one glyph except the spaces, such as those around "FM", which give
        // none.
        EXPECT_EQ (glyphs, content.removeCharacters (" ").length());
    }
}

TEST_F (WrappedTextLayoutTest, AWordWiderThanTheLineBreaksBetweenCharacters)
{
    const juce::String content ("Pneumonoultramicroscopicsilicovolcanoconiosis");
    const auto layout = zep::layoutWrappedText (text (content), 60.0f);

    ASSERT_GE (layout.getNumLines(), 3);
    for (const auto& line : layout)
    {
        EXPECT_LE (line.getLineBoundsX().getEnd(), 60.0f);
        // A line has to take at least one character even when nothing fits, otherwise the layout
        // would make no progress.
        EXPECT_GE (line.stringRange.getLength(), 1);
    }

    // Even a width smaller than one character lays out one character per line.
    EXPECT_EQ (zep::layoutWrappedText (text ("abc"), 1.0f).getNumLines(), 3);
    EXPECT_EQ (zep::layoutWrappedText (text (""), 100.0f).getNumLines(), 0);
}

TEST_F (WrappedTextLayoutTest, RunsFollowTheAttributesSoARangeCanBeFound)
{
    const auto content = layoutText ("同系列芯片也装在一台经典机架合成器里，声音明亮。");
    auto attributed = text (content);
    // Positions 10 to 16 are the seven characters 经典机架合成器, as the end is excluded. The width of
    // 12.5 times the font size holds about twelve characters, which puts the break inside the
    // phrase.
    const juce::Range<int> phrase (10, 17);
    attributed.setColour (phrase, juce::Colours::red);

    // Narrow enough that the coloured phrase wraps onto two lines.
    const auto layout = zep::layoutWrappedText (attributed, 13.0f * 12.5f);
    int redGlyphs = 0;
    float lastX = -1.0f;

    for (const auto& line : layout)
    {
        // Positions start again on each line, and -1 lets a first glyph at 0 pass. Between runs
        // the value is kept, so anchors have to increase across the whole line.
        lastX = -1.0f;
        for (const auto* run : line.runs)
        {
            const bool red = run->colour == juce::Colours::red;
            EXPECT_EQ (red, phrase.contains (run->stringRange)) << run->stringRange.getStart();
            if (red)
                redGlyphs += run->glyphs.size();

            for (const auto& glyph : run->glyphs)
            {
                EXPECT_GT (glyph.anchor.x, lastX);
                lastX = glyph.anchor.x;
            }
        }
    }

    // A run that mixed phrase and other text in the plain colour would pass the check on its
    // range, but it would leave this count below seven.
    EXPECT_EQ (redGlyphs, phrase.getLength());
}

TEST_F (WrappedTextLayoutTest, LineBreaksInTheTextStartNewLines)
{
    const auto layout = zep::layoutWrappedText (text ("one\ntwo\n\nfour"), 300.0f);
    // The blank line gives no line of its own but still takes up height. "four" therefore starts
    // two heights below "two", and three lines make a total of four heights.
    ASSERT_EQ (layout.getNumLines(), 3);

    const auto height = layout.getLine (0).ascent + layout.getLine (0).descent;
    EXPECT_NEAR (layout.getLine (1).lineOrigin.y - layout.getLine (0).lineOrigin.y, height, 1.0e-3f);
    EXPECT_NEAR (layout.getLine (2).lineOrigin.y - layout.getLine (1).lineOrigin.y, 2.0f * height, 1.0e-3f);
    EXPECT_NEAR (layout.getHeight(), 4.0f * height, 1.0e-3f);
}
} // namespace
