#include "FuzzInvariants.h"
#include "SeedWriting.h"
#include "app/SettingsFileCheck.h"
#include "app/ValueParseModel.h"

#include <clocale>
#include <cstdint>
#include <cstring>

// Every value of the settings is parsed as XML again when they are saved. The settings check walks
// a value as that parse reads it, without handing it over, to tell text from XML and to find what
// the parse cannot read safely. Wherever the walk calls a text safe, the parse itself must read it
// without reading past its end (the sanitizer's report) or looping (libFuzzer's timeout), and must
// give what the walk says: no element for text, an element for XML. Where the walk says how much
// of the text the parse has read once it has the element, that much must give the same element,
// and what follows must be white space unless the walk says the text goes on (what the save
// loses). The parse classes characters beyond ASCII by the process's locale, which may change
// between the check and the save: the walk is asked in the C locale, and the parse reads in the C
// locale and in a Unicode one.

namespace
{
void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    const char* const seeds[] = {
        "<3 love this keyboard",
        "< 5 ms",
        "<b>Rock & Roll",
        "<a>x &amp y</a>",
        "<DEVICESETUP deviceType=\"JACK\"><MIDIINPUT name=\"a &amp; b\"/></DEVICESETUP>",
        "<?xml version=\"1.0\"?><!-- c --><a b='&#x41;' c=d/>",
        "<a><![CDATA[<b>]]>&#60;<?x?><b/>text</a>",
        "<a b='&#x4",
        "<a>&<b>;</a>",
        "<\xc3\xa9\xe3\x80\x80x='1'/>",
        "<b>bold</b> text",
        "<a x=1>hello</a>",
        "<a><b>x</b><!-- c --> ",
    };
    int number = 0;

    for (const auto* seed : seeds)
        folder.getChildFile ("value-" + juce::String (++number) + ".txt")
            .replaceWithText (juce::String::fromUTF8 (seed));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    zep::fuzz::writeSeedsIfAsked (*argc, *argv, writeSeeds);
    std::setlocale (LC_ALL, "C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using zep::fuzz::require;
    const zep::fuzz::PooledStringRelease poolRelease; // the parse pools every tag name it reads
    const auto* text = reinterpret_cast<const char*> (data);

    // A value is text the framework holds: well-formed UTF-8 without a zero.
    if (size > 4096 || std::memchr (text, 0, size) != nullptr
        || !juce::CharPointer_UTF8::isValidString (text, static_cast<int> (size)))
        return 0;

    const auto value = juce::String::fromUTF8 (text, static_cast<int> (size));

    // Nor a zero spelled in two bytes ("\xc0\x80"), which the framework's UTF-8 lets through and
    // its reader takes for the end of the text at some steps and not at others; the settings
    // check refuses a file that holds one as not UTF-8 text.
    for (auto character = value.getCharPointer(); !character.isEmpty(); ++character)
        if (*character == 0)
            return 0;

    const auto parse = zep::modelValueParse (value, zep::maximumSettingsNesting);

    if (parse.outcome == zep::ValueParseOutcome::unsafe)
        return 0;

    for (const auto* locale : { "C", "C.UTF-8" })
    {
        std::setlocale (LC_ALL, locale);
        const auto element = juce::parseXML (value);
        require (parse.outcome != zep::ValueParseOutcome::text || element == nullptr,
                 "the parse gives an element of a value the walk took for text");
        require (parse.outcome != zep::ValueParseOutcome::element || element != nullptr,
                 "the parse gives no element of a value the walk took for XML");

        if (element == nullptr || parse.elementEnd < 0)
            continue;

        const auto readAlone = juce::parseXML (value.substring (0, parse.elementEnd));
        require (readAlone != nullptr && readAlone->toString() == element->toString(),
                 "the text up to where the walk says the parse has the element gives another");

        // White space as this locale takes it; the C locale takes the least for it, so that there
        // the text goes on exactly when the walk says so.
        const auto goesOn = value.substring (parse.elementEnd).containsNonWhitespaceChars();
        require (!goesOn || parse.goesOnAfterElement, "the walk misses text after the element");
        require (goesOn || !parse.goesOnAfterElement || std::strcmp (locale, "C") != 0,
                 "the walk finds text after the element where there is white space alone");
    }

    std::setlocale (LC_ALL, "C");
    return 0;
}
