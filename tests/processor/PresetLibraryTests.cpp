/*
 * Checks how the preset library builds its program table and how it turns a program into an
 * activation. Expected values come from reading the compiled-in factory container through the
 * codec, apart from the library, and a small encoded project serves as a second source. One group
 * of tests adds, refuses, measures and renames programs, comparing a text dump of the table before
 * and after a refusal. The other group requests activations: when the active project, its revision
 * and any given mapping match the program, the activation carries no project, otherwise it carries
 * its own copy made from a cached decode. Test access helpers expose the cache, the decode count
 * and the byte accounting.
 */
#include "processor/PresetLibrary.h"

#include "content/BuiltInPresetProfiles.h"
#include "content/KeyboardProjectCodec.h"
#include "fixtures/PresetLibraryTestAccess.h"
#include "fixtures/ProjectFixtures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace
{
using LibraryAccess = zep::PresetLibraryTestAccess;

// 536,870,912 bytes, computed in 64 bits by casting the first factor. It has to hold the factory
// project and the small project together, because many tests load both and treat a refusal as a
// failure.
constexpr std::uint64_t processorBudget = (std::uint64_t) 512 * 1024 * 1024;
const char* const factoryName = "dorvik_first_release_zepproj";
const char* const tinyProjectId = "project.test-keyboard";

// Takes entry 0 of the compiled-in resources as the factory project, so reordering that list
// changes what the tests compare against. The static keeps one descriptor, and callers may hold
// the reference.
const zep::BuiltInProjectResource& factoryResource()
{
    static const auto resource = zep::getCompiledInProjectResources().at (0);
    return resource;
}

// Reads the factory catalogue once with the default limits and shares it between tests. The lambda
// returns a value, so it can't use ASSERT_TRUE, which needs a void function; after a failed read
// it still returns whatever was filled in, and the size assertions in the getters test then stop
// that test.
const zep::KeyboardProjectCatalog& factoryCatalog()
{
    static const auto catalog = []
    {
        zep::KeyboardProjectCatalog read;
        const auto result = zep::KeyboardProjectCodec::readCatalogFromData (
            factoryResource().data, (std::size_t) factoryResource().size, read, zep::KeyboardProjectReadLimits{});
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return read;
    }();
    return catalog;
}

/** The small test project, encoded once; its bytes live as long as the tests (the library refers
    to compiled-in sources in place).
*/
const juce::MemoryBlock& tinyProjectBytes()
{
    static const auto bytes = zep::test::writeProject (zep::test::makeSmallProject());
    return bytes;
}

// Builds a new descriptor on each call, but the data pointer stays the same because the bytes are
// static. A library may therefore keep the pointer after the descriptor itself is gone.
zep::BuiltInProjectResource tinyResource()
{
    return { "tiny_test_project", tinyProjectBytes().getData(), (std::uint64_t) tinyProjectBytes().getSize() };
}

/** The small project with its first preset renamed to the id of the factory's first preset. */
const juce::MemoryBlock& collidingProjectBytes()
{
    static const auto bytes = []
    {
        auto project = zep::test::makeSmallProject();
        // The project gets an id of its own so that the duplicate project check can't fire first;
        // the clash is left to the program id alone.
        project.model.projectId = "project.colliding";
        project.presets[0].id = factoryCatalog().presets.front().id;
        // The current preset has to follow the rename, or the project would name a preset that it
        // no longer contains.
        project.currentPresetId = project.presets[0].id;
        return zep::test::writeProject (project);
    }();
    return bytes;
}

// Turns a profile into one line of JSON so that two profiles can be compared as text. The
// comparison sees just the fields that toJson writes, so a field left out there would go unchecked
// here.
juce::String profileJson (const zep::PresetProfile& profile) { return juce::JSON::toString (profile.toJson(), true); }

/** Every program's id, project and revision, to show that a refused change left the table alone. */
juce::String describeTable (const zep::PresetLibrary& library)
{
    juce::String text;

    for (int i = 0; i < library.getNumPrograms(); ++i)
    {
        const auto info = library.getProgram (i);
        // Revisions of built-in projects are header hashes and may exceed the signed range. The
        // cast can then print a negative number, but different revisions still give different
        // text, which is enough for a before and after comparison.
        text << info.programId << "|" << info.displayName << "|" << info.projectId << "|" << info.sourceName << "|"
             << juce::String ((juce::int64) info.sourceRevision) << "|" << info.origin << "\n";
    }

    return text;
}

/** A library with the factory project and the small test project (programs 29 and 30). */
struct LibraryWithTinyProject
{
    // The library member is already built, with the factory project loaded, when this body runs. A
    // constructor can't use the ASSERT macros, so a failed add is recorded and construction goes
    // on; alpha and beta would then be -1, an index for which the getters return blank entries.
    LibraryWithTinyProject()
    {
        const auto added = library.addBuiltInProject (tinyResource());
        EXPECT_TRUE (added.wasOk()) << added.getErrorMessage();
        alpha = library.indexOfProgramId ("preset.alpha");
        beta = library.indexOfProgramId ("preset.beta");
        // Read back from the table rather than computed, since the activation tests need the value
        // that the library itself compares with.
        revision = library.getProgram (alpha).sourceRevision;
    }

    // Returns the mapping by value, so a test can edit its copy without touching the stored
    // profile.
    zep::SampleMappingConfiguration alphaMapping() const { return library.getProfile (alpha).sampleMapping; }

    zep::PresetLibrary library{ { processorBudget } };
    int alpha = -1, beta = -1;
    std::uint64_t revision = 0;
};
} // namespace

//==============================================================================
TEST (PresetLibrary, GettersDescribeTheProgramsOfTheFactoryProject)
{
    const zep::PresetLibrary library ({ processorBudget });
    const auto& catalog = factoryCatalog();
    const auto builtIns = zep::createBuiltInPresetProfiles();
    // The total of 29 is one silent program, three built-in profiles and 25 factory presets. These
    // are assertions that stop the test because the rows below index builtIns up to 2 and take the
    // first and last preset.
    ASSERT_EQ (builtIns.size(), 3u);
    ASSERT_EQ (catalog.presets.size(), 25u);
    ASSERT_EQ (library.getNumPrograms(), 29);

    struct Case
    {
        int index;
        juce::String id, name, projectId, sourceName;
        std::uint64_t revision;
        int origin;
    };

    const auto& first = catalog.presets.front();
    const auto& last = catalog.presets.back();
    const auto project = catalog.model.projectId;
    // The rows cover the edges of each part of the table: 0 is the silent program, 1 to 3 the
    // profiles, 4 the first factory preset and 28 the last one (4 + 25 - 1). Programs without a
    // project report an empty project id and revision 0. Indices -1 and 29 lie just outside and
    // give a blank entry whose origin is 1, the value user programs also report, while built-in
    // programs report 0.
    const Case cases[] = {
        { 0, "builtin.init-silent", juce::String::fromUTF8 ("初始 / 静音"), {}, {}, 0, 0 },
        { 1, builtIns[0].id, builtIns[0].displayName, {}, {}, 0, 0 },
        { 2, builtIns[1].id, builtIns[1].displayName, {}, {}, 0, 0 },
        { 3, builtIns[2].id, builtIns[2].displayName, {}, {}, 0, 0 },
        { 4, first.id, first.displayName, project, factoryName, catalog.headerHash, 0 },
        { 28, last.id, last.displayName, project, factoryName, catalog.headerHash, 0 },
        { -1, {}, {}, {}, {}, 0, 1 },
        { 29, {}, {}, {}, {}, 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        const auto info = library.getProgram (c.index);
        EXPECT_EQ (info.programId, c.id);
        EXPECT_EQ (info.displayName, c.name);
        EXPECT_EQ (info.projectId, c.projectId);
        EXPECT_EQ (info.sourceName, c.sourceName);
        EXPECT_EQ (info.sourceRevision, c.revision);
        EXPECT_EQ (info.origin, c.origin);
        EXPECT_EQ (library.getProfile (c.index).id, c.id);

        // The two rows outside the table have an empty id, for which there is no index to look up.
        if (c.id.isNotEmpty())
        {
            EXPECT_EQ (library.indexOfProgramId (c.id), c.index);
        }
    }

    EXPECT_EQ (profileJson (library.getProfile (29)), profileJson (zep::PresetProfile{}));
    EXPECT_EQ (profileJson (library.getProfile (-1)), profileJson (zep::PresetProfile{}));
    EXPECT_EQ (library.getProfile (0).sampleMapping.encryptedBankId, "unassigned.silent");
    EXPECT_TRUE (library.getProfile (0).sampleMapping.regions.empty());
    EXPECT_EQ (library.indexOfProgramId ("no.such.program"), -1);

    // Speaker responses: "identity" first, then the catalogue's, positions clamped.
    ASSERT_FALSE (catalog.impulseResponses.empty());
    // Position 0 is "identity" and position k is the catalogue's entry k - 1, so the last response
    // sits at an index equal to the catalogue's size, not one below it. Reading a position clamps
    // at both ends (-5 becomes 0, 100 becomes the last), while looking up an unknown id gives -1.
    EXPECT_EQ (library.speakerIrIdAt (4, -5), "identity");
    EXPECT_EQ (library.speakerIrIdAt (4, 0), "identity");
    EXPECT_EQ (library.speakerIrIdAt (4, 1), catalog.impulseResponses.front().id);
    EXPECT_EQ (library.speakerIrIdAt (28, 100), catalog.impulseResponses.back().id);
    EXPECT_EQ (library.indexOfSpeakerIrId (4, "identity"), 0);
    EXPECT_EQ (library.indexOfSpeakerIrId (4, catalog.impulseResponses.back().id),
               (int) catalog.impulseResponses.size());
    EXPECT_EQ (library.indexOfSpeakerIrId (4, "ir.unknown"), -1);
    // A program without a project has no list at all, not even "identity", so position 0 gives an
    // empty string. Program indices outside the table behave the same way instead of being clamped
    // as positions are.
    EXPECT_EQ (library.speakerIrIdAt (0, 0), juce::String());
    EXPECT_EQ (library.indexOfSpeakerIrId (0, "identity"), -1);
    EXPECT_EQ (library.speakerIrIdAt (-1, 0), juce::String());
    EXPECT_EQ (library.speakerIrIdAt (29, 0), juce::String());
    EXPECT_EQ (library.indexOfSpeakerIrId (29, "identity"), -1);

    // Twenty-five programs refer to the factory source, yet its size is counted a single time.
    EXPECT_EQ (LibraryAccess::residentSourceBytes (library), factoryResource().size);
}

TEST (PresetLibrary, RefusesTheFactoryProjectASecondTimeAndKeepsItsTable)
{
    zep::PresetLibrary library ({ processorBudget });
    const auto before = describeTable (library);

    const auto result = library.addBuiltInProject (factoryResource());

    // The same container also brings program ids that are all taken. The message names the project
    // id, which shows that this check comes before the one for program ids.
    EXPECT_EQ (result.getErrorMessage(),
               "Preset library: project id already belongs to an immutable or non-replaceable project: "
                   + factoryCatalog().model.projectId);
    EXPECT_EQ (describeTable (library), before);
}

TEST (PresetLibrary, RefusesIncompleteDescriptorsAndCatalogues)
{
    zep::PresetLibrary library ({ processorBudget });
    const auto before = describeTable (library);
    const auto& factory = factoryResource();
    const juce::String descriptorIncomplete = "Preset library: built-in resource descriptor is incomplete";

    // Each row spoils one field of an otherwise good descriptor. A name made of spaces and tabs
    // counts as missing, just like a null one.
    const struct
    {
        const char* what;
        zep::BuiltInProjectResource resource;
    } descriptors[] = {
        { "null name", { nullptr, factory.data, factory.size } },
        { "blank name", { " \t ", factory.data, factory.size } },
        { "null data", { "extra", nullptr, factory.size } },
        { "size 0", { "extra", factory.data, 0 } },
    };

    for (const auto& c : descriptors)
        EXPECT_EQ (library.addBuiltInProject (c.resource).getErrorMessage(), descriptorIncomplete) << c.what;

    // A container the codec refuses passes its message on.
    const auto truncated = library.addBuiltInProject ({ "extra", factory.data, factory.size - 1 });
    EXPECT_TRUE (truncated.getErrorMessage().startsWith ("Preset library: ZEP project: "))
        << truncated.getErrorMessage();

    const juce::String catalogIncomplete = "Preset library: built-in project catalog is incomplete";
    const auto tiny = tinyResource();

    // Each edit spoils one field of a catalogue that was read correctly. The result goes to
    // installCatalog through the test access, past the codec, so the library's own checks are the
    // ones that answer. The lambdas capture nothing, which lets them be stored as plain function
    // pointers.
    const struct
    {
        const char* what;
        void (*edit) (zep::KeyboardProjectCatalog&);
    } catalogues[] = {
        { "fileBytes differs from the size", [] (zep::KeyboardProjectCatalog& c) { c.fileBytes += 1; } },
        { "blank project id", [] (zep::KeyboardProjectCatalog& c) { c.model.projectId = "  "; } },
        { "no presets", [] (zep::KeyboardProjectCatalog& c) { c.presets.clear(); } },
        { "header hash 0", [] (zep::KeyboardProjectCatalog& c) { c.headerHash = 0; } },
        { "duplicate preset ids", [] (zep::KeyboardProjectCatalog& c) { c.presets.push_back (c.presets.front()); } },
    };

    for (const auto& c : catalogues)
    {
        // Read again for each row, because the edit before it has left its catalogue spoiled.
        zep::KeyboardProjectCatalog catalog;
        ASSERT_TRUE (
            zep::KeyboardProjectCodec::readCatalogFromData (tiny.data, (std::size_t) tiny.size, catalog, {}).wasOk());
        c.edit (catalog);
        // Four rows share one message and the duplicate row has its own. The row is recognised by
        // its text, so changing that label in the table means changing it here too.
        const auto expected = juce::String (c.what) == "duplicate preset ids"
                                  ? juce::String ("Preset library: project contains duplicate program ids")
                                  : catalogIncomplete;
        EXPECT_EQ (LibraryAccess::installCatalog (library, catalog, tiny).getErrorMessage(), expected) << c.what;
    }

    EXPECT_EQ (describeTable (library), before);
}

TEST (PresetLibrary, AddsASecondProjectUnlessOneOfItsProgramIdsIsTaken)
{
    zep::PresetLibrary library ({ processorBudget });
    const auto before = describeTable (library);
    const auto collidingId = factoryCatalog().presets.front().id;

    // Just the first preset of this project clashes; its second one still has the free id
    // "preset.beta". A refusal must drop both. If the second preset stayed in the table, the dump
    // would differ and the small project added next would collide with it.
    const auto colliding = library.addBuiltInProject (
        { "colliding", collidingProjectBytes().getData(), (std::uint64_t) collidingProjectBytes().getSize() });
    EXPECT_EQ (colliding.getErrorMessage(),
               "Preset library: program id collides with another library entry: " + collidingId);
    EXPECT_EQ (describeTable (library), before);

    const auto added = library.addBuiltInProject (tinyResource());
    ASSERT_TRUE (added.wasOk()) << added.getErrorMessage();
    // New programs go to the end, 29 + 2 = 31, in the order of the project's presets, so existing
    // indices keep their meaning.
    ASSERT_EQ (library.getNumPrograms(), 31);
    EXPECT_EQ (library.getProgram (29).programId, "preset.alpha");
    EXPECT_EQ (library.getProgram (30).programId, "preset.beta");
    EXPECT_EQ (library.getProgram (30).projectId, tinyProjectId);
    EXPECT_EQ (library.getProgram (30).sourceName, "tiny_test_project");
    EXPECT_EQ (library.speakerIrIdAt (30, 100), "ir.far");
    EXPECT_EQ (LibraryAccess::residentSourceBytes (library), factoryResource().size + tinyProjectBytes().getSize());
}

TEST (PresetLibrary, KeepsOnlyTheProgramsWithoutAProjectWhenTheFactoryExceedsTheBudget)
{
    // One byte short of the factory's size. Construction still succeeds, and the library falls
    // back to the silent program and the three profiles, with nothing counted as resident.
    const zep::PresetLibrary tight ({ factoryResource().size - 1 });
    EXPECT_EQ (tight.getNumPrograms(), 4);
    EXPECT_EQ (tight.getProgram (3).programId, "builtin.modern-online");
    EXPECT_EQ (LibraryAccess::residentSourceBytes (tight), 0u);

    // The limit is inclusive: a budget of exactly the factory's size accepts it and leaves 0
    // bytes, so any further source is refused.
    zep::PresetLibrary exact ({ factoryResource().size });
    EXPECT_EQ (exact.getNumPrograms(), 29);

    // The same source is counted once, however many programs refer to it: the next project must
    // fit in what is left.
    EXPECT_EQ (exact.addBuiltInProject (tinyResource()).getErrorMessage(),
               "Preset library: resident source image budget exceeded");
    EXPECT_EQ (exact.getNumPrograms(), 29);
}

TEST (PresetLibrary, CountsEachSourceOnceAndRefusesInconsistentRecords)
{
    using Record = zep::PresetLibrary::Record;
    // A zero-filled block of 1000 bytes held by a shared pointer, so that several records can
    // refer to the same user source.
    const auto userBlock = std::make_shared<const juce::MemoryBlock> (1000, true);
    // These two bytes just supply distinct addresses. The records below claim sizes such as 500 or
    // the largest 64-bit value for them, so measuring must work from the recorded sizes and never
    // read through the pointers.
    static const char builtInBytes[2] = {};
    const auto* other = builtInBytes + 1;
    const auto max = std::numeric_limits<std::uint64_t>::max();

    // A user record takes its size from the block it holds, which is why this helper has no size
    // parameter while the built-in one below does.
    const auto user = [&] (std::uint64_t revision)
    {
        Record record;
        record.userProjectSource = userBlock;
        record.sourceRevision = revision;
        return record;
    };
    const auto builtIn = [&] (const void* data, std::uint64_t size, std::uint64_t revision)
    {
        Record record;
        record.builtInData = data;
        record.builtInSize = size;
        record.sourceRevision = revision;
        return record;
    };
    // Starts from a valid user record and adds a built-in image, so having two sources is the sole
    // thing wrong with it.
    const auto both = [&]
    {
        auto record = user (1);
        record.builtInData = builtInBytes;
        record.builtInSize = 5;
        return record;
    };

    // In the first row the empty record adds nothing, the user block counts 1000 once and the
    // built-in image 500 once, giving 1500, which just fits; the next row allows 1499 and fails.
    // In the overflow row the largest value plus 1 would wrap to 0 and slip under the budget, so
    // the sum needs a check of its own. The failing rows that aim at other checks use the largest
    // budget, which keeps the budget check from answering first.
    const struct
    {
        const char* what;
        std::vector<Record> table;
        std::uint64_t budget;
        juce::String expected;
        // Compared only in the row that succeeds; the 0 in the failing rows is a placeholder.
        std::uint64_t total;
    } cases[] = {
        { "shared sources counted once",
          { Record{}, user (1), user (1), builtIn (builtInBytes, 500, 7), builtIn (builtInBytes, 500, 7) },
          1500,
          {},
          1500 },
        { "budget exceeded by one byte",
          { user (1), builtIn (builtInBytes, 500, 7) },
          1499,
          "resident source image budget exceeded",
          0 },
        { "two source images", { both() }, max, "a project record has two source images", 0 },
        { "user source without revision",
          { user (0) },
          max,
          "a project record has inconsistent source revision metadata",
          0 },
        { "revision without source",
          { []
            {
                Record r;
                r.sourceRevision = 3;
                return r;
            }() },
          max,
          "a project record has inconsistent source revision metadata",
          0 },
        { "size without data",
          { builtIn (nullptr, 4, 0) },
          max,
          "a project record has inconsistent source revision metadata",
          0 },
        { "empty built-in source", { builtIn (builtInBytes, 0, 2) }, max, "a built-in project source is empty", 0 },
        { "overflow",
          { builtIn (builtInBytes, max, 2), builtIn (other, 1, 2) },
          max,
          "resident source image accounting overflowed",
          0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The budget reaches measure through the library, while the records to be counted are
        // passed in as a separate table.
        const zep::PresetLibrary library ({ c.budget });
        // An arbitrary starting value that shows whether a failure writes to the output. In the
        // row over budget by one byte, a running sum kept in this variable would already have
        // replaced it.
        std::uint64_t total = 12345;
        const auto result = LibraryAccess::measure (library, c.table, total);

        if (c.expected.isEmpty())
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (total, c.total);
        }
        else
        {
            EXPECT_EQ (result.getErrorMessage(), "Preset library: " + c.expected);
            EXPECT_EQ (total, 12345u);
        }
    }
}

//==============================================================================
TEST (PresetLibrary, RenameRefusesBuiltInUnknownAndBadNames)
{
    zep::PresetLibrary library ({ processorBudget });
    const auto before = describeTable (library);
    const auto factoryProgram = factoryCatalog().presets.front().id;

    // The rows also fix the order of the checks: the name is judged before the program. An unknown
    // program with a blank name gets the name message, and so does a factory program with an empty
    // name, although it could not be renamed anyway. The 1025 letters are one byte over the limit.
    const struct
    {
        juce::String programId, newName, expected;
    } cases[] = {
        { factoryProgram, "New name", "Preset library: built-in programs are immutable" },
        { "builtin.init-silent", "New name", "Preset library: built-in programs are immutable" },
        { "no.such.program", "New name", "Preset library: program does not exist: no.such.program" },
        { "no.such.program", "   ", "Preset library: new program name is empty or too long" },
        { factoryProgram, "", "Preset library: new program name is empty or too long" },
        { factoryProgram,
          juce::String::repeatedString ("a", 1025),
          "Preset library: new program name is empty or too long" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (library.renameUserProgram (c.programId, c.newName).getErrorMessage(), c.expected)
            << c.programId << " / " << c.newName.length();

    EXPECT_EQ (describeTable (library), before);
}

TEST (PresetLibrary, RenamesAUserProgramUnderANewSharedRevision)
{
    zep::PresetLibrary library ({ processorBudget });
    // User projects enter through the test access here. Unlike built-in sources, whose revision is
    // a header hash, the first user source gets revision 1.
    ASSERT_TRUE (LibraryAccess::addUserProject (library, tinyProjectBytes()).wasOk());
    const auto alpha = library.indexOfProgramId ("preset.alpha");
    const auto beta = library.indexOfProgramId ("preset.beta");
    const auto oldRevision = library.getProgram (alpha).sourceRevision;
    ASSERT_EQ (oldRevision, 1u);

    // 1024 bytes in UTF-8 (three per character) is the longest name.
    const auto longest = juce::String::repeatedString (juce::String::fromUTF8 ("静"), 341) + "a";
    ASSERT_EQ (longest.getNumBytesAsUTF8(), 1024u);
    EXPECT_EQ (library.renameUserProgram ("preset.alpha", longest + "b").getErrorMessage(),
               "Preset library: new program name is empty or too long");

    // The spaces around the name are trimmed before it is stored. The refused rename above used up
    // no revision, since this one moves from 1 to 2.
    const auto renamed = library.renameUserProgram ("preset.alpha", "  Bright piano  ");
    ASSERT_TRUE (renamed.wasOk()) << renamed.getErrorMessage();

    EXPECT_EQ (library.getProgram (alpha).displayName, "Bright piano");
    EXPECT_EQ (library.getProgram (alpha).origin, 1);
    EXPECT_EQ (library.getProgram (beta).displayName, "Preset preset.beta");

    // Both programs come from one stored project, and a rename replaces that source as a whole.
    // The sibling must move to the new revision too, even though its name stays the same.
    for (const auto index : { alpha, beta })
        EXPECT_EQ (library.getProgram (index).sourceRevision, 2u) << index;

    // The new source holds the new name, and activations decode it.
    zep::PresetProgramActivation activation;
    ASSERT_TRUE (library.createActivation (alpha, activation).wasOk());
    ASSERT_NE (activation.project, nullptr);
    EXPECT_EQ (activation.profile.displayName, "Bright piano");
    EXPECT_EQ (activation.profile.origin, 1);
    EXPECT_EQ (activation.sourceRevision, 2u);

    EXPECT_TRUE (library.renameUserProgram ("preset.beta", longest).wasOk());
    EXPECT_EQ (library.getProgram (beta).displayName, longest);
    // Renaming beta moves alpha along as well, from 2 to 3.
    EXPECT_EQ (library.getProgram (alpha).sourceRevision, 3u);
}

//==============================================================================
TEST (PresetLibraryActivation, SilentProgramCarriesNoProjectWhateverIsActive)
{
    LibraryWithTinyProject fixture;
    const auto& library = fixture.library;
    const auto mapping = fixture.alphaMapping();

    // The three states are no active project, the small project and the factory project. The first
    // pair spells out its type so that the others can be written as plain braces.
    for (const auto& [projectId, revision] : { std::pair<juce::String, std::uint64_t>{ {}, 0 },
                                               { tinyProjectId, fixture.revision },
                                               { factoryCatalog().model.projectId, factoryCatalog().headerHash } })
    {
        SCOPED_TRACE (projectId);
        // One activation for each overload of createActivation. The mapping passed to the third
        // belongs to another program, and the silent program must come out the same regardless.
        zep::PresetProgramActivation activations[3];
        ASSERT_TRUE (library.createActivation (0, activations[0]).wasOk());
        ASSERT_TRUE (library.createActivation (0, projectId, revision, activations[1]).wasOk());
        ASSERT_TRUE (library.createActivation (0, projectId, revision, mapping, activations[2]).wasOk());

        for (const auto& activation : activations)
        {
            EXPECT_EQ (activation.profile.id, "builtin.init-silent");
            EXPECT_EQ (activation.project, nullptr);
            EXPECT_TRUE (activation.projectId.isEmpty());
            EXPECT_FALSE (activation.usesActiveProject);
            EXPECT_EQ (activation.sourceRevision, 0u);
            EXPECT_TRUE (library.isActivationSourceCurrent (activation));
        }
    }

    // Nine activations were made and none of them decoded a project.
    EXPECT_EQ (LibraryAccess::projectDecodes (library), 0u);
}

TEST (PresetLibraryActivation, ActiveProjectWithItsMappingCarriesNoProject)
{
    LibraryWithTinyProject fixture;
    const auto& library = fixture.library;

    zep::PresetProgramActivation withMapping, withoutMapping;
    ASSERT_TRUE (
        library.createActivation (fixture.alpha, tinyProjectId, fixture.revision, fixture.alphaMapping(), withMapping)
            .wasOk());
    // Without a mapping the match rests on project id and revision alone, so beta needs no copy.
    // The mapping overload above also needs the mapping to equal the program's stored one.
    ASSERT_TRUE (library.createActivation (fixture.beta, tinyProjectId, fixture.revision, withoutMapping).wasOk());

    for (const auto* activation : { &withMapping, &withoutMapping })
    {
        EXPECT_TRUE (activation->usesActiveProject);
        EXPECT_EQ (activation->project, nullptr);
        EXPECT_EQ (activation->projectId, tinyProjectId);
        EXPECT_EQ (activation->sourceRevision, fixture.revision);
        EXPECT_TRUE (library.isActivationSourceCurrent (*activation));
    }

    EXPECT_EQ (withMapping.profile.id, "preset.alpha");
    EXPECT_EQ (withoutMapping.profile.id, "preset.beta");
    EXPECT_EQ (LibraryAccess::projectDecodes (library), 0u);
}

TEST (PresetLibraryActivation, AnyDifferenceFromTheActiveProjectOrMappingMakesACopy)
{
    LibraryWithTinyProject fixture;
    const auto& library = fixture.library;

    using Mapping = zep::SampleMappingConfiguration;
    // Each row differs from the matching call in one respect. The edits reach regions 0 to 2, so
    // the small project's first preset must keep at least three regions.
    const struct
    {
        const char* what;
        // The NaN rows guard the way floats are compared. A tolerance test such as abs(a - b) >
        // limit is false when one side is NaN and would take the mappings for equal.
        void (*edit) (Mapping&);
        // Most rows edit the mapping and keep these defaults. The last two leave the mapping alone
        // and change the project id, or pass the stored revision plus 1.
        const char* projectId = tinyProjectId;
        std::uint64_t revisionOffset = 0;
    } cases[] = {
        { "tune of one region", [] (Mapping& m) { m.regions[1].tuneCents += 0.5f; } },
        { "key range of one region", [] (Mapping& m) { m.regions[2].keyHigh -= 1; } },
        { "loop flag of one region", [] (Mapping& m) { m.regions[0].loopEnabled = !m.regions[0].loopEnabled; } },
        { "object id of one region", [] (Mapping& m) { m.regions[0].encryptedObjectId = "sample.other"; } },
        { "release object id", [] (Mapping& m) { m.regions[0].releaseObjectId = "release"; } },
        { "filter multiplier", [] (Mapping& m) { m.regions[0].filterResonanceMultiplier = 1.5f; } },
        { "one region fewer", [] (Mapping& m) { m.regions.pop_back(); } },
        { "bank id", [] (Mapping& m) { m.encryptedBankId = "bank.other"; } },
        { "envelope model", [] (Mapping& m) { m.amplitudeEnvelopeModel = zep::AmplitudeEnvelopeModel::bf528a; } },
        { "key response reference", [] (Mapping& m) { m.keyResponse.referenceMidi += 1; } },
        { "NaN gain", [] (Mapping& m) { m.regions[0].gainDb = std::numeric_limits<float>::quiet_NaN(); } },
        { "NaN key response", [] (Mapping& m) { m.keyResponse.highPassHz = std::numeric_limits<float>::quiet_NaN(); } },
        { "another project", [] (Mapping&) {}, "project.other" },
        { "another revision", [] (Mapping&) {}, tinyProjectId, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto mapping = fixture.alphaMapping();
        c.edit (mapping);
        zep::PresetProgramActivation activation;
        const auto result = library.createActivation (
            fixture.alpha, c.projectId, fixture.revision + c.revisionOffset, mapping, activation);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_FALSE (activation.usesActiveProject);
        ASSERT_NE (activation.project, nullptr);
        // The copy is voiced with the requested program; the edited mapping serves to detect a
        // difference and does not alter which preset is chosen.
        EXPECT_EQ (activation.project->currentPresetId, "preset.alpha");
    }

    // The first overload names no active project, so it always copies.
    zep::PresetProgramActivation first;
    ASSERT_TRUE (library.createActivation (fixture.alpha, first).wasOk());
    EXPECT_FALSE (first.usesActiveProject);
    EXPECT_NE (first.project, nullptr);

    // Fourteen rows and the call above make fifteen copies of one project, all from a single
    // decode.
    EXPECT_EQ (LibraryAccess::projectDecodes (library), 1u);
}

TEST (PresetLibraryActivation, CopyIsVoicedWithTheSelectedPreset)
{
    LibraryWithTinyProject fixture;
    const auto& library = fixture.library;
    const auto stored = library.getProfile (fixture.beta);

    zep::PresetProgramActivation activation;
    const auto result = library.createActivation (fixture.beta, activation);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_NE (activation.project, nullptr);
    const auto& project = *activation.project;

    EXPECT_EQ (activation.profile.id, "preset.beta");
    EXPECT_EQ (activation.profile.origin, 0);
    EXPECT_EQ (profileJson (activation.profile), profileJson (stored));
    EXPECT_EQ (activation.projectId, tinyProjectId);
    EXPECT_EQ (activation.sourceRevision, fixture.revision);
    EXPECT_EQ (project.currentPresetId, "preset.beta");
    EXPECT_EQ (project.combo.tone.sustain, 0.5f);
    ASSERT_NE (project.combo.bank, nullptr);
    EXPECT_EQ (project.combo.bank->regions.size(), stored.sampleMapping.regions.size());
    // The test above sets this same model on alpha's mapping and expects a difference, so alpha
    // uses another one. Finding it here shows that the bank was voiced from beta.
    EXPECT_EQ (project.combo.bank->amplitudeEnvelopeModel, zep::AmplitudeEnvelopeModel::bf528a);
    EXPECT_TRUE (project.combo.bank->preparedForRealtime);
    EXPECT_EQ (project.impulseResponses.size(), 2u);

    // Voicing changes the decoded project, so the result is checked again with the codec's own
    // rules and default limits.
    const auto valid = zep::KeyboardProjectCodec::validate (project, zep::KeyboardProjectReadLimits{});
    EXPECT_TRUE (valid.wasOk()) << valid.getErrorMessage();
    EXPECT_TRUE (library.isActivationSourceCurrent (activation));
}

TEST (PresetLibraryActivation, SecondPresetOfTheProjectComesFromTheCache)
{
    LibraryWithTinyProject fixture;
    // createActivation can be called through a const reference and still fills the cache and
    // raises the decode count, so even const use of a library changes state inside it.
    const auto& library = fixture.library;
    // Loading projects into the table does not decode them in full; the cache stays empty until
    // the first activation that needs a copy.
    EXPECT_EQ (LibraryAccess::cachedProject (library), nullptr);

    zep::PresetProgramActivation first, second, third;
    ASSERT_TRUE (library.createActivation (fixture.alpha, first).wasOk());
    EXPECT_EQ (LibraryAccess::projectDecodes (library), 1u);
    const auto cached = LibraryAccess::cachedProject (library);
    ASSERT_NE (cached, nullptr);
    EXPECT_EQ (cached->currentPresetId, "preset.alpha");

    // The active project and revision match, but the mapping is alpha's while beta is requested.
    // That mismatch forces a copy, which must come from the cached project without a second
    // decode.
    ASSERT_TRUE (
        library.createActivation (fixture.beta, tinyProjectId, fixture.revision, fixture.alphaMapping(), second)
            .wasOk());
    ASSERT_NE (second.project, nullptr);
    EXPECT_EQ (second.project->currentPresetId, "preset.beta");
    EXPECT_EQ (LibraryAccess::projectDecodes (library), 1u);
    EXPECT_EQ (LibraryAccess::cachedProject (library), cached);

    // Another project replaces the cache.
    const auto factoryProgram = 4;
    ASSERT_TRUE (library.createActivation (factoryProgram, third).wasOk());
    // The cache holds one project, so going back to the small project after this would need
    // another decode.
    EXPECT_EQ (LibraryAccess::projectDecodes (library), 2u);
    ASSERT_NE (LibraryAccess::cachedProject (library), nullptr);
    EXPECT_EQ (LibraryAccess::cachedProject (library)->model.projectId, factoryCatalog().model.projectId);
    ASSERT_NE (third.project, nullptr);
    EXPECT_EQ (third.project->currentPresetId, factoryCatalog().presets.front().id);
    const auto valid = zep::KeyboardProjectCodec::validate (*third.project, zep::KeyboardProjectReadLimits{});
    EXPECT_TRUE (valid.wasOk()) << valid.getErrorMessage();
}

TEST (PresetLibraryActivation, ActivationsOwnSeparateBanksAndLeaveTheCacheIntact)
{
    LibraryWithTinyProject fixture;
    const auto& library = fixture.library;

    zep::PresetProgramActivation one, two;
    ASSERT_TRUE (library.createActivation (fixture.alpha, one).wasOk());
    ASSERT_TRUE (library.createActivation (fixture.alpha, two).wasOk());
    const auto cached = LibraryAccess::cachedProject (library);
    ASSERT_TRUE (one.project != nullptr && two.project != nullptr && cached != nullptr);

    auto& bankOne = *one.project->combo.bank;
    const auto& bankTwo = *two.project->combo.bank;
    const auto& cachedBank = *cached->combo.bank;
    // Different addresses alone don't prove separate data, because two banks could still share
    // sample storage. The edits below check the contents.
    ASSERT_NE (&bankOne, &bankTwo);
    ASSERT_NE (&bankOne, &cachedBank);

    // Kept as a value, not a reference, so the later comparisons do not depend on the banks being
    // edited.
    const auto original = bankTwo.samples[0].channelData[0][3];
    // The edits touch four kinds of content: sample data, regions, impulse response audio and
    // preset names. A shallow copy of any of them would show up in the second activation or in the
    // cache.
    bankOne.samples[0].channelData[0][3] = original + 0.5f;
    bankOne.regions.clear();
    one.project->impulseResponses[0].audio.setSample (0, 0, 0.25f);
    one.project->presets[0].displayName = "Changed";

    EXPECT_EQ (bankTwo.samples[0].channelData[0][3], original);
    EXPECT_EQ (cachedBank.samples[0].channelData[0][3], original);
    EXPECT_FALSE (bankTwo.regions.empty());
    EXPECT_FALSE (cachedBank.regions.empty());
    EXPECT_EQ (two.project->impulseResponses[0].audio.getSample (0, 0), 1.0f);
    EXPECT_EQ (cached->impulseResponses[0].audio.getSample (0, 0), 1.0f);
    EXPECT_EQ (cached->presets[0].displayName, "Preset preset.alpha");

    // The cached project still gives a complete activation.
    zep::PresetProgramActivation three;
    // The decode count stays at 1 afterwards, so this activation is built from the cached project
    // and would inherit any damage done to it.
    ASSERT_TRUE (library.createActivation (fixture.alpha, three).wasOk());
    EXPECT_EQ (three.project->combo.bank->samples[0].channelData[0][3], original);
    EXPECT_EQ (LibraryAccess::projectDecodes (library), 1u);
}

TEST (PresetLibraryActivation, FailuresLeaveTheCallersActivationAlone)
{
    LibraryWithTinyProject fixture;
    const auto& library = fixture.library;

    // A container whose catalogue reads but whose bank section is damaged.
    static const auto damaged = []
    {
        auto project = zep::test::makeSmallProject();
        project.model.projectId = "project.damaged";

        // The fixture already holds the small project, so its preset ids are taken. Without the
        // suffix the project would be refused as a collision and never reach the decode.
        for (auto& preset : project.presets)
            preset.id = preset.id + ".damaged";

        project.currentPresetId = project.presets[0].id;
        auto bytes = zep::test::writeProject (project);
        const auto catalogSize = (std::size_t) zep::test::readField (bytes, 24, 8);
        // XOR with a non-zero value is certain to change the byte. The position lies beyond the
        // catalogue's length, so the catalogue still reads and the damage shows up later, when the
        // whole project is decoded.
        static_cast<char*> (bytes.getData())[64 + catalogSize + 8] ^= 0x5a;
        return bytes;
    }();
    // Must succeed: adding a project reads its catalogue and does not notice damage in the bank.
    ASSERT_TRUE (fixture.library.addBuiltInProject ({ "damaged", damaged.getData(), (std::uint64_t) damaged.getSize() })
                     .wasOk());
    const auto damagedProgram = library.indexOfProgramId ("preset.alpha.damaged");
    ASSERT_GE (damagedProgram, 0);

    // A project that decodes fills the cache; the failed decode below must leave it.
    zep::PresetProgramActivation cacheFiller;
    ASSERT_TRUE (library.createActivation (fixture.alpha, cacheFiller).wasOk());
    const auto cachedBefore = LibraryAccess::cachedProject (library);
    ASSERT_NE (cachedBefore, nullptr);

    // getNumPrograms is taken after the damaged project was added, so it is 29 + 2 + 2 = 33, one
    // past the last index. The third text is a prefix, as the codec's own reason follows it.
    const struct
    {
        int program;
        const char* expected;
    } cases[] = {
        { -1, "Preset library: program index is out of range" },
        { library.getNumPrograms(), "Preset library: program index is out of range" },
        { damagedProgram, "Preset library: stored project failed validation: ZEP project: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.program);
        zep::PresetProgramActivation activation;
        // Recognisable values, plus an empty project whose address is remembered. Comparing the
        // address shows that the caller's object was not released or replaced, which an equal
        // content check could miss.
        activation.projectId = "untouched";
        activation.sourceRevision = 77;
        activation.project = std::make_unique<zep::KeyboardProject>();
        const auto* project = activation.project.get();

        const auto result = library.createActivation (c.program, activation);
        EXPECT_TRUE (result.getErrorMessage().startsWith (c.expected)) << result.getErrorMessage();
        EXPECT_EQ (activation.projectId, "untouched");
        EXPECT_EQ (activation.sourceRevision, 77u);
        EXPECT_EQ (activation.project.get(), project);
    }

    // The same cached object must still be there, so a decode has to succeed before it may replace
    // the cache.
    EXPECT_EQ (LibraryAccess::cachedProject (library), cachedBefore);
}

TEST (PresetLibraryActivation, SourceIsCurrentOnlyWhileTheProgramKeepsItsProjectAndRevision)
{
    LibraryWithTinyProject fixture;
    zep::PresetProgramActivation activation;
    ASSERT_TRUE (fixture.library.createActivation (fixture.alpha, tinyProjectId, fixture.revision, activation).wasOk());
    EXPECT_TRUE (fixture.library.isActivationSourceCurrent (activation));

    // Filled by hand with just the three values that this test varies: program id, project id and
    // revision. No project is attached, and each step below restores the previous value before
    // changing another, so one mismatch at a time is responsible for the answer.
    auto otherRevision = zep::PresetProgramActivation{};
    otherRevision.profile.id = "preset.alpha";
    otherRevision.projectId = tinyProjectId;
    otherRevision.sourceRevision = fixture.revision + 1;
    EXPECT_FALSE (fixture.library.isActivationSourceCurrent (otherRevision));

    otherRevision.sourceRevision = fixture.revision;
    otherRevision.projectId = "project.other";
    EXPECT_FALSE (fixture.library.isActivationSourceCurrent (otherRevision));

    otherRevision.projectId = tinyProjectId;
    // With project and revision matching again, an id that is not in the table must give false
    // rather than fall back to another program of the same project.
    otherRevision.profile.id = "preset.gone";
    EXPECT_FALSE (fixture.library.isActivationSourceCurrent (otherRevision));
}
