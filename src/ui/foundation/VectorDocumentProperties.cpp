/*
 * Turns untyped JSON values into floats, flags, colours and rectangles for the rest of the drawing
 * code. A property that is missing or of the wrong type ends in the caller's fallback or an empty
 * result. Numeric properties pass through one limiting function before they become geometry.
 */
#include "ui/foundation/VectorDocumentProperties.h"

#include "content/CatalogPropertyReaders.h"

#include <cmath>

namespace zep
{

bool isJsonObject (const juce::var& value) noexcept { return value.getDynamicObject() != nullptr; }

float limitedDocumentNumber (double number) noexcept
{
    constexpr auto limit = static_cast<double> (maximumDocumentNumber);
    // NaN is tested first because it fails both comparisons of jlimit and would pass through.
    // Limiting happens in double, before the narrowing: 1e300 gives 10000.
    return std::isnan (number) ? 0.0f : static_cast<float> (juce::jlimit (-limit, limit, number));
}

float getFloatProperty (const juce::var& object, const juce::Identifier& name, float fallback)
{
    const auto& value = object[name];
    return isJsonNumber (value) ? limitedDocumentNumber (static_cast<double> (value)) : fallback;
}

bool getBoolProperty (const juce::var& object, const juce::Identifier& name, bool fallback)
{
    const auto& value = object[name];
    return value.isBool() ? static_cast<bool> (value) : fallback;
}

juce::Colour getColourProperty (const juce::var& object, const juce::Identifier& name, juce::Colour fallback)
{
    const auto& value = object[name];

    if (value.isVoid() || value.isUndefined())
        return fallback;

    auto text = value.toString().trim();

    if (text.startsWithChar ('#'))
        text = text.substring (1);

    if (text.isEmpty())
        return fallback;

    // Colour::fromString reads the digits as alpha, red, green, blue, so "80ff00" becomes
    // "ff80ff00"; without the prefix its alpha would be 0.
    if (text.length() == 6)
        text = "ff" + text;

    return juce::Colour::fromString (text);
}

juce::var getControlObject (const juce::var& element)
{
    const auto& control = element[documentIds::control];
    return isJsonObject (control) ? control : juce::var();
}

juce::Rectangle<float> getGeometryBounds (const juce::var& element)
{
    const auto& geometry = element[documentIds::geometry];

    if (!isJsonObject (geometry))
        return {};

    return { getFloatProperty (geometry, documentIds::x, 0.0f),
             getFloatProperty (geometry, documentIds::y, 0.0f),
             getFloatProperty (geometry, documentIds::width, 1.0f),
             getFloatProperty (geometry, documentIds::height, 1.0f) };
}

} // namespace zep
