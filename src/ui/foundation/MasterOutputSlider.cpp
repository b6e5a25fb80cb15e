/*
 * Draws the master volume slider with its caption, decibel readout, two level bars and thumb.
 * Peaks arrive through setDisplayedPeaks, which stores them and requests a repaint; paint then
 * turns them into bar lengths with the same levelBarFraction that decided whether a repaint was
 * needed. The bars show the output level and the thumb the slider's value, each on its own scale.
 */
#include "ui/foundation/MasterOutputSlider.h"

namespace zep
{

namespace
{
// Bottom of the level bars. Its negation is also their span in decibels, so it must stay below
// zero.
constexpr float lowestShownLevelDb = -48.0f;
} // namespace

MasterOutputSlider::MasterOutputSlider (ZepLookAndFeel& lf)
    : juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox), lookAndFeel (lf)
{
    setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    setComponentID ("zep-master-volume");
    setName ("Master Volume");
}

juce::String MasterOutputSlider::readoutText (double decibels)
{
    // The test comes before rounding: -59.96 still reads "-60.0 dB", and only -60 itself or less
    // shows the infinity sign.
    if (decibels <= -60.0)
        return juce::String::fromUTF8 ("\xe2\x88\x92\xe2\x88\x9e dB"); // −∞ dB

    return juce::String (decibels, 1) + " dB";
}

float MasterOutputSlider::levelBarFraction (float peak) noexcept
{
    // Written as a negation so that NaN is caught along with zero and negative peaks, before the
    // logarithm.
    if (!(peak > 0.0f))
        return 0.0f;

    // A peak of 0.5 is about -6 dB, which is 42 above the floor and fills 42/48, or 0.875, of the
    // bar. Peaks above 1 stay at a full bar.
    const auto shownDb = std::max (20.0f * std::log10 (peak), lowestShownLevelDb) - lowestShownLevelDb;
    return juce::jlimit (0.0f, 1.0f, shownDb / -lowestShownLevelDb);
}

void MasterOutputSlider::setDisplayedPeaks (float left, float right)
{
    // Compared before the old peaks are overwritten, and as fractions rather than amplitudes:
    // going from 1.0 to 1.5 leaves the bar full and needs no repaint.
    const auto changed = levelBarFraction (left) != levelBarFraction (displayedPeaks[0])
                         || levelBarFraction (right) != levelBarFraction (displayedPeaks[1]);
    displayedPeaks[0] = left;
    displayedPeaks[1] = right;

    if (changed)
        repaint();
}

void MasterOutputSlider::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth(), height = (float) getHeight();
    // One design unit, 1 pixel at a height of 34; the vertical positions and text size below are
    // multiples of it.
    const auto m = height / 34.0f;
    const auto innerWidth = std::max (width - 4.0f * m, 0.0f);

    g.setFont (lookAndFeel.makeFont (ZepLookAndFeel::arimo, false, false, 11.0f * m));
    const juce::Rectangle<float> textRow (2.0f * m, 2.0f * m, innerWidth, std::max (12.0f * m, 0.0f));

    g.setColour (juce::Colour (0xffaeb5bd));
    g.drawText (translateUiText ("Master", lookAndFeel.language), textRow, juce::Justification::centredLeft, true);

    const auto value = getValue();
    g.setColour (juce::Colour (0xfff3f1ec));
    g.drawText (readoutText (value), textRow, juce::Justification::centredRight, true);

    // From 19 units down to 2 units above the bottom edge: 30 + 2 - 19 = 13 units.
    const auto trackHeight = std::max (std::max (height - 4.0f * m, 0.0f) + 2.0f * m - 19.0f * m, 0.0f);
    g.setColour (juce::Colour (0xff14181d));
    g.fillRoundedRectangle (2.0f * m, 19.0f * m, innerWidth, trackHeight, trackHeight / 2.0f);

    const auto barArea = std::max (innerWidth - 6.0f * m, 0.0f);
    // The gradient spans the whole bar area, not the filled part, so a colour belongs to a level:
    // a short bar shows only the darker left end.
    juce::ColourGradient gradient (
        juce::Colour (0xff844542), 5.0f * m, 0.0f, juce::Colour (0xffef514b), 5.0f * m + barArea, 0.0f, false);
    gradient.addColour (0.72, juce::Colour (0xffc54440));

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto y = (channel == 0 ? 21.0f : 26.0f) * m;
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (
            5.0f * m, y, std::max (levelBarFraction (displayedPeaks[channel]) * barArea, 0.0f), 3.0f * m, m);
    }

    // The position comes from the slider's own value mapping, so the thumb follows the attached
    // parameter's normalisation instead of a linear decibel scale.
    const auto thumbX = (float) getPositionOfValue (value);
    const auto thumbDiameter = 10.0f * m;
    g.setColour (juce::Colour (0xfff3f1ec));
    g.fillEllipse (thumbX - thumbDiameter / 2.0f,
                   19.0f * m + trackHeight / 2.0f - thumbDiameter / 2.0f,
                   thumbDiameter,
                   thumbDiameter);
}

} // namespace zep
