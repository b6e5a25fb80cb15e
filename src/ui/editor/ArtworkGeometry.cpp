/*
 * Fits an artwork into a page area and finds its volume knob there with the same transform, so the
 * knob's rectangle lines up with the drawn art.
 */
#include "ui/editor/ArtworkGeometry.h"

namespace zep
{
juce::AffineTransform artworkFitTransform (juce::Rectangle<float> art, juce::Rectangle<float> area)
{
    if (art.isEmpty() || area.isEmpty())
        return {};

    // The smaller ratio keeps all of the art inside: 200 x 100 into 300 x 300 gives 1.5, so it is
    // drawn 300 x 150, with 75 free above and below.
    const auto s = juce::jmin (area.getWidth() / art.getWidth(), area.getHeight() / art.getHeight());
    return juce::AffineTransform (
        s, 0.0f, area.getCentreX() - art.getCentreX() * s, 0.0f, s, area.getCentreY() - art.getCentreY() * s);
}

juce::Rectangle<float> masterVolumeKnobBounds (const VectorDocument& document, juce::Rectangle<float> area)
{
    juce::Rectangle<float> knob;

    // Metadata wins over the ring even when some of its numbers are missing; those read 0, while a
    // missing ring size reads 1.
    if (const auto& metadata = document.document.getProperty ("metadata", {}).getProperty ("masterVolumeKnob", {});
        metadata.isObject())
    {
        knob = { (float) metadata.getProperty ("x", 0.0),
                 (float) metadata.getProperty ("y", 0.0),
                 (float) metadata.getProperty ("width", 0.0),
                 (float) metadata.getProperty ("height", 0.0) };
    }
    else if (document.volumeRingElement.isObject() && !document.artBounds.isEmpty())
    {
        const auto& geometry = document.volumeRingElement.getProperty ("geometry", {});
        knob = { (float) geometry.getProperty ("x", 0.0),
                 (float) geometry.getProperty ("y", 0.0),
                 (float) geometry.getProperty ("width", 1.0),
                 (float) geometry.getProperty ("height", 1.0) };
    }

    return knob.transformedBy (artworkFitTransform (document.artBounds, area));
}
} // namespace zep
