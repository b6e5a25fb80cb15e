/*
 * Keeps one painted image and copies it while key, pixel size and scale still match; otherwise the
 * painter runs, into the image or straight into the context.
 */
#include "ui/editor/PaintLayerCache.h"

namespace zep
{
void PaintLayerCache::draw (juce::Graphics& g, int width, int height, const juce::String& key, const Painter& painter)
{
    const auto physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto scale = (int) physicalScale;

    // The cast truncates, so a scale of 1.5 gives 1 and one of 0.5 gives 0; both are painted
    // directly.
    if (width <= 0 || height <= 0 || scale < 1 || (float) scale != physicalScale)
    {
        painter (g);
        return;
    }

    const auto sized = image.isValid() && scale == imageScale && image.getWidth() == width * scale
                       && image.getHeight() == height * scale;

    if (!sized || key != imageKey)
    {
        const auto painted = g.getClipBounds().getIntersection ({ width, height });

        // For a 400 x 300 layer, a clip of 200 x 299 is painted directly (119600 < 120000), while
        // 200 x 300 redraws the image. The old image and key stay, so going back to that key
        // copies again.
        if (sized && (juce::int64) painted.getWidth() * painted.getHeight() * 2 < (juce::int64) width * height)
        {
            painter (g);
            return;
        }

        if (sized)
            image.clear (image.getBounds());
        else
            image = juce::Image (juce::Image::RGB, width * scale, height * scale, true);

        imageKey = key;
        imageScale = scale;
        ++renders;

        juce::Graphics layer (image);
        layer.addTransform (juce::AffineTransform::scale ((float) scale));
        painter (layer);
    }

    if (scale == 1)
        g.drawImageAt (image, 0, 0);
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / (float) scale));
}

void PaintLayerCache::clear()
{
    image = {};
    imageKey = {};
    imageScale = 0;
}
} // namespace zep
