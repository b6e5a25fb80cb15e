/*
 * Draws a section tab whose text and underline scale with its height and change colour with the
 * button's toggle state.
 */
#include "ui/panel/SectionTab.h"

#include "ui/panel/ControlLook.h"

namespace zep
{
ProductControlPanel::ParameterPage::SectionTab::SectionTab (const juce::String& caption,
                                                            ZepLookAndFeel& sharedLookAndFeel)
    : juce::Button (caption), lookAndFeel (sharedLookAndFeel)
{
}

void ProductControlPanel::ParameterPage::SectionTab::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Sizes are designed for a height of 37: at 74 the factor is 2, giving 26-point text and a
    // 4-pixel underline.
    const auto t = static_cast<float> (h) / 37.0f;
    const auto on = getToggleState();

    if (highlighted)
        g.fillAll (juce::Colour (0xff272e35));

    g.setColour (on ? ControlColours::mainText : ControlColours::secondaryText);
    g.setFont (makeControlFont (lookAndFeel, 13.0f * t));
    g.drawText (translateForLook (lookAndFeel, getName()),
                juce::Rectangle<int> (0, 0, w, juce::jmax (0, h - 6)),
                juce::Justification::centred,
                true);

    // At least one pixel, so the line does not vanish on a very small tab.
    const auto underline = juce::jmax (1, roundLayoutValue (2.0 * t));
    g.setColour (on ? ControlColours::accent : ControlColours::border);
    g.fillRect (0, h - underline, w, underline);
}
} // namespace zep
