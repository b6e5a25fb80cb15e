#include "engine/ParameterIds.h"
#include "engine/ToneSampleBank.h"
#include "fixtures/ProcessorTestAccess.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"
#include "support/ProcessorBlockRig.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace
{
using Access = VelmoraPlinkettAudioProcessorTestAccess;
constexpr double hostRate = zep::bench::ProcessorBlockRig::hostRate;

void setParameter (VelmoraPlinkettAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Eight short speaker responses: decaying noise of 50 to 200 ms. */
std::vector<zep::ImpulseResponseData> makeSpeakerResponses()
{
    std::vector<zep::ImpulseResponseData> responses;
    juce::Random random (7);

    for (int r = 0; r < 8; ++r)
    {
        zep::ImpulseResponseData response;
        response.id = "bench.ir." + juce::String (r);
        response.displayName = response.id;
        response.sourceSampleRate = hostRate;
        const auto length = (int) (hostRate * (0.05 + 0.02 * r));
        response.audio.setSize (2, length);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < length; ++i)
                response.audio.setSample (
                    channel, i, (random.nextFloat() - 0.5f) * std::exp (-6.0f * (float) i / (float) length));

        responses.push_back (std::move (response));
    }

    return responses;
}

/** A prepared processor on the tone bank with the given number of held voices. */
struct Rig : zep::bench::ProcessorBlockRig
{
    Rig (int blockSize, int voices, bool limiter, bool eightResponses) : ProcessorBlockRig (blockSize)
    {
        setParameter (p, zep::ParameterIds::polyphony, 256.0f);
        setParameter (p, zep::ParameterIds::outputLimiterEnabled, limiter ? 1.0f : 0.0f);
        Access::repository (p).publish (zep::createToneSampleBank());

        if (eightResponses)
        {
            auto stage = std::make_unique<zep::ConvolutionEngine>();
            stage->setImpulseResponses (makeSpeakerResponses());
            stage->prepare (hostRate, blockSize, 2);
            {
                const juce::ScopedLock lock (p.getCallbackLock());
                std::swap (stage, Access::speakerStage (p));
            }
            setParameter (p, zep::ParameterIds::irIndex, 3.0f);
            setParameter (p, zep::ParameterIds::farIrIndex, 6.0f);
            setParameter (p, zep::ParameterIds::irDistanceMix, 0.5f);
        }

        holdVoices (voices, [] (int v) { return 36 + v / 16; });
    }
};

void reportRealTimeShare (benchmark::State& state, int blockSize)
{
    state.counters["blocks/s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["realtime_x"] =
        benchmark::Counter ((double) state.iterations() * blockSize / hostRate, benchmark::Counter::kIsRate);
}

/** processBlock: block size, held voices, limiter on or off, eight speaker responses or the unit
    one. realtime_x is how many times faster than real time one core renders.
*/
void BM_ProcessBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    Rig rig (blockSize, (int) state.range (1), state.range (2) != 0, state.range (3) != 0);
    state.counters["voices"] = Access::mainEngine (rig.p).getActiveVoiceCount();

    for (auto _ : state)
        rig.render();

    reportRealTimeShare (state, blockSize);
}

BENCHMARK (BM_ProcessBlock)
    ->ArgNames ({ "block", "voices", "limiter", "ir8" })
    ->ArgsProduct ({ { 64, 128, 512 }, { 0, 16, 64, 256 }, { 1 }, { 0 } })
    ->Args ({ 128, 64, 0, 0 })
    ->Args ({ 128, 0, 1, 1 })
    ->Args ({ 128, 64, 1, 1 })
    ->Args ({ 512, 64, 1, 1 })
    ->Unit (benchmark::kMicrosecond);

/** A block of 512 samples with 64 held voices and a MIDI event every 4 samples: the voices are
    rendered in as many sub-ranges.
*/
void BM_ProcessBlockManyMidiEvents (benchmark::State& state)
{
    constexpr int blockSize = 512;
    Rig rig (blockSize, 64, true, false);
    const auto eventsPerBlock = (int) state.range (0);

    for (auto _ : state)
    {
        rig.midi.clear();

        for (int e = 0; e < eventsPerBlock; ++e)
            rig.midi.addEvent (juce::MidiMessage::controllerEvent (1 + e % 16, 1, e % 128),
                               e * blockSize / eventsPerBlock);

        rig.render();
    }

    reportRealTimeShare (state, blockSize);
}

BENCHMARK (BM_ProcessBlockManyMidiEvents)->Arg (16)->Arg (128)->Unit (benchmark::kMicrosecond);

/** The processor playing a factory program (its piano when it has one) through the whole output
    chain with its own speaker responses: idle once every tail is over, or with held voices.
*/
struct FactoryProgramRig : zep::bench::ProcessorBlockRig
{
    FactoryProgramRig (int blockSize, int voices) : ProcessorBlockRig (blockSize)
    {
        prepare();
        const auto& library = p.getPresetLibrary();
        auto chosen = p.libraryProgramForHostProgram (0);

        for (int program = 0; program < library.getNumPrograms(); ++program)
        {
            if (library.getProgram (program).displayName.containsIgnoreCase ("piano")
                && library.getProgram (program).projectId.isNotEmpty())
            {
                chosen = program;
                break;
            }
        }

        {
            const juce::ScopedLock lock (p.getStateLock());
            ok = p.activateProgram (chosen, false, nullptr, 0).wasOk();
        }

        name = library.getProgram (chosen).displayName;
        midi.ensureSize (8192);

        for (int v = 0; v < voices; ++v)
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + 2 * v, (juce::uint8) 100), 0);

        render();
        midi.clear();

        // Idle: every tail (voices, reverb, speaker) has died away.
        for (int i = 0; i < (voices == 0 ? (int) (30.0 * hostRate) / blockSize : 20); ++i)
            render();
    }

    juce::String name;
    bool ok = false;
};

void BM_ProcessBlockFactoryProgram (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    FactoryProgramRig rig (blockSize, (int) state.range (1));

    if (!rig.ok)
    {
        state.SkipWithError ("the factory program did not activate");
        return;
    }

    state.SetLabel (rig.name.toStdString());
    state.counters["voices"] = Access::mainEngine (rig.p).getActiveVoiceCount();

    for (auto _ : state)
        rig.render();

    reportRealTimeShare (state, blockSize);
    state.counters["core_fraction_48k"] = benchmark::Counter (
        (double) state.iterations() * blockSize / hostRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK (BM_ProcessBlockFactoryProgram)
    ->ArgNames ({ "block", "voices" })
    ->Args ({ 64, 0 })
    ->Args ({ 64, 16 })
    ->Args ({ 256, 0 })
    ->Unit (benchmark::kMicrosecond);

/** The idle standalone application's callback: a block of 256 frames (its JACK server's) with no
    voice sounding, after the rest of the machine has had the caches, as between two callbacks
    5 ms apart: before each block the benchmark walks through more memory than the caches hold.
*/
void BM_ProcessBlockIdleAfterOtherWork (benchmark::State& state)
{
    constexpr int blockSize = 256;
    FactoryProgramRig rig (blockSize, 0);

    if (!rig.ok)
    {
        state.SkipWithError ("the factory program did not activate");
        return;
    }

    std::vector<std::uint64_t> otherWork ((64u << 20) / sizeof (std::uint64_t), 1);
    std::uint64_t sum = 0;

    for (auto _ : state)
    {
        state.PauseTiming();

        for (std::size_t i = 0; i < otherWork.size(); i += 8)
            sum += otherWork[i]++;

        benchmark::DoNotOptimize (sum);
        state.ResumeTiming();
        rig.render();
    }

    state.SetLabel (rig.name.toStdString());
    state.counters["core_fraction_48k"] = benchmark::Counter (
        (double) state.iterations() * blockSize / hostRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** Construction: the parameter tree, the library's catalogue reads and the ten demo songs. */
void BM_Construction (benchmark::State& state)
{
    for (auto _ : state)
    {
        VelmoraPlinkettAudioProcessor p;
        benchmark::DoNotOptimize (&p);
    }
}

BENCHMARK (BM_Construction)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    // The walk between blocks takes far longer than a block: a fixed number of blocks, and only a
    // few in a smoke run (ZEP_BENCH_SMOKE set) that proves it works.
    const auto smokeRun = std::getenv ("ZEP_BENCH_SMOKE") != nullptr;
    benchmark::RegisterBenchmark ("BM_ProcessBlockIdleAfterOtherWork", BM_ProcessBlockIdleAfterOtherWork)
        ->Iterations (smokeRun ? 4 : 1000)
        ->Unit (benchmark::kMicrosecond);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
