#include "fixtures/FakeAudioDevice.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <string>
#include <utility>
#include <vector>

namespace
{

/** A MIDI input as a device setup lists it: its name and identifier. */
using ListedMidiInput = std::pair<juce::String, juce::String>;

/** Two keyboards the settings list that no machine has (identifiers of the ALSA sequencer are
    client and port numbers), as when the player's keyboards are unplugged at a start. */
const std::vector<ListedMidiInput> unpluggedKeyboards{ { "Velmora Test Keys A", "zep-test-a" },
                                                       { "Velmora Test Keys B", "zep-test-b" } };

/** The audio part of a saved setup, and whether the device manager has an open device once it
    has read it: each takes another way through the manager's set-up to the state it saves. */
struct SetupAtStart
{
    const char* what;
    const char* audioAttributes;
    bool deviceOpen;
};

const SetupAtStart setupsAtStart[]{
    { "no audio device chosen", R"(audioOutputDeviceName="" audioInputDeviceName="")", false },
    { "the audio device opened", R"(audioOutputDeviceName="Fake Device" audioInputDeviceName="")", true },
    { "the audio device with no channel asked for",
      R"(audioOutputDeviceName="Fake Device" audioInputDeviceName="" audioDeviceInChans="0" audioDeviceOutChans="0")",
      false },
    { "the audio device gone (the default one opened instead)",
      R"(audioOutputDeviceName="Gone Device" audioInputDeviceName="")",
      true },
};

std::vector<ListedMidiInput> listedMidiInputsOf (const juce::XmlElement& deviceSetup)
{
    std::vector<ListedMidiInput> listed;

    for (auto* input : deviceSetup.getChildWithTagNameIterator ("MIDIINPUT"))
        listed.emplace_back (input->getStringAttribute ("name"), input->getStringAttribute ("identifier"));

    return listed;
}

} // namespace

// The standalone application saves the device manager's state as its "audioSetup" at every close
// and gives it back at the next start: a keyboard the player enabled must stay enabled through
// starts at which it is unplugged, and be opened again at the first start at which it is there.
TEST (SavedMidiInputs, InputsListedButNotConnectedStayInTheSavedStateSessionAfterSession)
{
    for (const auto& available : juce::MidiInput::getAvailableDevices())
        for (const auto& [name, identifier] : unpluggedKeyboards)
            ASSERT_TRUE (available.name != name && available.identifier != identifier)
                << "this machine has a MIDI input " << available.name << " (" << available.identifier << ")";

    for (const auto& setup : setupsAtStart)
    {
        SCOPED_TRACE (setup.what);

        juce::String text;
        text << "<DEVICESETUP deviceType=\"Fake\" " << setup.audioAttributes << ">";

        for (const auto& [name, identifier] : unpluggedKeyboards)
        {
            juce::XmlElement input ("MIDIINPUT");
            input.setAttribute ("name", name);
            input.setAttribute ("identifier", identifier);
            text << input.toString (juce::XmlElement::TextFormat().withoutHeader());
        }

        text << "</DEVICESETUP>";

        // Each session reads what the one before saved, as text, as the settings file holds it.
        for (int session = 1; session <= 3; ++session)
        {
            SCOPED_TRACE ("session " + std::to_string (session));
            const auto saved = juce::parseXML (text);
            ASSERT_NE (saved, nullptr) << text;

            juce::AudioDeviceManager manager;
            manager.addAudioDeviceType (std::make_unique<zep::test::FakeAudioDeviceType>());
            manager.initialise (0, 2, saved.get(), true);
            auto* device = manager.getCurrentAudioDevice();
            EXPECT_EQ (device != nullptr && device->isOpen(), setup.deviceOpen);

            const auto state = manager.createStateXml();
            ASSERT_NE (state, nullptr);
            EXPECT_EQ (listedMidiInputsOf (*state), unpluggedKeyboards) << state->toString();
            text = state->toString();
        }
    }
}
