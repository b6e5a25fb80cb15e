#pragma once

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

namespace zep
{
struct ImpulseResponseData;

/** A speaker model as the basic page offers it: its name and the positions of its near and far
    responses in the active speaker-response list (-1 when the response is not there).
*/
struct SpeakerIrPair
{
    juce::String label;
    int nearIndex = -1;
    int farIndex = -1;

    /** True when both responses are present (the reserved unit response at 0 is never one). */
    bool isComplete() const noexcept { return nearIndex > 0 && farIndex > 0; }
};

/** A speaker-response index parameter's value: its real value to the nearest integer (ties to
    even), 0 when it is not a number.
*/
int speakerIndexOf (const juce::RangedAudioParameter& parameter);

/** Gives the speaker pairs of the active project; asked again on every paint, click and wheel. */
using SpeakerPairProvider = std::function<std::vector<SpeakerIrPair>()>;

/** Looks the built-in speaker models up in a response list ("Model X", "Model B", "BF-528",
    "GA-26100", in that order): each response is the first whose display name, trimmed, equals the
    model's response name ignoring case. The caller holds whatever lock guards the list.
*/
std::vector<SpeakerIrPair> findSpeakerPairs (const std::vector<ImpulseResponseData>& responses);

/** When the speaker is switched on with no responses chosen (irIndex and farIrIndex both 0),
    chooses the first pair whose two responses exist, each index in its own change gesture.
*/
void selectDefaultSpeakerPair (juce::AudioProcessorValueTreeState& parameters, const SpeakerPairProvider& provider);
} // namespace zep
