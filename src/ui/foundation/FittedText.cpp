/*
 * Shrinks a font until one line of text fits a width, then draws the line with it.
 */
#include "ui/foundation/FittedText.h"

namespace zep
{

namespace
{
// The huge limit keeps the line from being cut, so its full extent is measured.
float lineExtent (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement arrangement;
    arrangement.addCurtailedLineOfText (font, text, 0.0f, 0.0f, 1.0e10f, false);
    return arrangement.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

juce::Font fitFontToWidth (juce::Font font, const juce::String& text, float width)
{
    const auto target = std::max (width, 0.01f);

    // Extent need not follow height exactly, hence the new measurement each time. Height 20 with
    // extent 200 and width 100 becomes 20 × 100 / 200 × 0.995 = 9.95.
    for (int scaling = 0; scaling < 3; ++scaling)
    {
        const auto extent = lineExtent (font, text);
        if (extent <= width || extent <= 0.0f)
            break;

        font.setHeight (font.getHeight() * target / extent * 0.995f);
    }

    return font;
}

void drawTextFittedToWidth (juce::Graphics& g,
                            const juce::String& text,
                            juce::Font font,
                            juce::Colour colour,
                            juce::Justification justification,
                            juce::Rectangle<float> area)
{
    g.setColour (colour);
    g.setFont (fitFontToWidth (std::move (font), text, area.getWidth()));
    g.drawText (text, area, justification, false);
}

} // namespace zep
