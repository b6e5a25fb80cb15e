#pragma once

#include "ui/panel/DotToggle.h"
#include "ui/panel/LinkedPitchKnob.h"
#include "ui/panel/PrecisionChoice.h"
#include "ui/panel/PrecisionKnob.h"
#include "ui/panel/ProductControlPanel.h"
#include "ui/panel/SpeakerPairChoice.h"

#include <array>

namespace zep
{
/** The panel's first page: three boxes, "Pitch" (how the standard pitch is entered and its
    value), "Velocity" (on/off, curve, sensitivity) and "Speaker" (on/off, speaker pair, mix).
    Its refresh does nothing while none of its ten parameters changed. */
class ProductControlPanel::BasicPage final : public ProductControlPanel::PageBase
{
public:
    BasicPage (juce::AudioProcessorValueTreeState& parameters,
               ZepLookAndFeel& lookAndFeel,
               SpeakerPairProvider speakerPairs);
    ~BasicPage() override;

    void refreshFromParameters() override;
    void pageShown() override {}
    void pageAboutToHide() override {}
    bool wantsVoiceTraces() override { return false; }
    void setAmplitudeEnvelopeModel (std::int32_t) override {}

    /** The page's three boxes at its current size, left to right. */
    std::array<juce::Rectangle<int>, 3> boxBounds() const;

    PrecisionChoice& getPitchModeChoice() noexcept { return pitchModeChoice; }
    LinkedPitchKnob& getPitchTuneKnob() noexcept { return pitchTuneKnob; }
    DotToggle& getVelocityToggle() noexcept { return velocityToggle; }
    PrecisionChoice& getVelocityCurveChoice() noexcept { return velocityCurveChoice; }
    PrecisionKnob& getVelocitySensitivityKnob() noexcept { return velocitySensitivityKnob; }
    DotToggle& getSpeakerToggle() noexcept { return speakerToggle; }
    SpeakerPairChoice& getSpeakerPairChoice() noexcept { return speakerPairChoice; }
    PrecisionKnob& getSpeakerMixKnob() noexcept { return speakerMixKnob; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct CachedValues
    {
        std::array<float, 10> values{};
        bool valid = false;
    };

    juce::AudioProcessorValueTreeState& parameters;
    CachedValues cachedValues;
    ZepLookAndFeel& lookAndFeel;
    PrecisionChoice pitchModeChoice;
    LinkedPitchKnob pitchTuneKnob;
    DotToggle velocityToggle;
    PrecisionChoice velocityCurveChoice;
    PrecisionKnob velocitySensitivityKnob;
    DotToggle speakerToggle;
    SpeakerPairChoice speakerPairChoice;
    PrecisionKnob speakerMixKnob;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicPage)
};
} // namespace zep
