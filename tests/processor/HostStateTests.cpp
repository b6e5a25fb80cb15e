/*
 * Saves and restores the processor's host state and checks the results in the live parameters, the
 * baseline, the record of preset and speakers, and the cached state bytes. Helpers build states of
 * the present or an older schema as value trees, which tests alter and hand over as bytes. A
 * restore sets the parameters at once, while the project loads later on the message loop, so tests
 * that need it pump messages first. Refusals are checked by comparing fingerprints. The last tests
 * hold the state lock or the transaction flag while saves and restores run.
 */
#include "content/PresetProfile.h"
#include "engine/OutputSampleRateParameter.h"
#include "engine/ParameterIds.h"
#include "fixtures/ProcessorTestAccess.h"
#include "processor/HostStateIds.h"
#include "processor/ParameterTreeTestSupport.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
using Access = VelmoraPlinkettAudioProcessorTestAccess;
using Processor = VelmoraPlinkettAudioProcessor;
using zep::test::parameterChild;
namespace Ids = zep::HostStateIds;
namespace ParameterIds = zep::ParameterIds;

// The pair that states from the single-speaker time receive on restore. The factory project tests
// tie these two ids to the responses named "1" and "1f".
const char* const defaultNearId = "ir.1.c47d8f5607534a6d9075d5a68d4373b3";
const char* const defaultFarId = "ir.1f.9b0951d6f4834d2db13a0bf36d5d2f79";
// 8 x 1024 x 1024 bytes, the largest state the reader takes; one byte more is refused.
constexpr int maximumStateBytes = 8388608;

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

// Saving is not a pure read: getStateInformation also puts the written bytes in the state cache.
// Where a test compares fingerprints, a call to this function in between can change the cache
// part.
juce::ValueTree stateOf (Processor& p)
{
    juce::MemoryBlock bytes;
    p.getStateInformation (bytes);
    return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
}

/** Restores the bytes; true when the processor took them (its cache then holds them). */
bool restore (Processor& p, const juce::MemoryBlock& bytes)
{
    p.setStateInformation (bytes.getData(), (int) bytes.getSize());
    // setStateInformation returns nothing, so the cache serves as the answer. If the cache already
    // held the same bytes, the result is true in either case, and the test must look at the values
    // as well.
    return Access::stateCache (p) == bytes;
}

bool restore (Processor& p, const juce::ValueTree& state) { return restore (p, bytesOf (state)); }

// The 15 decimal places keep gains from being rounded on their way through the text; one test
// compares a restored gain with the original for equality.
juce::String jsonText (const juce::var& json) { return juce::JSON::toString (json, false, 15); }

double storedValue (const juce::ValueTree& parameters, const char* parameterId)
{
    return (double) parameterChild (parameters, parameterId).getProperty ("value");
}

// Reads the value in the parameter's own unit, such as 12 voices or 5656.85 Hz, not the normalised
// 0 to 1. The id must exist, as the pointer isn't checked.
float liveValue (Processor& p, const char* parameterId)
{
    return p.getParameterTree().getRawParameterValue (parameterId)->load();
}

// setValueNotifyingHost expects a normalised value, hence the conversion. It tells the listeners
// too, so the parameter tree learns of the change as it does from a host.
void setLiveValue (Processor& p, const char* parameterId, float value)
{
    auto* parameter = p.getParameterTree().getParameter (parameterId);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Both trees hold the same parameters with the same values, in whatever order; a value may have
    gone through the parameter's float.
*/
void expectSameValues (const juce::ValueTree& actual, const juce::ValueTree& expected)
{
    // An ASSERT in a helper leaves only the helper; the calling test goes on after the failure is
    // recorded.
    ASSERT_TRUE (actual.isValid());
    ASSERT_EQ (actual.getNumChildren(), expected.getNumChildren());

    for (const auto& child : expected)
    {
        const auto parameterId = child.getProperty ("id").toString();
        const auto found = parameterChild (actual, parameterId);
        ASSERT_TRUE (found.isValid()) << parameterId;
        const auto value = (double) child.getProperty ("value");
        // The tolerance grows with the value, because a float's rounding does: 0.5 may differ by
        // 0.000001, and 50000 by 0.05. For values below 1 it stays at 0.000001 and doesn't shrink
        // to zero.
        EXPECT_NEAR ((double) found.getProperty ("value"), value, 1.0e-6 * std::max (1.0, std::abs (value)))
            << parameterId;
    }
}

/** Everything a refused state must leave as it was. */
struct Fingerprint
{
    juce::String parameters, baseline, record;
    juce::MemoryBlock cache;
    // The two counters catch a refusal that ended with the old values but still moved a request or
    // a transaction forward on the way.
    std::uint32_t serial = 0;
    std::uint64_t transactions = 0;
    bool restoreArmed = false, requestPending = false;
    int program = 0, hostProgram = 0;

    // The defaulted comparison takes in each member, so a field added above is compared without
    // further work, provided fingerprintOf fills it.
    bool operator== (const Fingerprint&) const = default;
};

Fingerprint fingerprintOf (Processor& p)
{
    // Reads through the access class and the parameter tree and never calls getStateInformation,
    // which would overwrite the cache that is being recorded.
    const auto record = Access::record (p);
    Fingerprint f;
    f.parameters = p.getParameterTree().copyState().toXmlString();
    f.baseline = Access::baseline (p).toXmlString();
    f.record =
        juce::StringArray (std::initializer_list<juce::String>{ record.activePresetId,
                                                                record.activeProjectId,
                                                                record.requestedProjectId,
                                                                record.nearId,
                                                                record.farId,
                                                                record.requestedBankId,
                                                                record.presetJson,
                                                                juce::String (record.sourceRevision),
                                                                jsonText (zep::sampleMappingToJson (record.mapping)) })
            .joinIntoString ("|");
    f.cache = Access::stateCache (p);
    f.serial = Access::latestSerial (p);
    f.transactions = Access::transactionCounter (p).load();
    f.restoreArmed = Access::restoreRequest (p).armed;
    f.requestPending = p.isProgramRequestPending();
    f.program = p.getCurrentLibraryProgram();
    f.hostProgram = Access::currentHostProgram (p).load();
    return f;
}

/** A state of the present version for a factory program, as the writer stores it right after the
    program was selected, with the given parameters and the same baseline.
*/
juce::ValueTree factoryState (Processor& p, int program, const juce::ValueTree& parameters)
{
    const auto& library = p.getPresetLibrary();
    const auto info = library.getProgram (program);
    const auto profile = library.getProfile (program);

    juce::ValueTree state (Ids::stateType);
    // The version is the present one whatever parameter tree is passed. A caller with an older
    // tree must set its own version afterwards, or the reader would take the old tree for a
    // present one and refuse it.
    state.setProperty (Ids::schemaVersion, 32, nullptr);
    state.setProperty (Ids::currentProgram, program, nullptr);
    state.setProperty (Ids::hostProgram, 0, nullptr);
    state.setProperty (Ids::currentProgramId, info.programId, nullptr);
    state.setProperty (Ids::activePresetId, info.programId, nullptr);
    state.setProperty (Ids::requestedProjectId, info.projectId, nullptr);
    state.setProperty (Ids::requestedBankId, profile.sampleMapping.encryptedBankId, nullptr);
    state.setProperty (Ids::requestedMappingJson, jsonText (zep::sampleMappingToJson (profile.sampleMapping)), nullptr);
    state.setProperty (Ids::activePresetJson, jsonText (profile.toJson()), nullptr);
    state.setProperty (Ids::selectedSpeakerIrId, profile.speakerIrId, nullptr);
    state.setProperty (Ids::selectedFarSpeakerIrId, profile.farSpeakerIrId, nullptr);
    // A value tree node can have only one parent, so the parameters and the baseline each need a
    // copy of their own.
    state.appendChild (parameters.createCopy(), nullptr);
    juce::ValueTree presetEdit (Ids::presetEditType);
    presetEdit.appendChild (parameters.createCopy(), nullptr);
    state.appendChild (presetEdit, nullptr);
    return state;
}

/** A state of the given schema version for no program: the parameters as that version stored
    them, the silent bank.
*/
juce::ValueTree stateOfVersion (Processor& p, int version)
{
    juce::ValueTree state (Ids::stateType);
    state.setProperty (Ids::schemaVersion, version, nullptr);
    // With no program id, no mapping and no presetEdit child, such a state requests no program,
    // plays the silent bank and takes its own parameters as the baseline.
    state.appendChild (zep::test::defaultTreeOfVersion (p.getParameterTree(), version), nullptr);
    return state;
}

// The returned tree shares its node with the state, so setting a property on it changes the state
// itself. The tests rely on this when they edit a stored value through parametersOf or baselineOf.
juce::ValueTree parametersOf (const juce::ValueTree& state) { return state.getChildWithName (Ids::parametersType); }
juce::ValueTree baselineOf (const juce::ValueTree& state)
{
    return state.getChildWithName (Ids::presetEditType).getChildWithName (Ids::parametersType);
}

/** Sets one stored value in every parameter tree of the state (parameters and baseline). */
void setStoredEverywhere (juce::ValueTree& state, const char* parameterId, const juce::var& value)
{
    // States built by stateOfVersion have no baseline. The lookup then gives an invalid tree,
    // which is skipped.
    for (auto tree : { parametersOf (state), baselineOf (state) })
        if (tree.isValid())
            parameterChild (tree, parameterId).setProperty ("value", value, nullptr);
}

int factoryProgram (Processor& p) { return p.libraryProgramForHostProgram (0); }

int programWithId (Processor& p, const char* programId)
{
    // An unknown id is reported here, but the negative index is still returned, as EXPECT doesn't
    // stop the test.
    const auto program = p.getPresetLibrary().indexOfProgramId (programId);
    EXPECT_GE (program, 0) << programId;
    return program;
}

// The project is loaded by an update on the message loop, so waiting without pumping messages
// would never see it. activeProjectId stays empty until the project plays.
bool waitForProject (Processor& p)
{
    return zep::test::pumpMessagesUntil ([&p] { return Access::record (p).activeProjectId.isNotEmpty(); }, 20000);
}

//==============================================================================
TEST (HostState, ARoundTripRestoresParametersProgramAndBaseline)
{
    Processor saved;
    ASSERT_TRUE (waitForProject (saved));
    // The edits come after the project has loaded. The program sets parameters when it is
    // activated, and edits made earlier could be overwritten by it.
    setLiveValue (saved, ParameterIds::polyphony, 12.0f);
    setLiveValue (saved, ParameterIds::irWet, 0.5f);

    juce::MemoryBlock bytes;
    saved.getStateInformation (bytes);
    EXPECT_EQ (Access::stateCache (saved), bytes) << "the writer keeps what it wrote";

    Processor restored;
    ASSERT_TRUE (restore (restored, bytes));
    const auto savedParameters = saved.getParameterTree().copyState();
    expectSameValues (restored.getParameterTree().copyState(), savedParameters);
    expectSameValues (Access::baseline (restored), Access::baseline (saved));
    EXPECT_NE (storedValue (Access::baseline (restored), ParameterIds::polyphony), 12.0)
        << "the baseline is the preset's, not the edited values";
    EXPECT_EQ (restored.getCurrentLibraryProgram(), saved.getCurrentLibraryProgram());
    EXPECT_EQ (restored.getCurrentProgram(), saved.getCurrentProgram());
    EXPECT_TRUE (Access::restoreRequest (restored).armed);
    // The armed request must carry the newest serial, which ties it to this restore and not to the
    // request that the constructor placed.
    EXPECT_EQ (Access::restoreRequest (restored).serial, Access::latestSerial (restored));
    EXPECT_TRUE (restored.isProgramRequestPending());
    EXPECT_TRUE (Access::record (restored).activeProjectId.isEmpty()) << "the project loads again";

    // The update reloads the program's project and speakers and keeps the restored values.
    ASSERT_TRUE (waitForProject (restored));
    EXPECT_TRUE (restored.getLastActivationError().isEmpty()) << restored.getLastActivationError();
    expectSameValues (restored.getParameterTree().copyState(), savedParameters);
    expectSameValues (Access::baseline (restored), Access::baseline (saved));
    EXPECT_EQ (Access::speakerIds (restored), Access::speakerIds (saved));
    EXPECT_EQ (Access::repository (restored).getActiveBankId(), Access::repository (saved).getActiveBankId());

    // The two processors are compared only now that both projects play, since the active project
    // and the loaded bank are known only then. Each is saved afresh, so the properties come from
    // the writer and not from the restored bytes.
    const auto first = stateOf (saved), second = stateOf (restored);

    for (const auto* property : { Ids::currentProgram,
                                  Ids::hostProgram,
                                  Ids::currentProgramId,
                                  Ids::activePresetId,
                                  Ids::activeProjectId,
                                  Ids::activeProjectSourceRevision,
                                  Ids::requestedBankId,
                                  Ids::loadedBankId,
                                  Ids::requestedMappingJson,
                                  Ids::selectedSpeakerIrId,
                                  Ids::selectedFarSpeakerIrId })
        EXPECT_EQ (second.getProperty (property), first.getProperty (property)) << property;
}

/** Every parameter's normalised value, in host order. */
std::vector<float> normalisedValues (Processor& p)
{
    std::vector<float> values;

    for (auto* parameter : p.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

/** Continuous values within 1e-6 of the expected ones, toggles, choices and whole numbers on the
    same step.
*/
void expectNormalisedValues (Processor& p, const std::vector<float>& expected)
{
    const auto& parameters = p.getParameters();
    ASSERT_EQ ((std::size_t) parameters.size(), expected.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        const auto wanted = expected[(std::size_t) i];

        // A discrete parameter must land on exactly the same step, as a small deviation would mean
        // another choice. Continuous ones may lose a little in the conversion to their own unit
        // and back.
        if (parameter->isDiscrete())
            EXPECT_EQ (parameter->getValue(), wanted) << parameter->getName (64);
        else
            EXPECT_NEAR (parameter->getValue(), wanted, 1.0e-6f) << parameter->getName (64);
    }
}

/** Sets every parameter to a random normalised value, as a host or the editor does (telling every
    listener) or as a value written without telling anyone.
*/
void setRandomValues (Processor& p, juce::Random& random, bool notifying)
{
    for (auto* parameter : p.getParameters())
    {
        const auto value = random.nextFloat();

        if (notifying)
            parameter->setValueNotifyingHost (value);
        else
            parameter->setValue (value);
    }
}

TEST (HostState, EveryParameterReadsTheRestoredValueWhateverWasSetBefore)
{
    Processor p;
    ASSERT_TRUE (waitForProject (p));
    juce::MemoryBlock bytes;
    p.getStateInformation (bytes);
    const auto saved = normalisedValues (p);
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    juce::Random random (0x262b49d);

    // setValue without notification tells no listener, so the parameter tree may still hold the
    // saved value while the parameter holds a random one. A restore that wrote only where the tree
    // differs would pass the first round and fail the second.
    for (const auto notifying : { true, false })
    {
        SCOPED_TRACE (notifying ? "set notifying the host" : "set without notifying");
        setRandomValues (p, random, notifying);
        ASSERT_TRUE (restore (p, bytes));
        // This is checked before any message is pumped: the values must be in place as soon as the
        // restore returns, because a host may read them at once.
        expectNormalisedValues (p, saved);

        // The restored program then reloads and keeps them.
        ASSERT_TRUE (waitForProject (p));
        expectNormalisedValues (p, saved);
    }
}

/** Runs the message loop until no program request waits and the program's project plays. */
bool settle (Processor& p)
{
    return zep::test::pumpMessagesUntil (
        [&p] { return !p.isProgramRequestPending() && Access::record (p).activeProjectId.isNotEmpty(); }, 20000);
}

TEST (HostState, AProgramRequestWaitingAtASaveOrARestoreNeverOverwritesTheRestoredValues)
{
    // A host selects a program and, before the update carries it out, saves or restores a state;
    // it then reads the parameters, sets others and restores what it saved. Whatever the message
    // loop runs in between, the parameters come back as the host read them.
    struct Case
    {
        const char* name;
        bool selectBeforeSave, saveOnHostThread;
    };

    for (const auto& c : { Case{ "a save while a program waits", true, false },
                           Case{ "a save from a host thread while a program waits", true, true },
                           Case{ "a restore while a program waits", false, false } })
    {
        SCOPED_TRACE (c.name);
        Processor p;
        ASSERT_TRUE (settle (p));
        const auto before = normalisedValues (p);
        // The remainder wraps from the last program to the first, so this is a different program
        // as long as there are at least two.
        const auto otherProgram = (p.getCurrentProgram() + 1) % p.getNumPrograms();
        juce::MemoryBlock bytes;
        juce::Random random (0x5e2c4de);

        if (c.selectBeforeSave)
        {
            p.setCurrentProgram (otherProgram);
            ASSERT_TRUE (p.isProgramRequestPending());

            if (c.saveOnHostThread)
            {
                // The host's thread begins its save before the message loop runs again, and the
                // loop then runs on while it saves.
                std::atomic<bool> saved{ false };
                std::thread host (
                    [&]
                    {
                        p.getStateInformation (bytes);
                        saved = true;
                    });
                // Gives the host thread time to enter its save before messages are dispatched, so
                // that the save meets a program that is still waiting.
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                // The loop has to run while the host thread saves, because the save may depend on
                // work done on the message thread. A plain join here could block both threads.
                const auto returned = zep::test::pumpMessagesUntil ([&saved] { return saved.load(); }, 20000);
                // The join comes before the assertion: a failed ASSERT leaves the test, and
                // destroying a thread that is still joinable ends the program.
                host.join();
                ASSERT_TRUE (returned);
            }
            else
            {
                p.getStateInformation (bytes);
            }

            ASSERT_TRUE (settle (p));
            // Without a difference between the two programs, the comparison after the restore
            // couldn't tell which of them had been saved.
            ASSERT_NE (normalisedValues (p), before) << "the selected program changes the parameters";
        }
        else
        {
            p.getStateInformation (bytes);
            p.setCurrentProgram (otherProgram);
            ASSERT_TRUE (p.isProgramRequestPending());
        }

        // When the program was selected before the save, these are the new program's values, so
        // the saved state must describe that program and not the one before it. In the last case
        // the selected program hasn't been carried out yet, and these are still the values that
        // were saved.
        const auto read = normalisedValues (p);
        setRandomValues (p, random, true);
        ASSERT_TRUE (restore (p, bytes));
        expectNormalisedValues (p, read);

        ASSERT_TRUE (settle (p));
        // Runs the loop a little longer after everything has settled, to catch a late update that
        // would put the selected program's values over the restored ones.
        zep::test::pumpMessagesFor (50);
        expectNormalisedValues (p, read);
        EXPECT_EQ (
            stateOf (p).getProperty (Ids::currentProgramId),
            juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()).getProperty (Ids::currentProgramId));
    }
}

TEST (HostState, TheWriterClampsTheHostProgramAndNamesTheSelectedSpeakers)
{
    Processor p;
    const auto program = factoryProgram (p);
    auto state = factoryState (p, program, p.getParameterTree().copyState());
    // Index 1 is used so that the written id can't come from a writer that falls back to the start
    // of the list.
    const auto nearId = p.getPresetLibrary().speakerIrIdAt (program, 1);
    state.setProperty (Ids::selectedSpeakerIrId, nearId, nullptr);
    ASSERT_TRUE (restore (p, state));

    // The requested project is not playing yet: the program's own list names the speakers.
    auto written = stateOf (p);
    EXPECT_EQ (written.getProperty (Ids::selectedSpeakerIrId).toString(), nearId);
    setLiveValue (p, ParameterIds::irIndex, 15.0f);
    EXPECT_EQ (stateOf (p).getProperty (Ids::selectedSpeakerIrId).toString(),
               p.getPresetLibrary().speakerIrIdAt (program, 1000))
        << "an index beyond the list names its last response";

    // Once it plays, the running speaker stage's list names them.
    ASSERT_TRUE (waitForProject (p));
    // Only the far index changes here. The near index still holds the 15 set above, which is why
    // the near id must again be the last one in the list.
    setLiveValue (p, ParameterIds::farIrIndex, 1.0f);
    written = stateOf (p);
    EXPECT_EQ (written.getProperty (Ids::selectedSpeakerIrId).toString(), Access::speakerIds (p).back());
    EXPECT_EQ (written.getProperty (Ids::selectedFarSpeakerIrId).toString(), Access::speakerIds (p)[1]);

    const auto count = p.getNumPrograms();

    for (const auto& [hostProgram, expected] : { std::pair{ 1000, count - 1 }, std::pair{ -5, 0 } })
    {
        // Writes the stored number directly, without setCurrentProgram, so that the writer itself
        // has to bring it into range: 1000 becomes count - 1 and -5 becomes 0.
        Access::currentHostProgram (p) = hostProgram;
        EXPECT_EQ ((int) stateOf (p).getProperty (Ids::hostProgram), expected) << hostProgram;
    }
}

TEST (HostState, SizeLimits)
{
    Processor p;

    // A valid state padded with a property the reader ignores, to exactly the given size.
    const auto paddedState = [&p] (std::size_t size)
    {
        auto state = stateOf (p);
        parameterChild (parametersOf (state), ParameterIds::polyphony).setProperty ("value", 7, nullptr);
        auto length = (int) size;

        // The first round pads with size characters and so overshoots by the rest of the tree, say
        // H bytes. The correction gives size - H, which fits in the second round. Further rounds
        // are needed only if the stored length of the string itself takes a different number of
        // bytes after the correction.
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            state.setProperty ("padding", juce::String::repeatedString ("x", std::max (0, length)), nullptr);
            length += (int) size - (int) bytesOf (state).getSize();
        }

        auto bytes = bytesOf (state);
        EXPECT_EQ (bytes.getSize(), size);
        return bytes;
    };

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool read;
    } cases[] = {
        { "exactly 8 MiB", paddedState (maximumStateBytes), true },
        { "8 MiB and one byte", paddedState (maximumStateBytes + 1), false },
    };

    for (const auto& c : cases)
    {
        Processor fresh;
        EXPECT_EQ (restore (fresh, c.bytes), c.read) << c.name;
        // The value 7 in the padded state works as a marker: it must reach the parameter in the
        // accepted case and must not in the refused one.
        EXPECT_EQ (liveValue (fresh, ParameterIds::polyphony) == 7.0f, c.read) << c.name;
    }

    const auto before = fingerprintOf (p);
    // This save writes the cache after the fingerprint was taken. The comparison still holds
    // because paddedState has already saved the same unchanged processor, so the cache gets the
    // same contents again.
    const auto valid = bytesOf (stateOf (p));
    p.setStateInformation (valid.getData(), 0);
    p.setStateInformation (nullptr, (int) valid.getSize());
    p.setStateInformation (valid.getData(), -1);
    EXPECT_TRUE (fingerprintOf (p) == before) << "empty, null and negative sizes are ignored";
}

TEST (HostState, EverySchemaVersionUpToThePresentIsRead)
{
    Processor p;

    for (int version = 0; version <= 32; ++version)
    {
        SCOPED_TRACE (version);
        // A new processor for each version keeps values from an earlier round from hiding a
        // parameter that the migration failed to set.
        Processor fresh;
        auto state = stateOfVersion (fresh, version);
        parameterChild (parametersOf (state), ParameterIds::polyphony).setProperty ("value", 9, nullptr);
        ASSERT_TRUE (restore (fresh, state));
        EXPECT_EQ (liveValue (fresh, ParameterIds::polyphony), 9.0f);
        // The state has no presetEdit, so the migrated parameters must become the baseline too;
        // otherwise an old state would open as modified.
        expectSameValues (Access::baseline (fresh), fresh.getParameterTree().copyState());
    }

    auto unversioned = stateOfVersion (p, 0);
    unversioned.removeProperty (Ids::schemaVersion, nullptr);
    EXPECT_TRUE (restore (p, unversioned)) << "a state without a version is read as version 0";

    auto claimedPresent = stateOfVersion (p, 0);
    // The tree still has the shape of version 0, but the number says that no migration is needed.
    // The reader goes by the number, finds a parameter tree that doesn't fit the present version
    // and refuses it.
    claimedPresent.setProperty (Ids::schemaVersion, 32, nullptr);
    EXPECT_FALSE (restore (p, claimedPresent)) << "the version decides the migration";

    auto future = stateOfVersion (p, 32);
    future.setProperty (Ids::schemaVersion, 33, nullptr);
    EXPECT_FALSE (restore (p, future));
}

TEST (HostState, ALegacyStateWhoseFilterEnvelopeSpreadsTheCutoffOffItsGridIsRead)
{
    // Version 27 stored one cutoff; with the filter envelope on, a minimum of 25 % spreads to
    // 2^2.5 x 1000 Hz = 5656.854 Hz, between two steps of the minimum cutoff's 0.01 Hz grid.
    Processor p;
    auto state = stateOfVersion (p, 27);
    auto parameters = parametersOf (state);

    for (const auto& [parameterId, value] : { std::pair{ ParameterIds::filterCutoffHz, 1000.0 },
                                              { ParameterIds::filterVelocityMinimumPercent, 25.0 },
                                              { ParameterIds::filterEnvelopeEnabled, 1.0 } })
        parameterChild (parameters, parameterId).setProperty ("value", value, nullptr);

    ASSERT_TRUE (restore (p, state));
    // The tolerance tells the snapped value from the raw one: 5656.854 is 0.004 away from 5656.85
    // and would fail, while the rounding of a float at this size is below 0.001.
    EXPECT_NEAR (liveValue (p, ParameterIds::filterMinimumCutoffHz), 5656.85f, 1.0e-3f);
    EXPECT_FLOAT_EQ (liveValue (p, ParameterIds::filterMaximumCutoffHz), 50000.0f);
    EXPECT_EQ (liveValue (p, ParameterIds::filterEnvelopeEnabled), 1.0f);
}

TEST (HostState, RefusedStatesChangeNothing)
{
    using Make = std::function<juce::MemoryBlock (Processor&)>;

    // Wraps a change so that each case starts from a complete, valid factory state and differs
    // from it only by that change. The bytes are made later, when the loop passes in its
    // processor.
    const auto changed = [] (std::function<void (Processor&, juce::ValueTree&)> change) -> Make
    {
        return [change] (Processor& p)
        {
            auto state = factoryState (p, factoryProgram (p), p.getParameterTree().copyState());
            change (p, state);
            return bytesOf (state);
        };
    };

    // Alters a copy of the factory mapping, so the text stays readable JSON with valid contents
    // except for the one changed field. This separates the validation case from the case of
    // unreadable text.
    const auto mappingJson = [] (Processor& p, std::function<void (zep::SampleMappingConfiguration&)> change)
    {
        auto mapping = p.getPresetLibrary().getProfile (factoryProgram (p)).sampleMapping;
        change (mapping);
        return jsonText (zep::sampleMappingToJson (mapping));
    };

    const struct
    {
        const char* name;
        Make bytes;
    } cases[] = {
        { "not a value tree", [] (Processor&) { return juce::MemoryBlock ("not a state", 11); } },
        { "another root type",
          [] (Processor& p)
          {
              juce::ValueTree other ("OTHER_STATE");
              other.copyPropertiesAndChildrenFrom (
                  factoryState (p, factoryProgram (p), p.getParameterTree().copyState()), nullptr);
              return bytesOf (other);
          } },
        { "schema 33",
          changed ([] (Processor&, juce::ValueTree& s) { s.setProperty (Ids::schemaVersion, 33, nullptr); }) },
        { "mapping text is not JSON",
          changed ([] (Processor&, juce::ValueTree& s)
                   { s.setProperty (Ids::requestedMappingJson, "{ regions", nullptr); }) },
        { "mapping plays another bank than requested",
          changed (
              [] (Processor&, juce::ValueTree& s)
              {
                  // Without the preset's JSON, the factory mapping cannot replace the stored one.
                  s.setProperty (Ids::activePresetJson, "", nullptr);
                  // The mapping still names the factory bank, so changing only the requested bank
                  // makes the two disagree.
                  s.setProperty (Ids::requestedBankId, "bank.other", nullptr);
              }) },
        { "mapping fails validation",
          changed (
              [mappingJson] (Processor& p, juce::ValueTree& s)
              {
                  // MIDI keys end at 127, so a region that starts at 128 is out of range.
                  s.setProperty (Ids::requestedMappingJson,
                                 mappingJson (p, [] (auto& m) { m.regions.front().keyLow = 128; }),
                                 nullptr);
              }) },
        { "two parameter trees",
          changed ([] (Processor&, juce::ValueTree& s) { s.appendChild (parametersOf (s).createCopy(), nullptr); }) },
        { "no parameter tree",
          changed ([] (Processor&, juce::ValueTree& s) { s.removeChild (parametersOf (s), nullptr); }) },
        { "a parameter out of range",
          changed (
              [] (Processor&, juce::ValueTree& s)
              { parameterChild (parametersOf (s), ParameterIds::polyphony).setProperty ("value", 100000, nullptr); }) },
        { "a baseline missing a parameter",
          changed (
              [] (Processor&, juce::ValueTree& s)
              { baselineOf (s).removeChild (parameterChild (baselineOf (s), ParameterIds::polyphony), nullptr); }) },
        { "an unknown near speaker response",
          changed ([] (Processor&, juce::ValueTree& s)
                   { s.setProperty (Ids::selectedSpeakerIrId, "ir.none", nullptr); }) },
        { "an unknown far speaker response",
          changed ([] (Processor&, juce::ValueTree& s)
                   { s.setProperty (Ids::selectedFarSpeakerIrId, "ir.none", nullptr); }) },
    };

    Processor p;

    for (const auto& c : cases)
    {
        // The bytes are built before the fingerprint is taken, so nothing done to build them can
        // count as a change made by the refused state.
        const auto bytes = c.bytes (p);
        const auto before = fingerprintOf (p);
        EXPECT_FALSE (restore (p, bytes)) << c.name;
        EXPECT_TRUE (fingerprintOf (p) == before) << c.name;
    }
}

TEST (HostState, AdversarialBlobsAreRefusedWithoutHarm)
{
    Processor p;

    // Writes the type name and then the raw bytes as given, which allows contents that ValueTree
    // itself would never write. The default type is the expected one, so a refusal isn't due to
    // the root name.
    const auto tree = [] (std::initializer_list<int> bytes, const char* type = "ZEP_STATE")
    {
        juce::MemoryOutputStream stream;
        stream.writeString (type);

        for (const auto byte : bytes)
            stream.writeByte ((char) byte);

        return stream.getMemoryBlock();
    };

    // About 1.6 million trees nested in each other: a reader that recurses per level overflows
    // the stack long before the end.
    juce::MemoryOutputStream nested;
    nested.writeString ("ZEP_STATE");
    nested.write ("\0\1\1", 3);

    // Each round adds 5 bytes and the loop ends within 8 bytes of the limit, so the blob stays
    // below the maximum size. It is therefore refused for its nesting and not for its length.
    while (nested.getDataSize() < (size_t) maximumStateBytes - 8)
        nested.write ("A\0\0\1\1", 5);

    const auto deepJson = juce::String::repeatedString ("[", 200000);
    // The state is valid apart from the nested text, so the refusal comes from the depth of the
    // mapping JSON alone.
    auto deepMapping = stateOf (p);
    deepMapping.setProperty (Ids::requestedMappingJson, deepJson, nullptr);

    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] = {
        { "deeply nested trees", nested.getMemoryBlock() },
        { "two thousand million children", tree ({ 0, 4, 0xff, 0xff, 0xff, 0x7f }) },
        { "a binary value of two thousand million bytes", tree ({ 1, 1, 'x', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8, 1, 2 }) },
        { "deeply nested mapping JSON", bytesOf (deepMapping) },
    };

    for (const auto& c : cases)
    {
        const auto before = fingerprintOf (p);
        EXPECT_FALSE (restore (p, c.bytes)) << c.name;
        EXPECT_TRUE (fingerprintOf (p) == before) << c.name;
    }

    // A preset JSON that cannot be read is no preset; the rest of the state still restores.
    auto deepPreset = stateOf (p);
    // The same text that makes a state unreadable as a mapping is tolerated as a preset. The
    // mapping is needed to play, while the preset JSON can be missing.
    deepPreset.setProperty (Ids::activePresetJson, deepJson, nullptr);
    EXPECT_TRUE (restore (p, deepPreset));
}

TEST (HostState, RetiredBankIdsAndMissingMappingsReadAsTheSilentBank)
{
    const struct
    {
        const char* name;
        const char* activeBankId;
        const char* requestedBankId;
    } cases[] = {
        { "older name of the diagnostic bank", "diagnostic.unencrypted", nullptr },
        { "diagnostic bank", nullptr, "diagnostic.unencrypted" },
        { "no bank at all", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        Processor p;
        // The null pointers in the table mean that the property is left out, which is different
        // from storing an empty text.
        auto state = stateOfVersion (p, 32);

        if (c.activeBankId != nullptr)
            state.setProperty (Ids::activeBankId, c.activeBankId, nullptr);

        if (c.requestedBankId != nullptr)
            state.setProperty (Ids::requestedBankId, c.requestedBankId, nullptr);

        ASSERT_TRUE (restore (p, state)) << c.name;
        // Both the requested bank and the bank named in the mapping must change together, because
        // a state in which they disagree is refused.
        EXPECT_EQ (Access::record (p).requestedBankId, "unassigned.silent") << c.name;
        EXPECT_EQ (Access::record (p).mapping.encryptedBankId, "unassigned.silent") << c.name;
    }
}

TEST (HostState, ABuiltInPresetNotRemappedFollowsTheFactoryMapping)
{
    Processor p;
    const auto program = factoryProgram (p);
    const auto profile = p.getPresetLibrary().getProfile (program);
    ASSERT_EQ (profile.origin, zep::PresetProfile::builtInOrigin);
    const auto gainOf = [] (const zep::SampleMappingConfiguration& m) { return m.regions.front().gainDb; };

    // As an earlier catalogue stored the preset.
    auto earlier = profile;
    // With g as the factory gain, the earlier preset has g + 1 dB and the user's mapping has g + 2
    // dB. The stored mapping is compared with the one inside the stored preset: if they are equal,
    // the user changed nothing and the factory gain g replaces it; if they differ, g + 2 is kept.
    earlier.sampleMapping.regions.front().gainDb += 1.0f;
    auto edited = earlier.sampleMapping;
    edited.regions.front().gainDb += 1.0f;

    const struct
    {
        const char* name;
        zep::SampleMappingConfiguration stored;
        float expectedGain;
    } cases[] = {
        { "not remapped", earlier.sampleMapping, gainOf (profile.sampleMapping) },
        { "remapped by the user", edited, gainOf (edited) },
    };

    for (const auto& c : cases)
    {
        Processor fresh;
        auto state = factoryState (fresh, program, fresh.getParameterTree().copyState());
        state.setProperty (Ids::activePresetJson, jsonText (earlier.toJson()), nullptr);
        state.setProperty (Ids::requestedMappingJson, jsonText (zep::sampleMappingToJson (c.stored)), nullptr);
        ASSERT_TRUE (restore (fresh, state)) << c.name;

        const auto record = Access::record (fresh);
        EXPECT_EQ (gainOf (record.mapping), c.expectedGain) << c.name;
        zep::PresetProfile recorded;
        ASSERT_TRUE (zep::PresetProfile::fromJson (juce::JSON::parse (record.presetJson), recorded).wasOk());
        // Both sides are true when the mapping was refreshed and both are false when the user's
        // own was kept, so one line covers the two cases.
        EXPECT_EQ (recorded.sampleMapping == profile.sampleMapping, c.expectedGain == gainOf (profile.sampleMapping))
            << c.name << ": the preset JSON follows the refreshed mapping";
    }
}

TEST (HostState, TheRelocatedLoopOfTheSecondBf528PianoIsMended)
{
    Processor p;
    const auto program = programWithId (p, "preset.bf528-piano-2");
    const auto profile = p.getPresetLibrary().getProfile (program);
    auto legacy = profile.sampleMapping;
    // Counts the altered regions. The assertion after the loop needs at least one, as the test
    // would otherwise restore an unchanged mapping and pass without checking anything.
    auto relocated = 0;

    for (auto& region : legacy.regions)
    {
        if (region.encryptedObjectId == "bf528-piano2-low")
        {
            region.loopStartFrame = 20669;
            region.loopEndFrame = 20813;
            region.loopEnabled = true;
            ++relocated;
        }
    }

    ASSERT_GT (relocated, 0);
    auto state = factoryState (p, program, p.getParameterTree().copyState());
    // Without the preset's JSON the reader can't replace the mapping as one the user left
    // unchanged, so the loop positions can only come back through the mending itself.
    state.setProperty (Ids::activePresetJson, "", nullptr);
    state.setProperty (Ids::requestedMappingJson, jsonText (zep::sampleMappingToJson (legacy)), nullptr);
    ASSERT_TRUE (restore (p, state));

    const auto mended = Access::record (p).mapping;
    ASSERT_EQ (mended.regions.size(), profile.sampleMapping.regions.size());

    // Compares each region and not just the displaced ones, so a repair that touched other loops
    // or changed the order would show.
    for (std::size_t i = 0; i < mended.regions.size(); ++i)
    {
        EXPECT_EQ (mended.regions[i].encryptedObjectId, profile.sampleMapping.regions[i].encryptedObjectId) << i;
        EXPECT_EQ (mended.regions[i].loopStartFrame, profile.sampleMapping.regions[i].loopStartFrame) << i;
        EXPECT_EQ (mended.regions[i].loopEndFrame, profile.sampleMapping.regions[i].loopEndFrame) << i;
    }
}

TEST (HostState, TheBf528aKeyRangeWidensOnlyForVersion21AndBelow)
{
    for (const auto& [version, low, high] : { std::tuple{ 21, 0, 127 }, std::tuple{ 22, 42, 90 } })
    {
        Processor p;
        const auto program = programWithId (p, "preset.bigfun-bf528a-piano-1");
        auto narrowed = p.getPresetLibrary().getProfile (program).sampleMapping;
        ASSERT_EQ (narrowed.regions.size(), 6u);
        // Only the outer ends are narrowed: the first region's low key and the last region's high
        // key. For version 21 they open to 0 and 127 again; from version 22 on, 42 to 90 counts as
        // the user's choice and stays.
        narrowed.regions.front().keyLow = 42;
        narrowed.regions.back().keyHigh = 90;

        auto state = factoryState (p, program, zep::test::defaultTreeOfVersion (p.getParameterTree(), version));
        // The version must match the parameter tree passed above, since factoryState has stored
        // the present one.
        state.setProperty (Ids::schemaVersion, version, nullptr);
        state.setProperty (Ids::activePresetJson, "", nullptr);
        state.setProperty (Ids::requestedMappingJson, jsonText (zep::sampleMappingToJson (narrowed)), nullptr);
        ASSERT_TRUE (restore (p, state)) << version;

        const auto mapping = Access::record (p).mapping;
        EXPECT_EQ (mapping.regions.front().keyLow, low) << version;
        EXPECT_EQ (mapping.regions.back().keyHigh, high) << version;
    }
}

TEST (HostState, SingleSpeakerStatesTakeTheFactoryPairWithoutShowingAsModified)
{
    Processor p;
    const auto program = programWithId (p, "preset.bigfun-bf528a-piano-1");
    const auto& library = p.getPresetLibrary();
    const auto nearIndex = library.indexOfSpeakerIrId (program, defaultNearId);
    const auto farIndex = library.indexOfSpeakerIrId (program, defaultFarId);
    // The state stores index 0 for both speakers, so the factory pair must lie elsewhere in the
    // list for the restored indices to prove anything.
    ASSERT_GT (nearIndex, 0);
    ASSERT_GT (farIndex, 0);

    auto state = factoryState (p, program, zep::test::defaultTreeOfVersion (p.getParameterTree(), 20));
    state.setProperty (Ids::schemaVersion, 20, nullptr);
    state.setProperty (Ids::selectedSpeakerIrId, "identity", nullptr);
    state.setProperty (Ids::selectedFarSpeakerIrId, "identity", nullptr);
    // The values are put in the parameters and the baseline alike, as in a state that was saved
    // unmodified. The restore has to move both to the factory pair, or the preset would open as
    // changed.
    setStoredEverywhere (state, ParameterIds::irIndex, 0);
    setStoredEverywhere (state, ParameterIds::farIrIndex, 0);
    setStoredEverywhere (state, ParameterIds::irWet, 0.0);
    ASSERT_TRUE (restore (p, state));

    EXPECT_EQ (Access::record (p).nearId, defaultNearId);
    EXPECT_EQ (Access::record (p).farId, defaultFarId);
    // The reload must ask for the same pair, as it would otherwise bring back "identity" when the
    // project arrives.
    EXPECT_EQ (Access::restoreRequest (p).nearSpeakerIrId, defaultNearId);
    EXPECT_EQ (liveValue (p, ParameterIds::irIndex), (float) nearIndex);
    EXPECT_EQ (liveValue (p, ParameterIds::farIrIndex), (float) farIndex);
    EXPECT_EQ (liveValue (p, ParameterIds::irWet), 1.0f) << "the bf528a envelope model plays the pair fully wet";

    const auto baseline = Access::baseline (p);
    EXPECT_EQ (storedValue (baseline, ParameterIds::irIndex), nearIndex);
    EXPECT_EQ (storedValue (baseline, ParameterIds::farIrIndex), farIndex);
    EXPECT_EQ (storedValue (baseline, ParameterIds::irWet), 1.0);
}

TEST (HostState, SpeakerIndicesComeFromTheStoredIds)
{
    Processor p;
    const auto program = factoryProgram (p);
    const auto& library = p.getPresetLibrary();
    // The two ids are taken at different positions, so a restore that mixed up the near and the
    // far speaker would be noticed.
    const auto nearId = library.speakerIrIdAt (program, 2), farId = library.speakerIrIdAt (program, 1);
    ASSERT_NE (nearId, farId);

    auto state = factoryState (p, program, p.getParameterTree().copyState());
    state.setProperty (Ids::selectedSpeakerIrId, nearId, nullptr);
    state.setProperty (Ids::selectedFarSpeakerIrId, farId, nullptr);
    // 7 is deliberately not the index of either id, at 2 and 1. The ids decide, so a state still
    // finds its speakers when their order in the list changes.
    setStoredEverywhere (state, ParameterIds::irIndex, 7);
    setStoredEverywhere (state, ParameterIds::farIrIndex, 7);
    ASSERT_TRUE (restore (p, state));

    EXPECT_EQ (liveValue (p, ParameterIds::irIndex), (float) library.indexOfSpeakerIrId (program, nearId));
    EXPECT_EQ (liveValue (p, ParameterIds::farIrIndex), (float) library.indexOfSpeakerIrId (program, farId));
}

TEST (HostState, TheDacFollowsTheHostInStatesOfVersion22AndBelow)
{
    for (const auto& [version, expected] : { std::pair{ 22, 192000.0f }, std::pair{ 23, 24000.0f } })
    {
        Processor p;
        const auto program = factoryProgram (p);
        auto profile = p.getPresetLibrary().getProfile (program);
        // The flag is part of the preset JSON, and only up to version 22 does it override the
        // stored rate: 24000 becomes 192000 there and stays 24000 in version 23.
        profile.reducerSampleRateFollowsHost = true;

        auto state = factoryState (p, program, zep::test::defaultTreeOfVersion (p.getParameterTree(), version));
        state.setProperty (Ids::schemaVersion, version, nullptr);
        state.setProperty (Ids::activePresetJson, jsonText (profile.toJson()), nullptr);
        setStoredEverywhere (state, ParameterIds::reducerSampleRateHz, 24000);
        ASSERT_TRUE (restore (p, state)) << version;

        EXPECT_EQ (liveValue (p, ParameterIds::reducerSampleRateHz), expected) << version;
        EXPECT_EQ (storedValue (Access::baseline (p), ParameterIds::reducerSampleRateHz), (double) expected)
            << version << ": the baseline follows too, so the state does not open as modified";
    }
}

TEST (HostState, APresetEditWithoutParametersMakesTheParametersTheBaseline)
{
    Processor p;
    auto state = stateOfVersion (p, 32);
    parameterChild (parametersOf (state), ParameterIds::polyphony).setProperty ("value", 5, nullptr);
    // The presetEdit child is present but empty, which differs from a state without one and from a
    // baseline that lacks a single parameter. Here the parameters stand in for the whole baseline;
    // the incomplete one is refused.
    state.appendChild (juce::ValueTree (Ids::presetEditType), nullptr);
    ASSERT_TRUE (restore (p, state));
    EXPECT_EQ (storedValue (Access::baseline (p), ParameterIds::polyphony), 5.0);
}

TEST (HostState, AnUnknownProgramRestoresTheParametersWithoutARequest)
{
    Processor p;
    const auto programBefore = p.getCurrentLibraryProgram();
    auto state = factoryState (p, factoryProgram (p), p.getParameterTree().copyState());
    // No messages have been pumped, so the request from the constructor is still waiting at this
    // point. The restore has to remove it, or the start-up program would later overwrite the
    // restored values.
    state.setProperty (Ids::currentProgramId, "preset.not-in-this-version", nullptr);
    state.setProperty (Ids::activePresetId, "preset.not-in-this-version", nullptr);
    state.setProperty (Ids::activePresetJson, "", nullptr);
    parameterChild (parametersOf (state), ParameterIds::polyphony).setProperty ("value", 3, nullptr);
    ASSERT_TRUE (restore (p, state));

    EXPECT_EQ (liveValue (p, ParameterIds::polyphony), 3.0f);
    EXPECT_FALSE (p.isProgramRequestPending()) << "the constructor's request is dropped, none placed";
    EXPECT_FALSE (Access::restoreRequest (p).armed);
    EXPECT_EQ (p.getCurrentLibraryProgram(), programBefore);
    // The record keeps the unknown id although the current program stays as it was.
    EXPECT_EQ (Access::record (p).activePresetId, "preset.not-in-this-version");
}

namespace
{
/** Calls hostCall on a thread of its own while this (message) thread holds a parameter rewrite
    open for 200 ms, as an activation does, and carries out rewrite inside it; tells whether the
    call returned before the rewrite ended.
*/
bool returnsDuringARewrite (Processor& p,
                            const std::function<void()>& hostCall,
                            const std::function<void()>& rewrite = {})
{
    std::atomic<bool> returned{ false };
    // Declared outside the inner block so that the join can come after the lock is released. The
    // host call waits for the rewrite to end, and joining it inside the block would never return.
    std::thread host;
    auto early = false;

    {
        const juce::ScopedLock lock (p.getStateLock());
        Access::transactionFlag (p) = 1;
        host = std::thread (
            [&]
            {
                hostCall();
                returned = true;
            });

        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        // Read before the rewrite and before the flag is cleared, so it tells only whether the
        // call came back while the rewrite was still open.
        early = returned;

        if (rewrite)
            rewrite();

        // The flag is cleared while the lock is still held, so a thread that gets the lock next
        // finds no rewrite in progress.
        Access::transactionFlag (p) = 0;
    }

    host.join();
    return early;
}
} // namespace

TEST (HostState, ARestoreFromAHostThreadWaitsForARewriteOnTheMessageThread)
{
    Processor p;
    auto state = stateOfVersion (p, 32);
    parameterChild (parametersOf (state), ParameterIds::polyphony).setProperty ("value", 7, nullptr);
    const auto bytes = bytesOf (state);

    // The restore must neither run inside the rewrite nor be dropped because of it. The next two
    // checks show that it was carried out once the rewrite had ended.
    EXPECT_FALSE (returnsDuringARewrite (p, [&] { p.setStateInformation (bytes.getData(), (int) bytes.getSize()); }))
        << "the restore waits for the rewrite to end";
    EXPECT_EQ (Access::stateCache (p), bytes) << "and is then read";
    EXPECT_EQ (liveValue (p, ParameterIds::polyphony), 7.0f);

    // The thread of a rewrite is inside it: a restore there is ignored at once.
    parameterChild (parametersOf (state), ParameterIds::polyphony).setProperty ("value", 9, nullptr);
    const auto second = bytesOf (state);
    // Here the thread that restores is also the one that holds the lock and set the flag, so
    // waiting for the rewrite would mean waiting for itself. The state with 9 is dropped, and both
    // the value 7 and the cache stay.
    std::thread rewriting (
        [&]
        {
            const juce::ScopedLock lock (p.getStateLock());
            Access::transactionFlag (p) = 1;
            p.setStateInformation (second.getData(), (int) second.getSize());
            Access::transactionFlag (p) = 0;
        });
    rewriting.join();
    EXPECT_EQ (liveValue (p, ParameterIds::polyphony), 7.0f);
    EXPECT_EQ (Access::stateCache (p), bytes);
}

TEST (HostState, ASaveFromAHostThreadWaitsForARewriteOnTheMessageThread)
{
    Processor p;
    juce::MemoryBlock before;
    // Fills the cache with the old state first. A save that answered from the cache during the
    // rewrite would return exactly these bytes and fail the comparison below.
    p.getStateInformation (before);
    juce::MemoryBlock answer;

    // The rewrite is a program the host selected a moment before, landing while it saves.
    EXPECT_FALSE (returnsDuringARewrite (
        p, [&] { p.getStateInformation (answer); }, [&] { setLiveValue (p, ParameterIds::polyphony, 11.0f); }))
        << "the save waits for the rewrite to end";
    juce::MemoryBlock after;
    // Nothing changes between the host's save and this one, so the bytes must be equal if the
    // host's save described the rewritten parameters.
    p.getStateInformation (after);
    EXPECT_FALSE (answer == before) << "the save does not answer with the state from before the rewrite";
    EXPECT_EQ (answer, after) << "it describes the rewritten parameters";
}

TEST (HostState, DuringATransactionTheReaderIgnoresAndTheWriterAnswersFromTheCache)
{
    Processor p;
    const auto valid = bytesOf (stateOfVersion (p, 32));
    juce::MemoryBlock cached;
    p.getStateInformation (cached);
    // Changed after the save, so the cache is now out of date on purpose. An answer equal to the
    // cached bytes can then only come from the cache and not from the live parameters.
    setLiveValue (p, ParameterIds::polyphony, 20.0f);

    // Another thread holds the state lock: a writer that took it would wait for ever.
    std::mutex mutex;
    std::condition_variable changed;
    auto locked = false, release = false;
    std::thread holder (
        [&]
        {
            const juce::ScopedLock lock (p.getStateLock());
            std::unique_lock<std::mutex> guard (mutex);
            locked = true;
            changed.notify_all();
            // Waiting gives up the mutex but not the state lock, which this thread keeps until
            // release is set. The main thread can therefore take the mutex and go on.
            changed.wait (guard, [&] { return release; });
        });

    {
        // The main thread must not go on before the lock is really held, or the save could take
        // the free lock and prove nothing.
        std::unique_lock<std::mutex> guard (mutex);
        changed.wait (guard, [&] { return locked; });
    }

    Access::transactionFlag (p) = 1;
    // The fingerprint is taken while the other thread holds the state lock, so anything it calls
    // that waited for that lock would hang the test.
    const auto before = fingerprintOf (p);
    p.setStateInformation (valid.getData(), (int) valid.getSize());
    EXPECT_TRUE (fingerprintOf (p) == before);

    juce::MemoryBlock answer;
    p.getStateInformation (answer);
    EXPECT_EQ (answer, cached);
    Access::transactionFlag (p) = 0;

    {
        // release is set under the mutex that the waiting thread checks it with, so the
        // notification can't fall between its check and its wait. The join then keeps the locals
        // alive until that thread has finished with them.
        const std::lock_guard<std::mutex> guard (mutex);
        release = true;
    }

    changed.notify_all();
    holder.join();
}
} // namespace
