#pragma once

#include "engine/ConvolutionEngine.h"

#include <limits>
#include <vector>

namespace zep::render
{
/** The longest speaker response the render tool plays, in seconds of response (so the same at
    every rate): ten times the longest factory response (GA-26100 Far, 0.3 s). A loudspeaker rings
    for tens of milliseconds, its cabinet and the room around it for a few hundred; the
    convolution's work grows with a response's length at the render rate, so a longer one (a
    response recorded at 1 kHz and played at 384 kHz) would hold a short render up for hours.
*/
constexpr double longestSpeakerResponseSeconds = 3.0;

/** Reads speaker responses from audio files (WAV, AIFF), numbered from 1 in the order given.
    Each is known by its file's full path, which begins with a slash: no file, whatever it is
    called, is taken for the unit response (whose id is "identity").

    Refuses, before reading any audio: an input that is not a regular file, a file that cannot be
    read as audio, one with a chunk running past its end, one that is not mono or stereo, not 8,
    16, 24 or 32 bits or recorded outside the speaker stage's rates, one whose header claims more
    audio than the file holds, one longer than the speaker stage takes, responses that together
    would take more than the speaker stage's sample budget once brought to renderSampleRate, and
    one lasting longer than longestSeconds (without it only the speaker stage's own limits
    apply). Then refuses a list the speaker stage's own checks reject (giving that check's
    reason).
*/
juce::Result readSpeakerResponses (const juce::Array<juce::File>& files,
                                   double renderSampleRate,
                                   std::vector<zep::ImpulseResponseData>& responses,
                                   double longestSeconds = std::numeric_limits<double>::infinity());

/** Checks that the near and far response numbers name loaded responses (0 is the unit response)
    and that a speaker asked for explicitly has a response to play.
*/
juce::Result
    checkSpeakerSelection (int irIndex, int farIrIndex, bool irEnabledAskedFor, std::size_t numLoadedResponses);
} // namespace zep::render
