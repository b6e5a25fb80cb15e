#pragma once

#include "engine/SampleBank.h"
#include "engine/VoiceRenderParameters.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace zep::test
{
/** A mono 16-bit sample at 48 kHz rooted on middle C whose frame i is frame (i). */
inline SampleAsset makeSample (int numFrames, const std::function<float (int)>& frame)
{
    SampleAsset sample;
    sample.id = "fixture";
    sample.sourceSampleRate = 48000.0;
    sample.rootMidiNote = 60;
    sample.storageBitDepth = 16;
    sample.numChannels = 1;
    sample.channelData[0].resize (static_cast<std::size_t> (numFrames));

    for (int i = 0; i < numFrames; ++i)
        sample.channelData[0][static_cast<std::size_t> (i)] = frame (i);

    return sample;
}

inline SampleAsset makeConstantSample (float value, int numFrames)
{
    return makeSample (numFrames, [value] (int) { return value; });
}

/** A region over every key and velocity playing a sample. */
inline SampleRegion regionFor (int sampleIndex, int keyLow = 0, int keyHigh = 127)
{
    SampleRegion region;
    region.keyLow = keyLow;
    region.keyHigh = keyHigh;
    region.sampleIndex = sampleIndex;
    return region;
}

/** A prepared bank of the given samples; without regions, one region plays sample 0 on every key. */
inline std::unique_ptr<SampleBank> makeBank (std::vector<SampleAsset> samples, std::vector<SampleRegion> regions = {})
{
    auto bank = std::make_unique<SampleBank>();
    bank->bankId = "fixture.bank";
    bank->displayName = "Fixture";
    bank->samples = std::move (samples);
    bank->regions = regions.empty() ? std::vector<SampleRegion>{ regionFor (0) } : std::move (regions);

    juce::String error;

    if (!bank->prepareForRealtime (error))
    {
        ADD_FAILURE() << "fixture bank: " << error;
        return nullptr;
    }

    return bank;
}

/** Voice settings that pass a sample through unchanged: full level from the first sample, no
    velocity response, no filter, no LFO, and a release of one sample.
*/
inline VoiceRenderParameters plainVoiceParameters()
{
    VoiceRenderParameters p;
    auto& e = p.amplitudeEnvelope;
    e.attackMs = e.decayMs = e.releaseMs = 0.0f;
    e.sustain = 1.0f;
    e.attackCurve = e.decayCurve = e.releaseCurve = 0;
    e.attackCurvature = e.releaseCurvature = -1.0f;
    p.velocitySensitivity = 0.0f;
    p.filterEnabled = false;
    p.lfoEnabled = false;
    return p;
}
} // namespace zep::test
