#include "content/BuiltInPresetProfiles.h"
#include "content/SampleGroupDefinition.h"
#include "content/SampleMappingApplication.h"
#include "fixtures/ParameterTreeHost.h"

#include <benchmark/benchmark.h>

// Program activation writes a profile into the parameter tree, lays its mapping over a copy of
// the project's bank and, on selection, regroups the project's presets: all on the message
// thread, all part of the time between choosing a program and hearing it.

namespace
{
void applyBuiltInProfile (benchmark::State& state)
{
    zep::test::ParameterTreeHost host;
    const auto profile = zep::createBuiltInPresetProfiles()[0];
    const auto withGestures = state.range (0) != 0;

    for (auto _ : state)
        benchmark::DoNotOptimize (profile.applyTo (host.getTree(), withGestures).wasOk());
}

void readProfileJson (benchmark::State& state)
{
    const auto json = zep::createBuiltInPresetProfiles()[0].toJson();

    for (auto _ : state)
    {
        zep::PresetProfile profile;
        benchmark::DoNotOptimize (zep::PresetProfile::fromJson (json, profile).wasOk());
    }
}

/** n mono samples of 64 frames and a mapping with one single-key region per sample, the last
    sample named first so that every lookup scans far.
*/
struct WideMapping
{
    zep::SampleBank bank;
    zep::SampleMappingConfiguration mapping;

    explicit WideMapping (int count)
    {
        bank.bankId = "bank";
        bank.displayName = "Bank";
        mapping.encryptedBankId = "bank";

        for (int i = 0; i < count; ++i)
        {
            zep::SampleAsset sample;
            sample.id = "sample-" + juce::String (i);
            sample.channelData[0].assign (64, 0.25f);
            bank.samples.push_back (std::move (sample));
        }

        for (int i = count; --i >= 0;)
        {
            zep::SampleMappingRegion region;
            region.encryptedObjectId = "sample-" + juce::String (i);
            region.keyLow = region.keyHigh = i % 128;
            region.velocityLow = 1 + (i / 128) % 127;
            region.velocityHigh = region.velocityLow;
            mapping.regions.push_back (region);
        }
    }
};

void applyMappingToBank (benchmark::State& state)
{
    const WideMapping wide ((int) state.range (0));

    for (auto _ : state)
    {
        state.PauseTiming();
        zep::SampleBank copy (wide.bank);
        state.ResumeTiming();
        benchmark::DoNotOptimize (zep::applySampleMappingToBank (wide.mapping, copy).wasOk());
    }
}

void classifyPresets (benchmark::State& state)
{
    // Every preset with its own mapping of 64 regions: each is compared with every group so far.
    const auto presetCount = (int) state.range (0);
    std::vector<zep::PresetProfile> presets;

    for (int p = 0; p < presetCount; ++p)
    {
        auto preset = zep::createBuiltInPresetProfiles()[0];
        preset.id = "preset-" + juce::String (p);
        preset.sampleMapping.regions.assign (64, preset.sampleMapping.regions[0]);
        preset.sampleMapping.regions.back().rootMidiNote = p % 128;
        preset.sampleMapping.regions.back().coarseTuneSemitones = p / 128;
        presets.push_back (std::move (preset));
    }

    for (auto _ : state)
    {
        std::vector<zep::SampleGroupDefinition> groups;
        benchmark::DoNotOptimize (zep::classifySampleGroups (presets, groups, 256).wasOk());
    }
}
} // namespace

BENCHMARK (applyBuiltInProfile)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (readProfileJson)->Unit (benchmark::kMicrosecond);
BENCHMARK (applyMappingToBank)->Arg (16)->Arg (4096)->Unit (benchmark::kMillisecond);
BENCHMARK (classifyPresets)->Arg (25)->Arg (256)->Unit (benchmark::kMillisecond);
