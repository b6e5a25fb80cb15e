#pragma once

#include "ui/foundation/ZepLookAndFeel.h"

namespace zep
{

/** The master volume control of the instrument page: a horizontal slider over the parameter
    masterOutputDb (-60 to +6 dB, 0 dB at 0.85 of its length through the parameter's own
    normalisation, given by the editor's slider attachment), drawn with its caption, its value in
    decibels, the two output level bars and a round thumb.

    It sets itself up as the page uses it: no text box, double-click or Alt-click back to 0 dB,
    component id "zep-master-volume", name "Master Volume". Pointer handling is the framework
    slider's own. */
class MasterOutputSlider : public juce::Slider
{
public:
    explicit MasterOutputSlider (ZepLookAndFeel& lookAndFeel);

    void paint (juce::Graphics& g) override;

    /** The output peaks, left and right, as linear amplitudes (1 = full scale); the editor's timer
        writes both through setDisplayedPeaks. */
    float displayedPeaks[2]{ 0.0f, 0.0f };

    /** Stores both peaks and repaints only when a level bar they draw changes, so a silent output
        costs no painting. */
    void setDisplayedPeaks (float left, float right);

    /** "−∞ dB" (U+2212, U+221E) at -60 dB and below, else the value with one decimal and " dB". */
    static juce::String readoutText (double decibels);

    /** The filled part of a level bar for a peak: its level in dB, clamped to -48..0, over 48 dB. */
    static float levelBarFraction (float peak) noexcept;

private:
    ZepLookAndFeel& lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterOutputSlider)
};

} // namespace zep
