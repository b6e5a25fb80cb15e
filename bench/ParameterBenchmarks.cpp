#include "engine/ParameterSnapshotReader.h"
#include "fixtures/ParameterTreeHost.h"

#include <benchmark/benchmark.h>

// Runs once per audio block: 101 lookups by id and plain copies.
static void readParameterSnapshot (benchmark::State& state)
{
    zep::test::ParameterTreeHost host;

    for (auto _ : state)
    {
        auto snapshot = zep::readParameterSnapshot (host.getTree());
        benchmark::DoNotOptimize (snapshot);
    }
}
BENCHMARK (readParameterSnapshot);

// The audio thread's per-block read through the cached raw values.
static void readThroughCachedReader (benchmark::State& state)
{
    zep::test::ParameterTreeHost host;
    const zep::ParameterSnapshotReader reader (host.getTree());

    for (auto _ : state)
    {
        auto snapshot = reader.read();
        benchmark::DoNotOptimize (snapshot);
    }
}
BENCHMARK (readThroughCachedReader);
