/*
 * Sets up the plugin, prepares and releases its audio stages, and answers the host's questions
 * about programs and tail length. Construction fills the library, publishes a silent bank and
 * activates library program 0, then selects the first program that belongs to a project. The host
 * sees its own dense program numbers, which hostPrograms maps to library positions, so each host
 * call translates its number first. Two locks divide the work: stateLock covers preparing and
 * releasing the stages, and bankRequestLock covers the record of the active preset. The methods
 * here take them one after the other where they need both in turn.
 */
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include "content/EwmcScheme.h"
#include "content/WmcEwmcSampleDecoder.h"
#include "engine/AlgorithmicReverb.h"
#include "engine/OutputSampleRateParameter.h"
#include "engine/ParameterIds.h"
#include "engine/ParameterLayout.h"
#include "processor/DemoSongTable.h"
#include "ui/editor/VelmoraPlinkettPluginEditor.h"

#include <cmath>

namespace
{
constexpr std::uint64_t libraryResidentSourceBudgetBytes = 512ull * 1024 * 1024;
constexpr zep::WmcEwmcReadLimits decoderReadLimits{ 512ull * 1024 * 1024, 256ull * 1024 * 1024 };
// Lower bound for the bank's share of the tail, applied in getTailLengthSeconds.
constexpr double minimumTailSeconds = 10.0;
constexpr int requestTimerPeriodMs = 5;
} // namespace

//==============================================================================
std::shared_ptr<zep::IEncryptedSampleDecoder>
    VelmoraPlinkettAudioProcessor::chooseDecoder (std::shared_ptr<zep::IEncryptedSampleDecoder> given)
{
    // A decoder passed in takes precedence; the default one is built only when none is given.
    if (given != nullptr)
        return given;

    return std::make_shared<zep::WmcEwmcSampleDecoder> (zep::ewmc::containerSeed, decoderReadLimits);
}

juce::String VelmoraPlinkettAudioProcessor::profileJsonText (const zep::PresetProfile& profile)
{
    return juce::JSON::toString (profile.toJson(), false, 15);
}

VelmoraPlinkettAudioProcessor::VelmoraPlinkettAudioProcessor (
    std::shared_ptr<zep::IEncryptedSampleDecoder> decoder,
    std::vector<zep::BuiltInProjectResource> additionalProjects)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMETERS", zep::createParameterLayout())
    , snapshotReader (parameters)
    , sampleDecoder (chooseDecoder (std::move (decoder)))
    , bankLoader (sampleDecoder, repository)
    , speakerStage (std::make_unique<zep::ConvolutionEngine>())
    , library (zep::PresetLibraryLimits{ libraryResidentSourceBudgetBytes })
{
    demoSongs.registerEmbeddedSongs();

    // Has to come before the host list is built below, or the programs of these projects would not
    // appear in it.
    for (const auto& project : additionalProjects)
        library.addBuiltInProject (project);

    // Programs without a project stay hidden from the host. With library programs 0 (no project),
    // 1 and 2, the list is {1, 2}, and host program 0 means library program 1.
    for (int program = 0; program < library.getNumPrograms(); ++program)
        if (library.getProgram (program).projectId.isNotEmpty())
            hostPrograms.push_back (program);

    // Keeps at least one entry, so the host is never told that there are zero programs.
    if (hostPrograms.empty())
        hostPrograms.push_back (0);

    hostProgramCount = (int) hostPrograms.size();

    // Gives the repository a bank from the start, before any samples have been loaded.
    repository.publish (zep::createSilentSampleBank());

    zep::PresetProgramActivation silentProgram;

    if (library.createActivation (0, silentProgram).wasOk())
    {
        {
            // Held only while the shared preset record is filled in; the snapshot and program
            // numbers below are set outside it.
            const juce::ScopedLock recordLock (bankRequestLock);
            activePreset.activePresetId = silentProgram.profile.id;
            activePreset.requestedBankId = silentProgram.profile.sampleMapping.encryptedBankId;
            activePreset.activeSampleMapping = silentProgram.profile.sampleMapping;
            activePreset.activePresetJson = profileJsonText (silentProgram.profile);
        }

        lastSnapshot = silentProgram.profile.audio;
        currentLibraryProgram = 0;

        // Program 0 is usually missing from the host list when it has no project; the current host
        // program then keeps the value it already had.
        const auto position = std::find (hostPrograms.begin(), hostPrograms.end(), 0);

        if (position != hostPrograms.end())
            currentHostProgram = (int) (position - hostPrograms.begin());
    }

    // A copy is passed because the baseline keeps the tree it is given; later parameter changes
    // must not reach it.
    storeParameterBaseline (parameters.copyState());

    juce::MemoryBlock initialState;
    getStateInformation (initialState);

    startTimer (requestTimerPeriodMs);

    // With only the fallback entry in the list, no program qualifies here and the silent one stays
    // active.
    for (int hostProgram = 0; hostProgram < hostProgramCount; ++hostProgram)
    {
        if (library.getProgram (hostPrograms[(std::size_t) hostProgram]).projectId.isNotEmpty())
        {
            setCurrentProgram (hostProgram);
            break;
        }
    }
}

VelmoraPlinkettAudioProcessor::~VelmoraPlinkettAudioProcessor()
{
    // Callbacks are stopped before the members go away, so neither the timer nor a pending
    // asynchronous update can run on a half-destroyed processor.
    stopTimer();
    cancelPendingUpdate();
    bankLoader.cancelPendingLoad();
}

//==============================================================================
const juce::String VelmoraPlinkettAudioProcessor::getName() const { return "Velmora Plinkett"; }

double VelmoraPlinkettAudioProcessor::preparedStageRate() const noexcept
{
    // A host that reports no usable rate still gets stages that run (at the follow rate's
    // fallback) rather than stages sized from a meaningless number.
    return std::isfinite (hostSampleRate) && hostSampleRate > 0.0 ? hostSampleRate : 44100.0;
}

// Rebuilds all stages for the new rate and block size under the state lock. The prepared flag is
// set last, after everything it vouches for is in place.
void VelmoraPlinkettAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    const juce::ScopedLock lock (stateLock);
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();

    // Notes shown as sounding belong to the run that ends here, and queued previews would
    // otherwise play into the new one.
    keyActivity.clearOnAllKeys (zep::KeyActivityFeed::allSoundingBits, nowMs);
    previewNotes.discardPending();

    hostSampleRate = newSampleRate;

    // The follow rate has a stricter test than the stages: a host rate of 2000 Hz prepares the
    // stages at 2000 but gives this parameter 44100. The cast yields null, and the step is
    // skipped, when the parameter is of another type.
    if (auto* rateParameter = dynamic_cast<zep::OutputSampleRateParameter*> (
            parameters.getParameter (zep::ParameterIds::reducerSampleRateHz)))
        rateParameter->hostSampleRate =
            std::isfinite (newSampleRate) && newSampleRate >= 4000.0 ? newSampleRate : 44100.0;

    // Hosts may announce a block of 0; the stages are sized for at least one sample.
    hostBlockSize = std::max (1, samplesPerBlock);

    const auto stageRate = preparedStageRate();
    mainEngine.prepare (stageRate, hostBlockSize);
    demoSongs.prepare (stageRate);
    demoEngine.prepare (std::max (stageRate, 1.0), hostBlockSize);
    demoSongs.getRequest().stop();

    lastAcceptedTransactionCounter = parameterTransactionCounter.load();
    mainEngine.adoptBankLease (repository.acquireActiveForRealtime());

    // Latency is asked for only after this call, as it belongs to the stage as prepared for this
    // rate and block size.
    speakerStage->prepare (stageRate, hostBlockSize, 2);
    sampleRate = stageRate;
    reportedLatency = speakerStage->getLatencySamples();
    updateReportedLatency();

    hostPlaying = false;

    // Read afresh so that the output chain starts from the current parameter values instead of the
    // snapshot of an earlier run.
    lastSnapshot = snapshotReader.read();
    outputChain.prepare (stageRate, lastSnapshot);
    telemetry.resetPeaks();
    // A reverb that is off or fully dry adds nothing to the tail, whatever its room size.
    reverbTailSeconds =
        lastSnapshot.reverbEnabled && lastSnapshot.reverbDryWet > 0.0f
            ? zep::AlgorithmicReverb::estimatedTailSeconds (lastSnapshot.reverbRoomSize, lastSnapshot.reverbFreeze)
            : 0.0;

    prepared = true;
}

void VelmoraPlinkettAudioProcessor::releaseResources()
{
    // Program activation replaces the speaker stage under the state lock, so resetting the stages
    // takes it too: a host may release from another thread while an activation runs.
    const juce::ScopedLock lock (stateLock);

    previewNotes.discardPending();
    keyActivity.clearOnAllKeys (zep::KeyActivityFeed::allSoundingBits, juce::Time::getMillisecondCounterHiRes());

    // Cleared before the stages are reset, the reverse of prepareToPlay, where it is set last.
    prepared = false;
    mainEngine.reset();
    demoSongs.getRequest().stop();

    demoEngine.reset();
    demoEngine.setBank (nullptr);
    mainEngine.setBank (nullptr);

    outputChain.reset();
    reverbTailSeconds = 0.0;
    speakerStage->reset();
}

// Adds the three parts of the tail. With 2 s stored for the reverb, 3 s from the live parameters,
// 4 s from the bank and a 0.5 s impulse response, the reverb counts 3, the bank is raised to 10,
// and the result is 13.5 s.
double VelmoraPlinkettAudioProcessor::getTailLengthSeconds() const
{
    auto reverbPart = reverbTailSeconds.load (std::memory_order_relaxed);
    const auto rawValue = [this] (const char* id)
    {
        // A parameter that does not exist reads as 0, which for the reverb switch means off.
        const auto* value = parameters.getRawParameterValue (id);
        return value != nullptr ? value->load (std::memory_order_relaxed) : 0.0f;
    };

    // The live values can only lengthen the stored reverb tail. Turning the reverb off therefore
    // does not shorten the answer until the stored value itself changes.
    if (rawValue (zep::ParameterIds::reverbEnabled) >= 0.5f && rawValue (zep::ParameterIds::reverbDryWet) > 0.0f)
        reverbPart = std::max (
            reverbPart,
            zep::AlgorithmicReverb::estimatedTailSeconds (rawValue (zep::ParameterIds::reverbRoomSize),
                                                          rawValue (zep::ParameterIds::reverbFreeze) >= 0.5f));

    return reverbPart + std::max (minimumTailSeconds, repository.getMaximumTailSeconds())
           + longestImpulseResponseSeconds.load (std::memory_order_relaxed);
}

bool VelmoraPlinkettAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only a stereo output without any main input is accepted; mono is refused.
    return layouts.getMainInputChannelSet().size() == 0
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* VelmoraPlinkettAudioProcessor::createEditor()
{
    // The caller takes ownership of the editor, as the framework prescribes.
    return new VelmoraPlinkettPluginEditor (*this);
}

//==============================================================================
int VelmoraPlinkettAudioProcessor::getNumPrograms() { return hostProgramCount; }

int VelmoraPlinkettAudioProcessor::getCurrentProgram()
{
    if (hostProgramCount <= 0)
        return 0;

    // Clamped so that the host always gets a number within the range it was told about.
    return std::clamp (currentHostProgram.load(), 0, hostProgramCount - 1);
}

// Gives -1 for a number outside the list, which callers must test before asking the library.
int VelmoraPlinkettAudioProcessor::libraryProgramForHostProgram (int hostProgram) const noexcept
{
    if (hostProgram < 0 || hostProgram >= hostProgramCount || hostProgram >= (int) hostPrograms.size())
        return -1;

    return hostPrograms[(std::size_t) hostProgram];
}

const juce::String VelmoraPlinkettAudioProcessor::getProgramName (int hostProgram)
{
    const auto program = libraryProgramForHostProgram (hostProgram);

    if (program < 0)
        return "Unavailable";

    const auto name = library.getProgram (program).displayName;
    return name.isNotEmpty() ? name : juce::String ("Unavailable");
}

// Renames the program in the library and then brings the record of the active preset in line with
// it. Nothing happens for an unknown program or while a parameter transaction is running.
void VelmoraPlinkettAudioProcessor::changeProgramName (int hostProgram, const juce::String& newName)
{
    const auto program = libraryProgramForHostProgram (hostProgram);

    if (program < 0 || parameterTransactionActive.load() != 0)
        return;

    {
        // The scope ends before the library is touched, so the state lock is not held during the
        // rename or while waiting for bankRequestLock.
        const juce::ScopedLock lock (stateLock);
        demoSongs.getRequest().stopUnlessProtected();
    }

    const auto before = library.getProgram (program);

    if (before.programId.isEmpty() || library.renameUserProgram (before.programId, newName).failed())
        return;

    // Fetched again because the rename can give the project a new source revision.
    const auto renamed = library.getProgram (program);
    juce::String activeProjectId;
    std::uint64_t activeRevision = 0;

    {
        const juce::ScopedLock recordLock (bankRequestLock);

        // Without this the record would keep the earlier revision of its own project, and the
        // activation below would be requested with that outdated number.
        if (activePreset.activeProjectId.isNotEmpty() && activePreset.activeProjectId == renamed.projectId)
            activePreset.activeProjectSourceRevision = renamed.sourceRevision;

        // Copied out under the lock so that the library call further down can run without it.
        activeProjectId = activePreset.activeProjectId;
        activeRevision = activePreset.activeProjectSourceRevision;
    }

    // The stored JSON describes the current program only, so renaming another one leaves it alone.
    if (program != currentLibraryProgram)
        return;

    zep::PresetProgramActivation activation;

    if (library.createActivation (program, activeProjectId, activeRevision, activation).wasOk())
    {
        // The text is produced before the lock is taken, which keeps the locked part down to one
        // assignment.
        const auto json = profileJsonText (activation.profile);
        const juce::ScopedLock recordLock (bankRequestLock);
        activePreset.activePresetJson = json;
    }
}

//==============================================================================
bool VelmoraPlinkettAudioProcessor::hasDemoSong (int hostProgram) const
{
    const auto program = libraryProgramForHostProgram (hostProgram);

    if (program < 0)
        return false;

    // Songs are found through the program's id and not its position, so reordering the list does
    // not change the match.
    return demoSongs.indexOfSong (zep::demoSongKeyForPreset (library.getProgram (program).programId)) >= 0;
}

bool VelmoraPlinkettAudioProcessor::queuePreviewNote (int note, int velocity)
{
    const auto queued = previewNotes.push (note, velocity);

    // Only a note-on that was really queued sets the time; a velocity of 0, a negative note or a
    // refused push leaves the earlier time standing.
    if (queued && note >= 0 && velocity >= 1)
        keyActivity.setLastPreviewNoteOnTime (juce::Time::getMillisecondCounterHiRes());

    return queued;
}

// Keeps the baseline in two forms: the tree itself, and a list of parameters with their values
// scaled to 0..1. On a linear range from 0 to 10, a stored 5 becomes 0.5. Children whose id
// matches no parameter are left out of the list but stay in the tree.
void VelmoraPlinkettAudioProcessor::storeParameterBaseline (const juce::ValueTree& parameterTree)
{
    std::vector<BaselineValue> values;

    for (const auto& child : parameterTree)
    {
        if (auto* parameter = parameters.getParameter (child.getProperty ("id").toString()))
            values.push_back ({ parameter, parameter->convertTo0to1 ((float) child.getProperty ("value")) });
    }

    // This assignment shares the node and does not copy it, so the caller must pass a tree that
    // nobody edits afterwards.
    parameterBaselineTree = parameterTree;
    parameterBaselineValues = std::move (values);
}
