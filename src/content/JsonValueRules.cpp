/*
 * Reads single members of a JSON object leniently. Each reader hands its own conversion to
 * readRule, which looks the member up, classifies it, and then takes the fallback, refuses a
 * container or converts. Only a container makes a reader return false, and result is then left as
 * it was. An unusable number is not reported here: it becomes an extreme integer, an infinity or
 * NaN, so callers must still validate what they get after a true return.
 */
#include "content/JsonValueRules.h"

#include "content/StrictJson.h"

#include <cmath>
#include <limits>

namespace zep
{
namespace
{
enum class Presence
{
    absent,
    value,
    container
};

// A missing member comes back from getProperty as a void value, so it falls into the same case as
// an explicit null.
Presence classify (const juce::var& value) noexcept
{
    if (value.isVoid() || value.isUndefined())
        return Presence::absent;

    return value.isObject() || value.isArray() ? Presence::container : Presence::value;
}

bool refuseContainer (const juce::Identifier& key, juce::String& error)
{
    error = "JSON object or array where a value is expected: " + key.toString();
    return false;
}

double toNumber (const juce::var& value)
{
    if (value.isString())
    {
        // The parser works on raw pointers into this string, so the string must stay alive until
        // the parse is done.
        const auto text = value.toString().trim();
        const auto* start = text.toRawUTF8();
        return parseStrictJsonNumber (start, start + text.getNumBytesAsUTF8())
            .value_or (std::numeric_limits<double>::quiet_NaN());
    }

    return value.isInt64() ? (double) (juce::int64) value : (double) value;
}

// Reads the member into result through convert, or the fallback when it is absent.
template <typename Value, typename Convert>
bool readRule (const juce::DynamicObject& object,
               const juce::Identifier& key,
               const Value& fallback,
               Value& result,
               juce::String& error,
               Convert&& convert)
{
    const auto& value = object.getProperty (key);

    switch (classify (value))
    {
        case Presence::absent:
            result = fallback;
            return true;
        case Presence::container:
            return refuseContainer (key, error);
        case Presence::value:
            break;
    }

    result = convert (value);
    return true;
}
} // namespace

bool readTextRule (const juce::DynamicObject& object,
                   const juce::Identifier& key,
                   const juce::String& fallback,
                   juce::String& result,
                   juce::String& error)
{
    return readRule (object, key, fallback, result, error, [] (const juce::var& value) { return value.toString(); });
}

bool readIntegerRule (const juce::DynamicObject& object,
                      const juce::Identifier& key,
                      std::int32_t fallback,
                      std::int32_t& result,
                      juce::String& error)
{
    return readRule (object,
                     key,
                     fallback,
                     result,
                     error,
                     [] (const juce::var& value)
                     {
                         const auto number = toNumber (value);

                         // The range is tested before the cast because converting an out-of-range
                         // double to an integer is undefined. Both limits are exact as doubles.
                         // Thus 7.0 gives 7, while 2.5 fails the trunc test and ends as
                         // 2147483647, and -2.5 as -2147483648. NaN fails isfinite and then the
                         // comparison with zero, so it takes the positive limit.
                         if (std::isfinite (number) && number >= -2147483648.0 && number <= 2147483647.0
                             && std::trunc (number) == number)
                             return (std::int32_t) number;

                         return number < 0.0 ? std::numeric_limits<std::int32_t>::min()
                                             : std::numeric_limits<std::int32_t>::max();
                     });
}

namespace
{
// A double beyond the float range becomes an infinity explicitly (the plain conversion is
// undefined there); validation then refuses it like any other value out of range.
float narrowToFloat (double value) noexcept
{
    // NaN fails both comparisons below and passes through the final cast as NaN; 1e39 is above the
    // limit and becomes infinity.
    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());

    if (value > largest)
        return std::numeric_limits<float>::infinity();

    if (value < -largest)
        return -std::numeric_limits<float>::infinity();

    return static_cast<float> (value);
}
} // namespace

bool readNumberRule (const juce::DynamicObject& object,
                     const juce::Identifier& key,
                     float fallback,
                     float& result,
                     juce::String& error)
{
    return readRule (
        object, key, fallback, result, error, [] (const juce::var& value) { return narrowToFloat (toNumber (value)); });
}

bool readSwitchRule (const juce::DynamicObject& object,
                     const juce::Identifier& key,
                     bool fallback,
                     bool& result,
                     juce::String& error)
{
    return readRule (
        object, key, fallback, result, error, [] (const juce::var& value) { return switchValueOf (value); });
}

bool switchValueOf (const juce::var& value) noexcept
{
    // Only text needs the digit scan; numbers and booleans go through the framework's own
    // conversion.
    if (!value.isString())
        return static_cast<bool> (value);

    // The framework reads the leading integer of the text with an int that can overflow; only
    // whether it is zero matters here, so look at its digits.
    const auto text = value.toString().trim();

    if (text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes"))
        return true;

    auto character = text.getCharPointer();

    if (*character == '-' || *character == '+')
        ++character;

    // Stops at the first character that is not a digit, without building a number, so the length
    // of the text does not matter. "007" is true at the 7, "0.5" is false because the scan ends at
    // the point, and "-0", "on" and empty text are false as well.
    for (; character.isDigit(); ++character)
        if (*character != '0')
            return true;

    return false;
}
} // namespace zep
