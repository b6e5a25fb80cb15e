/*
 * Converts the DAC rate between its integer value, display text and the normalised 0 to 1 value.
 * The top of the range, 192000, doubles as the follow setting, so parsing returns 1.0 to select
 * it. Typed text is tested for follow words first, then read as a number and compared with the
 * host rate held in an atomic.
 */
#include "engine/OutputSampleRateParameter.h"

#include "engine/LeadingNumber.h"
#include "engine/ParameterSnapshot.h"

#include <cmath>

namespace zep
{
OutputSampleRateParameter::OutputSampleRateParameter (const juce::String& parameterId)
    : juce::AudioParameterInt (juce::ParameterID{ parameterId, 1 },
                               "DAC Sample Rate",
                               minimumRate,
                               followRate,
                               defaultRate)
{
}

float OutputSampleRateParameter::normalisedForRate (int rate) const
{
    return getNormalisableRange().convertTo0to1 (static_cast<float> (rate));
}

bool OutputSampleRateParameter::asksToFollow (const juce::String& trimmedLowerCaseText)
{
    if (trimmedLowerCaseText.contains ("follow"))
        return true;

    for (const auto* followWord : { u8"跟随工程", u8"プロジェクトに追従", u8"ホストに追従" })
        if (trimmedLowerCaseText == juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (followWord))))
            return true;

    return false;
}

juce::String OutputSampleRateParameter::getText (float normalisedValue, int) const
{
    const auto rate = getNormalisableRange().convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue));

    if (rate >= static_cast<float> (followRate))
        return "Follow project";

    return juce::String (static_cast<int> (roundHalfAwayFromZero (rate))) + " Hz";
}

float OutputSampleRateParameter::getValueForText (const juce::String& text) const
{
    const auto trimmed = text.trim().toLowerCase();

    if (asksToFollow (trimmed))
        return 1.0f;

    auto value = readLeadingNumber (trimmed.toStdString());

    // "44.1k" and "44.1 kHz" both become 44100.
    if (trimmed.containsChar ('k'))
        value *= 1000.0;

    if (!std::isfinite (value))
        return 1.0f;

    const auto host = hostSampleRate.load (std::memory_order_relaxed);
    // The floor of 4001 keeps 4000 selectable as an explicit rate even when the host rate is lower
    // or zero.
    const auto threshold = host < 4001.0 ? 4001.0 : juce::jmin (host, static_cast<double> (followRate));

    if (value >= threshold)
    {
        // Re-entering the explicit rate already set keeps it: with the host at 44100, "48000"
        // stays 48000 if that is current, but selects follow from 24000.
        const auto current = static_cast<double> (get());

        if (current <= followRate - 1 && std::abs (value - current) < 0.5)
            return normalisedForRate (static_cast<int> (current));

        return 1.0f;
    }

    // A typed 2000 is raised to 4000.
    const auto rate = juce::jmax (static_cast<double> (minimumRate), roundHalfAwayFromZero (value));
    return normalisedForRate (static_cast<int> (rate));
}
} // namespace zep
