#pragma once

#include <cstdint>
#include <juce_core/juce_core.h>

namespace zep
{
/** The typed property readers of the sample-bank catalogue, also used by the other readers of
    catalogue-style JSON (the project catalogue, the preset profile's legacy forms).

    Each takes a JSON object, a key and the target; numbers also take inclusive bounds. Each
    returns true on success, or false with its message in `error` (the target is untouched
    unless a reader says otherwise). Booleans are never accepted as numbers, nor numbers as
    booleans or strings. "Absent" means the key is missing or holds null.
*/

/** A present int, int64 or double, finite and within the bounds. */
bool readCatalogNumber (const juce::DynamicObject& object,
                        const juce::Identifier& key,
                        double& target,
                        juce::String& error,
                        double minimum,
                        double maximum);

/** As readCatalogNumber, and without a fractional part. */
bool readCatalogInteger (const juce::DynamicObject& object,
                         const juce::Identifier& key,
                         std::int64_t& target,
                         juce::String& error,
                         std::int64_t minimum,
                         std::int64_t maximum);

/** A number within the float range, narrowed to a float that must be finite and within the
    bounds; the float is stored even when it is then refused.
*/
bool readCatalogFloat (const juce::DynamicObject& object,
                       const juce::Identifier& key,
                       float& target,
                       juce::String& error,
                       double minimum,
                       double maximum);

/** Absent: success, target unchanged; otherwise readCatalogFloat. */
bool readOptionalCatalogFloat (const juce::DynamicObject& object,
                               const juce::Identifier& key,
                               float& target,
                               juce::String& error,
                               double minimum,
                               double maximum);

/** Absent: success, target unchanged; otherwise readCatalogInteger, stored as 32 bits. */
bool readOptionalCatalogInteger (const juce::DynamicObject& object,
                                 const juce::Identifier& key,
                                 std::int32_t& target,
                                 juce::String& error,
                                 std::int64_t minimum,
                                 std::int64_t maximum);

/** A present boolean. */
bool readCatalogBool (const juce::DynamicObject& object,
                      const juce::Identifier& key,
                      bool& target,
                      juce::String& error);

/** Missing: success, target unchanged; present (null included): readCatalogBool. */
bool readOptionalCatalogBool (const juce::DynamicObject& object,
                              const juce::Identifier& key,
                              bool& target,
                              juce::String& error);

/** A present, non-empty string of at most maximumUtf8Bytes bytes. */
bool readCatalogString (const juce::DynamicObject& object,
                        const juce::Identifier& key,
                        juce::String& target,
                        juce::String& error,
                        int maximumUtf8Bytes);

/** The object the property holds, or null with the message. */
juce::DynamicObject*
    requireCatalogObject (const juce::DynamicObject& object, const juce::Identifier& key, juce::String& error);

/** The array the property holds, or null with the message. */
const juce::Array<juce::var>*
    requireCatalogArray (const juce::DynamicObject& object, const juce::Identifier& key, juce::String& error);

/** Sets a property to a float widened to a double, so the JSON holds exactly the stored value. */
void setCatalogFloat (juce::DynamicObject& object, const juce::Identifier& key, float value);

/** Whether a JSON value is a number (int, int64 or double; not a boolean). */
bool isJsonNumber (const juce::var& value) noexcept;
} // namespace zep
