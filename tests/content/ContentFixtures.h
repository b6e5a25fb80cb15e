#pragma once

#include "content/ComboDocument.h"
#include "content/EwmcReferenceVectors.h"
#include "content/WmcEwmcCodec.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace zep::test
{
/** A plain sample with the given PCM (one vector per channel), loop off, no rate segments. */
inline SampleAsset makeSample (const juce::String& id, int bits, const std::vector<std::vector<float>>& channels)
{
    SampleAsset sample;
    sample.id = id;
    sample.sourceSampleRate = 44100.0;
    sample.rootMidiNote = 60;
    sample.storageBitDepth = bits;
    sample.numChannels = (std::int32_t) channels.size();

    for (std::size_t i = 0; i < channels.size(); ++i)
        sample.channelData[i] = channels[i];

    return sample;
}

/** A bank of the given samples with one full-range region per sample. */
inline std::unique_ptr<SampleBank> makeBank (std::vector<SampleAsset> samples, const juce::String& bankId = "test.bank")
{
    auto bank = std::make_unique<SampleBank>();
    bank->bankId = bankId;
    bank->displayName = "Test bank";
    bank->keyResponse = { 3.0f, 64, 40.0f };
    bank->samples = std::move (samples);

    for (std::size_t i = 0; i < bank->samples.size(); ++i)
    {
        SampleRegion region;
        region.keyLow = (std::int32_t) i;
        region.keyHigh = (std::int32_t) i;
        region.sampleIndex = (std::int32_t) i;
        region.tuneCents = 12.5f;
        region.gainDb = -0.1f;
        region.filterCutoffMultiplier = 1.5f;
        bank->regions.push_back (region);
    }

    return bank;
}

/** A tone whose every carried value survives a write and a read unchanged (no unresolved
    curvature, no legacy interpolation, an integral reducer rate).
*/
inline ParameterSnapshot makeStableTone()
{
    ParameterSnapshot tone;
    tone.ampAttackCurvature = 2.0f;
    tone.ampDecayCurvature = 3.0f;
    tone.ampReleaseCurvature = 4.0f;
    tone.ampKneeCurvature = 0.0f;
    tone.filterAttackCurvature = 6.0f;
    tone.filterDecayCurvature = 7.0f;
    tone.filterReleaseCurvature = 8.0f;
    tone.masterGainDb = -7.25f;
    tone.sustain = 0.1f;
    tone.envelopeReleaseTiming = 2;
    tone.filterEnvelopeEnabled = true;
    tone.reducerSampleRateHz = 22050.0f;
    tone.lfoRateHz = 0.01f;
    return tone;
}

/** A document of two samples (mono 8-bit with a loop, stereo 16-bit with rate segments) whose
    PCM is exactly representable, so it reads back unchanged.
*/
inline ComboDocument makeDocument()
{
    auto mono = makeSample ("mono", 8, { { 0.0f, 0.5f, -0.5f, -1.0f, 0.25f, 0.125f } });
    mono.loop = { true, 1, 6, 1 };
    auto stereo = makeSample ("stereo", 16, { { 0.5f, 0.25f, -1.0f, 0.0f }, { -0.5f, -0.25f, 0.75f, 0.125f } });
    stereo.sourceSampleRate = 22050.0;
    stereo.rateSegments = { { 0.0, 2.0, 1.0, 1.0, 0.0, 2.0, true }, { 2.0, 4.0, 22050.0, 11025.0, 2.0, 2.0, false } };

    ComboDocument document;
    document.bank = makeBank ({ mono, stereo });
    document.tone = makeStableTone();
    return document;
}

inline std::vector<std::uint8_t> concatenate (std::initializer_list<const std::vector<std::uint8_t>*> parts)
{
    std::vector<std::uint8_t> result;

    for (const auto* part : parts)
        result.insert (result.end(), part->begin(), part->end());

    return result;
}

/** The reference script's container in its plain or enciphered form. */
inline std::vector<std::uint8_t> referenceContainer (bool enciphered)
{
    const auto* text = ewmcReference::catalogue;
    const std::vector<std::uint8_t> catalogue (text, text + std::strlen (text));
    return enciphered
               ? concatenate ({ &ewmcReference::encipheredHeader, &catalogue, &ewmcReference::encipheredPayload })
               : concatenate ({ &ewmcReference::plainHeader, &catalogue, &ewmcReference::plainPayload });
}

/** The reference script's sample blocks, back to back, and their sizes. */
inline std::vector<std::uint8_t> referencePlainPayload (std::vector<std::uint64_t>& blockSizes)
{
    std::vector<std::uint8_t> payload;
    blockSizes.clear();

    for (const auto& sample : ewmcReference::samples)
    {
        payload.insert (payload.end(), sample.block.begin(), sample.block.end());
        blockSizes.push_back (sample.block.size());
    }

    return payload;
}

/** A correct container (sizes and CRCs) around a hand-made catalogue and the reference payload. */
inline juce::MemoryBlock wrapReferencePayload (const juce::String& catalogue, bool encipher = false)
{
    std::vector<std::uint64_t> blockSizes;
    const auto payload = referencePlainPayload (blockSizes);
    juce::MemoryBlock container;
    const auto result = assembleWmcEwmcContainer (catalogue.toRawUTF8(),
                                                  catalogue.getNumBytesAsUTF8(),
                                                  payload.data(),
                                                  payload.size(),
                                                  blockSizes,
                                                  encipher,
                                                  ewmcReference::seed,
                                                  ewmcReference::nonce,
                                                  container);
    jassertquiet (result.wasOk());
    return container;
}

inline WmcEwmcReadLimits generousLimits() { return { 1ull << 30, 1ull << 30 }; }
} // namespace zep::test
