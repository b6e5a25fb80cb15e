/*
 * Connects built-in speaker models, identified by response names, to positions in whatever
 * response list is given. findSpeakerPairs does the lookup, and selectDefaultSpeakerPair writes
 * the first complete result into the two index parameters when both are unset. Nothing is cached
 * between calls, and a missing response travels as -1 until isComplete filters it out.
 */
#include "ui/panel/SpeakerIrPair.h"

#include "engine/ConvolutionEngine.h"
#include "engine/ParameterIds.h"
#include "ui/panel/ControlActions.h"
#include "ui/panel/ParameterValueText.h"

#include <array>
#include <cmath>

namespace zep
{
namespace
{
struct SpeakerModel
{
    const char* label;
    const char* nearResponse;
    const char* farResponse;
};

constexpr std::array<SpeakerModel, 4> speakerModels{ SpeakerModel{ "Model X", "1", "1f" },
                                                     SpeakerModel{ "Model B", "2", "2f" },
                                                     SpeakerModel{ "BF-528", "BF-528 Near", "BF-528 Far" },
                                                     SpeakerModel{ "GA-26100", "GA-26100 Near", "GA-26100 Far" } };

int findResponse (const std::vector<ImpulseResponseData>& responses, const char* name)
{
    for (std::size_t index = 0; index < responses.size(); ++index)
        if (responses[index].displayName.trim().equalsIgnoreCase (name))
            return static_cast<int> (index);

    return -1;
}
} // namespace

int speakerIndexOf (const juce::RangedAudioParameter& parameter)
{
    const auto real = parameter.convertFrom0to1 (parameter.getValue());
    // The finite test must precede the cast, since converting NaN or infinity to int is undefined.
    // A real value of 2.5 gives 2 and 3.5 gives 4.
    return std::isfinite (real) ? static_cast<int> (roundHalfToEven (real)) : 0;
}

std::vector<SpeakerIrPair> findSpeakerPairs (const std::vector<ImpulseResponseData>& responses)
{
    std::vector<SpeakerIrPair> pairs;

    // Models with missing responses are kept, so a pair's position always equals its model's
    // position in the table.
    for (const auto& model : speakerModels)
        pairs.push_back (
            { model.label, findResponse (responses, model.nearResponse), findResponse (responses, model.farResponse) });

    return pairs;
}

void selectDefaultSpeakerPair (juce::AudioProcessorValueTreeState& parameters, const SpeakerPairProvider& provider)
{
    auto* nearParameter = parameters.getParameter (ParameterIds::irIndex);
    auto* farParameter = parameters.getParameter (ParameterIds::farIrIndex);

    if (nearParameter == nullptr || farParameter == nullptr || !provider)
        return;

    // A single non-zero index already counts as a choice and is left alone.
    if (speakerIndexOf (*nearParameter) != 0 || speakerIndexOf (*farParameter) != 0)
        return;

    for (const auto& pair : provider())
        if (pair.isComplete())
        {
            // Parameters are set in normalised form, so the list position is converted through the
            // parameter's own range first.
            setInsideGesture (*nearParameter, nearParameter->convertTo0to1 (static_cast<float> (pair.nearIndex)));
            setInsideGesture (*farParameter, farParameter->convertTo0to1 (static_cast<float> (pair.farIndex)));
            return;
        }
}
} // namespace zep
