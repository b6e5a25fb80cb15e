#include "FuzzInvariants.h"
#include "SeedWriting.h"
#include "fixtures/ParameterTreeHost.h"
#include "fixtures/UserPresetFixtures.h"
#include "processor/ParameterTreeValidation.h"
#include "processor/UserPresetFileReader.h"
#include "processor/ValueTreeBlobReader.h"

#include <cstdint>
#include <cstdlib>

// User preset files are outside input. Whatever the bytes, the reader must not crash, must
// answer a refusal with one of its messages and leave the state alone, and must accept only a
// file that becomes a complete state: valid parameters, the same baseline, speaker indices of
// the program's responses, and bytes that the host-state reader takes back.

namespace
{
using zep::fuzz::require;

/** The parameters the import reads its layout and output values from. Made once and never
    destroyed: the framework's own shutdown objects are static too, and the order in which statics
    end at exit would otherwise free them twice.
*/
zep::test::ParameterTreeHost& liveParameters()
{
    static const auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    static auto* host = new zep::test::ParameterTreeHost();
    juce::ignoreUnused (juceInitialiser);
    return *host;
}

void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    auto& live = liveParameters().getTree();
    int number = 0;

    const auto write = [&folder, &number] (const juce::var& json)
    {
        folder.getChildFile ("preset-" + juce::String (++number) + ".vplk")
            .replaceWithText (zep::test::userPresetText (json));
    };

    write (zep::test::makeUserPresetJson (live, "preset.golden26100-line-out", "GA-26100"));
    write (zep::test::makeUserPresetJson (live, "preset.golden26100-piano", "Golden Age 26100"));
    write (zep::test::makeUserPresetJson (live, "preset.3ef4acb96bc6438dae298b2335ccea2b", "Classic Rack Piano"));

    auto following = zep::test::makeUserPresetJson (live, "preset.bigfun-bf528a-piano-1", "BigFun BF-528A");
    following.getDynamicObject()->setProperty ("reducerSampleRateFollowsHost", true);
    write (following);
}

bool isImportMessage (const juce::String& message)
{
    namespace Messages = zep::UserPresetMessages;

    for (const auto* known : { Messages::notAPresetFile,
                               Messages::unsupportedOrDamaged,
                               Messages::sourceUnavailable,
                               Messages::missingParameterData,
                               Messages::invalidParameters,
                               Messages::unavailableSpeakers })
        if (message == known)
            return true;

    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    zep::fuzz::writeSeedsIfAsked (*argc, *argv, writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const zep::fuzz::PooledStringRelease poolRelease;
    auto& live = liveParameters().getTree();
    static const juce::ValueTree sentinel ("SENTINEL");
    auto state = sentinel;

    const auto result =
        zep::readUserPresetStateFromBytes (data, size, zep::test::findUserPresetFixtureProgram, live, state);

    if (result.failed())
    {
        require (isImportMessage (result.getErrorMessage()), "a refusal without one of the import's messages");
        require (state == sentinel, "a refused file changed the state");
        return 0;
    }

    require (state.hasType ("ZEP_STATE") && state.getNumChildren() == 2, "an accepted file gave no state tree");
    const auto parameters = state.getChild (0);
    require (zep::validateParameterTree (parameters, live), "an accepted file gave invalid parameters");
    require (state.getChild (1).getChild (0).isEquivalentTo (parameters), "the baseline is not the parameters");

    for (const auto* speakerIndex : { "irIndex", "farIrIndex" })
    {
        const auto index = (int) parameters.getChildWithProperty ("id", speakerIndex).getProperty ("value");
        require (index >= 0 && index <= 2, "a speaker index outside the program's responses");
    }

    juce::MemoryOutputStream blob;
    state.writeToStream (blob);
    juce::ValueTree reread;
    require (zep::readValueTreeBlob (blob.getData(), blob.getDataSize(), reread).wasOk()
                 && reread.isEquivalentTo (state),
             "the state does not read back through the host-state reader");
    return 0;
}
