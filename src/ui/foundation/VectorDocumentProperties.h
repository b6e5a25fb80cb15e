#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zep
{
/** The property names of vector documents, made once: painting reads them from every element on
    every frame, and an identifier made from text goes through the global string pool. */
namespace documentIds
{
#define ZEP_DOCUMENT_ID(name) inline const juce::Identifier name{ #name };
ZEP_DOCUMENT_ID (accentColor)
ZEP_DOCUMENT_ID (alignment)
ZEP_DOCUMENT_ID (angle)
ZEP_DOCUMENT_ID (artBounds)
ZEP_DOCUMENT_ID (bold)
ZEP_DOCUMENT_ID (cap)
ZEP_DOCUMENT_ID (children)
ZEP_DOCUMENT_ID (closed)
ZEP_DOCUMENT_ID (color)
ZEP_DOCUMENT_ID (content)
ZEP_DOCUMENT_ID (contours)
ZEP_DOCUMENT_ID (control)
ZEP_DOCUMENT_ID (cornerRadius)
ZEP_DOCUMENT_ID (defaultValue)
ZEP_DOCUMENT_ID (designSize)
ZEP_DOCUMENT_ID (digits)
ZEP_DOCUMENT_ID (elements)
ZEP_DOCUMENT_ID (enabled)
ZEP_DOCUMENT_ID (endAngle)
ZEP_DOCUMENT_ID (fill)
ZEP_DOCUMENT_ID (fillRule)
ZEP_DOCUMENT_ID (fontFamily)
ZEP_DOCUMENT_ID (fontSize)
ZEP_DOCUMENT_ID (format)
ZEP_DOCUMENT_ID (geometry)
ZEP_DOCUMENT_ID (height)
ZEP_DOCUMENT_ID (id)
ZEP_DOCUMENT_ID (inX)
ZEP_DOCUMENT_ID (inY)
ZEP_DOCUMENT_ID (indicatorColor)
ZEP_DOCUMENT_ID (indicatorWidth)
ZEP_DOCUMENT_ID (italic)
ZEP_DOCUMENT_ID (join)
ZEP_DOCUMENT_ID (lcdLevelValue)
ZEP_DOCUMENT_ID (letterSpacing)
ZEP_DOCUMENT_ID (masterVolumeElementIds)
ZEP_DOCUMENT_ID (maximum)
ZEP_DOCUMENT_ID (metadata)
ZEP_DOCUMENT_ID (minimum)
ZEP_DOCUMENT_ID (name)
ZEP_DOCUMENT_ID (nodes)
ZEP_DOCUMENT_ID (opacity)
ZEP_DOCUMENT_ID (orientation)
ZEP_DOCUMENT_ID (outX)
ZEP_DOCUMENT_ID (outY)
ZEP_DOCUMENT_ID (position)
ZEP_DOCUMENT_ID (rotation)
ZEP_DOCUMENT_ID (schemaVersion)
ZEP_DOCUMENT_ID (startAngle)
ZEP_DOCUMENT_ID (stops)
ZEP_DOCUMENT_ID (stroke)
ZEP_DOCUMENT_ID (text)
ZEP_DOCUMENT_ID (thumbSize)
ZEP_DOCUMENT_ID (trackColor)
ZEP_DOCUMENT_ID (trackThickness)
ZEP_DOCUMENT_ID (type)
ZEP_DOCUMENT_ID (visible)
ZEP_DOCUMENT_ID (width)
ZEP_DOCUMENT_ID (x)
ZEP_DOCUMENT_ID (y)
#undef ZEP_DOCUMENT_ID
} // namespace documentIds

/** The largest magnitude of a number a document gives, in design units. Drawings are about a
    thousand units across; a number much farther out would take the drawing beyond the
    rasteriser's fixed-point range (about 8 million pixels) once scaled, so it counts as this
    limit instead. */
inline constexpr float maximumDocumentNumber = 10000.0f;

/** Whether the value is a JSON object (arrays, which the framework also calls objects, are not). */
bool isJsonObject (const juce::var& value) noexcept;

/** A number as float, limited to plus or minus maximumDocumentNumber (not a number gives 0). */
float limitedDocumentNumber (double number) noexcept;

/** A number property (integer, 64-bit integer or real) as float, limited to plus or minus
    maximumDocumentNumber; anything else gives fallback. */
float getFloatProperty (const juce::var& object, const juce::Identifier& name, float fallback);

/** A JSON boolean property; numbers, text and anything else give fallback. */
bool getBoolProperty (const juce::var& object, const juce::Identifier& name, bool fallback);

/** A colour property: its text trimmed, an optional leading "#" dropped, six hex digits opaque,
    eight with their alpha first; missing or empty text gives fallback. */
juce::Colour getColourProperty (const juce::var& object, const juce::Identifier& name, juce::Colour fallback);

/** The element's "control" object (slider and knob settings), or void when it has none. */
juce::var getControlObject (const juce::var& element);

/** The rectangle of an element's "geometry" (x, y default 0; width, height default 1), or the
    empty rectangle at the origin when it has none. */
juce::Rectangle<float> getGeometryBounds (const juce::var& element);

} // namespace zep
