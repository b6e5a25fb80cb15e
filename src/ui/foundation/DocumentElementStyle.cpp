/*
 * Turns one element of a vector document into a plain style struct, so that painting works on
 * typed values. readElementStyle is the way in: it reads the simple properties itself and hands
 * the nested fill and stroke objects to two file-local readers, which return a style of kind none
 * or a disabled stroke when there is nothing to draw. strokeTypeFromJson can also be called by
 * itself.
 */
#include "ui/foundation/DocumentElementStyle.h"

#include <algorithm>

namespace zep
{
namespace
{
using namespace documentIds;

DocumentElementStyle::Kind kindOfType (const juce::String& typeName)
{
    using Kind = DocumentElementStyle::Kind;

    static const std::pair<const char*, Kind> kinds[] = { { "group", Kind::group },     { "rect", Kind::rect },
                                                          { "ellipse", Kind::ellipse }, { "line", Kind::line },
                                                          { "path", Kind::path },       { "text", Kind::text },
                                                          { "slider", Kind::slider },   { "knob", Kind::knob } };

    // The comparison is by content and case-sensitive, so "Rect" ends up as Kind::other.
    for (const auto& [name, kind] : kinds)
        if (typeName == name)
            return kind;

    return Kind::other;
}

DocumentFillStyle readFill (const juce::var& fillObject)
{
    DocumentFillStyle fill;

    if (!isJsonObject (fillObject))
        return fill;

    const auto typeName = fillObject[type].toString();

    if (typeName == "none")
        return fill;

    fill.opacity = getFloatProperty (fillObject, opacity, 1.0f);

    if (typeName == "solid")
    {
        fill.kind = DocumentFillStyle::Kind::solid;
        fill.colour = getColourProperty (fillObject, color, juce::Colour());
        return fill;
    }

    // Every type name not handled above becomes a linear gradient, including a missing one.
    fill.kind = typeName == "radial" ? DocumentFillStyle::Kind::radial : DocumentFillStyle::Kind::linear;

    // Entries that are not objects are skipped. Positions are limited to 0..1, so 1.3 is stored as
    // 1.0; opacities are stored as read.
    if (const auto* stopList = fillObject[stops].getArray())
        for (const auto& stop : *stopList)
            if (isJsonObject (stop))
                fill.stops.push_back ({ juce::jlimit (0.0f, 1.0f, getFloatProperty (stop, position, 0.0f)),
                                        getColourProperty (stop, color, juce::Colour()),
                                        getFloatProperty (stop, opacity, 1.0f) });

    // Painting may rely on a gradient having at least one stop, so an empty list gets a single
    // transparent one.
    if (fill.stops.empty())
        fill.stops.push_back ({ 0.0f, juce::Colour(), 1.0f });

    // Two stops at the same position, say both at 0.5, make a hard colour edge; a stable sort
    // keeps them in document order, so the edge does not flip.
    std::stable_sort (fill.stops.begin(),
                      fill.stops.end(),
                      [] (const DocumentFillStyle::Stop& a, const DocumentFillStyle::Stop& b)
                      { return a.position < b.position; });

    // The angle is in degrees: 0 gives (1, 0) and 90 gives about (0, 1), which is downwards
    // because y grows down the screen.
    const auto radians = juce::degreesToRadians (getFloatProperty (fillObject, angle, 0.0f));
    fill.direction = { std::cos (radians), std::sin (radians) };
    return fill;
}

DocumentStrokeStyle readStroke (const juce::var& strokeObject)
{
    DocumentStrokeStyle stroke;
    // A stroke must be switched on explicitly, while a missing width counts as 1. A width of 0 or
    // less disables the stroke, and its other fields then keep their defaults.
    stroke.enabled = isJsonObject (strokeObject) && getBoolProperty (strokeObject, enabled, false)
                     && getFloatProperty (strokeObject, width, 1.0f) > 0.0f;

    if (stroke.enabled)
    {
        stroke.colour = getColourProperty (strokeObject, color, juce::Colour());
        stroke.opacity = getFloatProperty (strokeObject, opacity, 1.0f);
        stroke.type = strokeTypeFromJson (strokeObject);
    }

    return stroke;
}
} // namespace

DocumentElementStyle readElementStyle (const juce::var& element)
{
    DocumentElementStyle style;
    style.kind = kindOfType (element[type].toString());
    style.visible = getBoolProperty (element, visible, true);
    style.opacity = getFloatProperty (element, opacity, 1.0f);
    style.bounds = getGeometryBounds (element);
    style.rotation = getFloatProperty (element[geometry], rotation, 0.0f);
    style.cornerRadius = getFloatProperty (element[geometry], cornerRadius, 0.0f);
    style.fill = readFill (element[fill]);
    style.stroke = readStroke (element[stroke]);
    style.id = element[id].toString();
    style.isVolumeIndicator = style.id == "jv_31";
    return style;
}

juce::PathStrokeType strokeTypeFromJson (const juce::var& strokeObject)
{
    // A missing name reads as an empty string and so falls through to the curved join or the
    // rounded cap.
    const auto joinName = strokeObject[join].toString();
    const auto capName = strokeObject[cap].toString();

    const auto jointStyle = joinName == "bevel"   ? juce::PathStrokeType::beveled
                            : joinName == "miter" ? juce::PathStrokeType::mitered
                                                  : juce::PathStrokeType::curved;
    const auto endCap = capName == "square" ? juce::PathStrokeType::square
                        : capName == "butt" ? juce::PathStrokeType::butt
                                            : juce::PathStrokeType::rounded;

    return juce::PathStrokeType (getFloatProperty (strokeObject, width, 1.0f), jointStyle, endCap);
}

} // namespace zep
