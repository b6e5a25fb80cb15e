// Loads the built VST3 the way a plug-in host does (JUCE's VST3 hosting, compiled into this
// program only), plays a few notes into it and checks that sound comes out; then opens its editor
// in a window and resizes it as a host would (limits and aspect ratio hold), and with the editor
// open saves the plug-in's state, as a host saves a project, and restores it into a second
// instance.
//
//   zep_vst3_host_check "<path to Velmora Plinkett.vst3>" [--require-sound]
//
// Without --require-sound it checks that the plug-in loads, plays MIDI and gives finite output;
// with it, the output must also carry sound (which needs a program with samples to be active).

#include "support/DisplayAtoms.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>

namespace
{
int fail (const juce::String& message)
{
    std::fprintf (stderr, "zep_vst3_host_check: %s\n", message.toRawUTF8());
    return 1;
}

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

/** An edited parameter survives the host's save and restore, and so does every other value. The
    saved instance is prepared. */
juce::String checkStateRoundTrip (juce::AudioPluginFormat& format,
                                  const juce::PluginDescription& description,
                                  juce::AudioPluginInstance& saved)
{
    juce::AudioProcessorParameter* polyphony = nullptr;

    for (auto* parameter : saved.getParameters())
        if (parameter->getName (64) == "Max Polyphony")
            polyphony = parameter;

    if (polyphony == nullptr)
        return "no polyphony parameter";

    const auto edited = polyphony->getValue() > 0.5f ? 0.25f : 0.75f;
    polyphony->setValueNotifyingHost (edited);

    // A hosted plug-in takes parameter changes with its next audio block.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        saved.processBlock (buffer, midi);
    }

    pumpMessages (100);

    juce::MemoryBlock state;
    saved.getStateInformation (state);

    if (state.isEmpty())
        return "the plug-in saved an empty state";

    juce::String error;
    auto restored = format.createInstanceFromDescription (description, 48000.0, 256, error);

    if (restored == nullptr)
        return "cannot create a second instance: " + error;

    restored->setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages (200);

    const auto& before = saved.getParameters();
    const auto& after = restored->getParameters();

    if (before.size() != after.size())
        return "the instances have different parameters";

    for (int i = 0; i < before.size(); ++i)
        // The host keeps the value it set; the plug-in's copy is on the parameter's grid. Both
        // must show the same.
        if (before[i]->getCurrentValueAsText() != after[i]->getCurrentValueAsText())
            return "the restored state differs in " + before[i]->getName (64);

    return {};
}

/** The editor opens at 1000 x 660 in a window of its own, and a host's resize keeps it within
    500 x 330 to 2000 x 1320 at the ratio 1000:660. */
juce::String checkEditorSizes (juce::AudioProcessorEditor& editor)
{
    struct Row
    {
        int askedWidth, askedHeight, width, height; // 0 x 0: any size within the limits at the ratio
    };

    constexpr Row rows[] = {
        { 3000, 3000, 2000, 1320 }, { 100, 100, 500, 330 }, { 1500, 990, 1500, 990 },
        { 1500, 660, 0, 0 },        { 700, 990, 0, 0 },     { 1000, 660, 1000, 660 },
    };

    const auto size = [&] { return juce::String (editor.getWidth()) + " x " + juce::String (editor.getHeight()); };

    if (editor.getWidth() != 1000 || editor.getHeight() != 660)
        return "the editor opened at " + size();

    for (const auto& row : rows)
    {
        editor.setSize (row.askedWidth, row.askedHeight);
        pumpMessages (50);

        const auto width = editor.getWidth();
        const auto height = editor.getHeight();
        // The view's constrained size is in whole pixels: one pixel of slack for the ratio.
        const auto exact = row.width == 0 || (std::abs (width - row.width) <= 1 && std::abs (height - row.height) <= 1);
        const auto withinLimits = width >= 500 && width <= 2000 && height >= 330 && height <= 1320;
        const auto atRatio = std::abs (width * 660 - height * 1000) <= 1000;

        if (!exact || !withinLimits || !atRatio)
            return "asked for " + juce::String (row.askedWidth) + " x " + juce::String (row.askedHeight)
                   + ", the editor took " + size();
    }

    return {};
}

/** Opens the editor on the desktop, checks its sizes and, with it open, the state round trip. */
juce::String checkEditorAndState (juce::AudioPluginFormat& format,
                                  const juce::PluginDescription& description,
                                  juce::AudioPluginInstance& instance)
{
    if (!instance.hasEditor())
        return "the plug-in has no editor";

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
        return "the plug-in made no editor";

    editor->addToDesktop (0);
    editor->setVisible (true);
    pumpMessages (300);

    auto error = checkEditorSizes (*editor);

    if (error.isEmpty())
        error = checkStateRoundTrip (format, description, instance);

    // The hosted view is detached from the window in the editor's destructor, before the window
    // goes: removing the window first would leave the plug-in's embedded window pointing at it.
    pumpMessages (200);
    editor.reset();
    pumpMessages (100);
    return error;
}

int run (const juce::String& pluginPath, bool requireSound)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, pluginPath);

    if (descriptions.isEmpty())
        return fail ("no plug-in found in " + pluginPath);

    const auto& description = *descriptions.getFirst();

    if (description.name != "Velmora Plinkett" || !description.isInstrument)
        return fail ("unexpected plug-in: " + description.name);

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (instance == nullptr)
        return fail ("cannot create the plug-in: " + error);

    if (instance->getTotalNumOutputChannels() != 2 || instance->getTotalNumInputChannels() != 0)
        return fail ("unexpected channels");

    if (instance->getTailLengthSeconds() < 10.0)
        return fail ("tail shorter than 10 s");

    instance->setPlayConfigDetails (0, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double sumOfSquares = 0.0;
    auto finite = true;

    for (int block = 0; block < 400; ++block)
    {
        midi.clear();

        // The first factory program loads through the message loop shortly after construction;
        // notes start once it had time to arrive and are held for about a second.
        if (block == 100)
            for (const auto note : { 48, 55, 60, 64, 67 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 17);

        if (block == 290)
            for (const auto note : { 48, 55, 60, 64, 67 })
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 3);

        buffer.clear();
        instance->processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = buffer.getSample (channel, i);
                finite = finite && std::isfinite (sample);
                sumOfSquares += (double) sample * sample;
            }
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    const auto stateError = checkEditorAndState (format, description, *instance);
    instance->releaseResources();
    instance.reset();

    if (stateError.isNotEmpty())
        return fail (stateError);

    if (!finite)
        return fail ("the output is not finite");

    const auto rms = std::sqrt (sumOfSquares / (400.0 * blockSize * 2.0));
    std::printf ("zep_vst3_host_check: %s %s, output RMS %.6f\n",
                 description.name.toRawUTF8(),
                 description.version.toRawUTF8(),
                 rms);

    return rms > 1.0e-4 || !requireSound ? 0 : fail ("no sound");
}
} // namespace

int main (int argc, char** argv)
{
    const auto requireSound = argc == 3 && juce::String (argv[2]) == "--require-sound";

    if (argc != 2 && !requireSound)
        return fail ("usage: zep_vst3_host_check <plug-in.vst3> [--require-sound]");

    zep::test::internWindowManagerAtoms();
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return run (juce::String::fromUTF8 (argv[1]), requireSound);
}
