#include "content/StrictJson.h"
#include "engine/OutputSampleRateParameter.h"
#include "engine/ParameterIds.h"
#include "processor/DefaultSpeakerPair.h"
#include "processor/HostStateIds.h"
#include "processor/LegacyParameterMigration.h"
#include "processor/ParameterTransaction.h"
#include "processor/ParameterTreeValidation.h"
#include "processor/ValueTreeBlobReader.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

// The host state: the whole user-visible state as one value tree in the framework's binary form.
// The writer answers from the last blob while a parameter transaction runs. The reader checks,
// mends and migrates everything in a first phase that touches nothing of the processor, then
// applies the parameters and the baseline at once inside a transaction and leaves reloading the
// program to the asynchronous update, through a restore request.

namespace
{
namespace Ids = zep::HostStateIds;

/** A blob beyond this size is not a state of this instrument. */
constexpr int maximumStateBytes = 8 * 1024 * 1024;

/** The longest a restore from another thread waits for a parameter rewrite on the message thread:
    far beyond any program activation, short enough that a host that blocks the activation (by
    holding the audio callback while it restores) gets its call back.
*/
constexpr double transactionWaitMilliseconds = 10000.0;

const char* const silentBankId = "unassigned.silent";
/** A bank of early test versions; its states play the silent bank now. */
const char* const retiredDiagnosticBankId = "diagnostic.unencrypted";
const char* const identityResponseId = "identity";

/** A region that versions before the present factory catalogue stored with a loop of another
    sample; its states take the region from the catalogue.
*/
const char* const relocatedLoopPresetId = "preset.bf528-piano-2";
const char* const relocatedLoopObjectId = "bf528-piano2-low";
constexpr int relocatedLoopStart = 20669;
constexpr int relocatedLoopEnd = 20813;

/** Versions up to 21 stored this preset's outer regions with a narrower key range. */
const char* const narrowedRangePresetId = "preset.bigfun-bf528a-piano-1";
constexpr int lastNarrowedRangeVersion = 21;
/** Versions up to 22 stored a DAC rate that follows the host only in the preset's JSON. */
constexpr int lastUnstoredFollowRateVersion = 22;

juce::String multiLineJson (const juce::var& json) { return juce::JSON::toString (json, false, 15); }

/** The stored value of a speaker index, as the parameter holds it: narrowed to float and rounded
    to the nearest integer, ties to even.
*/
int storedSpeakerIndex (const juce::ValueTree& parameters, const char* parameterId)
{
    const auto value = (float) zep::legacyParameterValue (parameters, parameterId, 0.0);

    if (!std::isfinite (value))
        return 0;

    return (int) std::nearbyint (std::clamp (value, -1.0e9f, 1.0e9f));
}

bool parseProfile (const juce::String& json, zep::PresetProfile& profile)
{
    if (json.isEmpty())
        return false;

    juce::var parsed;
    return zep::parseStrictJson (json, parsed).wasOk() && zep::PresetProfile::fromJson (parsed, profile).wasOk();
}

/** Everything the first phase of a restore read, mended and migrated from a blob. */
struct StateToRestore
{
    int schemaVersion = 0;
    int currentProgram = -1;
    int hostProgram = 0;
    juce::String currentProgramId, activePresetId, requestedProjectId, requestedBankId;
    /** The program the state names: its current program id, else its active preset id. */
    juce::String programId;
    juce::String activePresetJson;
    juce::String nearSpeakerIrId, farSpeakerIrId;
    bool followsHost = false;
    zep::SampleMappingConfiguration mapping;
    juce::ValueTree parameters, baseline;
    std::shared_ptr<const juce::MemoryBlock> bytes;

    bool names (const char* presetId) const { return currentProgramId == presetId || activePresetId == presetId; }
};

/** A stored whole number, or the fallback when the property is missing; numbers beyond the int
    range are held at its ends rather than converted with undefined results.
*/
int storedInt (const juce::ValueTree& root, const char* name, int fallback)
{
    if (!root.hasProperty (name))
        return fallback;

    const auto& stored = root.getProperty (name);

    if (stored.isInt())
        return (int) stored;

    const auto value = (double) stored;

    if (std::isnan (value))
        return fallback;

    return (int) std::clamp (value, (double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max());
}

/** The sample mapping the state asks for, or nothing when its stored JSON is not a mapping. */
std::optional<zep::SampleMappingConfiguration> readRequestedMapping (const juce::ValueTree& root,
                                                                     const std::optional<zep::PresetProfile>& preset,
                                                                     const juce::String& storedBankId)
{
    zep::SampleMappingConfiguration mapping;

    if (root.hasProperty (Ids::requestedMappingJson))
    {
        juce::var json;

        if (zep::parseStrictJson (root.getProperty (Ids::requestedMappingJson).toString(), json).failed()
            || zep::sampleMappingFromJson (json, mapping).failed())
            return std::nullopt;
    }
    else if (preset.has_value())
    {
        mapping = preset->sampleMapping;
    }
    else
    {
        mapping.encryptedBankId = storedBankId;
    }

    return mapping;
}

/** A built-in preset that was not remapped follows the mapping of the present catalogue. */
void refreshFactoryMapping (StateToRestore& state,
                            std::optional<zep::PresetProfile>& preset,
                            const zep::PresetLibrary& library)
{
    const auto program = library.indexOfProgramId (state.programId);

    if (program < 0 || !preset.has_value())
        return;

    const auto info = library.getProgram (program);

    if (info.origin != zep::PresetProfile::builtInOrigin || info.projectId != state.requestedProjectId
        || preset->origin != zep::PresetProfile::builtInOrigin || preset->id != state.programId
        || !(state.mapping == preset->sampleMapping))
        return;

    state.mapping = library.getProfile (program).sampleMapping;
    state.requestedBankId = state.mapping.encryptedBankId;
    preset->sampleMapping = state.mapping;
    state.activePresetJson = multiLineJson (preset->toJson());
}

void relocateLegacyLoop (StateToRestore& state, const zep::PresetLibrary& library)
{
    if (!state.names (relocatedLoopPresetId))
        return;

    const auto catalogue = library.getProfile (library.indexOfProgramId (relocatedLoopPresetId)).sampleMapping;

    for (auto& region : state.mapping.regions)
    {
        if (region.encryptedObjectId != relocatedLoopObjectId || region.loopStartFrame != relocatedLoopStart
            || region.loopEndFrame != relocatedLoopEnd)
            continue;

        const auto same = std::find_if (catalogue.regions.begin(),
                                        catalogue.regions.end(),
                                        [&region] (const zep::SampleMappingRegion& candidate)
                                        {
                                            return candidate.keyLow == region.keyLow
                                                   && candidate.keyHigh == region.keyHigh
                                                   && candidate.rootMidiNote == region.rootMidiNote;
                                        });

        if (same != catalogue.regions.end())
        {
            region.encryptedObjectId = same->encryptedObjectId;
            region.loopStartFrame = same->loopStartFrame;
            region.loopEndFrame = same->loopEndFrame;
        }
    }
}

void widenNarrowedKeyRange (StateToRestore& state)
{
    auto& regions = state.mapping.regions;

    if (state.schemaVersion > lastNarrowedRangeVersion || !state.names (narrowedRangePresetId)
        || state.mapping.amplitudeEnvelopeModel != zep::AmplitudeEnvelopeModel::bf528a || regions.size() != 6
        || regions.front().keyLow != 42 || regions.back().keyHigh != 90)
        return;

    regions.front().keyLow = 0;
    regions.back().keyHigh = 127;
}

/** Replaces the parameter state with a checked tree and makes every parameter hold exactly the
    tree's value. The framework's replacement rewrites only parameters whose last value it saw
    differs from the tree's, so a value it never saw (set on another thread at the same moment, or
    written without telling it) would stay; every parameter is therefore compared and written.
*/
void replaceParameterValues (juce::AudioProcessorValueTreeState& liveState, const juce::ValueTree& tree)
{
    liveState.replaceState (tree);

    for (const auto& child : tree)
    {
        auto* parameter = liveState.getParameter (child.getProperty (Ids::parameterId).toString());

        if (parameter == nullptr)
            continue;

        const auto normalised = parameter->convertTo0to1 ((float) (double) child.getProperty (Ids::parameterValue));

        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost (normalised);
    }
}

/** Brings a stored parameter tree to the present parameter set; false when it cannot be. */
bool migrateParameters (juce::ValueTree& tree,
                        juce::AudioProcessorValueTreeState& liveState,
                        const StateToRestore& state)
{
    return zep::migrateLegacyParameterTree (tree,
                                            liveState,
                                            state.schemaVersion,
                                            state.mapping.amplitudeEnvelopeModel == zep::AmplitudeEnvelopeModel::bf528a,
                                            zep::migrationDepthReference (state.mapping))
           && zep::validateParameterTree (tree, liveState);
}

/** The first phase of a restore: reads the blob into its own data, touching nothing of the
    processor but the library (through its own lock) and copies of the parameter layout. Nothing
    when the blob is refused; catches everything.
*/
std::optional<StateToRestore> readStateToRestore (const void* data,
                                                  int sizeInBytes,
                                                  const zep::PresetLibrary& library,
                                                  juce::AudioProcessorValueTreeState& liveState)
{
    try
    {
        if (data == nullptr || sizeInBytes < 1 || sizeInBytes > maximumStateBytes)
            return std::nullopt;

        juce::ValueTree root;

        if (zep::readValueTreeBlob (data, (std::size_t) sizeInBytes, root).failed() || !root.hasType (Ids::stateType))
            return std::nullopt;

        StateToRestore state;
        state.schemaVersion = storedInt (root, Ids::schemaVersion, 0);

        if (state.schemaVersion > Ids::currentSchemaVersion)
            return std::nullopt;

        const auto text = [&root] (const char* name, const juce::String& fallback)
        { return root.hasProperty (name) ? root.getProperty (name).toString() : fallback; };

        state.currentProgram = storedInt (root, Ids::currentProgram, -1);
        state.hostProgram = storedInt (root, Ids::hostProgram, 0);
        state.currentProgramId = text (Ids::currentProgramId, {});
        state.activePresetId = text (Ids::activePresetId, "unassigned");
        state.requestedProjectId = text (Ids::requestedProjectId, text (Ids::activeProjectId, {}));
        state.requestedBankId = text (Ids::requestedBankId, text (Ids::activeBankId, silentBankId));
        state.activePresetJson = text (Ids::activePresetJson, {});
        state.nearSpeakerIrId = text (Ids::selectedSpeakerIrId, {});
        state.farSpeakerIrId = text (Ids::selectedFarSpeakerIrId, identityResponseId);
        state.programId = state.currentProgramId.isNotEmpty() ? state.currentProgramId : state.activePresetId;

        std::optional<zep::PresetProfile> preset;

        if (zep::PresetProfile profile; parseProfile (state.activePresetJson, profile))
            preset = std::move (profile);

        state.followsHost = preset.has_value() && preset->reducerSampleRateFollowsHost;

        auto mapping = readRequestedMapping (root, preset, state.requestedBankId);

        if (!mapping.has_value())
            return std::nullopt;

        state.mapping = std::move (*mapping);

        auto& bankId = state.requestedBankId;

        if (bankId.isEmpty())
            bankId = state.mapping.encryptedBankId;

        if (bankId.isEmpty() || bankId == retiredDiagnosticBankId)
            bankId = silentBankId;

        if (state.mapping.encryptedBankId.isEmpty())
            state.mapping.encryptedBankId = bankId;
        else if (state.mapping.encryptedBankId == retiredDiagnosticBankId)
            state.mapping.encryptedBankId = silentBankId;

        refreshFactoryMapping (state, preset, library);
        relocateLegacyLoop (state, library);
        widenNarrowedKeyRange (state);

        if (state.mapping.encryptedBankId != state.requestedBankId
            || zep::validateSampleMapping (state.mapping).failed())
            return std::nullopt;

        const juce::Identifier parametersType (Ids::parametersType);
        juce::ValueTree parameters;

        for (const auto& child : root)
        {
            if (!child.hasType (parametersType))
                continue;

            if (parameters.isValid())
                return std::nullopt;

            parameters = child;
        }

        state.parameters = parameters.createCopy();

        if (!migrateParameters (state.parameters, liveState, state))
            return std::nullopt;

        const auto presetEdit = root.getChildWithName (Ids::presetEditType);
        const auto storedBaseline = presetEdit.getChildWithName (parametersType);

        if (storedBaseline.isValid())
        {
            state.baseline = storedBaseline.createCopy();

            if (!migrateParameters (state.baseline, liveState, state))
                return std::nullopt;
        }
        else
        {
            state.baseline = state.parameters.createCopy();
        }

        state.bytes = std::make_shared<const juce::MemoryBlock> (data, (std::size_t) sizeInBytes);
        return state;
    }
    catch (...)
    {
        return std::nullopt;
    }
}
} // namespace

//==============================================================================
void VelmoraPlinkettAudioProcessor::copyStateCacheTo (juce::MemoryBlock& destination) const
{
    std::shared_ptr<const juce::MemoryBlock> cached;

    {
        const std::lock_guard<std::mutex> lock (stateCacheLock);
        cached = stateCache;
    }

    try
    {
        if (cached != nullptr)
            destination = *cached;
        else
            destination.reset();
    }
    catch (...)
    {
        destination.reset();
    }
}

void VelmoraPlinkettAudioProcessor::replaceStateCache (std::shared_ptr<const juce::MemoryBlock> bytes)
{
    const std::lock_guard<std::mutex> lock (stateCacheLock);
    stateCache.swap (bytes);
    // The replaced blob is released here or by the last reader still copying it.
}

bool VelmoraPlinkettAudioProcessor::waitForParameterTransactionToEnd()
{
    // A host may restore a state from a thread of its own while the message thread rewrites the
    // parameters for a program (one the host itself selected a moment before). Every rewrite runs
    // under the state lock, so the restore waits for it to end instead of being lost. On the message
    // thread, or on the thread of the rewrite itself (it holds the lock), a set flag means the caller
    // is inside the rewrite: the restore is ignored, as it is when the wait grows too long.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + transactionWaitMilliseconds;

    while (parameterTransactionActive.load() != 0)
    {
        if (juce::MessageManager::existsAndIsCurrentThread() || juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        if (stateLock.tryEnter())
        {
            const auto insideTheRewrite = parameterTransactionActive.load() != 0;
            stateLock.exit();

            if (insideTheRewrite)
                return false;
        }
        else
        {
            juce::Thread::sleep (1);
        }
    }

    return true;
}

void VelmoraPlinkettAudioProcessor::settleWaitingProgramRequest()
{
    // A program the host selected a moment ago waits for the next asynchronous update. A save taken
    // before it lands would describe the parameters the update is about to replace: a host that
    // reads them after saving (the update may run in between) and later restores its save would
    // not get back what it read. So the request lands first. On the message thread it is carried
    // out here, as the update would. On another thread the save waits for the update to take it:
    // the update holds the state lock from taking the request to the activation's end, and the
    // writer takes that lock next. A caller that holds the message manager's lock would wait in
    // vain, and a wait grows no longer than a restore's. A restore's own request keeps the
    // restored parameters and needs no settling: the writer names the requested project itself.
    const auto waitingSerial = [this]() -> std::uint32_t
    {
        const auto waiting = zep::ProgramRequestMailbox::decode (programRequests.peek());

        if (waiting.serial == 0)
            return 0;

        const juce::ScopedLock lock (stateLock);
        return restoreRequest.armed && restoreRequest.serial == waiting.serial ? 0 : waiting.serial;
    };

    const auto serial = waitingSerial();

    if (serial == 0)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        carryOutProgramRequest();
        return;
    }

    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager())
        return;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + transactionWaitMilliseconds;

    while (zep::ProgramRequestMailbox::decode (programRequests.peek()).serial == serial
           && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (1);

    // Once taken, the activation's rewrite may already run: the save waits for it too, as a
    // restore would, and answers from the cache if it is still running.
    [[maybe_unused]] const auto ended = waitForParameterTransactionToEnd();
}

void VelmoraPlinkettAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // A save from a host's own thread while the message thread rewrites the parameters (a program
    // the host selected lands) waits for the rewrite, as a restore does: the cache still holds the
    // state from before it, and a host that reads the parameters after saving would read the
    // rewritten ones. On the message thread, inside the rewrite, or after too long a wait, the
    // save answers from the cache.
    if (!waitForParameterTransactionToEnd())
    {
        copyStateCacheTo (destination);
        return;
    }

    try
    {
        settleWaitingProgramRequest();

        if (parameterTransactionActive.load() != 0)
        {
            copyStateCacheTo (destination);
            return;
        }

        const juce::ScopedLock lock (stateLock);

        juce::ValueTree state (Ids::stateType);
        const auto hostProgram = currentHostProgram.load();
        state.setProperty (Ids::schemaVersion, Ids::currentSchemaVersion, nullptr);
        state.setProperty (Ids::currentProgram, currentLibraryProgram, nullptr);
        state.setProperty (Ids::hostProgram,
                           hostProgramCount < 1 || hostProgram < 0 ? 0 : std::min (hostProgram, hostProgramCount - 1),
                           nullptr);
        state.setProperty (Ids::currentProgramId, library.getProgram (currentLibraryProgram).programId, nullptr);

        auto parameterState = parameters.copyState();
        const auto nearIndex = storedSpeakerIndex (parameterState, zep::ParameterIds::irIndex);
        const auto farIndex = storedSpeakerIndex (parameterState, zep::ParameterIds::farIrIndex);
        state.appendChild (parameterState, nullptr);

        juce::ValueTree presetEdit (Ids::presetEditType);

        if (parameterBaselineTree.isValid())
            presetEdit.appendChild (parameterBaselineTree.createCopy(), nullptr);

        state.appendChild (presetEdit, nullptr);

        juce::String requestedProjectId, activeProjectId, selectedNearId, selectedFarId;

        {
            const juce::ScopedLock recordLock (bankRequestLock);
            state.setProperty (Ids::activePresetId, activePreset.activePresetId, nullptr);
            state.setProperty (Ids::activeProjectId, activePreset.activeProjectId, nullptr);
            state.setProperty (Ids::requestedProjectId, activePreset.requestedProjectId, nullptr);
            state.setProperty (
                Ids::activeProjectSourceRevision, juce::String (activePreset.activeProjectSourceRevision), nullptr);
            state.setProperty (Ids::requestedBankId, activePreset.requestedBankId, nullptr);
            state.setProperty (Ids::loadedBankId, repository.getActiveBankId(), nullptr);
            state.setProperty (Ids::requestedMappingJson,
                               multiLineJson (zep::sampleMappingToJson (activePreset.activeSampleMapping)),
                               nullptr);
            state.setProperty (Ids::activePresetJson, activePreset.activePresetJson, nullptr);
            requestedProjectId = activePreset.requestedProjectId;
            activeProjectId = activePreset.activeProjectId;
            selectedNearId = activePreset.selectedSpeakerIrId;
            selectedFarId = activePreset.selectedFarSpeakerIrId;
        }

        juce::String nearId, farId;

        if (requestedProjectId.isEmpty() || requestedProjectId == activeProjectId)
        {
            // The running speaker stage's list says what the indices select.
            if (!speakerResponseIds.empty())
            {
                const auto last = (int) speakerResponseIds.size() - 1;
                nearId = speakerResponseIds[(std::size_t) std::clamp (nearIndex, 0, last)];
                farId = speakerResponseIds[(std::size_t) std::clamp (farIndex, 0, last)];
            }
        }
        else
        {
            // The requested project is not loaded yet: its program's list says it.
            nearId = library.speakerIrIdAt (currentLibraryProgram, nearIndex);
            farId = library.speakerIrIdAt (currentLibraryProgram, farIndex);

            if (nearId.isEmpty())
                nearId = selectedNearId;

            if (farId.isEmpty())
                farId = selectedFarId;
        }

        if (nearId.isNotEmpty())
            state.setProperty (Ids::selectedSpeakerIrId, nearId, nullptr);

        if (farId.isNotEmpty())
            state.setProperty (Ids::selectedFarSpeakerIrId, farId, nullptr);

        juce::MemoryOutputStream output;
        state.writeToStream (output);
        auto written = std::make_shared<const juce::MemoryBlock> (output.getData(), output.getDataSize());
        destination = *written;
        replaceStateCache (std::move (written));
    }
    catch (...)
    {
        copyStateCacheTo (destination);
    }
}

void VelmoraPlinkettAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    [[maybe_unused]] const auto accepted = restoreState (data, sizeInBytes);
}

bool VelmoraPlinkettAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (!waitForParameterTransactionToEnd())
        return false;

    auto read = readStateToRestore (data, sizeInBytes, library, parameters);

    if (!read.has_value())
        return false;

    auto& state = *read;

    try
    {
        const juce::ScopedLock lock (stateLock);

        // The program to reload: by id, else (for states without an id) by index.
        auto program = library.indexOfProgramId (state.programId);
        const auto foundById = program >= 0
                               && (state.requestedProjectId.isEmpty()
                                   || library.getProgram (program).projectId == state.requestedProjectId);
        auto foundByIndex = false;

        if (!foundById)
        {
            program = -1;

            if (state.currentProgramId.isEmpty() && state.currentProgram >= 0
                && state.currentProgram < library.getNumPrograms())
            {
                program = state.currentProgram;
                foundByIndex = true;
            }
        }

        const auto info = library.getProgram (program);
        auto requestedProjectId = state.requestedProjectId;

        if (foundById && requestedProjectId.isEmpty())
            requestedProjectId = info.projectId;

        const auto projectsMatch =
            foundById
            || (foundByIndex && state.requestedProjectId.isNotEmpty() && state.requestedProjectId == info.projectId);
        const auto restoresProgram = program >= 0 && info.projectId.isNotEmpty() && projectsMatch;

        auto nearId = state.nearSpeakerIrId;
        auto farId = state.farSpeakerIrId;
        auto& restored = state.parameters;
        auto& baseline = state.baseline;
        namespace ParameterIds = zep::ParameterIds;

        // States of versions with one speaker response take the factory's speaker pair.
        if (restoresProgram && info.origin == zep::PresetProfile::builtInOrigin && farId == identityResponseId)
        {
            const auto pairNear = library.indexOfSpeakerIrId (program, zep::defaultNearResponseId);
            const auto pairFar = library.indexOfSpeakerIrId (program, zep::defaultFarResponseId);
            const auto nearIsIdentity =
                nearId == identityResponseId
                || (nearId.isEmpty() && zep::legacyParameterValue (restored, ParameterIds::irIndex, 0.0) == 0.0);

            if (pairNear > 0 && pairFar > 0 && nearIsIdentity
                && zep::legacyParameterValue (restored, ParameterIds::farIrIndex, 0.0) == 0.0)
            {
                nearId = zep::defaultNearResponseId;
                farId = zep::defaultFarResponseId;

                if (zep::legacyParameterValue (baseline, ParameterIds::irIndex, 0.0) == 0.0
                    && zep::legacyParameterValue (baseline, ParameterIds::farIrIndex, 0.0) == 0.0)
                {
                    zep::setParameterValue (baseline, ParameterIds::irIndex, pairNear);
                    zep::setParameterValue (baseline, ParameterIds::farIrIndex, pairFar);
                }

                if (state.mapping.amplitudeEnvelopeModel == zep::AmplitudeEnvelopeModel::bf528a
                    && zep::legacyParameterValue (baseline, ParameterIds::irWet, -1.0) == 0.0)
                {
                    zep::setParameterValue (baseline, ParameterIds::irWet, 1.0);

                    if (zep::legacyParameterValue (restored, ParameterIds::irWet, -1.0) == 0.0)
                        zep::setParameterValue (restored, ParameterIds::irWet, 1.0);
                }
            }
        }

        if (restoresProgram)
        {
            for (const auto& [responseId, parameterId] :
                 { std::pair{ nearId, ParameterIds::irIndex }, std::pair{ farId, ParameterIds::farIrIndex } })
            {
                if (responseId.isEmpty())
                    continue;

                const auto index = library.indexOfSpeakerIrId (program, responseId);

                if (index < 0 || !zep::setParameterValue (restored, parameterId, index))
                    return false;
            }
        }

        // Before the follow setting was a stored rate, only the preset's JSON said it. The baseline
        // follows too, or the restored state would open as modified.
        if (state.schemaVersion <= lastUnstoredFollowRateVersion && state.followsHost)
        {
            for (auto* tree : { &restored, &baseline })
                for (auto child : *tree)
                    if (child.getProperty (Ids::parameterId).toString() == ParameterIds::reducerSampleRateHz)
                        child.setProperty (Ids::parameterValue, zep::OutputSampleRateParameter::followRate, nullptr);
        }

        // Every transaction begins under the state lock, so none can be open here; should one be
        // all the same, the state is refused before anything changes.
        if (parameterTransactionActive.load() != 0)
            return false;

        const auto serial = nextRequestSerial();
        cancelPendingUpdate();
        bankLoader.cancelPendingLoad();
        restoreRequest.reset();
        restoreRequest.serial = 0;

        {
            zep::ParameterTransaction transaction (parameterTransactionActive, parameterTransactionCounter);

            if (!transaction.begin())
                return false;

            replaceParameterValues (parameters, restored);
            storeParameterBaseline (baseline);
        }

        const auto snapshot = zep::readParameterSnapshot (parameters);

        {
            const juce::ScopedLock recordLock (bankRequestLock);
            activePreset.activePresetId = state.activePresetId;
            activePreset.activeProjectId = {};
            activePreset.activeProjectSourceRevision = 0;
            activePreset.requestedProjectId = requestedProjectId;
            activePreset.selectedSpeakerIrId = nearId;
            activePreset.selectedFarSpeakerIrId = farId;
            activePreset.requestedBankId = state.requestedBankId;
            activePreset.activePresetJson = state.activePresetJson;
            activePreset.activeSampleMapping = state.mapping;
            ++bankRequestGeneration;
        }

        if (program >= 0)
        {
            setCurrentProgramIndices (program);

            if (std::find (hostPrograms.begin(), hostPrograms.end(), program) == hostPrograms.end()
                && state.hostProgram >= 0 && state.hostProgram < hostProgramCount)
                currentHostProgram = state.hostProgram;
        }

        if (restoresProgram)
            armRestoreRequest (serial, program, snapshot, nearId, farId);

        replaceStateCache (std::move (state.bytes));
        triggerAsyncUpdate();
        return true;
    }
    catch (...)
    {
        return false;
    }
}
