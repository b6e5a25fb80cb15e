#pragma once

#include <functional>
#include <juce_graphics/juce_graphics.h>

namespace zep
{
/** A picture that changes rarely, kept in an image between paints: drawn once for a key (the size
    and everything else its painter's output depends on) and copied until the key changes. The
    editor keeps its page background and the body of its artwork this way, so a repaint of any region
    costs a copy of that region's pixels instead of drawing the vector documents again.

    The layer is opaque (the painter fills every pixel), so it is kept without an alpha channel
    and copied rather than blended. The copy is pixel for pixel what the painter draws, so the
    layer is only used where the context maps one unit to a whole number of pixels; elsewhere
    draw() paints directly. Message thread only.
*/
class PaintLayerCache
{
public:
    using Painter = std::function<void (juce::Graphics&)>;

    /** Draws the layer of width x height units at the context's origin: from the image when it
        was drawn for this key at the context's pixel scale; else through the painter, into a new
        image when the scale is whole, directly into the context otherwise. A new key on an image
        of the right size is drawn into it only by a paint of at least half the layer: a small
        repaint while the key keeps changing (a drag, say) costs no more than it would without the
        image. */
    void draw (juce::Graphics& g, int width, int height, const juce::String& key, const Painter& painter);

    /** Lets go of the image. */
    void clear();

    /** How many times the painter drew into an image. */
    int getNumRenders() const noexcept { return renders; }

private:
    juce::Image image;
    juce::String imageKey;
    int imageScale = 0;
    int renders = 0;
};
} // namespace zep
