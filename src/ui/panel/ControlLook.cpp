/*
 * Shared drawing and conversion helpers for the controls: translated text, the text font, choice
 * boxes, and number handling for layout and drawing. paintControlChoiceBox derives its proportions
 * from the height and hands the actual painting to paintChoiceBox.
 */
#include "ui/panel/ControlLook.h"

#include "ui/foundation/UiLanguage.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include "ui/panel/ParameterValueText.h"

#include <cmath>

namespace zep
{
juce::String translateForLook (const ZepLookAndFeel& lookAndFeel, const juce::String& english)
{
    return translateUiText (english, lookAndFeel.language);
}

juce::Font makeControlFont (ZepLookAndFeel& lookAndFeel, float height)
{
    return lookAndFeel.makeFont (2, false, false, height);
}

void paintChoiceBox (juce::Graphics& g,
                     juce::Rectangle<float> bounds,
                     const juce::String& text,
                     const juce::Font& font,
                     float sideMargin,
                     float minimumHorizontalScale,
                     float chevronX,
                     float chevronScale)
{
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    // Only the width and height of the bounds are used, so the graphics origin must already be at
    // the control's top left corner.
    const juce::Rectangle<float> box (2.0f, 2.0f, w - 4.0f, h - 4.0f);

    g.setColour (ControlColours::controlFace);
    g.fillRoundedRectangle (box, 2.5f);
    g.setColour (ControlColours::border);
    g.drawRoundedRectangle (box, 2.5f, 1.0f);

    g.setColour (ControlColours::mainText);
    g.setFont (font);
    g.drawFittedText (
        text,
        juce::Rectangle<float> (sideMargin, 2.0f, juce::jmax (0.0f, w - 2.0f * sideMargin), juce::jmax (0.0f, h - 4.0f))
            .toNearestInt(),
        juce::Justification::centred,
        1,
        minimumHorizontalScale);

    // The chevron is centred on half the height; with chevronX 100 and a scale of 1 it runs from
    // 96.5 to 103.5 and is 4 pixels high.
    const auto y0 = h / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (chevronX - 3.5f * chevronScale, y0 - 2.0f * chevronScale);
    chevron.lineTo (chevronX, y0 + 2.0f * chevronScale);
    chevron.lineTo (chevronX + 3.5f * chevronScale, y0 - 2.0f * chevronScale);
    g.setColour (ControlColours::secondaryText);
    g.strokePath (chevron, juce::PathStrokeType (1.1f));
}

void paintControlChoiceBox (juce::Graphics& g,
                            juce::Rectangle<float> bounds,
                            const juce::String& text,
                            ZepLookAndFeel& lookAndFeel)
{
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    // A box 14 pixels high gives s = 0.5, hence margins of 9.5 and a font of 5.74; from 28 pixels
    // up s stays at 1.
    const auto s = juce::jmin (1.0f, h / 28.0f);

    paintChoiceBox (g,
                    bounds,
                    text,
                    makeControlFont (lookAndFeel, juce::jlimit (5.5f, 14.0f, 0.41f * h)),
                    19.0f * s,
                    0.72f,
                    w - 2.0f - 10.0f * s,
                    s);
}

// Ties go to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4.
int roundLayoutValue (double value) noexcept { return static_cast<int> (roundHalfToEven (value)); }

// Both infinities also give 0, since the finite test comes before the clamp.
float drawableNormalised (float normalised) noexcept
{
    return std::isfinite (normalised) ? juce::jlimit (0.0f, 1.0f, normalised) : 0.0f;
}
} // namespace zep
