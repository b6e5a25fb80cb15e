/*
 * Converts a key response to a JSON object and back. Reading checks the kind of value first, then
 * that each member is a number, then the ranges, and assigns the target only after the last check,
 * which is what keeps it unchanged on failure.
 */
#include "content/KeyResponseJson.h"

#include "content/CatalogPropertyReaders.h"

#include <cmath>

namespace zep
{
namespace
{
const juce::Identifier lowKeyDbPerOctaveKey ("lowKeyDbPerOctave");
const juce::Identifier referenceMidiKey ("referenceMidi");
const juce::Identifier highPassHzKey ("highPassHz");

double numberOf (const juce::var& value) { return value.isInt64() ? (double) (juce::int64) value : (double) value; }
} // namespace

juce::var keyResponseToJson (const KeyResponse& response)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    setCatalogFloat (*object, lowKeyDbPerOctaveKey, response.lowKeyDbPerOctave);
    object->setProperty (referenceMidiKey, response.referenceMidi);
    setCatalogFloat (*object, highPassHzKey, response.highPassHz);
    // The returned var takes its own reference to the object, which therefore outlives the local
    // pointer.
    return juce::var (object.get());
}

juce::Result keyResponseFromJson (const juce::var& value, KeyResponse& target)
{
    if (value.isVoid() || value.isUndefined())
    {
        // Resets the target rather than leaving it, so a reused one does not keep an earlier
        // response.
        target = KeyResponse();
        return juce::Result::ok();
    }

    const auto* object = value.getDynamicObject();

    if (object == nullptr)
        return juce::Result::fail ("Invalid sample-group key response");

    const auto& lowKey = object->getProperty (lowKeyDbPerOctaveKey);
    const auto& reference = object->getProperty (referenceMidiKey);
    const auto& highPass = object->getProperty (highPassHzKey);

    if (!isJsonNumber (lowKey) || !isJsonNumber (reference) || !isJsonNumber (highPass))
        return juce::Result::fail ("Invalid key-response value");

    const auto referenceMidi = numberOf (reference);

    // Checked as a double, before the integer cast: 60.5 is refused instead of being cut to 60,
    // and a huge value never reaches the cast.
    if (!std::isfinite (referenceMidi) || std::trunc (referenceMidi) != referenceMidi || referenceMidi < 0.0
        || referenceMidi > 127.0)
        return juce::Result::fail ("Invalid key-response reference");

    const auto lowKeyDbPerOctave = (float) numberOf (lowKey);
    const auto highPassHz = (float) numberOf (highPass);

    // The finite tests are needed because NaN compares false with both limits and would otherwise
    // pass.
    if (!std::isfinite (lowKeyDbPerOctave) || lowKeyDbPerOctave < 0.0f || lowKeyDbPerOctave > 24.0f
        || !std::isfinite (highPassHz) || highPassHz < 0.0f || highPassHz > 2000.0f)
        return juce::Result::fail ("Key response outside range");

    target.lowKeyDbPerOctave = lowKeyDbPerOctave;
    target.referenceMidi = (std::int32_t) referenceMidi;
    target.highPassHz = highPassHz;
    return juce::Result::ok();
}
} // namespace zep
