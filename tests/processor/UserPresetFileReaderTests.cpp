/*
 * Writes user preset files to a temporary folder, reads them back and checks either the failure
 * message or the state tree that results. PresetFiles owns the live parameter tree and the folder:
 * its helpers build a valid JSON preset from that tree, change one thing in it, write it and
 * return the path that read() takes. A table of such files covers what is refused and what is
 * accepted. The remaining tests look at the state in detail, above all at which values come from
 * the file, which from the live tree and which from the named speaker responses.
 */
#include "engine/ParameterIds.h"
#include "fixtures/ParameterTreeHost.h"
#include "fixtures/UserPresetFixtures.h"
#include "processor/ParameterTreeTestSupport.h"
#include "processor/UserPresetFileReader.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace
{
using zep::test::parameterChild;
namespace Messages = zep::UserPresetMessages;

// The source preset of the base file; the cases that need another source pass their own id to
// presetJson().
constexpr const char* lineOutPreset = "preset.golden26100-line-out";
constexpr const char* projectId = zep::test::userPresetProjectId;

/** User preset files in a temporary folder, written as the editor's save flow writes them from
    a parameter tree whose values differ from the defaults.
*/
class PresetFiles
{
public:
    PresetFiles()
    {
        // The folder has to exist before the first file is written. The parameter values are set
        // here because presetJson() takes its values from this tree, and read() is given the same
        // tree as the live one.
        folder.createDirectory();
        host.setValue ("polyphony", 40.0f);
        host.setValue ("envelopeReleaseTiming", 2.0f);
        host.setValue ("irIndex", 7.0f);
        host.setValue ("masterOutputDb", -6.0f);
        host.setValue ("outputLimiterThresholdDb", -3.0f);
    }

    ~PresetFiles() { folder.deleteRecursively(); }

    // The default arguments describe a preset that reads without error, so a case that changes one
    // member fails because of that member alone.
    juce::var presetJson (const juce::String& sourcePresetId = lineOutPreset, const juce::String& model = "GA-26100")
    {
        return zep::test::makeUserPresetJson (host.getTree(), sourcePresetId, model);
    }

    // Each call writes a new file, preset1.vplk, preset2.vplk and so on, so a path returned
    // earlier keeps its content.
    juce::String writeText (const juce::String& text)
    {
        auto file = folder.getChildFile ("preset" + juce::String (++files) + ".vplk");
        // The flags ask for UTF-8 without a byte order mark, and the null line ending leaves line
        // breaks as they are. The bytes on disk are therefore exactly those of the text, which
        // writePadded() and the byte order mark case depend on.
        file.replaceWithText (text, false, false, nullptr);
        return file.getFullPathName();
    }

    juce::String writeJson (const juce::var& json) { return writeText (zep::test::userPresetText (json)); }

    /** The base file with one member changed or, for a void value, removed. */
    juce::String writeWith (const char* member, const juce::var& value)
    {
        // The var refers to a shared object, so the edit through getDynamicObject() changes the
        // JSON that is written. An empty pair of braces in the table is a void var and thus
        // removes the member.
        auto json = presetJson();

        if (value.isVoid())
            json.getDynamicObject()->removeProperty (member);
        else
            json.getDynamicObject()->setProperty (member, value);

        return writeJson (json);
    }

    juce::String writeWithParameter (const char* parameterId, const juce::var& value)
    {
        auto json = presetJson();
        // getProperty() hands back a var for the same parameters object, not a copy, so changes
        // made through this pointer end up in json. The base file must have that object, as the
        // pointer is used unchecked.
        auto* parameters = json.getProperty ("parameters", {}).getDynamicObject();

        if (value.isVoid())
            parameters->removeProperty (parameterId);
        else
            parameters->setProperty (parameterId, value);

        return writeJson (json);
    }

    /** The base file padded with spaces to exactly this many bytes. */
    juce::String writePadded (int numBytes)
    {
        // The length is counted in UTF-8 bytes and each space adds one, so the total is exact as
        // long as the base text is shorter than numBytes. Spaces after the closing brace leave the
        // JSON valid.
        const auto text = zep::test::userPresetText (presetJson());
        return writeText (text + juce::String::repeatedString (" ", numBytes - text.getNumBytesAsUTF8()));
    }

    juce::Result read (const juce::String& path, juce::ValueTree& state)
    {
        // The fixture lookup stands in for the program library, and state receives the result only
        // when the file is accepted.
        return zep::readUserPresetState (path, zep::test::findUserPresetFixtureProgram, host.getTree(), state);
    }

    zep::test::ParameterTreeHost host;
    // The random suffix gives each instance its own folder, so tests running at the same time do
    // not delete each other's files.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zep-user-preset-" + juce::String::toHexString (juce::Random().nextInt64()));

private:
    int files = 0;
};

struct ImportCase
{
    const char* name;
    // Called when the case runs, with the fixture of the running test, and returns the path to
    // read. The path need not lead to a file: some cases return a directory, a relative path or
    // nothing.
    std::function<juce::String (PresetFiles&)> makeFile;
    /** The failure message, or nullptr when the file is read. */
    const char* message;
};

const std::vector<ImportCase>& importCases()
{
    // Most files differ from a valid one in a single point, so the message shows which check
    // refused them. The pair of padded files pins the size limit: 262144 bytes are read, one more
    // is refused. An earlier model name counts only for its own preset: the name accepted for the
    // line-out preset is refused when the file names the rack preset.
    static const std::vector<ImportCase> cases = {
        { "a file that does not exist",
          [] (auto& f) { return f.folder.getChildFile ("none.vplk").getFullPathName(); },
          Messages::notAPresetFile },
        { "a directory", [] (auto& f) { return f.folder.getFullPathName(); }, Messages::notAPresetFile },
        { "an empty path", [] (auto&) { return juce::String(); }, Messages::notAPresetFile },
        { "a relative path", [] (auto&) { return juce::String ("preset.vplk"); }, Messages::notAPresetFile },
        { "an empty file", [] (auto& f) { return f.writeText ({}); }, Messages::notAPresetFile },
        { "262145 bytes", [] (auto& f) { return f.writePadded (262145); }, Messages::notAPresetFile },
        { "262144 bytes", [] (auto& f) { return f.writePadded (262144); }, nullptr },
        { "a byte order mark",
          [] (auto& f)
          {
              // writeText() adds no mark of its own, so the three bytes are put in front of the
              // text here.
              return f.writeText (juce::String (juce::CharPointer_UTF8 ("\xef\xbb\xbf"))
                                  + zep::test::userPresetText (f.presetJson()));
          },
          nullptr },
        { "text that is not JSON", [] (auto& f) { return f.writeText ("VPLK 1"); }, Messages::unsupportedOrDamaged },
        { "JSON with data after it",
          [] (auto& f) { return f.writeText (zep::test::userPresetText (f.presetJson()) + " {}"); },
          Messages::unsupportedOrDamaged },
        { "nesting 100000 deep",
          [] (auto& f) {
              // The 200000 bytes stay below the size limit of 262144, so it is the nesting that is
              // refused, with the message for damaged content and not the one for a file of the
              // wrong size.
              return f.writeText (juce::String::repeatedString ("[", 100000)
                                  + juce::String::repeatedString ("]", 100000));
          },
          Messages::unsupportedOrDamaged },
        { "an array", [] (auto& f) { return f.writeText ("[1]"); }, Messages::unsupportedOrDamaged },
        { "format in lower case",
          [] (auto& f) { return f.writeWith ("format", "vplk"); },
          Messages::unsupportedOrDamaged },
        { "no format", [] (auto& f) { return f.writeWith ("format", {}); }, Messages::unsupportedOrDamaged },
        { "version 1.0",
          [] (auto& f) {
              // The replacement works on the written text and needs this exact spelling, including
              // the space and the comma. If the writer's layout changed, nothing would be
              // replaced, the file would be read and the case would fail.
              return f.writeText (
                  zep::test::userPresetText (f.presetJson()).replace ("\"version\": 1,", "\"version\": 1.0,"));
          },
          Messages::unsupportedOrDamaged },
        { "version as text", [] (auto& f) { return f.writeWith ("version", "1"); }, Messages::unsupportedOrDamaged },
        { "version 2", [] (auto& f) { return f.writeWith ("version", 2); }, Messages::unsupportedOrDamaged },
        { "an unknown preset",
          [] (auto& f) { return f.writeWith ("sourcePresetId", "preset.unknown"); },
          Messages::sourceUnavailable },
        { "a user program",
          [] (auto& f) { return f.writeJson (f.presetJson ("user.preset", "")); },
          Messages::sourceUnavailable },
        { "a program without a project",
          [] (auto& f) { return f.writeJson (f.presetJson ("builtin.classic-plastic", "")); },
          Messages::sourceUnavailable },
        { "another project",
          [] (auto& f) { return f.writeWith ("sourceProjectId", "project.other"); },
          Messages::sourceUnavailable },
        { "another model", [] (auto& f) { return f.writeWith ("model", "Model X"); }, Messages::sourceUnavailable },
        { "no model", [] (auto& f) { return f.writeWith ("model", {}); }, Messages::sourceUnavailable },
        { "an alias for another preset",
          [] (auto& f)
          { return f.writeJson (f.presetJson ("preset.3ef4acb96bc6438dae298b2335ccea2b", "Golden Age 26100")); },
          Messages::sourceUnavailable },
        { "parameters as an array",
          [] (auto& f) { return f.writeWith ("parameters", juce::Array<juce::var>{ 1 }); },
          Messages::missingParameterData },
        { "no parameters", [] (auto& f) { return f.writeWith ("parameters", {}); }, Messages::missingParameterData },
        { "follow flag as a number",
          [] (auto& f) { return f.writeWith ("reducerSampleRateFollowsHost", 1); },
          Messages::missingParameterData },
        { "an unknown parameter",
          [] (auto& f) { return f.writeWithParameter ("polyphonyLimit", 3); },
          Messages::invalidParameters },
        { "a missing parameter",
          [] (auto& f) { return f.writeWithParameter ("filterQ", {}); },
          Messages::invalidParameters },
        { "a parameter out of range",
          [] (auto& f) { return f.writeWithParameter ("polyphony", 257); },
          Messages::invalidParameters },
        { "a parameter as text",
          [] (auto& f) { return f.writeWithParameter ("polyphony", "40"); },
          Messages::invalidParameters },
        { "a release timing the writer cannot write",
          [] (auto& f) { return f.writeWithParameter ("envelopeReleaseTiming", 4); },
          Messages::invalidParameters },
        { "an empty near speaker",
          [] (auto& f) { return f.writeWith ("speakerIrId", ""); },
          Messages::unavailableSpeakers },
        { "an unknown far speaker",
          [] (auto& f) { return f.writeWith ("farSpeakerIrId", "ir.gone"); },
          Messages::unavailableSpeakers },
        { "the translations' model name",
          [] (auto& f) { return f.writeJson (f.presetJson (lineOutPreset, "GA-26100")); },
          nullptr },
        { "the earlier name of the line-out model",
          [] (auto& f) { return f.writeJson (f.presetJson (lineOutPreset, "Golden Age 26100")); },
          nullptr },
        { "the earlier name of the piano model",
          [] (auto& f) { return f.writeJson (f.presetJson ("preset.golden26100-piano", "Golden Age 26100")); },
          nullptr },
        { "the earlier name of the rack model",
          [] (auto& f)
          { return f.writeJson (f.presetJson ("preset.3ef4acb96bc6438dae298b2335ccea2b", "Classic Rack Piano")); },
          nullptr },
        { "the earlier name of the BF-528A model",
          [] (auto& f) { return f.writeJson (f.presetJson ("preset.bigfun-bf528a-piano-1", "BigFun BF-528A")); },
          nullptr },
    };

    return cases;
}

TEST (UserPresetFileReader, EachFailureHasItsMessage)
{
    PresetFiles files;
    // Stands for whatever the caller held before the read. ValueTree's comparison asks whether two
    // handles refer to the same tree, so a refused file that still assigned a new state would be
    // noticed.
    const juce::ValueTree sentinel ("SENTINEL");

    for (const auto& testCase : importCases())
    {
        SCOPED_TRACE (testCase.name);
        auto state = sentinel;
        const auto result = files.read (testCase.makeFile (files), state);

        if (testCase.message == nullptr)
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_TRUE (state.hasType ("ZEP_STATE"));
        }
        else
        {
            // A successful result has an empty error message, so a file that is read although it
            // should be refused fails here too.
            EXPECT_EQ (result.getErrorMessage(), juce::String (testCase.message));
            EXPECT_EQ (state, sentinel);
        }
    }
}

TEST (UserPresetFileReader, BuildsTheStateThatRestoresThePreset)
{
    PresetFiles files;
    const auto written = files.presetJson();
    // This var shares its object with written, so the 4.5 set below goes into the file although
    // written is const. The live tree keeps -6, and the two values show later which one the state
    // takes.
    auto fileParameters = written.getProperty ("parameters", {});
    fileParameters.getDynamicObject()->setProperty ("masterOutputDb", 4.5);

    juce::ValueTree state;
    // Stops the test on failure, since everything below reads from state.
    ASSERT_TRUE (files.read (files.writeJson (written), state).wasOk());

    EXPECT_EQ ((int) state.getProperty ("schemaVersion"), 32);
    EXPECT_EQ ((int) state.getProperty ("currentProgram"), 9);
    EXPECT_EQ (state.getProperty ("currentProgramId").toString(), lineOutPreset);
    EXPECT_EQ (state.getProperty ("activePresetId").toString(), lineOutPreset);
    EXPECT_EQ (state.getProperty ("requestedProjectId").toString(), projectId);
    EXPECT_EQ (state.getProperty ("requestedBankId").toString(), "bank.factory");
    EXPECT_EQ (state.getProperty ("selectedSpeakerIrId").toString(), "ir.near");
    EXPECT_EQ (state.getProperty ("selectedFarSpeakerIrId").toString(), "ir.far");

    const auto profile = *zep::test::findUserPresetFixtureProgram (lineOutPreset);
    // The JSON is compared as text, so layout and number of decimals count as well: several lines,
    // up to 15 decimals.
    EXPECT_EQ (state.getProperty ("activePresetJson").toString(),
               juce::JSON::toString (profile.profile.toJson(), false, 15));
    EXPECT_EQ (state.getProperty ("requestedMappingJson").toString(),
               juce::JSON::toString (zep::sampleMappingToJson (profile.profile.sampleMapping), false, 15));
    EXPECT_TRUE (state.getProperty ("requestedMappingJson").toString().containsChar ('\n'));

    // The order of the children matters: the parameters come first, the preset edit second. These
    // checks stop the test because the lines after them fetch children by index.
    ASSERT_EQ (state.getNumChildren(), 2);
    const auto parameters = state.getChild (0);
    ASSERT_TRUE (parameters.hasType ("PARAMETERS"));
    ASSERT_TRUE (state.getChild (1).hasType ("PRESET_EDIT"));
    ASSERT_EQ (state.getChild (1).getNumChildren(), 1);
    // A ValueTree can have only one parent, so the preset edit holds a tree of its own and the
    // comparison is by content, not by identity.
    EXPECT_TRUE (state.getChild (1).getChild (0).isEquivalentTo (parameters));

    // The values the user chose (written with 15 decimals), the release timing back in its own
    // numbering, the live output settings, and the speaker indices of the named responses rather
    // than the file's.
    const auto value = [&parameters] (const char* id)
    { return (double) parameterChild (parameters, id).getProperty ("value"); };
    EXPECT_EQ (value ("polyphony"), 40.0);
    EXPECT_EQ (value ("envelopeReleaseTiming"), 2.0);
    // The file says 4.5, so -6 can only have come from the live tree.
    EXPECT_EQ (value ("masterOutputDb"), -6.0);
    EXPECT_EQ (value ("outputLimiterThresholdDb"), -3.0);
    EXPECT_EQ (value ("outputLimiterEnabled"), 1.0);
    EXPECT_EQ (value ("aboutSecretEnabled"), 0.0);
    // The fixture sets irIndex to 7, while the state names ir.near and ir.far; the indices 1 and 2
    // follow those names.
    EXPECT_EQ (value ("irIndex"), 1.0);
    EXPECT_EQ (value ("farIrIndex"), 2.0);
    EXPECT_EQ (value ("reducerSampleRateHz"),
               (double) files.host.getTree().getRawParameterValue ("reducerSampleRateHz")->load());

    // Every other parameter must match the live tree, including those not listed above. The two
    // speaker indices are left out because they are derived from the response names. The
    // comparison is in float, which absorbs the rounding from writing values as decimal text.
    const auto live = files.host.getTree().copyState();
    for (const auto& child : live)
    {
        const auto id = child.getProperty ("id").toString();
        if (id != "irIndex" && id != "farIrIndex")
        {
            EXPECT_FLOAT_EQ ((float) value (id.toRawUTF8()), (float) child.getProperty ("value")) << id;
        }
    }
}

TEST (UserPresetFileReader, FollowingTheHostStoresTheFollowRate)
{
    PresetFiles files;
    auto json = files.presetJson();
    // The flag has to be a real boolean; the table shows that the number 1 is refused.
    json.getDynamicObject()->setProperty ("reducerSampleRateFollowsHost", true);

    juce::ValueTree state;
    ASSERT_TRUE (files.read (files.writeJson (json), state).wasOk());
    // With the flag set, 192000 is stored in place of the file's own rate. Both copies are
    // checked, since the preset edit must agree with the parameters.
    EXPECT_EQ ((int) parameterChild (state.getChild (0), "reducerSampleRateHz").getProperty ("value"), 192000);
    EXPECT_EQ ((int) parameterChild (state.getChild (1).getChild (0), "reducerSampleRateHz").getProperty ("value"),
               192000);
}

TEST (UserPresetFileReader, ModelNamesComeFromThePresetTranslations)
{
    EXPECT_EQ (zep::modelNameForPreset (lineOutPreset), "GA-26100");
    EXPECT_EQ (zep::modelNameForPreset ("preset.bigfun-bf528a-piano-1"), "BF-528");
    // An unknown preset gives an empty name, not a substitute.
    EXPECT_EQ (zep::modelNameForPreset ("preset.unknown"), juce::String());
}
} // namespace
