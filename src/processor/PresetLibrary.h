#pragma once

#include "content/KeyboardProject.h"
#include "content/KeyboardProjectCatalog.h"
#include "content/KeyboardProjectReadLimits.h"
#include "content/PresetProfile.h"
#include "content/SampleMapping.h"
#include "processor/CompiledInProjects.h"
#include "processor/PresetLibraryLimits.h"
#include "processor/PresetProgramActivation.h"

#include <atomic>
#include <cstdint>
#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace zep
{
/** The processor's index of everything that can be selected as a program: four programs that
    belong to no project (the silent program and the three built-in profiles), then one program per
    preset of every compiled-in keyboard project, in catalogue order.

    At start-up only the projects' catalogues are read, never their samples. Afterwards the library
    hands out program descriptions and profiles by value, builds program activations (decoding a
    project only when it must, and keeping the last decoded project as a shared cache), and keeps
    the project sources its programs refer to within a byte budget.

    Every operation may be called from any thread and none throws: failures come back as a
    juce::Result whose message starts "Preset library: ". The library lock is a leaf, held only
    briefly and never while a project is decoded, encoded or copied; work done outside it is
    checked against the table again afterwards.
*/
class PresetLibrary
{
public:
    /** One program of the table. A record has at most one source; it has one exactly when its
        revision is non-zero; builtInSize is 0 when builtInData is null.
    */
    struct Record
    {
        /** Origin builtIn for the programs without a project and the compiled-in presets. */
        PresetProfile profile;
        /** The project id as the catalogue gives it; empty for a program without a project. */
        juce::String projectId;
        /** The resource name of a compiled-in project; empty otherwise. */
        juce::String sourceName;
        /** The encoded container of a user project, shared by all its records. */
        std::shared_ptr<const juce::MemoryBlock> userProjectSource;
        /** The compiled-in container, referred to in place. */
        const void* builtInData = nullptr;
        std::uint64_t builtInSize = 0;
        /** 0 without a project; the header hash of a compiled-in project; a library-given number
            for a user project, renewed whenever its source changes.
        */
        std::uint64_t sourceRevision = 0;
        /** "identity" followed by the project's speaker response ids; empty without a project. */
        std::vector<juce::String> speakerIrIds;
    };

    /** A program's description, by value. */
    struct ProgramInfo
    {
        juce::String programId;
        juce::String displayName;
        /** 0 built in, 1 user. */
        std::int32_t origin = PresetProfile::userOrigin;
        juce::String projectId;
        juce::String sourceName;
        std::uint64_t sourceRevision = 0;
    };

    /** Builds the four programs without a project and indexes every compiled-in project. A
        project that cannot be indexed is left out; a failure of the construction itself leaves a
        library without programs.
    */
    explicit PresetLibrary (PresetLibraryLimits limits);

    /** Indexes one more compiled-in project from its catalogue; the table is unchanged on failure. */
    juce::Result addBuiltInProject (const BuiltInProjectResource& resource);

    int getNumPrograms() const;

    /** A copy of the program; empty texts, origin user and revision 0 for an invalid index. */
    ProgramInfo getProgram (int index) const;

    /** A copy of the program's profile; a default profile for an invalid index. */
    PresetProfile getProfile (int index) const;

    /** The first program whose id equals the given one exactly, or -1. */
    int indexOfProgramId (const juce::String& programId) const;

    /** The position of a speaker response id in the program's list ("identity" is 0), or -1. */
    int indexOfSpeakerIrId (int program, const juce::String& responseId) const;

    /** The speaker response id at the position clamped into the program's list; empty for an
        invalid program or one without a project.
    */
    juce::String speakerIrIdAt (int program, int position) const;

    //==============================================================================
    /** An activation as if no project were active: a program of a project always carries a copy.
        The activation is written only on success.
    */
    juce::Result createActivation (int program, PresetProgramActivation& activation) const;

    /** An activation relative to the active project and revision, without comparing mappings. */
    juce::Result createActivation (int program,
                                   const juce::String& activeProjectId,
                                   std::uint64_t activeSourceRevision,
                                   PresetProgramActivation& activation) const;

    /** An activation relative to the active project, revision and sample mapping: a program of
        the active project carries no project only when its mapping equals the active one.
    */
    juce::Result createActivation (int program,
                                   const juce::String& activeProjectId,
                                   std::uint64_t activeSourceRevision,
                                   const SampleMappingConfiguration& activeMapping,
                                   PresetProgramActivation& activation) const;

    /** True while the activation's program still exists with the activation's project id and
        source revision.
    */
    bool isActivationSourceCurrent (const PresetProgramActivation& activation) const;

    //==============================================================================
    /** Renames a program of a user project: its stored project is decoded, renamed, encoded again
        and shared by all records of that project under a new revision.
    */
    juce::Result renameUserProgram (const juce::String& programId, const juce::String& newName);

private:
    juce::Result installBuiltInCatalog (KeyboardProjectCatalog catalog, const BuiltInProjectResource& resource);
    juce::Result measureResidentSourceBytes (const std::vector<Record>& table, std::uint64_t& total) const;
    juce::Result createActivationInternal (int program,
                                           const juce::String& activeProjectId,
                                           std::uint64_t activeSourceRevision,
                                           const SampleMappingConfiguration* activeMapping,
                                           PresetProgramActivation& activation) const;

    void buildProgramsWithoutProject();
    std::shared_ptr<KeyboardProject> decodeProject (const Record& record, juce::Result& result) const;

    //==============================================================================
    PresetLibraryLimits limits;
    juce::CriticalSection lock;
    std::vector<Record> records;
    std::uint64_t residentSourceBytes = 0;
    std::uint64_t nextUserSourceRevision = 1;
    mutable std::shared_ptr<const KeyboardProject> cachedProject;
    mutable juce::String cachedProjectId;
    mutable std::uint64_t cachedSourceRevision = 0;
    /** Whole project decodes so far; seen only by the tests. */
    mutable std::atomic<std::uint64_t> projectDecodes{ 0 };

    friend struct PresetLibraryTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLibrary)
};
} // namespace zep
