#include "FuzzInvariants.h"
#include "SeedWriting.h"
#include "app/SettingsFileCheck.h"
#include "app/ValueParseModel.h"

#include <cstdint>
#include <unistd.h>

// The standalone application's settings file is outside input: whatever the user, a crash or
// another program left there. Bytes the check lets through must be read by the framework as it
// reads them at every start and save, without a crash, a read past the end of any text, a runaway
// allocation or a hang: the file (its opening tag from the first 8 KiB, then the whole), every
// value parsed again as XML, and the saved instrument state decoded. And what the application
// saves from them, byte for byte what the framework's own save writes, must pass the check again:
// the settings read at one start are read at the next.

namespace
{
using zep::fuzz::require;

void writeSettingsSeed (const juce::File& folder, const char* name, const std::string& text)
{
    folder.getChildFile (name).replaceWithData (text.data(), text.size());
}

/** Settings as the framework writes them: a PROPERTIES document of VALUE elements, each holding
    its value in "val" or, for XML, as its child. And what found faults in the check: settings that
    it let through, that the framework read past their end, looped on, crashed on, or saved in a
    form the check then refused. */
void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();

    juce::XmlElement empty ("PROPERTIES");
    empty.writeTo (folder.getChildFile ("empty.settings"));

    juce::XmlElement full ("PROPERTIES");
    auto* device = full.createNewChildElement ("VALUE");
    device->setAttribute ("name", "audioSetup");
    auto* setup = device->createNewChildElement ("DEVICESETUP");
    setup->setAttribute ("deviceType", "JACK");
    setup->setAttribute ("audioOutputDeviceName", "system & more");
    auto* state = full.createNewChildElement ("VALUE");
    state->setAttribute ("name", "filterState");
    state->setAttribute ("val", juce::MemoryBlock ("ZEPSTATE-0123456789", 19).toBase64Encoding());
    auto* flag = full.createNewChildElement ("VALUE");
    flag->setAttribute ("name", "shouldMuteInput");
    flag->setAttribute ("val", "1");
    full.writeTo (folder.getChildFile ("device-and-state.settings"));

    const std::string start =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"note\" val=\"";
    const std::string end = "\"/>\n</PROPERTIES>\n";
    std::string nested, beyondAscii;

    for (int i = 0; i < 64; ++i)
        nested = "&lt;a&gt;" + nested + "&lt;/a&gt;";

    for (int i = 0; i < 200; ++i)
        beyondAscii += "\xe6\x97\xa5";

    writeSettingsSeed (folder,
                       "instruction-before-text.settings",
                       "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
                       "    val=\"0<?xml version=\"1.0\"?>put\n</PROPERTIES>\n");
    writeSettingsSeed (folder,
                       "element-after-text.settings",
                       "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP>text<A><B/></A></DEVICESETUP>"
                       "</VALUE></PROPERTIES>\n");
    writeSettingsSeed (folder, "escape-cut-short.settings", "<PROPERTIES>X&#X");
    writeSettingsSeed (folder,
                       "escape-in-entity-name.settings",
                       "<PROPERTIES>&<VALUE name=\"audioSetup\"><A>&#x4;</A></VALUE></PROPERTIES>\n");
    writeSettingsSeed (folder, "value-nested-64-deep.settings", start + nested + end);
    writeSettingsSeed (
        folder, "value-element-after-text.settings", start + "&lt;a&gt;t&lt;b&gt;&lt;c/&gt;&lt;/b&gt;&lt;/a&gt;" + end);
    writeSettingsSeed (folder, "value-beyond-ascii.settings", start + beyondAscii + end);
    writeSettingsSeed (folder, "value-of-brackets.settings", start + std::string (300, '>') + end);
    writeSettingsSeed (folder, "value-of-a-heart.settings", start + "&lt;3 love this keyboard" + end);
    writeSettingsSeed (folder, "value-of-a-tag-left-open.settings", start + "&lt;b&gt;Rock &amp; Roll" + end);
    writeSettingsSeed (folder, "value-of-text-cut-short.settings", start + "&lt;3 love='x &amp;#x" + end);

    for (const auto& file :
         juce::File (ZEP_SETTINGS_CORPUS_FOLDER).findChildFiles (juce::File::findFiles, false, "*.settings"))
        file.copyFileTo (folder.getChildFile ("corpus-" + file.getFileName()));

    writeSettingsSeed (folder,
                       "comments.settings",
                       "<?xml version=\"1.0\"?>\n<!-- <?xml version=\"1.0\"?> <!DOCTYPE x> & -->\n"
                       "<PROPERTIES><!-- <?x?> --><VALUE name=\"x\" val=\"1\"/></PROPERTIES>\n");
}

/** The file this process hands to the framework's settings reader. */
const juce::File& workFile()
{
    static const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("zep-fuzz-settings-" + juce::String (::getpid()))
                                 .getChildFile ("Velmora Plinkett.settings");
    return file;
}

/** The file the framework's own save writes the same settings to, beside it. */
const juce::File& frameworkFile()
{
    static const auto file = workFile().getSiblingFile ("framework.settings");
    return file;
}

std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    zep::fuzz::writeSeedsIfAsked (*argc, *argv, writeSeeds);
    workFile().getParentDirectory().createDirectory();
    std::atexit ([] { workFile().getParentDirectory().deleteRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const zep::fuzz::PooledStringRelease poolRelease;

    if (zep::findSettingsDamage (data, size).isNotEmpty())
        return 0;

    // As the application reads them: its settings file, the framework's, on these bytes.
    const auto& file = workFile();
    require (file.replaceWithData (data, size), "the settings could not be written for the reader");

    zep::CheckedSettingsFile settings (file, {});
    require (settings.isValidFile(), "settings the check let through do not read as settings");
    const auto values = settings.getAllProperties();

    for (int i = 0; i < values.size(); ++i)
    {
        // Every value is parsed as XML again: the device setup at start, all of them at a save. The
        // check let it through as text or as XML: the parse gives what the check took it for.
        const auto& value = values.getAllValues()[i];
        const auto parse = zep::modelValueParse (value, zep::maximumSettingsNesting);
        require (parse.outcome != zep::ValueParseOutcome::unsafe, "the check let through a value it finds unsafe");
        const auto element = juce::parseXML (value);
        require (parse.outcome != zep::ValueParseOutcome::text || element == nullptr,
                 "the parse gives an element of a value the check took for text");
        require (parse.outcome != zep::ValueParseOutcome::element || element != nullptr,
                 "the parse gives no element of a value the check took for XML");

        if (values.getAllKeys()[i] == "filterState")
        {
            juce::MemoryBlock state;
            juce::ignoreUnused (state.fromBase64Encoding (values.getAllValues()[i]));
            require (state.getSize() <= size, "the saved state decodes to more bytes than the file holds");
        }
    }

    // As the application saves them: the bytes the framework's own save writes, which the check
    // knows byte for byte, and settings that the check lets through again.
    settings.setNeedsToBeSaved (true);
    require (settings.save(), "the settings could not be saved");
    const auto saved = fileBytes (file);
    const auto expected = zep::writeSettingsDocument (values);
    require (saved == std::string (static_cast<const char*> (expected.getData()), expected.getSize()),
             "the application saves the settings otherwise than the check expects");

    frameworkFile().deleteFile();
    {
        juce::PropertiesFile framework (frameworkFile(), {});
        framework.getAllProperties().addArray (values);
        framework.setNeedsToBeSaved (true);
        require (framework.save(), "the framework could not save the settings");
    }
    require (fileBytes (frameworkFile()) == saved, "the application saves the settings otherwise than the framework");
    require (zep::findSettingsDamage (saved.data(), saved.size()).isEmpty(),
             "settings the check let through are saved in a form it refuses");
    return 0;
}
