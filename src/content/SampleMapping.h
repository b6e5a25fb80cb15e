#pragma once

#include "engine/ParameterEnumerations.h"
#include "engine/SampleBank.h"

#include <cstdint>
#include <juce_core/juce_core.h>
#include <vector>

namespace zep
{
/** One region of a sample mapping: which sample of the bank sounds over a key and velocity range,
    with its root, tuning, gain, loop and the multipliers of the envelopes and the filter.
*/
struct SampleMappingRegion
{
    juce::String encryptedObjectId;
    /** Always empty in this system: never read, always written as empty text. */
    juce::String releaseObjectId;
    std::int32_t keyLow = 0;
    std::int32_t keyHigh = 127;
    std::int32_t velocityLow = 1;
    std::int32_t velocityHigh = 127;
    std::int32_t rootMidiNote = 60;
    std::int32_t coarseTuneSemitones = 0;
    float tuneCents = 0.0f;
    float gainDb = 0.0f;
    bool loopEnabled = false;
    std::int32_t loopStartFrame = 0;
    std::int32_t loopEndFrame = 0;
    std::int32_t loopCrossfadeFrames = 0;
    float volumeEnvelopeAttackMultiplier = 1.0f;
    float volumeEnvelopeDecayMultiplier = 1.0f;
    float volumeEnvelopeSustainMultiplier = 1.0f;
    float volumeEnvelopeReleaseMultiplier = 1.0f;
    float filterEnvelopeAttackMultiplier = 1.0f;
    float filterEnvelopeDecayMultiplier = 1.0f;
    float filterEnvelopeSustainMultiplier = 1.0f;
    float filterEnvelopeReleaseMultiplier = 1.0f;
    float filterCutoffMultiplier = 1.0f;
    float filterEnvelopeDepthMultiplier = 1.0f;
    float filterResonanceMultiplier = 1.0f;

    bool operator== (const SampleMappingRegion&) const = default;
};

/** How one preset plays a sample bank: the bank's id, the regions, the amplitude-envelope model of
    the voices and the bank's key response. Plain value; validity is checked separately.
*/
struct SampleMappingConfiguration
{
    juce::String encryptedBankId;
    std::vector<SampleMappingRegion> regions;
    AmplitudeEnvelopeModel amplitudeEnvelopeModel = AmplitudeEnvelopeModel::standard;
    KeyResponse keyResponse;

    bool operator== (const SampleMappingConfiguration& other) const
    {
        return encryptedBankId == other.encryptedBankId && regions == other.regions
               && amplitudeEnvelopeModel == other.amplitudeEnvelopeModel
               && keyResponse.lowKeyDbPerOctave == other.keyResponse.lowKeyDbPerOctave
               && keyResponse.referenceMidi == other.keyResponse.referenceMidi
               && keyResponse.highPassHz == other.keyResponse.highPassHz;
    }
};

inline constexpr std::size_t maximumSampleMappingRegions = 4096;

/** The mapping as a new JSON object, members in a fixed order; "amplitudeEnvelopeModel" only for
    bf528a. Never fails and does not validate.
*/
juce::var sampleMappingToJson (const SampleMappingConfiguration& mapping);

/** Reads a mapping; absent members take their defaults. On failure the output is unchanged. Does
    not validate ranges.
*/
juce::Result sampleMappingFromJson (const juce::var& json, SampleMappingConfiguration& mapping);

/** Checks the key response, the bank id and every region. */
juce::Result validateSampleMapping (const SampleMappingConfiguration& mapping);
} // namespace zep
