/*
 * Turns a library program number into the running sound, or refuses with a message that is kept as
 * the last activation error. The entry point copies the active project, revision and mapping from
 * the preset record, asks the library for an activation, lets a restored mapping replace the
 * preset's own, and then picks the road. The roads share one pattern: check the request serial,
 * turn speaker response ids into indices, build the record values, cancel pending loads, rewrite
 * the parameters, and only then store the record and program indices. The state lock is taken
 * before the bank-request lock, and the callback lock is held just for the final swap.
 */
#include "content/KeyboardProjectCodec.h"
#include "content/SampleGroupDefinition.h"
#include "content/SampleMappingApplication.h"
#include "processor/DefaultSpeakerPair.h"
#include "processor/ParameterTransaction.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <algorithm>
#include <new>

// Program activation: the library's activation applied on one of three roads. The short road
// rewrites the parameters for another preset of the playing project and mapping; the long road
// stages a new bank (and, for another project, a new speaker stage) and commits them between two
// audio blocks; the road without a project rewrites the parameters and leaves the bank to the
// asynchronous reconciliation. Every rewrite runs inside a parameter transaction.

namespace
{
// 512 MiB (512 * 1024 * 1024), handed to the repository as the budget when the long road stages a
// bank.
constexpr std::uint64_t activationResidentBudgetBytes = 536870912;
constexpr std::uint64_t sampleGroupLimit = 256;
// Stored as the reducer rate for presets that follow the host, in place of the rate in the preset.
constexpr float followHostSampleRateHz = 192000.0f;
const juce::String transactionBusy{ "A parameter transaction is already in progress" };
const juce::String supersededMessage{ "Program selection was superseded" };

// The first match wins if an id occurs twice, and -1 means absent. Callers use the position as the
// value of a speaker response parameter, so the list must be in the same order as the engine's
// responses.
int indexOf (const std::vector<juce::String>& ids, const juce::String& id)
{
    const auto position = std::find (ids.begin(), ids.end(), id);
    return position != ids.end() ? (int) (position - ids.begin()) : -1;
}

// An index outside the list is pulled to its nearest end: with three ids, 7 gives the third and -1
// the first. The empty string is static so that the returned reference stays valid for an empty
// list; otherwise the reference points into the caller's vector and lives no longer than that.
const juce::String& idAtClamped (const std::vector<juce::String>& ids, int index)
{
    static const juce::String none;
    return ids.empty() ? none : ids[(std::size_t) std::clamp (index, 0, (int) ids.size() - 1)];
}

void followHostRate (zep::PresetProfile& profile)
{
    if (profile.reducerSampleRateFollowsHost)
        profile.audio.reducerSampleRateHz = followHostSampleRateHz;
}

/** Discards a staged bank on every path that does not commit it. */
struct StagedBankGuard
{
    explicit StagedBankGuard (zep::SampleBankRepository& r) : repository (r) {}

    ~StagedBankGuard()
    {
        if (bank != nullptr)
            repository.discardStagedForControlThread (bank);
    }

    zep::SampleBankRepository& repository;
    // Filled by the staging call. It must be set to null once the bank is committed, or the
    // destructor would discard the bank that is now playing.
    zep::SampleBank* bank = nullptr;
};

/** The values an activation writes into the active-preset record. */
struct RecordValues
{
    juce::String presetId, projectId, nearId, farId, bankId;
    zep::SampleMappingConfiguration mapping;
    // The profile as text. It is produced before the parameters are touched, so running out of
    // memory while writing it leaves the running program as it was.
    juce::String json;
};

/** The record values of a working profile on a road with a project. */
RecordValues recordValuesFor (const zep::PresetProfile& working, const juce::String& projectId, juce::String json)
{
    return { working.id,
             projectId,
             working.speakerIrId,
             working.farSpeakerIrId,
             working.sampleMapping.encryptedBankId,
             working.sampleMapping,
             std::move (json) };
}

/** A restore keeps the live parameter values and the speaker responses at the live indices. */
void adoptLiveValues (zep::PresetProfile& working,
                      const zep::ParameterSnapshot& live,
                      const std::vector<juce::String>& ids)
{
    // The whole snapshot is copied, including the two response indices, and the ids are then
    // derived from those indices. The list passed in must therefore belong to the stage that will
    // play, which on the long road may be the new one.
    working.audio = live;
    working.speakerIrId = idAtClamped (ids, live.irIndex);
    working.farSpeakerIrId = idAtClamped (ids, live.farIrIndex);
}

/** The record step shared by the roads with a project. */
template <typename ActivePresetRecord>
void storeRecordValues (ActivePresetRecord& target, const RecordValues& values)
{
    // A template because the record type is private to the processor and cannot be named here; the
    // compiler deduces it. The active project id and its revision are not written, since the short
    // road leaves them unchanged and the long road sets them itself. The caller holds the
    // bank-request lock.
    target.activePresetId = values.presetId;
    target.requestedProjectId = values.projectId;
    target.selectedSpeakerIrId = values.nearId;
    target.selectedFarSpeakerIrId = values.farId;
    target.requestedBankId = values.bankId;
    target.activeSampleMapping = values.mapping;
    target.activePresetJson = values.json;
}
} // namespace

//==============================================================================
bool VelmoraPlinkettAudioProcessor::takeOrCheckSerial (std::uint32_t& serial) noexcept
{
    // Zero marks a direct call without a queued request. It takes a fresh serial and writes it
    // back to the caller, so later checks in the same activation compare against it and older
    // requests become outdated.
    if (serial == 0)
    {
        serial = nextRequestSerial();
        return true;
    }

    // Only the latest request may go on: a request with serial 5 is refused once the counter has
    // reached 6.
    return serial == requestSerialCounter.load();
}

bool VelmoraPlinkettAudioProcessor::isSuperseded (std::uint32_t serial) const noexcept
{
    // Serial 0 is never superseded. The roads ask this only after takeOrCheckSerial has replaced a
    // zero, so a direct activation can also lose to a newer request that arrives while it runs.
    return serial != 0 && serial != requestSerialCounter.load();
}

void VelmoraPlinkettAudioProcessor::writeBackParameters (const zep::PresetProfile& profile,
                                                         const zep::ParameterSnapshot& before)
{
    // A copy of the profile carries the old values, so that the undo takes the same applyTo path
    // as the rewrite. Its result is dropped because the caller is already returning a failure of
    // its own.
    auto previous = profile;
    previous.audio = before;
    [[maybe_unused]] const auto ignored = previous.applyTo (parameters, false);
}

juce::Result VelmoraPlinkettAudioProcessor::rewriteParameters (zep::ParameterTransaction& transaction,
                                                               const zep::PresetProfile& working,
                                                               bool restoring,
                                                               bool notifyHost,
                                                               std::uint32_t serial,
                                                               zep::ParameterSnapshot& before)
{
    // Read before anything is written, because the caller needs these values to undo the rewrite
    // if a later step, such as the bank commit, is refused.
    before = zep::readParameterSnapshot (parameters);

    if (!transaction.begin())
        return juce::Result::fail (transactionBusy);

    // A restore keeps the values the saved state wrote.
    if (!restoring)
        if (const auto applied = working.applyTo (parameters, notifyHost); applied.failed())
            return applied;

    // Another thread can take a newer serial while the values are being written, so the check is
    // repeated here. The old values go back while the transaction is still open. On success it
    // also stays open, and the caller must end it once its own remaining steps are done.
    if (isSuperseded (serial))
    {
        if (!restoring)
            writeBackParameters (working, before);

        return juce::Result::fail (supersededMessage);
    }

    return juce::Result::ok();
}

bool VelmoraPlinkettAudioProcessor::commitStagedProgram (zep::SampleBank* stagedBank,
                                                         std::unique_ptr<zep::ConvolutionEngine>& engine,
                                                         std::vector<juce::String>& ids) noexcept
{
    // The one place an activation blocks the audio callback: two pointer exchanges, nothing else.
    const juce::ScopedLock callbackLock (getCallbackLock());

    // The bank goes first because it is the step that can be refused; at that point the stage and
    // its id list are still untouched.
    if (!repository.commitStagedForRealtime (stagedBank))
        return false;

    // A null engine means the same project is playing, so its stage stays. Otherwise stage and id
    // list change together, because the response indices are positions in that list. After the
    // swap the caller's variables hold the old stage and ids, which keeps their destruction out of
    // the callback lock.
    if (engine != nullptr)
    {
        std::swap (speakerStage, engine);
        std::swap (speakerResponseIds, ids);
    }

    return true;
}

juce::Result VelmoraPlinkettAudioProcessor::checkSpeakerResponses (const std::vector<juce::String>& ids,
                                                                   zep::PresetProfile& profile)
{
    const auto nearIndex = indexOf (ids, profile.speakerIrId);

    if (nearIndex < 0)
        return juce::Result::fail ("Preset references unavailable speakerIrId: " + profile.speakerIrId);

    const auto farIndex = indexOf (ids, profile.farSpeakerIrId);

    if (farIndex < 0)
        return juce::Result::fail ("Preset references unavailable farSpeakerIrId: " + profile.farSpeakerIrId);

    // The indices are derived from the ids, so whatever indices the profile carried are
    // overwritten. With ids identity, A and B, a preset naming B as near and A as far gets 2 and
    // 1. Validation comes afterwards so that it sees the final values.
    profile.audio.irIndex = nearIndex;
    profile.audio.farIrIndex = farIndex;
    return profile.validate();
}

void VelmoraPlinkettAudioProcessor::setCurrentProgramIndices (int libraryProgram)
{
    currentLibraryProgram = libraryProgram;
    const auto position = std::find (hostPrograms.begin(), hostPrograms.end(), libraryProgram);

    // A library program that is not in the host list leaves the host's program number as it was.
    // With host programs 0, 3 and 5, library program 3 becomes host program 1, while library
    // program 4 changes only the library index.
    if (position != hostPrograms.end())
        currentHostProgram = (int) (position - hostPrograms.begin());
}

//==============================================================================
juce::Result VelmoraPlinkettAudioProcessor::activateProgram (int libraryProgram,
                                                             bool notifyHost,
                                                             const RestoreRequest* restore,
                                                             std::uint32_t serial)
{
    // The steps run inside a lambda so that each early return passes through the one place below
    // that stores the error message.
    const auto result = [&]
    {
        if (parameterTransactionActive.load() != 0)
            return juce::Result::fail (transactionBusy);

        juce::String activeProjectId;
        std::uint64_t activeRevision = 0;
        zep::SampleMappingConfiguration activeMapping;

        try
        {
            // The lock covers only the three copies, not the creation of the activation that
            // follows. Copying the mapping can allocate, hence the handler. Because the copies can
            // be outdated later, the roads compare project and revision with the record again.
            const juce::ScopedLock recordLock (bankRequestLock);
            activeProjectId = activePreset.activeProjectId;
            activeRevision = activePreset.activeProjectSourceRevision;
            activeMapping = activePreset.activeSampleMapping;
        }
        catch (...)
        {
            return juce::Result::fail ("Out of memory while staging the active sample mapping");
        }

        zep::PresetProgramActivation activation;
        const auto created =
            library.createActivation (libraryProgram, activeProjectId, activeRevision, activeMapping, activation);

        if (created.failed())
            return created;

        // For a restore, the mapping in the active record counts as the restored one. If it
        // differs from the preset's, it has to be applied to a decoded bank, so an activation that
        // brings no project with a bank is refused.
        if (restore != nullptr && !(activation.profile.sampleMapping == activeMapping))
        {
            // The restored mapping wins over the preset's own.
            if (activation.project == nullptr || activation.project->combo.bank == nullptr)
                return juce::Result::fail ("Restored sample mapping requires a decoded project");

            auto& project = *activation.project;
            const auto applied = zep::applySampleMappingToBank (activeMapping, *project.combo.bank);

            if (applied.failed())
                return applied;

            activation.profile.sampleMapping = activeMapping;

            // The preset's entry inside the project gets the same mapping, since both the group
            // classification below and the project validation on the long road work from the
            // project rather than from the activation's profile.
            for (auto& preset : project.presets)
                if (preset.id == activation.profile.id)
                    preset.sampleMapping = activeMapping;

            const auto classified = zep::classifySampleGroups (project.presets, project.sampleGroups, sampleGroupLimit);

            if (classified.failed())
                return classified;
        }

        const auto applied = applyActivation (activation, libraryProgram, notifyHost, restore, serial);

        // Only a program selection makes the present values the clean baseline; a restore leaves
        // the baseline alone here. The state lock the caller already holds can be taken again,
        // because a juce::CriticalSection is re-entrant.
        if (applied.wasOk() && restore == nullptr)
        {
            const juce::ScopedLock lock (stateLock);
            storeParameterBaseline (parameters.copyState());
        }

        if (applied.wasOk() && notifyHost)
            updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));

        return applied;
    }();

    if (result.failed())
    {
        const juce::ScopedLock lock (stateLock);
        lastActivationError = result.getErrorMessage();
    }

    return result;
}

juce::Result VelmoraPlinkettAudioProcessor::applyActivation (zep::PresetProgramActivation& activation,
                                                             int libraryProgram,
                                                             bool notifyHost,
                                                             const RestoreRequest* restore,
                                                             std::uint32_t serial)
{
    // Checked again because creating the activation and applying a mapping lie between the first
    // check and this one.
    if (parameterTransactionActive.load() != 0)
        return juce::Result::fail (transactionBusy);

    if (activation.usesActiveProject)
        return applyShortRoad (activation, libraryProgram, notifyHost, restore, serial);

    if (activation.project == nullptr)
    {
        auto profile = activation.profile;

        if (restore != nullptr)
        {
            // This road writes the profile into the parameters, so the saved values have to be
            // placed in it first. An empty saved id keeps the preset's response. The response
            // indices in the snapshot are later replaced by positions looked up from the ids.
            profile.audio = restore->snapshot;

            if (restore->nearSpeakerIrId.isNotEmpty())
                profile.speakerIrId = restore->nearSpeakerIrId;

            if (restore->farSpeakerIrId.isNotEmpty())
                profile.farSpeakerIrId = restore->farSpeakerIrId;
        }

        const auto result = applyProgramWithoutProject (profile, notifyHost, serial);

        if (result.wasOk())
            setCurrentProgramIndices (libraryProgram);

        return result;
    }

    return applyLongRoad (activation, libraryProgram, notifyHost, restore, serial);
}

//==============================================================================
juce::Result VelmoraPlinkettAudioProcessor::applyShortRoad (zep::PresetProgramActivation& activation,
                                                            int libraryProgram,
                                                            bool notifyHost,
                                                            const RestoreRequest* restore,
                                                            std::uint32_t serial)
{
    const juce::ScopedLock lock (stateLock);
    // Declared outside the try block so that the handlers can still end it. It is destroyed before
    // the state lock is released, because locals are destroyed in reverse order.
    zep::ParameterTransaction transaction (parameterTransactionActive, parameterTransactionCounter);

    try
    {
        if (!takeOrCheckSerial (serial))
            return juce::Result::fail (supersededMessage);

        {
            const juce::ScopedLock recordLock (bankRequestLock);

            // The activation was made from a copy of the record, and this road loads nothing. If
            // the record has moved to another project or revision since, the preset's mapping and
            // response ids could refer to content that is not playing.
            if (activation.projectId.isEmpty() || activation.projectId != activePreset.activeProjectId
                || activation.sourceRevision != activePreset.activeProjectSourceRevision)
                return juce::Result::fail ("Active project changed before preset activation");
        }

        if (!library.isActivationSourceCurrent (activation))
            return juce::Result::fail ("Preset project source changed before activation");

        // The record alone does not prove which bank is running, and this road keeps the bank, so
        // the repository is asked as well.
        if (repository.getActiveBankId() != activation.profile.sampleMapping.encryptedBankId)
            return juce::Result::fail ("Active project bank no longer matches the selected preset");

        auto working = activation.profile;

        if (restore != nullptr)
        {
            // On a restore the working profile is not written to the parameters. It serves the
            // validation and the record, which must describe the values already live.
            adoptLiveValues (working, zep::readParameterSnapshot (parameters), speakerResponseIds);

            if (const auto valid = working.validate(); valid.failed())
                return valid;
        }
        else if (const auto checked = checkSpeakerResponses (speakerResponseIds, working); checked.failed())
        {
            return checked;
        }

        followHostRate (working);

        const auto record = recordValuesFor (working, activation.projectId, profileJsonText (working));

        // Drops a posted bank reconciliation and any load in progress, which belong to an earlier
        // choice and could replace the bank this preset relies on. It comes after the checks
        // above, so a refusal there leaves that pending work in place.
        cancelPendingUpdate();
        bankLoader.cancelPendingLoad();

        zep::ParameterSnapshot before;

        if (const auto rewritten =
                rewriteParameters (transaction, working, restore != nullptr, notifyHost, serial, before);
            rewritten.failed())
            return rewritten;

        transaction.end();

        {
            const juce::ScopedLock recordLock (bankRequestLock);
            storeRecordValues (activePreset, record);
            // Raised under the same lock as the record, so that the new number and the new record
            // appear together to anyone holding it.
            ++bankRequestGeneration;
        }

        setCurrentProgramIndices (libraryProgram);
        return juce::Result::ok();
    }
    catch (const std::bad_alloc&)
    {
        transaction.end();
        return juce::Result::fail ("Out of memory while switching the project preset");
    }
    catch (...)
    {
        transaction.end();
        return juce::Result::fail ("Unexpected failure while switching the project preset");
    }
}

//==============================================================================
juce::Result VelmoraPlinkettAudioProcessor::applyLongRoad (zep::PresetProgramActivation& activation,
                                                           int libraryProgram,
                                                           bool notifyHost,
                                                           const RestoreRequest* restore,
                                                           std::uint32_t serial)
{
    auto& project = *activation.project;

    if (project.combo.bank == nullptr)
        return juce::Result::fail ("Program project does not contain a sample bank");

    // The project must be validated while it is whole: further down its responses and then its
    // bank are moved out of it.
    if (const auto valid = zep::KeyboardProjectCodec::validate (project, zep::KeyboardProjectReadLimits{});
        valid.failed())
        return valid;

    const juce::ScopedLock lock (stateLock);
    zep::ParameterTransaction transaction (parameterTransactionActive, parameterTransactionCounter);
    // Declared last, so it is destroyed first: a bank that was not committed is discarded while
    // the transaction object and the state lock still exist.
    StagedBankGuard staged (repository);

    try
    {
        std::vector<zep::ImpulseResponseData> responses;
        responses.reserve (project.impulseResponses.size());

        // The cast selects the base part of each project response, and only that part is moved
        // into the list for the engine. The list goes unused when the project is already playing.
        for (auto& response : project.impulseResponses)
            responses.push_back (std::move (static_cast<zep::ImpulseResponseData&> (response)));

        if (!takeOrCheckSerial (serial))
            return juce::Result::fail (supersededMessage);

        bool sameProject = false;

        {
            const juce::ScopedLock recordLock (bankRequestLock);
            sameProject = activation.projectId.isNotEmpty() && activation.projectId == activePreset.activeProjectId
                          && activation.sourceRevision == activePreset.activeProjectSourceRevision;
        }

        std::unique_ptr<zep::ConvolutionEngine> newEngine;
        std::vector<juce::String> ids;

        // The same project at the same revision needs only a new bank, for example for another
        // mapping. The running stage is kept, newEngine stays null, and the present id list still
        // applies.
        if (sameProject)
            ids = speakerResponseIds;
        else if (const auto built = buildConvolutionEngine (std::move (responses), newEngine, ids); built.failed())
            return built;

        auto working = activation.profile;

        if (restore != nullptr)
            adoptLiveValues (working, zep::readParameterSnapshot (parameters), ids);

        // On a restore the id came from a clamped live index, so this lookup also brings the index
        // into range. With three distinct ids, a live index of 7 selects the third id and ends up
        // as 2.
        const auto nearIndex = indexOf (ids, working.speakerIrId);

        if (nearIndex < 0)
            return juce::Result::fail ("Project preset references unavailable speakerIrId: " + working.speakerIrId);

        const auto farIndex = indexOf (ids, working.farSpeakerIrId);

        if (farIndex < 0)
            return juce::Result::fail ("Project preset references unavailable farSpeakerIrId: "
                                       + working.farSpeakerIrId);

        working.audio.irIndex = nearIndex;
        working.audio.farIrIndex = farIndex;
        followHostRate (working);

        if (const auto valid = working.validate(); valid.failed())
            return valid;

        juce::String prepareError;

        // Preparation happens here, on the control side, so that making the bank active later
        // needs no more than a pointer exchange under the callback lock.
        if (!project.combo.bank->prepareForRealtime (prepareError))
            return juce::Result::fail ("Project sample bank cannot be prepared: " + prepareError);

        // Length and latency must be read before the commit, because the swap leaves the old stage
        // in newEngine.
        const auto* runningEngine = newEngine != nullptr ? newEngine.get() : speakerStage.get();
        const auto engineSeconds = std::max (0.0, runningEngine->getMaximumImpulseResponseSeconds());
        const auto engineLatency = runningEngine->getLatencySamples();

        const auto record = recordValuesFor (working, activation.projectId, profileJsonText (working));

        cancelPendingUpdate();
        bankLoader.cancelPendingLoad();
        repository.collectRetiredBanks();

        // From here the project no longer owns the bank; the guard holds the pointer and gives the
        // bank up on any return before the commit.
        if (const auto stagedResult = repository.stagePreparedForControlThread (
                std::move (project.combo.bank), staged.bank, activationResidentBudgetBytes);
            stagedResult.failed())
            return stagedResult;

        // Last check before the parameters change. Leaving here only has to discard the staged
        // bank, whereas a refusal after the rewrite also has to put the old values back.
        if (isSuperseded (serial))
            return juce::Result::fail (supersededMessage);

        if (!library.isActivationSourceCurrent (activation))
            return juce::Result::fail ("Preset project source changed before publication");

        zep::ParameterSnapshot before;

        if (const auto rewritten =
                rewriteParameters (transaction, working, restore != nullptr, notifyHost, serial, before);
            rewritten.failed())
            return rewritten;

        const auto longestBefore = longestImpulseResponseSeconds.load();

        // A longer response raises the stored length before the commit, and a shorter one lowers
        // it only afterwards, so the value covers both stages during the change. Going from 0.5 s
        // to 2 s sets 2 here; going from 2 s to 0.5 s keeps 2 until the check after the commit.
        if (engineSeconds > longestBefore)
            longestImpulseResponseSeconds = engineSeconds;

        if (!commitStagedProgram (staged.bank, newEngine, ids))
        {
            // Nothing was swapped: the previous bank, stage and parameters stay.
            if (restore == nullptr)
                writeBackParameters (working, before);

            return juce::Result::fail ("Staged sample bank could not be made active");
        }

        // The repository now plays this bank, so the guard must let go of it.
        staged.bank = nullptr;
        transaction.end();
        repository.collectRetiredBanks();

        reportedLatency = engineLatency;
        updateReportedLatency();

        if (longestBefore >= engineSeconds)
            longestImpulseResponseSeconds = engineSeconds;

        {
            const juce::ScopedLock recordLock (bankRequestLock);
            storeRecordValues (activePreset, record);
            // Written only after the commit, since later activations trust these two fields to
            // decide whether they may keep the running stage or even the bank.
            activePreset.activeProjectId = activation.projectId;
            activePreset.activeProjectSourceRevision = activation.sourceRevision;
            ++bankRequestGeneration;
        }

        setCurrentProgramIndices (libraryProgram);
        // The replaced stage (now in newEngine) is destroyed here, outside the callback lock.
        return juce::Result::ok();
    }
    catch (const std::bad_alloc&)
    {
        transaction.end();
        return juce::Result::fail ("Out of memory while activating the preset project");
    }
    catch (...)
    {
        transaction.end();
        return juce::Result::fail ("Unexpected failure while activating the preset project");
    }
}

juce::Result VelmoraPlinkettAudioProcessor::buildConvolutionEngine (std::vector<zep::ImpulseResponseData> responses,
                                                                    std::unique_ptr<zep::ConvolutionEngine>& engine,
                                                                    std::vector<juce::String>& ids)
{
    try
    {
        // Validation sees the list as the project supplied it, before a unit response is added.
        if (const auto valid = zep::ConvolutionEngine::validateImpulseResponses (responses); valid.failed())
            return valid;

        // The engine's list is in the order of the id list from the start, the unit response first,
        // not only once a device has prepared it: the editor finds the speaker pairs in it, and an
        // application without an audio device never prepares it.
        if (responses.empty() || responses.front().id != "identity")
            responses.insert (responses.begin(), zep::ConvolutionEngine::makeIdentityResponse (preparedStageRate()));

        std::vector<juce::String> newIds;

        // Collected after the possible insertion and before the list is moved into the engine, so
        // positions match the engine's: responses A and B become identity, A, B, and A has index
        // 1.
        for (const auto& response : responses)
            newIds.push_back (response.id);

        auto newEngine = std::make_unique<zep::ConvolutionEngine>();
        newEngine->setImpulseResponses (std::move (responses));

        const auto nearIndex = indexOf (newIds, zep::defaultNearResponseId);
        const auto farIndex = indexOf (newIds, zep::defaultFarResponseId);

        // The default pair is set only when both responses exist; a project with just one of them
        // gets none.
        if (nearIndex >= 0 && farIndex >= 0)
            newEngine->setDefaultPair (nearIndex, farIndex);

        if (prepared.load())
            newEngine->prepare (preparedStageRate(), hostBlockSize, 2);

        // The outputs are assigned only after everything has succeeded, so a failed build leaves
        // the caller's engine and ids unchanged.
        engine = std::move (newEngine);
        ids = std::move (newIds);
        return juce::Result::ok();
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("Out of memory while preparing impulse responses");
    }
    catch (...)
    {
        return juce::Result::fail ("Unexpected failure while preparing impulse responses");
    }
}

//==============================================================================
juce::Result VelmoraPlinkettAudioProcessor::applyProgramWithoutProject (const zep::PresetProfile& profile,
                                                                        bool notifyHost,
                                                                        std::uint32_t serial)
{
    if (parameterTransactionActive.load() != 0)
        return juce::Result::fail (transactionBusy);

    if (const auto valid = profile.validate(); valid.failed())
        return valid;

    const juce::ScopedLock lock (stateLock);

    if (!takeOrCheckSerial (serial))
        return juce::Result::fail (supersededMessage);

    auto working = profile;

    // This road brings no responses of its own, so the preset must name ones that the running
    // stage already has.
    if (const auto checked = checkSpeakerResponses (speakerResponseIds, working); checked.failed())
        return checked;

    followHostRate (working);

    RecordValues record;

    try
    {
        record.presetId = working.id;
        record.bankId = working.sampleMapping.encryptedBankId;
        record.mapping = working.sampleMapping;
        record.json = profileJsonText (working);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("Out of memory while staging preset metadata");
    }
    catch (...)
    {
        return juce::Result::fail ("Unexpected failure while staging preset metadata");
    }

    cancelPendingUpdate();
    bankLoader.cancelPendingLoad();

    zep::ParameterTransaction transaction (parameterTransactionActive, parameterTransactionCounter);
    zep::ParameterSnapshot before;

    // The restoring flag is false even when the profile carries saved values, because here those
    // values reach the parameters only through this write.
    if (const auto rewritten = rewriteParameters (transaction, working, false, notifyHost, serial, before);
        rewritten.failed())
        return rewritten;

    transaction.end();

    {
        const juce::ScopedLock recordLock (bankRequestLock);
        activePreset.activePresetId = record.presetId;
        // With the active project id empty, the next project cannot be taken for the one already
        // playing, so it takes the long road and builds its own speaker stage.
        activePreset.activeProjectId = {};
        activePreset.requestedProjectId = {};
        activePreset.selectedSpeakerIrId = {};
        activePreset.selectedFarSpeakerIrId = {};
        activePreset.activeProjectSourceRevision = 0;
        activePreset.requestedBankId = record.bankId;
        activePreset.activeSampleMapping = std::move (record.mapping);
        activePreset.activePresetJson = record.json;
        ++bankRequestGeneration;
    }

    if (const auto index = library.indexOfProgramId (working.id); index >= 0)
        setCurrentProgramIndices (index);

    // Posted after the record holds the new bank id, because the reconciliation works from that
    // request. Posting it before cancelPendingUpdate above would have it removed again.
    triggerAsyncUpdate();
    return juce::Result::ok();
}
