/*
 * Turns parameter values into text, typed text into normalised values, and wheel movement into
 * steps, choosing the treatment from the parameter id. Formatting reads the real value and picks a
 * unit and precision; parsing undoes the same scaling and then snaps to the range. Wheel stepping
 * collects movement in the caller's accumulator, works in real units and converts back to
 * normalised at the end. The id tables are shared between these paths, so a change to a table can
 * alter display, typing and stepping together. The output sample rate has its own branch in each
 * of them, because its upper limit while stepping is the host rate.
 */
#include "ui/panel/ParameterValueText.h"

#include "engine/LeadingNumber.h"
#include "engine/OutputSampleRateParameter.h"
#include "engine/ParameterIds.h"
#include "engine/ParameterSnapshot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace zep
{
namespace
{
namespace ids = ParameterIds;

template <std::size_t size>
bool isOneOf (const juce::String& parameterId, const std::array<const char*, size>& list)
{
    return std::any_of (list.begin(), list.end(), [&] (const char* id) { return parameterId == id; });
}

// The words are held as UTF-8 bytes, so each is decoded explicitly before the comparison; a plain
// char pointer would be read as ASCII.
template <std::size_t size>
bool equalsOneOf (const juce::String& text, const std::array<const char*, size>& words)
{
    return std::any_of (words.begin(),
                        words.end(),
                        [&] (const char* word) { return text == juce::String (juce::CharPointer_UTF8 (word)); });
}

constexpr std::array<const char*, 17> percentIds{ ids::envelopeDecayKneeRatio,
                                                  ids::envelopeDecayKneeLevel,
                                                  ids::sustain,
                                                  ids::envelopeReleaseMinimumLevel,
                                                  ids::filterEnvelopeDecayKneeRatio,
                                                  ids::filterEnvelopeDecayKneeLevel,
                                                  ids::filterEnvelopeSustain,
                                                  ids::filterEnvelopeReleaseMinimumLevel,
                                                  ids::reverbDryWet,
                                                  ids::reverbRoomSize,
                                                  ids::reverbDamping,
                                                  ids::reverbWidth,
                                                  ids::irDistanceMix,
                                                  ids::irWet,
                                                  ids::saturationMix,
                                                  ids::lfoAmd,
                                                  ids::preDacGain };

// Parameters whose real value already is a percentage.
constexpr std::array<const char*, 5> realPercentIds{ ids::filterVelocityMinimumPercent,
                                                     ids::envelopeTimeVelocityPercent,
                                                     ids::filterEnvelopeTimeVelocityPercent,
                                                     ids::filterKeyTrackingPercent,
                                                     ids::reducerPostFilterCutoffPercent };

// Parameters whose value near 0 means the stage is off.
constexpr std::array<const char*, 2> offIds{ ids::dacAnalogCutoffHz, ids::dacHeadroomDb };

// Parameters whose value 0 means no quantisation.
constexpr std::array<const char*, 2> continuousIds{ ids::lfoPitchQuantizationCents, ids::envelopeQuantizationLevels };

// Latin words must be lower case here, because parseParameterText lowers the typed text before
// comparing.
constexpr std::array<const char*, 3> offWords{ "off", "\xe5\x85\xb3\xe9\x97\xad", "\xe3\x82\xaa\xe3\x83\x95" };
constexpr std::array<const char*, 3> continuousWords{ "continuous",
                                                      "\xe8\xbf\x9e\xe7\xbb\xad",
                                                      "\xe9\x80\xa3\xe7\xb6\x9a" };

// Knobs that show two decimals in plain mode whatever their size.
constexpr std::array<const char*, 4> twoDecimalPlainIds{ ids::standardPitchCrystalKHz,
                                                         ids::standardPitchA4Hz,
                                                         ids::filterCutoffHz,
                                                         ids::lfoRateHz };

struct IdText
{
    const char* parameterId;
    const char* text;
};

// The leading space is part of the unit, since the text is appended directly to the number.
constexpr std::array<IdText, 3> tuneUnits{ IdText{ ids::standardPitchCents, " cents" },
                                           IdText{ ids::standardPitchA4Hz, " Hz" },
                                           IdText{ ids::standardPitchCrystalKHz, " kHz" } };

struct IdStep
{
    const char* parameterId;
    double step;
};

// Steps in real units for one wheel step without modifier keys. An entry here takes precedence
// over the suffix and percent rules in wheelStepFor. The entry of 100 becomes 10 with Shift and
// 1000 with Ctrl or Command, as long as the range's interval is no larger.
constexpr std::array<IdStep, 7> wheelSteps{ IdStep{ ids::standardPitchA4Hz, 0.01 },
                                            IdStep{ ids::standardPitchCrystalKHz, 0.001 },
                                            IdStep{ ids::reducerSampleRateHz, 100.0 },
                                            IdStep{ ids::filterCutoffHz, 10.0 },
                                            IdStep{ ids::lfoRateHz, 0.1 },
                                            IdStep{ ids::filterQ, 0.01 },
                                            IdStep{ ids::velocitySensitivity, 0.01 } };

// The first match wins: the table, then the "Db" suffix, then the percent list. Anything else
// moves by 1.
double wheelStepFor (const juce::String& parameterId)
{
    for (const auto& entry : wheelSteps)
        if (parameterId == entry.parameterId)
            return entry.step;

    if (parameterId.endsWith ("Db"))
        return 0.1;

    return isPercentParameter (parameterId) ? 0.01 : 1.0;
}

juce::String decimals (double value, int places) { return juce::String (value, places); }

// Ties go to the even neighbour, so 2.5 reads "2" and 3.5 reads "4".
juce::String integerText (double value) { return juce::String (static_cast<juce::int64> (roundHalfToEven (value))); }

double realValueOf (juce::RangedAudioParameter& parameter)
{
    return static_cast<double> (parameter.convertFrom0to1 (parameter.getValue()));
}

// Steps the output rate between its minimum and the host rate, with the host rate standing for the
// top position. With a host at 48000 and a step of 100, one step up from 47950 is limited to 48000
// and returns 1.0, while one step down from the top starts at 48000 and gives 47900.
std::optional<float> stepSampleRate (const OutputSampleRateParameter& parameter, double step, double steps)
{
    constexpr auto minimum = static_cast<double> (OutputSampleRateParameter::minimumRate);
    constexpr auto follow = static_cast<double> (OutputSampleRateParameter::followRate);
    const auto host = clampedHostRate (parameter);

    const juce::RangedAudioParameter& ranged = parameter;
    auto current = static_cast<double> (ranged.convertFrom0to1 (ranged.getValue()));
    // A stored value at or above the follow rate, or one that is not finite, counts as the host
    // rate, so stepping down starts from the rate in use rather than from the top of the range.
    current = current >= follow || !std::isfinite (current) ? host : std::clamp (current, minimum, follow - 1.0);
    // A stored rate above the host's is brought down first; otherwise several downward steps could
    // pass with no visible effect.
    current = std::min (current, host);

    const auto target = std::clamp (current + step * steps, minimum, host);

    // Reaching the host rate selects normalised 1.0 instead of storing the number, so the setting
    // is not tied to the present host rate.
    if (target >= host)
        return 1.0f;

    return parameter.convertTo0to1 (static_cast<float> (roundHalfAwayFromZero (target)));
}
} // namespace

// The tie rule comes from the floating-point rounding mode, which is to even by default; code that
// changes the mode would change this result.
double roundHalfToEven (double value) noexcept { return std::nearbyint (value); }

// With 4 choices, 0.5 scales to 1.5 and selects index 2; with 6 choices it scales to 2.5 and also
// selects index 2.
int nearestChoiceIndex (float normalised, int count) noexcept
{
    // This test must come before the cast, because clamping leaves NaN as it is and converting NaN
    // to int is undefined. Infinities also give 0, not the last index.
    if (count < 2 || !std::isfinite (normalised))
        return 0;

    const auto scaled = std::clamp (static_cast<double> (normalised), 0.0, 1.0) * static_cast<double> (count - 1);
    return static_cast<int> (roundHalfToEven (scaled));
}

// The result is a real value, not a normalised one, so callers still pass it to convertTo0to1. NaN
// goes through the clamp unchanged, which is why parseParameterText tests for it beforehand and
// stepParameterByWheel tests its final result.
float snapToParameterRange (const juce::RangedAudioParameter& parameter, double realValue)
{
    // Keeps the conversion to float defined for any finite typed number; the ranges are far smaller.
    const auto bounded = static_cast<float> (std::clamp (realValue, -1.0e30, 1.0e30));
    return parameter.getNormalisableRange().snapToLegalValue (bounded);
}

// A count of 1 is passed over in both directions: a target of 1 becomes 2 on the way up and 0,
// shown as "Continuous", on the way down.
double skipSingleQuantizationLevel (const juce::String& parameterId, double realValue, bool movingUp)
{
    if (parameterId == ids::envelopeQuantizationLevels && realValue > 0.0 && realValue < 2.0)
        return movingUp ? 2.0 : 0.0;

    return realValue;
}

double clampedHostRate (const OutputSampleRateParameter& parameter)
{
    // A relaxed load is enough because this one number is used alone, with no other data that must
    // be seen together with it.
    const auto host = parameter.hostSampleRate.load (std::memory_order_relaxed);
    // NaN is replaced before clamping, since std::clamp would return it unchanged. An infinite
    // rate needs no such case: it lands on one of the limits.
    return std::clamp (
        std::isnan (host) ? 44100.0 : host, 4001.0, static_cast<double> (OutputSampleRateParameter::followRate));
}

bool containsDigit (const juce::String& text) { return text.containsAnyOf ("0123456789"); }

bool isPercentParameter (const juce::String& parameterId) { return isOneOf (parameterId, percentIds); }

// The order of the tests matters. Special words and exact ids with their own wording come before
// the general rules they would otherwise fall into, and the integer test stands near the end so
// that integer parameters with a unit keep it. The final fallback is two decimals without a unit.
juce::String formatParameterValue (juce::AudioProcessorParameter& parameter, const juce::String& parameterId)
{
    if (parameterId == ids::reducerSampleRateHz)
        return parameter.getText (parameter.getValue(), 32);

    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter);

    if (ranged == nullptr)
        return parameter.getText (parameter.getValue(), 24);

    const auto real = realValueOf (*ranged);

    // A small tolerance is used here, so 0.005 also reads "Off"; the "Continuous" test below needs
    // exactly 0.
    if (isOneOf (parameterId, offIds) && std::abs (real) < 0.01)
        return "Off";

    if (isOneOf (parameterId, continuousIds) && real == 0.0)
        return "Continuous";

    if (isPercentParameter (parameterId))
        return decimals (real * 100.0, 1) + "%";

    if (parameterId.endsWith ("Ms"))
        return decimals (real, 1) + " ms";

    if (parameterId.endsWith ("Hz"))
        return decimals (real, 2) + " Hz";

    if (parameterId.endsWith ("Db"))
        return decimals (real, 1) + " dB";

    // These values are not scaled: a real value of 25 reads "25.00%", whereas the same text from
    // the list above would need 0.25.
    if (isOneOf (parameterId, realPercentIds))
        return decimals (real, 2) + "%";

    if (parameterId == ids::sampleBitDepth || parameterId == ids::reducerBitDepth)
        return integerText (real) + " bit";

    if (parameterId == ids::lfoPmdCents)
        return decimals (real, 2) + " cents";

    if (parameterId == ids::lfoPitchQuantizationCents)
        return integerText (real) + " cents";

    if (dynamic_cast<juce::AudioParameterInt*> (ranged) != nullptr)
        return integerText (real);

    return decimals (real, 2);
}

// Gives a bare number, without unit or special words. A value of 1234.56 reads "1234.6", or
// "1234.56" for the ids that keep two decimals; below 1000 in size both show two.
juce::String formatPlainKnobValue (juce::AudioProcessorParameter& parameter, const juce::String& parameterId)
{
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (&parameter);

    if (ranged == nullptr)
        return parameter.getText (parameter.getValue(), 16);

    const auto real = realValueOf (*ranged);

    if (dynamic_cast<juce::AudioParameterInt*> (ranged) != nullptr || parameterId == ids::standardPitchCents)
        return integerText (real);

    if (isOneOf (parameterId, twoDecimalPlainIds) || std::abs (real) < 1000.0)
        return decimals (real, 2);

    return decimals (real, 1);
}

juce::String tuneKnobUnit (const juce::String& knobLabel, const juce::String& parameterId)
{
    // The comparison is with the English label, so callers must pass it untranslated.
    if (knobLabel != "Tune")
        return {};

    for (const auto& entry : tuneUnits)
        if (parameterId == entry.parameterId)
            return entry.text;

    return {};
}

// Reads words first, then a leading number whose scale depends on the id and the typed unit, and
// returns a normalised value. An empty result tells the caller that the text sets nothing.
// Trimming and lowering come first because every later comparison expects lower case.
std::optional<float>
    parseParameterText (juce::RangedAudioParameter& parameter, const juce::String& parameterId, juce::String text)
{
    text = text.trim().toLowerCase();

    if (parameterId == ids::reducerSampleRateHz)
    {
        // Other words are rejected here, before the parameter's own text conversion has to give
        // some number for them.
        if (containsDigit (text) || OutputSampleRateParameter::asksToFollow (text))
            return parameter.getValueForText (text);

        return std::nullopt;
    }

    // The result must be normalised, so real 0 is converted through the range instead of being
    // returned directly.
    if (isOneOf (parameterId, offIds) && equalsOneOf (text, offWords))
        return parameter.convertTo0to1 (0.0f);

    if (isOneOf (parameterId, continuousIds) && equalsOneOf (text, continuousWords))
        return 0.0f;

    if (!containsDigit (text))
        return std::nullopt;

    // The number is in displayed units at this point. For a percent id, "50%" reads as 50 and
    // becomes 0.5 below.
    auto value = readLeadingNumber (text.toStdString());

    if (isPercentParameter (parameterId))
        value *= 0.01;

    // Seconds are accepted for millisecond parameters: "1.5 s" becomes 1500, while "1.5 ms" stays
    // 1.5 because the longer suffix is excluded.
    if (parameterId.endsWith ("Ms") && text.endsWith ("s") && !text.endsWith ("ms"))
        value *= 1000.0;

    // A "k" anywhere in the text scales it, so both "2k" and "2 khz" give 2000.
    if (parameterId.endsWith ("Hz") && text.containsChar ('k'))
        value *= 1000.0;

    // Tested after scaling, so that an overflow in the multiplications is caught as well.
    if (!std::isfinite (value))
        return std::nullopt;

    return parameter.convertTo0to1 (snapToParameterRange (parameter, value));
}

// A deltaY of 0.1 is one step. Three events of 0.04 bring the accumulator to about 0.4, 0.8 and
// 1.2; the third yields one step and leaves about 0.2 for the next event. The accumulator must
// therefore belong to one control and persist between events.
std::optional<float> stepParameterByWheel (double& accumulator,
                                           juce::RangedAudioParameter& parameter,
                                           const juce::String& parameterId,
                                           juce::ModifierKeys modifiers,
                                           bool isInertial,
                                           float deltaY)
{
    if (isInertial || deltaY == 0.0f || !std::isfinite (deltaY))
        return std::nullopt;

    const auto delta = static_cast<double> (deltaY) * 10.0;

    // Reversing direction drops the leftover fraction, so the first movement back is not spent
    // cancelling it.
    if ((delta > 0.0 && accumulator < 0.0) || (delta < 0.0 && accumulator > 0.0))
        accumulator = 0.0;

    accumulator += delta;

    // The small allowance makes a sum that floating-point error left just short of a whole step,
    // such as 0.999995, count as one. Truncation rounds toward zero, so both directions behave
    // alike.
    const auto steps = std::trunc (accumulator + std::copysign (0.00001, accumulator));

    if (steps == 0.0)
        return std::nullopt;

    accumulator -= steps;

    auto step = wheelStepFor (parameterId);

    // Shift is tested first, so it wins when both modifiers are held.
    if (modifiers.isShiftDown())
        step *= 0.1;
    else if (modifiers.isCtrlDown() || modifiers.isCommandDown())
        step *= 10.0;

    const auto& range = parameter.getNormalisableRange();
    // A step smaller than the interval could be lost in snapping, so the interval is the lower
    // limit: with an interval of 1, Shift still moves by 1 instead of 0.1.
    step = std::max (static_cast<double> (range.interval), step);

    if (auto* sampleRate = dynamic_cast<OutputSampleRateParameter*> (&parameter))
        return stepSampleRate (*sampleRate, step, steps);

    const auto current = parameter.getValue();
    const auto real = realValueOf (parameter);
    // The sum is limited to the range before the single level is skipped, and the sign of steps
    // tells which way to skip it.
    const auto target = skipSingleQuantizationLevel (
        parameterId,
        std::clamp (real + step * steps, static_cast<double> (range.start), static_cast<double> (range.end)),
        steps > 0.0);

    // Snapping may lead back to the current value although the target differs. The result then
    // moves by the smallest float amount in the wheel's direction, which leaves the real value
    // practically unchanged. At the end of the range target equals real, so no such nudge is made.
    auto result = parameter.convertTo0to1 (snapToParameterRange (parameter, target));

    // The host must see a change even when snapping swallowed the step.
    if (result == current && target != real)
        result = std::nextafterf (result, steps > 0.0 ? 1.0f : 0.0f);

    result = std::clamp (result, 0.0f, 1.0f);

    // A host can store a value that is not a number; stepping from it gives nothing to set.
    if (!std::isfinite (result))
        return std::nullopt;

    return result;
}
} // namespace zep
