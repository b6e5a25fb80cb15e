/*
 * Drives a whole processor through program selection and checks the resulting program, sample
 * bank, speaker stage, parameters, latency and host notifications. A program is chosen either
 * through setCurrentProgram, which takes effect once messages are pumped, or through
 * activateProgram, called directly with the state lock held. Tests that start from a loaded
 * program wait for the constructor's own request first, as it would otherwise still be on its way.
 * ProgramRequestTestAccess reads and sets internal state, such as the transaction flag, to create
 * situations that timing alone would rarely produce.
 */
#include "content/PresetProfile.h"
#include "engine/ParameterIds.h"
#include "engine/ToneSampleBank.h"
#include "fixtures/ProgramRequestTestAccess.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace
{
using Access = ProgramRequestTestAccess;
using Processor = VelmoraPlinkettAudioProcessor;

constexpr double rate = 48000.0;
constexpr int activationBlockSize = 480;

/** A prepared processor driven the way the framework drives it, with its message loop pumped. */
struct Prepared
{
    Prepared()
    {
        // The layout of no inputs and two outputs, the rate and the block size are set before
        // prepareToPlay, in the order a host uses.
        p.setPlayConfigDetails (0, 2, rate, activationBlockSize);
        p.prepareToPlay (rate, activationBlockSize);
    }

    ~Prepared() { p.releaseResources(); }

    // Renders one block under the callback lock, as a host does. The returned reference is to the
    // one shared buffer, so the next render overwrites it and a peak has to be taken before that.
    juce::AudioBuffer<float>& render (const juce::MidiBuffer& midi = {})
    {
        // processBlock takes a buffer it may change, so it gets a copy and the caller's events
        // stay as they were.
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
    juce::AudioBuffer<float> buffer{ 2, activationBlockSize };
};

// Builds a complete activation from the library just to read its mapping; the processor is not
// involved. A failure marks the test as failed but still returns a mapping, the one of an unfilled
// activation.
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
    // Both start at -1 and stay there when nothing fits, so a test has to check for 0 or more
    // before it activates one.
    int sameMapping = -1, otherMapping = -1;
};

// Needs a loaded program, because the search compares with the current program's project and
// mapping. It depends on the library and the current program only, not on the bank that is
// playing, so it still works after a test has published another bank.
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

        // The checks for a negative value keep the first match in library order, so the same
        // neighbours are found on each run.
        if (same && result.sameMapping < 0)
            result.sameMapping = program;
        else if (!same && result.otherMapping < 0)
            result.otherMapping = program;
    }

    return result;
}

// The largest absolute sample over all channels on a linear scale: the 1.0e-3 used as the
// threshold for sound is -60 dB.
float peakOf (const juce::AudioBuffer<float>& buffer) { return buffer.getMagnitude (0, buffer.getNumSamples()); }

TEST (ProgramActivation, TheFirstFactoryProgramLoadsAfterConstructionAndSounds)
{
    Prepared fixture;
    auto& p = fixture.p;
    // No message has been dispatched yet, so the constructor's program request has not been
    // carried out and the silent bank is still the requested one.
    EXPECT_EQ (Access::requestedBankId (p), "unassigned.silent");
    // Kept for comparing addresses only. The stage it points to is replaced when the program
    // loads, so it must not be dereferenced later.
    const auto* constructedStage = Access::speakerStage (p);
    ASSERT_TRUE (fixture.waitForFirstProgram());

    const auto program = p.getCurrentLibraryProgram();
    EXPECT_EQ (program, p.libraryProgramForHostProgram (0));
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (Access::activeProjectId (p), p.getPresetLibrary().getProgram (program).projectId);
    EXPECT_EQ (Access::repository (p).getActiveBankId(), mappingOf (p.getPresetLibrary(), program).encryptedBankId);
    EXPECT_TRUE (p.getLastActivationError().isEmpty());

    // A second activation built straight from the library gives an independent list to compare
    // with: the unit response first, then the project's responses in their own order.
    zep::PresetProgramActivation fresh;
    ASSERT_TRUE (p.getPresetLibrary().createActivation (program, fresh).wasOk());
    ASSERT_NE (fresh.project, nullptr);
    std::vector<juce::String> expectedIds{ "identity" };

    for (const auto& response : fresh.project->impulseResponses)
        expectedIds.push_back (response.id);

    EXPECT_NE (Access::speakerStage (p), constructedStage) << "the first factory selection builds a new stage";
    EXPECT_EQ (Access::speakerIds (p), expectedIds);
    // The comparison above would also hold for a project without responses, with "identity" on
    // both sides. This shows that a real response is in the list.
    EXPECT_NE (std::find (expectedIds.begin(), expectedIds.end(), "ir.1.c47d8f5607534a6d9075d5a68d4373b3"),
               expectedIds.end());

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    fixture.render (midi);
    auto loudest = 0.0f;

    // Takes the loudest of 40 blocks, so the result does not depend on how fast the note rises or
    // decays.
    for (int block = 0; block < 40; ++block)
        loudest = std::max (loudest, peakOf (fixture.render()));

    EXPECT_GT (loudest, 1.0e-3f) << "the factory program's notes sound";
}

TEST (ProgramActivation, WithoutADeviceTheFirstProgramLoadsAndSoundsOnceADeviceIsChosen)
{
    // An application without an audio device never prepares the processor.
    Processor p;
    // The program loads through the message loop alone; neither prepareToPlay nor an audio
    // callback has run at this point.
    ASSERT_TRUE (zep::test::pumpMessagesUntil ([&p] { return Access::activeProjectId (p).isNotEmpty(); }));
    EXPECT_EQ (p.getCurrentLibraryProgram(), p.libraryProgramForHostProgram (0));
    EXPECT_TRUE (p.getLastActivationError().isEmpty());

    // The speaker responses are listed in the order the speaker parameters count them, the unit
    // response first, before any preparation.
    std::vector<juce::String> stageIds;

    for (const auto& response : p.getSpeakerStage().getImpulseResponses())
        stageIds.push_back (response.id);

    EXPECT_EQ (stageIds, Access::speakerIds (p));
    // front() on an empty vector is undefined, so the test has to stop here if the list is empty.
    ASSERT_FALSE (stageIds.empty());
    EXPECT_EQ (stageIds.front(), "identity");

    // A device chosen later prepares the processor: the loaded program plays.
    p.setPlayConfigDetails (0, 2, rate, activationBlockSize);
    p.prepareToPlay (rate, activationBlockSize);
    juce::AudioBuffer<float> buffer (2, activationBlockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    auto loudest = 0.0f;

    for (int block = 0; block < 40; ++block)
    {
        const juce::ScopedLock lock (p.getCallbackLock());
        p.processBlock (buffer, midi);
        // Without the clear, the same note on would be sent again in each of the 40 blocks.
        midi.clear();
        loudest = std::max (loudest, peakOf (buffer));
    }

    p.releaseResources();
    EXPECT_EQ (p.getCurrentLibraryProgram(), p.libraryProgramForHostProgram (0));
    EXPECT_GT (loudest, 1.0e-3f) << "the program loaded before the device sounds";
}

TEST (ProgramActivation, TwoRequestsBeforeATickActivateOnlyTheSecond)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    // The test uses host programs 1 and 2 in addition to program 0, which is already loaded.
    ASSERT_GE (p.getNumPrograms(), 3);

    // One activation moves this counter by 2. Had both requests been carried out, the difference
    // at the end would be 4.
    const auto before = Access::transactionCounter (p);

    // No message is dispatched between the two calls, so no tick sees the first one.
    p.setCurrentProgram (1);
    p.setCurrentProgram (2);

    ASSERT_TRUE (
        zep::test::pumpMessagesUntil ([&] { return p.getCurrentProgram() == 2 && !p.isProgramRequestPending(); }));
    // The wait above ends as soon as program 2 is in place; the extra 30 ms give a second,
    // unwanted activation time to show up in the counter.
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

    // Valid indices run from 0 to getNumPrograms() - 1, so -1 and getNumPrograms() are the nearest
    // wrong ones on either side. The other two are far outside.
    for (const auto index : { -1, p.getNumPrograms(), p.getNumPrograms() + 100, std::numeric_limits<int>::min() })
    {
        p.setCurrentProgram (index);
        // Checked before any message runs: a bad index is refused in the call itself and not
        // dropped later by a tick.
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
    // The waiting request holds the serial it was given, and this call makes a newer one the
    // latest. The request therefore stops being pending at once, before any message is dispatched.
    p.nextRequestSerial();
    EXPECT_FALSE (p.isProgramRequestPending());
    zep::test::pumpMessagesFor (30);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // Raising the flag by hand stands for a transaction in progress, so the update called directly
    // below has to leave the request alone.
    Access::transactionFlag (p) = 1;
    p.setCurrentProgram (1);
    Access::update (p);
    EXPECT_TRUE (p.isProgramRequestPending()) << "a request taken during a transaction stays";
    EXPECT_EQ (p.getCurrentProgram(), 0);
    Access::transactionFlag (p) = 0;
    EXPECT_TRUE (zep::test::pumpMessagesUntil ([&] { return p.getCurrentProgram() == 1; }));
}

// Follows one processor through both roads. The short road goes first, so the bank noted at the
// start is still the one to compare with when the long road runs.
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
    // Each acquire is paired with a release straight away, so no bank stays marked as in use. The
    // pointer then serves for comparing addresses only.
    auto* bank = Access::repository (p).acquireActiveForRealtime();
    bank->releaseFromRealtimeUse();

    {
        const juce::ScopedLock lock (p.getStateLock());
        const auto counter = Access::transactionCounter (p);
        // The null pointer means that this is no restore, and the serial 0 ties the call to no
        // earlier request. activateProgram expects the caller to hold the state lock, as each
        // direct call in these tests does.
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
        // The current program is now the same-mapping neighbour, whose mapping equals the first
        // program's, so the other neighbour still differs from it and needs the long road.
        ASSERT_TRUE (p.activateProgram (neighbours.otherMapping, true, nullptr, 0).wasOk());
    }

    auto* afterLong = Access::repository (p).acquireActiveForRealtime();
    afterLong->releaseFromRealtimeUse();
    EXPECT_NE (afterLong, bank) << "another mapping commits a new bank";
    EXPECT_EQ (Access::speakerStage (p), stage) << "the same project keeps its speaker stage";
    EXPECT_EQ (Access::speakerIds (p), ids);
    EXPECT_EQ (p.getCurrentLibraryProgram(), neighbours.otherMapping);
}

/** The normalised value of every parameter a program sets, by id. */
std::map<juce::String, float> presetValuesOf (Processor& p)
{
    std::map<juce::String, float> values;

    // Parameters outside this list are left out of the result, so a program may leave them alone
    // without a comparison noticing. Each key has to name a parameter of the tree, because the
    // pointer is used directly.
    for (const auto& key : zep::getPresetAudioKeys())
        values[key.id] = p.getParameterTree().getParameter (key.id)->getValue();

    return values;
}

// Activates each target twice more after scrambling the parameters and compares with a reference
// taken from an undisturbed activation. A value that an activation leaves unwritten, because it
// believes it is already right, would show up as a random one.
TEST (ProgramActivation, EveryRoadWritesThePresetValuesExactlyWhateverWasSetBefore)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    const auto first = p.getCurrentLibraryProgram();
    const auto neighbours = neighboursOf (p);
    const auto silent = p.getPresetLibrary().indexOfProgramId ("builtin.init-silent");
    ASSERT_GE (neighbours.sameMapping, 0);
    ASSERT_GE (neighbours.otherMapping, 0);
    ASSERT_GE (silent, 0);

    // Returns a bool so that the calling test can stop with ASSERT_TRUE, while the EXPECT in here
    // adds the error message. ASSERT itself cannot be used in a lambda that returns a value.
    const auto activate = [&p] (int program)
    {
        const juce::ScopedLock lock (p.getStateLock());
        const auto result = p.activateProgram (program, true, nullptr, 0);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return result.wasOk();
    };

    const struct
    {
        const char* name;
        int program;
    } roads[] = { { "short road", neighbours.sameMapping },
                  { "long road", neighbours.otherMapping },
                  { "road without a project", silent } };
    // The fixed seed gives the same random values on each run, so a failure can be repeated.
    juce::Random random (0x262b49d);

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        ASSERT_TRUE (activate (first));
        ASSERT_TRUE (activate (road.program));
        // The reference: the target activated directly after the first program, with nothing
        // changed in between.
        const auto expected = presetValuesOf (p);

        // A host or the editor sets values (telling every listener), or a value is written
        // without telling anyone; the program then sets its own.
        for (const auto notifying : { true, false })
        {
            // Going back to the first program makes the activation below a change of program
            // again, along the same road as the one that gave the reference.
            ASSERT_TRUE (activate (first));

            // All parameters are scrambled, including any the program does not set; the comparison
            // below covers only those it does.
            for (auto* parameter : p.getParameters())
            {
                if (notifying)
                    parameter->setValueNotifyingHost (random.nextFloat());
                else
                    parameter->setValue (random.nextFloat());
            }

            ASSERT_TRUE (activate (road.program));

            for (const auto& [parameterId, value] : presetValuesOf (p))
            {
                // A discrete parameter has to land on exactly the same step. A continuous one may
                // differ by float rounding, hence the small tolerance.
                if (p.getParameterTree().getParameter (parameterId)->isDiscrete())
                    EXPECT_EQ (value, expected.at (parameterId)) << parameterId << (notifying ? "" : ", not notified");
                else
                    EXPECT_NEAR (value, expected.at (parameterId), 1.0e-6f)
                        << parameterId << (notifying ? "" : ", not notified");
            }
        }
    }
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

    // Together with the block that carried the note on, these give the note about 110 ms to
    // develop before its level is measured.
    for (int block = 0; block < 10; ++block)
        fixture.render();

    const auto held = peakOf (fixture.render());
    // The limit at the end is a fraction of this level, so the test is pointless unless the note
    // is really sounding here.
    ASSERT_GT (held, 1.0e-3f);

    {
        const juce::ScopedLock lock (p.getStateLock());
        ASSERT_TRUE (p.activateProgram (neighbours.sameMapping, true, nullptr, 0).wasOk());
    }

    auto last = 0.0f;

    // Each pass overwrites last, so only the peak of the final block counts, 4 seconds after the
    // change. The release has that long to fall below 1 percent of the held level, which is -40
    // dB. No note off is sent at any point.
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

    // The whole tree as text, so one comparison at the end covers every parameter.
    const auto before = p.getParameterTree().copyState().toXmlString();
    const auto program = p.getCurrentLibraryProgram();

    /** Takes a newer serial while the activation rewrites the parameters. */
    struct Overtaker : juce::AudioProcessorParameter::Listener
    {
        explicit Overtaker (Processor& processor) : owner (processor) {}
        void parameterValueChanged (int, float) override
        {
            // Only the first call takes a serial. The later calls, which include those made while
            // the old values are written back, find done already set.
            if (!done)
                owner.nextRequestSerial();

            done = true;
        }
        void parameterGestureChanged (int, bool) override {}
        Processor& owner;
        bool done = false;
    } overtaker (p);

    // Which parameter the activation changes first is not known, so the listener goes on all of
    // them.
    for (auto* parameter : p.getParameters())
        parameter->addListener (&overtaker);

    juce::Result result = juce::Result::ok();

    {
        const juce::ScopedLock lock (p.getStateLock());
        result = p.activateProgram (neighbours.sameMapping, true, nullptr, 0);
    }

    // overtaker was declared after the fixture and is destroyed before it, so it has to come off
    // every parameter first.
    for (auto* parameter : p.getParameters())
        parameter->removeListener (&overtaker);

    ASSERT_TRUE (overtaker.done) << "the two presets differ in some parameter";
    EXPECT_EQ (result.getErrorMessage(), "Program selection was superseded");
    EXPECT_EQ (p.getLastActivationError(), "Program selection was superseded");
    EXPECT_EQ (p.getCurrentLibraryProgram(), program);
    EXPECT_EQ (Access::transactionFlag (p).load(), 0);
    // One complete activation adds 2, so an odd value would mean that a transaction was opened and
    // not closed.
    EXPECT_EQ (Access::transactionCounter (p) % 2, 0u);
    EXPECT_EQ (p.getParameterTree().copyState().toXmlString(), before);
}

// Tries three refusals in turn: an index one past the end, an open transaction and a serial that
// is not the latest. The lock is held to the end of the test, so no request can interleave with
// them.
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
    // Lowered before the last attempt, which would otherwise be refused for the open transaction
    // and never get as far as the serial.
    Access::transactionFlag (p) = 0;
    EXPECT_EQ (Access::serialCounter (p).load(), serial) << "a refused activation takes no serial";
    EXPECT_EQ (p.getCurrentLibraryProgram(), program);

    // A serial other than 0 has to be the latest one. This one lies 5 ahead of the counter, so the
    // activation is refused although the program itself is valid.
    EXPECT_EQ (p.activateProgram (program, true, nullptr, serial + 5).getErrorMessage(),
               "Program selection was superseded");
}

TEST (ProgramActivation, TheSilentProgramPublishesTheSilentBank)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    // The test has to start from a bank that sounds; otherwise the wait at the end would succeed
    // without any change.
    ASSERT_NE (Access::repository (p).getActiveBankId(), "unassigned.silent");
    const auto silent = p.getPresetLibrary().indexOfProgramId ("builtin.init-silent");
    ASSERT_GE (silent, 0);

    {
        const juce::ScopedLock lock (p.getStateLock());
        ASSERT_TRUE (p.activateProgram (silent, true, nullptr, 0).wasOk());
    }

    EXPECT_TRUE (Access::activeProjectId (p).isEmpty());
    EXPECT_TRUE (Access::selectedSpeakerIrId (p).isEmpty());
    EXPECT_TRUE (Access::selectedFarSpeakerIrId (p).isEmpty());
    EXPECT_EQ (Access::activePresetId (p), "builtin.init-silent");
    EXPECT_EQ (Access::requestedBankId (p), "unassigned.silent");
    EXPECT_EQ (p.getCurrentLibraryProgram(), silent);
    // Activation only records the silent bank as requested and posts an update. No message has run
    // since, so the update is still waiting, and the bank changes only when the loop below
    // dispatches it.
    EXPECT_TRUE (Access::updatePending (p)) << "the reconciliation brings the bank in line";
    EXPECT_TRUE (
        zep::test::pumpMessagesUntil ([&] { return Access::repository (p).getActiveBankId() == "unassigned.silent"; }));
}

// Switches the early cutoff on and then asks for an aligned tick at a chosen time after the last
// one. No messages are pumped in the loop, so the timer cannot tick by itself and spoil the
// result.
TEST (ProgramActivation, AnAlignedTickRunsOnlyWhenHalfAPeriodHasPassedAndKeepsThePeriod)
{
    Prepared fixture;
    auto& p = fixture.p;
    const auto set = [&p] (const char* id, float value)
    {
        auto* parameter = p.getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    set (zep::ParameterIds::earlyCutoffMs, 10.0f);
    set (zep::ParameterIds::retriggerCutoffEnabled, 1.0f);
    const auto period = Access::timerPeriodMs (p);
    ASSERT_EQ (period, 5);

    // With a period of 5 ms the rows stand for 0, 2.45, 2.5 and 6 ms after the last tick. Half a
    // period is 2.5 ms, so the first two are too early, and the third shows that the limit itself
    // already counts.
    const struct
    {
        double sinceTick;
        bool runs;
    } rows[] = { { 0.0, false }, { 0.49 * period, false }, { 0.5 * period, true }, { 1.2 * period, true } };

    for (const auto& row : rows)
    {
        // The tick brings the reported latency up to date: whether it ran shows there.
        set (zep::ParameterIds::earlyCutoffEnabled, 0.0f);
        // This tick settles the latency without the cutoff and renews the time of the last tick.
        // The cutoff may go on only afterwards, so that a changed latency can come from the
        // aligned tick alone.
        Access::tick (p);
        const auto withoutCutoff = p.getLatencySamples();
        set (zep::ParameterIds::earlyCutoffEnabled, 1.0f);

        // The time is worked out from the last tick and passed in, so the test does not have to
        // wait for real time to pass.
        Access::alignTickAt (p, Access::lastTickMs (p) + row.sinceTick);
        EXPECT_EQ (p.getLatencySamples() != withoutCutoff, row.runs) << row.sinceTick;
        EXPECT_TRUE (Access::timerRunning (p));
        EXPECT_EQ (Access::timerPeriodMs (p), period);
    }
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
    // Brings the latency up to date before the listener is added, so changes from the setup are
    // not counted.
    Access::tick (p);
    const auto convolution = Access::convolutionLatency (p);
    EXPECT_EQ (p.getLatencySamples(), convolution);

    p.addListener (&counter);
    set (zep::ParameterIds::retriggerCutoffEnabled, 1.0f);
    set (zep::ParameterIds::earlyCutoffEnabled, 1.0f);
    Access::tick (p);
    // Nothing has changed since the previous tick, so this one must not notify the host again.
    Access::tick (p);
    // The cutoff of 10 ms at 48000 Hz is 480 samples, added to the latency of the convolution.
    EXPECT_EQ (p.getLatencySamples(), convolution + 480);
    EXPECT_EQ (counter.latencyChanges, 1);

    set (zep::ParameterIds::earlyCutoffEnabled, 0.0f);
    Access::tick (p);
    Access::tick (p);
    EXPECT_EQ (p.getLatencySamples(), convolution);
    // The count runs on from above: one notification for switching on and one for switching off.
    EXPECT_EQ (counter.latencyChanges, 2);
    p.removeListener (&counter);
}

// Selects each of the three pitch units in turn, sets a value in that unit and lets a tick bring
// the other two into line. An unprepared processor is enough, because the ticks are called
// directly.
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

    // The mode numbers are cast to StandardPitchInputMode further down, so each has to belong to
    // the parameter named beside it.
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
        // The mode is set before the value, so that the tick takes this value as the source and
        // derives the other two from it.
        auto* mode = tree.getParameter (zep::ParameterIds::standardPitchInputMode);
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) c.mode));
        set (c.selected, c.selectedValue);
        // Read back instead of using the number from the table, because the value passes through
        // the normalised range and may not return exactly the same.
        const auto selected = value (c.selected);

        // The three values may disagree at this point. While the transaction is open the tick must
        // not reconcile them, or it would overwrite values in the middle of being written.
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

        // Turns the selected unit into cents and the cents back into all three units. The
        // parameters have to match these within a tolerance, as their values are rounded on the
        // way through the normalised range.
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

// Ticks twice for each whole cent from -1000 to 1000 and compares the crystal value after the
// first tick with that after the second. If rounding made the two differ, the timer would go on
// writing the parameter and telling its listeners.
TEST (ProgramActivation, WholeCentOffsetsSettleWithoutRewritesEveryTick)
{
    Processor p;
    auto& tree = p.getParameterTree();
    auto* mode = tree.getParameter (zep::ParameterIds::standardPitchInputMode);
    // Mode 0 takes the cents as the source, so the crystal value is a derived one.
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
    // With the tone bank playing, "unassigned.silent" and "diagnostic.unencrypted" both lead to a
    // new silent bank, while "factory.classic-toy.v1" leaves the tone bank in place. When silence
    // is already playing, no id in the table replaces it, not even the factory one.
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
        // The constructor's program request is removed, so the update below has only the bank to
        // deal with.
        Access::dropRequest (p);
        auto& repository = Access::repository (p);

        if (!c.silentActive)
        {
            // The tone bank stands for any bank other than the silent one.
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
        // Comparing the bank itself and not just its id shows whether silence was needlessly
        // published a second time.
        EXPECT_EQ (after == before, c.expectSameBank) << c.requested << (c.silentActive ? " / silent" : " / other");
    }
}

/** Counts what the processor tells the host. */
struct HostNotifications : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // audioProcessorChanged also reports other changes, such as latency, so only those flagged
        // as a program change are counted.
        programChanges += details.programChanged ? 1 : 0;
    }
    int programChanges = 0;
};

// Takes the value in the parameter's own unit, as in -7 for a gain in dB, and sets it through the
// notifying path as a host would. An unknown id fails the test but returns only from this helper.
void setPlain (Processor& p, const char* id, float value)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Arms a restore by hand and lets the message loop carry it out, once with the project still
// active and once with it forgotten. Both roads must keep the parameters; they differ in whether
// the speaker stage is rebuilt.
TEST (ProgramActivation, ARestoreKeepsTheRestoredValuesTellsNoHostAndStoresNoBaseline)
{
    const struct
    {
        const char* name;
        bool projectStillActive;
    } cases[] = {
        { "long road: a restored state names no active project", false },
        { "short road: the project still plays", true },
    };

    for (const auto& c : cases)
    {
        Prepared fixture;
        auto& p = fixture.p;
        ASSERT_TRUE (fixture.waitForFirstProgram()) << c.name;
        const auto target = neighboursOf (p).sameMapping;
        ASSERT_GE (target, 0) << c.name;
        const auto ids = Access::speakerIds (p);
        // The unit response, the far response at index 1 and a near response at the last index
        // have to be three different entries. With three ids the near index is 2.
        ASSERT_GE (ids.size(), 3u) << c.name;
        const auto* stage = Access::speakerStage (p);

        // What the saved state wrote: values of no preset, which the activation must keep.
        const auto nearIndex = (int) ids.size() - 1;
        setPlain (p, zep::ParameterIds::irIndex, (float) nearIndex);
        setPlain (p, zep::ParameterIds::farIrIndex, 1.0f);
        setPlain (p, zep::ParameterIds::masterGainDb, -7.0f);
        setPlain (p, zep::ParameterIds::attackMs, 123.0f);
        // Taken after the four writes, so it holds the values that the activation has to leave
        // alone.
        const auto restored = p.getParameterTree().copyState().toXmlString();
        const auto baseline = Access::baselineXml (p);

        if (!c.projectStillActive)
            Access::forgetActiveProject (p);

        HostNotifications host;
        p.addListener (&host);
        // armRestore accepts only the latest serial, so nothing may take another one between these
        // two calls.
        const auto serial = p.nextRequestSerial();
        ASSERT_TRUE (Access::armRestore (p, serial, target, ids[(std::size_t) nearIndex], ids[1])) << c.name;
        ASSERT_TRUE (zep::test::pumpMessagesUntil (
            [&] { return p.getCurrentLibraryProgram() == target && !p.isProgramRequestPending(); }))
            << c.name << ": " << p.getLastActivationError();
        p.removeListener (&host);

        EXPECT_EQ (p.getParameterTree().copyState().toXmlString(), restored) << c.name;
        EXPECT_EQ (Access::baselineXml (p), baseline) << c.name << ": a restore stores no baseline";
        EXPECT_EQ (host.programChanges, 0) << c.name;
        // A restore that was carried out uses up its record: it is disarmed and its serial goes
        // back to 0.
        EXPECT_FALSE (Access::restoreArmed (p)) << c.name;
        EXPECT_EQ (Access::restoreSerial (p), 0u) << c.name;
        EXPECT_EQ (Access::activeProjectId (p), p.getPresetLibrary().getProgram (target).projectId) << c.name;
        EXPECT_EQ (Access::selectedSpeakerIrId (p), ids[(std::size_t) nearIndex]) << c.name;
        EXPECT_EQ (Access::selectedFarSpeakerIrId (p), ids[1]) << c.name;
        // With the project still active the running stage stays; after the project was forgotten
        // it is built anew, with the same ids in the same order.
        EXPECT_EQ (Access::speakerStage (p) == stage, c.projectStillActive)
            << c.name << ": a project activated again gets a new stage";
        EXPECT_EQ (Access::speakerIds (p), ids) << c.name;
    }
}

TEST (ProgramActivation, AProgramRequestAfterARestoreWinsAndTheRecordIsNeverUsed)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    ASSERT_GE (p.getNumPrograms(), 3);
    setPlain (p, zep::ParameterIds::masterGainDb, -7.0f);

    HostNotifications host;
    p.addListener (&host);
    const auto serial = p.nextRequestSerial();
    ASSERT_TRUE (Access::armRestore (p, serial, p.libraryProgramForHostProgram (1), {}, {}));
    // Takes a newer serial than the armed restore before any message has run, so only program 2 is
    // activated and program 1 never is.
    p.setCurrentProgram (2);
    ASSERT_TRUE (
        zep::test::pumpMessagesUntil ([&] { return p.getCurrentProgram() == 2 && !p.isProgramRequestPending(); }));
    p.removeListener (&host);

    EXPECT_EQ (p.getCurrentLibraryProgram(), p.libraryProgramForHostProgram (2));
    EXPECT_EQ (host.programChanges, 1) << "an ordinary request tells the host";
    EXPECT_NE (p.getParameterTree().getParameter (zep::ParameterIds::masterGainDb)->getValue(),
               p.getParameterTree().getParameter (zep::ParameterIds::masterGainDb)->convertTo0to1 (-7.0f))
        << "the preset's own values, not the restored ones";
    EXPECT_EQ (Access::restoreSerial (p), serial) << "the record waits, unused, for the next restore";

    // A restore whose serial is no longer the latest arms nothing.
    EXPECT_FALSE (Access::armRestore (p, serial, 1, {}, {}));
}

/** Everything a failed activation must leave as it was. */
struct Observed
{
    // Copies what can be seen from outside along with the internal ids and pointers. Two of these,
    // taken before and after an attempt, show whether anything moved.
    explicit Observed (Processor& p)
        : program (p.getCurrentLibraryProgram())
        , hostProgram (p.getCurrentProgram())
        , parameters (p.getParameterTree().copyState().toXmlString())
        , baseline (Access::baselineXml (p))
        , bankId (Access::repository (p).getActiveBankId())
        , stage (Access::speakerStage (p))
        , ids (Access::speakerIds (p))
        , presetId (Access::activePresetId (p))
        , projectId (Access::activeProjectId (p))
        , requestedBankId (Access::requestedBankId (p))
    {
        auto* active = Access::repository (p).acquireActiveForRealtime();
        bank = active;
        active->releaseFromRealtimeUse();
    }

    // The default compares every member, and the stage and the bank by address, so a replacement
    // with equal content counts as a change. A field added below is compared without further work.
    bool operator== (const Observed&) const = default;

    int program, hostProgram;
    juce::String parameters, baseline, bankId;
    const zep::ConvolutionEngine* stage;
    std::vector<juce::String> ids;
    juce::String presetId, projectId, requestedBankId;
    const zep::SampleBank* bank = nullptr;
};

// Each case breaks one precondition, takes a picture of the processor, tries the activation and
// takes a second picture. The host must not be told, because the direct call already returns the
// error to its caller.
TEST (ProgramActivation, FailuresOnEveryRoadLeaveProgramBankStageAndParametersAsTheyWere)
{
    using Setup = std::function<int (Processor&)>;
    const struct
    {
        const char* name;
        Setup setup; // makes the failure happen; returns the program to activate
        bool restoring;
        const char* messageStart;
    } cases[] = {
        { "short road, near response not in the running list",
          [] (Processor& p)
          {
              // Only the unit response is left in the running list, so the near response that the
              // target preset names cannot be found.
              Access::setSpeakerIds (p, { "identity" });
              return neighboursOf (p).sameMapping;
          },
          false,
          "Preset references unavailable speakerIrId: " },
        { "long road, near response not in the running list",
          [] (Processor& p)
          {
              // The same broken list, but the target has another mapping, so the long road runs
              // into it and reports it with a different message.
              Access::setSpeakerIds (p, { "identity" });
              return neighboursOf (p).otherMapping;
          },
          false,
          "Project preset references unavailable speakerIrId: " },
        { "road without a project, near response not in the running list",
          [] (Processor& p)
          {
              // The silent program belongs to no project, and its near response is missing too
              // once the list holds nothing but an unknown id.
              Access::setSpeakerIds (p, { "ir.not-in-any-project" });
              return p.getPresetLibrary().indexOfProgramId ("builtin.init-silent");
          },
          false,
          "Preset references unavailable speakerIrId: " },
        { "short road, another bank plays",
          [] (Processor& p)
          {
              // The short road would keep the playing bank, which is only right while that bank is
              // the one the preset needs. Publishing the tone bank breaks this.
              Access::repository (p).publish (zep::createToneSampleBank());
              return neighboursOf (p).sameMapping;
          },
          false,
          "Active project bank no longer matches the selected preset" },
        { "restore of a program without a project over another mapping",
          [] (Processor& p) { return p.getPresetLibrary().indexOfProgramId ("builtin.init-silent"); },
          true,
          "Restored sample mapping requires a decoded project" },
    };

    for (const auto& c : cases)
    {
        Prepared fixture;
        auto& p = fixture.p;
        ASSERT_TRUE (fixture.waitForFirstProgram()) << c.name;
        const auto program = c.setup (p);
        ASSERT_GE (program, 0) << c.name;
        // Taken after the setup, so the damage done on purpose belongs to the state that must
        // survive.
        const Observed before (p);
        const auto counter = Access::transactionCounter (p);

        HostNotifications host;
        p.addListener (&host);
        VelmoraPlinkettAudioProcessor::RestoreRequest restore;
        // The snapshot holds the values of the running program. Only the restoring case passes it
        // on; the others pass a null pointer.
        restore.snapshot = zep::readParameterSnapshot (p.getParameterTree());
        restore.armed = true;
        juce::Result result = juce::Result::ok();

        {
            const juce::ScopedLock lock (p.getStateLock());
            result = p.activateProgram (program, true, c.restoring ? &restore : nullptr, 0);
        }

        p.removeListener (&host);
        // Only the start is compared, because the messages about a missing response go on with its
        // id.
        EXPECT_TRUE (result.getErrorMessage().startsWith (c.messageStart))
            << c.name << ": " << result.getErrorMessage();
        EXPECT_EQ (p.getLastActivationError(), result.getErrorMessage()) << c.name;
        EXPECT_TRUE (Observed (p) == before) << c.name;
        EXPECT_EQ (Access::transactionFlag (p).load(), 0) << c.name;
        EXPECT_EQ (Access::transactionCounter (p) % 2, 0u) << c.name;
        // A failure may come before a transaction opens, adding 0, or after it, adding 2 once it
        // is closed again.
        EXPECT_LE (Access::transactionCounter (p) - counter, 2u) << c.name;
        EXPECT_EQ (host.programChanges, 0) << c.name;
    }
}

TEST (ProgramActivation, AFailedRequestIsReportedAsAProgramChange)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    const auto program = p.getCurrentLibraryProgram();
    const auto target = neighboursOf (p).sameMapping;
    auto hostProgram = 0;

    // neighboursOf gives a library index, but setCurrentProgram takes a host number, so the
    // matching one is searched for. Without a match the loop stops at getNumPrograms(), which the
    // check below catches.
    while (hostProgram < p.getNumPrograms() && p.libraryProgramForHostProgram (hostProgram) != target)
        ++hostProgram;

    ASSERT_LT (hostProgram, p.getNumPrograms());

    // The short road then finds another bank playing than the preset's.
    Access::repository (p).publish (zep::createToneSampleBank());
    HostNotifications host;
    p.addListener (&host);
    p.setCurrentProgram (hostProgram);
    // Waits for the notification as well as for the request to end, since the two need not come at
    // the same moment.
    ASSERT_TRUE (
        zep::test::pumpMessagesUntil ([&] { return !p.isProgramRequestPending() && host.programChanges > 0; }));
    // Leaves time for a second notification, which the count of exactly 1 would reveal.
    zep::test::pumpMessagesFor (20);
    p.removeListener (&host);

    EXPECT_EQ (host.programChanges, 1);
    EXPECT_EQ (p.getCurrentLibraryProgram(), program) << "the previous program stays";
    EXPECT_EQ (p.getLastActivationError(), "Active project bank no longer matches the selected preset");
}

TEST (ProgramActivation, AnUpdateWaitsForATransactionOnAnotherThreadWithoutRepostingItself)
{
    Prepared fixture;
    auto& p = fixture.p;
    ASSERT_TRUE (fixture.waitForFirstProgram());
    ASSERT_GE (p.getNumPrograms(), 2);

    // The flag is raised by hand in place of another thread's transaction. An update that posted
    // itself again here would keep the message loop busy until that thread was done; the request
    // waits for a tick instead.
    Access::transactionFlag (p) = 1;
    p.setCurrentProgram (1);
    Access::update (p);
    EXPECT_FALSE (Access::updatePending (p)) << "no update is posted while the transaction is open";
    Access::tick (p);
    EXPECT_FALSE (Access::updatePending (p));
    EXPECT_TRUE (p.isProgramRequestPending());

    Access::transactionFlag (p) = 0;
    Access::tick (p);
    // Checked before any message is pumped, so the pending update can only come from the tick
    // above.
    EXPECT_TRUE (Access::updatePending (p)) << "the first tick after the transaction posts it";
    EXPECT_TRUE (zep::test::pumpMessagesUntil ([&] { return p.getCurrentProgram() == 1; }));

    // A reconciliation that met an open transaction is not lost either.
    const auto silent = p.getPresetLibrary().indexOfProgramId ("builtin.init-silent");
    // Changes the requested bank alone, without a program request, so the update has only the
    // reconciliation to do.
    Access::requestBank (p, "unassigned.silent");
    ASSERT_NE (Access::repository (p).getActiveBankId(), "unassigned.silent");
    Access::transactionFlag (p) = 1;
    // Finds the transaction open and leaves the bank as it is. The request stays on record, so the
    // first tick after the flag is lowered can take it up again.
    Access::update (p);
    Access::tick (p);
    EXPECT_FALSE (Access::updatePending (p));
    EXPECT_NE (Access::repository (p).getActiveBankId(), "unassigned.silent");
    Access::transactionFlag (p) = 0;
    Access::tick (p);
    EXPECT_TRUE (
        zep::test::pumpMessagesUntil ([&] { return Access::repository (p).getActiveBankId() == "unassigned.silent"; }));
    EXPECT_NE (p.getCurrentLibraryProgram(), silent) << "only the bank was reconciled";
}

// Calls the commit directly, first with no staged bank, then with a valid one, then with the same
// one again. Bank, stage and id list have to change together or not at all.
TEST (ProgramActivation, TheCommitSwapsNothingUnlessTheStagedBankBecomesActive)
{
    Processor p;
    auto& repository = Access::repository (p);
    const auto* stage = Access::speakerStage (p);
    const auto ids = Access::speakerIds (p);

    auto bank = zep::createToneSampleBank();
    juce::String error;
    // The repository stages only a bank that has been prepared, so this comes before the bank is
    // handed over.
    ASSERT_TRUE (bank->prepareForRealtime (error)) << error;
    zep::SampleBank* staged = nullptr;
    // Ownership moves to the repository; staged only points at the bank and is used to name it in
    // the commit.
    ASSERT_TRUE (repository.stagePreparedForControlThread (std::move (bank), staged).wasOk());

    auto engine = std::make_unique<zep::ConvolutionEngine>();
    const auto* newStage = engine.get();
    std::vector<juce::String> newIds{ "identity", "ir.new" };

    // Without a staged bank nothing can become active, so the caller keeps its new engine and the
    // old stage and ids stay.
    EXPECT_FALSE (Access::commitStaged (p, nullptr, engine, newIds));
    EXPECT_EQ (Access::speakerStage (p), stage);
    EXPECT_EQ (Access::speakerIds (p), ids);
    EXPECT_EQ (engine.get(), newStage);

    ASSERT_TRUE (Access::commitStaged (p, staged, engine, newIds));
    EXPECT_EQ (Access::speakerStage (p), newStage);
    EXPECT_EQ (Access::speakerIds (p), (std::vector<juce::String>{ "identity", "ir.new" }));
    EXPECT_EQ (engine.get(), stage) << "the replaced stage comes back to be destroyed outside the lock";
    // The id list is exchanged just like the engine: the caller now holds the old ids and the
    // processor the new ones.
    EXPECT_EQ (newIds, ids);
    auto* active = repository.acquireActiveForRealtime();
    EXPECT_EQ (active, staged);
    active->releaseFromRealtimeUse();

    std::unique_ptr<zep::ConvolutionEngine> none;
    // The bank is already active and no longer staged, so a second commit is refused, and the
    // empty engine does not replace the stage.
    EXPECT_FALSE (Access::commitStaged (p, staged, none, newIds)) << "a bank commits once";
}
} // namespace
