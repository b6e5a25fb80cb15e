#pragma once

#include <cstddef>
#include <juce_core/juce_core.h>
#include <optional>

namespace zep
{
/** The strict reader of JSON text (RFC 8259) into the framework's var tree.

    The framework's own parser is lenient (trailing commas, leading zeros, single quotes,
    unknown escapes, trailing data, duplicate keys, silently wrapping integers) and recursive
    without bound, so text from outside is read through this one instead. It refuses anything
    that is not exactly one JSON value surrounded by whitespace, bounds the nesting depth before
    it recurses, requires valid UTF-8, joins surrogate pairs and refuses unpaired ones, refuses
    duplicate and empty object keys (a var object cannot hold an empty key), and refuses numbers
    that do not fit a double.

    Integers without fraction or exponent become an int when they fit 32 bits, an int64 when
    they fit 64 bits and a double otherwise; every other number is a double. The one escape
    beyond the standard ones is "\a", because the framework's JSON writer emits it for the
    bell character and the system must read back whatever it wrote.

    Used by the sample-bank catalogue and by every reader of JSON from files or host state.
*/

/** Objects and arrays nested deeper than this (the root counts as one level) are refused. */
inline constexpr int defaultStrictJsonDepth = 64;

/** Objects with more members than this are refused: building the framework's object costs time
    in the square of its members, and no format of the system needs more.
*/
inline constexpr int maximumStrictJsonObjectMembers = 4096;

/** Parses UTF-8 text. On success `result` holds the value; on failure it is unchanged and the
    message names the byte offset and the reason.
*/
juce::Result parseStrictJson (const void* utf8Text,
                              std::size_t numBytes,
                              juce::var& result,
                              int maximumDepth = defaultStrictJsonDepth);

juce::Result parseStrictJson (const juce::String& text, juce::var& result, int maximumDepth = defaultStrictJsonDepth);

/** Reads text that is exactly one JSON number (no whitespace, nothing else) as a double;
    nothing when the text is not such a number or does not fit a double.
*/
std::optional<double> parseStrictJsonNumber (const char* begin, const char* end) noexcept;
} // namespace zep
