#include "app/ValueParseModel.h"

#include <cstring>
#include <cwctype>
#include <string>
#include <unordered_map>
#include <vector>

namespace zep
{

bool mayBeXmlSpace (juce::juce_wchar c) noexcept
{
    return c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f) || c == 0x85 || c == 0xa0 || c == 0x1680
           || c == 0x180e || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f
           || c == 0x3000;
}

namespace
{
/** The reader's white space in every locale: ASCII's. */
bool isAsciiSpace (char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

/** Whether the reader's question about a character (is it white space; beyond the reader's own
    table of the first 160 characters, is it a letter or digit) has an answer that depends on the
    locale: yes for every character some locale takes as white space (the process's own included)
    and every other one from 160 on, which some locale may take as a letter. Such a character is
    either known to a locale, and then white space or a letter, or unknown, and then neither. */
bool dependsOnLocale (char32_t c)
{
    return (c >= 160 || mayBeXmlSpace (static_cast<juce::juce_wchar> (c))
            || std::iswspace (static_cast<wint_t> (c)) != 0)
           && !isAsciiSpace (c);
}

bool mayBeSpace (char32_t c)
{
    return mayBeXmlSpace (static_cast<juce::juce_wchar> (c)) || std::iswspace (static_cast<wint_t> (c)) != 0;
}

/** The one character beyond ASCII that some locales upper-case to a letter of the escapes the
    reader knows ('ſ', the long s, to the 's' of "&apos;"). Its case is asked about apart from
    its class: a key of its own among the answers. */
constexpr char32_t longS = 0x17f;
constexpr char32_t caseOfLongS = 0x80000000u | longS;

/** The answers of one locale, as far as a walk asks: whether it knows each character whose class
    depends on the locale, decided the first time the walk asks about the character. The first
    answers come from a script; every later one is "unknown". */
class LocaleAnswers
{
public:
    explicit LocaleAnswers (const std::vector<bool>& scriptToFollow) : script (scriptToFollow) {}

    bool knows (char32_t c)
    {
        if (const auto known = asked.find (c); known != asked.end())
            return known->second;

        const auto answer = given.size() < script.size() && script[given.size()];
        asked.emplace (c, answer);
        given.push_back (answer);
        return answer;
    }

    /** The answers given, in the order the walk asked for them. */
    const std::vector<bool>& answers() const noexcept { return given; }

private:
    const std::vector<bool>& script;
    std::unordered_map<char32_t, bool> asked;
    std::vector<bool> given;
};

constexpr size_t noPosition = std::u32string::npos;

/** The reader's walk through one text in one locale (as far as the walk asks what the locale
    knows). Each step follows the reader's own (the names are its), with its quirks: an
    unterminated comment or processing instruction ends the input, an escape without its ';' ends
    the input and reading goes on, an error after which reading goes on clears an earlier one, an
    element cut short by the end of the text is an element. The text ends with a terminating zero,
    as the reader's does; a step past it is a read past the end. */
class ReaderWalk
{
public:
    ReaderWalk (const std::u32string& textToWalk, LocaleAnswers& localeToFollow, int deepestElement)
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

        return { gaveElement && !errorOccurred ? ValueParseOutcome::element : ValueParseOutcome::text,
                 ValueParseHazard::none };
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

    /** As the reader compares the names of the escapes it knows: ignoring the case of ASCII letters,
        and of the long s where the locale upper-cases it to 'S' (the reader upper-cases with the C
        library). Either way the walk goes on after the same ';', but an escape it does not know
        clears an earlier error. */
    bool matchesIgnoringCase (size_t position, const char* lowerCaseExpected)
    {
        for (; *lowerCaseExpected != 0; ++lowerCaseExpected, ++position)
        {
            auto c = at (position);
            c = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;

            if (c == longS && *lowerCaseExpected == 's' && locale.knows (caseOfLongS))
                continue;

            if (c != static_cast<char32_t> (*lowerCaseExpected))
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

    bool isIdentifierCharacter (char32_t c)
    {
        // The reader's table of the first 160 characters: ASCII letters, digits, '_', ':', '.', '-'.
        if (c < 160)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':'
                   || c == '.' || c == '-';

        return dependsOnLocale (c) && !mayBeSpace (c) && locale.knows (c);
    }

    bool isSpace (char32_t c)
    {
        return isAsciiSpace (c) || (dependsOnLocale (c) && mayBeSpace (c) && locale.knows (c));
    }

    size_t endOfToken (size_t position)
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

            // One back: at the end of the text, onto its last character.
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
    LocaleAnswers& locale;
    const int deepest;

    size_t input = 0;
    bool outOfData = false, errorOccurred = false;
    int depth = 0;
    ValueParseHazard hazard = ValueParseHazard::none;
    Search commentEnd, instructionEnd, tagEnd, entityEnd;
};

/** Walks through a text more often than this only when its markup holds that many characters
    beyond ASCII whose class matters; such a text is left to the strict XML scan. */
constexpr int mostLocaleWalks = 8;
} // namespace

ValueParse modelValueParse (const juce::String& value, int deepestElement)
{
    std::u32string text;
    text.reserve (static_cast<size_t> (value.length()));

    for (auto character = value.getCharPointer(); !character.isEmpty(); ++character)
        text.push_back (static_cast<char32_t> (*character));

    // Each locale knows its own set of the characters whose class the reader asks about. The walk
    // goes through the text once for each answer to those questions that it reaches (a character
    // known or unknown), so that every locale's reading is among them, whatever it knows.
    std::vector<bool> script;
    ValueParse combined;

    for (int walks = 0;; ++walks)
    {
        if (walks == mostLocaleWalks)
            return { ValueParseOutcome::dependsOnLocale, ValueParseHazard::none };

        LocaleAnswers locale (script);
        const auto parse = ReaderWalk (text, locale, deepestElement).walk();

        if (parse.outcome == ValueParseOutcome::unsafe)
            return parse;

        if (walks == 0)
            combined = parse;
        else if (parse.outcome != combined.outcome)
            combined.outcome = ValueParseOutcome::dependsOnLocale;

        // The next answers: the last "unknown" turned to "known", the ones after it asked anew.
        script = locale.answers();

        while (!script.empty() && script.back())
            script.pop_back();

        if (script.empty())
            return combined;

        script.back() = true;
    }
}

} // namespace zep
