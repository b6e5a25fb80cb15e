/*
 * Imports user preset files into fresh processors and compares each target before and after. One
 * source processor, shared by the suite, is loaded and given distinctive values once; the
 * fixture's helpers serialise it to JSON, alter the file where a test needs it, and return a path
 * in a temporary folder. Tests treat the source as read-only, since later files are written from
 * it too. The checks cover parameter values, the baseline, the cached state and the notifications
 * sent to the host, for imports that succeed as well as for those refused.
 */
#include "engine/OutputSampleRateParameter.h"
#include "engine/ParameterIds.h"
#include "fixtures/ProcessorTestAccess.h"
#include "processor/HostStateIds.h"
#include "processor/ParameterTreeTestSupport.h"
#include "processor/UserPresetFileReader.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"
#include "support/MessageLoop.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace
{
using Access = VelmoraPlinkettAudioProcessorTestAccess;
using Processor = VelmoraPlinkettAudioProcessor;
using zep::test::parameterChild;
namespace Messages = zep::UserPresetMessages;
namespace ParameterIds = zep::ParameterIds;

/** The parameters a user preset file leaves to the instrument it is opened in. */
const juce::StringArray outputParameters{ ParameterIds::masterOutputDb,
                                          ParameterIds::outputLimiterEnabled,
                                          ParameterIds::outputLimiterThresholdDb };

// Reads the plain value, in the parameter's own units, from the atomic that the parameter tree
// keeps. The id must exist, because the tree answers an unknown one with a null pointer.
float liveValue (Processor& p, const char* parameterId)
{
    return p.getParameterTree().getRawParameterValue (parameterId)->load();
}

// Takes a plain value and converts it to the 0..1 range that setValueNotifyingHost expects, so
// -9.0f means -9 in the parameter's own units. The id must be known to the tree.
void setLiveValue (Processor& p, const char* parameterId, float value)
{
    auto* parameter = p.getParameterTree().getParameter (parameterId);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Goes through getStateInformation, as a host does when saving, so the result is the saved state
// and not the live parameter tree.
juce::ValueTree stateOf (Processor& p)
{
    juce::MemoryBlock bytes;
    p.getStateInformation (bytes);
    return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
}

/** The user preset file the editor's save flow writes for the processor's current program: one
    line of JSON, its members in the file's order, every parameter of the saved state but the
    output and about-page values, the release timing as its index + 1.
*/
juce::var writeUserPreset (Processor& p)
{
    const auto& library = p.getPresetLibrary();
    const auto info = library.getProgram (p.getCurrentLibraryProgram());
    const auto state = stateOf (p);
    auto parameters = std::make_unique<juce::DynamicObject>();

    for (const auto& child : state.getChildWithName (zep::HostStateIds::parametersType))
    {
        const auto parameterId = child.getProperty ("id").toString();
        const auto& value = child.getProperty ("value");

        if (outputParameters.contains (parameterId) || parameterId == "aboutSecretEnabled")
            continue;

        // The source's timing index 2 goes into the file as 3, and the import has to take the 1
        // off again.
        parameters->setProperty (
            parameterId, parameterId == ParameterIds::envelopeReleaseTiming ? juce::var ((int) value + 1) : value);
    }

    // DynamicObject keeps its properties in the order they are set, so the sequence of these calls
    // is the order of members in the file.
    auto json = std::make_unique<juce::DynamicObject>();
    json->setProperty ("format", "VPLK");
    json->setProperty ("parameterSchemaVersion", 32);
    json->setProperty ("version", 1);
    json->setProperty ("model", zep::modelNameForPreset (info.programId));
    json->setProperty ("sourcePresetId", info.programId);
    json->setProperty ("sourcePresetName", info.displayName);
    json->setProperty ("sourceProjectId", info.projectId);
    json->setProperty ("speakerIrId", state.getProperty (zep::HostStateIds::selectedSpeakerIrId));
    json->setProperty ("farSpeakerIrId", state.getProperty (zep::HostStateIds::selectedFarSpeakerIrId));
    json->setProperty ("reducerSampleRateFollowsHost",
                       liveValue (p, ParameterIds::reducerSampleRateHz)
                           >= (float) zep::OutputSampleRateParameter::followRate);
    // release() hands the object to a reference-counting var. With get() both owners would delete
    // it.
    json->setProperty ("parameters", parameters.release());
    return json.release();
}

/** Counts what the processor tells its host about programs and state. */
struct HostNotifications final : juce::AudioProcessorListener
{
    // Registers here and unregisters in the destructor, so it must be declared after the processor
    // it watches and be destroyed first. Changes made before it exists are not counted.
    explicit HostNotifications (Processor& processor) : p (processor) { p.addListener (this); }
    ~HostNotifications() override { p.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // A single change call can carry both flags and then raises both counters.
        programChanges += details.programChanged ? 1 : 0;
        stateChanges += details.nonParameterStateChanged ? 1 : 0;
    }

    Processor& p;
    int programChanges = 0, stateChanges = 0;
};

/** A processor playing its first factory program, with user preset files written from it. */
class UserPresetImport : public ::testing::Test
{
public:
    // Runs once before the tests. A project becomes active while messages are being handled, hence
    // the pumping; the values are set after that, on top of the loaded program.
    static void SetUpTestSuite()
    {
        source = new Processor();
        ASSERT_TRUE (
            zep::test::pumpMessagesUntil ([] { return Access::record (*source).activeProjectId.isNotEmpty(); }, 20000));
        // Later checks look for these numbers: polyphony 24 and timing index 2 must reach a
        // target, the output level of -9 must not.
        setLiveValue (*source, ParameterIds::polyphony, 24.0f);
        setLiveValue (*source, ParameterIds::envelopeReleaseTiming, 2.0f);
        setLiveValue (*source, ParameterIds::masterOutputDb, -9.0f);
        folder().createDirectory();
    }

    static void TearDownTestSuite()
    {
        delete source;
        source = nullptr;
        folder().deleteRecursively();
    }

    // Numbering restarts with each test, because GoogleTest builds a new fixture every time, so a
    // later test replaces the preset1.vplk of an earlier one. The text is written as UTF-8 without
    // a byte order mark and with its line endings untouched; writePadded depends on that for an
    // exact size.
    juce::String write (const juce::String& text)
    {
        auto file = folder().getChildFile ("preset" + juce::String (++files) + ".vplk");
        file.replaceWithText (text, false, false, nullptr);
        return file.getFullPathName();
    }

    juce::String write (const juce::var& json) { return write (juce::JSON::toString (json, true, 15)); }

    /** The source's file with one member changed. */
    juce::String writeWith (const char* member, const juce::var& value)
    {
        // The var and the pointer refer to the same object, so a change through the pointer shows
        // in json. A member that already exists keeps its place in the order.
        auto json = writeUserPreset (*source);
        json.getDynamicObject()->setProperty (member, value);
        return write (json);
    }

    /** The source's file, padded with spaces to exactly this many bytes. */
    juce::String writePadded (int numBytes)
    {
        // Spaces after the closing brace leave the JSON valid, so size is the one thing that
        // changes. A text of 2000 bytes padded to 262144 gets 260144 spaces; the requested size
        // must not be below the text's own.
        const auto text = juce::JSON::toString (writeUserPreset (*source), true, 15);
        return write (text + juce::String::repeatedString (" ", numBytes - (int) text.getNumBytesAsUTF8()));
    }

    /** The file of another factory program, naming its model as given. */
    juce::String writeFor (const char* presetId, const juce::String& model)
    {
        // Parameters and sourcePresetName still come from the source's program, while id, project,
        // model and speakers name the other one. The speaker ids have to be exchanged as well,
        // because the library looks them up per program.
        const auto& library = source->getPresetLibrary();
        const auto program = library.indexOfProgramId (presetId);
        // A non-fatal check, since GoogleTest's ASSERT macros need a function that returns void.
        EXPECT_GE (program, 0) << presetId;
        auto json = writeUserPreset (*source);
        auto* object = json.getDynamicObject();
        object->setProperty ("sourcePresetId", presetId);
        object->setProperty ("sourceProjectId", library.getProgram (program).projectId);
        object->setProperty ("model", model);
        object->setProperty ("speakerIrId", library.speakerIrIdAt (program, 1));
        object->setProperty ("farSpeakerIrId", library.speakerIrIdAt (program, 2));
        return write (json);
    }

    static inline Processor* source = nullptr;
    // The name is drawn on first use and kept for the whole process, so setup, writes and teardown
    // see the same folder. The random part keeps concurrent runs apart.
    static const juce::File& folder()
    {
        static const auto temporary =
            juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getChildFile ("zep-import-" + juce::String::toHexString (juce::Random().nextInt64()));
        return temporary;
    }

    int files = 0;
};

TEST_F (UserPresetImport, ARoundTripThroughTheFileRestoresTheSoundAndMakesItTheBaseline)
{
    const auto path = write (writeUserPreset (*source));

    Processor target;
    // The outputs are set before the snapshot below, and 3 differs from the source's -9, so a
    // level taken from the source would be noticed.
    setLiveValue (target, ParameterIds::masterOutputDb, 3.0f);
    setLiveValue (target, ParameterIds::outputLimiterEnabled, 0.0f);
    setLiveValue (target, ParameterIds::outputLimiterThresholdDb, -6.0f);
    const auto outputsBefore = target.getParameterTree().copyState();
    HostNotifications host (target);

    const auto result = target.importUserPresetFile (path);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // No messages have been pumped since the import, so both notifications must arrive during the
    // call itself.
    EXPECT_EQ (host.programChanges, 1);
    EXPECT_EQ (host.stateChanges, 1);
    EXPECT_EQ (target.getCurrentLibraryProgram(), source->getCurrentLibraryProgram());

    const auto imported = target.getParameterTree().copyState();

    for (const auto& child : source->getParameterTree().copyState())
    {
        const auto parameterId = child.getProperty ("id").toString();
        // Output parameters are expected to keep what the target had before; the others follow the
        // source.
        const auto expected =
            outputParameters.contains (parameterId) ? parameterChild (outputsBefore, parameterId) : child;

        if (parameterId == "aboutSecretEnabled")
            continue;

        // Narrowing both sides to float ignores differences beyond float precision, which the trip
        // through decimal text may leave behind.
        EXPECT_EQ ((float) (double) parameterChild (imported, parameterId).getProperty ("value"),
                   (float) (double) expected.getProperty ("value"))
            << parameterId;
    }

    EXPECT_EQ (liveValue (target, ParameterIds::masterOutputDb), 3.0f) << "opening a preset never changes the volume";

    // The preset does not show as modified: its values are the new baseline.
    const auto baseline = Access::baseline (target);

    // Compared as doubles without narrowing: the baseline has to hold the same numbers as the
    // tree, or a preset just opened would already differ from it.
    for (const auto& child : imported)
        EXPECT_EQ ((double) parameterChild (baseline, child.getProperty ("id").toString()).getProperty ("value"),
                   (double) child.getProperty ("value"))
            << child.getProperty ("id").toString();

    // The program then loads with the imported values.
    ASSERT_TRUE (
        zep::test::pumpMessagesUntil ([&] { return Access::record (target).activeProjectId.isNotEmpty(); }, 20000));
    // Loading finishes after the import has returned, so this shows that the program's own
    // settings did not replace the imported ones. The timing reads 2 although the file says 3.
    EXPECT_EQ (liveValue (target, ParameterIds::polyphony), 24.0f);
    EXPECT_EQ (liveValue (target, ParameterIds::envelopeReleaseTiming), 2.0f);
}

TEST_F (UserPresetImport, EveryParameterReadsTheImportedValueWhateverWasSetBefore)
{
    const auto path = write (writeUserPreset (*source));
    std::map<juce::String, float> expected;

    // These are normalised 0..1 values read from the parameter objects themselves, not from the
    // tree's state, which can lag behind them.
    for (auto* parameter : source->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            expected[ranged->getParameterID()] = ranged->getValue();

    expected["aboutSecretEnabled"] = 0.0f; // The writer leaves it out; the import switches it off.

    Processor target;
    // A fixed seed makes a failing run repeatable.
    juce::Random random (0x5e2c4de);

    // A host or the editor sets values (telling every listener), or a value is written without
    // telling anyone; the output settings stay as the parameters then hold them.
    for (const auto notifying : { true, false })
    {
        SCOPED_TRACE (notifying ? "set notifying the host" : "set without notifying");

        for (auto* parameter : target.getParameters())
        {
            if (notifying)
                parameter->setValueNotifyingHost (random.nextFloat());
            else
                parameter->setValue (random.nextFloat());
        }

        // Read back instead of reusing the random number, because a parameter may snap to one of
        // its legal steps.
        for (const auto& outputId : outputParameters)
            expected[outputId] = target.getParameterTree().getParameter (outputId)->getValue();

        const auto result = target.importUserPresetFile (path);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        for (auto* parameter : target.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            const auto wanted = expected.at (ranged->getParameterID());

            // Stepped values must match exactly; continuous ones may pick up rounding when
            // converted to plain units and back.
            if (ranged->isDiscrete())
                EXPECT_EQ (ranged->getValue(), wanted) << ranged->getParameterID();
            else
                EXPECT_NEAR (ranged->getValue(), wanted, 1.0e-6f) << ranged->getParameterID();
        }
    }
}

TEST_F (UserPresetImport, SpeakerIndicesComeFromTheIdsAndFollowingTheHostStoresTheFollowRate)
{
    const auto& library = source->getPresetLibrary();
    const auto program = source->getCurrentLibraryProgram();
    auto json = writeUserPreset (*source);
    auto* object = json.getDynamicObject();
    // The ids point at positions 2 and 1, while the indices stored below are both 9. An import
    // that trusted the stored indices would not end up with 2 and 1.
    object->setProperty ("speakerIrId", library.speakerIrIdAt (program, 2));
    object->setProperty ("farSpeakerIrId", library.speakerIrIdAt (program, 1));
    object->setProperty ("reducerSampleRateFollowsHost", true);
    auto* parameters = object->getProperty ("parameters").getDynamicObject();
    parameters->setProperty (ParameterIds::irIndex, 9);
    parameters->setProperty (ParameterIds::farIrIndex, 9);
    // Contradicts the follow flag set above: the flag wins, and the parameter becomes followRate
    // instead of 16000.
    parameters->setProperty (ParameterIds::reducerSampleRateHz, 16000);

    Processor target;
    const auto result = target.importUserPresetFile (write (json));
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (liveValue (target, ParameterIds::irIndex), 2.0f);
    EXPECT_EQ (liveValue (target, ParameterIds::farIrIndex), 1.0f);
    EXPECT_EQ (liveValue (target, ParameterIds::reducerSampleRateHz),
               (float) zep::OutputSampleRateParameter::followRate);
}

TEST_F (UserPresetImport, EachFailureHasItsMessageAndChangesNothing)
{
    // The two sizes bracket the limit: 262144 bytes (256 KiB) is accepted, one byte more is
    // refused. Among the earlier model names, two different programs share "Golden Age 26100", so
    // that name has to be judged together with the preset id.
    const struct
    {
        const char* name;
        // Receives the running test because the write helpers are instance methods; source and
        // folder() are static and need no object.
        std::function<juce::String (UserPresetImport&)> makeFile;
        // The exact error text expected, or null for a file that has to import.
        const char* message;
    } cases[] = {
        { "a directory", [] (UserPresetImport&) { return folder().getFullPathName(); }, Messages::notAPresetFile },
        { "262145 bytes", [] (UserPresetImport& f) { return f.writePadded (262145); }, Messages::notAPresetFile },
        { "262144 bytes", [] (UserPresetImport& f) { return f.writePadded (262144); }, nullptr },
        { "version 1.0",
          [] (UserPresetImport& f)
          {
              // Replaces the version in the finished text. The pattern's opening quote keeps it
              // from matching parameterSchemaVersion. As numbers 1.0 and 1 are equal, so the
              // reader must insist on the integer form.
              return f.write (juce::JSON::toString (writeUserPreset (*source), true, 15)
                                  .replace ("\"version\": 1,", "\"version\": 1.0,"));
          },
          Messages::unsupportedOrDamaged },
        { "a program without a project",
          [] (UserPresetImport& f) { return f.writeFor ("builtin.classic-plastic", {}); },
          Messages::sourceUnavailable },
        { "another model",
          [] (UserPresetImport& f) { return f.writeWith ("model", "No Such Keyboard"); },
          Messages::sourceUnavailable },
        { "follow flag as text",
          [] (UserPresetImport& f) { return f.writeWith ("reducerSampleRateFollowsHost", "yes"); },
          Messages::missingParameterData },
        { "a parameter out of range",
          [] (UserPresetImport& f)
          {
              auto json = writeUserPreset (*source);
              json.getProperty ("parameters", {}).getDynamicObject()->setProperty (ParameterIds::polyphony, 100000);
              return f.write (json);
          },
          Messages::invalidParameters },
        { "an unknown speaker",
          [] (UserPresetImport& f) { return f.writeWith ("speakerIrId", "ir.gone"); },
          Messages::unavailableSpeakers },
        { "the earlier name of the line-out model",
          [] (UserPresetImport& f) { return f.writeFor ("preset.golden26100-line-out", "Golden Age 26100"); },
          nullptr },
        { "the earlier name of the piano model",
          [] (UserPresetImport& f) { return f.writeFor ("preset.golden26100-piano", "Golden Age 26100"); },
          nullptr },
        { "the earlier name of the rack model",
          [] (UserPresetImport& f)
          { return f.writeFor ("preset.3ef4acb96bc6438dae298b2335ccea2b", "Classic Rack Piano"); },
          nullptr },
        { "the earlier name of the BF-528A model",
          [] (UserPresetImport& f) { return f.writeFor ("preset.bigfun-bf528a-piano-1", "BigFun BF-528A"); },
          nullptr },
    };

    for (const auto& c : cases)
    {
        // A new target per case keeps a successful import from influencing the next comparison.
        Processor target;
        const auto path = c.makeFile (*this);
        const auto before = target.getParameterTree().copyState().toXmlString();
        const auto cacheBefore = Access::stateCache (target);
        HostNotifications host (target);

        const auto result = target.importUserPresetFile (path);

        if (c.message == nullptr)
        {
            EXPECT_TRUE (result.wasOk()) << c.name << ": " << result.getErrorMessage();
            EXPECT_EQ (host.programChanges, 1) << c.name;
            // The remaining checks require an unchanged target, which no longer applies after a
            // successful import.
            continue;
        }

        EXPECT_EQ (result.getErrorMessage(), c.message) << c.name;
        EXPECT_EQ (target.getParameterTree().copyState().toXmlString(), before) << c.name;
        EXPECT_EQ (Access::stateCache (target), cacheBefore) << c.name;
        // The counters can only grow, so a sum of zero means that both are zero.
        EXPECT_EQ (host.programChanges + host.stateChanges, 0) << c.name;
    }
}

TEST_F (UserPresetImport, AParameterTransactionMakesTheImportWait)
{
    Processor target;
    const auto path = write (writeUserPreset (*source));
    // Sets the flag directly instead of running a real transaction, which makes the refusal
    // repeatable. The same path succeeds once the flag is cleared, so the file was not the cause
    // and a refused import can be tried again.
    Access::transactionFlag (target) = 1;
    EXPECT_EQ (target.importUserPresetFile (path).getErrorMessage(), Messages::waitForLoading);
    Access::transactionFlag (target) = 0;
    EXPECT_TRUE (target.importUserPresetFile (path).wasOk());
}
} // namespace
