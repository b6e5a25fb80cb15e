/*
 * Exercises the functions that turn a parameter's current value into display text, read typed text
 * back, and step a value by mouse wheel. The formatting and wheel tests first store a value in the
 * host's parameter, then pass that parameter and its id to the function, which looks at the stored
 * value. Parsing and stepping return an optional normalised value between 0 and 1, which the tests
 * convert to real units before comparing in most places. An empty optional means the input gave no
 * value. Stepping also carries a caller-owned accumulator from one wheel event to the next, and it
 * leaves the parameter itself unchanged, so a caller has to write the result back before stepping
 * again.
 */
#include "ui/panel/ParameterValueText.h"

#include "engine/OutputSampleRateParameter.h"
#include "fixtures/ParameterTreeHost.h"

#include "support/Utf8Text.h"
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace
{
using zep::test::utf8;

// GoogleTest builds a new fixture for each test, so values and host rates set in one test do not
// reach another. Within a test the host is shared by all table rows, so a row has to set its own
// starting value.
class ParameterValueTextTest : public ::testing::Test
{
protected:
    zep::test::ParameterTreeHost host;

    juce::RangedAudioParameter& parameter (const char* id) { return host.getParameter (id); }

    // Gives the reducer rate parameter a host rate before it is used, because parsing and stepping
    // of that parameter depend on the rate. The cast to a reference throws std::bad_cast if the
    // parameter is of another type, so a wrong type stops the test instead of leaving the rate
    // unset.
    juce::RangedAudioParameter& sampleRate (double hostRate)
    {
        auto& rate = parameter ("reducerSampleRateHz");
        dynamic_cast<zep::OutputSampleRateParameter&> (rate).hostSampleRate = hostRate;
        return rate;
    }
};

/** A parameter outside the ranged family, as a host-side wrapper might present. */
class UnrangedParameter final : public juce::AudioProcessorParameter
{
public:
    float getValue() const override { return 0.25f; }
    void setValue (float) override {}
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int) const override { return "Unranged"; }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String&) const override { return 0.0f; }

    // Ignores the value and cuts the text at maximumLength, so the length of the formatted result
    // shows which limit the caller asked for.
    juce::String getText (float, int maximumLength) const override
    {
        return juce::String ("A text longer than any of the limits").substring (0, maximumLength);
    }
};
} // namespace

// Membership depends on the id as a whole, not on a word within it: filterVelocityMinimumPercent
// is refused despite its name. A percent parameter stores a fraction, so 0.5 is shown as 50.0%.
TEST_F (ParameterValueTextTest, PercentParametersAreExactlyTheFractionsShownTimesHundred)
{
    for (const auto* id : { "envelopeDecayKneeRatio",
                            "envelopeDecayKneeLevel",
                            "sustain",
                            "envelopeReleaseMinimumLevel",
                            "filterEnvelopeDecayKneeRatio",
                            "filterEnvelopeDecayKneeLevel",
                            "filterEnvelopeSustain",
                            "filterEnvelopeReleaseMinimumLevel",
                            "reverbDryWet",
                            "reverbRoomSize",
                            "reverbDamping",
                            "reverbWidth",
                            "irDistanceMix",
                            "irWet",
                            "saturationMix",
                            "lfoAmd",
                            "preDacGain" })
        EXPECT_TRUE (zep::isPercentParameter (id)) << id;

    // Near misses that have to fail: a different capital letter, a trailing space and an empty id
    // show that the match is exact, without trimming or case folding.
    for (const auto* id : { "Sustain", "filterVelocityMinimumPercent", "attackMs", "", "sustain " })
        EXPECT_FALSE (zep::isPercentParameter (id)) << id;
}

TEST_F (ParameterValueTextTest, FormatsEveryRule)
{
    // Words replace numbers at special values of certain parameters. A headroom of 0 reads "Off"
    // while -0.1 reads "-0.1 dB", and a reducer rate of 192000 reads "Follow project". Zero alone
    // is not enough, since irDistanceMix at 0 still reads "0.0%". Fractions are multiplied by a
    // hundred with one decimal (0.123 gives "12.3%"), whereas filterKeyTrackingPercent already
    // holds percent and keeps two decimals (12.5 gives "12.50%").
    const struct
    {
        const char* id;
        float real;
        const char* text;
    } cases[] = {
        { "reducerSampleRateHz", 192000.0f, "Follow project" },
        { "reducerSampleRateHz", 24000.0f, "24000 Hz" },
        { "dacHeadroomDb", 0.0f, "Off" },
        { "dacHeadroomDb", -0.1f, "-0.1 dB" },
        { "dacAnalogCutoffHz", 0.0f, "Off" },
        { "dacAnalogCutoffHz", 10.0f, "10.00 Hz" },
        { "envelopeQuantizationLevels", 0.0f, "Continuous" },
        { "envelopeQuantizationLevels", 4.0f, "4" },
        { "lfoPitchQuantizationCents", 0.0f, "Continuous" },
        { "sustain", 0.5f, "50.0%" },
        { "preDacGain", 0.123f, "12.3%" },
        { "irDistanceMix", 0.0f, "0.0%" },
        { "attackMs", 12.34f, "12.3 ms" },
        { "filterCutoffHz", 1000.0f, "1000.00 Hz" },
        { "standardPitchCrystalKHz", 32000.0f, "32000.00 Hz" },
        { "masterGainDb", -6.0f, "-6.0 dB" },
        { "saturationDriveDb", 6.0f, "6.0 dB" },
        { "filterKeyTrackingPercent", 12.5f, "12.50%" },
        { "reducerPostFilterCutoffPercent", 150.0f, "150.00%" },
        { "reducerBitDepth", 12.0f, "12 bit" },
        { "sampleBitDepth", 16.0f, "16 bit" },
        { "lfoPmdCents", 25.0f, "25.00 cents" },
        { "lfoPitchQuantizationCents", 100.0f, "100 cents" },
        { "polyphony", 24.0f, "24" },
        { "filterQ", 0.7f, "0.70" },
        { "velocityExponent", 2.0f, "2.00" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.id) + " at " + juce::String (testCase.real));
        // The formatter takes no value argument, so the value has to be in the parameter before
        // the call.
        host.setValue (testCase.id, testCase.real);
        EXPECT_EQ (zep::formatParameterValue (parameter (testCase.id), testCase.id), testCase.text);
    }
}

// Without a range there is no real value to format, so the parameter's own text is used and the id
// plays no part. The expected strings are 24 characters long for the full text and 16 for the knob
// text.
TEST_F (ParameterValueTextTest, ParametersOutsideTheRangedFamilyShowTheirOwnShortenedText)
{
    UnrangedParameter unranged;
    EXPECT_EQ (zep::formatParameterValue (unranged, "anything"), "A text longer than any o");
    EXPECT_EQ (zep::formatPlainKnobValue (unranged, "anything"), "A text longer th");
}

TEST_F (ParameterValueTextTest, FormatsPlainKnobTextsWithTheTuneUnits)
{
    // The unit needs both the label "Tune" and a fitting id: the crystal parameter loses its unit
    // under the label "Crystal", and lfoRateHz gets none even under "Tune". Decimals can shrink
    // with size, as decayMs goes from "999.00" to "1500.0", but filterCutoffHz keeps two at 9000.
    // Percent parameters stay plain fractions here, so 0.25 is not turned into 25%.
    const struct
    {
        const char* id;
        float real;
        const char* label;
        const char* text;
    } cases[] = {
        { "standardPitchCents", -12.0f, "Tune", "-12 cents" },
        { "standardPitchA4Hz", 440.0f, "Tune", "440.00 Hz" },
        { "standardPitchCrystalKHz", 32000.0f, "Tune", "32000.00 kHz" },
        { "standardPitchCrystalKHz", 32000.0f, "Crystal", "32000.00" },
        { "filterCutoffHz", 9000.0f, "Cutoff", "9000.00" },
        { "lfoRateHz", 5.0f, "Tune", "5.00" },
        { "decayMs", 999.0f, "", "999.00" },
        { "decayMs", 1500.0f, "", "1500.0" },
        { "polyphony", 24.0f, "", "24" },
        { "irDistanceMix", 0.25f, " ", "0.25" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.id);
        host.setValue (testCase.id, testCase.real);
        // The value text and the unit come from separate functions, and the expected text is the
        // two joined, including the space before the unit.
        EXPECT_EQ (zep::formatPlainKnobValue (parameter (testCase.id), testCase.id)
                       + zep::tuneKnobUnit (testCase.label, testCase.id),
                   testCase.text);
    }
}

TEST_F (ParameterValueTextTest, ReadsTypedValues)
{
    // Has to come before the rate rows below: with a host at 48000, typing "48000" means following
    // the host and gives 192000, while "44100 Hz" stays an explicit rate.
    sampleRate (48000.0);
    const auto nothing = std::optional<float>();

    // Typed numbers are scaled by their unit, limited to the range and rounded to the parameter's
    // step: "99 s" is 99000 ms and ends at 5000, and "33.333" becomes 0.33. Words count just for
    // parameters that have such a state, so "off" works for dacHeadroomDb but gives nothing for
    // masterGainDb. A number too large to represent gives nothing for the cutoff, yet for the
    // reducer rate it means following the host. The escaped byte strings have to give the same
    // value as the plain words for that parameter.
    const struct
    {
        const char* id;
        std::string text;
        std::optional<float> real;
    } cases[] = {
        { "sustain", "50", 0.5f },
        { "sustain", " 50 % ", 0.5f },
        { "sustain", "150", 1.0f },
        { "sustain", "-5", 0.0f },
        { "sustain", "33.333", 0.33f },
        { "sustain", "", nothing },
        { "sustain", "   ", nothing },
        { "sustain", "abc", nothing },
        { "sustain", "continuous", nothing },
        { "sustain", "off", nothing },
        { "attackMs", "1.5 s", 1500.0f },
        { "attackMs", "1.5 S", 1500.0f },
        { "attackMs", "1.5 ms", 1.5f },
        { "attackMs", "2", 2.0f },
        { "attackMs", "99 s", 5000.0f },
        { "filterCutoffHz", "2k", 2000.0f },
        { "filterCutoffHz", "2 KHz", 2000.0f },
        { "filterCutoffHz", "2000", 2000.0f },
        { "filterCutoffHz", "1e99999999999", nothing },
        { "filterCutoffHz", "-1e99999999999", nothing },
        { "standardPitchCrystalKHz", "32k", 32000.0f },
        { "dacAnalogCutoffHz", "OFF", 0.0f },
        { "dacAnalogCutoffHz", "\xe5\x85\xb3\xe9\x97\xad", 0.0f },
        { "dacAnalogCutoffHz", "\xe3\x82\xaa\xe3\x83\x95", 0.0f },
        { "dacAnalogCutoffHz", "12k", 12000.0f },
        { "dacHeadroomDb", " Off ", 0.0f },
        { "dacHeadroomDb", "-6", -6.0f },
        { "masterGainDb", "off", nothing },
        { "lfoPitchQuantizationCents", "Continuous", 0.0f },
        { "lfoPitchQuantizationCents", "\xe8\xbf\x9e\xe7\xbb\xad", 0.0f },
        { "lfoPitchQuantizationCents", "\xe9\x80\xa3\xe7\xb6\x9a", 0.0f },
        { "lfoPitchQuantizationCents", "50", 50.0f },
        { "envelopeQuantizationLevels", "continuous", 0.0f },
        { "envelopeQuantizationLevels", "7.6", 8.0f },
        { "polyphony", "12.5", 12.0f },
        { "reducerSampleRateHz", "Follow", 192000.0f },
        { "reducerSampleRateHz", "\xe8\xb7\x9f\xe9\x9a\x8f\xe5\xb7\xa5\xe7\xa8\x8b", 192000.0f },
        { "reducerSampleRateHz",
          "\xe3\x83\x97\xe3\x83\xad\xe3\x82\xb8\xe3\x82\xa7\xe3\x82\xaf\xe3\x83\x88\xe3\x81\xab"
          "\xe8\xbf\xbd\xe5\xbe\x93",
          192000.0f },
        { "reducerSampleRateHz",
          "\xe3\x83\x9b\xe3\x82\xb9\xe3\x83\x88\xe3\x81\xab\xe8\xbf\xbd\xe5\xbe\x93",
          192000.0f },
        { "reducerSampleRateHz", "22.05k", 22050.0f },
        { "reducerSampleRateHz", "44100 Hz", 44100.0f },
        { "reducerSampleRateHz", "48000", 192000.0f },
        { "reducerSampleRateHz", "100", 4000.0f },
        { "reducerSampleRateHz", "1e99999999999", 192000.0f },
        { "reducerSampleRateHz", "hz", nothing },
        { "reducerSampleRateHz", "", nothing },
    };

    for (const auto& testCase : cases)
    {
        // The cut at 40 counts bytes, not characters. The longest text in the table has 27 bytes,
        // so no multi-byte character is split in the trace.
        SCOPED_TRACE (juce::String (testCase.id) + " <" + utf8 (testCase.text.substr (0, 40).c_str()) + ">");
        auto& target = parameter (testCase.id);
        const auto result = zep::parseParameterText (target, testCase.id, utf8 (testCase.text.c_str()));
        // Compares presence before any value is read. If parsing returned a value where none is
        // expected, going on would dereference the empty expected optional. A failure here ends
        // the whole test, so later rows do not run.
        ASSERT_EQ (result.has_value(), testCase.real.has_value());

        if (result)
        {
            // Checked on the raw result because convertFrom0to1 limits its input to 0..1 and would
            // hide a value outside that range.
            EXPECT_GE (*result, 0.0f);
            EXPECT_LE (*result, 1.0f);
            EXPECT_NEAR (target.convertFrom0to1 (*result), *testCase.real, 1.0e-3f);
        }
    }
}

TEST_F (ParameterValueTextTest, ReadsNumbersOfTenThousandDigits)
{
    auto& cutoff = parameter ("filterCutoffHz");
    // A one followed by 10000 zeros is far beyond the largest float, so it is rejected instead of
    // being limited to the top of the range.
    EXPECT_FALSE (zep::parseParameterText (cutoff, "filterCutoffHz", "1" + juce::String::repeatedString ("0", 10000)));

    auto& sustain = parameter ("sustain");
    // Length by itself is no reason to reject: 10000 leading zeros before "50" still mean 50
    // percent, hence 0.5.
    const auto half = zep::parseParameterText (sustain, "sustain", juce::String::repeatedString ("0", 10000) + "50");
    ASSERT_TRUE (half.has_value());
    EXPECT_NEAR (sustain.convertFrom0to1 (*half), 0.5f, 1.0e-6f);
}

TEST_F (ParameterValueTextTest, TypedContinuousAndOffGiveTheirNormalisedValues)
{
    // Compares the normalised results themselves, since a special word may sit at either end of a
    // range. Continuous is the bottom of its range, 0.0, while Off for the headroom is 0 dB, the
    // top of its range, and so 1.0. An empty optional would not equal either number.
    EXPECT_EQ (zep::parseParameterText (parameter ("lfoPitchQuantizationCents"),
                                        "lfoPitchQuantizationCents",
                                        utf8 ("\xe8\xbf\x9e\xe7\xbb\xad")),
               0.0f);
    EXPECT_EQ (zep::parseParameterText (parameter ("dacHeadroomDb"), "dacHeadroomDb", "off"), 1.0f);
}

TEST_F (ParameterValueTextTest, WheelAccumulatesFractionsOfAStepAndDropsThemOnReversal)
{
    auto& mix = parameter ("irDistanceMix");
    host.setValue ("irDistanceMix", 0.5f);
    // Holds the part of a step not yet used. It has to outlive the single event, or slow scrolling
    // made of small deltas would never add up to a step.
    double accumulator = 0.0;

    // A delta of 0.1 is one step, so 0.03 adds 0.3. The fourth event brings the sum from 0.9 to
    // 1.2, which yields one step and keeps 0.2. The last event reverses with 0.5 stored: that
    // fraction is dropped and the sum becomes -0.3, not 0.2. The rows depend on their order.
    const struct
    {
        float delta;
        double accumulatorAfter;
        bool steps;
    } events[] = {
        { 0.03f, 0.3, false }, { 0.03f, 0.6, false }, { 0.03f, 0.9, false },
        { 0.03f, 0.2, true },  { 0.03f, 0.5, false }, { -0.03f, -0.3, false },
    };

    for (const auto& event : events)
    {
        const auto result = zep::stepParameterByWheel (accumulator, mix, "irDistanceMix", {}, false, event.delta);
        EXPECT_EQ (result.has_value(), event.steps);
        EXPECT_NEAR (accumulator, event.accumulatorAfter, 1.0e-6);

        if (result)
        {
            // The parameter still holds 0.5, as the earlier events returned nothing and no result
            // is written back, so one step of 0.01 gives 0.51.
            EXPECT_NEAR (mix.convertFrom0to1 (*result), 0.51f, 1.0e-6f);
        }
    }
}

TEST_F (ParameterValueTextTest, WheelIgnoresInertialZeroAndNonFiniteDeltas)
{
    auto& mix = parameter ("irDistanceMix");

    for (const auto& [inertial, delta] : { std::pair{ true, 0.5f },
                                           std::pair{ false, 0.0f },
                                           std::pair{ false, std::numeric_limits<float>::quiet_NaN() },
                                           std::pair{ false, std::numeric_limits<float>::infinity() } })
    {
        // Starts away from zero so that a reset would show up as well as an addition. A NaN added
        // to the accumulator would stay there and spoil all later events, so an ignored event has
        // to leave it exactly as it was.
        double accumulator = 0.25;
        EXPECT_FALSE (zep::stepParameterByWheel (accumulator, mix, "irDistanceMix", {}, inertial, delta));
        EXPECT_EQ (accumulator, 0.25);
    }
}

TEST_F (ParameterValueTextTest, WheelStepsBySizeAndModifiers)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    const auto shiftCtrl = juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);

    // Ctrl makes the step ten times larger and Shift ten times smaller, so the cutoff at 1000
    // moves by 10, 100 or 1. Shift cannot go below the parameter's interval: sustain still moves
    // by 0.01, while lfoAmd, with a finer interval, moves by 0.001. A delta of 0.35 is 3.5 steps,
    // of which three are applied. Envelope levels jump between 0 and 2 in both directions, so 1 is
    // never produced.
    const struct
    {
        const char* id;
        float start;
        juce::ModifierKeys modifiers;
        float delta;
        float expected;
    } cases[] = {
        { "standardPitchA4Hz", 440.0f, {}, 0.1f, 440.01f },
        { "standardPitchA4Hz", 440.0f, shift, 0.1f, 440.01f }, // never below the interval
        { "standardPitchA4Hz", 440.0f, ctrl, 0.1f, 440.1f },
        { "standardPitchCents", 0.0f, {}, -0.1f, -1.0f },
        { "filterCutoffHz", 1000.0f, {}, 0.1f, 1010.0f },
        { "filterCutoffHz", 1000.0f, ctrl, 0.1f, 1100.0f },
        { "filterCutoffHz", 1000.0f, shift, 0.1f, 1001.0f },
        { "filterCutoffHz", 1000.0f, shiftCtrl, 0.1f, 1001.0f }, // Shift wins
        { "filterCutoffHz", 1000.0f, alt, 0.1f, 1010.0f },
        { "filterCutoffHz", 1000.0f, {}, 0.35f, 1030.0f }, // three whole steps
        { "lfoRateHz", 5.0f, {}, 0.1f, 5.1f },
        { "masterGainDb", -6.0f, {}, 0.1f, -5.9f },
        { "masterGainDb", -6.0f, {}, -0.1f, -6.1f },
        { "sustain", 0.5f, {}, 0.1f, 0.51f },
        { "sustain", 0.5f, shift, 0.1f, 0.51f },
        { "lfoAmd", 0.5f, shift, 0.1f, 0.501f },
        { "filterQ", 0.7f, {}, 0.1f, 0.71f },
        { "velocitySensitivity", 0.75f, {}, -0.1f, 0.74f },
        { "polyphony", 24.0f, {}, 0.1f, 25.0f },
        { "polyphony", 24.0f, ctrl, 0.1f, 34.0f },
        { "attackMs", 100.0f, {}, 0.1f, 101.0f },
        { "sustain", 1.0f, {}, 0.1f, 1.0f },
        { "sustain", 0.0f, {}, -0.1f, 0.0f },
        { "envelopeQuantizationLevels", 0.0f, {}, 0.1f, 2.0f },
        { "envelopeQuantizationLevels", 2.0f, {}, -0.1f, 0.0f },
        { "envelopeQuantizationLevels", 2.0f, {}, 0.1f, 3.0f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.id) + " from " + juce::String (testCase.start) + " by "
                      + juce::String (testCase.delta) + " with " + juce::String (testCase.modifiers.getRawFlags()));
        host.setValue (testCase.id, testCase.start);
        auto& target = parameter (testCase.id);
        // Starts again at zero for each row, because a leftover such as the half step from the
        // 0.35 row would otherwise shift the next result.
        double accumulator = 0.0;
        const auto result =
            zep::stepParameterByWheel (accumulator, target, testCase.id, testCase.modifiers, false, testCase.delta);
        ASSERT_TRUE (result.has_value());
        EXPECT_NEAR (target.convertFrom0to1 (*result), testCase.expected, 1.0e-3f);
    }
}

// A step that cannot move any further still returns a value, equal to the stored one, so a caller
// can tell it from an event that has not yet completed a step.
TEST_F (ParameterValueTextTest, WheelAtTheRangeEndReturnsTheCurrentValue)
{
    host.setValue ("sustain", 1.0f);
    double accumulator = 0.0;
    EXPECT_EQ (zep::stepParameterByWheel (accumulator, parameter ("sustain"), "sustain", {}, false, 0.1f),
               parameter ("sustain").getValue());
}

TEST_F (ParameterValueTextTest, WheelMovesEvenWhenTheStepIsBelowTheFloatResolution)
{
    // A 0.001 step at 32000 is below the float resolution of the real value.
    host.setValue ("standardPitchCrystalKHz", 32000.0f);
    // Floats near 32000 are about 0.002 apart, so adding 0.001 to the real value may round back to
    // where it started.
    auto& crystal = parameter ("standardPitchCrystalKHz");
    const auto before = crystal.getValue();

    for (const auto& [delta, raises] : { std::pair{ 0.1f, true }, std::pair{ -0.1f, false } })
    {
        double accumulator = 0.0;
        const auto result =
            zep::stepParameterByWheel (accumulator, crystal, "standardPitchCrystalKHz", {}, false, delta);
        ASSERT_TRUE (result.has_value());
        // Compares normalised values, where a movement remains visible even if both would convert
        // to the same real number. The parameter is not written in between, so both directions
        // start from the same value.
        EXPECT_TRUE (raises ? *result > before : *result < before) << *result << " from " << before;
    }
}

TEST_F (ParameterValueTextTest, WheelOnAValueThatIsNotANumberGivesNothing)
{
    auto& mix = parameter ("irDistanceMix");
    // Writes the normalised value directly. The delta used below is an ordinary 0.1, so the empty
    // result comes from the stored value and not from the check on deltas.
    mix.setValue (std::numeric_limits<float>::quiet_NaN());
    double accumulator = 0.0;
    EXPECT_FALSE (zep::stepParameterByWheel (accumulator, mix, "irDistanceMix", {}, false, 0.1f));
}

TEST_F (ParameterValueTextTest, WheelStepsTheDacRateUpToTheHostRateAndThenFollows)
{
    for (const auto hostRate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (hostRate);
        auto& rate = sampleRate (hostRate);
        // The highest multiple of 100 strictly below the host rate. 44100 is itself such a
        // multiple, so the last explicit rate is 44000, and for 48000 it is 47900.
        const auto lastBelowHost = static_cast<float> (hostRate == 44100.0 ? 44000.0 : 47900.0);
        host.setValue ("reducerSampleRateHz", lastBelowHost - 4000.0f);
        double accumulator = 0.0;
        float reached = 0.0f;

        // Forty steps of 100 Hz cover the 4000 Hz between the start and the last explicit rate, so
        // the loop ends exactly there and does not yet reach the follow state.
        for (int event = 0; event < 40; ++event)
        {
            const auto result = zep::stepParameterByWheel (accumulator, rate, "reducerSampleRateHz", {}, false, 0.1f);
            ASSERT_TRUE (result.has_value());
            // Stepping reads the parameter's current value, so without this write each pass would
            // start from the same rate and the loop would not advance.
            rate.setValueNotifyingHost (*result);
            reached = rate.convertFrom0to1 (rate.getValue());
        }

        EXPECT_EQ (reached, lastBelowHost);
        // One more step would reach the host rate, so it goes to the top of the range, 1.0, which
        // stands for following the host.
        EXPECT_EQ (zep::stepParameterByWheel (accumulator, rate, "reducerSampleRateHz", {}, false, 0.1f), 1.0f);

        // Stepping down from the follow state starts at the host rate and not at 192000, which is
        // why it lands on the same rate the upward steps ended on.
        rate.setValueNotifyingHost (1.0f);
        const auto down = zep::stepParameterByWheel (accumulator, rate, "reducerSampleRateHz", {}, false, -0.1f);
        ASSERT_TRUE (down.has_value());
        EXPECT_EQ (rate.convertFrom0to1 (*down), lastBelowHost);
    }
}

TEST_F (ParameterValueTextTest, WheelStepsTheDacRateByModifierAndNeverBelowItsMinimum)
{
    auto& rate = sampleRate (48000.0);
    // The plain step is 100 Hz, Ctrl makes it 1000 and Shift 10. From 4050 a plain step down would
    // give 3950, which is raised to the minimum of 4000. From 96000 the step is taken from the
    // host's 48000, giving 47900 instead of 95900.
    const struct
    {
        float start;
        juce::ModifierKeys modifiers;
        float delta;
        float expected;
    } cases[] = {
        { 24000.0f, juce::ModifierKeys::ctrlModifier, 0.1f, 25000.0f },
        { 24000.0f, juce::ModifierKeys::shiftModifier, 0.1f, 24010.0f },
        { 4050.0f, {}, -0.1f, 4000.0f },
        { 96000.0f, {}, -0.1f, 47900.0f }, // an explicit rate above the host counts as the host rate
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.start);
        host.setValue ("reducerSampleRateHz", testCase.start);
        double accumulator = 0.0;
        const auto result = zep::stepParameterByWheel (
            accumulator, rate, "reducerSampleRateHz", testCase.modifiers, false, testCase.delta);
        ASSERT_TRUE (result.has_value());
        EXPECT_EQ (rate.convertFrom0to1 (*result), testCase.expected);
    }
}
