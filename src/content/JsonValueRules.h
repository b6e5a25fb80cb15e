#pragma once

#include <cstdint>
#include <juce_core/juce_core.h>

namespace zep
{
/** The lenient value-reading rules of the sample mapping and the preset profile: a member that is
    absent, null or undefined takes the fallback; text, integers, numbers and switches are read
    with the conversions below.

    A JSON object or array never reads as a value: the framework would turn it into text such as
    "Object 0x..." (part of a heap address) or into 0 or true, so each rule refuses it with
    "JSON object or array where a value is expected: " and the key.
*/

/** Text as it stands; a number or boolean as the framework's text of it (42 becomes "42"). */
bool readTextRule (const juce::DynamicObject& object,
                   const juce::Identifier& key,
                   const juce::String& fallback,
                   juce::String& result,
                   juce::String& error);

/** A finite whole number within 32 bits; otherwise 2147483647 (not negative, NaN included) or
    -2147483648 (negative), which every validator refuses. Text holding a number reads as that
    number; other text reads as NaN.
*/
bool readIntegerRule (const juce::DynamicObject& object,
                      const juce::Identifier& key,
                      std::int32_t fallback,
                      std::int32_t& result,
                      juce::String& error);

/** A number narrowed to single precision; text holding a number reads as that number, other
    text as NaN.
*/
bool readNumberRule (const juce::DynamicObject& object,
                     const juce::Identifier& key,
                     float fallback,
                     float& result,
                     juce::String& error);

/** The framework's conversion of a value to a boolean, without its undefined behaviour for text:
    text is true when it reads "true" or "yes" (any case, surrounding white space ignored) or
    starts with an integer that is not zero.
*/
bool switchValueOf (const juce::var& value) noexcept;

/** The framework's conversion of the value to a boolean (see switchValueOf). */
bool readSwitchRule (const juce::DynamicObject& object,
                     const juce::Identifier& key,
                     bool fallback,
                     bool& result,
                     juce::String& error);
} // namespace zep
