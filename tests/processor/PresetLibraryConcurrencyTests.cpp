/*
 * Stresses one PresetLibrary from five threads: three activate programs, one renames user presets
 * and one reads. Two small projects with distinct ids are added first and their program indexes
 * looked up, so the threads work on a fixed list. Workers record problems in atomic counters, with
 * a request to retry counted as acceptable. After all threads are joined, the main thread checks
 * the counters and the final state the renames left behind.
 */
#include "processor/PresetLibrary.h"

#include "fixtures/PresetLibraryTestAccess.h"
#include "fixtures/ProjectFixtures.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
/** The small project under other ids, so that several copies can live in one library. */
juce::MemoryBlock makeProjectBytes (const juce::String& projectId, const juce::String& idSuffix)
{
    auto project = zep::test::makeSmallProject();
    project.model.projectId = projectId;

    // The suffix makes "preset.alpha" into "preset.alpha.user", for example. Preset ids would
    // otherwise be the same in both projects and a lookup by id would be ambiguous.
    for (auto& preset : project.presets)
        preset.id = preset.id + idSuffix;

    // Has to follow the loop, because the current preset must name an id that already carries its
    // suffix.
    project.currentPresetId = project.presets[0].id;
    return zep::test::writeProject (project);
}

// Recognised by the end of the message, so rewording that text in the library would turn harmless
// retries into failures here. A successful result has an empty message and gives false.
bool isRetry (const juce::Result& result) { return result.getErrorMessage().endsWith ("retry the operation"); }
} // namespace

// Activations, renames and reads from several threads at once: every call either succeeds with a
// consistent answer or asks to be retried, and the thread sanitizer sees no race on the table or
// the cache.
TEST (PresetLibraryConcurrency, ActivationsRenamesAndReadsRunTogether)
{
    // A budget below the factory container keeps the test to the small projects.
    const auto factorySize = zep::getCompiledInProjectResources().at (0).size;
    zep::PresetLibrary library ({ factorySize - 1 });
    // The library receives a pointer and a size, not the block itself. Being static, the bytes
    // outlive the library.
    static const auto compiledIn = makeProjectBytes ("project.compiled-in", ".compiled");
    ASSERT_TRUE (
        library.addBuiltInProject ({ "compiled", compiledIn.getData(), (std::uint64_t) compiledIn.getSize() }).wasOk());
    ASSERT_TRUE (
        zep::PresetLibraryTestAccess::addUserProject (library, makeProjectBytes ("project.user", ".user")).wasOk());

    // The order matters below: entries 3 and 4 are the user presets that get renamed, and entry 0
    // is the one expected to have an empty speaker IR id.
    const std::vector<int> programs{ 0,
                                     library.indexOfProgramId ("preset.alpha.compiled"),
                                     library.indexOfProgramId ("preset.beta.compiled"),
                                     library.indexOfProgramId ("preset.alpha.user"),
                                     library.indexOfProgramId ("preset.beta.user") };

    for (const auto program : programs)
        ASSERT_GE (program, 0);

    constexpr int rounds = 12;
    std::atomic<int> failures{ 0 }, successfulRenames{ 0 };
    std::vector<std::thread> threads;

    // The thread number is captured by value because the loop goes on changing it. The other
    // captures are references to locals, which stay alive until the joins.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back (
            [&, t]
            {
                for (int round = 0; round < rounds; ++round)
                {
                    // The offset by thread number spreads the threads over the list: in round 0
                    // they take entries 0, 1 and 2, and in round 4 entries 4, 0 and 1.
                    const auto program = programs[(std::size_t) (round + t) % programs.size()];
                    // Read before the activation on purpose. A rename may come in between, so in
                    // odd rounds the revision passed along can be out of date, and the library may
                    // then ask for a retry.
                    const auto info = library.getProgram (program);
                    zep::PresetProgramActivation activation;
                    const auto result = (round % 2 == 0)
                                            ? library.createActivation (program, activation)
                                            : library.createActivation (program,
                                                                        info.projectId,
                                                                        info.sourceRevision,
                                                                        library.getProfile (program).sampleMapping,
                                                                        activation);

                    if (result.failed())
                    {
                        if (!isRetry (result))
                            ++failures;

                        continue;
                    }

                    // An activation may come without a project, and then only the profile id is
                    // checked. Otherwise project, profile and program must agree and the bank must
                    // be ready for playback. The null checks come first so that nothing is read
                    // through an empty pointer.
                    const auto consistent = activation.profile.id == info.programId
                                            && (activation.project == nullptr
                                                || (activation.project->currentPresetId == info.programId
                                                    && activation.project->combo.bank != nullptr
                                                    && activation.project->combo.bank->preparedForRealtime));

                    if (!consistent)
                        ++failures;
                }
            });

    threads.emplace_back (
        [&]
        {
            for (int round = 0; round < rounds; ++round)
            {
                // Even rounds rename alpha and odd rounds beta, so with 12 rounds each is renamed
                // six times.
                const auto result = library.renameUserProgram (
                    round % 2 == 0 ? "preset.alpha.user" : "preset.beta.user", "Renamed " + juce::String (round));

                if (result.wasOk())
                    ++successfulRenames;
                else if (!isRetry (result))
                    ++failures;
            }
        });

    threads.emplace_back (
        [&]
        {
            for (int round = 0; round < rounds * 20; ++round)
            {
                const auto program = programs[(std::size_t) round % programs.size()];

                // Renaming must not add, remove or move programs, so the count of 8, the index
                // found through the id and the IR id have to hold at any moment.
                if (library.getNumPrograms() != 8
                    || library.indexOfProgramId (library.getProgram (program).programId) != program
                    || library.speakerIrIdAt (program, -1) != (program == 0 ? "" : "identity"))
                    ++failures;

                zep::PresetProgramActivation probe;
                probe.profile.id = library.getProfile (program).id;
                probe.projectId = library.getProgram (program).projectId;
                // The answer is ignored, since the probe is only partly filled. The call is there
                // to run alongside the renames and activations.
                library.isActivationSourceCurrent (probe);
            }
        });

    // Joining first makes the final counts complete and ends all use of the locals that the
    // threads refer to.
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (failures.load(), 0);
    // Stricter than the thread itself: a rename that asked for a retry is not repeated, so a
    // single one would leave the count below 12.
    EXPECT_EQ (successfulRenames.load(), rounds);
    // The revision starts at 1 and ends at 13 although this preset was renamed only six times, so
    // it counts the renames of both presets in the user project.
    EXPECT_EQ (library.getProgram (programs[3]).sourceRevision, 1u + (std::uint64_t) rounds);
    // The last round is 11, an odd one, so beta ends as "Renamed 11".
    EXPECT_EQ (library.getProgram (programs[4]).displayName, "Renamed " + juce::String (rounds - 1));
}
