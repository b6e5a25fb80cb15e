/*
 * Reads single properties out of parsed JSON objects into typed, range-checked C++ values, and
 * writes floats back. Each lookup finds the raw value, tests its type before converting it, then
 * tests its bounds. The float reader builds on the plain number reader, and the optional number
 * readers put an absence test in front of the required ones. Refusals put a message ending in the
 * key into the caller's error string. Nothing is kept between calls, so properties can be read in
 * any order.
 */
#include "content/CatalogPropertyReaders.h"

#include <cmath>
#include <limits>

namespace zep
{
namespace
{
// The framework offers no const access to an object's property set.
const juce::var* findProperty (const juce::DynamicObject& object, const juce::Identifier& key)
{
    // Points into the object's own property set, or is null for a missing key; it holds only while
    // that set is left unchanged.
    return const_cast<juce::DynamicObject&> (object).getProperties().getVarPointer (key);
}

// JSON null parses to a void var, so a key that is present but null counts as absent here.
bool isAbsent (const juce::DynamicObject& object, const juce::Identifier& key)
{
    const auto* value = findProperty (object, key);
    return value == nullptr || value->isVoid() || value->isUndefined();
}

// Returns false so that a bool reader can report and leave in one statement; readers that return a
// pointer ignore the result.
bool failWith (juce::String& error, const char* message, const juce::Identifier& key)
{
    error = message + key.toString();
    return false;
}

// The value of a present number property, or nothing (with the message) when it is missing or
// not a number.
const juce::var* findNumber (const juce::DynamicObject& object, const juce::Identifier& key, juce::String& error)
{
    const auto* value = findProperty (object, key);

    if (value == nullptr)
    {
        failWith (error, "Missing numeric catalog property: ", key);
        return nullptr;
    }

    // A null property is present, so it ends here as invalid and not above as missing.
    if (!isJsonNumber (*value))
    {
        failWith (error, "Invalid numeric catalog property: ", key);
        return nullptr;
    }

    return value;
}
} // namespace

// The test has to come before any conversion, because var also converts booleans and text to
// numbers: true would read as 1.
bool isJsonNumber (const juce::var& value) noexcept { return value.isInt() || value.isInt64() || value.isDouble(); }

bool readCatalogNumber (const juce::DynamicObject& object,
                        const juce::Identifier& key,
                        double& target,
                        juce::String& error,
                        double minimum,
                        double maximum)
{
    const auto* value = findNumber (object, key, error);

    if (value == nullptr)
        return false;

    // An int64 beyond 2^53 may be rounded here, and the bounds are then compared with the rounded
    // value. readCatalogInteger avoids this for whole numbers.
    const auto number = value->isInt64() ? (double) (juce::int64) *value : (double) *value;

    // The finite test is needed for NaN, which compares false with both bounds and would otherwise
    // be accepted.
    if (!std::isfinite (number) || number < minimum || number > maximum)
        return failWith (error, "Invalid numeric catalog property: ", key);

    target = number;
    return true;
}

bool readCatalogInteger (const juce::DynamicObject& object,
                         const juce::Identifier& key,
                         std::int64_t& target,
                         juce::String& error,
                         std::int64_t minimum,
                         std::int64_t maximum)
{
    const auto* value = findNumber (object, key, error);

    if (value == nullptr)
        return false;

    // Values parsed as integers are compared as integers, so 2^53 + 1, which no double can hold,
    // keeps its exact value.
    if (value->isInt() || value->isInt64())
    {
        const auto integer = (std::int64_t) (juce::int64) *value;

        if (integer < minimum || integer > maximum)
            return failWith (error, "Invalid numeric catalog property: ", key);

        target = integer;
        return true;
    }

    // A double: range first (as a number), then the fractional part.
    const auto number = (double) *value;

    if (!std::isfinite (number) || number < (double) minimum || number > (double) maximum)
        return failWith (error, "Invalid numeric catalog property: ", key);

    // A whole double is accepted: 4.0 is stored as 4, while 4.5 truncates to 4.0 and is refused.
    // With a maximum of 4, 4.5 has already failed the range test and gets that message instead.
    if (std::trunc (number) != number)
        return failWith (error, "Catalog property must be an integer: ", key);

    // Bounds near 2^63 are not exact as doubles; check again as an integer.
    if (number >= 9223372036854775808.0 || number < -9223372036854775808.0)
        return failWith (error, "Invalid numeric catalog property: ", key);

    // The cast is defined only below 2^63. The largest int64 becomes 2^63 as a double, so with
    // that maximum the first range test alone would let 2^63 through.
    const auto integer = (std::int64_t) number;

    // Example: a maximum of 2^53 + 3 rounds to 2^53 + 4 as a double, so the value 2^53 + 4 passes
    // the first test and is refused here.
    if (integer < minimum || integer > maximum)
        return failWith (error, "Invalid numeric catalog property: ", key);

    target = integer;
    return true;
}

bool readCatalogFloat (const juce::DynamicObject& object,
                       const juce::Identifier& key,
                       float& target,
                       juce::String& error,
                       double minimum,
                       double maximum)
{
    // The largest finite float. Holding the double within it first keeps the narrowing below from
    // overflowing.
    constexpr double floatLimit = 3.4028234663852886e38;
    double number = 0.0;

    // Only the float range is passed on; the caller's own bounds wait until the value is narrowed.
    // The float nearest 0.01 is about 0.0099999998, which a comparison in double precision would
    // put below a minimum of 0.01.
    if (!readCatalogNumber (object, key, number, error, -floatLimit, floatLimit))
        return false;

    target = (float) number;

    // Compared in single precision, so that a bound such as 0.01 admits the float nearest it.
    if (!std::isfinite (target) || target < (float) minimum || target > (float) maximum)
        return failWith (error, "Invalid numeric catalog property: ", key);

    return true;
}

bool readOptionalCatalogFloat (const juce::DynamicObject& object,
                               const juce::Identifier& key,
                               float& target,
                               juce::String& error,
                               double minimum,
                               double maximum)
{
    return isAbsent (object, key) || readCatalogFloat (object, key, target, error, minimum, maximum);
}

bool readOptionalCatalogInteger (const juce::DynamicObject& object,
                                 const juce::Identifier& key,
                                 std::int32_t& target,
                                 juce::String& error,
                                 std::int64_t minimum,
                                 std::int64_t maximum)
{
    if (isAbsent (object, key))
        return true;

    // Read into a local first, so that a refused value leaves the target as it was. The bounds
    // given must lie within 32 bits, since the cast below does not check for that.
    std::int64_t value = 0;

    if (!readCatalogInteger (object, key, value, error, minimum, maximum))
        return false;

    target = (std::int32_t) value;
    return true;
}

bool readCatalogBool (const juce::DynamicObject& object, const juce::Identifier& key, bool& target, juce::String& error)
{
    const auto* value = findProperty (object, key);

    if (value == nullptr || !value->isBool())
        return failWith (error, "Missing or invalid boolean catalog property: ", key);

    target = (bool) *value;
    return true;
}

bool readOptionalCatalogBool (const juce::DynamicObject& object,
                              const juce::Identifier& key,
                              bool& target,
                              juce::String& error)
{
    // Tests for the key alone, not with isAbsent as the optional number readers do, so a null goes
    // on to readCatalogBool and is refused.
    return !object.hasProperty (key) || readCatalogBool (object, key, target, error);
}

bool readCatalogString (const juce::DynamicObject& object,
                        const juce::Identifier& key,
                        juce::String& target,
                        juce::String& error,
                        int maximumUtf8Bytes)
{
    const auto* value = findProperty (object, key);

    if (value == nullptr || !value->isString())
        return failWith (error, "Missing or invalid string catalog property: ", key);

    auto text = value->toString();
    // The limit counts encoded bytes, not characters: "é" takes two of them.
    const auto numBytes = text.getNumBytesAsUTF8();

    if (numBytes == 0 || numBytes > (std::size_t) maximumUtf8Bytes)
        return failWith (error, "Catalog string is empty or exceeds its limit: ", key);

    target = std::move (text);
    return true;
}

// The pointer adds no reference of its own; the parent must keep the property for as long as the
// result is used.
juce::DynamicObject*
    requireCatalogObject (const juce::DynamicObject& object, const juce::Identifier& key, juce::String& error)
{
    // An array is also "an object" to var; only a real object will do.
    if (auto* result = object.getProperty (key).getDynamicObject())
        return result;

    failWith (error, "Missing catalog object: ", key);
    return nullptr;
}

const juce::Array<juce::var>*
    requireCatalogArray (const juce::DynamicObject& object, const juce::Identifier& key, juce::String& error)
{
    // A missing key and a value of another type both fall through to the same message. The array
    // stays owned by the property.
    if (const auto* value = findProperty (object, key))
        if (const auto* array = value->getArray())
            return array;

    failWith (error, "Missing catalog array: ", key);
    return nullptr;
}

void setCatalogFloat (juce::DynamicObject& object, const juce::Identifier& key, float value)
{
    // Widening a float is exact, so narrowing the number again gives the same float: 0.1f is
    // stored as about 0.100000001490116 and reads back as 0.1f.
    object.setProperty (key, (double) value);
}
} // namespace zep
