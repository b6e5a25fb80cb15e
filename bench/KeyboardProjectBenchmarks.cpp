// Keyboard project reads on the message thread: the catalogue-only read at start-up, the whole
// decode at the first activation of a project (a UI stall), the deep copy every activation takes
// and the write.
#include "content/KeyboardProjectCodec.h"
#include "fixtures/ProjectFixtures.h"
#include "fixtures/RecipeFixtures.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

namespace
{
using namespace zep;

// Twenty samples of 50000 mono 16-bit frames make 2,000,000 bytes of PCM.
constexpr int plainSamples = 20;
constexpr int plainSampleFrames = 50000;
// The same length goes to the master bank and to the recipes, so the two have to change together.
constexpr std::size_t masterFrames = 40000;
constexpr int presetCount = 25;
constexpr int responseFrames = 10447;

/** A project the size of the factory content: 25 presets, 8 responses of about 0.2 s (four mono,
    four stereo), about 2 MB of stored 16-bit PCM and 24 recipes on three shared masters.
*/
KeyboardProject makeFactorySizedProject()
{
    test::SmallProjectOptions options;
    const auto masters = test::makeMasterBank (3, masterFrames);
    options.extraSamples = masters.samples;

    // The last argument climbs from 36 to 93; with more than 31 samples it would pass 127.
    for (int i = 0; i < plainSamples; ++i)
        options.extraSamples.push_back (
            test::makeProjectSample ("sample.plain." + juce::String (i), 16, 1, plainSampleFrames, {}, 36 + 3 * i));

    options.recipes = test::makeFactorySizedRecipes (masterFrames);
    auto project = test::makeSmallProject (options);
    auto& bank = *project.combo.bank;
    // This is a copy, unlike the bank reference above: regions added to it reach the project only
    // through the presets built from it and the call that applies it to the bank.
    auto mapping = project.presets[0].sampleMapping;

    // Every sample the small project does not map gets a key of its own.
    for (std::size_t i = 3; i < bank.samples.size(); ++i)
    {
        // The wrap keeps keys within 0 to 127. Keys stay distinct up to index 130; index 131 would
        // share key 3 with index 3.
        const auto key = (int) (i % 128);
        mapping.regions.push_back (test::mapSample (bank.samples[i], key, key));
    }

    project.impulseResponses.clear();
    const char* const names[] = { "1", "2", "BF-528 Near", "GA-26100 Near", "1f", "2f", "BF-528 Far", "GA-26100 Far" };

    for (int i = 0; i < 8; ++i)
    {
        auto response = test::makeProjectImpulseResponse ("ir." + juce::String (i), i < 4 ? 1 : 2, responseFrames);
        response.displayName = names[i];
        project.impulseResponses.push_back (std::move (response));
    }

    // Copied by value, because the clear that follows destroys the preset it comes from.
    const auto second = project.presets[1];
    project.presets.clear();

    for (int i = 0; i < presetCount; ++i)
    {
        // Indices 2, 5, up to 23 take the small project's second preset with its own mapping, 8 of
        // the 25; the other 17 carry the extended mapping.
        auto preset = i % 3 == 2 ? second : test::makeProjectPreset ("", mapping, "ir.0", "ir.4");
        preset.id = "preset.factory." + juce::String (i);
        // Near responses cycle through the mono ir.0 to ir.3 and far ones through the stereo ir.4
        // to ir.7: preset 6 gets ir.2 and ir.6.
        preset.speakerIrId = "ir." + juce::String (i % 4);
        preset.farSpeakerIrId = "ir." + juce::String (4 + i % 4);
        preset.audio.attackMs = 2.0f + (float) i;
        project.presets.push_back (std::move (preset));
    }

    // The presets were replaced and renamed, so the current id has to be taken from the new list.
    project.currentPresetId = project.presets[0].id;
    applySampleMappingToBank (mapping, bank);
    KeyboardProjectCodec::synchroniseSpeakerIrIndices (project);
    return project;
}

const juce::MemoryBlock& factorySizedContainer()
{
    // Built on the first call and then shared by the read and copy benchmarks, which fetch it
    // before their timed loops. If the write throws, the static stays uninitialised and the next
    // call tries again.
    static const auto block = []
    {
        juce::MemoryBlock written;
        const auto result = KeyboardProjectCodec::writeToMemory (makeFactorySizedProject(), written, {}, 0x5eed);

        if (result.failed())
            throw std::runtime_error (result.getErrorMessage().toStdString());

        return written;
    }();
    return block;
}

void BM_ReadCatalogue (benchmark::State& state)
{
    const auto& block = factorySizedContainer();

    for (auto _ : state)
    {
        KeyboardProjectCatalog catalog;
        const auto result = KeyboardProjectCodec::readCatalogFromData (block.getData(), block.getSize(), catalog, {});
        benchmark::DoNotOptimize (result.wasOk());
    }

    // The eight-byte field at offset 24 serves as the catalogue's length. The throughput below
    // counts these bytes, not the whole container passed to the reader.
    state.counters["catalogueBytes"] = (double) test::readField (block, 24, 8);
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) test::readField (block, 24, 8));
}

void BM_ReadWholeProject (benchmark::State& state)
{
    const auto& block = factorySizedContainer();

    for (auto _ : state)
    {
        // A fresh project each time keeps one decode from reusing another's storage; its
        // destruction is timed too.
        KeyboardProject project;
        const auto result = KeyboardProjectCodec::readFromData (block.getData(), block.getSize(), project, {});

        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());

        benchmark::DoNotOptimize (project.combo.bank.get());
    }

    state.counters["containerBytes"] = (double) block.getSize();
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) block.getSize());
}

void BM_CopyDecodedProject (benchmark::State& state)
{
    KeyboardProject decoded;
    const auto& block = factorySizedContainer();
    // Decoding once ahead of the loop leaves only the copy and its destruction in the measured
    // time.
    KeyboardProjectCodec::readFromData (block.getData(), block.getSize(), decoded, {});

    for (auto _ : state)
    {
        KeyboardProject copy (decoded);
        benchmark::DoNotOptimize (copy.combo.bank.get());
    }
}

void BM_WriteProject (benchmark::State& state)
{
    const auto project = makeFactorySizedProject();

    for (auto _ : state)
    {
        // Starting from an empty block, each write also pays for growing its output.
        juce::MemoryBlock block;
        benchmark::DoNotOptimize (KeyboardProjectCodec::writeToMemory (project, block, {}, 0x5eed).wasOk());
    }
}
} // namespace

BENCHMARK (BM_ReadCatalogue)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ReadWholeProject)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CopyDecodedProject)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WriteProject)->Unit (benchmark::kMillisecond);
