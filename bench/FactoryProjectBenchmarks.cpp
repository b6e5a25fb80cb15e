#include "content/KeyboardProject.h"
#include "content/KeyboardProjectCodec.h"
#include "processor/CompiledInProjects.h"
#include "processor/PresetLibrary.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <malloc.h>
#include <string>

// The compiled-in factory project as the library meets it: its catalogue at start-up, the whole
// project (decipher, decode, recipes rebuilt and rendered, colour compensation) on the first
// activation, and the deep copy every activation that needs the project takes from the cache; then
// the same through the preset library: its construction at start-up and whole activations.

namespace
{
constexpr std::uint64_t processorBudget = (std::uint64_t) 512 * 1024 * 1024;
constexpr int firstFactoryProgram = 4;

/** A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or 0. */
double readProcessStatusKiB (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field + ":", 0) == 0)
            return std::stod (line.substr (field.size() + 1));

    return 0.0;
}

/** The process's peak resident memory over a stretch of work, above what was resident before it. */
class PeakMemory
{
public:
    PeakMemory()
    {
        // Memory freed by earlier work goes back to the system first, so that what the measured
        // work allocates has to be made resident again and shows in the peak.
        malloc_trim (0);
        // Resets the process's peak to what is resident now.
        std::ofstream ("/proc/self/clear_refs") << "5";
        baselineKiB = readProcessStatusKiB ("VmRSS");
    }

    void report (benchmark::State& state) const
    {
        state.counters["peakMiB"] = (readProcessStatusKiB ("VmHWM") - baselineKiB) / 1024.0;
    }

private:
    double baselineKiB = 0.0;
};

const zep::BuiltInProjectResource& factoryResource()
{
    static const auto resource = zep::getCompiledInProjectResources().at (0);
    return resource;
}

void BM_FactoryCatalogRead (benchmark::State& state)
{
    const auto& resource = factoryResource();

    for (auto _ : state)
    {
        zep::KeyboardProjectCatalog catalog;
        const auto result = zep::KeyboardProjectCodec::readCatalogFromData (
            resource.data, (std::size_t) resource.size, catalog, zep::KeyboardProjectReadLimits{});

        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());

        benchmark::DoNotOptimize (catalog);
    }

    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) resource.size);
}

void BM_FactoryProjectDecode (benchmark::State& state)
{
    const auto& resource = factoryResource();

    for (auto _ : state)
    {
        zep::KeyboardProject project;
        const auto result = zep::KeyboardProjectCodec::readFromData (
            resource.data, (std::size_t) resource.size, project, zep::KeyboardProjectReadLimits{});

        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());

        benchmark::DoNotOptimize (project);
    }

    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) resource.size);
}

void BM_FactoryProjectDeepCopy (benchmark::State& state)
{
    const auto& resource = factoryResource();
    zep::KeyboardProject project;

    if (zep::KeyboardProjectCodec::readFromData (resource.data, (std::size_t) resource.size, project, {}).failed())
        state.SkipWithError ("the factory project does not decode");

    for (auto _ : state)
    {
        zep::KeyboardProject copy (project);
        benchmark::DoNotOptimize (copy);
    }
}
void BM_PresetLibraryConstruction (benchmark::State& state)
{
    const PeakMemory peak;

    for (auto _ : state)
    {
        zep::PresetLibrary library ({ processorBudget });

        if (library.getNumPrograms() != 29)
            state.SkipWithError ("the library does not index the factory project");

        benchmark::DoNotOptimize (library);
    }

    peak.report (state);
}

/** A whole activation of a factory program that no cache holds: decode, cache, deep copy, voicing. */
void BM_PresetLibraryActivationCacheMiss (benchmark::State& state)
{
    const PeakMemory peak;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto library = std::make_unique<zep::PresetLibrary> (zep::PresetLibraryLimits{ processorBudget });
        zep::PresetProgramActivation activation;
        state.ResumeTiming();

        if (library->createActivation (firstFactoryProgram, activation).failed() || activation.project == nullptr)
            state.SkipWithError ("the activation failed");

        state.PauseTiming();
        activation = {};
        library.reset();
        state.ResumeTiming();
    }

    peak.report (state);
}

/** A whole activation of another preset of the cached factory project: deep copy and voicing. */
void BM_PresetLibraryActivationCacheHit (benchmark::State& state)
{
    const zep::PresetLibrary library ({ processorBudget });
    zep::PresetProgramActivation warm;

    if (library.createActivation (firstFactoryProgram, warm).failed())
        state.SkipWithError ("the activation failed");

    warm = {};
    const PeakMemory peak;
    int program = firstFactoryProgram;

    for (auto _ : state)
    {
        zep::PresetProgramActivation activation;

        if (library.createActivation (program, activation).failed() || activation.project == nullptr)
            state.SkipWithError ("the activation failed");

        program = program + 1 < library.getNumPrograms() ? program + 1 : firstFactoryProgram;
        benchmark::DoNotOptimize (activation);
    }

    peak.report (state);
}
} // namespace

BENCHMARK (BM_FactoryCatalogRead)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FactoryProjectDecode)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FactoryProjectDeepCopy)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PresetLibraryConstruction)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PresetLibraryActivationCacheMiss)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PresetLibraryActivationCacheHit)->Unit (benchmark::kMillisecond);
