#include "fixtures/ProcessorTestAccess.h"
#include "processor/HostStateIds.h"
#include "processor/ParameterTreeTestSupport.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

// Saving and restoring the host state on the message thread, with the whole parameter tree and
// the first factory program playing: what a host pays when it saves a project, and what the
// browser's Cancel and opening a project cost.

namespace
{
using Access = VelmoraPlinkettAudioProcessorTestAccess;
using Processor = VelmoraPlinkettAudioProcessor;

/** One processor for every benchmark, left alive until the process ends. */
Processor& playingProcessor()
{
    static auto* processor = []
    {
        auto* p = new Processor();
        const juce::ScopedLock lock (p->getStateLock());

        if (p->activateProgram (p->libraryProgramForHostProgram (0), false, nullptr, 0).failed())
            std::abort();

        return p;
    }();

    return *processor;
}

juce::MemoryBlock savedState()
{
    juce::MemoryBlock bytes;
    playingProcessor().getStateInformation (bytes);
    return bytes;
}

void BM_GetStateInformation (benchmark::State& state)
{
    auto& p = playingProcessor();
    juce::MemoryBlock bytes;

    for (auto _ : state)
    {
        p.getStateInformation (bytes);
        benchmark::DoNotOptimize (bytes.getData());
    }

    state.counters["bytes"] = (double) bytes.getSize();
}
BENCHMARK (BM_GetStateInformation)->Unit (benchmark::kMicrosecond);

/** Restores a state of the present version, or one of version 0 that passes every migration. */
void BM_SetStateInformation (benchmark::State& state)
{
    auto& p = playingProcessor();
    auto bytes = savedState();

    if (state.range (0) == 0)
    {
        auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
        tree.setProperty (zep::HostStateIds::schemaVersion, 0, nullptr);
        const auto legacy = zep::test::defaultTreeOfVersion (p.getParameterTree(), 0);

        for (auto child : { tree.getChildWithName (zep::HostStateIds::parametersType),
                            tree.getChildWithName (zep::HostStateIds::presetEditType)
                                .getChildWithName (zep::HostStateIds::parametersType) })
        {
            child.removeAllChildren (nullptr);
            child.copyPropertiesAndChildrenFrom (legacy, nullptr);
        }

        juce::MemoryOutputStream stream;
        tree.writeToStream (stream);
        bytes = stream.getMemoryBlock();
    }

    for (auto _ : state)
    {
        p.setStateInformation (bytes.getData(), (int) bytes.getSize());
        benchmark::ClobberMemory();
    }

    if (Access::stateCache (p) != bytes)
        state.SkipWithError ("the state was not restored");
}
BENCHMARK (BM_SetStateInformation)->ArgName ("version")->Arg (32)->Arg (0)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
