#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zep
{

/** The font shrunk so that one line of text fits a width: the text's whole extent (white space
    included) is measured and the height scaled by width / extent × 0.995, at most three times.
    A text that already fits, or has no extent, keeps the font; a width of 0 or less counts as
    0.01. */
juce::Font fitFontToWidth (juce::Font font, const juce::String& text, float width);

/** Draws one line of text in an area with the font fitted to the area's width (no ellipsis). */
void drawTextFittedToWidth (juce::Graphics& g,
                            const juce::String& text,
                            juce::Font font,
                            juce::Colour colour,
                            juce::Justification justification,
                            juce::Rectangle<float> area);

} // namespace zep
