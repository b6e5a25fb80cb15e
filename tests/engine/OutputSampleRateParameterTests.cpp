/*
 * Checks how the output sample rate parameter turns rates into text and typed text into rates.
 * Values pass through the normalised 0 to 1 range in both directions, and parsing also depends on
 * the host's rate and on the rate currently set.
 */
#include "engine/OutputSampleRateParameter.h"

#include <gtest/gtest.h>

namespace
{
constexpr int follow = zep::OutputSampleRateParameter::followRate;

int rateOf (const zep::OutputSampleRateParameter& parameter, float normalised)
{
    // Rounding removes the small float error left by the trip through the 0 to 1 range.
    return juce::roundToInt (parameter.convertFrom0to1 (normalised));
}
} // namespace

TEST (OutputSampleRateParameter, ShowsFollowOrTheRateInHertz)
{
    zep::OutputSampleRateParameter parameter ("reducerSampleRateHz");

    const struct
    {
        int rate;
        const char* text;
    } cases[] = { { 192000, "Follow project" }, { 24000, "24000 Hz" }, { 4000, "4000 Hz" }, { 191999, "191999 Hz" } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.rate);
        // The second argument is a maximum length, yet the full text is expected, so the limit of
        // 3 does not shorten it.
        EXPECT_EQ (parameter.getText (parameter.convertTo0to1 (static_cast<float> (testCase.rate)), 3), testCase.text);
    }

    EXPECT_EQ (parameter.getCurrentValueAsText(), "24000 Hz");
}

TEST (OutputSampleRateParameter, ParsesTypedRatesAgainstTheHostRate)
{
    // A typed rate at or above the host's means follow, unless it rounds to the rate already set:
    // 48000 at a 48000 host follows from 24000 but stays when 48000 is current. Rates below 4000,
    // and text without a number, give 4000.
    const struct
    {
        const char* text;
        double hostRate;
        int currentRate;
        int expectedRate;
    } cases[] = {
        { "Follow", 48000.0, 24000, follow },
        { "  FOLLOW the host ", 48000.0, 24000, follow },
        { "跟随工程", 48000.0, 24000, follow },
        { "プロジェクトに追従", 48000.0, 24000, follow },
        { "ホストに追従", 48000.0, 24000, follow },
        { "44.1k", 48000.0, 24000, 44100 },
        { "22050 Hz", 48000.0, 24000, 22050 },
        { "48000", 48000.0, 24000, follow },
        { "48000", 48000.0, 48000, 48000 }, // an explicit rate already set stays set
        { "48000.4", 48000.0, 48000, 48000 },
        { "96000", 48000.0, 48000, follow },
        { "100", 48000.0, 24000, 4000 },
        { "abc", 48000.0, 24000, 4000 },
        { "1e9", 48000.0, 24000, follow },
        { "12000.5", 48000.0, 24000, 12001 }, // halves away from zero
        { "4001", 2000.0, 24000, follow }, // a host below 4001 Hz still leaves room for 4000
        { "4000", 2000.0, 24000, 4000 },
        { "191000", 500000.0, 24000, 191000 }, // the threshold never exceeds the follow value
        { "192000", 500000.0, 24000, follow },
    };

    for (const auto& testCase : cases)
    {
        // The texts hold Chinese and Japanese characters, so they are decoded explicitly as UTF-8.
        SCOPED_TRACE (juce::String (juce::CharPointer_UTF8 (testCase.text)) + " at "
                      + juce::String (testCase.hostRate));
        zep::OutputSampleRateParameter parameter ("reducerSampleRateHz");
        parameter.hostSampleRate = testCase.hostRate;
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (static_cast<float> (testCase.currentRate)));
        // The expected result depends on the current rate, so the case stops here if that rate was
        // not stored exactly.
        ASSERT_EQ (parameter.get(), testCase.currentRate);

        // The parsed result is a normalised value, which rateOf turns back into hertz.
        const auto normalised = parameter.getValueForText (juce::String (juce::CharPointer_UTF8 (testCase.text)));
        EXPECT_EQ (rateOf (parameter, normalised), testCase.expectedRate);
    }
}
