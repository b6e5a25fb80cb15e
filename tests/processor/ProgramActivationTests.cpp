#include "engine/ParameterIds.h"
#include "engine/ToneSampleBank.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <cmath>
#include <gtest/gtest.h>

/** Reaches the processor's request and activation state. */
struct ProgramRequestTestAccess
{
    using Processor = VelmoraPlinkettAudioProcessor;

    static zep::SampleBankRepository& repository (Processor& p) { return p.repository; }
    static std::uint64_t transactionCounter (Processor& p) { return p.parameterTransactionCounter.load(); }
    static std::atomic<int>& transactionFlag (Processor& p) { return p.parameterTransactionActive; }
    static std::atomic<std::uint32_t>& serialCounter (Processor& p) { return p.requestSerialCounter; }
    static const zep::ConvolutionEngine* speakerStage (Processor& p) { return p.speakerStage.get(); }
    static std::vector<juce::String> speakerIds (Processor& p) { return p.speakerResponseIds; }
    static int convolutionLatency (Processor& p) { return p.reportedLatency; }
    static void tick (Processor& p) { p.timerCallback(); }
    static void update (Processor& p) { p.handleAsyncUpdate(); }
    static void dropRequest (Processor& p) { p.programRequests.take(); }

    static void requestBank (Processor& p, const juce::String& bankId)
    {
        const juce::ScopedLock lock (p.bankRequestLock);
        p.activePreset.requestedBankId = bankId;
        ++p.bankRequestGeneration;
    }

    static juce::String record (Processor& p, juce::String Processor::ActivePresetRecord::*field)
    {
        const juce::ScopedLock lock (p.bankRequestLock);
        return p.activePreset.*field;
    }

    static juce::String activeProjectId (Processor& p)
    {
        return record (p, &Processor::ActivePresetRecord::activeProjectId);
    }
    static juce::String requestedBankId (Processor& p)
    {
        return record (p, &Processor::ActivePresetRecord::requestedBankId);
    }
};

namespace
{
using Access = ProgramRequestTestAccess;
using Processor = VelmoraPlinkettAudioProcessor;

constexpr double rate = 48000.0;
constexpr int blockSize = 480;

/** A prepared processor driven the way the framework drives it, with its message loop pumped. */
struct Prepared
{
    Prepared()
    {
        p.setPlayConfigDetails (0, 2, rate, blockSize);
        p.prepareToPlay (rate, blockSize);
    }

    ~Prepared() { p.releaseResources(); }

    juce::AudioBuffer<float>& render (const juce::MidiBuffer& midi = {})
    {
        juce::MidiBuffer copy (midi);
        const juce::ScopedLock lock (p.getCallbackLock());
        p.processBlock (buffer, copy);
        return buffer;
    }

    /** Waits for the program the constructor asked for. */
    bool waitForFirstProgram()
    {
        return zep::test::pumpMessagesUntil ([this] { return Access::activeProjectId (p).isNotEmpty(); });
    }

    Processor p;
    juce::AudioBuffer<float> buffer{ 2, blockSize };
};

zep::SampleMappingConfiguration mappingOf (const zep::PresetLibrary& library, int program)
{
    zep::PresetProgramActivation activation;
    EXPECT_TRUE (library.createActivation (program, activation).wasOk());
    return activation.profile.sampleMapping;
}

/** Library programs of the playing project: one with the current mapping other than the current
    program, and one with another mapping (-1 when there is none).
*/
struct Neighbours
{
    int sameMapping = -1, otherMapping = -1;
};

Neighbours neighboursOf (Processor& p)
{
    const auto& library = p.getPresetLibrary();
    const auto current = p.getCurrentLibraryProgram();
    const auto project = library.getProgram (current).projectId;
    const auto mapping = mappingOf (library, current);
    Neighbours result;

    for (int program = 0; program < library.getNumPrograms(); ++program)
    {
        if (program == current || library.getProgram (program).projectId != project)
            continue;

        const auto same = mappingOf (library, program) == mapping;

        if (same && result.sameMapping < 0)
            result.sameMapping = program;
        else if (!same && result.otherMapping < 0)
            result.otherMapping = program;
    }

    return result;
}

float peakOf (const juce::AudioBuffer<float>& buffer) { return buffer.getMagnitude (0, buffer.getNumSamples()); }

TEST (ProgramActivation, TheFirstFactoryProgramLoadsAfterConstructionAndSounds)
{
    Prepared fixture;
    auto& p = fixture.p;
    EXPECT_EQ (Access::requestedBankId (p), "unassigned.silent");
    ASSERT_TRUE (fixture.waitForFirstProgram());

    const auto program = p.getCurrentLibraryProgram();
    EXPECT_EQ (program, p.libraryProgramForHostProgram (0));
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (Access::activeProjectId (p), p.getPresetLibrary().getProgram (program).projectId);
    EXPECT_EQ (Access::repository (p).getActiveBankId(), mappingOf (p.getPresetLibrary(), program).encryptedBankId);
    EXPECT_TRUE (p.getLastActivationError().isEmpty());

    const auto ids = Access::speakerIds (p);
    ASSERT_GE (ids.size(), 2u);
    EXPECT_EQ (ids.front(), "identity");
    EXPECT_NE (std::find (ids.begin(), ids.end(), "ir.1.c47d8f5607534a6d9075d5a68d4373b3"), ids.end());

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    fixture.render (midi);
    auto loudest = 0.0f;

    for (int block = 0; block < 40; ++block)
        loudest = std::max (loudest, peakOf (fixture.render()));

    EXPECT_GT (loudest, 1.0e-3f) << "the factory program's notes sound";
}

TEST (ProgramActivation, TwoRequestsBeforeATickActivateOnlyTheSecond)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    ASSERT_GE (p.getNumPrograms(), 3);

    const auto before = Access::transactionCounter (p);

    // No message is dispatched between the two calls, so no tick sees the first one.
    p.setCurrentProgram (1);
    p.setCurrentProgram (2);

    ASSERT_TRUE (
        zep::test::pumpMessagesUntil ([&] { return p.getCurrentProgram() == 2 && !p.isProgramRequestPending(); }));
    zep::test::pumpMessagesFor (30);
    EXPECT_EQ (p.getCurrentLibraryProgram(), p.libraryProgramForHostProgram (2));
    EXPECT_EQ (Access::transactionCounter (p) - before, 2u) << "one activation, not two";
}

TEST (ProgramActivation, InvalidIndicesChangeNothing)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());

    const auto serial = Access::serialCounter (p).load();
    const auto counter = Access::transactionCounter (p);

    for (const auto index : { -1, p.getNumPrograms(), p.getNumPrograms() + 100, std::numeric_limits<int>::min() })
    {
        p.setCurrentProgram (index);
        EXPECT_FALSE (p.isProgramRequestPending()) << index;
    }

    zep::test::pumpMessagesFor (30);
    EXPECT_EQ (Access::serialCounter (p).load(), serial);
    EXPECT_EQ (Access::transactionCounter (p), counter);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST (ProgramActivation, ANewerSerialDropsAWaitingRequestAndATransactionKeepsItPending)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    ASSERT_GE (p.getNumPrograms(), 2);

    // A preview, rename or restore takes its serial this way.
    p.setCurrentProgram (1);
    p.nextRequestSerial();
    EXPECT_FALSE (p.isProgramRequestPending());
    zep::test::pumpMessagesFor (30);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    Access::transactionFlag (p) = 1;
    p.setCurrentProgram (1);
    Access::update (p);
    EXPECT_TRUE (p.isProgramRequestPending()) << "a request taken during a transaction stays";
    EXPECT_EQ (p.getCurrentProgram(), 0);
    Access::transactionFlag (p) = 0;
    EXPECT_TRUE (zep::test::pumpMessagesUntil ([&] { return p.getCurrentProgram() == 1; }));
}

TEST (ProgramActivation, RoadsKeepOrReplaceTheBankAndSpeakerStage)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    const auto neighbours = neighboursOf (p);
    ASSERT_GE (neighbours.sameMapping, 0);
    ASSERT_GE (neighbours.otherMapping, 0);

    const auto* stage = Access::speakerStage (p);
    const auto ids = Access::speakerIds (p);
    auto* bank = Access::repository (p).acquireActiveForRealtime();
    bank->releaseFromRealtimeUse();

    {
        const juce::ScopedLock lock (p.getStateLock());
        const auto counter = Access::transactionCounter (p);
        ASSERT_TRUE (p.activateProgram (neighbours.sameMapping, true, nullptr, 0).wasOk());
        EXPECT_EQ (Access::transactionCounter (p) - counter, 2u);
    }

    auto* afterShort = Access::repository (p).acquireActiveForRealtime();
    afterShort->releaseFromRealtimeUse();
    EXPECT_EQ (afterShort, bank) << "the short road stages no bank";
    EXPECT_EQ (Access::speakerStage (p), stage);
    EXPECT_EQ (p.getCurrentLibraryProgram(), neighbours.sameMapping);

    {
        const juce::ScopedLock lock (p.getStateLock());
        ASSERT_TRUE (p.activateProgram (neighbours.otherMapping, true, nullptr, 0).wasOk());
    }

    auto* afterLong = Access::repository (p).acquireActiveForRealtime();
    afterLong->releaseFromRealtimeUse();
    EXPECT_NE (afterLong, bank) << "another mapping commits a new bank";
    EXPECT_EQ (Access::speakerStage (p), stage) << "the same project keeps its speaker stage";
    EXPECT_EQ (Access::speakerIds (p), ids);
    EXPECT_EQ (p.getCurrentLibraryProgram(), neighbours.otherMapping);
}

TEST (ProgramActivation, ARealProgramChangeReleasesVoices)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    const auto neighbours = neighboursOf (p);
    ASSERT_GE (neighbours.sameMapping, 0);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    fixture.render (midi);

    for (int block = 0; block < 10; ++block)
        fixture.render();

    const auto held = peakOf (fixture.render());
    ASSERT_GT (held, 1.0e-3f);

    {
        const juce::ScopedLock lock (p.getStateLock());
        ASSERT_TRUE (p.activateProgram (neighbours.sameMapping, true, nullptr, 0).wasOk());
    }

    auto last = 0.0f;

    for (int block = 0; block < 400; ++block)
        last = peakOf (fixture.render());

    EXPECT_LT (last, held * 0.01f) << "the held note was released by the program change";
}

TEST (ProgramActivation, ASupersededActivationRestoresTheBeforeValues)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    const auto neighbours = neighboursOf (p);
    ASSERT_GE (neighbours.sameMapping, 0);

    const auto before = p.getParameterTree().copyState().toXmlString();
    const auto program = p.getCurrentLibraryProgram();

    /** Takes a newer serial while the activation rewrites the parameters. */
    struct Overtaker : juce::AudioProcessorParameter::Listener
    {
        explicit Overtaker (Processor& processor) : owner (processor) {}
        void parameterValueChanged (int, float) override
        {
            if (!done)
                owner.nextRequestSerial();

            done = true;
        }
        void parameterGestureChanged (int, bool) override {}
        Processor& owner;
        bool done = false;
    } overtaker (p);

    for (auto* parameter : p.getParameters())
        parameter->addListener (&overtaker);

    juce::Result result = juce::Result::ok();

    {
        const juce::ScopedLock lock (p.getStateLock());
        result = p.activateProgram (neighbours.sameMapping, true, nullptr, 0);
    }

    for (auto* parameter : p.getParameters())
        parameter->removeListener (&overtaker);

    ASSERT_TRUE (overtaker.done) << "the two presets differ in some parameter";
    EXPECT_EQ (result.getErrorMessage(), "Program selection was superseded");
    EXPECT_EQ (p.getLastActivationError(), "Program selection was superseded");
    EXPECT_EQ (p.getCurrentLibraryProgram(), program);
    EXPECT_EQ (Access::transactionFlag (p).load(), 0);
    EXPECT_EQ (Access::transactionCounter (p) % 2, 0u);
    EXPECT_EQ (p.getParameterTree().copyState().toXmlString(), before);
}

TEST (ProgramActivation, FailuresChangeNothingAndStayReadable)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    const auto program = p.getCurrentLibraryProgram();
    const auto serial = Access::serialCounter (p).load();

    const juce::ScopedLock lock (p.getStateLock());
    EXPECT_TRUE (p.activateProgram (p.getPresetLibrary().getNumPrograms(), true, nullptr, 0).failed());
    EXPECT_TRUE (p.getLastActivationError().isNotEmpty());

    Access::transactionFlag (p) = 1;
    EXPECT_EQ (p.activateProgram (program, true, nullptr, 0).getErrorMessage(),
               "A parameter transaction is already in progress");
    Access::transactionFlag (p) = 0;
    EXPECT_EQ (Access::serialCounter (p).load(), serial) << "a refused activation takes no serial";
    EXPECT_EQ (p.getCurrentLibraryProgram(), program);

    EXPECT_EQ (p.activateProgram (program, true, nullptr, serial + 5).getErrorMessage(),
               "Program selection was superseded");
}

TEST (ProgramActivation, TheSilentProgramPublishesTheSilentBank)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    ASSERT_NE (Access::repository (p).getActiveBankId(), "unassigned.silent");
    const auto silent = p.getPresetLibrary().indexOfProgramId ("builtin.init-silent");
    ASSERT_GE (silent, 0);

    {
        const juce::ScopedLock lock (p.getStateLock());
        ASSERT_TRUE (p.activateProgram (silent, true, nullptr, 0).wasOk());
    }

    EXPECT_TRUE (Access::activeProjectId (p).isEmpty());
    EXPECT_EQ (Access::requestedBankId (p), "unassigned.silent");
    EXPECT_EQ (p.getCurrentLibraryProgram(), silent);
    EXPECT_TRUE (
        zep::test::pumpMessagesUntil ([&] { return Access::repository (p).getActiveBankId() == "unassigned.silent"; }));
}

TEST (ProgramActivation, LatencyFollowsTheEarlyCutoffWithOneNotificationPerChange)
{
    Prepared fixture;
    auto& p = fixture.p;

    struct LatencyCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            latencyChanges += details.latencyChanged ? 1 : 0;
        }
        int latencyChanges = 0;
    } counter;

    const auto set = [&p] (const char* id, float value)
    {
        auto* parameter = p.getParameterTree().getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    set (zep::ParameterIds::earlyCutoffMs, 10.0f);
    set (zep::ParameterIds::retriggerCutoffEnabled, 0.0f);
    Access::tick (p);
    const auto convolution = Access::convolutionLatency (p);
    EXPECT_EQ (p.getLatencySamples(), convolution);

    p.addListener (&counter);
    set (zep::ParameterIds::retriggerCutoffEnabled, 1.0f);
    set (zep::ParameterIds::earlyCutoffEnabled, 1.0f);
    Access::tick (p);
    Access::tick (p);
    EXPECT_EQ (p.getLatencySamples(), convolution + 480);
    EXPECT_EQ (counter.latencyChanges, 1);

    set (zep::ParameterIds::earlyCutoffEnabled, 0.0f);
    Access::tick (p);
    Access::tick (p);
    EXPECT_EQ (p.getLatencySamples(), convolution);
    EXPECT_EQ (counter.latencyChanges, 2);
    p.removeListener (&counter);
}

TEST (ProgramActivation, TuningFollowsTheInputModeAndNeverRewritesTheSelectedValue)
{
    Processor p;
    auto& tree = p.getParameterTree();
    const auto value = [&tree] (const char* id)
    {
        auto* parameter = tree.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    };
    const auto set = [&tree] (const char* id, float plain)
    {
        auto* parameter = tree.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    };

    const struct
    {
        const char* name;
        int mode;
        const char* selected;
        float selectedValue;
    } cases[] = {
        { "cents", 0, zep::ParameterIds::standardPitchCents, 25.0f },
        { "A4 Hz", 1, zep::ParameterIds::standardPitchA4Hz, 432.0f },
        { "crystal kHz", 2, zep::ParameterIds::standardPitchCrystalKHz, 32500.0f },
    };

    for (const auto& c : cases)
    {
        auto* mode = tree.getParameter (zep::ParameterIds::standardPitchInputMode);
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) c.mode));
        set (c.selected, c.selectedValue);
        const auto selected = value (c.selected);

        Access::transactionFlag (p) = 1;
        const auto centsBefore = value (zep::ParameterIds::standardPitchCents);
        const auto a4Before = value (zep::ParameterIds::standardPitchA4Hz);
        const auto crystalBefore = value (zep::ParameterIds::standardPitchCrystalKHz);
        Access::tick (p);
        EXPECT_EQ (value (zep::ParameterIds::standardPitchCents), centsBefore) << c.name;
        EXPECT_EQ (value (zep::ParameterIds::standardPitchA4Hz), a4Before) << c.name;
        EXPECT_EQ (value (zep::ParameterIds::standardPitchCrystalKHz), crystalBefore) << c.name;
        Access::transactionFlag (p) = 0;

        Access::tick (p);
        EXPECT_EQ (value (c.selected), selected) << c.name;

        const auto cents = zep::standardPitchCentsFor (static_cast<zep::StandardPitchInputMode> (c.mode),
                                                       value (zep::ParameterIds::standardPitchCents),
                                                       value (zep::ParameterIds::standardPitchA4Hz),
                                                       value (zep::ParameterIds::standardPitchCrystalKHz));
        auto derivedCents = 0.0f, derivedA4 = 0.0f, derivedCrystal = 0.0f;
        zep::standardPitchValuesForCents (cents, derivedCents, derivedA4, derivedCrystal);
        EXPECT_NEAR (value (zep::ParameterIds::standardPitchCents), derivedCents, 0.25f) << c.name;
        EXPECT_NEAR (value (zep::ParameterIds::standardPitchA4Hz), derivedA4, 0.0025f) << c.name;
        EXPECT_NEAR (value (zep::ParameterIds::standardPitchCrystalKHz), derivedCrystal, 0.01f) << c.name;
        EXPECT_FLOAT_EQ ((float) *tree.getRawParameterValue (zep::ParameterIds::standardPitchA4Hz),
                         value (zep::ParameterIds::standardPitchA4Hz))
            << c.name << ": the raw value follows the plain write";
    }
}

TEST (ProgramActivation, WholeCentOffsetsSettleWithoutRewritesEveryTick)
{
    Processor p;
    auto& tree = p.getParameterTree();
    auto* mode = tree.getParameter (zep::ParameterIds::standardPitchInputMode);
    mode->setValueNotifyingHost (mode->convertTo0to1 (0.0f));
    auto* cents = tree.getParameter (zep::ParameterIds::standardPitchCents);
    auto* crystal = tree.getParameter (zep::ParameterIds::standardPitchCrystalKHz);
    auto unsettled = 0;

    for (int offset = -1000; offset <= 1000; ++offset)
    {
        cents->setValueNotifyingHost (cents->convertTo0to1 ((float) offset));
        Access::tick (p);
        const auto settled = crystal->getValue();
        Access::tick (p);
        unsettled += crystal->getValue() != settled ? 1 : 0;
    }

    EXPECT_EQ (unsettled, 0);
}
TEST (ProgramActivation, TheBankReconciliationPublishesSilenceOnlyForSilentIds)
{
    const struct
    {
        const char* requested;
        bool silentActive;
        bool expectSilent;
        bool expectSameBank;
    } cases[] = {
        { "", true, true, true },
        { "unassigned.silent", true, true, true },
        { "diagnostic.unencrypted", true, true, true },
        { "factory.classic-toy.v1", true, true, true },
        { "", false, true, false },
        { "unassigned.silent", false, true, false },
        { "diagnostic.unencrypted", false, true, false },
        { "factory.classic-toy.v1", false, false, true },
    };

    for (const auto& c : cases)
    {
        Processor p;
        Access::dropRequest (p);
        auto& repository = Access::repository (p);

        if (!c.silentActive)
        {
            ASSERT_TRUE (repository.publish (zep::createToneSampleBank()).wasOk());
        }

        auto* before = repository.acquireActiveForRealtime();
        before->releaseFromRealtimeUse();

        Access::requestBank (p, c.requested);
        Access::update (p);

        auto* after = repository.acquireActiveForRealtime();
        after->releaseFromRealtimeUse();
        const auto silentNow = repository.getActiveBankId() == "unassigned.silent";
        EXPECT_EQ (silentNow, c.expectSilent) << c.requested << (c.silentActive ? " / silent" : " / other");
        EXPECT_EQ (after == before, c.expectSameBank) << c.requested << (c.silentActive ? " / silent" : " / other");
    }
}
} // namespace
