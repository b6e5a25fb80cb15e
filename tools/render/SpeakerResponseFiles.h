#pragma once

#include "engine/ConvolutionEngine.h"

#include <vector>

namespace zep::render
{
/** Reads speaker responses from audio files (WAV, AIFF), numbered from 1 in the order given.
    Refuses, before reading any audio: an input that is not a regular file, a file that cannot be
    read as audio, one with a chunk running past its end, one that is not mono or stereo, not 8,
    16, 24 or 32 bits or recorded outside the speaker stage's rates, one whose header claims more
    audio than the file holds, one longer than the speaker stage takes, and responses that
    together would take more than the speaker stage's sample budget once brought to
    renderSampleRate. Then refuses a list the speaker stage's own checks reject (giving that
    check's reason).
*/
juce::Result readSpeakerResponses (const juce::Array<juce::File>& files,
                                   double renderSampleRate,
                                   std::vector<zep::ImpulseResponseData>& responses);

/** Checks that the near and far response numbers name loaded responses (0 is the unit response)
    and that a speaker asked for explicitly has a response to play.
*/
juce::Result
    checkSpeakerSelection (int irIndex, int farIrIndex, bool irEnabledAskedFor, std::size_t numLoadedResponses);
} // namespace zep::render
