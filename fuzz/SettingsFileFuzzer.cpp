#include "FuzzInvariants.h"
#include "SeedWriting.h"
#include "app/SettingsFileCheck.h"

#include <cstdint>

// The standalone application's settings file is outside input: whatever the user, a crash or
// another program left there. Bytes the check lets through must be read by the framework as it
// reads them at every start and save, without a crash, a runaway allocation or a hang: the
// document, every value parsed again as XML, and the saved instrument state decoded.

namespace
{
using zep::fuzz::require;

/** Settings as the framework writes them: a PROPERTIES document of VALUE elements, each holding
    its value in "val" or, for XML, as its child. */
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

    // What this target found: settings the framework's reader looped on for ever (a processing
    // instruction before text) and crashed writing back into a line (an element after text).
    folder.getChildFile ("instruction-before-text.settings")
        .replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
                          "    val=\"0<?xml version=\"1.0\"?>put\n</PROPERTIES>\n");
    folder.getChildFile ("element-after-text.settings")
        .replaceWithText ("<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP>text<A><B/></A></DEVICESETUP>"
                          "</VALUE></PROPERTIES>\n");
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

    if (zep::findSettingsDamage (data, size) != nullptr)
        return 0;

    // As the framework's settings reader takes a file: a UTF-8 byte-order mark skipped.
    auto text = reinterpret_cast<const char*> (data);
    auto length = size;

    if (length >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        length -= 3;
    }

    juce::XmlDocument reader (juce::String::fromUTF8 (text, static_cast<int> (length)));
    const auto document = reader.getDocumentElementIfTagMatches ("PROPERTIES");
    require (document != nullptr, "settings the check let through do not read as settings");

    for (auto* element : document->getChildWithTagNameIterator ("VALUE"))
    {
        // The framework passes over a value without a name.
        if (element->getStringAttribute ("name").isEmpty())
            continue;

        const auto* child = element->getFirstChildElement();
        const auto value = child != nullptr
                               ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                               : element->getStringAttribute ("val");

        // Every value is parsed as XML again: the device setup at start, all of them at a save.
        juce::ignoreUnused (juce::parseXML (value));

        if (element->getStringAttribute ("name") == "filterState")
        {
            juce::MemoryBlock state;
            juce::ignoreUnused (state.fromBase64Encoding (value));
            require (state.getSize() <= size, "the saved state decodes to more bytes than the file holds");
        }
    }

    return 0;
}
