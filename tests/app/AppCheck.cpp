// The whole-application test script's helper:
//   zep_app_check picture <png> <reference name>   compares a screenshot with a reference picture
//                                                  (same tolerance and update switch as the unit
//                                                  tests); exit 0 when it matches
//   zep_app_check program <settings file>          prints the program the saved processor state
//                                                  names: "<host program> <program id>"
//   zep_app_check midi-inputs <settings file>      prints the MIDI inputs the saved audio setup
//                                                  lists, one a line: "<name> (<identifier>)"
//   zep_app_check largest-settings <settings file> writes the largest settings file the settings
//                                                  check accepts

#include "fixtures/SettingsFixtures.h"
#include "processor/ValueTreeBlobReader.h"
#include "support/ReferencePictures.h"

#include <cstdio>
#include <juce_data_structures/juce_data_structures.h>

namespace
{

int comparePicture (const juce::File& file, const juce::String& name)
{
    const auto picture = juce::ImageFileFormat::loadFrom (file);

    if (!picture.isValid())
    {
        std::fprintf (stderr, "cannot read the picture %s\n", file.getFullPathName().toRawUTF8());
        return 2;
    }

    const auto result = zep::test::matchesReferencePicture (picture.convertedToFormat (juce::Image::ARGB), name);
    std::printf ("%s\n", result ? "picture matches" : result.message());
    return result ? 0 : 1;
}

int printProgram (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (file, options);
    juce::MemoryBlock state;

    if (!state.fromBase64Encoding (settings.getValue ("filterState")) || state.isEmpty())
    {
        std::fprintf (stderr, "no filterState in %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::ValueTree tree;

    if (!zep::readValueTreeBlob (state.getData(), state.getSize(), tree).wasOk() || !tree.hasType ("ZEP_STATE"))
    {
        std::fprintf (stderr, "the filterState is not the instrument's state\n");
        return 1;
    }

    std::printf ("%d %s\n",
                 (int) tree.getProperty ("hostProgram"),
                 tree.getProperty ("currentProgramId").toString().toRawUTF8());
    return 0;
}

int printMidiInputs (const juce::File& file)
{
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (file, options);
    const auto setup = settings.getXmlValue ("audioSetup");

    if (setup == nullptr)
    {
        std::fprintf (stderr, "no audioSetup in %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    for (auto* input : setup->getChildWithTagNameIterator ("MIDIINPUT"))
        std::printf ("%s (%s)\n",
                     input->getStringAttribute ("name").toRawUTF8(),
                     input->getStringAttribute ("identifier").toRawUTF8());

    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() == 3 && args[0] == "picture")
        return comparePicture (juce::File (args[1]), args[2]);

    if (args.size() == 2 && args[0] == "program")
        return printProgram (juce::File (args[1]));

    if (args.size() == 2 && args[0] == "midi-inputs")
        return printMidiInputs (juce::File (args[1]));

    if (args.size() == 2 && args[0] == "largest-settings")
    {
        const auto bytes = zep::test::largestAcceptedSettings();
        return juce::File (args[1]).replaceWithData (bytes.getData(), bytes.getSize()) ? 0 : 1;
    }

    std::fputs ("usage: zep_app_check picture <png> <reference name> | program <settings file> | midi-inputs "
                "<settings file> | largest-settings <settings file>\n",
                stderr);
    return 2;
}
