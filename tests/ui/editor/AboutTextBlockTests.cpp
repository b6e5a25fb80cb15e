/*
 * Checks which text an About element shows in each language, which addresses its links may open,
 * and how its paragraphs are laid out into lines and clickable areas. Elements come from the
 * embedded AboutLayout.json, through shippedElement, or are made on the spot by parse and
 * paragraph. The layout tests set the language on the fixture's look and feel first, then build a
 * block and compare its text, links, link areas and lines with one another. An edit to the shipped
 * JSON alone can therefore fail here.
 */
#include "ui/editor/AboutTextBlock.h"
#include "ui/foundation/EmbeddedResources.h"

#include <gtest/gtest.h>

#include "support/Utf8Text.h"
#include <regex>

namespace
{
using zep::test::utf8;

juce::var parse (const char* json)
{
    auto value = juce::JSON::parse (utf8 (json));
    EXPECT_TRUE (value.isObject()) << json;
    return value;
}

// Loaded on the first call and kept for the whole run. Callers hold pointers into its
// reference-counted arrays, which stay valid after the temporary vars from getProperty are gone
// because this static still refers to them.
const juce::var& shippedLayout()
{
    static const auto layout = zep::loadEmbeddedJson ("AboutLayout.json");
    return layout;
}

juce::var shippedElement (const juce::String& id)
{
    if (const auto* elements = shippedLayout().getProperty ("elements", {}).getArray())
        for (const auto& element : *elements)
            if (element.getProperty ("id", {}).toString() == id)
                return element;

    // A wrong id is reported by name here, and the caller goes on with a void var in place of an
    // element.
    ADD_FAILURE() << "no element " << id;
    return {};
}

/** A paragraph element of the given text (in every language), box and links. */
juce::var paragraph (const juce::String& text,
                     juce::Rectangle<float> box,
                     float fontSize,
                     std::initializer_list<std::pair<const char*, const char*>> links = {})
{
    // The var made from this pointer at the end takes ownership by reference count, so nothing is
    // deleted by hand. The same goes for the label and link objects below.
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", "p");
    object->setProperty ("kind", "paragraph");
    object->setProperty ("text", text);
    object->setProperty ("x", box.getX());
    object->setProperty ("y", box.getY());
    object->setProperty ("width", box.getWidth());
    object->setProperty ("height", box.getHeight());
    object->setProperty ("fontSize", fontSize);
    object->setProperty ("color", "#cbd0d5");

    juce::Array<juce::var> linkArray;
    for (const auto& [label, url] : links)
    {
        auto* labels = new juce::DynamicObject();
        // The text is the same in every language, so each language code needs the same label for
        // the link to be found in it.
        for (const auto* code : { "en", "zh-CN", "ja" })
            labels->setProperty (code, utf8 (label));

        auto* link = new juce::DynamicObject();
        link->setProperty ("id", utf8 (label));
        link->setProperty ("labels", juce::var (labels));
        link->setProperty ("url", url);
        linkArray.add (juce::var (link));
    }
    object->setProperty ("links", linkArray);
    return juce::var (object);
}

/** The right edge of a line's last glyph, relative to the block. */
float lineRight (const juce::TextLayout::Line& line)
{
    // Glyph anchors are relative to the line's origin, hence the sum. Taking the maximum makes the
    // order of the runs irrelevant, and a line without glyphs gives 0.
    float right = 0.0f;
    for (const auto* run : line.runs)
        for (const auto& glyph : run->glyphs)
            right = std::max (right, line.lineOrigin.x + glyph.anchor.x + glyph.width);
    return right;
}

/** The characters of the text drawn under a design point, from the block's runs; empty range
    when no glyph is there. */
juce::Range<int> charactersAt (const zep::AboutTextBlock& block, juce::Point<float> p)
{
    for (const auto& line : block.layout)
    {
        // lineOrigin.y is the baseline, so the line's top is one ascent above it. With the block
        // at 50, a baseline at 12, an ascent of 10 and a descent of 3, the line covers 52 up to
        // but not including 65.
        const auto top = block.bounds.getY() + line.lineOrigin.y - line.ascent;
        if (p.y < top || p.y >= top + line.ascent + line.descent)
            continue;

        for (const auto* run : line.runs)
            for (int g = 0; g < run->glyphs.size(); ++g)
            {
                const auto& glyph = run->glyphs.getReference (g);
                const auto left = block.bounds.getX() + line.lineOrigin.x + glyph.anchor.x;
                // The result is the range of the whole run, not of the one glyph. Comparing it
                // with a link's start and end therefore also checks that no run reaches past the
                // link into plain text.
                if (left <= p.x && p.x < left + glyph.width)
                    return run->stringRange;
            }
    }
    return {};
}

// Has the same name as the type under test, so the tests must write zep::AboutTextBlock for that
// one. GoogleTest makes a new fixture for each test, so a language set in one does not carry over
// to the next.
class AboutTextBlock : public ::testing::Test
{
protected:
    zep::ZepLookAndFeel lookAndFeel;
};
} // namespace

// The rows fix an order of choice: ids with rules of their own, then zhText for Chinese, then
// translations by language code, then the translated key, and last the fixed text. The "q" row
// with only an English translation shows that a missing Japanese one leads on to the key, not to
// the English entry.
TEST (AboutElementText, FollowsTheLanguageRulesOfEachElement)
{
    const struct
    {
        const char* element;
        // 0 is English, 1 Chinese and 2 Japanese, as in the look and feel's language.
        int language;
        const char* expected;
    } rows[] = {
        // Build and platform lines are never translated.
        { R"({"id":"buildLabel","key":"Build","zhText":"构建"})", 1, "Build" },
        { R"({"id":"buildValue","text":"V","translations":{"ja":"J"}})", 2, "V" },
        { R"({"id":"platform","text":"P","translations":{"en":"E","ja":"J"}})", 2, "E" },
        // The dedication line is Chinese in every language.
        { R"({"id":"aboutSecret","zhText":"献","translations":{"en":"E"}})", 0, "献" },
        { R"({"id":"aboutSecret","translations":{"en":"E","zh-CN":"Z"}})", 2, "Z" },
        { R"({"id":"aboutSecret","key":"About"})", 0, "关于" },
        // Chinese takes zhText, even an empty one.
        { R"({"id":"title","key":"About","zhText":"关于"})", 1, "关于" },
        { R"({"id":"x","key":"About","zhText":""})", 1, "" },
        { R"({"id":"title","key":"About","zhText":"关于"})", 2, "このプラグインについて" },
        { R"({"id":"title","key":"About","zhText":"关于"})", 0, "About" },
        // Translations by language code come before the key.
        { R"({"id":"use","zhText":"中","translations":{"en":"E","ja":"J"},"key":"About"})", 0, "E" },
        { R"({"id":"use","zhText":"中","translations":{"en":"E","ja":"J"},"key":"About"})", 2, "J" },
        { R"({"id":"q","translations":{"en":"E"},"key":"Version"})", 2, "バージョン" },
        { R"({"id":"q","translations":"not an object","key":"Version"})", 1, "版本" },
        // Without a key, the fixed text.
        { R"({"id":"p","key":"","text":"T"})", 2, "T" },
        { R"({"id":"p"})", 1, "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.element) + " in " + juce::String (row.language));
        EXPECT_EQ (zep::aboutElementText (parse (row.element), row.language), utf8 (row.expected));
    }
}

// Applies the same function to the shipped elements, so a layout edit that drops a title's key or
// Chinese text fails here even while the rule table above still passes.
TEST (AboutElementText, ShippedTitleAndVersionInEachLanguage)
{
    const struct
    {
        const char* id;
        int language;
        const char* expected;
    } rows[] = {
        { "title", 0, "About" },      { "title", 1, "关于" },         { "title", 2, "このプラグインについて" },
        { "version", 1, "版本" },     { "version", 2, "バージョン" }, { "buildLabel", 1, "Build" },
        { "buildLabel", 2, "Build" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (zep::aboutElementText (shippedElement (row.id), row.language), utf8 (row.expected))
            << row.id << " " << row.language;
}

TEST (AboutUrls, OnlyTheEightAddressesPassAndNoneCanBreakOutOfAShellQuote)
{
    const auto& urls = zep::allowedAboutUrls();
    ASSERT_EQ (urls.size(), 8);

    // regex_match has to cover the whole string. The pattern leaves out quotes, spaces, dollar
    // signs, backticks, semicolons and backslashes, with which an address could end a quoted shell
    // word or start a command inside it.
    const std::regex plain ("https://[A-Za-z0-9./_-]+");
    for (const auto& url : urls)
    {
        EXPECT_TRUE (std::regex_match (url.toStdString(), plain)) << url;
        EXPECT_TRUE (zep::isAllowedAboutUrl (url));
    }

    // A change of case, a leading space, a missing slash or an added query is enough to be
    // refused, so the comparison must be exact. zep:demo is refused as well: it is no web address,
    // and code that accepts links has to allow it separately, as the next test does.
    for (const auto* refused : { "https://x\"; touch pwned; \"",
                                 "",
                                 "zep:demo",
                                 "https://example.org/credits/",
                                 "https://example.org/credits/6",
                                 "https://example.org/credits/1/",
                                 "https://example.org/credits/1?x=1",
                                 "https://example.org/credits/12",
                                 "HTTPS://example.com/orbelin/",
                                 " https://example.com/orbelin/",
                                 "https://example.com/orbelin",
                                 "https://example.com/orbelin/\"$(touch pwned)\"" })
        EXPECT_FALSE (zep::isAllowedAboutUrl (refused)) << refused;
}

TEST (AboutUrls, EveryShippedLinkAndLogoIsAllowedOrTheDemo)
{
    const auto* elements = shippedLayout().getProperty ("elements", {}).getArray();
    ASSERT_NE (elements, nullptr);
    int links = 0, logos = 0;

    for (const auto& element : *elements)
    {
        if (element.getProperty ("kind", {}).toString() == "logo")
        {
            ++logos;
            EXPECT_TRUE (zep::isAllowedAboutUrl (element.getProperty ("url", {}).toString()));
        }

        if (const auto* entries = element.getProperty ("links", {}).getArray())
            for (const auto& link : *entries)
            {
                ++links;
                const auto url = link.getProperty ("url", {}).toString();
                EXPECT_TRUE (zep::isAllowedAboutUrl (url) || url == "zep:demo") << url;
            }
    }

    // Without these counts the test would pass on a layout with no links, since the loop would
    // check nothing. Seven is the one link of "use" plus the six of "illustrations" that the block
    // tests expect.
    EXPECT_EQ (links, 7);
    EXPECT_EQ (logos, 2);
}

TEST (AboutLayoutContent, HoldsTheSeventeenElementsInOrderWithTranslatedHiddenParagraphs)
{
    const auto* elements = shippedLayout().getProperty ("elements", {}).getArray();
    ASSERT_NE (elements, nullptr);

    const char* ids[] = { "title",       "companyLogo", "divider",    "version",     "buildLabel",    "buildValue",
                          "platform",    "useHeading",  "use",        "engine",      "noticeHeading", "illustrations",
                          "permissions", "disclaimer",  "technology", "aboutSecret", "studioLogo" };
    // Fatal, because the loop runs to the layout's size and would read past the end of ids if the
    // layout were longer.
    ASSERT_EQ (elements->size(), (int) std::size (ids));

    for (int i = 0; i < elements->size(); ++i)
    {
        const auto& element = elements->getReference (i);
        EXPECT_EQ (element.getProperty ("id", {}).toString(), ids[i]);

        // An element without the property counts as shown. The hasProperty test is needed because
        // a missing property reads as void, which converts to false and would make the element
        // look hidden.
        const auto hidden = element.getDynamicObject()->hasProperty ("visible") && !(bool) element["visible"];
        if (hidden && element["kind"].toString() == "paragraph")
        {
            const auto key = element["key"].toString();
            EXPECT_NE (zep::translateUiText (key, 1), key) << key;
            EXPECT_NE (zep::translateUiText (key, 2), key) << key;
        }
    }
}

TEST_F (AboutTextBlock, ShippedParagraphsFindEveryLinkInEveryLanguage)
{
    for (int language = 0; language < 3; ++language)
    {
        lookAndFeel.language = language;
        const auto use = zep::buildAboutTextBlock (shippedElement ("use"), lookAndFeel);
        const auto credits = zep::buildAboutTextBlock (shippedElement ("illustrations"), lookAndFeel);

        EXPECT_EQ (use.links.size(), 1u) << language;
        EXPECT_EQ (credits.links.size(), 6u) << language;

        for (const auto* block : { &use, &credits })
            for (const auto& link : block->links)
            {
                // Indices count characters, not UTF-8 bytes.
                EXPECT_EQ (link.start, block->text.indexOf (link.label)) << link.id;
                EXPECT_EQ (block->text.substring (link.start, link.end), link.label);

                // At least one and not exactly one, because a link that wraps has an area on each
                // of its lines.
                const auto areas = std::count_if (block->linkAreas.begin(),
                                                  block->linkAreas.end(),
                                                  [&] (const auto& area) { return area.url == link.url; });
                EXPECT_GE (areas, 1) << link.id << " in " << language;
            }
    }
}

TEST_F (AboutTextBlock, LinkAreasLieOnTheLinksGlyphsAfterChineseAndJapaneseText)
{
    for (int language = 0; language < 3; ++language)
    {
        lookAndFeel.language = language;
        const auto block = zep::buildAboutTextBlock (shippedElement ("illustrations"), lookAndFeel);

        for (const auto& area : block.linkAreas)
        {
            // Areas are matched to links by address, which works only while the links of this
            // paragraph have different ones. With a duplicate, find_if would return the first link
            // and the checks below would compare the wrong characters.
            const auto link = std::find_if (
                block.links.begin(), block.links.end(), [&] (const auto& l) { return l.url == area.url; });
            ASSERT_NE (link, block.links.end());

            // Both ends of the area are over characters of the link (its middle may be a space).
            for (const auto x : { area.area.getX() + 0.5f, area.area.getRight() - 0.5f })
            {
                const auto characters = charactersAt (block, { x, area.area.getCentreY() });
                // charactersAt returns the range 0 to 0 when it finds no glyph. Its end would pass
                // the last check below, so emptiness is tested on its own.
                EXPECT_FALSE (characters.isEmpty()) << area.url << " " << language;
                EXPECT_GE (characters.getStart(), link->start) << area.url << " " << language;
                EXPECT_LE (characters.getEnd(), link->end) << area.url << " " << language;
            }
        }
    }
}

TEST_F (AboutTextBlock, ALinkBrokenOverTwoLinesGetsTwoAreas)
{
    const auto url = "https://example.com/orbelin/support/";
    // Because the box lies away from the origin, areas given relative to the block would fall
    // outside it and fail the contains check. The width of 170 makes the line break inside the
    // label.
    const juce::Rectangle<float> box (100.0f, 50.0f, 170.0f, 200.0f);
    const auto block = zep::buildAboutTextBlock (
        paragraph (
            "Questions go to the official support page today.", box, 14.0f, { { "official support page", url } }),
        lookAndFeel);

    ASSERT_EQ (block.links.size(), 1u);
    ASSERT_EQ (block.linkAreas.size(), 2u);
    EXPECT_LT (block.linkAreas[0].area.getBottom(), block.linkAreas[1].area.getY() + 1.0f);

    for (const auto& area : block.linkAreas)
    {
        EXPECT_EQ (area.url, url);
        EXPECT_GT (area.area.getWidth(), 0.0f);
        EXPECT_TRUE (box.contains (area.area));
    }
}

TEST_F (AboutTextBlock, LinksNotFoundOrNotAllowedStayPlainText)
{
    // "page" and "here" occur in the text and fail on their address alone, while "missing label"
    // is not in the text, so its address does not matter. Only "demo" meets both conditions, and
    // the others must be absent from links and linkAreas alike.
    const auto block = zep::buildAboutTextBlock (paragraph ("See the page and the demo here.",
                                                            { 0, 0, 400, 100 },
                                                            14.0f,
                                                            { { "page", "https://example.net/elsewhere" },
                                                              { "missing label", "https://example.org/credits/1" },
                                                              { "demo", "zep:demo" },
                                                              { "here", "https://x\"; touch pwned; \"" } }),
                                                 lookAndFeel);

    ASSERT_EQ (block.links.size(), 1u);
    EXPECT_EQ (block.links[0].url, "zep:demo");
    ASSERT_EQ (block.linkAreas.size(), 1u);
    EXPECT_EQ (block.linkAreas[0].url, "zep:demo");
}

TEST_F (AboutTextBlock, ChineseAndJapaneseParagraphsWrapInsideTheirWidth)
{
    for (int language = 1; language < 3; ++language)
    {
        lookAndFeel.language = language;
        for (const auto* id : { "use", "illustrations" })
        {
            const auto block = zep::buildAboutTextBlock (shippedElement (id), lookAndFeel);
            // A line break in the text gives a second line without any wrapping, so such a text
            // needs at least three lines to show that it wrapped, and other texts two.
            EXPECT_GT (block.layout.getNumLines(), block.text.indexOf ("\n") >= 0 ? 2 : 1) << id << " " << language;

            for (const auto& line : block.layout)
                EXPECT_LE (lineRight (line), block.bounds.getWidth() + 0.5f) << id << " " << language;
        }
    }
}

TEST_F (AboutTextBlock, EnglishLinesHaveOneUnitOfExtraSpacingOthersNone)
{
    // The same text is laid out in every language, so a difference in spacing can come only from
    // the language setting.
    const auto text = utf8 ("one two three four five six seven eight nine ten eleven twelve "
                            "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十");

    for (int language = 0; language < 3; ++language)
    {
        lookAndFeel.language = language;
        const auto block = zep::buildAboutTextBlock (paragraph (text, { 0, 0, 120, 400 }, 14.0f), lookAndFeel);
        ASSERT_GE (block.layout.getNumLines(), 3);

        const auto spacing = language == 0 ? 1.0f : 0.0f;
        for (int i = 1; i < block.layout.getNumLines(); ++i)
        {
            const auto& above = block.layout.getLine (i - 1);
            const auto& below = block.layout.getLine (i);
            // Baselines are apart by the upper line's descent, the lower line's ascent and the
            // spacing. With a descent of 4 and an ascent of 13 that is 18 in English and 17 in the
            // other languages.
            EXPECT_NEAR (below.lineOrigin.y - above.lineOrigin.y, above.descent + below.ascent + spacing, 0.01f)
                << "line " << i << " in " << language;
        }
    }
}

TEST_F (AboutTextBlock, ATooTallParagraphShrinksInQuarterStepsDownToTen)
{
    const auto longText = juce::String::repeatedString ("words and more words ", 40);

    const struct
    {
        const char* name;
        float height;
        bool fits;
    } rows[] = { { "fits at once", 600.0f, true }, { "shrinks", 110.0f, true }, { "stops at ten", 20.0f, false } };

    float shrunk = 0.0f;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto block =
            zep::buildAboutTextBlock (paragraph (longText, { 0, 0, 548, row.height }, 14.0f), lookAndFeel);

        // Four times a multiple of 0.25 is a whole number: 12.75 gives 51, but 12.8 gives 51.2 and
        // fails. Quarters are exact in binary, so no tolerance is needed.
        EXPECT_EQ (block.fontSize * 4.0f, std::round (block.fontSize * 4.0f));
        EXPECT_GE (block.fontSize, 10.0f);
        // Compares two truth values, so the last row requires the text to overflow its box once
        // the size has reached 10.
        EXPECT_EQ (block.layout.getHeight() <= row.height + 0.1f, row.fits);

        if (juce::String (row.name) == "fits at once")
        {
            EXPECT_EQ (block.fontSize, 14.0f);
        }
        else if (row.fits)
        {
            shrunk = block.fontSize;
        }
        else
        {
            EXPECT_EQ (block.fontSize, 10.0f);
        }
    }

    // The size must lie strictly between the limits, or the check below would say nothing about
    // where the shrinking stopped. This also catches a shrunk still at 0.
    ASSERT_GT (shrunk, 10.0f);
    ASSERT_LT (shrunk, 14.0f);
    // The shrink stopped at the first size that fits: a quarter larger does not (laid out in a
    // box tall enough not to shrink it).
    auto larger = paragraph (longText, { 0, 0, 548, 1000.0f }, shrunk + 0.25f);
    // 110.1 is the height of the "shrinks" row plus the 0.1 tolerance used in the loop, so the
    // three must be changed together.
    EXPECT_GT (zep::buildAboutTextBlock (larger, lookAndFeel).layout.getHeight(), 110.1f);
}

// Only the standalone wrapper has a name of its own. Any other type in the table, even an
// undefined one, reads as VST3.
TEST (AboutPlatformText, NamesLinuxAndTheWrapper)
{
    using Processor = juce::AudioProcessor;
    const struct
    {
        Processor::WrapperType wrapper;
        const char* expected;
    } rows[] = {
        { Processor::wrapperType_Standalone, "Linux / Standalone" },
        { Processor::wrapperType_VST3, "Linux / VST3" },
        { Processor::wrapperType_Undefined, "Linux / VST3" },
        { Processor::wrapperType_AudioUnit, "Linux / VST3" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (zep::aboutPlatformText (row.wrapper), row.expected);
}
