/*
 * Turns UTF-8 JSON text into a juce::var in one recursive descent, reporting the byte offset of
 * the first problem. A single cursor moves through the text: container parsers call back into the
 * value parser for their contents, and strings are decoded through one shared buffer. A parse step
 * returns false once it has recorded a reason, and its callers pass that straight up to the
 * document level, where it becomes a juce::Result. The caller's var is assigned only after the
 * whole text has been accepted. The number-only entry point reuses the same grammar but hands back
 * an optional double.
 */
#include "content/StrictJson.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace zep
{
namespace
{
// Single use: neither the cursor nor the recorded error is ever reset, so each text needs a new
// parser. The text is not copied and its bytes must outlive the parser; no terminator is needed,
// because reads are bounded by end.
class StrictJsonParser
{
public:
    StrictJsonParser (const char* textToRead, std::size_t numBytes, int depthLimit) noexcept
        : start (textToRead), position (textToRead), end (textToRead + numBytes), maximumDepth (depthLimit)
    {
    }

    juce::Result parseDocument (juce::var& result)
    {
        skipWhitespace();
        // A local value keeps a half-built tree away from the caller: on failure result still
        // holds what it held before.
        juce::var value;

        if (!parseValue (value, 0))
            return failure();

        skipWhitespace();

        // The value parsers stop right after their value, so this test is what rejects texts such
        // as "1 2" or "truex" at the root.
        if (position != end)
        {
            fail ("data after the root value");
            return failure();
        }

        result = std::move (value);
        return juce::Result::ok();
    }

private:
    const char* const start;
    // Next unread byte. Error offsets are taken from it, which is why some failure paths move it
    // back before calling fail().
    const char* position;
    const char* const end;
    const int maximumDepth;
    const char* errorPosition = nullptr;
    const char* errorReason = nullptr;
    // Decoded bytes of the latest string or key, overwritten by the next one. After a successful
    // read it holds well-formed UTF-8 without NUL, which the key comparison relies on.
    std::string scratch;

    // The keys of the last object read at each depth, in member order. The objects of an array
    // mostly repeat one another's keys, and a key found here spares a search of the framework's
    // string pool.
    std::vector<std::vector<juce::Identifier>> keysByDepth;

    bool fail (const char* reason) noexcept
    {
        // The first reason wins, so a caller further up cannot replace the precise cause or its
        // position.
        if (errorReason == nullptr)
        {
            errorReason = reason;
            errorPosition = position;
        }

        return false;
    }

    // Call only after fail() has run: until then both error pointers are null.
    juce::Result failure() const
    {
        return juce::Result::fail ("Invalid JSON at byte " + juce::String ((juce::int64) (errorPosition - start)) + ": "
                                   + errorReason);
    }

    void skipWhitespace() noexcept
    {
        while (position != end && (*position == ' ' || *position == '\t' || *position == '\n' || *position == '\r'))
            ++position;
    }

    // Does not look at what follows the literal; in "[truex]" the x is rejected by readSeparator.
    // The length test comes first so that memcmp never reads past end.
    bool consumeLiteral (const char* literal) noexcept
    {
        const auto length = std::strlen (literal);

        if ((std::size_t) (end - position) < length || std::memcmp (position, literal, length) != 0)
            return fail ("unexpected character");

        position += length;
        return true;
    }

    // Expects leading whitespace to be skipped already. depth counts the containers around this
    // value, so the root gets 0 and an array or object found here is one deeper.
    bool parseValue (juce::var& value, int depth)
    {
        if (position == end)
            return fail ("unexpected end of text");

        switch (*position)
        {
            case '{':
                return parseObject (value, depth + 1);
            case '[':
                return parseArray (value, depth + 1);
            case '"':
            {
                juce::String text;

                if (!parseString (text))
                    return false;

                value = text;
                return true;
            }
            case 't':
                value = true;
                return consumeLiteral ("true");
            case 'f':
                value = false;
                return consumeLiteral ("false");
            case 'n':
                value = juce::var();
                return consumeLiteral ("null");
            default:
                // Whatever starts no other kind of value ends up here, so parseNumber also reports
                // stray characters, including the ']' after a trailing comma in an array.
                return parseNumber (value);
        }
    }

    enum class Continuation
    {
        another,
        closed,
        failed
    };

    // After an object member or array element: a comma asks for another, the closer ends it.
    Continuation readSeparator (char closer) noexcept
    {
        skipWhitespace();

        if (position == end)
        {
            fail ("unexpected end of text");
            return Continuation::failed;
        }

        // Either character is consumed here; anything else is left in place so that the error
        // points at it.
        if (*position == ',' || *position == closer)
            return *position++ == ',' ? Continuation::another : Continuation::closed;

        fail (closer == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
        return Continuation::failed;
    }

    bool parseObject (juce::var& value, int depth)
    {
        // Bounds the recursion, and with it the stack use. With a limit of 2, "[[1]]" passes and
        // "[[[1]]]" fails at the third bracket.
        if (depth > maximumDepth)
            return fail ("nesting too deep");

        ++position;
        // The reference-counted pointer owns the object while it is being filled, so an early
        // return releases it; the var takes its own reference on success.
        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
        skipWhitespace();

        // The closing brace is accepted here only before the first member. After a comma the loop
        // insists on a key, so {"a":1,} fails.
        if (position != end && *position == '}')
        {
            ++position;
            value = juce::var (object.get());
            return true;
        }

        for (int members = 0;; ++members)
        {
            skipWhitespace();

            if (position == end || *position != '"')
                return fail ("expected an object key");

            // Tested before the key is read: an object with exactly the maximum number of members
            // passes, and one more fails at that member's opening quote.
            if (members == maximumStrictJsonObjectMembers)
                return fail ("too many object members");

            const auto* keyPosition = position;

            if (!parseStringBytes())
                return false;

            if (scratch.empty())
            {
                // Reading the key moved the cursor past it; going back makes the error name the
                // key's opening quote.
                position = keyPosition;
                return fail ("empty object key");
            }

            // Must happen before the member's value is parsed, since any string inside that value
            // overwrites scratch.
            const auto identifier = identifierForKey (depth, (std::size_t) members);

            if (object->hasProperty (identifier))
            {
                position = keyPosition;
                return fail ("duplicate object key");
            }

            skipWhitespace();

            if (position == end || *position != ':')
                return fail ("expected ':'");

            ++position;
            skipWhitespace();
            juce::var member;

            if (!parseValue (member, depth))
                return false;

            object->setProperty (identifier, std::move (member));
            const auto next = readSeparator ('}');

            if (next == Continuation::failed)
                return false;

            if (next == Continuation::closed)
            {
                value = juce::var (object.get());
                return true;
            }
        }
    }

    bool parseArray (juce::var& value, int depth)
    {
        if (depth > maximumDepth)
            return fail ("nesting too deep");

        ++position;
        juce::Array<juce::var> elements;
        skipWhitespace();

        if (position != end && *position == ']')
        {
            ++position;
            value = std::move (elements);
            return true;
        }

        for (;;)
        {
            skipWhitespace();
            juce::var element;

            if (!parseValue (element, depth))
                return false;

            elements.add (std::move (element));
            const auto next = readSeparator (']');

            if (next == Continuation::failed)
                return false;

            if (next == Continuation::closed)
            {
                value = std::move (elements);
                return true;
            }
        }
    }

    // Encodes one code point as UTF-8, for example U+20AC as e2 82 ac. The caller must have ruled
    // out surrogates; values up to U+10FFFF fit the four-byte form.
    static void appendCodePoint (std::string& out, juce::uint32 codePoint)
    {
        if (codePoint < 0x80)
        {
            out += (char) codePoint;
        }
        else if (codePoint < 0x800)
        {
            out += (char) (0xc0 | (codePoint >> 6));
            out += (char) (0x80 | (codePoint & 0x3f));
        }
        else if (codePoint < 0x10000)
        {
            out += (char) (0xe0 | (codePoint >> 12));
            out += (char) (0x80 | ((codePoint >> 6) & 0x3f));
            out += (char) (0x80 | (codePoint & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (codePoint >> 18));
            out += (char) (0x80 | ((codePoint >> 12) & 0x3f));
            out += (char) (0x80 | ((codePoint >> 6) & 0x3f));
            out += (char) (0x80 | (codePoint & 0x3f));
        }
    }

    bool readHexQuad (juce::uint32& result) noexcept
    {
        if (end - position < 4)
            return fail ("invalid \\u escape");

        result = 0;

        for (int i = 0; i < 4; ++i)
        {
            // Going through unsigned char keeps bytes from 0x80 up from turning into negative
            // character values.
            const auto digit =
                juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) position[i]);

            if (digit < 0)
                return fail ("invalid \\u escape");

            result = (result << 4) | (juce::uint32) digit;
        }

        // The cursor moves only once all four digits are valid, so an error is reported at the
        // first digit.
        position += 4;
        return true;
    }

    bool parseEscape()
    {
        // position is on the character after the backslash
        if (position == end)
            return fail ("unterminated string");

        const auto c = *position++;

        switch (c)
        {
            case '"':
                scratch += '"';
                return true;
            case '\\':
                scratch += '\\';
                return true;
            case '/':
                scratch += '/';
                return true;
            case 'b':
                scratch += '\b';
                return true;
            case 'f':
                scratch += '\f';
                return true;
            case 'n':
                scratch += '\n';
                return true;
            case 'r':
                scratch += '\r';
                return true;
            case 't':
                scratch += '\t';
                return true;
            case 'a':
                scratch += '\a';
                return true;
            case 'u':
                break;
            default:
                // Steps back onto the offending character, which was consumed before the switch.
                --position;
                return fail ("invalid string escape");
        }

        juce::uint32 unit = 0;

        if (!readHexQuad (unit))
            return false;

        // A low surrogate is valid only as the second half of a pair, and that half is consumed
        // below, never here.
        if (unit >= 0xdc00 && unit <= 0xdfff)
            return fail ("unpaired surrogate escape");

        if (unit >= 0xd800 && unit <= 0xdbff)
        {
            juce::uint32 low = 0;

            if (end - position < 2 || position[0] != '\\' || position[1] != 'u')
                return fail ("unpaired surrogate escape");

            position += 2;

            if (!readHexQuad (low))
                return false;

            if (low < 0xdc00 || low > 0xdfff)
                return fail ("unpaired surrogate escape");

            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
        }

        // A NUL would end the text early wherever it is read as a C string, as the comparison in
        // identifierForKey does. A raw NUL byte is caught by the control character test instead.
        if (unit == 0)
            return fail ("NUL character in string");

        appendCodePoint (scratch, unit);
        return true;
    }

    // Copies one well-formed UTF-8 sequence (no overlong forms, no surrogates, at most U+10FFFF).
    bool copyUtf8Sequence()
    {
        const auto lead = (unsigned char) *position;
        int length = 0;
        juce::uint32 minimum = 0;
        juce::uint32 codePoint = 0;

        // 0x80 to 0xbf are continuation bytes, 0xc0 and 0xc1 could only begin overlong forms, and
        // leads above 0xf4 lie beyond U+10FFFF, so none of them can start a sequence.
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            length = 2;
            minimum = 0x80;
            codePoint = lead & 0x1fu;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            minimum = 0x800;
            codePoint = lead & 0x0fu;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            minimum = 0x10000;
            codePoint = lead & 0x07u;
        }
        else
        {
            return fail ("invalid UTF-8");
        }

        if (end - position < length)
            return fail ("invalid UTF-8");

        for (int i = 1; i < length; ++i)
        {
            const auto continuation = (unsigned char) position[i];

            if ((continuation & 0xc0) != 0x80)
                return fail ("invalid UTF-8");

            codePoint = (codePoint << 6) | (continuation & 0x3fu);
        }

        // Catches what the lead byte alone cannot show: e0 9f bf decodes to 0x7ff, below the
        // three-byte minimum; ed a0 80 is the surrogate 0xd800; f4 90 80 80 is 0x110000.
        if (codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return fail ("invalid UTF-8");

        scratch.append (position, (std::size_t) length);
        position += length;
        return true;
    }

    bool parseString (juce::String& result)
    {
        if (!parseStringBytes())
            return false;

        result = juce::String::fromUTF8 (scratch.data(), (int) scratch.size());
        return true;
    }

    /** The identifier of the key in scratch, the member at that index of an object at that depth. */
    juce::Identifier identifierForKey (int depth, std::size_t member)
    {
        // Containers start at depth 1, so entry 0 stays empty. Growing the outer vector may move
        // the inner lists, so identifiers are returned by value.
        if (keysByDepth.size() <= (std::size_t) depth)
            keysByDepth.resize ((std::size_t) depth + 1);

        auto& keys = keysByDepth[(std::size_t) depth];

        if (member < keys.size())
        {
            // strncmp stops at the shorter text's end, so the known key is never read past it.
            const auto* known = keys[member].getCharPointer().getAddress();

            // The second test rejects a known key that is merely longer: with "gainDb" known and
            // "gain" read, the first four bytes match but known[4] is 'D'.
            if (std::strncmp (known, scratch.c_str(), scratch.size()) == 0 && known[scratch.size()] == 0)
                return keys[member];
        }

        const juce::Identifier identifier (juce::String::fromUTF8 (scratch.data(), (int) scratch.size()));

        // A differing key replaces the remembered one at that index. Members arrive in order from
        // 0, so an index is at most one past the list's end; a shorter object leaves the tail for
        // later ones.
        if (member < keys.size())
            keys[member] = identifier;
        else if (member == keys.size())
            keys.push_back (identifier);

        return identifier;
    }

    /** Reads a string's text, unescaped, into scratch. */
    bool parseStringBytes()
    {
        // Skips the opening quote, which the caller has already seen.
        ++position;
        scratch.clear();

        for (;;)
        {
            if (position == end)
                return fail ("unterminated string");

            // Unsigned, so that bytes of multi-byte sequences do not compare as negative and fall
            // into the control character branch.
            const auto c = (unsigned char) *position;

            if (c == '"')
            {
                ++position;
                return true;
            }

            if (c == '\\')
            {
                ++position;

                if (!parseEscape())
                    return false;
            }
            else if (c < 0x20)
            {
                return fail ("control character in string");
            }
            else if (c < 0x80)
            {
                scratch += (char) c;
                ++position;
            }
            else if (!copyUtf8Sequence())
            {
                return false;
            }
        }
    }

    // Walks the JSON number grammar first and converts afterwards, because from_chars alone would
    // accept forms such as "01". Integers become int or int64 where they fit; everything else
    // becomes a double.
    bool parseNumber (juce::var& value)
    {
        const auto* numberStart = position;
        const auto isDigit = [this] { return position != end && *position >= '0' && *position <= '9'; };
        bool isInteger = true;

        if (position != end && *position == '-')
            ++position;

        if (!isDigit())
            return fail ("unexpected character");

        if (*position == '0')
        {
            ++position;

            // A zero must stand alone before the fraction or exponent: "0" and "0.5" pass, "01"
            // fails.
            if (isDigit())
                return fail ("leading zero in number");
        }
        else
        {
            while (isDigit())
                ++position;
        }

        if (position != end && *position == '.')
        {
            isInteger = false;
            ++position;

            if (!isDigit())
                return fail ("invalid number");

            while (isDigit())
                ++position;
        }

        if (position != end && (*position == 'e' || *position == 'E'))
        {
            isInteger = false;
            ++position;

            if (position != end && (*position == '+' || *position == '-'))
                ++position;

            if (!isDigit())
                return fail ("invalid number");

            while (isDigit())
                ++position;
        }

        // "-0" goes to the double conversion, because an integer zero would lose its sign.
        if (isInteger && !(position - numberStart == 2 && numberStart[0] == '-' && numberStart[1] == '0'))
        {
            juce::int64 integer = 0;
            const auto parsed = std::from_chars (numberStart, position, integer);

            // An integer too large for 64 bits fails here and falls through to the double
            // conversion: 9223372036854775808 is accepted, as a double.
            if (parsed.ec == std::errc() && parsed.ptr == position)
            {
                // The narrowest type is chosen: 2147483647 is stored as int, 2147483648 as int64.
                if (integer >= std::numeric_limits<int>::min() && integer <= std::numeric_limits<int>::max())
                    value = (int) integer;
                else
                    value = integer;

                return true;
            }
        }

        double number = 0.0;
        const auto parsed = std::from_chars (numberStart, position, number);

        // Rejects magnitudes such as 1e400 instead of storing an infinity; the error points at the
        // number's first character.
        if (parsed.ec != std::errc() || parsed.ptr != position || !std::isfinite (number))
        {
            position = numberStart;
            return fail ("number out of range");
        }

        value = number;
        return true;
    }
};
} // namespace

juce::Result parseStrictJson (const void* utf8Text, std::size_t numBytes, juce::var& result, int maximumDepth)
{
    // Null with a zero length is allowed through and treated as empty text, which then fails with
    // "unexpected end of text".
    if (utf8Text == nullptr && numBytes != 0)
        return juce::Result::fail ("Invalid JSON at byte 0: no text");

    // Gives the parser a real address for its pointer arithmetic; with zero bytes it is never
    // read.
    static const char emptyText = 0;
    StrictJsonParser parser (
        utf8Text != nullptr ? static_cast<const char*> (utf8Text) : &emptyText, numBytes, maximumDepth);
    return parser.parseDocument (result);
}

juce::Result parseStrictJson (const juce::String& text, juce::var& result, int maximumDepth)
{
    return parseStrictJson (text.toRawUTF8(), text.getNumBytesAsUTF8(), result, maximumDepth);
}

std::optional<double> parseStrictJsonNumber (const char* begin, const char* end) noexcept
{
    if (begin == nullptr || end <= begin)
        return std::nullopt;

    // Grammar check by the parser's own rules; the value itself always comes out as a double.
    try
    {
        juce::var value;
        StrictJsonParser parser (begin, (std::size_t) (end - begin), 1);

        const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };

        // parseDocument tolerates surrounding whitespace, so the ends are tested here: " 1" and "1
        // " are both refused. Starting with a digit or minus also rules out strings, literals and
        // containers.
        if ((*begin != '-' && !isDigit (*begin)) || !isDigit (*(end - 1)))
            return std::nullopt;

        if (!parser.parseDocument (value).wasOk() || !(value.isInt() || value.isInt64() || value.isDouble()))
            return std::nullopt;

        if (value.isDouble())
            return (double) value;

        // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
        return (double) (juce::int64) value;
    }
    catch (...)
    {
        return std::nullopt;
    }
}
} // namespace zep
