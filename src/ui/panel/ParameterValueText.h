#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <optional>

namespace zep
{
/** Value text, typed values and wheel steps of every parameter control, keyed by the parameter
    id, so that knobs, faders, readouts and the curve display's labels agree. Message thread only;
    nothing here keeps state except the wheel accumulator each calling control owns.
*/

/** True for the parameters whose real value is a fraction 0..1 shown multiplied by 100. */
bool isPercentParameter (const juce::String& parameterId);

/** True when the typed text holds a digit: text without one sets no value. */
bool containsDigit (const juce::String& text);

/** The value text in English; callers translate it with the current UI language. */
juce::String formatParameterValue (juce::AudioProcessorParameter& parameter, const juce::String& parameterId);

/** The text a knob shows when it is not in formatted mode. */
juce::String formatPlainKnobValue (juce::AudioProcessorParameter& parameter, const juce::String& parameterId);

/** The unit a knob labelled "Tune" appends to its text: " cents", " Hz" or " kHz" by id, else "". */
juce::String tuneKnobUnit (const juce::String& knobLabel, const juce::String& parameterId);

/** The normalised value a typed text stands for; nothing when the text cannot be read as one. */
std::optional<float>
    parseParameterText (juce::RangedAudioParameter& parameter, const juce::String& parameterId, juce::String text);

/** The normalised value one wheel event steps to, carrying fractions of a step in the caller's
    accumulator; nothing when the event makes no whole step.
*/
std::optional<float> stepParameterByWheel (double& accumulator,
                                           juce::RangedAudioParameter& parameter,
                                           const juce::String& parameterId,
                                           juce::ModifierKeys modifiers,
                                           bool isInertial,
                                           float deltaY);

class OutputSampleRateParameter;

/** A real value snapped through the parameter's range (its snapping function, else its interval)
    and clamped to it, as every typed, stepped or dragged value lands.
*/
float snapToParameterRange (const juce::RangedAudioParameter& parameter, double realValue);

/** The level count 1 of the envelope quantisation is skipped: a value strictly between 0 and 2
    becomes 2 when moving up and 0 when moving down; other parameters and values pass unchanged.
*/
double skipSingleQuantizationLevel (const juce::String& parameterId, double realValue, bool movingUp);

/** The DAC rate parameter's host rate as stepping and dragging use it: clamped to 4001..192000,
    44100 when it is not a number.
*/
double clampedHostRate (const OutputSampleRateParameter& parameter);

/** The index among count choices that a normalised value selects: normalised x (count - 1) to the
    nearest integer (ties to even), clamped to the choices; 0 for fewer than two choices or a value
    that is not a number.
*/
int nearestChoiceIndex (float normalised, int count) noexcept;

/** The real value to the nearest integer, ties to even, as the value texts show integers. */
double roundHalfToEven (double value) noexcept;
} // namespace zep
