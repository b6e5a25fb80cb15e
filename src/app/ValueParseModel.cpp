#include "app/ValueParseModel.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <string>

namespace zep
{

bool mayBeXmlSpace (juce::juce_wchar c) noexcept
{
    return c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f) || c == 0x85 || c == 0xa0 || c == 0x1680
           || c == 0x180e || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f
           || c == 0x3000;
}

bool isReadAsXml (const juce::String& value)
{
    for (auto character = value.getCharPointer(); !character.isEmpty(); ++character)
        if (*character == '<' || !mayBeXmlSpace (*character))
            return *character == '<';

    return false;
}

namespace
{
bool isAsciiSpace (char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

/** The classes of the C library's Unicode locales, which every locale of it but the C locale
    shares for the characters the reader asks about; null where the system has none. Made once,
    kept for the process's lifetime. */
locale_t unicodeLocale()
{
    static const auto locale = newlocale (LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t> (nullptr));
    return locale;
}

/** How one locale answers the questions the reader asks the C library about a character: is it
    white space, is it a letter or digit (beyond the reader's own table of the first 160
    characters), and what is its upper case (as it compares the names of escapes it knows). */
class LocaleClasses
{
public:
    enum class Kind
    {
        cLocale, ///< knows ASCII only
        unicode, ///< the classes of Unicode, as every other locale of the C library has them
        process ///< the locale the process has now
    };

    explicit LocaleClasses (Kind kindToUse) : kind (kindToUse) {}

    bool isSpace (char32_t c) const
    {
        switch (kind)
        {
            case Kind::cLocale:
                return isAsciiSpace (c);
            case Kind::unicode:
                return iswspace_l (static_cast<wint_t> (c), unicodeLocale()) != 0;
            case Kind::process:
                break;
        }

        return std::iswspace (static_cast<wint_t> (c)) != 0;
    }

    bool isLetterOrDigit (char32_t c) const
    {
        switch (kind)
        {
            case Kind::cLocale:
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            case Kind::unicode:
                return iswalnum_l (static_cast<wint_t> (c), unicodeLocale()) != 0;
            case Kind::process:
                break;
        }

        return std::iswalnum (static_cast<wint_t> (c)) != 0;
    }

    char32_t toUpperCase (char32_t c) const
    {
        switch (kind)
        {
            case Kind::cLocale:
                return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
            case Kind::unicode:
                return static_cast<char32_t> (towupper_l (static_cast<wint_t> (c), unicodeLocale()));
            case Kind::process:
                break;
        }

        return static_cast<char32_t> (std::towupper (static_cast<wint_t> (c)));
    }

private:
    Kind kind;
};

constexpr size_t noPosition = std::u32string::npos;

/** The reader's walk through one text in one locale. Each step follows the reader's own (the names are its), with its
   quirks: an unterminated comment or processing instruction ends the input, an escape without its ';' ends the input
   and reading goes on, an error after which reading goes on clears an earlier one, an element cut short by the end of
   the text is an element. The text ends with a terminating zero, as the reader's does; a step past it is a read past
   the end. */
class ReaderWalk
{
public:
    ReaderWalk (const std::u32string& textToWalk, LocaleClasses localeToFollow, int deepestElement)
        : text (textToWalk), end (textToWalk.size()), locale (localeToFollow), deepest (deepestElement)
    {
    }

    ValueParse walk()
    {
        if (end == 0 || !parseHeader())
            return {};

        if (matches (input, U"<!DOCTYPE"))
            return { ValueParseOutcome::unsafe, ValueParseHazard::declaration };

        const auto gaveElement = readNextElement (true);

        if (hazard != ValueParseHazard::none)
            return { ValueParseOutcome::unsafe, hazard };

        if (!gaveElement || errorOccurred)
            return {};

        // The reader has the element: the text up to what it has read gives the same one, and it
        // gives nothing of what follows. An end tag cut short, which it stops at, counts to its
        // "</": that much of it ends every open element.
        const auto stop = std::max (endTagCutShort ? input + 2 : input, furthest);
        auto goesOn = false;

        for (auto position = stop; position < end && !goesOn; ++position)
            goesOn = !isSpace (text[position]);

        return { ValueParseOutcome::element, ValueParseHazard::none, static_cast<int> (stop), goesOn };
    }

private:
    /** The character at a position; the terminating zero at the end and past it (a step past the
        end is caught where it is made). */
    char32_t at (size_t position) const noexcept { return position < end ? text[position] : 0; }

    bool matches (size_t position, const char32_t* expected) const noexcept
    {
        for (; *expected != 0; ++expected, ++position)
            if (at (position) != *expected)
                return false;

        return true;
    }

    /** As the reader compares the names of the escapes it knows: a character that differs from
        the name's is compared again in upper case (which, beyond ASCII, depends on the locale:
        some upper-case the long s 'ſ' to the 'S' of "&apos;"). */
    bool matchesIgnoringCase (size_t position, const char* lowerCaseExpected) const
    {
        for (; *lowerCaseExpected != 0; ++lowerCaseExpected, ++position)
        {
            const auto c = at (position), expected = static_cast<char32_t> (*lowerCaseExpected);

            if (c != expected && locale.toUpperCase (c) != locale.toUpperCase (expected))
                return false;
        }

        return true;
    }

    /** The reader's search for a character or a string from a position: the first position at or
        after it where it starts; noPosition when none. The last answer for each needle is kept: the
        reader asks again from the same place (every open element for the '>' of an end tag cut
        short) or further on, up to the answer, which then stays the same. */
    struct Search
    {
        size_t from = noPosition, found = noPosition;
    };

    size_t find (size_t from, const std::u32string& needle, Search& last) const
    {
        if (last.from != noPosition && from >= last.from && (last.found == noPosition || from <= last.found))
            return last.found;

        last = { from, text.find (needle, from) };
        return last.found;
    }

    bool isIdentifierCharacter (char32_t c) const
    {
        // The reader's table of the first 160 characters: ASCII letters, digits, '_', ':', '.', '-'.
        if (c < 160)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':'
                   || c == '.' || c == '-';

        return locale.isLetterOrDigit (c);
    }

    bool isSpace (char32_t c) const { return c != 0 && locale.isSpace (c); }

    size_t endOfToken (size_t position) const
    {
        while (isIdentifierCharacter (at (position)))
            ++position;

        return position;
    }

    void setLastError (bool carryOn) noexcept { errorOccurred = !carryOn; }

    char32_t readNextChar() noexcept
    {
        const auto c = at (input++);

        if (c == 0)
        {
            outOfData = true;
            --input;
        }

        return c;
    }

    /** Passes over white space, comments and processing instructions; whether it passed over an
        instruction. */
    bool skipNextWhiteSpace()
    {
        auto passedInstruction = false;

        for (;;)
        {
            while (isSpace (at (input)))
                ++input;

            if (at (input) == 0)
            {
                outOfData = true;
                break;
            }

            if (at (input) == '<')
            {
                if (at (input + 1) == '!' && at (input + 2) == '-' && at (input + 3) == '-')
                {
                    input += 4;

                    if (const auto close = find (input, U"-->", commentEnd); close != noPosition)
                    {
                        input = close + 3;
                        continue;
                    }

                    outOfData = true;
                    break;
                }

                if (at (input + 1) == '?')
                {
                    input += 2;

                    if (const auto close = find (input, U"?>", instructionEnd); close != noPosition)
                    {
                        input = close + 2;
                        passedInstruction = true;
                        continue;
                    }

                    outOfData = true;
                    break;
                }
            }

            break;
        }

        return passedInstruction;
    }

    bool parseHeader()
    {
        skipNextWhiteSpace();

        if (matches (input, U"<?xml"))
        {
            const auto headerEnd = find (input, U"?>", instructionEnd);

            if (headerEnd == noPosition)
                return false;

            input = headerEnd + 2;
            skipNextWhiteSpace();
        }

        return true;
    }

    /** Whether it gave an element (which an error may still spoil). */
    bool readNextElement (bool alsoParseSubElements)
    {
        skipNextWhiteSpace();

        if (outOfData || at (input) != '<')
            return false;

        ++input;
        auto tokenEnd = endOfToken (input);

        if (tokenEnd == input)
        {
            // No tag name, but a gap after the '<' is allowed.
            skipNextWhiteSpace();
            tokenEnd = endOfToken (input);

            if (tokenEnd == input)
            {
                setLastError (false);
                return false;
            }
        }

        if (++depth > deepest)
        {
            hazard = ValueParseHazard::nesting;
            return true;
        }

        input = tokenEnd;
        readAttributesAndContent (alsoParseSubElements);
        --depth;
        return true;
    }

    void readAttributesAndContent (bool alsoParseSubElements)
    {
        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = at (input);

            if (c == '/' && at (input + 1) == '>')
            {
                input += 2;
                return;
            }

            if (c == '>')
            {
                ++input;

                if (alsoParseSubElements)
                    readChildElements();

                return;
            }

            if (!isIdentifierCharacter (c))
            {
                if (!outOfData)
                    setLastError (false);

                return;
            }

            input = endOfToken (input);
            skipNextWhiteSpace();

            if (readNextChar() != '=')
            {
                setLastError (false);
                return;
            }

            skipNextWhiteSpace();

            // Anything but a quoted value ends the element's attributes, without an error.
            if (const auto next = at (input); next != '"' && next != '\'')
                return;

            readQuotedString();

            if (hazard != ValueParseHazard::none)
                return;
        }
    }

    void readQuotedString()
    {
        const auto quote = readNextChar();

        while (!outOfData)
        {
            const auto c = readNextChar();

            if (c == quote)
                break;

            // One back: at the end of the text, onto its last character, which it has read (as the
            // end of an escape, say).
            furthest = std::max (furthest, input);
            --input;

            if (c == '&')
            {
                readEntity (false);

                if (hazard != ValueParseHazard::none)
                    return;

                continue;
            }

            for (;;)
            {
                const auto character = at (input);

                if (character == quote)
                {
                    ++input;
                    return;
                }

                if (character == '&')
                    break;

                if (character == 0)
                {
                    setLastError (false);
                    outOfData = true;
                    break;
                }

                ++input;
            }
        }
    }

    void readChildElements()
    {
        for (;;)
        {
            const auto beforeWhiteSpace = input;
            const auto passedInstruction = skipNextWhiteSpace();

            if (outOfData)
            {
                setLastError (false);
                return;
            }

            if (at (input) == '<')
            {
                const auto next = at (input + 1);

                if (next == '/')
                {
                    // The element's end tag, whatever its name; cut short, it ends every open element.
                    if (const auto close = find (input, U">", tagEnd); close != noPosition)
                        input = close + 1;
                    else
                        endTagCutShort = true;

                    return;
                }

                if (next == '!' && matches (input + 2, U"[CDATA["))
                {
                    input += 9;
                    readCharacterData();
                }
                else if (!readNextElement (true) || hazard != ValueParseHazard::none)
                {
                    return;
                }

                continue;
            }

            // Text. The reader goes back to where the white space began and reads on to the next
            // markup; after an instruction it finds that markup where it began and goes round again,
            // for ever.
            if (passedInstruction)
            {
                hazard = ValueParseHazard::instructionBeforeText;
                return;
            }

            input = beforeWhiteSpace;

            if (!readText())
                return;
        }
    }

    void readCharacterData() noexcept
    {
        for (;;)
        {
            const auto c = at (input);

            if (c == 0)
            {
                setLastError (false);
                outOfData = true;
                return;
            }

            if (c == ']' && at (input + 1) == ']' && at (input + 2) == '>')
            {
                input += 3;
                return;
            }

            ++input;
        }
    }

    /** Text up to the next markup other than a comment; false when the element's content ended
        there (the text ran out, or an escape read into trouble). */
    bool readText()
    {
        for (;;)
        {
            const auto c = at (input);

            if (c == '<')
            {
                if (at (input + 1) == '!' && at (input + 2) == '-' && at (input + 3) == '-')
                {
                    input += 4;

                    if (const auto close = find (input, U"-->", commentEnd); close != noPosition)
                    {
                        input = close + 3;
                        continue;
                    }

                    setLastError (false);
                    outOfData = true;
                    return false;
                }

                return true;
            }

            if (c == 0)
            {
                setLastError (false);
                outOfData = true;
                return false;
            }

            if (c == '&')
            {
                readEntity (true);

                if (hazard != ValueParseHazard::none)
                    return false;

                continue;
            }

            while (at (input) != '<' && at (input) != '&' && at (input) != 0)
                ++input;
        }
    }

    void readEntity (bool inText)
    {
        ++input; // the '&'

        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (matchesIgnoringCase (input, name))
            {
                input += std::strlen (name);
                return;
            }
        }

        if (at (input) == '#')
        {
            ++input;

            if (at (input) == 'x' || at (input) == 'X')
            {
                ++input;
                int numChars = 0;

                while (at (input) != ';')
                {
                    if (juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (at (input))) < 0
                        || ++numChars > 8)
                    {
                        setLastError (true);
                        break;
                    }

                    ++input;
                }

                // Past the ';' or past the character that was no digit: past the end of the text
                // when that was its end.
                if (++input > end)
                    hazard = ValueParseHazard::incompleteEscape;

                return;
            }

            if (at (input) >= '0' && at (input) <= '9')
            {
                for (int numChars = 0;; ++input)
                {
                    const auto first = at (input);

                    if (first == 0)
                    {
                        setLastError (true);
                        return;
                    }

                    if (first == ';')
                        break;

                    if (++numChars > 12)
                    {
                        setLastError (true);
                        break;
                    }
                }

                ++input;
                return;
            }

            setLastError (true);
            return;
        }

        const auto semicolon = find (input, U";", entityEnd);

        if (semicolon == noPosition)
        {
            outOfData = true;
            return;
        }

        // An entity the reader does not know reads as its name (an error it reads on after). In text,
        // a name of more than one character that begins with '<' is parsed as elements, from a copy
        // in which an escape cut short reads past its end.
        const auto parsedAsElements = at (input) == '<' && semicolon - input > 1;
        input = semicolon + 1;
        setLastError (true);

        if (inText && parsedAsElements)
            hazard = ValueParseHazard::incompleteEscape;
    }

    const std::u32string& text;
    const size_t end;
    const LocaleClasses locale;
    const int deepest;

    size_t input = 0, furthest = 0; // where it has read to, where it stepped back from
    bool outOfData = false, errorOccurred = false, endTagCutShort = false;
    int depth = 0;
    ValueParseHazard hazard = ValueParseHazard::none;
    Search commentEnd, instructionEnd, tagEnd, entityEnd;
};

/** Whether every locale of the C library answers the reader's questions about the text's
    characters alike: ASCII, and none of the separators some locale may take as white space. */
bool isClassedAlikeEverywhere (const std::u32string& text)
{
    for (const auto c : text)
        if (c >= 0x80 || (c >= 0x1c && c <= 0x1f))
            return false;

    return true;
}
} // namespace

ValueParse modelValueParse (const juce::String& value, int deepestElement)
{
    using Kind = LocaleClasses::Kind;
    std::u32string text;
    text.reserve (static_cast<size_t> (value.length()));

    for (auto character = value.getCharPointer(); !character.isEmpty(); ++character)
        text.push_back (static_cast<char32_t> (*character));

    if (isClassedAlikeEverywhere (text))
        return ReaderWalk (text, LocaleClasses (Kind::cLocale), deepestElement).walk();

    // Without the Unicode classes to follow, what the other locales make of the text is not known.
    if (unicodeLocale() == static_cast<locale_t> (nullptr))
        return { ValueParseOutcome::dependsOnLocale, ValueParseHazard::none };

    // The C locale, the C library's every other locale, and whatever the process has now (the
    // framework sets the user's for a moment now and then, and may leave it).
    ValueParse combined;
    auto first = true, gaveElement = false;

    for (const auto kind : { Kind::cLocale, Kind::unicode, Kind::process })
    {
        const auto parse = ReaderWalk (text, LocaleClasses (kind), deepestElement).walk();

        if (parse.outcome == ValueParseOutcome::unsafe)
            return parse;

        if (first)
            combined.outcome = parse.outcome;
        else if (parse.outcome != combined.outcome)
            combined.outcome = ValueParseOutcome::dependsOnLocale;

        // What is left after the element is lost to whichever locale gives it.
        if (parse.outcome == ValueParseOutcome::element)
        {
            combined.elementEnd = !gaveElement || parse.elementEnd == combined.elementEnd ? parse.elementEnd : -1;
            combined.goesOnAfterElement = combined.goesOnAfterElement || parse.goesOnAfterElement;
            gaveElement = true;
        }

        first = false;
    }

    return combined;
}

} // namespace zep
