#pragma once

#include "ui/panel/PrecisionKnob.h"

namespace zep
{
/** A parameter page's knob: a formatted precision knob with the row's caption drawn over it.
    The captions "Attack", "Decay", "Sustain" and "Release" give the compact form. Everything the
    page's row needs is set up here.
*/
class AdvancedKnob final : public juce::Component
{
public:
    AdvancedKnob (juce::AudioProcessorParameter& parameter,
                  ZepLookAndFeel& lookAndFeel,
                  const juce::String& parameterId,
                  const juce::String& caption);

    PrecisionKnob& getKnob() noexcept { return knob; }
    bool isCompact() const noexcept { return compact; }

    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;

private:
    PrecisionKnob knob;
    ZepLookAndFeel& lookAndFeel;
    juce::String caption;
    bool compact;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedKnob)
};
} // namespace zep
