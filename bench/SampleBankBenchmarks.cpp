#include "engine/SampleBankRepository.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace zep;

SampleAsset makeSample (std::size_t frames)
{
    SampleAsset sample;
    sample.id = "sample";
    sample.channelData[0].assign (frames, 0.25f);
    return sample;
}

/** A playable bank: one region per key over two velocity layers, as a keyboard bank has. */
std::unique_ptr<SampleBank> makeKeyboardBank()
{
    auto bank = std::make_unique<SampleBank>();
    bank->bankId = "bench.keyboard";
    bank->displayName = "Keyboard";
    bank->samples.push_back (makeSample (1024));

    for (int key = 0; key < 128; ++key)
    {
        for (int layer = 0; layer < 2; ++layer)
        {
            SampleRegion region;
            region.keyLow = region.keyHigh = key;
            region.velocityLow = layer == 0 ? 1 : 64;
            region.velocityHigh = layer == 0 ? 63 : 127;
            bank->regions.push_back (region);
        }
    }

    return bank;
}

void prepare (SampleBank& bank)
{
    juce::String error;

    if (!bank.prepareForRealtime (error))
        throw std::runtime_error (error.toStdString());
}

void findRegion (benchmark::State& state, bool prepared)
{
    auto bank = makeKeyboardBank();

    if (prepared)
        prepare (*bank);

    int note = 0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (bank->findRegion (note & 127, 1 + (note * 7) % 127));
        ++note;
    }
}

/** The audio thread's way: one table read per note-on. */
void BM_FindRegionPrepared (benchmark::State& state) { findRegion (state, true); }
BENCHMARK (BM_FindRegionPrepared);

/** The scan an unprepared bank falls back to, for comparison. */
void BM_FindRegionScan (benchmark::State& state) { findRegion (state, false); }
BENCHMARK (BM_FindRegionScan);

/** What the audio callback does once per block: take a lease on the active bank and give it back. */
void BM_AcquireAndReleasePerBlock (benchmark::State& state)
{
    SampleBankRepository repository;

    if (!repository.publish (makeKeyboardBank()).wasOk())
        state.SkipWithError ("publication failed");

    for (auto _ : state)
    {
        auto* bank = repository.acquireActiveForRealtime();
        benchmark::DoNotOptimize (bank);
        bank->releaseFromRealtimeUse();
    }
}
BENCHMARK (BM_AcquireAndReleasePerBlock);

/** The largest lookup to build: 4,096 regions that each cover every note and velocity. */
void BM_PrepareForRealtimeFullRangeRegions (benchmark::State& state)
{
    auto bank = makeKeyboardBank();
    bank->regions.assign (SampleBank::maximumRegions, SampleRegion{});

    for (auto _ : state)
        prepare (*bank);

    state.counters["cells"] = benchmark::Counter (double (SampleBank::maximumRegions) * 127 * 128,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (BM_PrepareForRealtimeFullRangeRegions)->Unit (benchmark::kMillisecond);

/** A large bank of plain PCM: 100 MB over 400 stereo samples, each scanned by validation. */
void BM_PrepareForRealtimeLargePcmBank (benchmark::State& state)
{
    auto bank = makeKeyboardBank();
    bank->samples.clear();
    constexpr std::size_t framesPerSample = 100'000'000 / 400 / 8;

    for (int i = 0; i < 400; ++i)
    {
        auto sample = makeSample (framesPerSample);
        sample.numChannels = 2;
        sample.channelData[1] = sample.channelData[0];
        bank->samples.push_back (std::move (sample));
    }

    for (auto _ : state)
        prepare (*bank);

    state.SetBytesProcessed (state.iterations() * static_cast<std::int64_t> (*bank->getDecodedByteSize()));
}
BENCHMARK (BM_PrepareForRealtimeLargePcmBank)->Unit (benchmark::kMillisecond);

/** Freeing a retired 64 MB bank, which happens on the loader or message thread. */
void BM_CollectRetiredLargeBank (benchmark::State& state)
{
    SampleBankRepository repository;

    const auto makeLargeBank = []
    {
        auto bank = makeKeyboardBank();
        bank->samples[0].channelData[0].assign (16 * 1024 * 1024, 0.25f);
        prepare (*bank);
        return bank;
    };

    for (auto _ : state)
    {
        state.PauseTiming();
        // Without collection the previous bank stays owned, retired, for the timed collection.
        if (!repository.publishValidated (makeLargeBank(), std::nullopt, nullptr, false).wasOk())
            state.SkipWithError ("publication failed");
        state.ResumeTiming();

        repository.collectRetiredBanks();
    }
}
BENCHMARK (BM_CollectRetiredLargeBank)->Unit (benchmark::kMicrosecond);
} // namespace
