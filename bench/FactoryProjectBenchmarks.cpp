#include "content/KeyboardProject.h"
#include "content/KeyboardProjectCodec.h"
#include "processor/CompiledInProjects.h"

#include <benchmark/benchmark.h>

// The compiled-in factory project as the library meets it: its catalogue at start-up, the whole
// project (decipher, decode, recipes rebuilt and rendered, colour compensation) on the first
// activation, and the deep copy every activation that needs the project takes from the cache.

namespace
{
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
} // namespace

BENCHMARK (BM_FactoryCatalogRead)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FactoryProjectDecode)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FactoryProjectDeepCopy)->Unit (benchmark::kMillisecond);
