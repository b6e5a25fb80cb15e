#pragma once

#include "ui/foundation/VectorDocument.h"

namespace zep
{
/** The transform that draws a document's art bounds scaled uniformly and centred into area;
    the identity when either is empty. */
juce::AffineTransform artworkFitTransform (juce::Rectangle<float> artBounds, juce::Rectangle<float> area);

/** The master volume knob of an artwork drawn into area, in page units: the document's
    "masterVolumeKnob" metadata rectangle, else the geometry of its volume ring, else the empty
    rectangle, mapped through the fit transform (the bounding box of the mapped corners). */
juce::Rectangle<float> masterVolumeKnobBounds (const VectorDocument& document, juce::Rectangle<float> area);
} // namespace zep
