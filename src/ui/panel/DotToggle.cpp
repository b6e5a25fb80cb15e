/*
 * Draws a round lamp that switches a parameter on and off when the mouse button is released. In
 * mode 0 the parameter is a plain switch split at 0.5; in mode 1 one choice counts as off, and the
 * last other choice is remembered so that the next click restores it. Painting and clicking both
 * read the state from the parameter through isOn.
 */
#include "ui/panel/DotToggle.h"

#include "ui/panel/ControlActions.h"
#include "ui/panel/ParameterValueText.h"

namespace zep
{
// The parameter is held by reference, so it must outlive the toggle.
DotToggle::DotToggle (juce::RangedAudioParameter& parameterToSwitch, int mode)
    : parameter (parameterToSwitch), choiceMode (mode)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

int DotToggle::choiceCount() const { return parameter.getAllValueStrings().size(); }

bool DotToggle::isOn() const
{
    if (choiceMode == 0)
        return parameter.getValue() >= 0.5f;

    const auto count = choiceCount();
    // With fewer than two choices there is nothing to switch between, and the toggle counts as on.
    return count < 2 || nearestChoiceIndex (parameter.getValue(), count) != offChoice;
}

void DotToggle::mouseUp (const juce::MouseEvent&)
{
    // Runs before the value is written, while isOn still reports the old state.
    if (!isOn() && onSwitchOn)
        onSwitchOn();

    float value = 0.0f;

    if (choiceMode == 1)
    {
        const auto count = choiceCount();

        if (count >= 2)
        {
            const auto current = nearestChoiceIndex (parameter.getValue(), count);

            // Remembered at click time, so a choice made elsewhere is also restored later.
            if (current != offChoice)
                lastOnIndex = current;

            const auto target = isOn() ? offChoice : juce::jlimit (0, count - 1, lastOnIndex);
            // Choice indices map evenly onto 0..1: with four choices, index 2 becomes 2/3. The
            // count check above keeps the divisor from being 0.
            value = static_cast<float> (target) / static_cast<float> (count - 1);
        }
    }
    else
    {
        value = parameter.getValue() >= 0.5f ? 0.0f : 1.0f;
    }

    setInsideGesture (parameter, value);
    repaint();
}

void DotToggle::paint (juce::Graphics& g)
{
    // The dot follows the shorter side less 3 pixels, but never shrinks below 9.
    const auto d = juce::jmax (9.0f, static_cast<float> (juce::jmin (getWidth(), getHeight())) - 3.0f);
    const auto circle = juce::Rectangle<float> (d, d).withCentre (getLocalBounds().toFloat().getCentre());
    const auto on = isOn();

    if (on)
    {
        const auto glowArea = circle.expanded (2.0f);
        // The radial gradient reaches full transparency at the glow's edge, so no rim shows.
        juce::ColourGradient glow (juce::Colour (0x4ce34a46),
                                   circle.getCentre(),
                                   juce::Colours::transparentBlack,
                                   { circle.getCentreX(), glowArea.getBottom() },
                                   true);
        glow.addColour (0.52, juce::Colour (0x24e34a46));
        g.setGradientFill (glow);
        g.fillEllipse (glowArea);
    }

    g.setColour (juce::Colour (0xff12161b));
    g.fillEllipse (circle);
    g.setColour (juce::Colour (0xff3b424b));
    g.drawEllipse (circle, 0.8f);

    // Taking 0.27 d off each side leaves a lamp 0.46 d wide inside the dark ring.
    const auto inner = circle.reduced (0.27f * d);

    if (on)
    {
        g.setColour (juce::Colour (0xffed504b));
        g.fillEllipse (inner);
        g.setColour (juce::Colour (0x6bff7772));
        g.drawEllipse (inner.reduced (0.45f), 0.75f);
    }
    else
    {
        g.setColour (juce::Colour (0xff30363e));
        g.fillEllipse (inner);
        g.setColour (juce::Colour (0xff454c55));
        g.drawEllipse (inner, 0.8f);
    }
}
} // namespace zep
