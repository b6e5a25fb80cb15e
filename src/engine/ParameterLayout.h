#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace zep
{
/** The voice limit's upper bound, shared by the parameter, the engine and the panel. */
inline constexpr int maximumPolyphony = 256;

/** The upper bound of the amplitude envelope's quantisation steps. */
inline constexpr int maximumEnvelopeQuantizationLevels = 512;

/** The number of parameters the instrument exposes. */
inline constexpr int numberOfParameters = 102;

/** Builds the instrument's 102 automatable parameters in host index order, for the processor's
    parameter tree "PARAMETERS".
*/
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** A continuous float parameter whose text is the value with exactly two decimals (no label). */
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& parameterId,
                                                      const juce::String& displayName,
                                                      juce::NormalisableRange<float> range,
                                                      const juce::String& label,
                                                      float defaultValue);

/** The master volume range: 0..0.85 spans -60..0 dB linearly and 0.85..1 spans 0..+6 dB. */
juce::NormalisableRange<float> createMasterOutputRange();
} // namespace zep
