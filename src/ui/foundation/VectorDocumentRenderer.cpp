/*
 * Paints a vector document, whole or element by element, into a JUCE graphics context. Styles and
 * outlines are worked out once per JSON object and looked up by its address while painting; an
 * object not in the cache is described on the spot. Painting walks down through groups,
 * multiplying opacity on the way, and ends in the text or the shape code. The fitted drawing
 * scales the artwork into an area and paints the root elements, the keys, the status light and the
 * volume elements in that order, so later passes lie on top. The path and key-layer tables must be
 * filled before styles are cached, since the cached entries are built from them.
 */
#include "ui/foundation/VectorDocument.h"

#include "ui/foundation/FittedText.h"
#include "ui/foundation/ZepLookAndFeel.h"

namespace zep
{
namespace
{
using namespace documentIds;

// Target colour of a tint when tintToAccent is set, as it is for the status glow.
const juce::Colour accentColour{ 0xffa1e66a };
const juce::String volumeIndicatorId = "jv_31";
// Pivot in design units for turning the volume indicator, used in place of the centre of its
// bounds.
const juce::Point<float> volumeIndicatorCentre{ 132.65f, 296.38f };

/** The scales drawFitted draws at. With the document's numbers within maximumDocumentNumber,
    shapes, strokes and turns reach at most about eight times that far from the origin, so a
    magnification of up to 100 keeps every pixel within the rasteriser's fixed-point range; the
    smallest scale keeps the clip region, mapped back into design units, within the integer range. */
constexpr float minimumFitScale = 1.0e-4f;
constexpr float maximumFitScale = 100.0f;

/** The colour with its alpha multiplied by factor, kept within 0..255. */
juce::Colour withAlphaTimes (juce::Colour colour, float factor)
{
    const auto alpha = juce::roundToInt (static_cast<float> (colour.getAlpha()) * factor);
    // The limit comes before the cast because uint8 wraps: 300 would turn into 44, a nearly
    // transparent colour.
    return colour.withAlpha (static_cast<juce::uint8> (juce::jlimit (0, 255, alpha)));
}

/** Sets the fill on the graphics context: a solid colour (tinted when asked) or a linear or
    radial gradient across the bounds. */
void applyFill (juce::Graphics& g,
                const DocumentFillStyle& fill,
                juce::Rectangle<float> bounds,
                float elementOpacity,
                float inheritedOpacity,
                const VectorDocument::RenderOptions& options)
{
    // A fill of kind none must be ruled out by the caller, as paintShape does; here it would run
    // on into the gradient code.
    const auto factor = juce::jlimit (0.0f, 1.0f, elementOpacity * inheritedOpacity * fill.opacity);

    if (fill.kind == DocumentFillStyle::Kind::solid)
    {
        // The size of the tint is the share of the target colour, and its sign picks white or
        // black: -0.34 moves the fill 34% towards black. With tintToAccent the sign has no effect.
        // Gradients are not tinted.
        if (options.tint != 0.0f)
        {
            const auto target = options.tintToAccent  ? accentColour
                                : options.tint > 0.0f ? juce::Colours::white
                                                      : juce::Colours::black;
            const auto tinted =
                fill.colour.interpolatedWith (target, juce::jlimit (0.0f, 1.0f, std::abs (options.tint)));
            g.setColour (withAlphaTimes (tinted, fill.opacity * elementOpacity * inheritedOpacity));
        }
        else
        {
            g.setColour (withAlphaTimes (fill.colour, factor));
        }

        return;
    }

    const auto centre = bounds.getCentre();
    juce::Point<float> start, end;
    const auto radial = fill.kind == DocumentFillStyle::Kind::radial;

    if (radial)
    {
        start = centre;
        // The radius is half the longer side, so bounds of 40 by 20 give a radius of 20 and the
        // last colour is reached at the left and right edges.
        end = centre + juce::Point<float> (std::max (bounds.getWidth(), bounds.getHeight()) / 2.0f, 0.0f);
    }
    else
    {
        // With a direction of length 1 the gradient line is as long as the diagonal. Bounds of 30
        // by 40 have a half diagonal of 25, so the line runs 25 units each way from the centre.
        const auto halfDiagonal = std::hypot (bounds.getWidth(), bounds.getHeight()) / 2.0f;
        const auto offset = fill.direction * halfDiagonal;
        start = centre - offset;
        end = centre + offset;
    }

    const auto colourOf = [factor] (const DocumentFillStyle::Stop& stop)
    { return withAlphaTimes (stop.colour, stop.opacity * factor); };

    // front and back need at least one stop. They set the colours at positions 0 and 1, so the
    // gradient is complete even when the stops themselves begin later or end earlier.
    juce::ColourGradient gradient (colourOf (fill.stops.front()), start, colourOf (fill.stops.back()), end, radial);

    for (const auto& stop : fill.stops)
        gradient.addColour (static_cast<double> (stop.position), colourOf (stop));

    g.setGradientFill (gradient);
}

// Inside this struct minimum and maximum are the two numbers, which hide the property names of the
// same spelling; in readControl, outside it, those words mean the property names. readControl
// fills the fields by position, so their order matters.
struct ControlSettings
{
    double minimum, maximum, value;

    /** The value's position between minimum and maximum, 0..1. */
    float proportion() const
    {
        // A value of 30 between 0 and 120 gives 0.25. When maximum is not above minimum the
        // divisor becomes 1e-6 instead of zero or a negative number, so a value at the minimum
        // still gives 0.
        return static_cast<float> (juce::jlimit (0.0, 1.0, (value - minimum) / std::max (maximum - minimum, 1.0e-6)));
    }
};

ControlSettings readControl (const juce::var& control, const VectorDocument::RenderOptions& options)
{
    const auto low = static_cast<double> (getFloatProperty (control, minimum, 0.0f));
    const auto high = static_cast<double> (getFloatProperty (control, maximum, 1.0f));
    // A live value in the options takes precedence over the document's default, and without either
    // the control rests at its minimum. The value may lie outside the range here; proportion()
    // limits it.
    const auto value = options.controlValue.has_value()
                           ? *options.controlValue
                           : static_cast<double> (getFloatProperty (control, defaultValue, static_cast<float> (low)));
    return { low, high, value };
}

float thicknessAtLeastOne (const juce::var& control, const juce::Identifier& property, float fallback)
{
    const auto thickness = getFloatProperty (control, property, fallback);
    // A property of 0.5, 0 or a negative number gives 1, so the line stays visible; the fallback
    // is used only when the property is not a number.
    return thickness > 1.0f ? thickness : 1.0f;
}

void paintSlider (juce::Graphics& g,
                  const juce::var& element,
                  juce::Rectangle<float> bounds,
                  const DocumentStrokeStyle& stroke,
                  juce::Colour strokeColourValue,
                  const VectorDocument::RenderOptions& options)
{
    const auto control = getControlObject (element);

    // Without control settings only the background drawn by paintShape appears.
    if (!isJsonObject (control))
        return;

    const auto settings = readControl (control, options);
    const auto thumb = std::max (getFloatProperty (control, thumbSize, 18.0f), 4.0f);
    const auto trackWidth = thicknessAtLeastOne (control, trackThickness, 6.0f);
    const auto vertical = control[orientation].toString() == "vertical";

    // The track is shortened by half a thumb at each end, so the thumb stays within the length of
    // the bounds. With x from 0 to 118 and a thumb of 18 the track runs from 9 to 109, and a
    // proportion of 0.25 puts the thumb's centre at 34. A vertical slider has its minimum at the
    // top.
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

    // The full track goes first, the accent part covers it up to the value, and the thumb then
    // hides the rounded end of the accent. A missing colour gives the default juce::Colour, which
    // is transparent, so that part does not show.
    strokeLine (start, end, getColourProperty (control, trackColor, juce::Colour()));
    strokeLine (start, thumbCentre, getColourProperty (control, accentColor, juce::Colour()));

    const auto thumbArea = juce::Rectangle<float> (thumb, thumb).withCentre (thumbCentre);
    g.setColour (getColourProperty (control, indicatorColor, juce::Colour()));
    g.fillEllipse (thumbArea);

    // The element's stroke outlines the thumb, not the track or the background. Its colour arrives
    // with the opacities already worked in.
    if (stroke.enabled)
    {
        g.setColour (strokeColourValue);
        g.drawEllipse (thumbArea, stroke.type.getStrokeThickness());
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
    // withAlpha replaces whatever alpha the document gave, so the ring has an alpha of 217 out of
    // 255 in each case.
    g.setColour (getColourProperty (control, trackColor, juce::Colour()).withAlpha (static_cast<juce::uint8> (0xd9)));
    g.drawEllipse (juce::Rectangle<float> (2.0f * trackRadius, 2.0f * trackRadius).withCentre (centre),
                   thicknessAtLeastOne (control, trackThickness, 6.0f));

    const auto radians = juce::degreesToRadians (startDegrees + (endDegrees - startDegrees) * settings.proportion());
    // Zero degrees points up and angles grow clockwise; the minus sign is there because y grows
    // downwards. With the default angles a proportion of 0.5 gives 0 degrees and the direction (0,
    // -1).
    const auto direction = juce::Point<float> (std::sin (radians), -std::cos (radians));
    const auto reach = 0.62f * radius;
    g.setColour (getColourProperty (control, indicatorColor, juce::Colour()));
    // For a radius of 100 the line runs from 15.5 to 62 units from the centre, which leaves it
    // inside the track ring at 77.
    g.drawLine (juce::Line<float> (centre + direction * (0.25f * reach), centre + direction * reach),
                thicknessAtLeastOne (control, indicatorWidth, 3.0f));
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
    // Other names, a different spelling in upper or lower case and a missing family all end here.
    return 0;
}

juce::Rectangle<float> glyphBounds (const juce::GlyphArrangement& glyphs)
{
    // The count of -1 takes in the whole arrangement, and true includes white space, so leading
    // and trailing spaces count when a line is aligned.
    return glyphs.getBoundingBox (0, -1, true);
}

bool withinDocumentRange (juce::Rectangle<float> area)
{
    const auto limit = juce::Rectangle<float>::leftTopRightBottom (
        -maximumDocumentNumber, -maximumDocumentNumber, maximumDocumentNumber, maximumDocumentNumber);
    // The whole area has to fit, so a glyph that straddles the limit is left out too.
    return limit.contains (area);
}

/** Draws the glyphs, leaving out any that lie beyond the document's range (a very long line, very
    wide letter spacing or a great many lines can put them there): those would leave the integer
    range of the rasteriser. */
void drawGlyphsInRange (juce::Graphics& g, const juce::GlyphArrangement& glyphs)
{
    // One test of the whole arrangement spares ordinary text the copying of glyphs below.
    if (withinDocumentRange (glyphBounds (glyphs)))
    {
        glyphs.draw (g);
        return;
    }

    juce::GlyphArrangement inRange;

    for (const auto& glyph : glyphs)
        if (withinDocumentRange (glyph.getBounds()))
            inRange.addGlyph (glyph);

    inRange.draw (g);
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
    // The font source may be an empty function, in which case JUCE's default font is used.
    auto font = fonts ? fonts (fontRoleOfFamily (textObject[fontFamily].toString()),
                               getBoolProperty (textObject, bold, false),
                               getBoolProperty (textObject, italic, false),
                               size)
                      : juce::Font (size);
    // A point height measures the em square, while a plain JUCE height covers ascent plus descent.
    // Setting it here gives the document's size the same meaning for both sources of the font.
    font = font.withPointHeight (size);

    if (const auto spacing = getFloatProperty (textObject, letterSpacing, 0.0f); spacing != 0.0f)
        font.setExtraKerningFactor (spacing / std::max (font.getHeight(), 1.0f));

    const auto shown = options.textOverride.has_value() ? *options.textOverride : textObject[content].toString();

    // Fitting may change the font but not size, so the baselines below keep the spacing of the
    // document's own font size.
    if (options.fitTextToWidth)
        font = fitFontToWidth (font, shown, bounds.getWidth() - 20.0f);

    const auto lines = juce::StringArray::fromLines (shown);

    // Empty text has no lines, so it returns here and gets no modified marker either.
    if (lines.isEmpty())
        return;

    g.setColour (withAlphaTimes (getColourProperty (textObject, color, juce::Colours::white), opacityFactor));

    const auto alignmentName = textObject[alignment].toString();
    float baseline = 0.0f, lastTarget = 0.0f, lastWidth = 0.0f;

    for (int line = 0; line < lines.size(); ++line)
    {
        // With the top at 100 and a size of 20 the baselines are at 120, 144 and 168.
        baseline = bounds.getY() + size + static_cast<float> (line) * size * 1.2f;

        juce::GlyphArrangement glyphs;
        // The line is laid out from x = 0 and moved afterwards, because its width is known only
        // once the glyphs exist. The huge width keeps it from being cut short.
        glyphs.addCurtailedLineOfText (font, lines[line], 0.0f, baseline, 1.0e10f, false);
        const auto box = glyphBounds (glyphs);

        lastWidth = box.getWidth();
        lastTarget = alignmentName == "center"  ? bounds.getX() + bounds.getWidth() / 2.0f - lastWidth / 2.0f
                     : alignmentName == "right" ? bounds.getRight() - lastWidth
                                                : bounds.getX();

        // The shift is taken from the left edge of the glyph box, which need not be at 0.
        if (const auto shift = lastTarget - box.getX(); !juce::approximatelyEqual (shift, 0.0f))
            glyphs.moveRangeOfGlyphs (0, -1, shift, 0.0f);

        drawGlyphsInRange (g, glyphs);
    }

    if (options.showModifiedMarker)
    {
        juce::GlyphArrangement marker;
        // The marker stands 4 units after the last line, on its baseline, using the values the
        // loop left behind.
        marker.addCurtailedLineOfText (font, "*", lastTarget + lastWidth + 4.0f, baseline, 1.0e10f, false);
        drawGlyphsInRange (g, marker);
    }
}
} // namespace

//==============================================================================
VectorDocument::CachedElement VectorDocument::describeElement (const juce::var& element) const
{
    CachedElement cached;
    cached.style = readElementStyle (element);
    cached.inKeyLayer = keyLayerObjects.count (element.getDynamicObject()) != 0;

    if (cached.style.kind == DocumentElementStyle::Kind::path)
        if (const auto outline = pathsById.find (cached.style.id.toStdString()); outline != pathsById.end())
        {
            // This points into pathsById, so the entry must stay in place for as long as the
            // cached element is used. Painting and key search both skip a path whose outline is
            // null.
            cached.outline = &outline->second;
            cached.outlineBounds = outline->second.getBounds();
        }

    return cached;
}

void VectorDocument::cacheElementStyles (const juce::var& list)
{
    if (const auto* items = list.getArray())
        for (const auto& element : *items)
            if (auto* object = element.getDynamicObject())
            {
                // The key is the object's bare address, so the cache is valid only while the
                // document keeps these objects alive. An object met a second time keeps its first
                // entry.
                cachedElements.try_emplace (object, describeElement (element));
                cacheElementStyles (element[children]);
            }
}

VectorDocument::FontSource VectorDocument::fontsOf (ZepLookAndFeel& lookAndFeel)
{
    // The look and feel is captured by reference and must outlive the returned function; the
    // overloads below use it for a single call.
    return [&lookAndFeel] (int role, bool bold, bool italic, float height)
    { return lookAndFeel.makeFont (role, bold, italic, height); };
}

void VectorDocument::paintElement (juce::Graphics& g,
                                   const juce::var& element,
                                   ZepLookAndFeel& lookAndFeel,
                                   const RenderOptions& options,
                                   float inheritedOpacity) const
{
    paintElement (g, element, fontsOf (lookAndFeel), options, inheritedOpacity);
}

void VectorDocument::drawFitted (juce::Graphics& g,
                                 ZepLookAndFeel& lookAndFeel,
                                 const float* keyLevels,
                                 juce::Rectangle<float> area,
                                 float statusGlow,
                                 float volumeTint,
                                 float volumeValue,
                                 FittedPart part) const
{
    drawFitted (g, fontsOf (lookAndFeel), keyLevels, area, statusGlow, volumeTint, volumeValue, part);
}

void VectorDocument::drawElement (juce::Graphics& g,
                                  const juce::String& name,
                                  ZepLookAndFeel& lookAndFeel,
                                  const RenderOptions& options) const
{
    drawElement (g, name, fontsOf (lookAndFeel), options);
}

void VectorDocument::paintElement (juce::Graphics& g,
                                   const juce::var& element,
                                   const FontSource& fonts,
                                   const RenderOptions& options,
                                   float inheritedOpacity) const
{
    // paintInPlace leaves its last colour or fill set on the context, so the caller's state is
    // saved around it.
    juce::Graphics::ScopedSaveState saved (g);
    paintInPlace (g, element, fonts, options, inheritedOpacity);
}

void VectorDocument::paintInPlace (juce::Graphics& g,
                                   const juce::var& element,
                                   const FontSource& fonts,
                                   const RenderOptions& options,
                                   float inheritedOpacity) const
{
    const auto* object = element.getDynamicObject();

    if (object == nullptr)
        return;

    // Holds the description of an object that is not in the cache. It is declared before the
    // reference so that it lives as long as cached does, and cached elements are used without a
    // copy.
    std::optional<CachedElement> uncached;
    const auto found = cachedElements.find (object);
    const auto& cached = found != cachedElements.end() ? found->second : uncached.emplace (describeElement (element));
    const auto& style = cached.style;

    // Returning at a group leaves out its children as well. Key-layer elements are skipped in the
    // root pass because drawFitted paints them later with their own tint.
    if ((!options.drawHidden && !style.visible) || (options.skipKeyLayer && cached.inKeyLayer))
        return;

    using Kind = DocumentElementStyle::Kind;

    if (style.kind == Kind::group)
    {
        if (const auto* childList = element[children].getArray())
        {
            // A text or control value in the options is meant for the element asked for; passed
            // on, it would replace every text and control in the group. Tint, drawHidden and the
            // volume value do reach the children.
            auto childOptions = options;
            childOptions.textOverride.reset();
            childOptions.controlValue.reset();

            for (const auto& child : *childList)
                paintInPlace (g, child, fonts, childOptions, inheritedOpacity * style.opacity);
        }

        return;
    }

    // Only a turned element changes the transform; everything else sets its own colour or fill
    // before drawing, so siblings share one saved state.
    std::optional<juce::Graphics::ScopedSaveState> turned;

    if (style.rotation != 0.0f && style.kind != Kind::other)
    {
        turned.emplace (g);
        g.addTransform (juce::AffineTransform::rotation (
            juce::degreesToRadians (style.rotation), style.bounds.getCentreX(), style.bounds.getCentreY()));
    }

    if (style.kind == Kind::text)
    {
        const auto& textObject = element[text];

        // The colour comes from the text object, but the opacity is read from the element's fill
        // and counts as 1 when there is none.
        if (isJsonObject (textObject))
            paintText (g,
                       textObject,
                       style.bounds,
                       fonts,
                       options,
                       getFloatProperty (element[fill], opacity, 1.0f) * style.opacity * inheritedOpacity);
        return;
    }

    paintShape (g, element, cached, options, inheritedOpacity);
}

void VectorDocument::paintShape (juce::Graphics& g,
                                 const juce::var& element,
                                 const CachedElement& cached,
                                 const RenderOptions& options,
                                 float inheritedOpacity) const
{
    using Kind = DocumentElementStyle::Kind;
    const auto& style = cached.style;
    const auto& bounds = style.bounds;
    const auto hasFill = style.fill.kind != DocumentFillStyle::Kind::none;
    const auto hasStroke = style.stroke.enabled;
    // Strokes take the opacities but no tint, so a pressed or glowing element keeps its outline
    // colour.
    const auto lineColour =
        hasStroke ? withAlphaTimes (style.stroke.colour, style.stroke.opacity * style.opacity * inheritedOpacity)
                  : juce::Colour();
    const auto strokeWidth = style.stroke.type.getStrokeThickness();

    const auto setFill = [&] { applyFill (g, style.fill, bounds, style.opacity, inheritedOpacity, options); };
    const auto fillThenStroke = [&] (auto&& fillShape, auto&& strokeShape)
    {
        // The software renderer sizes a shape's edge table by the height of the whole clip, so a
        // small shape on a large clip costs far more than its pixels: narrow the clip to the
        // shape first (a pixel the shape does not touch is not drawn either way).
        std::optional<juce::Graphics::ScopedSaveState> narrowed;

        // The bounds describe the shape before it is turned, so they serve as an upright clip only
        // when no rotation applies. The volume indicator has its own turn, which style.rotation
        // does not show.
        if (style.rotation == 0.0f && !style.isVolumeIndicator)
        {
            const auto shape = style.kind == Kind::path && cached.outline != nullptr ? cached.outlineBounds : bounds;
            // One unit leaves room for soft edges and three stroke widths for joins and caps that
            // reach past half the width. A shape 20 high with a stroke of 2 becomes 34 high, so
            // the clip is narrowed only when it is more than 136 high; below that the saved state
            // is not worth its cost.
            const auto reach = shape.expanded (1.0f + (hasStroke ? 3.0f * strokeWidth : 0.0f));

            if (reach.getHeight() * 4.0f < static_cast<float> (g.getClipBounds().getHeight()))
            {
                narrowed.emplace (g);
                g.reduceClipRegion (reach.getSmallestIntegerContainer());
            }
        }

        if (hasFill)
        {
            // The context holds one current fill, so it is set right before the shape and replaced
            // by the line colour afterwards.
            setFill();
            fillShape();
        }

        if (hasStroke)
        {
            g.setColour (lineColour);
            strokeShape();
        }
    };

    switch (style.kind)
    {
        case Kind::rect:
            fillThenStroke ([&] { g.fillRoundedRectangle (bounds, style.cornerRadius); },
                            [&] { g.drawRoundedRectangle (bounds, style.cornerRadius, strokeWidth); });
            break;

        case Kind::ellipse:
            fillThenStroke ([&] { g.fillEllipse (bounds); }, [&] { g.drawEllipse (bounds, strokeWidth); });
            break;

        // A line is the diagonal of its bounds from top left to bottom right, and its fill is
        // ignored.
        case Kind::line:
            if (hasStroke)
            {
                g.setColour (lineColour);
                g.drawLine (bounds.getX(), bounds.getY(), bounds.getRight(), bounds.getBottom(), strokeWidth);
            }
            break;

        case Kind::path:
        {
            if (cached.outline == nullptr)
                break;

            std::optional<juce::Graphics::ScopedSaveState> turned;

            if (style.isVolumeIndicator)
            {
                turned.emplace (g);
                // A volume of 0 turns the pointer to -135 degrees, 0.5 leaves it as drawn and 1
                // turns it to 135. This comes on top of any rotation of the element itself.
                g.addTransform (
                    juce::AffineTransform::rotation (juce::degreesToRadians (options.volumeValue * 270.0f - 135.0f),
                                                     volumeIndicatorCentre.x,
                                                     volumeIndicatorCentre.y));
            }

            fillThenStroke ([&] { g.fillPath (*cached.outline); },
                            [&] { g.strokePath (*cached.outline, style.stroke.type); });
            break;
        }

        // The fill is the background behind the track; the stroke is handed on for the thumb.
        case Kind::slider:
            if (hasFill)
            {
                setFill();
                g.fillRoundedRectangle (bounds, style.cornerRadius);
            }

            paintSlider (g, element, bounds, style.stroke, lineColour, options);
            break;

        case Kind::knob:
        {
            const auto control = getControlObject (element);

            if (!isJsonObject (control))
                break;

            // Bounds of 60 by 80 give a radius of 30 and a body of radius 28. The lower limit of 4
            // keeps the body's size positive in tiny bounds.
            const auto radius = std::max (std::min (bounds.getWidth(), bounds.getHeight()) / 2.0f, 4.0f);
            const auto body =
                juce::Rectangle<float> (2.0f * (radius - 2.0f), 2.0f * (radius - 2.0f)).withCentre (bounds.getCentre());

            fillThenStroke ([&] { g.fillEllipse (body); }, [&] { g.drawEllipse (body, strokeWidth); });
            paintKnobControl (g, control, bounds.getCentre(), radius, options);
            break;
        }

        // paintInPlace has already handled groups and texts before it calls this method; an
        // element of kind other draws nothing.
        case Kind::other:
        case Kind::group:
        case Kind::text:
            break;
    }
}

void VectorDocument::drawFitted (juce::Graphics& g,
                                 const FontSource& fonts,
                                 const float* keyLevels,
                                 juce::Rectangle<float> area,
                                 float statusGlow,
                                 float volumeTint,
                                 float volumeValue,
                                 FittedPart part) const
{
    if (!isJsonObject (document))
        return;

    const auto source = artBounds.getWidth() > 0.0f && artBounds.getHeight() > 0.0f
                            ? artBounds
                            : juce::Rectangle<float> (0.0f, 0.0f, designWidth, designHeight);

    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || source.getWidth() <= 0.0f || source.getHeight() <= 0.0f)
        return;

    // Rounding outwards keeps pixels that the area covers only in part: 10.4 to 20.2 becomes 10 to
    // 21.
    const auto enclosing = juce::Rectangle<int>::leftTopRightBottom (static_cast<int> (std::floor (area.getX())),
                                                                     static_cast<int> (std::floor (area.getY())),
                                                                     static_cast<int> (std::ceil (area.getRight())),
                                                                     static_cast<int> (std::ceil (area.getBottom())));

    // Leaves early when the area lies outside the region being repainted, before any element is
    // visited.
    if (!g.clipRegionIntersects (enclosing))
        return;

    // The smaller ratio makes the whole source fit. A source of 1000 by 500 in an area of 600 by
    // 600 gets 0.6 and covers 600 by 300, with 150 left free above and below.
    const auto scale = std::min (area.getWidth() / source.getWidth(), area.getHeight() / source.getHeight());

    // Written as a negation so that a NaN scale, which fails both comparisons, also returns.
    if (!(scale >= minimumFitScale && scale <= maximumFitScale))
        return;

    juce::Graphics::ScopedSaveState saved (g);
    // The clip is given in the caller's coordinates, so it has to be set before the transform.
    g.reduceClipRegion (enclosing);
    // Puts the centre of the source on the centre of the area. In the example above the offsets
    // are 300 - 500 * 0.6 = 0 across and 300 - 250 * 0.6 = 150 down.
    g.addTransform (juce::AffineTransform (scale,
                                           0.0f,
                                           area.getCentreX() - source.getCentreX() * scale,
                                           0.0f,
                                           scale,
                                           area.getCentreY() - source.getCentreY() * scale));

    if (part != FittedPart::keysAndLights)
    {
        RenderOptions rootOptions;
        rootOptions.skipKeyLayer = true;
        rootOptions.volumeValue = volumeValue;

        if (const auto* roots = document[elements].getArray())
            for (const auto& element : *roots)
                paintInPlace (g, element, fonts, rootOptions, 1.0f);
    }

    // A call for body followed by one for keysAndLights paints in the same order as a single call
    // for both.
    if (part == FittedPart::body)
        return;

    RenderOptions keyOptions;
    keyOptions.volumeValue = volumeValue;

    for (const auto& entry : keyLayer)
    {
        // keyLevels must hold 128 values, one for each note, or be null when no key is to be shown
        // pressed. The range test keeps other notes from reading outside it.
        const auto pressed = keyLevels != nullptr && entry.note >= 0 && entry.note < 128;
        // Black keys lighten and white keys darken: a white key at level 0.5 gets -0.17, which is
        // 17% towards black.
        keyOptions.tint = pressed ? (entry.black ? 0.52f : -0.34f) * keyLevels[entry.note] : 0.0f;
        // Keys are painted directly and not through a parent group, so the entry's opacity takes
        // the place of the one a group would pass down.
        paintInPlace (g, entry.element, fonts, keyOptions, entry.opacity);
    }

    // The light is painted with its solid fills moved towards the accent colour by the glow, so
    // 0.4 mixes in 40%. At 0 this pass is left out.
    if (statusGlow > 0.0f && isJsonObject (statusLightElement))
    {
        RenderOptions glowOptions;
        glowOptions.tintToAccent = true;
        glowOptions.tint = statusGlow;
        glowOptions.volumeValue = volumeValue;
        paintInPlace (g, statusLightElement, fonts, glowOptions, 1.0f);
    }

    // The volume elements come last and so lie over the keys and the light. A positive tint
    // lightens them and a negative one darkens them; the volume value is passed again so that the
    // indicator keeps its angle.
    if (volumeTint != 0.0f)
    {
        RenderOptions volumeOptions;
        volumeOptions.tint = volumeTint;
        volumeOptions.volumeValue = volumeValue;

        for (const auto& element : masterVolumeElements)
            paintInPlace (g, element, fonts, volumeOptions, 1.0f);
    }
}

} // namespace zep
