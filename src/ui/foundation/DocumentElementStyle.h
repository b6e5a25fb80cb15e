#pragma once

#include "ui/foundation/VectorDocumentProperties.h"

#include <vector>

namespace zep
{
/** How a vector document element's fill looks, read once from its "fill" object. */
struct DocumentFillStyle
{
    enum class Kind
    {
        none,
        solid,
        linear,
        radial
    };

    struct Stop
    {
        float position = 0.0f;
        juce::Colour colour;
        float opacity = 1.0f;
    };

    Kind kind = Kind::none;
    /** The solid colour. */
    juce::Colour colour;
    float opacity = 1.0f;
    /** Gradient stops sorted by position (stable); never empty for a gradient. */
    std::vector<Stop> stops;
    /** The unit direction of a linear gradient (angle 0 runs left to right). */
    juce::Point<float> direction{ 1.0f, 0.0f };
};

/** How a vector document element's outline is stroked, read once from its "stroke" object. */
struct DocumentStrokeStyle
{
    bool enabled = false;
    juce::Colour colour;
    float opacity = 1.0f;
    juce::PathStrokeType type{ 1.0f };
};

/** Everything painting needs of one element apart from text and control settings, read once at
    load time so that painting does not parse properties on every frame. */
struct DocumentElementStyle
{
    enum class Kind
    {
        other,
        group,
        rect,
        ellipse,
        line,
        path,
        text,
        slider,
        knob
    };

    Kind kind = Kind::other;
    bool visible = true;
    float opacity = 1.0f;
    juce::Rectangle<float> bounds;
    float rotation = 0.0f;
    float cornerRadius = 0.0f;
    DocumentFillStyle fill;
    DocumentStrokeStyle stroke;
    /** The element's id, and whether it is the master volume indicator. */
    juce::String id;
    bool isVolumeIndicator = false;
};

/** Reads an element's style; a fill or stroke that the element does not draw is left at none. */
DocumentElementStyle readElementStyle (const juce::var& element);

/** The stroke of a document "stroke" object: width, join (bevel, miter, else curved) and cap
    (square, butt, else rounded). */
juce::PathStrokeType strokeTypeFromJson (const juce::var& stroke);

} // namespace zep
