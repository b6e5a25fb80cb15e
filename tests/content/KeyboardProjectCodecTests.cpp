/*
 * Checks the project container as a whole: writing and reading back, rebuilding of recipe samples,
 * deep copying, and refusal of damaged or oversized input. Round trips build a small project,
 * write it, read it and compare the parts, with samples and regions compared apart from the rest.
 * The damage tests start from one valid container, change bytes or limits, and pass the result to
 * both the whole-project reader and the catalogue-only reader, since the second one leaves the
 * embedded bank and the response payload unchecked. Edits meant to reach a check behind the header
 * CRC must seal the header again first.
 */
#include "content/Crc32.h"
#include "content/EwmcScheme.h"
#include "content/KeyboardProjectCodec.h"
#include "content/WmcEwmcCodec.h"
#include "fixtures/ProjectFixtures.h"
#include "fixtures/RecipeFixtures.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
using namespace zep;
using zep::test::ContainerSections;
using zep::test::makeSmallProject;
using zep::test::readField;
using zep::test::resealHeader;
using zep::test::writeField;
using zep::test::writeProject;

// Shares its arguments with wholeReadMessage, so a damaged block can be given to both readers
// under the same limits. An empty string means that the catalogue was read.
juce::String catalogOnlyMessage (const juce::MemoryBlock& block, const KeyboardProjectReadLimits& limits = {})
{
    KeyboardProjectCatalog catalog;
    return KeyboardProjectCodec::readCatalogFromData (block.getData(), block.getSize(), catalog, limits)
        .getErrorMessage();
}

juce::String wholeReadMessage (const juce::MemoryBlock& block, const KeyboardProjectReadLimits& limits = {})
{
    KeyboardProject project;
    return KeyboardProjectCodec::readFromMemory (block, project, limits).getErrorMessage();
}

// Comparing the JSON text covers every member that toJson writes, including ones added later, and
// a mismatch prints both texts. The flag puts the text on a single line.
juce::String presetText (const PresetProfile& preset) { return juce::JSON::toString (preset.toJson(), true); }

void expectSameSamples (const SampleBank& written, const SampleBank& read)
{
    // An ASSERT leaves only this helper and not the test that called it. It stands before the loop
    // because the loop indexes both lists by the length of the first.
    ASSERT_EQ (written.samples.size(), read.samples.size());

    for (std::size_t i = 0; i < written.samples.size(); ++i)
    {
        const auto& a = written.samples[i];
        const auto& b = read.samples[i];
        SCOPED_TRACE (a.id);
        EXPECT_EQ (a.id, b.id);
        EXPECT_EQ (a.sourceSampleRate, b.sourceSampleRate);
        EXPECT_EQ (a.rootMidiNote, b.rootMidiNote);
        EXPECT_EQ (a.storageBitDepth, b.storageBitDepth);
        EXPECT_EQ (a.numChannels, b.numChannels);
        EXPECT_EQ (a.loop, b.loop);
        EXPECT_EQ (a.getFrameCount(), b.getFrameCount());
        // Compares the floats exactly, with no tolerance. This works only if the fixture's values
        // survive their stored bit depth unchanged, which is why makeRecipeProject rounds its
        // master signal.
        EXPECT_EQ (a.channelData, b.channelData);
        // Looks only at whether both samples have a projection. Tests that care about its content
        // compare the prepared frames themselves.
        EXPECT_EQ (a.projection != nullptr, b.projection != nullptr);
    }
}

void expectSameRegions (const SampleBank& written, const SampleBank& read)
{
    ASSERT_EQ (written.regions.size(), read.regions.size());

    // Compares the raw bytes of each region, so a field added to SampleRegion is covered without a
    // change here. A failure names the region but not the field.
    for (std::size_t i = 0; i < written.regions.size(); ++i)
        EXPECT_EQ (0, std::memcmp (&written.regions[i], &read.regions[i], sizeof (SampleRegion))) << "region " << i;

    EXPECT_EQ (written.amplitudeEnvelopeModel, read.amplitudeEnvelopeModel);
    EXPECT_EQ (written.keyResponse.lowKeyDbPerOctave, read.keyResponse.lowKeyDbPerOctave);
    EXPECT_EQ (written.keyResponse.referenceMidi, read.keyResponse.referenceMidi);
    EXPECT_EQ (written.keyResponse.highPassHz, read.keyResponse.highPassHz);
}

// Compares what lies outside the sample bank. The sample groups are left to the callers, because a
// project without groups gets them when it is written and so differs from its source by design.
void expectSameProjectContent (const KeyboardProject& written, const KeyboardProject& read)
{
    EXPECT_EQ (written.schemaVersion, read.schemaVersion);
    EXPECT_EQ (written.currentPresetId, read.currentPresetId);
    EXPECT_EQ (written.model.projectId, read.model.projectId);
    EXPECT_EQ (written.model.tags, read.model.tags);
    ASSERT_EQ (written.model.resources.size(), read.model.resources.size());
    // Looks at the first resource only, so the project passed in needs at least one.
    EXPECT_EQ (written.model.resources[0].sha256Hex, read.model.resources[0].sha256Hex);
    EXPECT_EQ (written.model.modelImageAssetId, read.model.modelImageAssetId);
    ASSERT_EQ (written.presets.size(), read.presets.size());

    for (std::size_t i = 0; i < written.presets.size(); ++i)
        EXPECT_EQ (presetText (written.presets[i]), presetText (read.presets[i]));

    ASSERT_EQ (written.impulseResponses.size(), read.impulseResponses.size());

    for (std::size_t i = 0; i < written.impulseResponses.size(); ++i)
    {
        const auto& a = written.impulseResponses[i];
        const auto& b = read.impulseResponses[i];
        EXPECT_EQ (a.id, b.id);
        EXPECT_EQ (a.displayName, b.displayName);
        EXPECT_EQ (a.sourceSampleRate, b.sourceSampleRate);
        EXPECT_EQ (a.licenseSpdx, b.licenseSpdx);
        EXPECT_EQ (a.copyrightNotice, b.copyrightNotice);
        // The shapes must agree before the memory comparison below, which takes the length of the
        // written buffer for both sides.
        ASSERT_EQ (a.audio.getNumChannels(), b.audio.getNumChannels());
        ASSERT_EQ (a.audio.getNumSamples(), b.audio.getNumSamples());

        for (int channel = 0; channel < a.audio.getNumChannels(); ++channel)
            EXPECT_EQ (0,
                       std::memcmp (a.audio.getReadPointer (channel),
                                    b.audio.getReadPointer (channel),
                                    sizeof (float) * (std::size_t) a.audio.getNumSamples()));
    }

    // Compares the recipes as text because juce::var holds arrays and objects by reference, and
    // two separate trees would not be the same object. A project without recipes gives equal text
    // on both sides.
    EXPECT_EQ (juce::JSON::toString (written.sourceRecipes), juce::JSON::toString (read.sourceRecipes));
    // The bank must come out of the read ready for use, without a further step by the caller, and
    // the project must pass the same validation as the one that was written.
    EXPECT_TRUE (read.combo.bank->preparedForRealtime);
    EXPECT_TRUE (KeyboardProjectCodec::validate (read, {}).wasOk());
}

/** A small project with one recipe that rebuilds a looped sample from a shared master. */
KeyboardProject makeRecipeProject()
{
    test::SmallProjectOptions options;
    auto signal = test::makeMasterSignal (1000);

    // Moves each value to a multiple of 1/32768, the step of 16-bit audio. For example, 0.1
    // becomes 3277/32768, about 0.100006. Values on this grid can pass through 16-bit storage and
    // come back equal, which the exact comparison in expectSameSamples needs.
    for (auto& value : signal)
        value = std::round (value * 32768.0f) / 32768.0f;

    options.extraSamples.push_back (test::makeMonoMaster ("master.1", std::move (signal)));
    juce::Array<juce::var> recipes;
    // The recipe names the master by the id it was given above, and takes the id "recipe.1" for
    // the sample it makes. The region below uses that id and repeats the 100 and 400 as its loop,
    // so these values have to be changed together.
    recipes.add (
        test::withMember (test::makePlainRecipe ("recipe.1", "master.1", 400, 100, 400), "prepareInMemory", true));
    options.recipes = recipes;

    SampleMappingRegion region;
    region.encryptedObjectId = "recipe.1";
    // The recipe's sample takes the top eight keys. Keys 110 to 119 stay clear of it, and
    // LoopedMastersAreStoredWhole later gives them to the master.
    region.keyLow = 120;
    region.keyHigh = 127;
    region.rootMidiNote = 60;
    region.loopEnabled = true;
    region.loopStartFrame = 100;
    region.loopEndFrame = 400;
    options.extraRegions.push_back (region);
    return makeSmallProject (options);
}

//==============================================================================
TEST (KeyboardProjectRoundTrip, WholeProjectReadsBackAsWritten)
{
    // Validated before it is written, so that a broken fixture is reported as such and not as a
    // failure of the codec.
    const auto project = makeSmallProject();
    ASSERT_TRUE (KeyboardProjectCodec::validate (project, {}).wasOk())
        << KeyboardProjectCodec::validate (project, {}).getErrorMessage();

    juce::MemoryBlock block;
    const auto written = KeyboardProjectCodec::writeToMemory (project, block, {});
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();

    KeyboardProject read;
    const auto result = KeyboardProjectCodec::readFromMemory (block, read, {});
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    expectSameProjectContent (project, read);
    expectSameSamples (*project.combo.bank, *read.combo.bank);
    expectSameRegions (*project.combo.bank, *read.combo.bank);
    // Absent recipes must stay absent and not come back as an empty array, because the writer
    // would then store a sourceRecipes member on the next save.
    EXPECT_TRUE (read.sourceRecipes.isVoid());

    // The project had no groups, so the writer stored the classified ones.
    ASSERT_EQ (read.sampleGroups.size(), 2u);
    EXPECT_EQ (read.sampleGroups[0].id, "sample-group.1");
    EXPECT_EQ (read.sampleGroups[0].presetIds, std::vector<juce::String>{ "preset.alpha" });
    EXPECT_EQ (read.sampleGroups[1].presetIds, std::vector<juce::String>{ "preset.beta" });

    // A plain byte range reads the same way.
    KeyboardProject fromData;
    // Repeats the read from a pointer and a size, which has to give the same content as the memory
    // block.
    ASSERT_TRUE (KeyboardProjectCodec::readFromData (block.getData(), block.getSize(), fromData, {}).wasOk());
    expectSameProjectContent (project, fromData);
}

TEST (KeyboardProjectRoundTrip, StoredGroupsAreKeptAsWritten)
{
    auto project = makeSmallProject();
    // The ids differ from the derived form "sample-group.1", so finding them after the read proves
    // that the stored groups were used and not classified afresh. Each preset belongs to exactly
    // one group, as the catalogue requires.
    project.sampleGroups = { { "group.first", "First", project.presets[0].sampleMapping, { "preset.alpha" } },
                             { "group.second", "Second", project.presets[1].sampleMapping, { "preset.beta" } } };

    KeyboardProject read;
    ASSERT_TRUE (KeyboardProjectCodec::readFromMemory (writeProject (project), read, {}).wasOk());
    ASSERT_EQ (read.sampleGroups.size(), 2u);
    EXPECT_EQ (read.sampleGroups[0].id, "group.first");
    EXPECT_EQ (read.sampleGroups[1].displayName, "Second");
    EXPECT_EQ (read.sampleGroups[1].mapping, project.presets[1].sampleMapping);
}

TEST (KeyboardProjectRoundTrip, RecipeBuiltSamplesAreRebuiltNotStored)
{
    const auto project = makeRecipeProject();
    ASSERT_TRUE (KeyboardProjectCodec::validate (project, {}).wasOk())
        << KeyboardProjectCodec::validate (project, {}).getErrorMessage();
    // The recipe's sample is the last one in the bank. The tests that use this project rely on
    // that position when they call samples.back().
    ASSERT_NE (project.combo.bank->samples.back().projection, nullptr);

    const auto block = writeProject (project);
    ASSERT_GT (block.getSize(), 0u);

    // The embedded bank holds every sample but the recipe's.
    ContainerSections sections (block);
    ComboDocument embedded;
    // Decodes the embedded section alone, which needs the container's own seed. The limits of 1
    // GiB each are far above the size of this bank, so they play no part in the result.
    ASSERT_TRUE (
        WmcEwmcCodec::readFromData (
            sections.combo.getData(), sections.combo.getSize(), embedded, { 1u << 30, 1u << 30 }, ewmc::containerSeed)
            .wasOk());
    // One sample fewer is embedded, since the recipe's result is left out. The comparison at the
    // end still expects it with equal frames, so the reader has to build it again from the master.
    EXPECT_EQ (embedded.bank->samples.size(), project.combo.bank->samples.size() - 1);
    EXPECT_EQ (embedded.bank->regions.size(), 1u);

    KeyboardProject read;
    const auto result = KeyboardProjectCodec::readFromMemory (block, read, {});
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    expectSameProjectContent (project, read);
    expectSameSamples (*project.combo.bank, *read.combo.bank);
    expectSameRegions (*project.combo.bank, *read.combo.bank);
}

TEST (KeyboardProjectRoundTrip, LoopedMastersAreStoredWhole)
{
    // The current preset plays the master with a loop that ends before the frames its recipe
    // reads; the frames past that loop end must still reach the recipe after a read.
    auto project = makeRecipeProject();
    auto& bank = *project.combo.bank;
    // Finds the master through the projection of the recipe's sample and not by a fixed number, so
    // the test still works if the fixture gains samples.
    const auto masterIndex = (std::size_t) bank.samples.back().projection->masterSampleIndex;
    auto mapping = project.presets[0].sampleMapping;
    auto region = test::mapSample (bank.samples[masterIndex], 110, 119);
    region.loopEnabled = true;
    // The loop ends at frame 300 of a master that is 1000 frames long. Storage that stopped at the
    // loop end would drop 700 frames, and the sample made from this master would change.
    region.loopStartFrame = 100;
    region.loopEndFrame = 300;
    mapping.regions.push_back (region);
    // The preset gets the same mapping that is then applied to the bank. Changing only one of them
    // would leave the current preset and the bank's regions describing different things.
    project.presets[0].sampleMapping = mapping;
    ASSERT_TRUE (applySampleMappingToBank (mapping, bank).wasOk());
    ASSERT_TRUE (KeyboardProjectCodec::synchroniseSpeakerIrIndices (project).wasOk());
    // Applying the loop has not shortened the master in memory, so a shorter one after the read
    // could only come from writing or reading.
    ASSERT_EQ (bank.samples[masterIndex].channelData[0].size(), 1000u);

    KeyboardProject read;
    const auto result = KeyboardProjectCodec::readFromMemory (writeProject (project), read, {});
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto& readMaster = read.combo.bank->samples[masterIndex];
    EXPECT_EQ (readMaster.channelData[0].size(), 1000u);
    // The loop itself must survive as well: all 1000 frames are kept, and the loop still runs from
    // 100 to 300.
    EXPECT_EQ (readMaster.loop, (SampleLoop{ true, 100, 300, 0 }));
    // Equal prepared frames show that the rebuilt recipe had the same master material to work
    // from, including the part behind the loop end.
    EXPECT_EQ (read.combo.bank->samples.back().projection->preparedFrames,
               bank.samples.back().projection->preparedFrames);
}

TEST (KeyboardProjectRoundTrip, ProjectWithoutResponsesHasAnEmptyPayload)
{
    test::SmallProjectOptions options;
    options.withImpulseResponses = false;
    const auto project = makeSmallProject (options);
    const auto block = writeProject (project);
    ASSERT_GT (block.getSize(), 0u);
    // The eight bytes at offset 40 hold the payload size and the four at offset 56 its CRC. A
    // CRC-32 over no bytes is 0, so both fields are zero for an empty payload.
    EXPECT_EQ (readField (block, 40, 8), 0u);
    EXPECT_EQ (readField (block, 56, 4), 0u);

    KeyboardProject read;
    ASSERT_TRUE (KeyboardProjectCodec::readFromMemory (block, read, {}).wasOk());
    EXPECT_TRUE (read.impulseResponses.empty());

    for (const auto& preset : read.presets)
    {
        // With no responses present, both indices are 0 and the speaker id is "identity". That id
        // is therefore taken, and the catalogue refuses a response that uses it.
        EXPECT_EQ (preset.speakerIrId, "identity");
        EXPECT_EQ (preset.audio.irIndex, 0);
        EXPECT_EQ (preset.audio.farIrIndex, 0);
    }
}

TEST (KeyboardProjectRoundTrip, CatalogueOnlyReadRecordsSizesAndRevision)
{
    const auto project = makeSmallProject();
    const auto block = writeProject (project);
    KeyboardProjectCatalog catalog;
    ASSERT_TRUE (KeyboardProjectCodec::readCatalogFromData (block.getData(), block.getSize(), catalog, {}).wasOk());

    EXPECT_EQ (catalog.fileBytes, block.getSize());
    // The header takes 64 bytes and the three sections fill the rest, so nothing lies between or
    // behind them.
    EXPECT_EQ (64 + catalog.catalogBytes + catalog.comboBytes + catalog.irPayloadBytes, catalog.fileBytes);
    // The first response has 2 channels of 3 frames and the second 1 channel of 5, at 4 bytes per
    // value: (6 + 5) * 4 = 44.
    EXPECT_EQ (catalog.irPayloadBytes, (2u * 3u + 1u * 5u) * 4u);
    // Only the header is hashed. It holds the CRCs of the sections, so a change inside a section
    // alters the header and with it this hash.
    EXPECT_EQ (catalog.headerHash, fnv1a64 (block.getData(), 64));
    EXPECT_EQ (catalog.currentPresetId, "preset.alpha");
    EXPECT_EQ (catalog.model.displayName, "Test keyboard");
    ASSERT_EQ (catalog.presets.size(), 2u);
    EXPECT_EQ (presetText (catalog.presets[1]), presetText (project.presets[1]));
    EXPECT_EQ (catalog.sampleGroups.size(), 2u);

    ASSERT_EQ (catalog.impulseResponses.size(), 2u);
    const auto& far = catalog.impulseResponses[1];
    EXPECT_EQ (far.id, "ir.far");
    EXPECT_EQ (far.channels, 1);
    EXPECT_EQ (far.frames, 5);
    // The second response starts where the first ends, after 2 * 3 * 4 = 24 bytes, and takes 1 * 5
    // * 4 = 20 bytes.
    EXPECT_EQ (far.payloadOffset, 24u);
    EXPECT_EQ (far.payloadBytes, 20u);
    ContainerSections sections (block);
    // The CRC covers the bytes of this one response and not the whole payload, so it can be
    // checked apart from the section CRC.
    EXPECT_EQ (far.crc32, Crc32::of (static_cast<const char*> (sections.payload.getData()) + 24, 20));
}

TEST (KeyboardProjectRoundTrip, WriterIsDeterministicButForTheNonce)
{
    const auto project = makeSmallProject();
    juce::MemoryBlock first, second;
    // A fixed nonce takes away the one part of the output that varies between writes. Without it
    // the writer draws its own, as in the third write below.
    ASSERT_TRUE (KeyboardProjectCodec::writeToMemory (project, first, {}, 0x5eed).wasOk());
    // Writes from a copy, so equal bytes also show that the output does not depend on which
    // project object holds the content.
    ASSERT_TRUE (KeyboardProjectCodec::writeToMemory (KeyboardProject (project), second, {}, 0x5eed).wasOk());
    EXPECT_TRUE (first == second);

    // A drawn nonce changes the embedded section, and with it its CRC, the header CRC and the
    // revision; the catalogue stays the same.
    const auto third = writeProject (project);
    ASSERT_EQ (third.getSize(), first.getSize());
    // Offsets 48, 52 and 60 hold the CRCs of the catalogue, the embedded section and the header.
    // The first must stay equal, since the nonce has no place in the catalogue. The total size
    // stays the same as well.
    EXPECT_NE (readField (third, 52, 4), readField (first, 52, 4));
    EXPECT_NE (readField (third, 60, 4), readField (first, 60, 4));
    EXPECT_NE (fnv1a64 (third.getData(), 64), fnv1a64 (first.getData(), 64));
    EXPECT_EQ (readField (third, 48, 4), readField (first, 48, 4));
}

TEST (KeyboardProjectCopy, CopiesShareNothingMutable)
{
    const auto original = makeRecipeProject();
    // The text and the frames are saved by value before the copy is made. If the copy shared a
    // tree or a buffer with the original, a later comparison between those two would see both
    // change together.
    const auto originalText = juce::JSON::toString (original.sourceRecipes);
    const auto originalFrames = original.combo.bank->samples[0].channelData[0];

    KeyboardProject copy (original);
    ASSERT_NE (copy.combo.bank, nullptr);
    EXPECT_NE (copy.combo.bank.get(), original.combo.bank.get());
    // Copying a juce::var shares its array and its objects by reference count, so an ordinary
    // member-by-member copy would fail here. Both levels are checked, because a new array could
    // still hold the original's objects.
    EXPECT_NE (copy.sourceRecipes.getArray(), original.sourceRecipes.getArray());
    EXPECT_NE (copy.sourceRecipes[0].getDynamicObject(), original.sourceRecipes[0].getDynamicObject());
    EXPECT_TRUE (copy.combo.bank->preparedForRealtime);
    // The lookup must give an address inside the copy's own region list. A table of pointers taken
    // over from the original would find an equal region in the wrong bank.
    EXPECT_EQ (copy.combo.bank->findRegion (30, 100), &copy.combo.bank->regions[0]);

    // Changing the copy everywhere leaves the original as it was.
    copy.sourceRecipes[0].getDynamicObject()->setProperty ("frameCount", 5);
    copy.combo.bank->samples[0].channelData[0][0] = 0.5f;
    copy.combo.bank->regions[0].tuneCents = 99.0f;
    copy.impulseResponses[0].audio.setSample (0, 0, 0.25f);
    copy.presets[0].audio.attackMs = 1.0f;
    copy.model.tags.push_back ("changed");

    EXPECT_EQ (juce::JSON::toString (original.sourceRecipes), originalText);
    EXPECT_EQ (original.combo.bank->samples[0].channelData[0], originalFrames);
    EXPECT_EQ (original.combo.bank->regions[0].tuneCents, 3.5f);
    EXPECT_EQ (original.impulseResponses[0].audio.getSample (0, 0), 1.0f);
    EXPECT_EQ (original.presets[0].audio.attackMs, 7.5f);
    EXPECT_EQ (original.model.tags.size(), 2u);
    EXPECT_TRUE (KeyboardProjectCodec::validate (original, {}).wasOk());

    // Assignment copies as deeply; a move hands the bank over.
    KeyboardProject assigned;
    assigned = original;
    EXPECT_NE (assigned.combo.bank.get(), original.combo.bank.get());
    // The address is noted before the move, since the source may no longer hold the bank
    // afterwards. The moved project must own that very bank and not a clone of it.
    const auto* bank = assigned.combo.bank.get();
    KeyboardProject moved (std::move (assigned));
    EXPECT_EQ (moved.combo.bank.get(), bank);
}

//==============================================================================
struct ContainerCase
{
    const char* name;
    // May change the bytes, the limits or both, because some refusals depend on how the two
    // relate.
    std::function<void (juce::MemoryBlock&, KeyboardProjectReadLimits&)> mutate;
    // Only the beginning of the message is compared, which leaves room for a detail added by a
    // deeper decoder. The catalogue message is compared in full.
    const char* wholeMessage;
    /** Null when the catalogue-only read succeeds. */
    const char* catalogMessage;
};

// Passes each damaged container to both readers. Faults in the header, the layout or the catalogue
// must stop both of them, while faults in the embedded bank or the payload stop the whole read and
// leave the catalogue readable.
TEST (KeyboardProjectContainer, HeaderSizesAndChecksumsAreRefusedWithTheirMessages)
{
    const auto flipByte = [] (std::size_t offset)
    {
        // The exclusive-or changes a single bit, so the byte always differs from before. The
        // header is not sealed again, so damage in a size or CRC field has to be reported as a
        // header CRC mismatch. The offset is captured by value because the returned function
        // outlives this call.
        return [offset] (juce::MemoryBlock& block, KeyboardProjectReadLimits&)
        { static_cast<std::uint8_t*> (block.getData())[offset] ^= 0x10; };
    };
    const auto setField = [] (std::size_t offset, int bytes, std::uint64_t value, bool reseal)
    {
        return [=] (juce::MemoryBlock& block, KeyboardProjectReadLimits&)
        {
            writeField (block, offset, bytes, value);

            // Sealing makes the header CRC fit the new value, so the read gets past it to the
            // check that is meant. The case with minor version 3 leaves the header unsealed and
            // still expects the version message, which shows that the version is looked at before
            // the CRC.
            if (reseal)
                resealHeader (block);
        };
    };
    // Returns its argument as it is. It marks a number in the table as the offset of a header
    // field.
    const auto fieldOf = [] (std::size_t offset) { return offset; };
    // The catalogue follows directly after the 64-byte header.
    const auto catalogStart = (std::size_t) 64;

    const char* const fileSize = "ZEP project: file size is outside the configured limit";
    const char* const layout = "ZEP project: section layout is invalid or exceeds a configured limit";
    const char* const headerCrc = "ZEP project: header CRC32 mismatch";
    const char* const sectionCrc = "ZEP project: Combo or IR payload CRC32 mismatch";

    // The header fields used here are the file size at 16, the catalogue, embedded and payload
    // sizes at 24, 32 and 40, and their CRCs at 48, 52 and 56, followed by the header's own CRC at
    // 60. The working-set limit is one byte below the sum of the file size, the decoded bank limit
    // and the 44 payload bytes.
    const std::vector<ContainerCase> cases{
        { "63 bytes",
          [] (juce::MemoryBlock& block, KeyboardProjectReadLimits&) { block.setSize (63); },
          fileSize,
          fileSize },
        { "one byte over maxFileBytes",
          [] (juce::MemoryBlock& block, KeyboardProjectReadLimits& limits)
          { limits.maxFileBytes = block.getSize() - 1; },
          fileSize,
          fileSize },
        { "magic", flipByte (3), "ZEP project: magic is not DEZU", "ZEP project: magic is not DEZU" },
        { "minor version 3",
          setField (6, 2, 3, false),
          "ZEP project: container version is unsupported",
          "ZEP project: container version is unsupported" },
        { "major version 2",
          setField (4, 2, 2, true),
          "ZEP project: container version is unsupported",
          "ZEP project: container version is unsupported" },
        { "flags",
          setField (8, 4, 3, true),
          "ZEP project: container flags or header length are unsupported",
          "ZEP project: container flags or header length are unsupported" },
        { "header length",
          setField (12, 4, 65, true),
          "ZEP project: container flags or header length are unsupported",
          "ZEP project: container flags or header length are unsupported" },
        { "file size bit", flipByte (fieldOf (16)), headerCrc, headerCrc },
        { "catalogue size bit", flipByte (fieldOf (24)), headerCrc, headerCrc },
        { "payload size bit", flipByte (fieldOf (40)), headerCrc, headerCrc },
        { "catalogue CRC bit", flipByte (fieldOf (49)), headerCrc, headerCrc },
        { "payload CRC bit", flipByte (fieldOf (57)), headerCrc, headerCrc },
        { "header CRC bit", flipByte (fieldOf (62)), headerCrc, headerCrc },
        { "stated file size one short",
          [] (juce::MemoryBlock& block, KeyboardProjectReadLimits&)
          {
              // The block keeps its full length and only the stated size shrinks, so the two no
              // longer agree. Sealing the header keeps its CRC from reporting the edit first.
              writeField (block, 16, 8, block.getSize() - 1);
              resealHeader (block);
          },
          layout,
          layout },
        { "sections one byte longer than the file",
          [] (juce::MemoryBlock& block, KeyboardProjectReadLimits&)
          {
              // The stated sections now add up to one byte more than the file holds, although no
              // single size is over its limit.
              writeField (block, 40, 8, readField (block, 40, 8) + 1);
              resealHeader (block);
          },
          layout,
          layout },
        { "catalogue over its limit",
          [] (juce::MemoryBlock& block, KeyboardProjectReadLimits& limits)
          { limits.maxCatalogBytes = readField (block, 24, 8) - 1; },
          layout,
          layout },
        { "embedded section over its limit",
          [] (juce::MemoryBlock& block, KeyboardProjectReadLimits& limits)
          { limits.maxComboBytes = readField (block, 32, 8) - 1; },
          layout,
          layout },
        { "payload over its limit",
          [] (juce::MemoryBlock&, KeyboardProjectReadLimits& limits) { limits.maxIrPayloadBytes = 43; },
          layout,
          layout },
        { "sizes that wrap around",
          [] (juce::MemoryBlock& block, KeyboardProjectReadLimits& limits)
          {
              // Raises two limits to the largest value, so that the sizes below are not refused
              // merely for being too large.
              limits.maxComboBytes = limits.maxIrPayloadBytes = ~(std::uint64_t) 0;
              const auto payload = readField (block, 40, 8);
              // With a payload of 44 bytes, the embedded size grows by 45 and the payload size
              // becomes 2^64 - 1. Added in 64 bits, the extra 45 and the new payload size wrap
              // around to 44, so the total looks exactly right. A check that only compared the sum
              // with the file size would accept it. The old payload size is read first because the
              // next line overwrites it.
              writeField (block, 32, 8, readField (block, 32, 8) + payload + 1);
              writeField (block, 40, 8, ~(std::uint64_t) 0);
              resealHeader (block);
          },
          layout,
          layout },
        { "catalogue byte",
          flipByte (catalogStart + 5),
          "ZEP project: catalog CRC32 mismatch",
          "ZEP project: catalog CRC32 mismatch" },
        { "embedded byte",
          [] (juce::MemoryBlock& block, KeyboardProjectReadLimits&)
          { static_cast<std::uint8_t*> (block.getData())[64 + readField (block, 24, 8) + 70] ^= 1; },
          sectionCrc,
          nullptr },
        { "payload byte",
          [] (juce::MemoryBlock& block, KeyboardProjectReadLimits&)
          { static_cast<std::uint8_t*> (block.getData())[block.getSize() - 1] ^= 1; },
          sectionCrc,
          nullptr },
        { "decode working set",
          [] (juce::MemoryBlock& block, KeyboardProjectReadLimits& limits)
          { limits.maxWorkingSetBytes = block.getSize() + limits.maxDecodedBankBytes + 43; },
          "ZEP project: project exceeds the configured decode working-set limit",
          nullptr },
        { "response bytes with matching section CRC",
          [] (juce::MemoryBlock& block, KeyboardProjectReadLimits&)
          {
              ContainerSections sections (block);
              // Byte 30 lies in the second response, which covers bytes 24 to 43. Assembling makes
              // the section CRC fit the changed payload, so only the CRC kept in the catalogue for
              // that response can still notice it.
              static_cast<std::uint8_t*> (sections.payload.getData())[30] ^= 1;
              block = sections.assemble();
          },
          "ZEP project: per-IR CRC32 mismatch",
          nullptr },
        { "embedded bank over the decoded limit",
          [] (juce::MemoryBlock&, KeyboardProjectReadLimits& limits) { limits.maxDecodedBankBytes = 1000; },
          "ZEP project: embedded Combo decode failed: ",
          nullptr },
    };

    const auto original = writeProject (makeSmallProject());
    // The case that sets the payload limit to 43 and the working-set case both count on a payload
    // of exactly 44 bytes, so a changed fixture stops the test here.
    ASSERT_EQ (readField (original, 40, 8), 44u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a fresh copy and default limits, so the order of the table has no
        // effect.
        auto block = original;
        KeyboardProjectReadLimits limits;
        c.mutate (block, limits);

        const auto whole = wholeReadMessage (block, limits);
        EXPECT_TRUE (whole.startsWith (c.wholeMessage)) << whole;
        // A null entry stands for a catalogue read that succeeds, which gives an empty message.
        EXPECT_EQ (catalogOnlyMessage (block, limits), c.catalogMessage != nullptr ? c.catalogMessage : "");
    }
}

// The steps a project read shares with other readers report their failures with its prefix too.
TEST (KeyboardProjectContainer, RecipeFailuresOnReadCarryTheProjectPrefix)
{
    auto project = makeRecipeProject();
    // The recipe is changed after the project was built, so the bank still holds the sample made
    // from the valid recipe and only the stored text is wrong.
    project.sourceRecipes[0].getDynamicObject()->setProperty ("frameCount", -5);

    juce::MemoryBlock block;
    // A container with this recipe exists only if the writer lets it through. If it does not,
    // there is nothing to read, and the test is skipped rather than failed.
    if (KeyboardProjectCodec::writeToMemory (project, block, {}, 0x5eed).failed())
        GTEST_SKIP() << "the writer refuses this recipe already";

    KeyboardProject read;
    const auto result = KeyboardProjectCodec::readFromMemory (block, read, {});
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().startsWith ("ZEP project: ")) << result.getErrorMessage();
    // The failure passes through more than one layer, and the prefix must be added by just one of
    // them.
    EXPECT_FALSE (result.getErrorMessage().startsWith ("ZEP project: ZEP project: "));
}

TEST (KeyboardProjectContainer, NullDataIsRefused)
{
    KeyboardProject project;
    // The stated 100 bytes would be enough for a header, so it is the null pointer that is refused
    // here, with the message used for a bad size.
    EXPECT_EQ (KeyboardProjectCodec::readFromData (nullptr, 100, project, {}).getErrorMessage(),
               "ZEP project: file size is outside the configured limit");
}

TEST (KeyboardProjectContainer, FailedReadsLeaveTheDestinationUnchanged)
{
    auto block = writeProject (makeSmallProject());
    // Damages the last payload byte, which a whole read refuses with a section CRC mismatch while
    // the catalogue is still intact.
    static_cast<std::uint8_t*> (block.getData())[block.getSize() - 1] ^= 1;

    auto destination = makeRecipeProject();
    // Keeps the addresses as well as the text. Equal content alone would not show whether the
    // reader had replaced the bank or the recipes with similar ones.
    const auto* bank = destination.combo.bank.get();
    const auto* recipes = destination.sourceRecipes.getArray();
    const auto text = juce::JSON::toString (destination.sourceRecipes);

    EXPECT_TRUE (KeyboardProjectCodec::readFromMemory (block, destination, {}).failed());
    // Ten bytes are too few even for the header, so this read fails at the first size check, while
    // the one above fails on a checksum.
    EXPECT_TRUE (KeyboardProjectCodec::readFromData (block.getData(), 10, destination, {}).failed());
    EXPECT_EQ (destination.combo.bank.get(), bank);
    EXPECT_EQ (destination.sourceRecipes.getArray(), recipes);
    EXPECT_EQ (juce::JSON::toString (destination.sourceRecipes), text);
    EXPECT_EQ (destination.presets.size(), 2u);
    EXPECT_EQ (destination.model.projectId, "project.test-keyboard");
    EXPECT_TRUE (KeyboardProjectCodec::validate (destination, {}).wasOk());

    KeyboardProjectCatalog catalog;
    // The markers differ from anything the container holds, so a partly filled catalogue would
    // show.
    catalog.currentPresetId = "kept";
    catalog.headerHash = 7;
    // Byte 70 is the seventh byte of the catalogue. This second fault is needed because the
    // damaged payload byte alone does not make a catalogue-only read fail.
    static_cast<std::uint8_t*> (block.getData())[70] ^= 1;
    EXPECT_TRUE (KeyboardProjectCodec::readCatalogFromData (block.getData(), block.getSize(), catalog, {}).failed());
    EXPECT_EQ (catalog.currentPresetId, "kept");
    EXPECT_EQ (catalog.headerHash, 7u);
    EXPECT_TRUE (catalog.presets.empty());
}

TEST (KeyboardProjectContainer, RevisionHashIsFnv1aWithZeroMappedToOne)
{
    struct Vector
    {
        const char* text;
        std::uint64_t hash;
    };

    // These are known results of 64-bit FNV-1a. The hash of no bytes is the algorithm's starting
    // value, so the first entry checks that constant alone, and the others also check the order of
    // the exclusive-or and the multiplication.
    for (const auto& v : { Vector{ "", 0xcbf29ce484222325ull },
                           Vector{ "a", 0xaf63dc4c8601ec8cull },
                           Vector{ "foobar", 0x85944171f73967e8ull } })
        EXPECT_EQ (fnv1a64 (v.text, std::strlen (v.text)), v.hash) << v.text;

    // A hash of 0 becomes revision 1, so 0 and 1 share a revision. The large value shows that
    // other hashes pass through unchanged.
    EXPECT_EQ (sourceRevisionFromHash (0), 1u);
    EXPECT_EQ (sourceRevisionFromHash (1), 1u);
    EXPECT_EQ (sourceRevisionFromHash (0xcbf29ce484222325ull), 0xcbf29ce484222325ull);
}
} // namespace
