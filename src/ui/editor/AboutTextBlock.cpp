/*
 * Turns one about-page element into text that is ready to draw and click. buildAboutTextBlock
 * chooses the wording, finds the link labels in it, lays it out at falling font sizes until it
 * fits and then measures where the link glyphs landed. Character positions counted from the start
 * of the whole text tie these steps together: links, paragraph colours and glyph runs are all
 * compared on that scale. Links have to be found before the layout, which colours them, and their
 * areas are measured once, on the final layout.
 */
#include "ui/editor/AboutTextBlock.h"

#include "ui/foundation/EmbeddedFallbackTypeface.h"
#include "ui/foundation/UiLanguage.h"
#include "ui/foundation/WrappedTextLayout.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

namespace zep
{
namespace
{
constexpr juce::uint32 demoLinkColour = 0xffee514c;
constexpr juce::uint32 linkColour = 0xffe6edf2;

bool isEnglishOnly (const juce::String& id) { return id == "buildLabel" || id == "buildValue" || id == "platform"; }

/** The number of characters in the first n bytes of a UTF-8 text. */
int charactersInBytes (const char* utf8, size_t numBytes)
{
    // The byte count has to end on a character boundary, or the last character would be cut in
    // half.
    return juce::String::fromUTF8 (utf8, (int) numBytes).length();
}

/** Where a label first occurs in a text, in characters, compared byte for byte as UTF-8; -1 when
    it does not occur. */
int findLabel (const juce::String& text, const juce::String& label)
{
    const auto* haystack = text.toRawUTF8();
    const auto* needle = label.toRawUTF8();
    const auto* found = std::strstr (haystack, needle);
    // In "Für Zep" the label "Zep" starts at byte 5 but at character 4, because the ü takes two
    // bytes. Layout ranges count characters, hence the conversion.
    return found != nullptr ? charactersInBytes (haystack, (size_t) (found - haystack)) : -1;
}

// Keeps the order of the element's entries. A label that occurs several times is linked at its
// first occurrence only, and an entry is dropped when it has no label in this language, its label
// is not in the text or its address is not accepted.
std::vector<AboutLink> findLinks (const juce::var& element, const juce::String& text, int language)
{
    std::vector<AboutLink> links;
    const auto* entries = element.getProperty ("links", {}).getArray();
    if (entries == nullptr)
        return links;

    const auto code = juce::Identifier (uiLanguageCode (language));

    for (const auto& entry : *entries)
    {
        const auto label = entry.getProperty ("labels", {}).getProperty (code, {}).toString();
        const auto url = entry.getProperty ("url", {}).toString();

        // strstr finds an empty label at position 0, which would give a link that covers no
        // characters.
        if (label.isEmpty())
            continue;

        const auto start = findLabel (text, label);
        // The demo address is not in the list of web addresses, so it is admitted by its own test.
        if (start < 0 || !(isAllowedAboutUrl (url) || url == aboutDemoUrl))
            continue;

        links.push_back ({ entry.getProperty ("id", {}).toString(), url, label, start, start + label.length() });
    }

    return links;
}

/** The character maps deciding a character's font: Arimo's and the embedded CJK font's. */
struct FallbackMaps
{
    FontCharacterMap arimo = loadEmbeddedCharacterMap (getUiResourceTable(), "Arimo-Regular.ttf");
    FontCharacterMap cjk = loadEmbeddedCharacterMap (getUiResourceTable(), "NotoSansSC-Medium.ttf");
};

// Loads both maps on the first call and keeps them, since every paragraph asks for them again at
// each font size tried.
const FallbackMaps& fallbackMaps()
{
    static const FallbackMaps maps;
    return maps;
}

/** Whether the font's own typeface (the one under the look-and-feel's fallback wrapper) has a
    glyph for the character. */
bool primaryCovers (const juce::Font& font, juce::juce_wchar c)
{
    if (auto* wrapper = dynamic_cast<EmbeddedFallbackTypeface*> (font.getTypefacePtr().get()))
        return wrapper->routeOf (c) == EmbeddedFallbackTypeface::Route::primary;

    // Without the wrapper there is no route to ask, so every character counts as covered and keeps
    // its font.
    return true;
}

/** One paragraph (a line of the text without line breaks) in its fonts and colours. */
juce::AttributedString attributedParagraph (const juce::String& paragraph,
                                            int firstCharacter,
                                            const juce::Font& font,
                                            juce::Colour colour,
                                            float spacing,
                                            const std::vector<AboutLink>& links,
                                            ZepLookAndFeel& lookAndFeel)
{
    juce::AttributedString string;
    string.setText (paragraph);
    string.setLineSpacing (spacing);
    string.setJustification (juce::Justification::topLeft);
    string.setWordWrap (juce::AttributedString::byWord);
    string.setFont (font);
    string.setColour (colour);

    const auto n = paragraph.length();
    const auto& maps = fallbackMaps();
    // The fallback fonts are matched by point height, not by total height, because typefaces
    // differ in ascent and descent and their glyphs would otherwise come out at different sizes.
    const auto points = font.getHeightInPoints();
    // Each fallback font is made at most once per paragraph, and only when a character needs it.
    std::optional<juce::Font> arimoFont, cjkFont;

    for (int i = 0; i < n; ++i)
    {
        const auto c = paragraph[i];
        if (primaryCovers (font, c))
            continue;

        // Arimo is asked before the CJK font. A character that neither can supply keeps the
        // paragraph's font.
        if (maps.arimo.covers (c) && lookAndFeel.arimoTypeface != nullptr)
        {
            if (!arimoFont)
                arimoFont = juce::Font (lookAndFeel.arimoTypeface).withPointHeight (points);
            string.setFont ({ i, i + 1 }, *arimoFont);
        }
        else if (maps.cjk.covers (c) && lookAndFeel.cjkTypeface != nullptr)
        {
            if (!cjkFont)
                cjkFont = juce::Font (lookAndFeel.cjkTypeface).withPointHeight (points);
            string.setFont ({ i, i + 1 }, *cjkFont);
        }
    }

    // Colours a link only when it lies wholly inside this paragraph, shifting its range to the
    // paragraph's own count: with firstCharacter 20, a link at 25..30 colours 5..10.
    for (const auto& link : links)
        if (firstCharacter <= link.start && link.end <= firstCharacter + n)
            string.setColour ({ link.start - firstCharacter, link.end - firstCharacter },
                              juce::Colour (link.url == aboutDemoUrl ? demoLinkColour : linkColour));

    return string;
}

/** Lays the text out at a font size: each paragraph wrapped to the width, spacing added between
    lines, character ranges counted in the whole text. */
void layOut (AboutTextBlock& block, float fontSize, juce::Colour colour, float spacing, ZepLookAndFeel& lookAndFeel)
{
    // Starts afresh, because buildAboutTextBlock calls this once for each font size it tries and
    // addLine only appends.
    block.layout = juce::TextLayout(); // empty, justified top-left

    const auto font = lookAndFeel.makeFont (ZepLookAndFeel::arimo, false, false, fontSize);
    float y = 0.0f;
    int c = 0;

    for (const auto& paragraph : juce::StringArray::fromLines (block.text))
    {
        if (paragraph.isEmpty())
        {
            // An empty line has nothing to wrap but still takes one line of height and one
            // character, its line break.
            y += font.getHeight() + spacing;
            c += 1;
            continue;
        }

        const auto n = paragraph.length();
        const auto string = attributedParagraph (paragraph, c, font, colour, spacing, block.links, lookAndFeel);
        const auto wrapped = layoutWrappedText (string, block.bounds.getWidth());
        float lineShift = 0.0f, bottom = 0.0f;

        for (const auto& line : wrapped)
        {
            // The new layout owns its lines, so each is copied and the copy is moved into place
            // while the wrapped original keeps its paragraph-relative position.
            auto copy = std::make_unique<juce::TextLayout::Line> (line);
            copy->lineOrigin.y += y + lineShift;
            copy->stringRange += c;

            // Runs carry their own ranges apart from the line's. findLinkAreas compares these with
            // the links, so they must count in the whole text too.
            for (auto* run : copy->runs)
                run->stringRange += c;

            // Measured from the paragraph's top, without y, which is added after the loop. With
            // spacing 1, three lines are shifted by 0, 1 and 2.
            bottom = line.lineOrigin.y + lineShift + line.descent;
            lineShift += spacing;
            block.layout.addLine (std::move (copy));
        }

        // The wrapped height does not include the line shifts and bottom does, so the larger of
        // the two keeps the next paragraph clear of this one.
        y += juce::jmax (bottom, wrapped.getHeight()) + spacing;
        // Steps over the paragraph and its line break, which counts as one character.
        c += n + 1;
    }

    // Brings the layout's size up to date with the added lines; the fit test in
    // buildAboutTextBlock reads its height.
    block.layout.recalculateSize();
}

void findLinkAreas (AboutTextBlock& block)
{
    for (const auto& line : block.layout)
    {
        for (const auto* run : line.runs)
        {
            // With no glyphs, x0 and x1 would keep their extreme starting values and give a
            // meaningless rectangle.
            if (run->glyphs.isEmpty())
                continue;

            for (const auto& link : block.links)
            {
                // Both ranges exclude their end, so a link at 5..10 does not touch a run at
                // 10..15.
                if (!(link.start < run->stringRange.getEnd() && run->stringRange.getStart() < link.end))
                    continue;

                auto x0 = std::numeric_limits<float>::max(), x1 = std::numeric_limits<float>::lowest();
                for (const auto& glyph : run->glyphs)
                {
                    x0 = std::min (x0, glyph.anchor.x);
                    x1 = std::max (x1, glyph.anchor.x + glyph.width);
                }

                // Glyph anchors are relative to the line and lines to the block, so both origins
                // are added. The clip keeps text that runs out of the box from being clickable
                // there.
                const auto area = juce::Rectangle<float> (block.bounds.getX() + line.lineOrigin.x + x0,
                                                          block.bounds.getY() + line.lineOrigin.y - line.ascent,
                                                          x1 - x0,
                                                          line.ascent + line.descent)
                                      .getIntersection (block.bounds);

                // A link drawn in several runs, for instance because of a fallback font, adds one
                // area for each, all with the same address.
                if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
                    block.linkAreas.push_back ({ area, link.url });
            }
        }
    }
}
} // namespace

//==============================================================================
juce::String aboutElementText (const juce::var& element, int language)
{
    const auto id = element.getProperty ("id", {}).toString();

    // The English-only ids never reach the "zhText" lookup, even when the page is Chinese.
    if (isEnglishOnly (id))
        language = static_cast<int> (UiLanguage::english);
    else if (language == static_cast<int> (UiLanguage::chinese) || id == "aboutSecret")
    {
        // Tests for the property and not for its content, so an empty "zhText" is returned as it
        // is and hides the later sources.
        if (auto* object = element.getDynamicObject(); object != nullptr && object->hasProperty ("zhText"))
            return object->getProperty ("zhText").toString();

        // Makes "aboutSecret" without "zhText" look up its translation and key in Chinese,
        // whatever language was asked for.
        language = static_cast<int> (UiLanguage::chinese);
    }

    const auto code = juce::Identifier (uiLanguageCode (language));
    if (auto* translations = element.getProperty ("translations", {}).getDynamicObject();
        translations != nullptr && translations->hasProperty (code))
        return translations->getProperty (code).toString();

    if (const auto key = element.getProperty ("key", {}).toString(); key.isNotEmpty())
        return translateUiText (key, language);

    return element.getProperty ("text", {}).toString();
}

AboutTextBlock buildAboutTextBlock (const juce::var& element, ZepLookAndFeel& lookAndFeel)
{
    const auto language = lookAndFeel.language;

    AboutTextBlock block;
    block.id = element.getProperty ("id", {}).toString();
    block.text = aboutElementText (element, language);
    block.bounds = aboutElementBounds (element);
    block.links = findLinks (element, block.text, language);

    const auto colour = aboutElementColour (element);
    // Only English gets an extra unit between lines.
    const auto spacing = language == static_cast<int> (UiLanguage::english) ? 1.0f : 0.0f;
    auto fontSize = (float) element.getProperty ("fontSize", 0.0);

    // Ends because each pass lowers the size: 12, 11.75, 11.5 and so on. An element that starts at
    // size 10 or below is laid out once, even if it is too tall. The 0.1 allowance keeps a tiny
    // excess in height from costing a whole step.
    for (;;)
    {
        layOut (block, fontSize, colour, spacing, lookAndFeel);
        block.fontSize = fontSize;

        if (block.layout.getHeight() <= block.bounds.getHeight() + 0.1f || fontSize <= minimumAboutFontSize)
            break;

        fontSize -= 0.25f;
    }

    findLinkAreas (block);
    return block;
}

const juce::StringArray& allowedAboutUrls()
{
    static const juce::StringArray urls{
        "https://example.com/orbelin/",  "https://example.com/orbelin/support/", "https://example.org/velmora-labs/",
        "https://example.org/credits/1", "https://example.org/credits/2",        "https://example.org/credits/3",
        "https://example.org/credits/4", "https://example.org/credits/5",
    };
    return urls;
}

bool isAllowedAboutUrl (const juce::String& url)
{
    const auto& urls = allowedAboutUrls();
    // The comparison is exact, so a different letter case or a missing final slash is enough to
    // refuse an address.
    return std::any_of (urls.begin(), urls.end(), [&] (const juce::String& allowed) { return allowed == url; });
}

juce::Rectangle<float> aboutElementBounds (const juce::var& element)
{
    return { (float) element.getProperty ("x", 0.0),
             (float) element.getProperty ("y", 0.0),
             (float) element.getProperty ("width", 0.0),
             (float) element.getProperty ("height", 0.0) };
}

juce::Colour aboutElementColour (const juce::var& element)
{
    // The added "ff" is the alpha: "#e6edf2" becomes "ffe6edf2".
    return juce::Colour::fromString ("ff" + element.getProperty ("color", {}).toString().trimCharactersAtStart ("#"));
}

juce::String aboutPlatformText (juce::AudioProcessor::WrapperType wrapper)
{
    return juce::String ("Linux / ")
           + (wrapper == juce::AudioProcessor::wrapperType_Standalone ? "Standalone" : "VST3");
}

} // namespace zep
