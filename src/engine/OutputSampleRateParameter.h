#pragma once

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
/** The DAC sample-rate parameter: an integer rate of 4000..192000 Hz where 192000 means "follow the
    host rate". It shows and parses the rate in its own way, so that a typed rate at or above the
    host rate selects follow while an explicit rate that is already set stays set. The control
    panel recognises this class to step and display the rate.
*/
class OutputSampleRateParameter final : public juce::AudioParameterInt
{
public:
    static constexpr int minimumRate = 4000;
    static constexpr int followRate = 192000;
    static constexpr int defaultRate = 24000;

    explicit OutputSampleRateParameter (const juce::String& parameterId);

    /** The host's current sample rate, written whenever the processor is prepared and read by the
        parsing below and by the control panel on other threads.
    */
    std::atomic<double> hostSampleRate{ 44100.0 };

    /** True for a trimmed, lower-case text that asks to follow the host rate: one containing
        "follow", or its Chinese or Japanese words.
    */
    static bool asksToFollow (const juce::String& trimmedLowerCaseText);

    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    float normalisedForRate (int rate) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputSampleRateParameter)
};
} // namespace zep
