#include "app/ValueParseModel.h"
#include "support/SanitizedBuild.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <clocale>
#include <string>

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
    an element gives one. */
bool readerAgrees (const juce::String& value, Outcome outcome)
{
    const auto element = juce::parseXML (value);
    return outcome == Outcome::dependsOnLocale || (outcome == Outcome::element) == (element != nullptr);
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
            EXPECT_TRUE (readerAgrees (row.value, parse.outcome)) << "the reader disagrees";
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

} // namespace

TEST (ValueParseModel, AgreesWithTheReaderOnShortTextsOfMarkup)
{
    // Random short texts of the characters that steer the reader, read in the C locale and in one
    // that takes letters and white space beyond ASCII as such. Wherever the model calls a text
    // safe, the reader must get through it (a read past its end fails the sanitizer builds, a loop
    // never ends) and give what the model says.
    const char* const pieces[] = { "<",       ">",    "/",   "a",  "3",  " ",    "=",   "\"",       "'",
                                   "&",       "#",    "x",   ";",  "4",  "!",    "-",   "?",        "]",
                                   "[CDATA[", "<!--", "-->", "<?", "?>", "amp;", "lt;", "\xc3\xa9", "\xe3\x80\x80" };
    // Most begin as markup does, so that the reader goes on past the first character.
    const char* const beginnings[] = { "", "<", "<a", "<a>", "<3 ", "< ", "<a b='", "<a><b>", " <!-- c -->" };
    const auto count = zep::test::isSanitizedBuild ? 20000 : 200000;

    for (const auto* locale : { "C", "C.UTF-8" })
    {
        SCOPED_TRACE (locale);
        const ScopedLocale scopedLocale (locale);
        ASSERT_TRUE (scopedLocale.wasSet);
        juce::Random random (20261218);
        int checked = 0, elements = 0, disagreements = 0;

        for (int n = 0; n < count; ++n)
        {
            auto value = juce::String (beginnings[random.nextInt ((int) std::size (beginnings))]);

            for (int length = random.nextInt (14); --length >= 0;)
                value << juce::String::fromUTF8 (pieces[random.nextInt ((int) std::size (pieces))]);

            const auto parse = zep::modelValueParse (value, deepestValueElement);

            if (parse.outcome == Outcome::unsafe)
                continue;

            ++checked;
            elements += parse.outcome == Outcome::element ? 1 : 0;

            if (!readerAgrees (value, parse.outcome) && ++disagreements <= 10)
                ADD_FAILURE() << "the reader does not give " << nameOf (parse.outcome) << " for: " << value;
        }

        EXPECT_EQ (disagreements, 0);
        EXPECT_GT (checked, count / 2);
        EXPECT_GT (elements, count / 50);
    }
}
