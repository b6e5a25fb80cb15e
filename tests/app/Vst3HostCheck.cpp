// Loads the built VST3 the way a plug-in host does (JUCE's VST3 hosting, compiled into this
// program only), plays a few notes into it and checks that sound comes out; then opens its editor
// in a window and resizes it as a host would (limits and aspect ratio hold), and with the editor
// open saves the plug-in's state, as a host saves a project, and restores it into a second
// instance and, over values the host set in between, into the same one.
//
//   zep_vst3_host_check "<path to Velmora Plinkett.vst3>" [--require-sound]
//   zep_vst3_host_check "<path to Velmora Plinkett.vst3>" --editors-on-one-run-loop
//
// Without --require-sound it checks that the plug-in loads, plays MIDI and gives finite output;
// with it, the output must also carry sound (which needs a program with samples to be active).
// --editors-on-one-run-loop opens and closes the editors of several instances instead, as a host
// that gives all plug-in views one run loop does (Vst3EditorRunLoopCheck.h).

#include "app/Vst3EditorRunLoopCheck.h"
#include "support/DisplayAtoms.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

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

/** The plug-in's own parameters as the host lists them: automatable, without the bypass switch
    and the MIDI controller stand-ins that the plug-in format adds. */
std::vector<juce::AudioProcessorParameter*> pluginParameters (juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> parameters;

    for (auto* parameter : instance.getParameters())
        if (parameter->isAutomatable() && parameter != instance.getBypassParameter())
            parameters.push_back (parameter);

    return parameters;
}

/** Reads every parameter's normalised value as the host sees it. */
std::vector<float> hostValues (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;

    for (auto* parameter : pluginParameters (instance))
        values.push_back (parameter->getValue());

    return values;
}

/** Names the first parameter whose value differs from the saved one: continuous values within
    1e-6, toggles and choices exactly on their steps. */
juce::String firstValueNotRestored (juce::AudioPluginInstance& instance, const std::vector<float>& saved)
{
    const auto parameters = pluginParameters (instance);

    for (std::size_t i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        const auto value = parameter->getValue();
        const auto expected = saved[i];
        const auto tolerance = parameter->isDiscrete() ? 0.0f : 1.0e-6f;

        if (!(std::abs (value - expected) <= tolerance))
            return parameter->getName (64) + " reads " + juce::String (value, 6) + " instead of "
                   + juce::String (expected, 6);
    }

    return {};
}

/** The host sets every parameter to a random value (a toggle gets values between its steps), then
    restores a state saved before: every parameter reads the saved value again, at once and after
    the plug-in reloaded the state's program. Once without audio between setting and restoring, once
    with the values carried into the plug-in by audio blocks. The instance is prepared. */
juce::String checkEveryParameterRestored (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);

    // The host keeps the last value it set until the plug-in tells it another, and the plug-in holds
    // a set value on its parameter's grid: restoring once makes the host read the plug-in's values.
    instance.setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages (300);
    const auto saved = hostValues (instance);

    // The plug-in's 102 parameters and the program the format adds for hosts.
    if (saved.size() != 103)
        return "the host lists " + juce::String ((int) saved.size()) + " parameters of the plug-in";

    for (const auto value : saved)
        if (!std::isfinite (value))
            return "a parameter reads no finite value";

    juce::Random random (0x262b49d);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (const auto withAudio : { false, true })
    {
        for (auto* parameter : pluginParameters (instance))
            parameter->setValue (random.nextFloat());

        if (withAudio)
        {
            for (int block = 0; block < 4; ++block)
            {
                buffer.clear();
                instance.processBlock (buffer, midi);
            }

            pumpMessages (100);
        }

        instance.setStateInformation (state.getData(), (int) state.getSize());
        auto error = firstValueNotRestored (instance, saved);

        if (error.isEmpty())
        {
            pumpMessages (300);
            error = firstValueNotRestored (instance, saved);
        }

        if (error.isNotEmpty())
            return juce::String (withAudio ? "after audio, " : "") + "restoring a state: " + error;
    }

    return {};
}

/** Whole numbers and toggles reach the host with their step counts; continuous values and the DAC
    rate (188001 values) without. */
juce::String checkStepCounts (juce::AudioPluginInstance& instance)
{
    const struct
    {
        const char* name;
        int steps; // 0: continuous
    } rows[] = {
        { "Max Polyphony", 256 },        { "Amp Envelope Steps", 513 }, { "Speaker Near IR", 16 },
        { "Speaker Far IR", 16 },        { "Sample Bit Depth", 13 },    { "DAC Bit Depth", 13 },
        { "Filter Reference Key", 128 }, { "LFO Enable", 2 },           { "Preset Output Trim", 0 },
        { "DAC Sample Rate", 0 },
    };

    const auto parameters = pluginParameters (instance);

    for (const auto& row : rows)
    {
        const auto found = std::find_if (parameters.begin(),
                                         parameters.end(),
                                         [&row] (auto* parameter) { return parameter->getName (64) == row.name; });

        if (found == parameters.end())
            return juce::String ("no parameter ") + row.name;

        const auto steps = (*found)->isDiscrete() ? (*found)->getNumSteps() : 0;

        if (steps != row.steps)
            return juce::String (row.name) + " shows " + juce::String (steps) + " steps to the host";
    }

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

    if (error.isEmpty())
        error = checkEveryParameterRestored (instance);

    if (error.isEmpty())
        error = checkStepCounts (instance);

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
    const auto editorsOnOneRunLoop = argc == 3 && juce::String (argv[2]) == "--editors-on-one-run-loop";

    if (argc != 2 && !requireSound && !editorsOnOneRunLoop)
        return fail ("usage: zep_vst3_host_check <plug-in.vst3> [--require-sound | --editors-on-one-run-loop]");

    zep::test::internWindowManagerAtoms();

    // The plug-in's own interfaces only: the framework's hosting is not started.
    if (editorsOnOneRunLoop)
        return zep::test::checkEditorsOnOneRunLoop (argv[1]);
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return run (juce::String::fromUTF8 (argv[1]), requireSound);
}
