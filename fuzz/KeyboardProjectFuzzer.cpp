// The keyboard project readers, whole and catalogue-only. Fuzzed sections are wrapped in a header
// with the right sizes and CRCs, so that the fuzzer gets past the checksums into the catalogue,
// the embedded bank, the responses, the recipes and the validation; one mode hands the raw bytes
// over instead, for the header checks. Seeds are containers made by the writer.
//
//     [mode: 1 byte; bit 7 raw, else bits 0-1 the minor version]
//     [catalogue length: 4 bytes LE] [catalogue] [embedded length: 4 bytes LE] [embedded] [payload: the rest]
#include "../tests/fixtures/ProjectFixtures.h"
#include "FuzzInvariants.h"
#include "SeedWriting.h"
#include "StructuredContainerInput.h"

#include <cstdlib>
#include <utility>

namespace
{
using namespace zep;

// The same limits go to both readers, the validator and the rewrite, so that no step refuses a
// project over a size bound that another step did not have. Shifting by 20 counts in MiB: 4u << 20
// is 4,194,304 bytes.
KeyboardProjectReadLimits fuzzLimits()
{
    KeyboardProjectReadLimits limits;
    limits.maxFileBytes = 4u << 20;
    limits.maxCatalogBytes = 2u << 20;
    limits.maxComboBytes = 4u << 20;
    limits.maxDecodedBankBytes = 2u << 20;
    limits.maxIrPayloadBytes = 1u << 20;
    limits.maxWorkingSetBytes = 16u << 20;
    limits.maxPresets = 16;
    limits.maxSampleGroups = 16;
    limits.maxModelResources = 16;
    return limits;
}

/** The sections of an input, read in place as the container writer's own sections. */
struct Sections
{
    bool raw = false;
    // Stays at its defaults when raw is set, since decode then returns before it fills any
    // section.
    test::ContainerSections container;
};

/** The next length-prefixed section of the input: its start and length, cut at the end. */
std::pair<const std::uint8_t*, std::size_t> takeSection (const std::uint8_t*& data, std::size_t& size)
{
    const auto length = (std::size_t) std::min<std::uint64_t> (fuzz::readLittleEndian (data, size, 4), size);
    const auto* start = data;
    // data and size are the caller's own variables, so each call leaves them at the next section.
    // A prefix of 03 00 00 00 with three bytes behind it moves data on by 7: 4 in readLittleEndian
    // and 3 here.
    data += length;
    size -= length;
    return { start, length };
}

// Short input is not an error: readLittleEndian gives 0 once the bytes run out, so an empty input
// becomes the structured mode with minor version 0 and empty sections. Bits 2 to 6 of the mode are
// ignored: 0x06 gives minor version 2.
Sections decode (const std::uint8_t* data, std::size_t size)
{
    Sections sections;
    const auto mode = fuzz::readLittleEndian (data, size, 1);
    sections.raw = (mode & 0x80) != 0;

    if (sections.raw)
        return sections;

    auto& container = sections.container;
    container.minorVersion = (int) (mode & 3);
    const auto [catalog, catalogSize] = takeSection (data, size);
    container.catalog.assign (reinterpret_cast<const char*> (catalog), catalogSize);
    const auto [combo, comboSize] = takeSection (data, size);
    container.combo.replaceAll (combo, comboSize);
    container.payload.replaceAll (data, size);
    return sections;
}

// The inverse of decode for minor versions 0 to 3, which leave bit 7 clear and come back unchanged
// through its mask. Each length must fit in 4 bytes, and the sections must keep the order in which
// decode takes them, or the seeds turn into different containers.
std::vector<std::uint8_t> encode (const test::ContainerSections& container)
{
    std::vector<std::uint8_t> input{ (std::uint8_t) container.minorVersion };
    fuzz::appendLittleEndian (input, container.catalog.size(), 4);
    input.insert (input.end(), container.catalog.begin(), container.catalog.end());
    fuzz::appendLittleEndian (input, container.combo.getSize(), 4);
    const auto* combo = static_cast<const std::uint8_t*> (container.combo.getData());
    input.insert (input.end(), combo, combo + container.combo.getSize());
    const auto* payload = static_cast<const std::uint8_t*> (container.payload.getData());
    input.insert (input.end(), payload, payload + container.payload.getSize());
    return input;
}

/** A project with one recipe, so that the seeds reach the recipe reader. */
KeyboardProject makeRecipeProject()
{
    test::SmallProjectOptions options;
    // The recipe names this sample as its source, and the region below names the recipe rather
    // than the sample, so the three ids have to stay in step.
    auto master = test::makeProjectSample ("master.1", 16, 1, 600);
    master.rootMidiNote = 60;
    options.extraSamples.push_back (master);
    options.recipes = juce::JSON::parse (R"([{ "id": "recipe.1", "sourceId": "master.1", "frameCount": 400, "root": 60,
        "loopStart": 100, "loopEnd": 400, "sourceRatio": 1.0, "sourceOffset": 0.0, "sourceSkip": 0.0,
        "legacyRateRatio": 1.0, "legacyOffset": 0.0, "legacyLoopStart": 0.0, "legacyLoopEnd": 1000000.0,
        "filter": [0.25, 0.5, 0.25], "gainFrames": [0, 400], "gains": [1.0, 0.5] }])");

    SampleMappingRegion region;
    region.encryptedObjectId = "recipe.1";
    region.keyLow = 120;
    region.keyHigh = 127;
    region.loopEnabled = true;
    region.loopStartFrame = 100;
    region.loopEndFrame = 400;
    options.extraRegions.push_back (region);
    return test::makeSmallProject (options);
}

// Stores each written container twice: as sections for the structured mode, and whole behind a raw
// mode byte. The four projects give project-1 to project-4 and raw-1 to raw-4.
void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    test::SmallProjectOptions withoutResponses;
    withoutResponses.withImpulseResponses = false;
    auto withGroups = test::makeSmallProject();
    // Indexes 0 and 1 need the small project to hold at least two presets.
    withGroups.sampleGroups = { { "group.a", "A", withGroups.presets[0].sampleMapping, { "preset.alpha" } },
                                { "group.b", "B", withGroups.presets[1].sampleMapping, { "preset.beta" } } };

    const std::vector<KeyboardProject> projects{
        test::makeSmallProject(), test::makeSmallProject (withoutResponses), withGroups, makeRecipeProject()
    };
    int number = 0;

    for (const auto& project : projects)
    {
        juce::MemoryBlock block;

        if (KeyboardProjectCodec::writeToMemory (project, block, {}, 0x5eed).failed())
        {
            std::fprintf (stderr, "the writer refused seed project %d\n", number);
            // Returning here instead would let writeSeedsIfAsked end the process with status 0, as
            // if the seeds were complete.
            std::exit (1);
        }

        // encode keeps only the minor version and the three sections; assemble builds the
        // container around them again when the seed is run.
        const auto input = encode (test::ContainerSections (block));
        folder.getChildFile ("project-" + juce::String (++number) + ".bin")
            .replaceWithData (input.data(), input.size());

        std::vector<std::uint8_t> raw{ 0x80 };
        raw.insert (raw.end(),
                    static_cast<const std::uint8_t*> (block.getData()),
                    static_cast<const std::uint8_t*> (block.getData()) + block.getSize());
        folder.getChildFile ("raw-" + juce::String (number) + ".bin").replaceWithData (raw.data(), raw.size());
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // Does not return when the seed option is given: the process ends before libFuzzer runs an
    // input.
    zep::fuzz::writeSeedsIfAsked (*argc, *argv, writeSeeds);
    return 0;
}

// Reads the same container twice, first the catalogue alone and then the whole project, and holds
// the two results against each other. A failed read must leave its output untouched; a successful
// one must validate and, if the writer takes it, read back.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const zep::fuzz::PooledStringRelease poolRelease;
    using namespace zep;
    const auto sections = decode (data, size);
    juce::MemoryBlock container;

    // decode moved only its own copies of data and size, so the raw container still starts one
    // byte in, after the mode.
    if (sections.raw)
        container.append (data + 1, size > 0 ? size - 1 : 0);
    else
        container = sections.container.assemble();

    const auto limits = fuzzLimits();

    KeyboardProjectCatalog catalog;
    // A reader that filled the catalogue before it failed could overwrite this marker; presets and
    // headerHash are watched through their default values.
    catalog.currentPresetId = "sentinel";
    const auto catalogResult =
        KeyboardProjectCodec::readCatalogFromData (container.getData(), container.getSize(), catalog, limits);

    if (catalogResult.failed())
        fuzz::require (catalog.currentPresetId == "sentinel" && catalog.presets.empty() && catalog.headerHash == 0,
                       "a failed catalogue read changed the catalogue");
    else
        fuzz::require (catalog.headerHash != 0 && catalog.fileBytes == container.getSize() && !catalog.presets.empty(),
                       "a catalogue read succeeded with an incomplete view");

    // Kept across inputs and lent to each project in turn. The failure check compares addresses,
    // so a bank swapped for an equal one counts as a change too.
    static fuzz::SentinelBank sentinelBank;
    KeyboardProject project;
    project.currentPresetId = "sentinel";
    project.combo.bank = sentinelBank.lend();
    const auto result = KeyboardProjectCodec::readFromMemory (container, project, limits);

    if (result.failed())
    {
        fuzz::require (project.currentPresetId == "sentinel" && project.combo.bank.get() == sentinelBank.get(),
                       "a failed read changed the project");
        fuzz::require (result.getErrorMessage().startsWith ("ZEP project: "), "a failure without the project prefix");
        sentinelBank.takeBack (project.combo.bank);
        return 0;
    }

    // The rule runs one way: a catalogue may read while the sections behind it fail, but not the
    // reverse.
    fuzz::require (catalogResult.wasOk(), "a whole read succeeded where the catalogue read failed");
    fuzz::require (KeyboardProjectCodec::validate (project, limits).wasOk(), "a read project does not validate");

    // Whatever the reader gives, the writer takes, and its output reads back.
    juce::MemoryBlock rewritten;

    if (KeyboardProjectCodec::writeToMemory (project, rewritten, limits, 1).wasOk())
    {
        KeyboardProject again;
        fuzz::require (KeyboardProjectCodec::readFromMemory (rewritten, again, limits).wasOk(),
                       "a written project does not read back");
        // Compares the numbers of presets and responses, not their contents.
        fuzz::require (again.presets.size() == project.presets.size()
                           && again.impulseResponses.size() == project.impulseResponses.size(),
                       "a written project reads back differently");
    }

    return 0;
}
