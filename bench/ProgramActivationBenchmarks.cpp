#include "engine/ToneSampleBank.h"
#include "fixtures/PresetLibraryTestAccess.h"
#include "fixtures/ProgramRequestTestAccess.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"
#include "support/ProcessorBlockRig.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>

namespace
{
using Access = ProgramRequestTestAccess;
constexpr double hostRate = zep::bench::ProcessorBlockRig::hostRate;

zep::SampleMappingConfiguration mappingOf (const zep::PresetLibrary& library, int program)
{
    zep::PresetProgramActivation activation;
    [[maybe_unused]] const auto created = library.createActivation (program, activation);
    return activation.profile.sampleMapping;
}

/** A prepared processor playing the first factory program, with two more programs of its project:
    one with the same sample mapping (the short road) and one with another (the long road).
*/
struct FactoryRig : zep::bench::ProcessorBlockRig
{
    explicit FactoryRig (int blockSize = 512) : ProcessorBlockRig (blockSize)
    {
        prepare();
        Access::dropRequest (p);
        first = p.libraryProgramForHostProgram (0);
        ok = activate (first);

        const auto& library = p.getPresetLibrary();
        const auto project = library.getProgram (first).projectId;
        const auto mapping = mappingOf (library, first);

        for (int program = 0; program < library.getNumPrograms(); ++program)
        {
            if (program == first || library.getProgram (program).projectId != project)
                continue;

            const auto same = mappingOf (library, program) == mapping;

            if (same && sameMapping < 0)
                sameMapping = program;
            else if (!same && otherMapping < 0)
                otherMapping = program;
        }

        ok = ok && sameMapping >= 0 && otherMapping >= 0;
    }

    bool activate (int program)
    {
        const juce::ScopedLock lock (p.getStateLock());
        return p.activateProgram (program, false, nullptr, 0).wasOk();
    }

    int first = -1, sameMapping = -1, otherMapping = -1;
    bool ok = false;
};

/** Short road: another preset of the playing project with the same mapping; only the parameters
    are rewritten (and the baseline stored).
*/
void BM_ShortRoad (benchmark::State& state)
{
    FactoryRig rig;

    if (!rig.ok)
    {
        state.SkipWithError ("the factory project has no two presets sharing a mapping");
        return;
    }

    auto toggle = false;

    for (auto _ : state)
    {
        toggle = !toggle;

        if (!rig.activate (toggle ? rig.sameMapping : rig.first))
        {
            state.SkipWithError (rig.p.getLastActivationError().toRawUTF8());
            return;
        }
    }
}

BENCHMARK (BM_ShortRoad)->Unit (benchmark::kMicrosecond);

/** Long road: another mapping of the playing project. With the decode cached the activation deep-
    copies the project, prepares and stages the bank and commits it; "decode" first forgets the
    cached decode; "new_stage" also forgets the active project, as a restored state does, so a new
    speaker stage is built and its responses loaded.
*/
void BM_LongRoad (benchmark::State& state)
{
    const auto decode = state.range (0) != 0;
    const auto newStage = state.range (1) != 0;
    FactoryRig rig;

    if (!rig.ok)
    {
        state.SkipWithError ("the factory project has no two presets with different mappings");
        return;
    }

    auto toggle = false;

    for (auto _ : state)
    {
        state.PauseTiming();
        toggle = !toggle;

        if (decode)
            zep::PresetLibraryTestAccess::dropCachedProject (rig.p.getPresetLibrary());

        if (newStage)
            Access::forgetActiveProject (rig.p);

        state.ResumeTiming();

        if (!rig.activate (toggle ? rig.otherMapping : rig.first))
        {
            state.SkipWithError (rig.p.getLastActivationError().toRawUTF8());
            return;
        }
    }

    state.counters["decodes"] = (double) zep::PresetLibraryTestAccess::projectDecodes (rig.p.getPresetLibrary());
}

BENCHMARK (BM_LongRoad)
    ->ArgNames ({ "decode", "new_stage" })
    ->Args ({ 0, 0 })
    ->Args ({ 1, 0 })
    ->Args ({ 1, 1 })
    ->Unit (benchmark::kMillisecond);

/** How long the long road holds the callback lock, the one place it can hold up the audio thread:
    the commit of the staged bank, and for another project the exchange of the speaker stage and
    its id list. Timed alone, in microseconds.
*/
void BM_CommitUnderCallbackLock (benchmark::State& state)
{
    const auto swapStage = state.range (0) != 0;
    FactoryRig rig;
    auto& repository = Access::repository (rig.p);

    for (auto _ : state)
    {
        auto bank = zep::createToneSampleBank();
        juce::String error;
        zep::SampleBank* staged = nullptr;

        if (!bank->prepareForRealtime (error)
            || repository.stagePreparedForControlThread (std::move (bank), staged).failed())
        {
            state.SkipWithError ("the bank could not be staged");
            return;
        }

        std::unique_ptr<zep::ConvolutionEngine> engine;
        std::vector<juce::String> ids;

        if (swapStage)
        {
            engine = std::make_unique<zep::ConvolutionEngine>();
            ids = Access::speakerIds (rig.p);
        }

        const auto started = std::chrono::steady_clock::now();
        const auto committed = Access::commitStaged (rig.p, staged, engine, ids);
        const auto held = std::chrono::steady_clock::now() - started;
        state.SetIterationTime (std::chrono::duration<double> (held).count());

        if (!committed)
        {
            state.SkipWithError ("the staged bank was not committed");
            return;
        }

        engine.reset(); // the replaced stage goes outside the lock, as on the long road
        repository.collectRetiredBanks();
    }
}

/** processBlock with the first factory program active (its bank, speaker responses and output
    chain), with a number of held voices.
*/
void BM_ProcessBlockFactoryProgram (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto voices = (int) state.range (1);
    FactoryRig rig (blockSize);

    if (!rig.ok)
    {
        state.SkipWithError ("the first factory program did not activate");
        return;
    }

    auto* polyphony = rig.p.getParameterTree().getParameter ("polyphony");
    polyphony->setValueNotifyingHost (polyphony->convertTo0to1 (256.0f));
    rig.holdVoices (voices, [] (int v) { return 48 + v % 36; });

    for (auto _ : state)
        rig.render();

    state.counters["realtime_x"] =
        benchmark::Counter ((double) state.iterations() * blockSize / hostRate, benchmark::Counter::kIsRate);
}

BENCHMARK (BM_ProcessBlockFactoryProgram)
    ->ArgNames ({ "block", "voices" })
    ->ArgsProduct ({ { 128, 512 }, { 0, 16, 64 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    // Each commit first builds and stages a bank, which takes far longer than the commit: a fixed
    // number of them, and only a few in a smoke run (ZEP_BENCH_SMOKE set) that proves it works.
    const auto smokeRun = std::getenv ("ZEP_BENCH_SMOKE") != nullptr;
    benchmark::RegisterBenchmark ("BM_CommitUnderCallbackLock", BM_CommitUnderCallbackLock)
        ->ArgName ("swap_stage")
        ->Arg (0)
        ->Arg (1)
        ->UseManualTime()
        ->Iterations (smokeRun ? 4 : 400)
        ->Unit (benchmark::kMicrosecond);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
