#include "ui/foundation/VectorDocument.h"

namespace zep
{
namespace
{
using namespace documentIds;

const juce::Colour accentColour{ 0xffa1e66a };
const juce::String volumeIndicatorId = "jv_31";
const juce::Point<float> volumeIndicatorCentre{ 132.65f, 296.38f };

/** The colour with its alpha multiplied by factor, kept within 0..255. */
juce::Colour withAlphaTimes (juce::Colour colour, float factor)
{
    const auto alpha = juce::roundToInt (static_cast<float> (colour.getAlpha()) * factor);
    return colour.withAlpha (static_cast<juce::uint8> (juce::jlimit (0, 255, alpha)));
}

struct GradientStop
{
    float position;
    juce::Colour colour;
};

/** Sets the element's fill on the graphics context: a solid colour (tinted when asked) or a
    linear or radial gradient across the bounds. */
void applyFill (juce::Graphics& g,
                const juce::var& fillObject,
                juce::Rectangle<float> bounds,
                float elementOpacity,
                float inheritedOpacity,
                const VectorDocument::RenderOptions& options)
{
    const auto fillOpacity = getFloatProperty (fillObject, opacity, 1.0f);
    const auto factor = juce::jlimit (0.0f, 1.0f, elementOpacity * inheritedOpacity * fillOpacity);
    const auto fillType = fillObject[type].toString();

    if (fillType == "solid")
    {
        const auto colour = getColourProperty (fillObject, color, juce::Colour());

        if (options.tint != 0.0f)
        {
            const auto target = options.tintToAccent  ? accentColour
                                : options.tint > 0.0f ? juce::Colours::white
                                                      : juce::Colours::black;
            const auto tinted = colour.interpolatedWith (target, juce::jlimit (0.0f, 1.0f, std::abs (options.tint)));
            g.setColour (withAlphaTimes (tinted, fillOpacity * elementOpacity * inheritedOpacity));
        }
        else
        {
            g.setColour (withAlphaTimes (colour, factor));
        }

        return;
    }

    std::vector<GradientStop> gradientStops;

    if (const auto* stopList = fillObject[stops].getArray())
        for (const auto& stop : *stopList)
            if (isJsonObject (stop))
                gradientStops.push_back ({ juce::jlimit (0.0f, 1.0f, getFloatProperty (stop, position, 0.0f)),
                                           withAlphaTimes (getColourProperty (stop, color, juce::Colour()),
                                                           getFloatProperty (stop, opacity, 1.0f) * factor) });

    if (gradientStops.empty())
        gradientStops.push_back ({ 0.0f, juce::Colour() });

    std::stable_sort (gradientStops.begin(),
                      gradientStops.end(),
                      [] (const GradientStop& a, const GradientStop& b) { return a.position < b.position; });

    const auto centre = bounds.getCentre();
    juce::Point<float> start, end;
    const auto radial = fillType == "radial";

    if (radial)
    {
        start = centre;
        end = centre + juce::Point<float> (std::max (bounds.getWidth(), bounds.getHeight()) / 2.0f, 0.0f);
    }
    else
    {
        const auto radians = juce::degreesToRadians (getFloatProperty (fillObject, angle, 0.0f));
        const auto halfDiagonal = std::hypot (bounds.getWidth(), bounds.getHeight()) / 2.0f;
        const auto offset = juce::Point<float> (std::cos (radians), std::sin (radians)) * halfDiagonal;
        start = centre - offset;
        end = centre + offset;
    }

    juce::ColourGradient gradient (gradientStops.front().colour, start, gradientStops.back().colour, end, radial);

    for (const auto& stop : gradientStops)
        gradient.addColour (static_cast<double> (stop.position), stop.colour);

    g.setGradientFill (gradient);
}

juce::Colour strokeColour (const juce::var& strokeObject, float elementOpacity, float inheritedOpacity)
{
    return withAlphaTimes (getColourProperty (strokeObject, color, juce::Colour()),
                           getFloatProperty (strokeObject, opacity, 1.0f) * elementOpacity * inheritedOpacity);
}

struct ControlSettings
{
    double minimum, maximum, value;

    /** The value's position between minimum and maximum, 0..1. */
    float proportion() const
    {
        return static_cast<float> (juce::jlimit (0.0, 1.0, (value - minimum) / std::max (maximum - minimum, 1.0e-6)));
    }
};

ControlSettings readControl (const juce::var& control, const VectorDocument::RenderOptions& options)
{
    const auto low = static_cast<double> (getFloatProperty (control, minimum, 0.0f));
    const auto high = static_cast<double> (getFloatProperty (control, maximum, 1.0f));
    const auto value = options.controlValue.has_value()
                           ? *options.controlValue
                           : static_cast<double> (getFloatProperty (control, defaultValue, static_cast<float> (low)));
    return { low, high, value };
}

float thicknessAtLeastOne (const juce::var& control, const juce::Identifier& property, float fallback)
{
    const auto thickness = getFloatProperty (control, property, fallback);
    return thickness > 1.0f ? thickness : 1.0f;
}

void paintSlider (juce::Graphics& g,
                  const juce::var& element,
                  juce::Rectangle<float> bounds,
                  bool hasStroke,
                  const juce::var& strokeObject,
                  juce::Colour strokeColourValue,
                  const VectorDocument::RenderOptions& options)
{
    const auto control = getControlObject (element);

    if (!isJsonObject (control))
        return;

    const auto settings = readControl (control, options);
    const auto thumb = std::max (getFloatProperty (control, thumbSize, 18.0f), 4.0f);
    const auto trackWidth = thicknessAtLeastOne (control, trackThickness, 6.0f);
    const auto vertical = control[orientation].toString() == "vertical";

    const auto start = vertical ? juce::Point<float> (bounds.getCentreX(), bounds.getY() + thumb / 2.0f)
                                : juce::Point<float> (bounds.getX() + thumb / 2.0f, bounds.getCentreY());
    const auto end = vertical ? juce::Point<float> (bounds.getCentreX(), bounds.getBottom() - thumb / 2.0f)
                              : juce::Point<float> (bounds.getRight() - thumb / 2.0f, bounds.getCentreY());
    const auto thumbCentre = start + (end - start) * settings.proportion();

    const auto strokeLine = [&g, trackWidth] (juce::Point<float> from, juce::Point<float> to, juce::Colour colour)
    {
        juce::Path line;
        line.startNewSubPath (from);
        line.lineTo (to);
        g.setColour (colour);
        g.strokePath (line,
                      juce::PathStrokeType (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    strokeLine (start, end, getColourProperty (control, trackColor, juce::Colour()));
    strokeLine (start, thumbCentre, getColourProperty (control, accentColor, juce::Colour()));

    const auto thumbArea = juce::Rectangle<float> (thumb, thumb).withCentre (thumbCentre);
    g.setColour (getColourProperty (control, indicatorColor, juce::Colour()));
    g.fillEllipse (thumbArea);

    if (hasStroke)
    {
        g.setColour (strokeColourValue);
        g.drawEllipse (thumbArea, getFloatProperty (strokeObject, width, 1.0f));
    }
}

/** The knob's track ring and indicator line over its body. */
void paintKnobControl (juce::Graphics& g,
                       const juce::var& control,
                       juce::Point<float> centre,
                       float radius,
                       const VectorDocument::RenderOptions& options)
{
    const auto settings = readControl (control, options);
    const auto startDegrees = getFloatProperty (control, startAngle, -135.0f);
    const auto endDegrees = getFloatProperty (control, endAngle, 135.0f);

    const auto trackRadius = 0.77f * radius;
    g.setColour (getColourProperty (control, trackColor, juce::Colour()).withAlpha (static_cast<juce::uint8> (0xd9)));
    g.drawEllipse (juce::Rectangle<float> (2.0f * trackRadius, 2.0f * trackRadius).withCentre (centre),
                   thicknessAtLeastOne (control, trackThickness, 6.0f));

    const auto radians = juce::degreesToRadians (startDegrees + (endDegrees - startDegrees) * settings.proportion());
    const auto direction = juce::Point<float> (std::sin (radians), -std::cos (radians));
    const auto reach = 0.62f * radius;
    g.setColour (getColourProperty (control, indicatorColor, juce::Colour()));
    g.drawLine (juce::Line<float> (centre + direction * (0.25f * reach), centre + direction * reach),
                thicknessAtLeastOne (control, indicatorWidth, 3.0f));
}

/** Shrinks the font until one line of text is at most width wide (three scalings at most). */
juce::Font fitDocumentFontToWidth (juce::Font font, const juce::String& text, float width)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, 1.0e10f, false);
        const auto measured = glyphs.getBoundingBox (0, -1, true).getWidth();

        if (measured <= width || measured <= 0.0f)
            break;

        font.setHeight (font.getHeight() * std::max (width, 0.01f) / measured * 0.995f);
    }

    return font;
}

/** The font role of a text element's family. */
int fontRoleOfFamily (const juce::String& family)
{
    if (family == "Noto Sans Light")
        return 1;
    if (family == "Arimo")
        return 2;
    if (family == "System Default")
        return 3;
    return 0;
}

juce::Rectangle<float> glyphBounds (const juce::GlyphArrangement& glyphs)
{
    return glyphs.getBoundingBox (0, -1, true);
}

/** Lines at baselines fontSize apart times 1.2, each placed by its glyph bounds. */
void paintText (juce::Graphics& g,
                const juce::var& textObject,
                juce::Rectangle<float> bounds,
                const VectorDocument::FontSource& fonts,
                const VectorDocument::RenderOptions& options,
                float opacityFactor)
{
    const auto size = getFloatProperty (textObject, fontSize, 24.0f);
    auto font = fonts ? fonts (fontRoleOfFamily (textObject[fontFamily].toString()),
                               getBoolProperty (textObject, bold, false),
                               getBoolProperty (textObject, italic, false),
                               size)
                      : juce::Font (size);
    font = font.withPointHeight (size);

    if (const auto spacing = getFloatProperty (textObject, letterSpacing, 0.0f); spacing != 0.0f)
        font.setExtraKerningFactor (spacing / std::max (font.getHeight(), 1.0f));

    const auto shown = options.textOverride.has_value() ? *options.textOverride : textObject[content].toString();

    if (options.fitTextToWidth)
        font = fitDocumentFontToWidth (font, shown, bounds.getWidth() - 20.0f);

    const auto lines = juce::StringArray::fromLines (shown);

    if (lines.isEmpty())
        return;

    g.setColour (withAlphaTimes (getColourProperty (textObject, color, juce::Colours::white), opacityFactor));

    const auto alignmentName = textObject[alignment].toString();
    float baseline = 0.0f, lastTarget = 0.0f, lastWidth = 0.0f;

    for (int line = 0; line < lines.size(); ++line)
    {
        baseline = bounds.getY() + size + static_cast<float> (line) * size * 1.2f;

        juce::GlyphArrangement glyphs;
        glyphs.addCurtailedLineOfText (font, lines[line], 0.0f, baseline, 1.0e10f, false);
        const auto box = glyphBounds (glyphs);

        lastWidth = box.getWidth();
        lastTarget = alignmentName == "center"  ? bounds.getX() + bounds.getWidth() / 2.0f - lastWidth / 2.0f
                     : alignmentName == "right" ? bounds.getRight() - lastWidth
                                                : bounds.getX();

        if (const auto shift = lastTarget - box.getX(); !juce::approximatelyEqual (shift, 0.0f))
            glyphs.moveRangeOfGlyphs (0, -1, shift, 0.0f);

        glyphs.draw (g);
    }

    if (options.showModifiedMarker)
    {
        juce::GlyphArrangement marker;
        marker.addCurtailedLineOfText (font, "*", lastTarget + lastWidth + 4.0f, baseline, 1.0e10f, false);
        marker.draw (g);
    }
}
} // namespace

//==============================================================================
juce::PathStrokeType strokeTypeFromJson (const juce::var& strokeObject)
{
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

void VectorDocument::paintElement (juce::Graphics& g,
                                   const juce::var& element,
                                   const FontSource& fonts,
                                   const RenderOptions& options,
                                   float inheritedOpacity) const
{
    if (!isJsonObject (element))
        return;

    if (!options.drawHidden && !getBoolProperty (element, visible, true))
        return;

    if (options.skipKeyLayer && keyLayerObjects.count (element.getDynamicObject()) != 0)
        return;

    const auto elementType = element[type].toString();
    const auto bounds = getGeometryBounds (element);
    const auto elementOpacity = getFloatProperty (element, opacity, 1.0f);

    juce::Graphics::ScopedSaveState saved (g);

    if (elementType == "group")
    {
        if (const auto* childList = element[children].getArray())
        {
            auto childOptions = options;
            childOptions.textOverride.reset();
            childOptions.controlValue.reset();

            for (const auto& child : *childList)
                paintElement (g, child, fonts, childOptions, inheritedOpacity * elementOpacity);
        }

        return;
    }

    if (const auto rotationDegrees = getFloatProperty (element[geometry], rotation, 0.0f); rotationDegrees != 0.0f)
        g.addTransform (juce::AffineTransform::rotation (
            juce::degreesToRadians (rotationDegrees), bounds.getCentreX(), bounds.getCentreY()));

    if (elementType == "text")
    {
        const auto& textObject = element[text];

        if (isJsonObject (textObject))
            paintText (g,
                       textObject,
                       bounds,
                       fonts,
                       options,
                       getFloatProperty (element[fill], opacity, 1.0f) * elementOpacity * inheritedOpacity);
        return;
    }

    paintShape (g, element, elementType, bounds, options, elementOpacity, inheritedOpacity);
}

void VectorDocument::paintShape (juce::Graphics& g,
                                 const juce::var& element,
                                 const juce::String& elementType,
                                 juce::Rectangle<float> bounds,
                                 const RenderOptions& options,
                                 float elementOpacity,
                                 float inheritedOpacity) const
{
    const auto& fillObject = element[fill];
    const auto& strokeObject = element[stroke];
    const auto hasFill = isJsonObject (fillObject) && fillObject[type].toString() != "none";
    const auto hasStroke = isJsonObject (strokeObject) && getBoolProperty (strokeObject, enabled, false)
                           && getFloatProperty (strokeObject, width, 1.0f) > 0.0f;
    const auto lineColour = hasStroke ? strokeColour (strokeObject, elementOpacity, inheritedOpacity) : juce::Colour();
    const auto strokeWidth = getFloatProperty (strokeObject, width, 1.0f);

    const auto setFill = [&] { applyFill (g, fillObject, bounds, elementOpacity, inheritedOpacity, options); };
    const auto fillThenStroke = [&] (auto&& fillShape, auto&& strokeShape)
    {
        if (hasFill)
        {
            setFill();
            fillShape();
        }

        if (hasStroke)
        {
            g.setColour (lineColour);
            strokeShape();
        }
    };
    const auto cornerRadius = getFloatProperty (element[geometry], documentIds::cornerRadius, 0.0f);

    if (elementType == "rect")
    {
        fillThenStroke ([&] { g.fillRoundedRectangle (bounds, cornerRadius); },
                        [&] { g.drawRoundedRectangle (bounds, cornerRadius, strokeWidth); });
    }
    else if (elementType == "ellipse")
    {
        fillThenStroke ([&] { g.fillEllipse (bounds); }, [&] { g.drawEllipse (bounds, strokeWidth); });
    }
    else if (elementType == "line")
    {
        fillThenStroke (
            [] {},
            [&] { g.drawLine (bounds.getX(), bounds.getY(), bounds.getRight(), bounds.getBottom(), strokeWidth); });
    }
    else if (elementType == "path")
    {
        const auto elementId = element[id].toString();
        const auto outline = pathsById.find (elementId.toStdString());

        if (outline == pathsById.end())
            return;

        juce::Graphics::ScopedSaveState savedForPath (g);

        if (elementId == volumeIndicatorId)
            g.addTransform (
                juce::AffineTransform::rotation (juce::degreesToRadians (options.volumeValue * 270.0f - 135.0f),
                                                 volumeIndicatorCentre.x,
                                                 volumeIndicatorCentre.y));

        fillThenStroke ([&] { g.fillPath (outline->second); },
                        [&] { g.strokePath (outline->second, strokeTypeFromJson (strokeObject)); });
    }
    else if (elementType == "slider")
    {
        if (hasFill)
        {
            setFill();
            g.fillRoundedRectangle (bounds, cornerRadius);
        }

        paintSlider (g, element, bounds, hasStroke, strokeObject, lineColour, options);
    }
    else if (elementType == "knob")
    {
        const auto control = getControlObject (element);

        if (!isJsonObject (control))
            return;

        const auto radius = std::max (std::min (bounds.getWidth(), bounds.getHeight()) / 2.0f, 4.0f);
        const auto body =
            juce::Rectangle<float> (2.0f * (radius - 2.0f), 2.0f * (radius - 2.0f)).withCentre (bounds.getCentre());

        fillThenStroke ([&] { g.fillEllipse (body); }, [&] { g.drawEllipse (body, strokeWidth); });
        paintKnobControl (g, control, bounds.getCentre(), radius, options);
    }
}

void VectorDocument::drawFitted (juce::Graphics& g,
                                 const FontSource& fonts,
                                 const float* keyLevels,
                                 juce::Rectangle<float> area,
                                 float statusGlow,
                                 float volumeTint,
                                 float volumeValue) const
{
    if (!isJsonObject (document))
        return;

    const auto source = artBounds.getWidth() > 0.0f && artBounds.getHeight() > 0.0f
                            ? artBounds
                            : juce::Rectangle<float> (0.0f, 0.0f, designWidth, designHeight);

    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || source.getWidth() <= 0.0f || source.getHeight() <= 0.0f)
        return;

    const auto enclosing = juce::Rectangle<int>::leftTopRightBottom (static_cast<int> (std::floor (area.getX())),
                                                                     static_cast<int> (std::floor (area.getY())),
                                                                     static_cast<int> (std::ceil (area.getRight())),
                                                                     static_cast<int> (std::ceil (area.getBottom())));

    if (!g.clipRegionIntersects (enclosing))
        return;

    const auto scale = std::min (area.getWidth() / source.getWidth(), area.getHeight() / source.getHeight());

    if (!std::isnormal (scale) || scale <= 0.0f)
        return;

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (enclosing);
    g.addTransform (juce::AffineTransform (scale,
                                           0.0f,
                                           area.getCentreX() - source.getCentreX() * scale,
                                           0.0f,
                                           scale,
                                           area.getCentreY() - source.getCentreY() * scale));

    RenderOptions rootOptions;
    rootOptions.skipKeyLayer = true;
    rootOptions.volumeValue = volumeValue;

    if (const auto* roots = document[elements].getArray())
        for (const auto& element : *roots)
            paintElement (g, element, fonts, rootOptions, 1.0f);

    RenderOptions keyOptions;
    keyOptions.volumeValue = volumeValue;

    for (const auto& entry : keyLayer)
    {
        const auto pressed = keyLevels != nullptr && entry.note >= 0 && entry.note < 128;
        keyOptions.tint = pressed ? (entry.black ? 0.52f : -0.34f) * keyLevels[entry.note] : 0.0f;
        paintElement (g, entry.element, fonts, keyOptions, entry.opacity);
    }

    if (statusGlow > 0.0f && isJsonObject (statusLightElement))
    {
        RenderOptions glowOptions;
        glowOptions.tintToAccent = true;
        glowOptions.tint = statusGlow;
        glowOptions.volumeValue = volumeValue;
        paintElement (g, statusLightElement, fonts, glowOptions, 1.0f);
    }

    if (volumeTint != 0.0f)
    {
        RenderOptions volumeOptions;
        volumeOptions.tint = volumeTint;
        volumeOptions.volumeValue = volumeValue;

        for (const auto& element : masterVolumeElements)
            paintElement (g, element, fonts, volumeOptions, 1.0f);
    }
}

} // namespace zep
