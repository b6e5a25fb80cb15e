#pragma once

#include "ui/panel/PrecisionKnob.h"

#include <memory>
#include <vector>

namespace zep
{
/** The basic page's tuning knob: one knob per mode of the standard-pitch input (cents, A4 Hz,
    crystal kHz, in the mode's order), of which only the current mode's is shown.
*/
class LinkedPitchKnob final : public juce::Component
{
public:
    LinkedPitchKnob (juce::RangedAudioParameter& modeParameter, std::vector<std::unique_ptr<PrecisionKnob>> knobs);

    /** Shows the knob of the current mode and refreshes every knob's text. */
    void showKnobForMode();

    int getNumKnobs() const noexcept { return static_cast<int> (knobs.size()); }
    PrecisionKnob& getKnob (int index) { return *knobs[static_cast<std::size_t> (index)]; }

    void resized() override;

private:
    juce::RangedAudioParameter& modeParameter;
    std::vector<std::unique_ptr<PrecisionKnob>> knobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkedPitchKnob)
};
} // namespace zep
