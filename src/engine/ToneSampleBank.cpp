#include "engine/ToneSampleBank.h"

#include <cmath>

namespace zep
{
namespace
{
constexpr double twoPi = 6.28318530717958647692;

// A loop of about half a second holds a whole number of cycles, so the tone repeats seamlessly.
SampleAsset makeLoopedTone (int rootNote, double sourceSampleRate)
{
    const auto frequency = 440.0 * std::exp2 ((rootNote - 69) / 12.0);
    const auto cycles = std::max (1.0, std::round (frequency * 0.5));
    const auto loopLength = static_cast<int> (std::round (cycles * sourceSampleRate / frequency));
    const auto toneFrequency = cycles * sourceSampleRate / loopLength;
    const auto lead = loopLength / 2;

    // Harmonics stay below Nyquist even when the tone is played half an octave up.
    const auto highestHarmonic = std::max (1, static_cast<int> (0.45 * sourceSampleRate / (toneFrequency * 1.5)));

    SampleAsset tone;
    tone.id = "tone." + juce::String (rootNote);
    tone.sourceSampleRate = sourceSampleRate;
    tone.rootMidiNote = rootNote;
    tone.storageBitDepth = 16;
    tone.numChannels = 1;

    auto& frames = tone.channelData[0];
    frames.resize (static_cast<std::size_t> (lead + loopLength));
    auto peak = 0.0f;

    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        const auto phase = twoPi * toneFrequency * static_cast<double> (i) / sourceSampleRate;
        auto value = 0.0;

        // A soft sawtooth: harmonics fall as 1/n and a little faster towards the top.
        for (int n = 1; n <= std::min (highestHarmonic, 40); ++n)
            value += std::sin (n * phase) / (n * (1.0 + 0.05 * n));

        frames[i] = static_cast<float> (value);
        peak = std::max (peak, std::abs (frames[i]));
    }

    for (auto& frame : frames)
        frame *= 0.3f / peak;

    tone.loop = { true, lead, lead + loopLength, 0 };
    return tone;
}
} // namespace

std::unique_ptr<SampleBank> createToneSampleBank (double sourceSampleRate)
{
    auto bank = std::make_unique<SampleBank>();
    bank->bankId = "tones.octaves";
    bank->displayName = "Synthetic octave tones";

    for (int root = 0; root <= 120; root += 12)
    {
        bank->samples.push_back (makeLoopedTone (root, sourceSampleRate));

        SampleRegion region;
        region.keyLow = std::max (0, root - 6);
        region.keyHigh = root == 120 ? 127 : root + 5;
        region.sampleIndex = static_cast<std::int32_t> (bank->samples.size() - 1);
        bank->regions.push_back (region);
    }

    juce::String error;

    if (!bank->prepareForRealtime (error))
        return nullptr;

    return bank;
}
} // namespace zep
