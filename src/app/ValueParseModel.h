#pragma once

#include <juce_core/juce_core.h>

namespace zep
{

/** What the framework's XML reader does with a text parsed on its own, as it parses every value of
    the settings when it saves them and the device setup when the application starts. */
enum class ValueParseOutcome
{
    text, ///< the reader gives no element: the value is kept as text
    element, ///< the reader gives an element: the value is held as XML
    dependsOnLocale, ///< an element in some C library locales, text in others
    unsafe ///< the reader would read past the end of the text, loop for ever or recurse too deeply
};

/** Why a parse is unsafe. */
enum class ValueParseHazard
{
    none,
    incompleteEscape, ///< a "&#x" cut short by the end (read past), or an entity parsed as elements
    instructionBeforeText, ///< a processing instruction before text inside an element: a loop for ever
    declaration, ///< a document type declaration, whose entities the reader expands without bound
    nesting ///< elements nested deeper than the settings allow
};

struct ValueParse
{
    ValueParseOutcome outcome = ValueParseOutcome::text;
    ValueParseHazard hazard = ValueParseHazard::none;

    /** How much of the text the reader has read once it has the element, in characters from the
        text's start: the text up to there gives the same element, and the reader gives nothing of
        what follows. -1 where no locale gives an element, and where the locales that give one have
        read different lengths. */
    int elementEnd = -1;

    /** Whether the text goes on after the element with anything but white space, which the
        reader gives nothing of: true when it does so in any locale that gives an element. */
    bool goesOnAfterElement = false;
};

/** Whether a character may be white space to the framework's XML reader, which asks the C library
    under whatever locale the process has: true for every character some locale takes as such. */
bool mayBeXmlSpace (juce::juce_wchar c) noexcept;

/** Whether the framework's reader, parsing a text on its own, reads more of it than its first
    character, and may give an element of it: when the first character that is not white space (in
    any locale) is '<'. */
bool isReadAsXml (const juce::String& value);

/** Follows the framework's XML reader through a text without handing the text to it, step for step
    as it reads (white space, comments and processing instructions passed over, the tag name, the
    attributes, the content with its escapes, the end tags), to tell whether it gives an element,
    how much of the text it has read once it has it, and whether it reaches anything it cannot read
    safely on the way. The reader classes white space and the letters of names beyond ASCII and
    upper-cases characters with the C library, under whatever locale the process has at the time
    (the framework itself sets the user's for a moment now and then, and may leave it): the C locale
    knows ASCII only, and every other locale of the C library has the classes of Unicode. The text
    is followed in the C locale, with the Unicode classes and in the process's own locale, and the
    outcomes are combined; hazards are found where any of them reaches one. Elements nested deeper
    than `deepestElement` count as one. Linear in the text's length but for the reader's own end-tag
    searches. */
ValueParse modelValueParse (const juce::String& value, int deepestElement);

} // namespace zep
