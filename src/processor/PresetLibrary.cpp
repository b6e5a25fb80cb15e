/*
 * Keeps the table of selectable programs and turns a chosen row into a project that is ready to
 * play. A row has either no source, a built-in image or a shared user image, and its revision is
 * nonzero exactly when it has a source. Adding a project and renaming a program both work on a
 * copy of the table, measure it against the memory budget and swap it in under the lock, so a
 * failure leaves the old table standing. Decoding and encoding run outside the lock, and the table
 * is compared again afterwards to catch a change made meanwhile.
 */
#include "processor/PresetLibrary.h"

#include "content/BuiltInPresetProfiles.h"
#include "content/KeyboardProjectCodec.h"
#include "content/ProjectChecks.h"
#include "content/SampleMappingApplication.h"

#include <limits>
#include <new>
#include <set>
#include <unordered_set>
#include <utility>

namespace zep
{
namespace
{
/** Every project the library reads, decodes or writes is bounded by these. */
const KeyboardProjectReadLimits projectReadLimits{};

/** A decoded project is kept as the cache only when its bank is resident in at most this. */
constexpr std::uint64_t maximumCachedBankBytes = (std::uint64_t) 128 * 1024 * 1024;

const char* const silentProgramId = "builtin.init-silent";
const char* const silentProgramName = "初始 / 静音";

juce::Result fail (const juce::String& clause) { return juce::Result::fail ("Preset library: " + clause); }

/** Runs an operation that reports a juce::Result, turning memory exhaustion and any other
    exception into the operation's own failure.
*/
template <typename Operation>
juce::Result runGuarded (Operation&& operation, const char* outOfMemoryClause, const char* unexpectedClause)
{
    return runWithFailureClauses (
        std::forward<Operation> (operation),
        [] (const char* clause) { return fail (clause); },
        outOfMemoryClause,
        unexpectedClause);
}

/** A getter's answer, or its answer for an invalid index when copying the answer fails. */
template <typename Value, typename Getter>
Value answerOrDefault (Getter&& getter) noexcept
{
    // The function is noexcept, so an allocation failure while a string or profile is copied would
    // end the process if it were not caught here.
    try
    {
        return getter();
    }
    catch (...)
    {
        return {};
    }
}

// Programs made without a project have neither image, so activating them decodes nothing and
// yields only a profile.
bool hasSource (const PresetLibrary::Record& record) noexcept
{
    return record.userProjectSource != nullptr || record.builtInData != nullptr;
}

// A program that needs no project and names the silent bank. It is placed first in the table.
PresetProfile makeSilentProfile()
{
    PresetProfile profile;
    profile.id = silentProgramId;
    profile.displayName = juce::String::fromUTF8 (silentProgramName);
    profile.origin = PresetProfile::builtInOrigin;
    profile.speakerIrId = "identity";
    profile.sampleMapping.encryptedBankId = SampleBank::silentBankId;
    return profile;
}

// The pointer leads into the project's own preset list, so it is good only while the project lives
// and that list is unchanged.
const PresetProfile* findPreset (const KeyboardProject& project, const juce::String& presetId) noexcept
{
    for (const auto& preset : project.presets)
        if (preset.id == presetId)
            return &preset;

    return nullptr;
}

PresetProfile* findPreset (KeyboardProject& project, const juce::String& presetId) noexcept
{
    // Casting const away is sound here because the project was passed in as non-const.
    return const_cast<PresetProfile*> (findPreset (std::as_const (project), presetId));
}
} // namespace

//==============================================================================
PresetLibrary::PresetLibrary (PresetLibraryLimits limitsToUse) : limits (limitsToUse)
{
    try
    {
        // Has to run before the projects are added, since it replaces the whole table instead of
        // appending to it.
        buildProgramsWithoutProject();

        // Each resource stands alone: one that is rejected leaves the table untouched, and the
        // next is still tried.
        for (const auto& resource : getCompiledInProjectResources())
            addBuiltInProject (resource);
    }
    catch (...)
    {
        // An exception that gets this far leaves an empty library with a matching byte count, and
        // the constructor still completes.
        const juce::ScopedLock sl (lock);
        records.clear();
        residentSourceBytes = 0;
    }
}

void PresetLibrary::buildProgramsWithoutProject()
{
    std::vector<PresetProfile> profiles{ makeSilentProfile() };

    for (auto profile : createBuiltInPresetProfiles())
    {
        profile.origin = PresetProfile::builtInOrigin;
        profiles.push_back (std::move (profile));
    }

    std::vector<Record> table;

    for (auto& profile : profiles)
    {
        // A profile that fails its own validation is left out, and the programs after it move up
        // by one index.
        if (profile.validate().failed())
            continue;

        Record record;
        record.profile = std::move (profile);
        table.push_back (std::move (record));
    }

    const juce::ScopedLock sl (lock);
    records = std::move (table);
}

// Reads just the catalog to list the programs; the full project is decoded from the same bytes
// when a program is activated. The records keep the bare data pointer, so the resource must
// outlive the library.
juce::Result PresetLibrary::addBuiltInProject (const BuiltInProjectResource& resource)
{
    return runGuarded (
        [&]
        {
            if (resource.name == nullptr || juce::String::fromUTF8 (resource.name).trim().isEmpty()
                || resource.data == nullptr || resource.size == 0)
                return fail ("built-in resource descriptor is incomplete");

            KeyboardProjectCatalog catalog;

            if (auto read = KeyboardProjectCodec::readCatalogFromData (
                    resource.data, (std::size_t) resource.size, catalog, projectReadLimits);
                read.failed())
                return fail (read.getErrorMessage());

            return installBuiltInCatalog (std::move (catalog), resource);
        },
        "out of memory while indexing a built-in project catalog",
        "unexpected exception while indexing a built-in project catalog");
}

juce::Result PresetLibrary::installBuiltInCatalog (KeyboardProjectCatalog catalog,
                                                   const BuiltInProjectResource& resource)
{
    return runGuarded (
        [&]
        {
            const auto& projectId = catalog.model.projectId;

            // The catalog must account for the resource's exact size. A header hash of zero is
            // refused because it becomes the revision, and revision zero marks a record without a
            // source.
            if (projectId.trim().isEmpty() || catalog.presets.empty() || catalog.fileBytes != resource.size
                || catalog.headerHash == 0)
                return fail ("built-in project catalog is incomplete");

            // The identity response takes position 0, so the project's own responses count from 1
            // in catalog order.
            std::vector<juce::String> speakerIrIds{ "identity" };

            for (const auto& response : catalog.impulseResponses)
                speakerIrIds.push_back (response.id);

            // Held from the copy of the table to the swap, so no other change can slip in between
            // and be lost.
            const juce::ScopedLock sl (lock);
            auto table = records;
            std::unordered_set<juce::String> existingIds;

            for (const auto& record : table)
            {
                // A project id may be installed once; a second catalog with the same id is
                // refused, not merged.
                if (record.projectId == projectId)
                    return fail ("project id already belongs to an immutable or non-replaceable project: " + projectId);

                existingIds.insert (record.profile.id);
            }

            // Kept apart from the ids already in the table, so that a repeat within the catalog
            // and a clash with another program give different messages.
            std::unordered_set<juce::String> catalogIds;

            for (const auto& preset : catalog.presets)
            {
                if (!catalogIds.insert (preset.id).second)
                    return fail ("project contains duplicate program ids");

                if (existingIds.count (preset.id) != 0)
                    return fail ("program id collides with another library entry: " + preset.id);
            }

            const auto sourceName = juce::String::fromUTF8 (resource.name);

            // The presets are moved out of the catalog here, so every check that reads their ids
            // has to come before this loop.
            for (auto& preset : catalog.presets)
            {
                Record record;
                record.profile = std::move (preset);
                record.profile.origin = PresetProfile::builtInOrigin;
                record.projectId = projectId;
                record.sourceName = sourceName;
                record.builtInData = resource.data;
                record.builtInSize = resource.size;
                record.sourceRevision = catalog.headerHash;
                record.speakerIrIds = speakerIrIds;
                table.push_back (std::move (record));
            }

            std::uint64_t total = 0;

            // The new project is measured together with everything already in the table, and
            // exceeding the budget returns before the live records change.
            if (auto measured = measureResidentSourceBytes (table, total); measured.failed())
                return measured;

            records = std::move (table);
            residentSourceBytes = total;
            return juce::Result::ok();
        },
        "out of memory while staging a built-in project catalog",
        "unexpected exception while staging a built-in project catalog");
}

// Adds up the bytes of the distinct source images behind a table and checks each record's source
// fields on the way. Images are told apart by address, so three programs that share one 10 MB
// image add 10 MB, not 30.
juce::Result PresetLibrary::measureResidentSourceBytes (const std::vector<Record>& table, std::uint64_t& total) const
{
    return runGuarded (
        [&]
        {
            std::uint64_t sum = 0;
            std::set<const juce::MemoryBlock*> userSources;
            std::set<const void*> builtInSources;

            for (const auto& record : table)
            {
                const auto hasUserSource = record.userProjectSource != nullptr;
                const auto hasBuiltInSource = record.builtInData != nullptr;

                if (hasUserSource && hasBuiltInSource)
                    return fail ("a project record has two source images");

                // Enforces that a record has a revision exactly when it has a source, and that a
                // size never appears without built-in data.
                if (hasSource (record) != (record.sourceRevision != 0)
                    || (!hasBuiltInSource && record.builtInSize != 0))
                    return fail ("a project record has inconsistent source revision metadata");

                std::uint64_t added = 0;

                if (hasUserSource && userSources.insert (record.userProjectSource.get()).second)
                    added = (std::uint64_t) record.userProjectSource->getSize();

                if (hasBuiltInSource && builtInSources.insert (record.builtInData).second)
                {
                    if (record.builtInSize == 0)
                        return fail ("a built-in project source is empty");

                    added = record.builtInSize;
                }

                // Tested before the addition, because an unsigned sum would wrap round to a small
                // number and slip under the budget.
                if (added > std::numeric_limits<std::uint64_t>::max() - sum)
                    return fail ("resident source image accounting overflowed");

                sum += added;

                if (sum > limits.maxResidentSourceBytes)
                    return fail ("resident source image budget exceeded");
            }

            // Written only on success, so a failed measurement leaves the caller's total alone.
            total = sum;
            return juce::Result::ok();
        },
        "out of memory while accounting resident project sources",
        "unexpected exception while accounting resident project sources");
}

//==============================================================================
int PresetLibrary::getNumPrograms() const
{
    const juce::ScopedLock sl (lock);
    return (int) std::min (records.size(), (std::size_t) std::numeric_limits<int>::max());
}

PresetLibrary::ProgramInfo PresetLibrary::getProgram (int index) const
{
    return answerOrDefault<ProgramInfo> (
        [&]
        {
            const juce::ScopedLock sl (lock);

            if (index < 0 || (std::size_t) index >= records.size())
                return ProgramInfo{};

            const auto& record = records[(std::size_t) index];
            return ProgramInfo{ record.profile.id, record.profile.displayName, record.profile.origin,
                                record.projectId,  record.sourceName,          record.sourceRevision };
        });
}

PresetProfile PresetLibrary::getProfile (int index) const
{
    return answerOrDefault<PresetProfile> (
        [&]
        {
            const juce::ScopedLock sl (lock);

            if (index < 0 || (std::size_t) index >= records.size())
                return PresetProfile{};

            return records[(std::size_t) index].profile;
        });
}

// Also called by methods that already hold the lock, which works because a juce::CriticalSection
// may be entered again by the thread that owns it. An index is reliable only while the lock is
// held, so such callers take the lock first and use the index under it.
int PresetLibrary::indexOfProgramId (const juce::String& programId) const
{
    const juce::ScopedLock sl (lock);

    for (std::size_t i = 0; i < records.size() && i < (std::size_t) std::numeric_limits<int>::max(); ++i)
        if (records[i].profile.id == programId)
            return (int) i;

    return -1;
}

// The position found is the number by which a program's tone refers to the response, with 0 for
// identity in project programs. A bad program index and an unknown response both give -1.
int PresetLibrary::indexOfSpeakerIrId (int program, const juce::String& responseId) const
{
    const juce::ScopedLock sl (lock);

    if (program < 0 || (std::size_t) program >= records.size())
        return -1;

    const auto& ids = records[(std::size_t) program].speakerIrIds;

    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == responseId)
            return (int) i;

    return -1;
}

juce::String PresetLibrary::speakerIrIdAt (int program, int position) const
{
    return answerOrDefault<juce::String> (
        [&]
        {
            const juce::ScopedLock sl (lock);

            if (program < 0 || (std::size_t) program >= records.size())
                return juce::String();

            const auto& ids = records[(std::size_t) program].speakerIrIds;

            if (ids.empty())
                return juce::String();

            // An out-of-range position takes the nearest end: with three responses, -1 gives the
            // first and 7 gives the last.
            const auto clamped = (std::size_t) juce::jlimit (0, (int) ids.size() - 1, position);
            return ids[clamped];
        });
}

//==============================================================================
juce::Result PresetLibrary::createActivation (int program, PresetProgramActivation& activation) const
{
    // Revision 0 matches no record that has a source, so this overload never reuses the active
    // project and a program with a source always gets its own copy.
    return createActivationInternal (program, {}, 0, nullptr, activation);
}

juce::Result PresetLibrary::createActivation (int program,
                                              const juce::String& activeProjectId,
                                              std::uint64_t activeSourceRevision,
                                              PresetProgramActivation& activation) const
{
    return createActivationInternal (program, activeProjectId, activeSourceRevision, nullptr, activation);
}

// Reuse here also demands that the active mapping equals the program's, since two presets of one
// project may lay different mappings over the same bank.
juce::Result PresetLibrary::createActivation (int program,
                                              const juce::String& activeProjectId,
                                              std::uint64_t activeSourceRevision,
                                              const SampleMappingConfiguration& activeMapping,
                                              PresetProgramActivation& activation) const
{
    return createActivationInternal (program, activeProjectId, activeSourceRevision, &activeMapping, activation);
}

std::shared_ptr<KeyboardProject> PresetLibrary::decodeProject (const Record& record, juce::Result& result) const
{
    auto project = std::make_shared<KeyboardProject>();
    // Counts attempts, so a decode that fails is included while a cache hit is not.
    ++projectDecodes;

    const auto read =
        record.userProjectSource != nullptr
            ? KeyboardProjectCodec::readFromMemory (*record.userProjectSource, *project, projectReadLimits)
            : KeyboardProjectCodec::readFromData (
                record.builtInData, (std::size_t) record.builtInSize, *project, projectReadLimits);

    if (read.failed())
    {
        result = fail ("stored project failed validation: " + read.getErrorMessage());
        return nullptr;
    }

    result = juce::Result::ok();
    return project;
}

// Works in four steps: copy the record, decide whether the active project can be reused, otherwise
// build a project of its own from the cache or the source, and finally confirm that the record is
// still current. Three public overloads lead here and differ only in what they tell about the
// active project.
juce::Result PresetLibrary::createActivationInternal (int program,
                                                      const juce::String& activeProjectId,
                                                      std::uint64_t activeSourceRevision,
                                                      const SampleMappingConfiguration* activeMapping,
                                                      PresetProgramActivation& activation) const
{
    return runGuarded (
        [&]
        {
            Record record;

            {
                const juce::ScopedLock sl (lock);

                if (program < 0 || (std::size_t) program >= records.size())
                    return fail ("program index is out of range");

                // The copy lets decoding go on without the lock. It also shares ownership of a
                // user source, so a rename in the meantime cannot free the bytes being read.
                record = records[(std::size_t) program];
            }

            PresetProgramActivation prepared;
            prepared.profile = record.profile;
            prepared.projectId = record.projectId;
            prepared.sourceRevision = record.sourceRevision;

            if (hasSource (record) && record.sourceRevision == 0)
                return fail ("stored project has no source revision");

            // When this holds, the project pointer stays null and the caller is expected to keep
            // the project it has. Id and revision must both match, because a rename keeps the id
            // but changes the revision.
            prepared.usesActiveProject = hasSource (record) && record.projectId == activeProjectId
                                         && record.sourceRevision == activeSourceRevision;

            // Region fields compare as floats, so a NaN anywhere makes the mappings differ.
            if (activeMapping != nullptr && prepared.usesActiveProject)
                prepared.usesActiveProject = record.profile.sampleMapping == *activeMapping;

            if (hasSource (record) && !prepared.usesActiveProject)
            {
                std::shared_ptr<const KeyboardProject> shared;

                {
                    const juce::ScopedLock sl (lock);

                    // One project is cached, under its id and revision. After a rename the
                    // revision differs, so the old decoded project is not handed out for the new
                    // source.
                    if (cachedProjectId == record.projectId && cachedSourceRevision == record.sourceRevision)
                        shared = cachedProject;
                }

                if (shared == nullptr)
                {
                    auto decodeResult = juce::Result::ok();
                    auto decoded = decodeProject (record, decodeResult);

                    if (decoded == nullptr)
                        return decodeResult;

                    const auto* bank = decoded->combo.bank.get();
                    // A project without a bank, or with a bank whose size is not known, has no
                    // value here and is not cached.
                    const auto residentBytes = bank != nullptr ? bank->getResidentByteSize() : std::nullopt;

                    if (residentBytes.has_value() && *residentBytes <= maximumCachedBankBytes)
                    {
                        // Released once the lock is given back.
                        std::shared_ptr<const KeyboardProject> previous;

                        const juce::ScopedLock sl (lock);
                        // The project and its two key fields change under one lock, so a reader
                        // cannot match the key of one project and receive another.
                        previous = std::exchange (cachedProject, decoded);
                        cachedProjectId = record.projectId;
                        cachedSourceRevision = record.sourceRevision;
                    }

                    shared = std::move (decoded);
                }

                // The decoded project may serve later activations, so the origin, tone and mapping
                // of this preset are set on a copy.
                auto copy = std::make_unique<KeyboardProject> (*shared);
                // Gives up this call's hold before the mapping is applied, so a decoded project
                // that was too large for the cache is freed now and not at the end.
                shared.reset();

                auto* preset = findPreset (*copy, record.profile.id);

                if (preset == nullptr)
                    return fail ("stored project no longer contains the selected preset");

                // The record's origin wins over the stored one, since installing a built-in
                // project marks its programs as built-in whatever their file says.
                preset->origin = record.profile.origin;
                copy->currentPresetId = preset->id;
                // The combo must carry the tone of the chosen preset, not of the one the project
                // was stored with.
                copy->combo.tone = preset->audio;

                if (copy->combo.bank == nullptr)
                    return fail ("stored preset mapping cannot be materialised: the project has no sample bank");

                // Applied to the copy's bank, so the returned project is voiced for the chosen
                // preset and needs no further mapping step.
                if (auto applied = applySampleMappingToBank (preset->sampleMapping, *copy->combo.bank);
                    applied.failed())
                    return fail ("stored preset mapping cannot be materialised: " + applied.getErrorMessage());

                prepared.profile = *preset;
                prepared.project = std::move (copy);
            }

            {
                // The decode ran without the lock, so the program is looked up afresh by id. If
                // its project was at revision 5 when copied and a rename made it 6, this
                // activation holds outdated data and is refused.
                const juce::ScopedLock sl (lock);
                const auto index = indexOfProgramId (prepared.profile.id);

                if (index < 0 || records[(std::size_t) index].projectId != prepared.projectId
                    || records[(std::size_t) index].sourceRevision != prepared.sourceRevision)
                    return fail ("project source changed concurrently while creating the activation; retry the "
                                 "operation");
            }

            // The caller's activation is replaced only here, so after any failure it still holds
            // what it held before.
            activation = std::move (prepared);
            return juce::Result::ok();
        },
        "out of memory while creating a program activation",
        "unexpected exception while creating a program activation");
}

// Lets a caller that keeps an activation for a while ask, just before using it, whether the
// library still lists the same program from the same project revision.
bool PresetLibrary::isActivationSourceCurrent (const PresetProgramActivation& activation) const
{
    const juce::ScopedLock sl (lock);
    const auto index = indexOfProgramId (activation.profile.id);

    return index >= 0 && records[(std::size_t) index].projectId == activation.projectId
           && records[(std::size_t) index].sourceRevision == activation.sourceRevision;
}

//==============================================================================
juce::Result PresetLibrary::renameUserProgram (const juce::String& programId, const juce::String& newName)
{
    // A rename rewrites the whole stored project: decode it, change one name, encode it again,
    // then point every program of that project at the new image. The slow part runs unlocked, and
    // the table changes only at the end.
    return runGuarded (
        [&]
        {
            const auto trimmedName = newName.trim();

            // The limit counts UTF-8 bytes of the name as given, outer spaces included. A Chinese
            // character usually takes three bytes, so about 341 of them fit.
            if (trimmedName.isEmpty() || newName.getNumBytesAsUTF8() > 1024)
                return fail ("new program name is empty or too long");

            Record record;

            {
                const juce::ScopedLock sl (lock);
                const auto index = indexOfProgramId (programId);

                if (index < 0)
                    return fail ("program does not exist: " + programId);

                record = records[(std::size_t) index];
            }

            // Only a user program that has a stored image can be rewritten.
            if (record.profile.origin != PresetProfile::userOrigin || record.userProjectSource == nullptr)
                return fail ("built-in programs are immutable");

            // Decoded afresh from the stored source instead of taken from the cache, because this
            // copy is modified and written back.
            KeyboardProject project;

            if (auto read =
                    KeyboardProjectCodec::readFromMemory (*record.userProjectSource, project, projectReadLimits);
                read.failed())
                return fail ("stored project failed validation: " + read.getErrorMessage());

            auto* preset = findPreset (project, programId);

            if (preset == nullptr)
                return fail ("stored project no longer contains the selected preset");

            preset->displayName = trimmedName;

            const auto storedBytes = (std::uint64_t) record.userProjectSource->getSize();

            // Has to rule out equality and excess, since the unsigned subtraction below would
            // otherwise leave no budget or wrap round to a huge one.
            if (storedBytes >= projectReadLimits.maxWorkingSetBytes)
                return fail ("stored project exhausts the rename working-set budget");

            // The stored source stays resident while the new one is written.
            auto encodeLimits = projectReadLimits;
            encodeLimits.maxWorkingSetBytes -= storedBytes;
            auto encoded = std::make_shared<juce::MemoryBlock>();

            if (auto written = KeyboardProjectCodec::writeToMemory (project, *encoded, encodeLimits); written.failed())
                return fail (written.getErrorMessage());

            // From here on the image is read-only, because all programs of the project will share
            // it.
            std::shared_ptr<const juce::MemoryBlock> newSource = std::move (encoded);

            const juce::ScopedLock sl (lock);
            const auto index = indexOfProgramId (programId);

            // Each rename installs a new memory block, so comparing pointers shows whether another
            // one got in first. The local record keeps the old block alive, so its address cannot
            // have been reused for a different image.
            if (index < 0 || records[(std::size_t) index].projectId != record.projectId
                || records[(std::size_t) index].userProjectSource != record.userProjectSource)
                return fail ("project changed concurrently while renaming the program; retry the operation");

            // Stopping at the largest value keeps the counter from wrapping to zero, which would
            // mean no source.
            if (nextUserSourceRevision == std::numeric_limits<std::uint64_t>::max())
                return fail ("user project source revision space is exhausted");

            auto table = records;

            // Every program of the project moves to the new image and revision together. If only
            // the renamed one moved, its siblings would keep the old image resident and count as a
            // different revision of the same project.
            for (auto& entry : table)
            {
                if (entry.projectId != record.projectId)
                    continue;

                // A program that the decoded project lacks stops the rename while only the staged
                // copy has been touched.
                const auto* stored = findPreset (std::as_const (project), entry.profile.id);

                if (stored == nullptr)
                    return fail ("project program set changed during rename");

                // Taken from the edited project, which is how the new name reaches the table; the
                // origin is then set again because the stored profile may carry another.
                entry.profile = *stored;
                entry.profile.origin = PresetProfile::userOrigin;
                entry.userProjectSource = newSource;
                entry.sourceRevision = nextUserSourceRevision;
            }

            std::uint64_t total = 0;

            // The staged table no longer refers to the old image, so the budget is charged for the
            // new one alone.
            if (auto measured = measureResidentSourceBytes (table, total); measured.failed())
                return measured;

            records = std::move (table);
            residentSourceBytes = total;
            // Advanced only after the swap, so a rename that fails uses up no revision.
            ++nextUserSourceRevision;
            return juce::Result::ok();
        },
        "out of memory while renaming a user program",
        "unexpected exception while renaming a user program");
}
} // namespace zep
