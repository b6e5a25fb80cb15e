/*
 * Measures the CPU cost of rendering sampler voices: one voice alone, 256 held voices in an
 * engine, an engine under dense MIDI, and a factory piano preset playing a generated MIDI file.
 * The first three build a tone bank and parameters, then hand a render callback to measure(),
 * which runs the benchmark loop and turns thread CPU time into counters. The file benchmark runs
 * its own loop, because its number of sounding voices changes from block to block. The
 * single-voice and held-voice runs first play past the onset, and report an error if a voice has
 * stopped by the end.
 */
#include "engine/ParameterSnapshot.h"
#include "engine/SamplerVoice.h"
#include "engine/ToneSampleBank.h"
#include "engine/VoiceEngine.h"
#include "engine/VoiceRenderParameters.h"
#include "fixtures/CompiledInFactoryProject.h"
#include "processor/PresetAudition.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>
#include <memory>

namespace
{
// Banks, voices, engines and the real-time share all use this one rate; preparing one of them at
// another would break the conversion from blocks to seconds in measure().
constexpr double sampleRate = 48000.0;

/** CPU time of the calling thread: on a shared machine the work's own cost, without the time that
    other processes held the core.
*/
double threadSeconds() noexcept
{
    timespec now{};
    // Only the difference between two readings on the same thread means anything, and work done by
    // other threads is not counted.
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1.0e-9 * static_cast<double> (now.tv_nsec);
}

/** Runs the benchmark loop around one rendered block and reports the CPU time per rendered
    voice-sample in nanoseconds, and the share of the blocks' real time that rendering took.
*/
template <typename RenderBlock>
void measure (benchmark::State& state, double voiceSamplesPerBlock, int blockSize, RenderBlock&& renderBlock)
{
    // A benchmark state can be looped over only once per run, so callers finish their set-up
    // before this call and check their voices after it.
    const auto started = threadSeconds();

    for (auto _ : state)
        renderBlock();

    const auto elapsed = threadSeconds() - started;
    const auto blocks = static_cast<double> (state.iterations());
    // For example, 1000 blocks of 512 voice-samples in 5.12 ms of CPU time give 5,120,000 ns /
    // 512,000 = 10 ns.
    state.counters["ns_per_voice_sample"] = elapsed * 1.0e9 / (voiceSamplesPerBlock * blocks);
    // The same 1000 blocks last 1000 * 512 / 48000 = 10.67 s, so 5.12 ms is a share of about
    // 0.0005; a value above 1 could not keep up on one core.
    state.counters["realtime_share"] = elapsed / (blocks * blockSize / sampleRate);
}

// One departure from the default set-up per run, so that the difference from a run with none is
// the cost of that feature.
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
    // 31 equal taps that add up to 1, so a steady level passes at its own height.
    projection->filter.assign (31, 1.0 / 31.0);
    projection->gainFrames = { 0.0 };
    projection->gains = { 1.0 };
    projection->legacyLoopEnd = 1.0e6;
    projected.projection = projection;
    bank.samples.push_back (projected);

    zep::SampleRegion region;
    region.keyLow = region.keyHigh = 64;
    region.sampleIndex = static_cast<std::int32_t> (bank.samples.size() - 1);
    // Goes in front of the bank's own regions, so that a search taking the first match for note 64
    // finds the projection and not an ordinary tone.
    bank.regions.insert (bank.regions.begin(), region);

    juce::String error;
    // The bank has gained a sample and a region since it was created, so it is prepared again
    // before a voice reads it.
    bank.prepareForRealtime (error);
}

void renderOneVoice (benchmark::State& state, int mode, int firOrder, Extra extra)
{
    auto bank = zep::createToneSampleBank (sampleRate);

    if (extra == Extra::projection)
        addProjection (*bank);

    if (extra == Extra::stereoSample)
    {
        // Both channels carry the same data: the sound stays the same and what is added is the
        // work of a second channel.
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
    // The filter runs in every variant except filterOff, so the plain runs include its cost.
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
    // Four semitones above root 60 is a ratio of 2^(4/12), about 1.26 source frames per output
    // frame at equal rates. The region is dereferenced unchecked, so the bank must cover note 64
    // at velocity 100.
    voice.start (*bank, *bank->findRegion (note, 100), 1, note, 0.8f, 1, parameters);

    juce::AudioBuffer<float> buffer (2, blockSize);
    const zep::PitchBendRamp ramp;

    // 40 blocks of 512 samples are 20480 samples, about 0.43 s at 48 kHz.
    for (int i = 0; i < 40; ++i) // past the attack and decay
        voice.render (buffer, 0, blockSize, parameters, ramp);

    // With a single voice, the voice-samples in a block equal the block size.
    measure (state,
             blockSize,
             blockSize,
             [&]
             {
                 voice.render (buffer, 0, blockSize, parameters, ramp);
                 // Together with the clobber below, this makes the compiler treat the rendered
                 // samples as used, so it cannot drop the work.
                 benchmark::DoNotOptimize (buffer.getReadPointer (0));
                 benchmark::ClobberMemory();
             });

    // Checked after the loop because a voice that ended along the way would have made later blocks
    // cheaper and the average meaningless.
    if (!voice.isActive())
        state.SkipWithError ("the voice stopped sounding");
}

// The arguments are the interpolation mode, the FIR order and the extra. Compare runs that differ
// in one of them: BM_VoiceLinearFirOrder0 against BM_VoiceLinearFilterOff isolates the filter.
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
/** 256 held notes at the default settings, rendered in blocks of blockSize samples with the same
    MIDI in every block.
*/
void renderHeldVoices (benchmark::State& state, int blockSize, const juce::MidiBuffer& midi)
{
    // The engine gets a plain pointer to this bank, so the bank is declared first and destroyed
    // last.
    auto bank = zep::createToneSampleBank (sampleRate);
    const auto parameters = zep::makeDefaultVoiceRenderParameters();

    zep::VoiceEngine engine;
    engine.prepare (sampleRate, blockSize);
    engine.setBank (bank.get());
    // Raised before the notes start, or the engine's default limit would apply to them.
    engine.setVoiceLimit (zep::maximumPolyphony);

    // Each voice gets its own pair of channel and note: voices 0 to 127 use channel 1 and the rest
    // channel 2, so voice 200 is note 72 on channel 2. No note is struck twice.
    for (int voice = 0; voice < zep::maximumPolyphony; ++voice)
        engine.noteOn (1 + voice / 128, voice % 128, 0.8f, parameters);

    juce::AudioBuffer<float> buffer (2, blockSize);

    // The warm-up has the same length at both block sizes: 312 blocks of 64 or 39 blocks of 512
    // are both 19968 samples, about 0.42 s.
    for (int i = 0; i < 20000 / blockSize; ++i)
        engine.process (buffer, midi, parameters);

    measure (state,
             static_cast<double> (zep::maximumPolyphony * blockSize),
             blockSize,
             [&]
             {
                 engine.process (buffer, midi, parameters);
                 benchmark::DoNotOptimize (buffer.getReadPointer (0));
                 benchmark::ClobberMemory();
             });

    if (engine.getActiveVoiceCount() != zep::maximumPolyphony)
        state.SkipWithError ("not every voice kept sounding");
}

/** 256 held notes in blocks of state.range (0) samples. */
void BM_Engine256Voices (benchmark::State& state) { renderHeldVoices (state, static_cast<int> (state.range (0)), {}); }

BENCHMARK (BM_Engine256Voices)->Arg (64)->Arg (512);

/** 256 held notes at 512-sample blocks with state.range (0) pitch-wheel events per block spread
    evenly over channels 1 and 2, so that every block is rendered in that many MIDI sub-ranges.
*/
void BM_Engine256VoicesMidiEvents (benchmark::State& state)
{
    constexpr int blockSize = 512;
    const auto numEvents = static_cast<int> (state.range (0));
    juce::MidiBuffer midi;

    // With 512 events there is one at every sample. The values run from the centre, 8192, up to
    // 9992, and two successive events on one channel never carry the same value. With 0 events the
    // loop does not run, so nothing is divided by zero.
    for (int i = 0; i < numEvents; ++i)
        midi.addEvent (juce::MidiMessage::pitchWheel (1 + i % 2, 8192 + (i % 7) * 300), i * blockSize / numEvents);

    renderHeldVoices (state, blockSize, midi);
}

BENCHMARK (BM_Engine256VoicesMidiEvents)->Arg (0)->Arg (512);

/** 24 voices with a note-on or note-off every 8 samples, splitting each block into many ranges. */
void BM_EngineDenseMidi (benchmark::State& state)
{
    constexpr int blockSize = 512;
    auto bank = zep::createToneSampleBank (sampleRate);
    auto parameters = zep::makeDefaultVoiceRenderParameters();
    // 1 ms is 48 samples at 48 kHz, longer than the 8 samples between a note-on and its note-off
    // below.
    parameters.triggerDelayMs = 1.0f;

    zep::VoiceEngine engine;
    engine.prepare (sampleRate, blockSize);
    engine.setBank (bank.get());

    juce::MidiBuffer midi;

    // Each odd step releases the note of the step before: i = 0 starts note 40 at sample 0 and i =
    // 1 ends it at sample 8. A block holds 32 such pairs and ends with no key down.
    for (int i = 0; i < blockSize / 8; ++i)
        midi.addEvent (i % 2 == 0 ? juce::MidiMessage::noteOn (1, 40 + i, (juce::uint8) 90)
                                  : juce::MidiMessage::noteOff (1, 39 + i),
                       i * 8);

    juce::AudioBuffer<float> buffer (2, blockSize);

    // The divisor is the default voice limit times the block size, a fixed figure and not a count
    // of the voices sounding.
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

//==============================================================================
/** The dense file: 64 notes (every third key from 30) struck together every 2 s for 60 s, each
    held until just before the next strike, written as a Standard MIDI File and read back, so
    that other sample players can be measured on the same file.
*/
juce::MidiMessageSequence denseSixtyFourNoteFile()
{
    juce::MidiMessageSequence notes;

    for (int strike = 0; strike < 30; ++strike)
    {
        for (int key = 0; key < 64; ++key)
        {
            const auto note = 30 + (key * 3) % 64 + key / 22;
            // The 64 starts of a strike are spread over 63 * 0.5 ms = 31.5 ms. One step is 0.48
            // ticks, and the file stores whole ticks, so neighbouring keys can share one.
            const auto time = strike * 2.0 + key * 0.0005;
            notes.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) (70 + key % 50)), time * 960.0);
            // Each key is let go 10 ms before its own next start. Keys late in the spread are
            // therefore still held when the next strike begins: key 63 ends 21.5 ms after it.
            notes.addEvent (juce::MidiMessage::noteOff (1, note), (time + 1.99) * 960.0);
        }
    }

    notes.sort();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480); // at the default 120 bpm, 960 ticks a second
    file.addTrack (notes);
    juce::MemoryOutputStream written;
    file.writeTo (written);

    juce::MidiFile read;
    // The false makes the stream read straight from the memory of written, which must stay alive
    // until readFrom() returns.
    juce::MemoryInputStream input (written.getData(), written.getDataSize(), false);
    read.readFrom (input);
    // The player multiplies these timestamps by the sample rate, so they must be in seconds by
    // then.
    read.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence merged;

    for (int track = 0; track < read.getNumTracks(); ++track)
        merged.addSequence (*read.getTrack (track), 0.0);

    merged.sort();
    return merged;
}

/** The dense file through the voices of the factory piano (output stages off) at 512-sample
    blocks with a voice limit of state.range (0); reports the time per sounding voice-sample and
    the render time of the whole file.
*/
void BM_DenseFileFactoryPiano (benchmark::State& state)
{
    constexpr int blockSize = 512;
    const auto& project = zep::test::compiledInFactoryProject().project;
    const zep::PresetProfile* piano = nullptr;

    for (const auto& preset : project.presets)
        if (preset.id == "preset.bf528-piano-1")
            piano = &preset;

    if (piano == nullptr || project.combo.bank == nullptr)
    {
        state.SkipWithError ("the factory piano is missing");
        return;
    }

    // A copy, because the project is shared and only this run's voice limit may change.
    auto voiced = *piano;
    voiced.audio.polyphony = static_cast<std::int32_t> (state.range (0));
    const auto sequence = denseSixtyFourNoteFile();
    // The last note-off falls at about 60.02 s, so 62 s leaves nearly 2 s for releases: 2,976,000
    // / 512 = 5812.5, rounded up to 5813 blocks.
    const auto totalBlocks = static_cast<int> (std::ceil (62.0 * sampleRate / blockSize));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double seconds = 0.0, voiceSamples = 0.0;
    auto peakVoices = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        // A new player for each pass, so that no voices carry over; building and destroying it
        // stays outside both clocks.
        auto player = std::make_unique<zep::OfflinePresetPlayer>();
        player->prepare (*project.combo.bank, voiced, {}, sampleRate, blockSize);
        state.ResumeTiming();

        auto nextEvent = 0;
        const auto started = threadSeconds();

        for (int block = 0; block < totalBlocks; ++block)
        {
            midi.clear();
            const auto blockEnd = (block + 1) * blockSize;

            // The index carries on from block to block and stops at the first event beyond this
            // one, which relies on the sequence being sorted by time.
            for (; nextEvent < sequence.getNumEvents(); ++nextEvent)
            {
                const auto& message = sequence.getEventPointer (nextEvent)->message;
                const auto position = static_cast<int> (std::llround (message.getTimeStamp() * sampleRate));

                if (position >= blockEnd)
                    break;

                // Positions are relative to the block: an event at 2.0 s is sample 96000, which is
                // offset 256 in block 187.
                midi.addEvent (message, std::max (0, position - block * blockSize));
            }

            player->renderBlock (buffer, midi, false);
            // Counted once after the block and credited with all of it, so a voice that ended
            // inside the block adds nothing and one that began inside it counts in full.
            const auto voices = player->getActiveVoiceCount();
            voiceSamples += static_cast<double> (voices) * blockSize;
            peakVoices = std::max (peakVoices, voices);
        }

        seconds += threadSeconds() - started;
        state.PauseTiming();
        player.reset();
        state.ResumeTiming();
    }

    // Without a sounding voice the counter is 0 instead of a division by zero.
    state.counters["ns_per_voice_sample"] = voiceSamples > 0.0 ? seconds * 1.0e9 / voiceSamples : 0.0;
    state.counters["seconds_per_file"] = seconds / static_cast<double> (state.iterations());
    state.counters["peak_voices"] = peakVoices;
}

// One iteration already renders 62 s of audio. Comparing peak_voices with the limit shows whether
// the limit was reached.
BENCHMARK (BM_DenseFileFactoryPiano)->Arg (64)->Arg (128)->Arg (256)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace
