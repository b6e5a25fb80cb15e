/*
 * Answers questions about a loaded document by name or by position, and draws one named element.
 * Name lookups walk the root elements of the JSON, and the bounds found are kept in boundsByName.
 * The key search undoes the scaling used for drawing, then tests the cached bounds and outlines.
 */
#include "ui/foundation/VectorDocument.h"

namespace zep
{
namespace
{
constexpr std::int64_t packKeyHit (int note, int velocity) noexcept
{
    // Velocity fills the upper 32 bits and note the lower. Going through uint32 stops a note of -1
    // from spreading its sign bits over the velocity. Note 60 at velocity 100 packs to
    // 429496729660.
    return static_cast<std::int64_t> ((static_cast<std::uint64_t> (static_cast<std::uint32_t> (velocity)) << 32)
                                      | static_cast<std::uint32_t> (note));
}

// This packs to 4294967295, a positive number, so a miss shows in the lower half and not in the
// sign of the whole.
constexpr std::int64_t noKeyHit = packKeyHit (-1, 0);
} // namespace

juce::var VectorDocument::findElementByName (const juce::String& wanted) const
{
    // Children of groups are not searched, and the first of several equal names wins.
    if (const auto* roots = document[documentIds::elements].getArray())
        for (const auto& element : *roots)
            if (isJsonObject (element) && element[documentIds::name].toString() == wanted)
                return element;

    return {};
}

juce::Rectangle<float> VectorDocument::getElementBounds (const juce::String& wanted, juce::Rectangle<float> fallback)
{
    const auto key = wanted.toStdString();

    if (const auto known = boundsByName.find (key); known != boundsByName.end())
        return known->second;

    const auto element = findElementByName (wanted);

    if (!isJsonObject (element))
        return fallback;

    const auto bounds = getGeometryBounds (element);
    boundsByName.emplace (key, bounds);
    return bounds;
}

std::int64_t VectorDocument::findKeyAt (juce::Point<float> point, juce::Rectangle<float> area) const
{
    if (artBounds.getWidth() <= 0.0f || artBounds.getHeight() <= 0.0f || area.getWidth() <= 0.0f
        || area.getHeight() <= 0.0f || !area.contains (point))
        return noKeyHit;

    // Inverse of the mapping in drawFitted; the two must change together or clicks will miss the
    // drawn keys.
    const auto scale = std::min (area.getWidth() / artBounds.getWidth(), area.getHeight() / artBounds.getHeight());
    const auto designPoint = juce::Point<float> (artBounds.getCentreX() + (point.x - area.getCentreX()) / scale,
                                                 artBounds.getCentreY() + (point.y - area.getCentreY()) / scale);

    // Going backwards lets the later key win where two overlap.
    for (auto key = keyElements.rbegin(); key != keyElements.rend(); ++key)
    {
        // Every element of the document has its style and outline cached since loading.
        const auto found = cachedElements.find (key->element.getDynamicObject());

        if (found == cachedElements.end())
            continue;

        const auto& cached = found->second;
        const auto& bounds = cached.style.bounds;

        if (!bounds.contains (designPoint))
            continue;

        if (cached.style.kind == DocumentElementStyle::Kind::path
            && (cached.outline == nullptr || !cached.outline->contains (designPoint)))
            continue;

        // A note outside the MIDI range would reach the preview queue as a command, not a note.
        if (key->note < 0 || key->note > 127)
            return noKeyHit;

        // The top edge gives 1, the middle 0.5 * 126 + 1 = 64 and the bottom 127.
        const auto depth = (designPoint.y - bounds.getY()) / std::max (bounds.getHeight(), 1.0f);
        return packKeyHit (key->note, juce::jlimit (1, 127, juce::roundToInt (depth * 126.0f + 1.0f)));
    }

    return noKeyHit;
}

void VectorDocument::drawElement (juce::Graphics& g,
                                  const juce::String& wanted,
                                  const FontSource& fonts,
                                  const RenderOptions& options) const
{
    const auto element = findElementByName (wanted);

    if (!isJsonObject (element))
        return;

    juce::Graphics::ScopedSaveState saved (g);
    paintElement (g, element, fonts, options, 1.0f);
}

} // namespace zep
