/*
 * Keeps a stack of knobs on identical bounds and switches between them by visibility alone; they
 * are added hidden, so one appears only after showKnobForMode() has run.
 */
#include "ui/panel/LinkedPitchKnob.h"

#include "ui/panel/ParameterValueText.h"

namespace zep
{
LinkedPitchKnob::LinkedPitchKnob (juce::RangedAudioParameter& mode,
                                  std::vector<std::unique_ptr<PrecisionKnob>> modeKnobs)
    : modeParameter (mode), knobs (std::move (modeKnobs))
{
    // The parent only refers to its children; the vector keeps owning them.
    for (auto& knob : knobs)
        addChildComponent (*knob);
}

void LinkedPitchKnob::showKnobForMode()
{
    const auto count = getNumKnobs();
    const auto index = nearestChoiceIndex (modeParameter.getValue(), count);

    for (int i = 0; i < count; ++i)
        knobs[static_cast<std::size_t> (i)]->setVisible (i == index);

    for (auto& knob : knobs)
        knob->refreshText (false);
}

void LinkedPitchKnob::resized()
{
    for (auto& knob : knobs)
        knob->setBounds (getLocalBounds());
}
} // namespace zep
