/*
 * Draws a flat button back to front, with the press taking precedence over the hover for the fill,
 * and the toggle state choosing the strip and the text colour.
 */
#include "ui/panel/NavigationButton.h"

#include "ui/panel/ControlLook.h"

namespace zep
{
ProductControlPanel::NavigationButton::NavigationButton (const juce::String& caption, ZepLookAndFeel& sharedLookAndFeel)
    : juce::Button (caption), lookAndFeel (sharedLookAndFeel)
{
}

void ProductControlPanel::NavigationButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto on = getToggleState();

    g.fillAll (juce::Colour (down ? 0xff2d3035 : highlighted ? 0xff25282d : 0xff181c21));
    g.setColour (ControlColours::border);
    g.drawRect (getLocalBounds(), 1);

    if (on)
    {
        // Integer division gives a 3 pixel strip at height 42 and a floor of 2 pixels below that.
        g.setColour (ControlColours::accent);
        g.fillRect (0, 0, w, juce::jmax (2, h / 14));
    }

    g.setColour (on ? ControlColours::mainText : ControlColours::secondaryText);
    // A height of 30 gives a font size of 11.7; from about 36 it stays at 14.
    g.setFont (makeControlFont (lookAndFeel, juce::jlimit (9.0f, 14.0f, static_cast<float> (h) * 0.39f)));
    g.drawFittedText (translateForLook (lookAndFeel, getName()),
                      5,
                      3,
                      juce::jmax (0, w - 10),
                      juce::jmax (0, h - 6),
                      juce::Justification::centred,
                      1,
                      0.75f);
}
} // namespace zep
