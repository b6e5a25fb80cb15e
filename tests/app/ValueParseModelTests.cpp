#include "app/ValueParseModel.h"
#include "support/SanitizedBuild.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

namespace
{

using Outcome = zep::ValueParseOutcome;
using Hazard = zep::ValueParseHazard;

constexpr int deepestValueElement = 64;

const char* nameOf (Outcome outcome)
{
    switch (outcome)
    {
        case Outcome::text:
            return "text";
        case Outcome::element:
            return "element";
        case Outcome::dependsOnLocale:
            return "depends on the locale";
        case Outcome::unsafe:
            return "unsafe";
    }

    return "?";
}

juce::String nestedValue (int depth)
{
    return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
}

/** Whether the framework's reader agrees with a verdict the model calls safe: text gives no element,
    an element gives one. Where the model knows how much of the text the reader has read once it has
    the element, that much gives the same element, and the rest is white space unless the model
    says the text goes on. */
bool readerAgrees (const juce::String& value, const zep::ValueParse& parse)
{
    const auto element = juce::parseXML (value);

    if (parse.outcome != Outcome::dependsOnLocale && (parse.outcome == Outcome::element) != (element != nullptr))
        return false;

    if (element == nullptr || parse.elementEnd < 0)
        return true;

    const auto readAlone = juce::parseXML (value.substring (0, parse.elementEnd));
    return readAlone != nullptr && readAlone->toString() == element->toString()
           && (parse.goesOnAfterElement || !value.substring (parse.elementEnd).containsNonWhitespaceChars());
}

} // namespace

TEST (ValueParseModel, TellsTextFromElementsAndFindsWhatTheReaderCannotReadSafely)
{
    const struct
    {
        const char* name;
        juce::String value;
        Outcome outcome;
        Hazard hazard;
    } rows[] = {
        { "empty", "", Outcome::text, Hazard::none },
        { "a word", "hello", Outcome::text, Hazard::none },
        { "a saved state", "6.ZEP_STATE", Outcome::text, Hazard::none },
        { "a heart before words", "<3 love this keyboard", Outcome::text, Hazard::none },
        { "less than a time", "< 5 ms", Outcome::text, Hazard::none },
        { "a heart before an '&'", "<3 this & that", Outcome::text, Hazard::none },
        { "a heart before a Chinese sentence",
          juce::String::fromUTF8 ("<3 \xe6\x88\x91\xe7\x88\xb1\xe8\xbf\x99\xe4\xb8\xaa\xe9\x94\xae\xe7\x9b\x98"
                                  "\xe7\x9a\x84\xe9\x9f\xb3\xe8\x89\xb2\xe5\xbe\x88\xe5\xa5\xbd\xe5\x90\xac"),
          Outcome::text,
          Hazard::none },
        { "a bracket before Chinese",
          juce::String::fromUTF8 ("<\xe6\x88\x91\xe7\x9a\x84>"),
          Outcome::text,
          Hazard::none },
        { "an arrow", "<-- check this", Outcome::text, Hazard::none },
        { "brackets around words", "<<< pads >>>", Outcome::text, Hazard::none },
        { "a tag left open with an '&' after it", "<b>Rock & Roll", Outcome::text, Hazard::none },
        { "an escape without its ';' in an element", "<a>x &amp y</a>", Outcome::text, Hazard::none },
        { "a comment before text", "<!-- note -->text", Outcome::text, Hazard::none },
        { "a lone heart (an element named 3)", "<3", Outcome::element, Hazard::none },
        { "bold text", "<b>bold</b>", Outcome::element, Hazard::none },
        { "a device setup",
          "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system &amp; more\"/>",
          Outcome::element,
          Hazard::none },
        { "white space and a comment before an element", "  <!-- note --><a/>", Outcome::element, Hazard::none },
        { "the XML declaration before an element", "<?xml version=\"1.0\"?><a/>", Outcome::element, Hazard::none },
        { "an attribute without quotes ends the attributes", "<a b=c>", Outcome::element, Hazard::none },
        { "an element cut short", "<a", Outcome::element, Hazard::none },
        { "an instruction before an end tag", "<a><?x?></a>", Outcome::element, Hazard::none },
        { "nested as deep as allowed", nestedValue (deepestValueElement), Outcome::element, Hazard::none },
        { "a letter beyond ASCII as the name",
          juce::String::fromUTF8 ("<\xc3\xa9/>"),
          Outcome::dependsOnLocale,
          Hazard::none },
        { "a hexadecimal escape cut short in text", "<a>&#x4", Outcome::unsafe, Hazard::incompleteEscape },
        { "a hexadecimal escape cut short in an attribute", "<a b='&#x4", Outcome::unsafe, Hazard::incompleteEscape },
        { "the same after a heart", "<3 love='x &#x", Outcome::unsafe, Hazard::incompleteEscape },
        { "an entity parsed as elements", "<a>&<b>;</a>", Outcome::unsafe, Hazard::incompleteEscape },
        { "an instruction before text", "<a><?x?>text</a>", Outcome::unsafe, Hazard::instructionBeforeText },
        { "an instruction and a comment before text",
          "<a> <!-- c --> <?x?> text</a>",
          Outcome::unsafe,
          Hazard::instructionBeforeText },
        { "a document type", "<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>", Outcome::unsafe, Hazard::declaration },
        { "nested one deeper than allowed", nestedValue (deepestValueElement + 1), Outcome::unsafe, Hazard::nesting },
        // A locale that takes a letter beyond ASCII as one and a no-break space as none ends the
        // element at the space, and the rest is read as text of the element around it.
        { "an instruction before text after a letter and a no-break space in a tag",
          juce::String::fromUTF8 ("<r><\xc3\xa9\xc2\xa0"
                                  "b='<?p?>x'></r>"),
          Outcome::unsafe,
          Hazard::instructionBeforeText },
        { "an instruction before text after an ideographic space and an inverted question mark",
          juce::String::fromUTF8 ("<r\xe3\x80\x80><a\xc2\xbf b='<?p?>x'></r>"),
          Outcome::unsafe,
          Hazard::instructionBeforeText },
        { "an unknown escape read as text that clears an error in the same locale",
          juce::String::fromUTF8 ("<r><\xc3\xa9\xc2\xa0"
                                  "b='&x;' !></r>"),
          Outcome::dependsOnLocale,
          Hazard::none },
        { "a long s that some locales read as the s of &apos;",
          juce::String::fromUTF8 ("<a><b !>x&apo\xc5\xbf;</a>"),
          Outcome::dependsOnLocale,
          Hazard::none },
        { "hearts nested without end", juce::String::repeatedString ("<3>", 100000), Outcome::unsafe, Hazard::nesting },
        // Where the reader gives up before it reaches what it cannot read, the text is safe.
        { "an escape cut short after the reader gave up", "<3 this &#x", Outcome::text, Hazard::none },
        { "an instruction before text after the reader gave up",
          "< 5 ms <a><?x?>text</a>",
          Outcome::text,
          Hazard::none },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto parse = zep::modelValueParse (row.value, deepestValueElement);

        EXPECT_STREQ (nameOf (parse.outcome), nameOf (row.outcome));
        EXPECT_EQ (parse.hazard, row.hazard);

        if (parse.outcome != Outcome::unsafe && row.outcome != Outcome::unsafe)
            EXPECT_TRUE (readerAgrees (row.value, parse)) << "the reader disagrees";
    }
}

TEST (ValueParseModel, FindsHowMuchTheReaderReadsForTheElementAndWhetherTheTextGoesOn)
{
    const struct
    {
        const char* name;
        juce::String value;
        int elementEnd;
        bool goesOn;
    } rows[] = {
        { "text after an element", "<b>bold</b> text", 11, true },
        { "an element after an element", "<b>bold</b><i>more</i>", 11, true },
        { "an attribute without quotes ends the element", "<a x=1>hello</a>", 5, true },
        { "the same after white space", "<a x= 1>", 6, true },
        { "a comment after an element", "<b>bold</b><!-- note -->", 11, true },
        { "an instruction after an element", "<a/><?x?>", 4, true },
        { "an end tag of another name ends the element", "<a></b>x", 7, true },
        // Read to its "</" only, an end tag without its '>' ends every open element.
        { "an end tag without its '>'", "<a><b>x</b", 9, true },
        { "an end tag cut short after its '</'", "<a>x</", 6, false },
        { "text after nested elements", "<a><b/></a>tail", 11, true },
        { "white space after an element", "<b>bold</b> \r\n\t ", 11, false },
        { "an element alone", "<DEVICESETUP deviceType=\"JACK\"/>", 32, false },
        { "white space and a comment before an element", "  <!-- c --><a/>  ", 16, false },
        { "a lone heart (an element named 3)", "<3", 2, false },
        { "an element cut short after an attribute", "<a b='x'", 8, false },
        // The last character ends the escape; the reader steps back onto it, past the attribute.
        { "an escape ending an attribute cut short", "<a b='&#xD&", 11, false },
        { "a heart before words", "<3 love this keyboard", -1, false },
        { "less than a time", "< 5 ms", -1, false },
        { "a tag left open before text", "<b>Rock & Roll", -1, false },
        { "plain text", "hello <b>world</b>", -1, false },
        // White space to the locales that know it, text to the C locale.
        { "an ideographic space after an element", juce::String::fromUTF8 ("<a/>\xe3\x80\x80"), 4, true },
        // Given by the locales that take the letter as one: they stop in the same place.
        { "text after an element named with a letter beyond ASCII",
          juce::String::fromUTF8 ("<\xc3\xa9/> text"),
          4,
          true },
        // The C locale stops at the ideographic space, the others after it: the text goes on in both.
        { "an ideographic space before an attribute value without quotes",
          juce::String::fromUTF8 ("<a b=\xe3\x80\x80"
                                  "c/>"),
          -1,
          true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto parse = zep::modelValueParse (row.value, deepestValueElement);

        EXPECT_EQ (parse.elementEnd, row.elementEnd);
        EXPECT_EQ (parse.goesOnAfterElement, row.goesOn);
        EXPECT_TRUE (readerAgrees (row.value, parse)) << "the reader disagrees";
    }
}

namespace
{

/** Sets the C library's locale for as long as it lives, as the framework does now and then. */
struct ScopedLocale
{
    explicit ScopedLocale (const char* name) : previous (std::setlocale (LC_ALL, nullptr))
    {
        wasSet = std::setlocale (LC_ALL, name) != nullptr;
    }

    ~ScopedLocale() { std::setlocale (LC_ALL, previous.c_str()); }

    std::string previous;
    bool wasSet = false;
};

/** A random short text of the pieces, most beginning as markup does, so that the reader goes on
    past the first character. */
juce::String randomMarkup (juce::Random& random, const std::vector<const char*>& pieces)
{
    const char* const beginnings[] = { "", "<", "<a", "<a>", "<3 ", "< ", "<a b='", "<a><b>", " <!-- c -->" };
    auto value = juce::String (beginnings[random.nextInt ((int) std::size (beginnings))]);

    for (int length = random.nextInt (14); --length >= 0;)
        value << juce::String::fromUTF8 (pieces[(size_t) random.nextInt ((int) pieces.size())]);

    return value;
}

/** The characters that steer the reader. */
const std::vector<const char*> markupPieces{ "<",  ">",  "/",    "a",   "3",        " ",           "=",
                                             "\"", "'",  "&",    "#",   "x",        ";",           "4",
                                             "!",  "-",  "?",    "]",   "[CDATA[",  "<!--",        "-->",
                                             "<?", "?>", "amp;", "lt;", "\xc3\xa9", "\xe3\x80\x80" };

/** Checks the model's verdicts on random short texts of the pieces with the reader: the model
    asked in one locale, the reader reading in another. Wherever the model calls a text safe, the
    reader must get through it (a read past its end fails the sanitizer builds, a loop never ends),
    give what the model says and stop where it says. */
void expectReaderAgreesOnRandomMarkup (const std::vector<const char*>& pieces,
                                       const char* modelLocale,
                                       const char* readerLocale)
{
    const auto count = zep::test::isSanitizedBuild ? 20000 : 200000;
    const auto sameLocale = std::string (modelLocale) == readerLocale;
    const ScopedLocale scopedLocale (readerLocale);
    juce::Random random (20261218);
    int checked = 0, elements = 0, goOn = 0, disagreements = 0;

    for (int n = 0; n < count; ++n)
    {
        const auto value = randomMarkup (random, pieces);
        const auto parse = [&]
        {
            if (sameLocale)
                return zep::modelValueParse (value, deepestValueElement);

            const ScopedLocale modelsLocale (modelLocale);
            return zep::modelValueParse (value, deepestValueElement);
        }();

        if (parse.outcome == Outcome::unsafe)
            continue;

        ++checked;
        elements += parse.outcome == Outcome::element ? 1 : 0;
        goOn += parse.goesOnAfterElement ? 1 : 0;

        if (!readerAgrees (value, parse) && ++disagreements <= 10)
            ADD_FAILURE() << "the reader disagrees with " << nameOf (parse.outcome) << " ending at " << parse.elementEnd
                          << (parse.goesOnAfterElement ? ", going on," : "") << " for: " << value;
    }

    EXPECT_EQ (disagreements, 0);
    EXPECT_GT (checked, count / 2);
    EXPECT_GT (elements, count / 50);
    EXPECT_GT (goOn, count / 100);
}

} // namespace

TEST (ValueParseModel, AgreesWithTheReaderOnShortTextsOfMarkup)
{
    // Read in the C locale and in one that takes letters and white space beyond ASCII as such.
    for (const auto* locale : { "C", "C.UTF-8" })
    {
        SCOPED_TRACE (locale);
        ASSERT_TRUE (ScopedLocale (locale).wasSet);
        expectReaderAgreesOnRandomMarkup (markupPieces, locale, locale);
    }
}

TEST (ValueParseModel, HoldsForTheReaderInAnotherLocale)
{
    // The locale may change between the check and the reading (the framework sets the user's for a
    // moment now and then). With a no-break space, which no C library locale here takes as white
    // space, and an inverted question mark, which none takes as a letter, beside the letters and
    // white space some take as such, and a long s, which some upper-case to 'S'.
    auto pieces = markupPieces;
    pieces.insert (pieces.end(), { "\xc2\xa0", "\xc2\xbf", "\xc5\xbf", "apo", "\xc3\xa9<?x?>" });

    for (const auto& [modelLocale, readerLocale] : { std::pair ("C", "C.UTF-8"), std::pair ("C.UTF-8", "C") })
    {
        SCOPED_TRACE (juce::String ("model in ") + modelLocale + ", reader in " + readerLocale);
        ASSERT_TRUE (ScopedLocale (readerLocale).wasSet);
        expectReaderAgreesOnRandomMarkup (pieces, modelLocale, readerLocale);
    }
}
