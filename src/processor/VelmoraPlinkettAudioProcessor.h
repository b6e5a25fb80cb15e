#pragma once

#include "content/AsyncSampleBankLoader.h"
#include "content/IEncryptedSampleDecoder.h"
#include "content/SampleMapping.h"
#include "engine/ConvolutionEngine.h"
#include "engine/OutputChain.h"
#include "engine/ParameterSnapshot.h"
#include "engine/ParameterSnapshotReader.h"
#include "engine/SampleBankRepository.h"
#include "engine/VoiceEngine.h"
#include "engine/VoiceRenderParameters.h"
#include "processor/CompiledInProjects.h"
#include "processor/DemoSongPlayer.h"
#include "processor/KeyActivityFeed.h"
#include "processor/ParameterTransaction.h"
#include "processor/PresetLibrary.h"
#include "processor/PresetProgramActivation.h"
#include "processor/PreviewNoteQueue.h"
#include "processor/ProgramRequestMailbox.h"
#include "processor/VoiceTelemetry.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/** The instrument's processor: the one object a plug-in host or the standalone holder creates.

    It owns every run-time object of the sound engine, the content loaders and the preset library:
    the parameter tree, the sample-bank repository with its loader thread, the main voice engine
    (MIDI and preview notes), the demo engine and its song player, the output chain with the
    speaker stage, and the channels through which the editor talks to the audio thread without
    locks. It answers the framework's audio-processor interface.

    Threads: construction, destruction, the editor, the timer and the asynchronous update run on
    the message thread; processBlock runs on the audio thread with the callback lock held and
    neither allocates nor waits on a lock; the small getters may be called from any thread.
*/
class VelmoraPlinkettAudioProcessor final : public juce::AudioProcessor, private juce::AsyncUpdater, private juce::Timer
{
public:
    /** With no decoder, the processor builds its own for the enciphered container with the
        build's seed. The additional projects join the compiled-in one in the preset library.
    */
    explicit VelmoraPlinkettAudioProcessor (std::shared_ptr<zep::IEncryptedSampleDecoder> decoder = {},
                                            std::vector<zep::BuiltInProjectResource> additionalProjects = {});
    ~VelmoraPlinkettAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int hostProgram) override;
    const juce::String getProgramName (int hostProgram) override;
    void changeProgramName (int hostProgram, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** A saved state waiting to be applied by the program request with the same serial. Guarded by
        the state lock.
    */
    struct RestoreRequest
    {
        zep::ParameterSnapshot snapshot;
        juce::String nearSpeakerIrId, farSpeakerIrId;
        bool armed = false;
        /** 0: belongs to no request. */
        std::uint32_t serial = 0;

        /** Releases the two ids and disarms; the serial is cleared by whoever disarms it. */
        void reset();
    };

    /** Turns a requested bank id into a load request for the loader thread. Nothing installs one. */
    using EncryptedBankRequestResolver =
        std::function<std::optional<zep::SampleBankLoadRequest> (const juce::String& bankId,
                                                                 const zep::SampleMappingConfiguration& mapping)>;

    /** A new request serial; a program request still waiting with an older one is dropped. Any
        thread, lock-free.
    */
    std::uint32_t nextRequestSerial() noexcept;

    /** Makes a library program the running sound. The caller holds the state lock; serial 0 takes
        a new serial now. Message thread.
    */
    juce::Result
        activateProgram (int libraryProgram, bool notifyHost, const RestoreRequest* restore, std::uint32_t serial);

    /** A program request waits for the asynchronous update. Any thread. */
    bool isProgramRequestPending() const noexcept { return programRequests.isPending(); }

    /** A program's parameters are being rewritten (a preset is still loading). Any thread. */
    bool isParameterTransactionActive() const noexcept { return parameterTransactionActive.load() != 0; }

    /** The message of the last activation that failed, for diagnostics; empty while none failed. */
    juce::String getLastActivationError() const;

    /** The library program that plays. Message thread. */
    int getCurrentLibraryProgram() const noexcept { return currentLibraryProgram; }

    //==============================================================================
    /** Whether a demo song belongs to the host program's preset. Message thread. */
    bool hasDemoSong (int hostProgram) const;

    /** Editor: queues a preview note (velocity 100 to start, -1 to end every preview note). */
    bool queuePreviewNote (int note, int velocity);

    /** Stores a PARAMETERS tree as the clean baseline the editor compares the live values with. */
    void storeParameterBaseline (const juce::ValueTree& parameterTree);

    /** One parameter of the clean baseline: the parameter and its normalised value. */
    struct BaselineValue
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float normalisedValue = 0.0f;
    };

    /** The clean baseline, in tree order; empty before the first program or state. The caller
        holds the state lock. */
    const std::vector<BaselineValue>& getParameterBaseline() const noexcept { return parameterBaselineValues; }

    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    zep::KeyActivityFeed& getKeyActivityFeed() noexcept { return keyActivity; }
    zep::VoiceTelemetry& getVoiceTelemetry() noexcept { return telemetry; }
    zep::DemoSongRequest& getDemoSongRequest() noexcept { return demoSongs.getRequest(); }
    const std::vector<zep::DemoSong>& getDemoSongs() const noexcept { return demoSongs.getSongs(); }
    int getAboutPageSongIndex() const noexcept { return demoSongs.getAboutPageSongIndex(); }
    /** The demo song registered under a key, -1 when none is. */
    int indexOfDemoSong (const juce::String& key) const noexcept { return demoSongs.indexOfSong (key); }
    const zep::PresetLibrary& getPresetLibrary() const noexcept { return library; }

    /** The active speaker stage with its response list; replaced under the state lock, which the
        caller holds. */
    const zep::ConvolutionEngine& getSpeakerStage() const noexcept { return *speakerStage; }

    /** Serialises program selection, activation, state and the editor's reads of program state. */
    juce::CriticalSection& getStateLock() noexcept { return stateLock; }

    /** A program of the library, mapped from a host program index; -1 outside the host list. */
    int libraryProgramForHostProgram (int hostProgram) const noexcept;

    /** Moves the request timer's ticks onto the current timer wake-up of the message thread: runs
        the tick now when at least half a period has passed since the last one, and starts the
        next period from now. The editor calls it from the display refresh (a timer of the
        framework), so that both share a wake-up of the process. Message thread. */
    void alignRequestTick();

    //==============================================================================
    /** Opens a user preset file (".vplk") made from a factory program and restores it like a saved
        state of that program; the imported values become the clean baseline. Fails with a message
        for the user, changing nothing. Message thread.
    */
    juce::Result importUserPresetFile (const juce::String& fullPath);

private:
    //==============================================================================
    /** The preset the processor plays, as saved in the host state. Guarded by the bank-request
        lock.
    */
    struct ActivePresetRecord
    {
        juce::String activePresetId{ "unassigned" };
        juce::String activeProjectId, requestedProjectId, selectedSpeakerIrId, selectedFarSpeakerIrId;
        std::uint64_t activeProjectSourceRevision = 0;
        juce::String requestedBankId{ "unassigned.silent" };
        zep::SampleMappingConfiguration activeSampleMapping;
        juce::String activePresetJson;
    };

    //==============================================================================
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void alignRequestTickAt (double nowMs);
    void updateReportedLatency();
    void syncStandardPitchParameters();
    void reconcileRequestedBank();
    /** Takes the waiting program request and carries it out (a restore request in restore mode).
        True when it was the latest request; false when none waited or a newer serial superseded
        it. Message thread.
    */
    bool carryOutProgramRequest();

    /** Arms the restore record for the program request placed with it: that request then loads the
        program's project, bank and speaker responses but keeps the parameter values given here and
        does not tell the host. Nothing happens unless the serial is still the latest. Takes the
        state lock; message thread.
    */
    bool armRestoreRequest (std::uint32_t serial,
                            int libraryProgram,
                            const zep::ParameterSnapshot& snapshot,
                            const juce::String& nearSpeakerIrId,
                            const juce::String& farSpeakerIrId);

    // Program activation.
    bool takeOrCheckSerial (std::uint32_t& serial) noexcept;
    bool isSuperseded (std::uint32_t serial) const noexcept;
    juce::Result applyActivation (zep::PresetProgramActivation& activation,
                                  int libraryProgram,
                                  bool notifyHost,
                                  const RestoreRequest* restore,
                                  std::uint32_t serial);
    juce::Result applyShortRoad (zep::PresetProgramActivation& activation,
                                 int libraryProgram,
                                 bool notifyHost,
                                 const RestoreRequest* restore,
                                 std::uint32_t serial);
    juce::Result applyLongRoad (zep::PresetProgramActivation& activation,
                                int libraryProgram,
                                bool notifyHost,
                                const RestoreRequest* restore,
                                std::uint32_t serial);
    juce::Result applyProgramWithoutProject (const zep::PresetProfile& profile, bool notifyHost, std::uint32_t serial);
    juce::Result buildConvolutionEngine (std::vector<zep::ImpulseResponseData> responses,
                                         std::unique_ptr<zep::ConvolutionEngine>& engine,
                                         std::vector<juce::String>& ids);
    static juce::Result checkSpeakerResponses (const std::vector<juce::String>& ids, zep::PresetProfile& profile);
    void setCurrentProgramIndices (int libraryProgram);
    void publishSilentBank();
    void writeBackParameters (const zep::PresetProfile& profile, const zep::ParameterSnapshot& before);
    juce::Result rewriteParameters (zep::ParameterTransaction& transaction,
                                    const zep::PresetProfile& working,
                                    bool restoring,
                                    bool notifyHost,
                                    std::uint32_t serial,
                                    zep::ParameterSnapshot& before);
    bool commitStagedProgram (zep::SampleBank* stagedBank,
                              std::unique_ptr<zep::ConvolutionEngine>& engine,
                              std::vector<juce::String>& ids) noexcept;
    double preparedStageRate() const noexcept;

    // Host state.
    /** setStateInformation, telling whether the bytes were accepted. */
    bool restoreState (const void* data, int sizeInBytes);
    /** True once no parameter rewrite runs; false when the caller is inside one, is on the message
        thread while one runs, or waited too long. */
    bool waitForParameterTransactionToEnd();
    /** Lets a waiting program request that would change the parameters (any but a restore's own)
        land before a save describes them: carried out at once on the message thread, waited for
        (a bounded time) on another thread.
    */
    void settleWaitingProgramRequest();
    void copyStateCacheTo (juce::MemoryBlock& destination) const;
    void replaceStateCache (std::shared_ptr<const juce::MemoryBlock> bytes);

    // The audio callback's steps.
    void stopDemoOnTransport (const juce::MidiBuffer& midi) noexcept;
    void takeParameterSnapshot (double nowMs) noexcept;
    void lightKeysFromMidi (const juce::MidiBuffer& midi, double nowMs) noexcept;
    void playPreviewNotes (const zep::VoiceRenderParameters& renderParameters, double nowMs) noexcept;
    void publishMeterAndTraces (int numSamples,
                                const zep::VoiceRenderParameters& renderParameters,
                                double nowMs) noexcept;

    static juce::String profileJsonText (const zep::PresetProfile& profile);
    static std::shared_ptr<zep::IEncryptedSampleDecoder>
        chooseDecoder (std::shared_ptr<zep::IEncryptedSampleDecoder> given);

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;
    zep::ParameterSnapshotReader snapshotReader;
    zep::KeyActivityFeed keyActivity;
    zep::VoiceTelemetry telemetry;
    juce::ValueTree parameterBaselineTree;
    std::vector<BaselineValue> parameterBaselineValues;
    double sampleRate = 44100.0;
    int reportedLatency = 0;
    zep::SampleBankRepository repository;
    std::shared_ptr<zep::IEncryptedSampleDecoder> sampleDecoder;
    zep::AsyncSampleBankLoader bankLoader;
    zep::VoiceEngine mainEngine;
    zep::DemoSongPlayer demoSongs;
    zep::VoiceEngine demoEngine;
    bool hostPlaying = false;
    zep::VoiceRenderParameters lastRenderParameters;
    std::uint64_t lastAcceptedTransactionCounter = 0;
    int traceCountdown = 0;
    zep::PreviewNoteQueue previewNotes;
    zep::OutputChain outputChain;
    std::unique_ptr<zep::ConvolutionEngine> speakerStage;
    juce::CriticalSection stateLock;
    juce::CriticalSection bankRequestLock;
    ActivePresetRecord activePreset;
    std::atomic<std::uint64_t> bankRequestGeneration{ 0 };
    std::atomic<std::uint32_t> requestSerialCounter{ 0 };
    zep::ProgramRequestMailbox programRequests;
    RestoreRequest restoreRequest;
    EncryptedBankRequestResolver bankRequestResolver;
    juce::String lastActivationError;
    /** An update found a transaction open on another thread; the timer posts it again. */
    std::atomic<bool> asyncUpdateDeferred{ false };
    /** When the request timer last ticked (juce::Time::getMillisecondCounterHiRes). */
    double lastRequestTickMs = 0.0;
    std::atomic<bool> prepared{ false };
    std::atomic<std::uint64_t> parameterTransactionCounter{ 0 };
    std::atomic<int> parameterTransactionActive{ 0 };
    /** The last state written or accepted. Replaced whole and copied under its own lock, so a
        host thread may read it while the message thread replaces it.
    */
    std::shared_ptr<const juce::MemoryBlock> stateCache;
    mutable std::mutex stateCacheLock;
    zep::ParameterSnapshot lastSnapshot;
    zep::PresetLibrary library;
    int hostProgramCount = 1;
    std::vector<int> hostPrograms;
    std::atomic<int> currentHostProgram{ 0 };
    int currentLibraryProgram = 0;
    std::vector<juce::String> speakerResponseIds{ "identity" };
    std::atomic<double> reverbTailSeconds{ 0.0 };
    std::atomic<double> longestImpulseResponseSeconds{ 0.0 };
    double hostSampleRate = 44100.0;
    int hostBlockSize = 512;

    friend struct VelmoraPlinkettAudioProcessorTestAccess;
    friend struct ProgramRequestTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraPlinkettAudioProcessor)
};
