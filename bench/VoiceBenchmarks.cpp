#include "engine/ParameterSnapshot.h"
#include "engine/SamplerVoice.h"
#include "engine/ToneSampleBank.h"
#include "engine/VoiceEngine.h"
#include "engine/VoiceRenderParameters.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;

/** Runs the benchmark loop around one rendered block and reports the wall time per rendered
    voice-sample in nanoseconds, and the share of the blocks' real time that rendering took.
*/
template <typename RenderBlock>
void measure (benchmark::State& state, double voiceSamplesPerBlock, int blockSize, RenderBlock&& renderBlock)
{
    const auto started = std::chrono::steady_clock::now();

    for (auto _ : state)
        renderBlock();

    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const auto blocks = static_cast<double> (state.iterations());
    state.counters["ns_per_voice_sample"] = elapsed * 1.0e9 / (voiceSamplesPerBlock * blocks);
    state.counters["realtime_share"] = elapsed / (blocks * blockSize / sampleRate);
}

enum class Extra
{
    none,
    stereoSample,
    filterOff,
    filterEnvelopeAndLfo,
    projection
};

/** A projection of the tone bank's middle-C tone rebuilt through a 31-tap FIR, without
    in-memory frames, so that every frame is computed while playing.
*/
void addProjection (zep::SampleBank& bank)
{
    const auto master = 5; // the tone rooted on note 60
    zep::SampleAsset projected;
    projected.id = "projected";
    projected.sourceSampleRate = bank.samples[master].sourceSampleRate;
    projected.rootMidiNote = 60;
    projected.loop = bank.samples[master].loop;

    auto projection = std::make_shared<zep::SourcePlaybackProjection>();
    projection->masterSampleIndex = master;
    projection->frameCount = static_cast<std::int32_t> (bank.samples[master].channelData[0].size());
    projection->filter.assign (31, 1.0 / 31.0);
    projection->gainFrames = { 0.0 };
    projection->gains = { 1.0 };
    projection->legacyLoopEnd = 1.0e6;
    projected.projection = projection;
    bank.samples.push_back (projected);

    zep::SampleRegion region;
    region.keyLow = region.keyHigh = 64;
    region.sampleIndex = static_cast<std::int32_t> (bank.samples.size() - 1);
    bank.regions.insert (bank.regions.begin(), region);

    juce::String error;
    bank.prepareForRealtime (error);
}

void renderOneVoice (benchmark::State& state, int mode, int firOrder, Extra extra)
{
    auto bank = zep::createToneSampleBank (sampleRate);

    if (extra == Extra::projection)
        addProjection (*bank);

    if (extra == Extra::stereoSample)
    {
        for (auto& sample : bank->samples)
        {
            sample.channelData[1] = sample.channelData[0];
            sample.numChannels = 2;
        }

        juce::String error;
        bank->prepareForRealtime (error);
    }

    auto parameters = zep::makeDefaultVoiceRenderParameters();
    parameters.sampleInterpolationMode = mode;
    parameters.sampleFirOrder = firOrder;
    parameters.filterEnabled = extra != Extra::filterOff;

    if (extra == Extra::filterEnvelopeAndLfo)
    {
        parameters.filterEnvelopeEnabled = true;
        parameters.filterEnvelope.sustain = 0.5f;
        parameters.lfoWaveform = 1;
        parameters.lfoPmdCents = 20.0f;
        parameters.lfoAmd = 0.3f;
    }

    constexpr int blockSize = 512;
    zep::SamplerVoice voice;
    voice.prepare (sampleRate, blockSize);
    const auto note = 64; // a third above the tone's root: fractional read positions
    voice.start (*bank, *bank->findRegion (note, 100), 1, note, 0.8f, 1, parameters);

    juce::AudioBuffer<float> buffer (2, blockSize);
    const zep::PitchBendRamp ramp;

    for (int i = 0; i < 40; ++i) // past the attack and decay
        voice.render (buffer, 0, blockSize, parameters, ramp);

    measure (state,
             blockSize,
             blockSize,
             [&]
             {
                 voice.render (buffer, 0, blockSize, parameters, ramp);
                 benchmark::DoNotOptimize (buffer.getReadPointer (0));
                 benchmark::ClobberMemory();
             });

    if (!voice.isActive())
        state.SkipWithError ("the voice stopped sounding");
}

void BM_VoiceZeroOrderHold (benchmark::State& state) { renderOneVoice (state, 0, 0, Extra::none); }
void BM_VoiceLinearFirOrder0 (benchmark::State& state) { renderOneVoice (state, 1, 0, Extra::none); }
void BM_VoiceLinearStereoSample (benchmark::State& state) { renderOneVoice (state, 1, 0, Extra::stereoSample); }
void BM_VoiceBandLimitedStereoSample (benchmark::State& state) { renderOneVoice (state, 2, 0, Extra::stereoSample); }
void BM_VoiceFirOrder32StereoSample (benchmark::State& state) { renderOneVoice (state, 1, 32, Extra::stereoSample); }
void BM_VoiceLinearFilterOff (benchmark::State& state) { renderOneVoice (state, 1, 0, Extra::filterOff); }
void BM_VoiceFirOrder8 (benchmark::State& state) { renderOneVoice (state, 1, 8, Extra::none); }
void BM_VoiceFirOrder32 (benchmark::State& state) { renderOneVoice (state, 1, 32, Extra::none); }
void BM_VoiceFirOrder32FilterOff (benchmark::State& state) { renderOneVoice (state, 1, 32, Extra::filterOff); }
void BM_VoiceBandLimited (benchmark::State& state) { renderOneVoice (state, 2, 0, Extra::none); }
void BM_VoiceBandLimitedFilterOff (benchmark::State& state) { renderOneVoice (state, 2, 0, Extra::filterOff); }
void BM_VoiceHoldOnePole (benchmark::State& state) { renderOneVoice (state, 3, 0, Extra::none); }
void BM_VoiceLinearFilterEnvelopeAndLfo (benchmark::State& state)
{
    renderOneVoice (state, 1, 0, Extra::filterEnvelopeAndLfo);
}
void BM_VoiceProjectionWithoutPreparedFrames (benchmark::State& state)
{
    renderOneVoice (state, 1, 0, Extra::projection);
}

BENCHMARK (BM_VoiceZeroOrderHold);
BENCHMARK (BM_VoiceLinearFirOrder0);
BENCHMARK (BM_VoiceLinearStereoSample);
BENCHMARK (BM_VoiceLinearFilterOff);
BENCHMARK (BM_VoiceFirOrder8);
BENCHMARK (BM_VoiceFirOrder32);
BENCHMARK (BM_VoiceFirOrder32FilterOff);
BENCHMARK (BM_VoiceFirOrder32StereoSample);
BENCHMARK (BM_VoiceBandLimited);
BENCHMARK (BM_VoiceBandLimitedStereoSample);
BENCHMARK (BM_VoiceBandLimitedFilterOff);
BENCHMARK (BM_VoiceHoldOnePole);
BENCHMARK (BM_VoiceLinearFilterEnvelopeAndLfo);
BENCHMARK (BM_VoiceProjectionWithoutPreparedFrames);

//==============================================================================
/** 256 held notes at the default settings, rendered in blocks of state.range (0) samples. */
void BM_Engine256Voices (benchmark::State& state)
{
    const auto blockSize = static_cast<int> (state.range (0));
    auto bank = zep::createToneSampleBank (sampleRate);
    const auto parameters = zep::makeDefaultVoiceRenderParameters();

    zep::VoiceEngine engine;
    engine.prepare (sampleRate, blockSize);
    engine.setBank (bank.get());
    engine.setVoiceLimit (zep::maximumPolyphony);

    for (int voice = 0; voice < zep::maximumPolyphony; ++voice)
        engine.noteOn (1 + voice / 128, voice % 128, 0.8f, parameters);

    juce::AudioBuffer<float> buffer (2, blockSize);
    const juce::MidiBuffer noMidi;

    for (int i = 0; i < 20000 / blockSize; ++i)
        engine.process (buffer, noMidi, parameters);

    measure (state,
             static_cast<double> (zep::maximumPolyphony * blockSize),
             blockSize,
             [&]
             {
                 engine.process (buffer, noMidi, parameters);
                 benchmark::DoNotOptimize (buffer.getReadPointer (0));
                 benchmark::ClobberMemory();
             });

    if (engine.getActiveVoiceCount() != zep::maximumPolyphony)
        state.SkipWithError ("not every voice kept sounding");
}

BENCHMARK (BM_Engine256Voices)->Arg (64)->Arg (512);

/** 24 voices with a note-on or note-off every 8 samples, splitting each block into many ranges. */
void BM_EngineDenseMidi (benchmark::State& state)
{
    constexpr int blockSize = 512;
    auto bank = zep::createToneSampleBank (sampleRate);
    auto parameters = zep::makeDefaultVoiceRenderParameters();
    parameters.triggerDelayMs = 1.0f;

    zep::VoiceEngine engine;
    engine.prepare (sampleRate, blockSize);
    engine.setBank (bank.get());

    juce::MidiBuffer midi;

    for (int i = 0; i < blockSize / 8; ++i)
        midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 90)
                                  : juce::MidiMessage::noteOff (1, 39 + i),
                       i * 8);

    juce::AudioBuffer<float> buffer (2, blockSize);

    measure (state,
             static_cast<double> (zep::VoiceEngine::defaultVoiceLimit * blockSize),
             blockSize,
             [&]
             {
                 engine.process (buffer, midi, parameters);
                 benchmark::DoNotOptimize (buffer.getReadPointer (0));
             });
}

BENCHMARK (BM_EngineDenseMidi);
} // namespace
