/*
 * Draws small JSON documents into transparent software images and judges the renderer by single
 * pixels or by the rectangle that holds the ink. A test writes its elements as JSON text,
 * loadDocument wraps them into a complete document, and one of three routes paints it: paintAll
 * paints the root elements unscaled through paintElement, the drawFitted helper fits the art into
 * a 400 x 400 area with key levels, glow and volume, and the last test calls drawElement to paint
 * one element by name. colourNear and inkBounds then read the picture. Most expected values follow
 * from the geometry in the JSON, so changing a size or position there means recalculating them.
 */
#include "fixtures/DocumentFixtures.h"
#include "ui/foundation/VectorDocument.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <ZepUiData.h>
#include <gtest/gtest.h>

#include <memory>

namespace
{
using zep::VectorDocument;

// Both arguments are pasted into the document as they stand, without escaping: elements has to be
// the text of a JSON array and metadata the text of a JSON object.
std::unique_ptr<VectorDocument> loadDocument (const std::string& elements, const std::string& metadata = "{}")
{
    zep::test::FixtureResourceTable files (
        { { "Drawing.zepui",
            R"({"format":"ZEPUI","schemaVersion":1,"metadata":)" + metadata + R"(,"elements":)" + elements + "}" } });
    return std::make_unique<VectorDocument> (files.table(), "Drawing.zepui", 0);
}

/** Text is set in the embedded Arimo, so pictures do not depend on the machine's fonts. Each
    source holds its own typeface, which goes with it. */
VectorDocument::FontSource arimo()
{
    const juce::Typeface::Ptr typeface =
        juce::Typeface::createSystemTypefaceFor (ZepUiData::ArimoRegular_ttf, ZepUiData::ArimoRegular_ttfSize);
    // The lambda holds the reference-counted typeface by value, which keeps it alive as long as
    // the font source. The first three arguments are ignored, so every text gets the same face and
    // only the height varies.
    return [typeface] (int, bool, bool, float height) { return juce::Font (typeface).withHeight (height); };
}

// The image is cleared on creation, so a pixel nobody painted reads as 0 and tests can compare
// against that. The software image type keeps drawing in JUCE's own renderer, so pixel values do
// not vary with the platform's graphics system.
juce::Image blankImage (int width = 100, int height = 100)
{
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

/** Paints every root element of the document at inherited opacity 1. */
juce::Image paintAll (const VectorDocument& document,
                      const VectorDocument::RenderOptions& options = {},
                      int width = 100,
                      int height = 100)
{
    auto image = blankImage (width, height);
    juce::Graphics g (image);
    const auto fonts = arimo();

    // A document whose "elements" is not an array yields a null pointer here and leaves the image
    // blank.
    if (const auto* roots = document.document["elements"].getArray())
        for (const auto& element : *roots)
            document.paintElement (g, element, fonts, options, 1.0f);

    return image;
}

juce::Image paintAll (const std::string& elements, const VectorDocument::RenderOptions& options = {})
{
    // The temporary document lives until the end of this full expression, so it outlasts the
    // painting.
    return paintAll (*loadDocument (elements), options);
}

::testing::AssertionResult colourNear (juce::Colour actual, juce::uint32 expected, int tolerance = 3)
{
    // The expected value is written 0xAARRGGBB, and 0 means fully transparent.
    const auto wanted = juce::Colour (expected);
    // Each channel is compared separately. The tolerance absorbs rounding in blending and in
    // converting the image's premultiplied pixels back to plain colours.
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (near (actual.getAlpha(), wanted.getAlpha()) && near (actual.getRed(), wanted.getRed())
        && near (actual.getGreen(), wanted.getGreen()) && near (actual.getBlue(), wanted.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not near "
                                         << wanted.toDisplayString (true);
}

/** The smallest rectangle holding every pixel with alpha above 64. */
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    // Stays empty when no pixel passes the threshold, which the tests read as nothing drawn. The
    // threshold is about a quarter of full alpha, so faint antialiased edges do not widen the
    // result.
    juce::Rectangle<int> bounds;
    bool found = false;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 64)
            {
                // One pixel is a 1 x 1 rectangle, so right and bottom lie just past the ink:
                // columns 20 to 79 give x = 20 and width 60.
                const auto pixel = juce::Rectangle<int> (x, y, 1, 1);
                bounds = found ? bounds.getUnion (pixel) : pixel;
                found = true;
            }

    return bounds;
}

const std::string red = "ffff0000", blue = "ff0000ff";

//==============================================================================
TEST (VectorDocumentRenderer, StrokesNeedToBeEnabledWithAWidth)
{
    // The rectangle has no fill, so whatever appears in the picture comes from the stroke.
    const auto rectWithStroke = [] (const std::string& stroke)
    { return R"([{"type":"rect","geometry":{"x":10,"y":10,"width":80,"height":80},"stroke":)" + stroke + "}]"; };

    const struct
    {
        const char* name;
        std::string stroke;
        // The colour expected on the left edge; 0 means that no stroke was drawn. Opacity 0.5
        // turns alpha 255 into about 128, hence 0x80.
        juce::uint32 edge;
    } cases[] = {
        { "not enabled", R"({"width":4,"color":"ff00ff00"})", 0 },
        { "enabled false", R"({"enabled":false,"width":4,"color":"ff00ff00"})", 0 },
        { "width 0", R"({"enabled":true,"width":0,"color":"ff00ff00"})", 0 },
        { "enabled with width", R"({"enabled":true,"width":4,"color":"ff00ff00"})", 0xff00ff00 },
        { "stroke opacity", R"({"enabled":true,"width":4,"color":"ff00ff00","opacity":0.5})", 0x8000ff00 },
    };

    for (const auto& c : cases)
    {
        const auto image = paintAll (rectWithStroke (c.stroke));
        // The left edge is at x = 10. A stroke 4 wide and centred on it covers x = 8 to 12, so
        // pixel 10 is fully covered and has no antialiasing to allow for.
        EXPECT_TRUE (colourNear (image.getPixelAt (10, 50), c.edge)) << c.name;
        // The middle is far from every edge and must stay transparent, which shows that a stroke
        // does not fill the shape.
        EXPECT_TRUE (colourNear (image.getPixelAt (50, 50), 0)) << c.name;
    }
}

TEST (VectorDocumentRenderer, FillsAndGradients)
{
    const auto filledRect = [] (const std::string& fill)
    { return R"([{"type":"rect","geometry":{"x":0,"y":0,"width":100,"height":100},"fill":)" + fill + "}]"; };

    // Stops are put in order of the positions as written, and only then limited to 1. In the case
    // with 1.5, green at 1 therefore comes before blue at 1.5 although blue is listed first, and
    // the visible run is red to green. Limiting first would leave two stops at 1 in their listed
    // order and give red to blue.
    const struct
    {
        const char* name;
        std::string fill;
        // Colours at four sample points. At 0.256 of a run from red to blue, red is 255 x 0.744 =
        // 190 (be) and blue is 255 x 0.256 = 65 (41), which gives ffbe0041. With both stops at 0.5
        // the colour jumps there, and a sample at 0.4965 is still on the red side.
        juce::uint32 left, right, top, bottom;
    } cases[] = {
        { "solid", R"({"type":"solid","color":"#ff0000"})", 0xffff0000, 0xffff0000, 0xffff0000, 0xffff0000 },
        { "solid at half opacity",
          R"({"type":"solid","color":"ff0000ff","opacity":0.5})",
          0x800000ff,
          0x800000ff,
          0x800000ff,
          0x800000ff },
        { "none", R"({"type":"none","color":"ffff0000"})", 0, 0, 0, 0 },
        { "no type and no stops is transparent", R"({"color":"ffff0000"})", 0, 0, 0, 0 },
        { "unknown type is linear, left to right",
          R"({"type":"conic","stops":[{"position":1,"color":"ff0000ff"},{"position":0,"color":"ffff0000"}]})",
          0xffbe0041,
          0xff4100be,
          0xff80007f,
          0xff80007f },
        { "angle 90 runs top to bottom",
          R"({"type":"linear","angle":90,"stops":[{"position":0,"color":"ffff0000"},{"position":1,"color":"ff0000ff"}]})",
          0xff80007f,
          0xff80007f,
          0xffbe0041,
          0xff4100be },
        { "equal positions keep their order",
          R"({"type":"linear","stops":[{"position":0.5,"color":"ffff0000"},{"position":0.5,"color":"ff0000ff"}]})",
          0xffff0000,
          0xff0000ff,
          0xffff0000,
          0xffff0000 },
        { "a position beyond 1 is placed at 1",
          R"({"type":"linear","stops":[{"position":1.5,"color":"ff0000ff"},{"position":1,"color":"ff00ff00"},
                                        {"position":0,"color":"ffff0000"}]})",
          0xffbe4100,
          0xff41be00,
          0xff807f00,
          0xff807f00 },
        { "stop opacity",
          R"({"type":"linear","stops":[{"position":0,"color":"ffff0000","opacity":0.5}]})",
          0x80ff0000,
          0x80ff0000,
          0x80ff0000,
          0x80ff0000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = paintAll (filledRect (c.fill));
        // The linear gradient spans half the diagonal each way through the centre, so pixels 15
        // and 84 lie at 0.256 and 0.744 of it, and pixel 49 at 0.4965.
        EXPECT_TRUE (colourNear (image.getPixelAt (15, 49), c.left, 6));
        // The tolerance is wider than the default because a gradient changes from pixel to pixel,
        // while a solid fill does not.
        EXPECT_TRUE (colourNear (image.getPixelAt (84, 49), c.right, 6));
        EXPECT_TRUE (colourNear (image.getPixelAt (49, 15), c.top, 6));
        EXPECT_TRUE (colourNear (image.getPixelAt (49, 84), c.bottom, 6));
    }
}

TEST (VectorDocumentRenderer, LinearGradientSpansHalfTheDiagonal)
{
    // Black to white left to right over a 100-wide square: the gradient runs from x = 50 - 70.7
    // to 50 + 70.7, so the first pixel is 15 % of the way and the last one 85 %.
    const auto image = paintAll (
        R"([{"type":"rect","geometry":{"x":0,"y":0,"width":100,"height":100},
             "fill":{"type":"linear","stops":[{"position":0,"color":"ff000000"},{"position":1,"color":"ffffffff"}]}}])");
    // From black to white the red channel is the position itself: the centre of pixel 0 is (0.5 +
    // 20.7) / 141.4 = 0.150 of the way, about 38, and the last pixel is about 217.
    EXPECT_NEAR (image.getPixelAt (0, 50).getRed(), 0.150 * 255, 4);
    EXPECT_NEAR (image.getPixelAt (99, 50).getRed(), 0.850 * 255, 4);
}

// Group, element and fill opacities are multiplied together on the way down, so each factor of a
// half must show up exactly once in the final alpha.
TEST (VectorDocumentRenderer, OpacityMultipliesDownTheTree)
{
    const auto image = paintAll (R"([{"type":"group","opacity":0.5,"children":[
        {"type":"rect","opacity":0.5,"geometry":{"x":0,"y":0,"width":50,"height":100},"fill":{"type":"solid","color":"ffff0000"}},
        {"type":"group","opacity":0.5,"children":[
            {"type":"rect","geometry":{"x":50,"y":0,"width":50,"height":100},"fill":{"type":"solid","color":"ffff0000","opacity":0.5}}]}]}])");

    // Group 0.5 x element 0.5 = 0.25, and 0.25 x 255 is about 64, or 0x40.
    EXPECT_TRUE (colourNear (image.getPixelAt (25, 50), 0x40ff0000));
    // Outer group 0.5 x inner group 0.5 x fill 0.5 = 0.125, which is about 32, or 0x20.
    EXPECT_TRUE (colourNear (image.getPixelAt (75, 50), 0x20ff0000));
}

TEST (VectorDocumentRenderer, TintsChangeSolidFillsOnly)
{
    // The left half is a solid fill and the right half a gradient with a single stop of the same
    // grey, so one picture shows both what a tint changes and what it must leave alone.
    const auto elements = std::string (R"([
        {"type":"rect","geometry":{"x":0,"y":0,"width":50,"height":100},"fill":{"type":"solid","color":"ff808080"}},
        {"type":"rect","geometry":{"x":50,"y":0,"width":50,"height":100},
         "fill":{"type":"linear","stops":[{"position":0,"color":"ff808080"}]}}])");

    const struct
    {
        const char* name;
        float tint;
        bool toAccent;
        // A positive tint moves each channel towards white: 128 + 0.5 x 127 is about 191 (bf). A
        // negative one moves it towards black: 128 x 0.5 = 64 (40). The amount is limited to one,
        // so -3 gives plain black and does not overshoot.
        juce::uint32 solid;
    } cases[] = {
        { "no tint", 0.0f, false, 0xff808080 },           { "towards white", 0.5f, false, 0xffbfbfbf },
        { "towards black", -0.5f, false, 0xff404040 },    { "beyond one is one", -3.0f, false, 0xff000000 },
        { "towards the accent", 1.0f, true, 0xffa1e66a },
    };

    for (const auto& c : cases)
    {
        VectorDocument::RenderOptions options;
        options.tint = c.tint;
        options.tintToAccent = c.toAccent;
        const auto image = paintAll (elements, options);
        EXPECT_TRUE (colourNear (image.getPixelAt (25, 50), c.solid)) << c.name;
        // The gradient half keeps its grey under every tint, including the one towards the accent.
        EXPECT_TRUE (colourNear (image.getPixelAt (75, 50), 0xff808080)) << c.name;
    }
}

TEST (VectorDocumentRenderer, RotationTurnsElementsButNotGroups)
{
    // A bar 60 wide and 10 high about (50, 50): turned 90 degrees it stands upright.
    const auto bar = std::string (
        R"({"type":"rect","geometry":{"x":20,"y":45,"width":60,"height":10,"rotation":ROT},"fill":{"type":"solid","color":"ffffffff"}})");
    // The replacement is case-sensitive, so only the placeholder ROT changes and the "rotation"
    // property name stays intact.
    const auto withRotation = [&bar] (const char* degrees) { return juce::String (bar).replace ("ROT", degrees); };
    const auto list = [] (const juce::String& item) { return ("[" + item + "]").toStdString(); };

    // The bar covers x 20 to 80 and y 45 to 55. A quarter turn about its own centre (50, 50) swaps
    // the two ranges, which gives x = 45, y = 20, width 10 and height 60.
    EXPECT_EQ (inkBounds (paintAll (list (withRotation ("90")))), juce::Rectangle<int> (45, 20, 10, 60));
    EXPECT_EQ (inkBounds (paintAll (list (withRotation ("0")))), juce::Rectangle<int> (20, 45, 60, 10));
    // The group asks for 90 degrees, but its child must stay where an unrotated bar lies: a
    // group's rotation is not applied to its children.
    EXPECT_EQ (
        inkBounds (paintAll (list (R"({"type":"group","geometry":{"x":0,"y":0,"width":100,"height":100,"rotation":90},
                                              "children":)"
                                   + juce::String (list (withRotation ("0"))) + "}"))),
        juce::Rectangle<int> (20, 45, 60, 10));

    // Text turns about its bounds' centre as well.
    const auto text = std::string (R"([{"type":"text","geometry":{"x":0,"y":30,"width":100,"height":40,"rotation":ROT},
        "text":{"content":"WIDE","fontSize":30,"alignment":"center"}}])");
    const auto flat = inkBounds (paintAll (juce::String (text).replace ("ROT", "0").toStdString()));
    const auto turned = inkBounds (paintAll (juce::String (text).replace ("ROT", "90").toStdString()));
    // Only the proportions are compared, because the exact ink size depends on the glyph shapes: a
    // flat word is wider than high, and a turned one higher than wide.
    EXPECT_GT (flat.getWidth(), flat.getHeight());
    EXPECT_GT (turned.getHeight(), turned.getWidth());
}

TEST (VectorDocumentRenderer, SliderThumbFollowsTheValue)
{
    // Thumb 20, no track: the indicator colour marks the thumb.
    const auto slider = [] (const std::string& control)
    {
        // Track and accent are transparent, so the ink is the thumb alone and its centre can be
        // read from the ink bounds.
        return R"([{"type":"slider","geometry":{"x":40,"y":0,"width":20,"height":100},
                   "control":{"orientation":"vertical","thumbSize":20,"trackColor":"00000000","accentColor":"00000000",
                              "indicatorColor":"ffffffff",)"
               + control + "}}]";
    };

    const struct
    {
        const char* name;
        std::string control;
        // When empty, the slider falls back to the defaultValue in its JSON.
        std::optional<double> value;
        // A thumb 20 high stays inside the 100-high slider, so its centre travels from 10 to 90: y
        // = 10 + 80 x proportion. Value 5 of 0 to 10 gives 10 + 80 x 0.5 = 50. With equal bounds
        // there is no range to divide by, so the thumb goes to one end or the other.
        int thumbCentreY;
    } cases[] = {
        { "minimum at the top", R"("minimum":0,"maximum":10,"defaultValue":0)", {}, 10 },
        { "maximum at the bottom", R"("minimum":0,"maximum":10,"defaultValue":10)", {}, 90 },
        { "control value wins over the default", R"("minimum":0,"maximum":10,"defaultValue":0)", 5.0, 50 },
        { "equal bounds put a larger value at the end", R"("minimum":3,"maximum":3,"defaultValue":4)", {}, 90 },
        { "equal bounds keep the value itself at the start", R"("minimum":3,"maximum":3,"defaultValue":3)", {}, 10 },
    };

    for (const auto& c : cases)
    {
        VectorDocument::RenderOptions options;
        options.controlValue = c.value;
        EXPECT_EQ (inkBounds (paintAll (slider (c.control), options)).getCentreY(), c.thumbCentreY) << c.name;
    }

    // Horizontal: the minimum sits at the left; the accent runs from the start to the thumb.
    const auto horizontal = paintAll (
        R"([{"type":"slider","geometry":{"x":0,"y":40,"width":100,"height":20},
             "control":{"thumbSize":20,"trackThickness":4,"defaultValue":0.5,"trackColor":"ff0000ff",
                        "accentColor":"ffff0000","indicatorColor":"ffffffff"}}])");
    // Neither orientation nor range is given, so the test relies on the defaults being horizontal
    // with 0.5 in the middle. The thumb then covers x = 40 to 60, and pixel 25 lies on the accent
    // before it.
    EXPECT_TRUE (colourNear (horizontal.getPixelAt (25, 50), 0xffff0000));
    EXPECT_TRUE (colourNear (horizontal.getPixelAt (50, 50), 0xffffffff));
    // Past the thumb the bare track shows, so the accent must not run the whole length.
    EXPECT_TRUE (colourNear (horizontal.getPixelAt (75, 50), 0xff0000ff));
}

TEST (VectorDocumentRenderer, KnobIndicatorTurnsWithTheValue)
{
    // Knob of radius 50 about (50, 50): the indicator runs from 0.155 R to 0.62 R from the centre.
    const auto knob = std::string (R"([{"type":"knob","geometry":{"x":0,"y":0,"width":100,"height":100},
        "control":{"trackColor":"00000000","indicatorColor":"ffffffff","indicatorWidth":4}}])");

    const struct
    {
        double value;
        // "on" lies on the indicator and "off" where it would lie for another angle. With R = 50
        // the indicator covers distances 7.75 to 31 from the centre; (50, 30) is 20 away and (35,
        // 65) about 21, both well inside.
        juce::Point<int> on, off;
    } cases[] = {
        { 0.5, { 50, 30 }, { 50, 70 } }, // straight up
        { 0.0, { 35, 65 }, { 65, 65 } }, // -135 degrees: down and left
        { 1.0, { 65, 65 }, { 35, 65 } }, // +135 degrees: down and right
    };

    // The angle runs over 270 degrees, from -135 at value 0 through straight up at 0.5 to +135 at
    // 1.
    for (const auto& c : cases)
    {
        VectorDocument::RenderOptions options;
        options.controlValue = c.value;
        const auto image = paintAll (knob, options);
        EXPECT_GT (image.getPixelAt (c.on.x, c.on.y).getAlpha(), 128) << c.value;
        EXPECT_EQ (image.getPixelAt (c.off.x, c.off.y).getAlpha(), 0) << c.value;
        // The indicator starts 7.75 pixels out, so the centre stays empty at every angle.
        EXPECT_EQ (image.getPixelAt (50, 50).getAlpha(), 0) << c.value;
    }

    // Without a control object nothing is drawn, not even the fill.
    EXPECT_TRUE (inkBounds (paintAll (R"([{"type":"knob","geometry":{"x":0,"y":0,"width":100,"height":100},
                                          "fill":{"type":"solid","color":"ffffffff"}}])"))
                     .isEmpty());
}

TEST (VectorDocumentRenderer, HiddenElementsAndUnknownTypes)
{
    const auto elements = std::string (R"([
        {"type":"rect","visible":false,"geometry":{"x":0,"y":0,"width":50,"height":50},"fill":{"type":"solid","color":"ffffffff"}},
        {"type":"blob","geometry":{"x":50,"y":50,"width":50,"height":50},"fill":{"type":"solid","color":"ffffffff"},
         "children":[{"type":"rect","geometry":{"x":50,"y":0,"width":50,"height":50},"fill":{"type":"solid","color":"ffffffff"}}]}])");

    // The hidden rectangle is skipped, and an element of unknown type paints neither itself nor
    // its children.
    EXPECT_TRUE (inkBounds (paintAll (elements)).isEmpty());

    VectorDocument::RenderOptions options;
    // Now the hidden rectangle appears in the top left quarter. The ink ends at 50 x 50, so the
    // unknown element and its child still draw nothing: this option overrides visibility, not the
    // type.
    options.drawHidden = true;
    EXPECT_EQ (inkBounds (paintAll (elements, options)), juce::Rectangle<int> (0, 0, 50, 50));
}

//==============================================================================
const std::string fittedMetadata = R"({"artBounds":{"x":100,"y":100,"width":200,"height":100}})";

// Paints the whole document fitted into a fixed 400 x 400 area. The size sets the image only, so a
// larger image exposes paint that spills past the area on the right or below. Null levels leave
// the keys without shading.
juce::Image drawFitted (const VectorDocument& document,
                        const float* levels,
                        float glow = 0.0f,
                        float volumeTint = 0.0f,
                        float volumeValue = 0.85f,
                        int size = 400)
{
    auto image = blankImage (size, size);
    juce::Graphics g (image);
    document.drawFitted (g, arimo(), levels, { 0.0f, 0.0f, 400.0f, 400.0f }, glow, volumeTint, volumeValue);
    return image;
}

TEST (VectorDocumentRenderer, DrawFittedScalesUniformlyAndCentres)
{
    const auto document = loadDocument (
        R"([{"type":"rect","geometry":{"x":100,"y":100,"width":200,"height":100},"fill":{"type":"solid","color":"ffffffff"}},
            {"type":"rect","geometry":{"x":0,"y":0,"width":100,"height":100},"fill":{"type":"solid","color":"ffff0000"}}])",
        fittedMetadata);

    // 200 x 100 into 400 x 400: scale 2, 100 pixels free above and below, nothing outside the area.
    EXPECT_EQ (inkBounds (drawFitted (*document, nullptr, 0.0f, 0.0f, 0.85f, 500)),
               juce::Rectangle<int> (0, 100, 400, 200));
}

// The scale is the smaller of area width / art width and area height / art height. Art 4 wide
// gives 400 / 4 = 100, which is still drawn; 3.9 gives about 102.6, which is over the limit and
// leaves the picture empty. Sizes near zero end up in the same case instead of producing huge
// coordinates.
TEST (VectorDocumentRenderer, DrawFittedKeepsAbsurdGeometryInRange)
{
    const auto square = [] (const std::string& geometry)
    { return R"([{"type":"rect","geometry":)" + geometry + R"(,"fill":{"type":"solid","color":"ffff0000"}}])"; };

    const struct
    {
        const char* name;
        std::string elements;
        // "{}" carries no art bounds, so in those cases the area to fit comes from the elements
        // themselves.
        std::string metadata;
        // For the element far away, 100 x 50 scales by 4 to 400 x 200, with 100 pixels free above
        // and below. At 1e30 neither float nor double can tell x from x + 100, so its size would
        // be lost if the position were not brought into range first.
        juce::Rectangle<int> ink;
    } cases[] = {
        // A fit that magnifies more than a hundredfold draws nothing.
        { "art magnified a hundredfold",
          square (R"({"x":0,"y":0,"width":10,"height":10})"),
          R"({"artBounds":{"x":0,"y":0,"width":4,"height":4}})",
          { 0, 0, 400, 400 } },
        { "art magnified more than a hundredfold",
          square (R"({"x":0,"y":0,"width":10,"height":10})"),
          R"({"artBounds":{"x":0,"y":0,"width":3.9,"height":3.9}})",
          {} },
        { "art of no size",
          square (R"({"x":0,"y":0,"width":10,"height":10})"),
          R"({"artBounds":{"x":0,"y":0,"width":1e-30,"height":1e-30}})",
          {} },
        { "art of no height and a sliver of width",
          square (R"({"x":0,"y":0,"width":10,"height":10})"),
          R"({"artBounds":{"x":0,"y":0,"width":0.001,"height":1e-20}})",
          {} },
        { "element of no height and an enormous width", square (R"({"x":0,"y":0,"width":999999999916})"), "{}", {} },
        { "art far larger than the drawing range",
          square (R"({"x":0,"y":0,"width":1e30,"height":1e30})"),
          "{}",
          { 0, 0, 400, 400 } },
        // The one element far away is the art: drawn where the range's end puts it.
        { "element far away", square (R"({"x":1e30,"y":-1e30,"width":100,"height":50})"), "{}", { 0, 100, 400, 200 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto document = loadDocument (c.elements, c.metadata);
        // The image is as large as the area here, so an ink rectangle of 400 x 400 means that the
        // art fills it completely.
        EXPECT_EQ (inkBounds (drawFitted (*document, nullptr)), c.ink);
    }
}

TEST (VectorDocumentRenderer, KeysAreDrawnLastAndShadedByTheirLevel)
{
    // A white key and a black key with a layer, below a plate that comes later in the document.
    const auto document = loadDocument (
        R"([{"type":"group","children":[
                {"type":"rect","name":"白键 60","geometry":{"x":100,"y":100,"width":100,"height":100},"fill":{"type":"solid","color":"ffffffff"}},
                {"type":"rect","name":"黑键 61","geometry":{"x":200,"y":100,"width":50,"height":100},"fill":{"type":"solid","color":"ff000000"}},
                {"type":"rect","name":"黑键顶面","geometry":{"x":250,"y":100,"width":50,"height":100},
                 "fill":{"type":"linear","stops":[{"position":0,"color":"ff000000"}]}}]},
            {"type":"rect","name":"plate","geometry":{"x":100,"y":100,"width":200,"height":100},"fill":{"type":"solid","color":"ff00ff00"}}])",
        fittedMetadata);

    // The index is the number in a key's name, so "白键 60" takes its level from element 60. The
    // rest stay 0, which means not pressed.
    float levels[128] = {};
    // The art is scaled by 2 and moved down 100, so the white key covers x = 0 to 200, the black
    // key 200 to 300 and the layer 300 to 400. The green plate covers the same area and comes
    // later in the document; seeing the keys here proves that they are painted after it.
    const auto untinted = drawFitted (*document, nullptr);
    EXPECT_TRUE (colourNear (untinted.getPixelAt (100, 200), 0xffffffff));
    EXPECT_TRUE (colourNear (untinted.getPixelAt (250, 200), 0xff000000));

    levels[60] = 1.0f;
    levels[61] = 1.0f;
    // A full level takes white to 255 x 0.66 = 168 (a8) and lifts black to 255 x 0.52 = 133 (85).
    const auto pressed = drawFitted (*document, levels);
    EXPECT_TRUE (colourNear (pressed.getPixelAt (100, 200), 0xffa8a8a8)); // 34 % towards black
    EXPECT_TRUE (colourNear (pressed.getPixelAt (250, 200), 0xff858585)); // 52 % towards white
    EXPECT_TRUE (colourNear (pressed.getPixelAt (350, 200), 0xff000000)); // a gradient layer never lights

    // The shading is proportional to the level: half of 34 % is 17 %, and 255 x 0.83 is about 212
    // (d4).
    levels[60] = 0.5f;
    EXPECT_TRUE (colourNear (drawFitted (*document, levels).getPixelAt (100, 200), 0xffd4d4d4));
}

// The renderer recognises these parts by their ids, so the ids in this document must match the
// ones it looks for. The art is 200 x 200 and doubles in size: the glow part covers pixels 0 to 50
// across, the volume part 50 to 100, and the indicator stands 100 pixels tall above the pivot.
TEST (VectorDocumentRenderer, StatusGlowAndMasterVolume)
{
    // Art bounds centred on the indicator's pivot (132.65, 296.38), which lands on pixel (200, 200).
    const auto document = loadDocument (
        R"([{"type":"rect","id":"jv_396","geometry":{"x":32.65,"y":196.38,"width":25,"height":25},"fill":{"type":"solid","color":"ff000000"}},
            {"type":"rect","id":"jv_30","geometry":{"x":57.65,"y":196.38,"width":25,"height":25},"fill":{"type":"solid","color":"80ffffff"}},
            {"type":"path","id":"jv_31","geometry":{"x":130.65,"y":246.38,"width":4,"height":50},"fill":{"type":"solid","color":"ffffffff"},
             "nodes":[{"x":130.65,"y":246.38},{"x":134.65,"y":246.38},{"x":134.65,"y":296.38},{"x":130.65,"y":296.38}],"closed":true}])",
        R"({"artBounds":{"x":32.65,"y":196.38,"width":200,"height":200}})");

    EXPECT_TRUE (colourNear (drawFitted (*document, nullptr).getPixelAt (25, 25), 0xff000000));
    EXPECT_TRUE (colourNear (drawFitted (*document, nullptr, 1.0f).getPixelAt (25, 25), 0xffa1e66a));
    // Half a glow is halfway from black to the accent: a1e66a halves to about 517335.
    EXPECT_TRUE (colourNear (drawFitted (*document, nullptr, 0.5f).getPixelAt (25, 25), 0xff517335));

    // Volume tint 0 draws the translucent volume element once; a tint draws it again on top
    // (blending towards opaque black raises the alpha as well).
    EXPECT_TRUE (colourNear (drawFitted (*document, nullptr).getPixelAt (75, 25), 0x80ffffff));
    EXPECT_TRUE (colourNear (drawFitted (*document, nullptr, 0.0f, -1.0f).getPixelAt (75, 25), 0xff000000));

    // The indicator turns about the pivot with the volume value even without a tint: at 0.5 it
    // points straight up, at 1 it leans 135 degrees clockwise, at 0 135 degrees anticlockwise.
    const struct
    {
        float volumeValue;
        // A spot 50 pixels from the pivot, halfway along the indicator. Straight up that is (200,
        // 150); at 135 degrees both offsets are 50 / 1.414, about 35, which gives (235, 235) or
        // (165, 235).
        juce::Point<int> on;
    } cases[] = { { 0.5f, { 200, 150 } }, { 1.0f, { 235, 235 } }, { 0.0f, { 165, 235 } } };

    for (const auto& c : cases)
    {
        const auto image = drawFitted (*document, nullptr, 0.0f, 0.0f, c.volumeValue);
        // Every picture is checked at all three spots, and only its own may be lit. This also
        // catches an indicator drawn twice, once unturned and once turned. The floats are copies
        // of the same literals, so comparing them exactly is sound.
        for (const auto& other : cases)
            EXPECT_EQ (image.getPixelAt (other.on.x, other.on.y).getAlpha() > 128, other.volumeValue == c.volumeValue)
                << c.volumeValue << " at " << other.on.toString();
    }
}

//==============================================================================
TEST (VectorDocumentRenderer, TextLinesSitOnTheirBaselinesAndAlign)
{
    // The content is pasted into JSON text, so a line break has to arrive as a backslash and an n,
    // which the C++ literal spells with two backslashes. The parser turns the pair into a real
    // newline.
    const auto text = [] (const char* alignment, const char* content)
    {
        return std::string (R"([{"type":"text","geometry":{"x":10,"y":10,"width":180,"height":80},
            "fill":{"type":"solid","opacity":0.5},
            "text":{"content":")")
               + content + R"(","fontSize":20,"color":"ffffffff","alignment":")" + alignment + R"("}}])";
    };

    // The image is 200 wide because the text box reaches x = 190, past the 100 pixels that
    // paintAll uses by default.
    const auto paint = [] (const std::string& elements, const VectorDocument::RenderOptions& options = {})
    { return paintAll (*loadDocument (elements), options, 200, 100); };

    // "H" has no descender: its ink ends on the baseline y + fontSize, and its edges are the
    // glyph bounds the alignment uses (within a pixel of side bearing).
    const auto left = inkBounds (paint (text ("left", "H")));
    // The box starts at y = 10 and the font size is 20, so the baseline is at 30.
    EXPECT_NEAR (left.getBottom(), 30, 1);
    EXPECT_NEAR (left.getX(), 11, 2);

    const auto right = inkBounds (paint (text ("right", "H")));
    // The right edge of the box is 10 + 180 = 190.
    EXPECT_NEAR (right.getRight(), 190, 2);

    const auto centre = inkBounds (paint (text ("center", "H")));
    // The middle of the box is 10 + 90 = 100.
    EXPECT_NEAR (centre.getCentreX(), 100, 1);

    // The second line's baseline is 1.2 font sizes lower.
    const auto twoLines = inkBounds (paint (text ("left", "H\\nH")));
    // 10 + 20 for the first baseline and 1.2 x 20 = 24 for the line step make 54.
    EXPECT_NEAR (twoLines.getBottom(), 54, 1);

    // Text alpha takes the fill's opacity.
    const auto image = paint (text ("left", "H"));
    // Glyph edges are antialiased, so no single pixel can be relied on. The strongest alpha inside
    // the ink comes from a fully covered stem and shows the opacity itself: 0.5 x 255 is about
    // 128.
    int strongest = 0;
    for (int y = left.getY(); y < left.getBottom(); ++y)
        for (int x = left.getX(); x < left.getRight(); ++x)
            strongest = std::max (strongest, static_cast<int> (image.getPixelAt (x, y).getAlpha()));
    EXPECT_NEAR (strongest, 128, 2);

    // The override replaces the content; the marker follows the last line.
    VectorDocument::RenderOptions options;
    options.textOverride = "H";
    options.showModifiedMarker = true;
    const auto marked = inkBounds (paint (text ("left", "HHHHHHHH"), options));
    // Measured against the lone "H" from before. Reaching at least 4 pixels further shows that the
    // marker is there; staying within 20 shows that the override replaced the eight letters, which
    // would run much further.
    EXPECT_GT (marked.getRight(), left.getRight() + 4);
    EXPECT_LT (marked.getRight(), left.getRight() + 20);

    // Fit to width: a long line shrinks to the width less 20.
    options = {};
    // The options are reset first, since the override would otherwise replace the long line and
    // the marker would add to its width.
    options.fitTextToWidth = true;
    const auto fitted = inkBounds (paint (text ("left", "HHHHHHHHHHHHHHHHHHHH"), options));
    // The box is 180 wide, so the limit is 160, with one pixel allowed for antialiasing. The lower
    // bound below rules out text that shrinks more than it needs to.
    EXPECT_LE (fitted.getWidth(), 160 + 1);
    EXPECT_GT (fitted.getWidth(), 140);
}

// Here the fonts come from the look-and-feel instead of the fixed Arimo source, so the family
// named in an element has an effect on the picture.
TEST (VectorDocumentRenderer, DrawElementUsesTheLookAndFeelsFonts)
{
    zep::ZepLookAndFeel lookAndFeel;
    const auto document = loadDocument (R"([
        {"type":"text","name":"caption","geometry":{"x":0,"y":0,"width":200,"height":40},
         "text":{"content":"文字","fontSize":30,"fontFamily":"Arimo"}},
        {"type":"text","name":"light","geometry":{"x":0,"y":0,"width":200,"height":40},
         "text":{"content":"Light","fontSize":30,"fontFamily":"Noto Sans Light"}},
        {"type":"text","name":"medium","geometry":{"x":0,"y":0,"width":200,"height":40},
         "text":{"content":"Light","fontSize":30}},
        {"type":"group","name":"box","children":[{"type":"rect","name":"inner","geometry":{"x":0,"y":0,"width":50,"height":50},
         "fill":{"type":"solid","color":"ffffffff"}}]}])");

    // Draws one element by its name into a fresh image and returns its ink. An unknown name leaves
    // the image blank and gives an empty rectangle.
    const auto draw = [&] (const char* name)
    {
        auto image = blankImage (200, 50);
        juce::Graphics g (image);
        document->drawElement (g, juce::String::fromUTF8 (name), lookAndFeel, {});
        return inkBounds (image);
    };

    // Chinese text in an Arimo element still draws: the look-and-feel's fonts fall back to the
    // embedded CJK face. The two ideographs are about one font size wide each.
    const auto caption = draw ("caption");
    // Two ideographs at size 30 should span about 60 pixels. The bound of 45 is more than one of
    // them could fill, so both must have been drawn.
    EXPECT_GT (caption.getWidth(), 45);
    EXPECT_NEAR (caption.getBottom(), 30, 4);

    // The family picks the role: Noto Sans Light and Noto Sans Medium set the same word differently.
    EXPECT_NE (draw ("light"), draw ("medium"));
    // Without this check, the comparison above would also pass if the light text drew nothing at
    // all.
    EXPECT_FALSE (draw ("light").isEmpty());

    // Only root elements are found by name.
    EXPECT_TRUE (draw ("inner").isEmpty());
    // A group found by name paints its children too, so the rectangle that could not be found on
    // its own appears here as part of its parent.
    EXPECT_EQ (draw ("box"), juce::Rectangle<int> (0, 0, 50, 50));
}

} // namespace
