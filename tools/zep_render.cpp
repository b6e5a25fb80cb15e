// Renders a Standard MIDI File through the voice engine and the output chain (pre-DAC gain, DAC
// reducer, reverb, speaker, saturator, output gains, output limiter) into a 24-bit stereo WAV
// file, so that what the instrument does can be heard and timed without a host.
//
//   zep_render --midi FILE --out FILE.wav [--rate 48000] [--block 512] [--polyphony N]
//              [--set PARAMETER_ID=VALUE]... [--ir RESPONSE.wav]...
//   zep_render --preset ID [--midi FILE | --song NAME] --out FILE.wav [options as above but --ir]
//   zep_render --song NAME --out FILE.wav [options as above but --ir]
//   zep_render --all FOLDER [--rate 48000] [--block 512]
//   zep_render --list
//   zep_render --help
//
// Without --preset or --song the notes play a synthetic tone bank. --preset plays a preset of the
// compiled-in factory project through the instrument's processor, as a host would (the program
// activated with its bank, tone and speaker responses; the tail the processor reports played
// after the voices), and --song a compiled-in
// demo song ("modelx" or "modelx.mid"), on its preset unless --preset names another; a preset
// without --midi or --song plays a short audition phrase. --all renders every factory preset's
// phrase (preset-ID.wav) and every song on its preset (song-NAME.wav) into the folder, and
// measures them into FOLDER/report.md and report.csv (loudness, true peak, stereo image, spectral
// centroid, clicks): the one command that makes the listening set. --list prints the presets and
// the songs.
//
// Parameters take their defaults (or the preset's values) unless set; values are in the
// parameter's own units (choices by index, toggles 0 or 1; a fraction for a choice, toggle or
// whole-number parameter is refused). Each --ir adds a speaker response of at most 3 s, numbered
// from 1 in the order given (0 is the unit response, whatever the files are called), for irIndex
// and farIrIndex. A MIDI file larger than 64 MiB is refused unread.
//
// The WAV goes to a temporary file beside the target and replaces it only when complete; an
// interrupt, a termination or a hang-up signal removes it before the tool ends, and so does a move
// of the target's folder during the render (which then fails). A render ends at most 30 s after
// the last event played (meta events are not played; a note delay counts, as notes start that
// much later) while voices still sound, then plays at most 30 s of the stages' tail, and ends as
// soon as every note is off and the output has stayed below -90 dBFS for 1 s. A render that could
// run past what a WAV file holds is refused before it starts, and so is an output that is one of
// the inputs. Usage errors exit with 2, every other failure with 1, each saying why on stderr.
//
// The last line printed is "realtime_factor=X voices_peak=N": seconds of audio rendered per
// second of rendering time, and the most voices that sounded at the end of any block.

#include "content/KeyboardProject.h"
#include "content/KeyboardProjectCodec.h"
#include "engine/AlgorithmicReverb.h"
#include "engine/ConvolutionEngine.h"
#include "engine/OutputChain.h"
#include "engine/ParameterLayout.h"
#include "engine/ParameterSnapshot.h"
#include "engine/ToneSampleBank.h"
#include "engine/VoiceEngine.h"
#include "engine/VoiceRenderParameters.h"
#include "processor/CompiledInProjects.h"
#include "processor/DemoSongTable.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"
#include "render/ListeningReport.h"
#include "render/RenderOptions.h"
#include "render/SafeWavFile.h"
#include "render/SequenceRendering.h"
#include "render/SpeakerResponseFiles.h"
#include "render/StrictMidiFile.h"
#include "ui/foundation/EmbeddedResources.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <optional>

namespace
{
using zep::render::BlockRenderer;
using zep::render::RenderOptions;

/** Sets a parameter of the tree to a value in its own units; fails for an unknown id. A value
    beyond the parameter's range is clamped, and the clamping is reported on stderr.
*/
juce::Result setParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id, double value)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (tree.getParameter (id));

    if (parameter == nullptr)
        return juce::Result::fail ("--set: unknown parameter id " + id);

    const auto takesWholeSteps = dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr
                                 || dynamic_cast<juce::AudioParameterInt*> (parameter) != nullptr
                                 || dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;

    if (takesWholeSteps && value != std::round (value))
        return juce::Result::fail ("--set " + id + "=" + juce::String (value)
                                   + ": this parameter takes a whole number (a choice by its index, a toggle 0 or 1)");

    const auto& range = parameter->getNormalisableRange();
    const auto setting = zep::render::fitToParameterRange (value, range.start, range.end);

    if (setting.clamped)
        std::fprintf (stderr,
                      "zep_render: --set %s=%g is outside %g to %g; clamped to %g\n",
                      id.toRawUTF8(),
                      value,
                      (double) range.start,
                      (double) range.end,
                      (double) setting.value);

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
    return juce::Result::ok();
}

/** Sets every parameter that the options name. */
juce::Result setParameters (juce::AudioProcessorValueTreeState& tree,
                            const std::vector<std::pair<juce::String, double>>& values)
{
    for (const auto& [id, value] : values)
        if (const auto result = setParameter (tree, id, value); result.failed())
            return result;

    return juce::Result::ok();
}

/** Holds the instrument's parameter tree for the tone bank, so that a snapshot is read exactly as
    the audio callback reads it: defaults, ranges and the derived tuning and filter values included.
*/
class ParameterHost final : public juce::AudioProcessor
{
public:
    ParameterHost() : tree (*this, nullptr, "PARAMETERS", zep::createParameterLayout()) {}

    juce::AudioProcessorValueTreeState& getTree() noexcept { return tree; }
    zep::ParameterSnapshot read() const { return zep::readParameterSnapshot (tree); }

    const juce::String getName() const override { return "zep_render"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioProcessorValueTreeState tree;
};

std::optional<juce::MidiMessageSequence> readMidiFile (const juce::File& file)
{
    juce::MidiMessageSequence sequence;

    if (const auto read = zep::render::readStrictMidiFile (file, sequence); read.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", read.getErrorMessage().toRawUTF8());
        return std::nullopt;
    }

    return sequence;
}

/** How long after its note-on a note starts: the render waits that much longer for its last event. */
std::int64_t noteStartDelay (const zep::VoiceRenderParameters& parameters, int sampleRate)
{
    return static_cast<std::int64_t> (zep::VoiceEngine::getNoteStartDelay (parameters, sampleRate));
}

/** Whether the options set irEnabled to on. */
bool asksForSpeaker (const RenderOptions& options)
{
    auto asked = false;

    for (const auto& [id, value] : options.parameterValues)
        if (id == "irEnabled")
            asked = value >= 0.5;

    return asked;
}

//==============================================================================
// The compiled-in factory content.

/** The demo song registered for a name such as "modelx" or "modelx.mid". */
const zep::DemoSongRegistration* findSong (const juce::String& name)
{
    for (const auto& song : zep::getDemoSongRegistrations())
        if (name == song.resourceFileName || name + ".mid" == song.resourceFileName)
            return &song;

    return nullptr;
}

std::optional<juce::MidiMessageSequence> readEmbeddedSong (const zep::DemoSongRegistration& song)
{
    const auto table = zep::getUiResourceTable();

    for (int i = 0; i < table.numResources; ++i)
    {
        if (juce::String (table.fileNames[i]) != song.resourceFileName)
            continue;

        auto size = 0;
        const auto* data = table.getNamedResource (table.symbolNames[i], size);
        juce::MidiMessageSequence sequence;

        if (const auto read = zep::render::readStrictMidi (data, (std::size_t) size, sequence); read.failed())
        {
            std::fprintf (stderr,
                          "zep_render: the demo song %s: %s\n",
                          song.resourceFileName,
                          read.getErrorMessage().toRawUTF8());
            return std::nullopt;
        }

        return sequence;
    }

    return std::nullopt;
}

/** The preset a song is heard on: the first factory preset whose song it is; the about page's
    song plays on the preset the instrument starts with.
*/
const zep::PresetProfile* presetForSong (const zep::KeyboardProject& project, const zep::DemoSongRegistration& song)
{
    for (const auto& preset : project.presets)
        if (zep::demoSongKeyForPreset (preset.id) == song.key)
            return &preset;

    return project.presets.empty() ? nullptr : &project.presets.front();
}

std::optional<zep::KeyboardProject> decodeFactoryProject()
{
    const auto resources = zep::getCompiledInProjectResources();
    const zep::KeyboardProjectReadLimits limits;
    zep::KeyboardProject project;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto read = zep::KeyboardProjectCodec::readFromData (
        resources.front().data, (std::size_t) resources.front().size, project, limits);

    if (read.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", read.getErrorMessage().toRawUTF8());
        return std::nullopt;
    }

    std::printf ("decoded the factory project (%llu bytes) in %.1f ms\n",
                 (unsigned long long) resources.front().size,
                 juce::Time::getMillisecondCounterHiRes() - started);
    return project;
}

//==============================================================================
// Rendering.

/** Renders the notes into a WAV file written safely (the old file stays as it was unless the new
    one is complete), for as long as renderSequence rules.
*/
bool renderToFile (const juce::MidiMessageSequence& sequence,
                   int sampleRate,
                   int blockSize,
                   BlockRenderer& renderer,
                   const juce::File& outputFile)
{
    if (const auto fits = zep::render::checkRenderLength (
            sequence, sampleRate, blockSize, renderer, zep::render::SafeWavFile::maximumFrames (2));
        fits.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", fits.getErrorMessage().toRawUTF8());
        return false;
    }

    zep::render::SafeWavFile wav;

    if (const auto opened = wav.open (outputFile, sampleRate, 2); opened.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", opened.getErrorMessage().toRawUTF8());
        return false;
    }

    zep::render::RenderedSequence rendered;

    if (const auto done = zep::render::renderSequence (
            sequence,
            sampleRate,
            blockSize,
            renderer,
            [&] (const juce::AudioBuffer<float>& buffer) { return wav.write (buffer, buffer.getNumSamples()); },
            rendered);
        done.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", done.getErrorMessage().toRawUTF8());
        return false;
    }

    if (const auto committed = wav.commit(); committed.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", committed.getErrorMessage().toRawUTF8());
        return false;
    }

    if (rendered.voicesCut > 0)
        std::fprintf (stderr,
                      "zep_render: %d voices still sounded %.0f s after the last event (notes held without a "
                      "note-off?); they were cut there\n",
                      rendered.voicesCut,
                      zep::render::longestHeldSeconds);

    const auto audioSeconds = static_cast<double> (rendered.samples) / sampleRate;
    std::printf ("rendered %.3f s of audio to %s\n", audioSeconds, outputFile.getFullPathName().toRawUTF8());
    std::printf ("realtime_factor=%.2f voices_peak=%d\n",
                 rendered.renderSeconds > 0.0 ? audioSeconds / rendered.renderSeconds : 0.0,
                 rendered.voicesPeak);
    return true;
}

/** Plays the notes on the synthetic tone bank with the parameters and responses of the options. */
int renderToneBank (const RenderOptions& options, const juce::MidiMessageSequence& sequence)
{
    ParameterHost parameters;

    if (const auto result = setParameters (parameters.getTree(), options.parameterValues); result.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n%s\n", result.getErrorMessage().toRawUTF8(), zep::render::renderUsage);
        return 2;
    }

    const auto snapshot = parameters.read();
    std::vector<zep::ImpulseResponseData> responses;

    if (const auto read = zep::render::readSpeakerResponses (
            options.responseFiles, options.sampleRate, responses, zep::render::longestSpeakerResponseSeconds);
        read.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", read.getErrorMessage().toRawUTF8());
        return 1;
    }

    if (const auto selected = zep::render::checkSpeakerSelection (
            snapshot.irIndex, snapshot.farIrIndex, asksForSpeaker (options), responses.size());
        selected.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", selected.getErrorMessage().toRawUTF8());
        return 2;
    }

    auto bank = zep::createToneSampleBank (options.sampleRate);

    if (bank == nullptr)
    {
        std::fprintf (stderr, "zep_render: the tone bank could not be prepared\n");
        return 1;
    }

    const auto voiceParameters = zep::makeVoiceRenderParameters (snapshot);

    zep::VoiceEngine engine;
    engine.prepare (options.sampleRate, options.blockSize);
    engine.setVoiceLimit (options.polyphony > 0 ? options.polyphony : snapshot.polyphony);
    engine.setBank (bank.get());

    zep::ConvolutionEngine speaker;
    speaker.setImpulseResponses (responses);
    speaker.prepare (options.sampleRate, options.blockSize, 2);

    zep::OutputChain chain;
    chain.prepare (options.sampleRate, snapshot);

    const auto reverbTail =
        snapshot.reverbEnabled && snapshot.reverbDryWet > 0.0f
            ? zep::AlgorithmicReverb::estimatedTailSeconds (snapshot.reverbRoomSize, snapshot.reverbFreeze)
            : 0.0;

    BlockRenderer renderer{ [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                            {
                                engine.process (buffer, midi, voiceParameters);
                                chain.process (buffer, snapshot, &speaker);
                            },
                            [&] { return engine.getActiveVoiceCount(); },
                            reverbTail + speaker.getMaximumImpulseResponseSeconds(),
                            noteStartDelay (voiceParameters, options.sampleRate) };

    return renderToFile (sequence, options.sampleRate, options.blockSize, renderer, options.outputFile) ? 0 : 1;
}

/** Plays the notes on a factory preset through the instrument's processor, as a host plays it:
    the preset's program is activated from the library (its bank, speaker responses and values),
    the options' values are set on top, and every block runs through processBlock under the
    callback lock.
*/
int renderPreset (const RenderOptions& options,
                  const zep::KeyboardProject& project,
                  const zep::PresetProfile& preset,
                  const juce::MidiMessageSequence& sequence,
                  const juce::File& outputFile)
{
    VelmoraPlinkettAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, options.sampleRate, options.blockSize);
    processor.prepareToPlay (options.sampleRate, options.blockSize);

    const auto program = processor.getPresetLibrary().indexOfProgramId (preset.id);
    auto activated = juce::Result::fail ("the library has no program " + preset.id);

    if (program >= 0)
    {
        const juce::ScopedLock lock (processor.getStateLock());
        activated = processor.activateProgram (program, false, nullptr, 0);
    }

    if (activated.failed())
    {
        std::fprintf (
            stderr, "zep_render: %s (preset %s)\n", activated.getErrorMessage().toRawUTF8(), preset.id.toRawUTF8());
        return 1;
    }

    auto& tree = processor.getParameterTree();
    auto values = options.parameterValues;

    if (options.polyphony > 0)
        values.emplace_back ("polyphony", options.polyphony);

    if (const auto result = setParameters (tree, values); result.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n%s\n", result.getErrorMessage().toRawUTF8(), zep::render::renderUsage);
        return 2;
    }

    const auto snapshot = zep::readParameterSnapshot (tree);

    if (const auto selected = zep::render::checkSpeakerSelection (
            snapshot.irIndex, snapshot.farIrIndex, asksForSpeaker (options), project.impulseResponses.size());
        selected.failed())
    {
        std::fprintf (
            stderr, "zep_render: %s (preset %s)\n", selected.getErrorMessage().toRawUTF8(), preset.id.toRawUTF8());
        return 2;
    }

    // The voices sounding are read from the voice traces the processor publishes for the panel.
    auto& telemetry = processor.getVoiceTelemetry();
    telemetry.setTracesWanted (true);
    auto frame = std::make_unique<zep::VoiceTelemetry::Slot>();
    auto voicesSounding = 0;

    std::printf ("%s (%s)\n", preset.displayName.toRawUTF8(), preset.id.toRawUTF8());
    BlockRenderer renderer{ [&] (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
                            {
                                {
                                    const juce::ScopedLock lock (processor.getCallbackLock());
                                    processor.processBlock (buffer, midi);
                                }

                                if (telemetry.takeNewestFrame (*frame) > 0)
                                    voicesSounding = frame->frame.count;
                            },
                            [&] { return voicesSounding; },
                            processor.getTailLengthSeconds(),
                            noteStartDelay (zep::makeVoiceRenderParameters (snapshot), options.sampleRate) };
    const auto rendered = renderToFile (sequence, options.sampleRate, options.blockSize, renderer, outputFile);
    processor.releaseResources();
    return rendered ? 0 : 1;
}

const zep::PresetProfile* findPreset (const zep::KeyboardProject& project, const juce::String& id)
{
    for (const auto& preset : project.presets)
        if (preset.id == id)
            return &preset;

    std::fprintf (stderr, "zep_render: the factory project has no preset %s (see --list)\n", id.toRawUTF8());
    return nullptr;
}

int renderFactory (const RenderOptions& options)
{
    const auto project = decodeFactoryProject();

    if (!project)
        return 1;

    if (options.list)
    {
        for (const auto& preset : project->presets)
            std::printf ("preset %s  %s\n", preset.id.toRawUTF8(), preset.displayName.toRawUTF8());

        for (const auto& song : zep::getDemoSongRegistrations())
            if (const auto* preset = presetForSong (*project, song))
                std::printf ("song %s  on %s\n", song.resourceFileName, preset->id.toRawUTF8());

        return 0;
    }

    if (options.allFolder != juce::File())
    {
        if (options.allFolder.existsAsFile() || !options.allFolder.createDirectory())
        {
            std::fprintf (stderr,
                          "zep_render: --all: cannot create the folder %s%s\n",
                          options.allFolder.getFullPathName().toRawUTF8(),
                          options.allFolder.existsAsFile() ? " (a file of that name exists)" : "");
            return 1;
        }

        // The report's files are checked before anything is rendered, as each WAV target is.
        if (const auto checked = zep::render::checkListeningReportTargets (options.allFolder); checked.failed())
        {
            std::fprintf (stderr, "zep_render: --all: %s\n", checked.getErrorMessage().toRawUTF8());
            return 1;
        }

        std::vector<zep::render::ListeningItem> listened;

        for (const auto& preset : project->presets)
        {
            listened.push_back ({ "preset-" + preset.id, &preset, zep::render::auditionPhrase(), true });

            if (const auto status = renderPreset (options,
                                                  *project,
                                                  preset,
                                                  listened.back().notes,
                                                  options.allFolder.getChildFile (listened.back().name + ".wav"));
                status != 0)
                return status;
        }

        for (const auto& song : zep::getDemoSongRegistrations())
        {
            const auto sequence = readEmbeddedSong (song);
            const auto* preset = presetForSong (*project, song);

            if (!sequence || preset == nullptr)
            {
                std::fprintf (stderr, "zep_render: cannot play the demo song %s\n", song.resourceFileName);
                return 1;
            }

            const auto name = juce::String (song.resourceFileName).upToLastOccurrenceOf (".", false, false);
            listened.push_back ({ "song-" + name, preset, *sequence, false });

            if (const auto status = renderPreset (
                    options, *project, *preset, *sequence, options.allFolder.getChildFile ("song-" + name + ".wav"));
                status != 0)
                return status;
        }

        const auto report = zep::render::writeListeningReport (options.allFolder, *project, listened);

        if (report.failed())
            std::fprintf (stderr, "zep_render: %s\n", report.getErrorMessage().toRawUTF8());

        return report.wasOk() ? 0 : 1;
    }

    const zep::PresetProfile* preset = nullptr;
    std::optional<juce::MidiMessageSequence> sequence;

    if (options.songName.isNotEmpty())
    {
        const auto* song = findSong (options.songName);

        if (song == nullptr)
        {
            std::fprintf (stderr, "zep_render: no demo song %s (see --list)\n", options.songName.toRawUTF8());
            return 2;
        }

        sequence = readEmbeddedSong (*song);
        preset =
            options.presetId.isNotEmpty() ? findPreset (*project, options.presetId) : presetForSong (*project, *song);
    }
    else
    {
        preset = findPreset (*project, options.presetId);
        sequence = options.midiFile != juce::File() ? readMidiFile (options.midiFile) : zep::render::auditionPhrase();
    }

    if (preset == nullptr)
        return 2;

    if (!sequence)
        return 1;

    return renderPreset (options, *project, *preset, *sequence, options.outputFile);
}
} // namespace

int main (int argc, char** argv)
try
{
    // Past a file-size limit a write then fails with EFBIG (and the temporary file is removed)
    // instead of the process being killed.
    std::signal (SIGXFSZ, SIG_IGN);
    zep::render::SafeWavFile::removeTemporaryFileOnSignals();

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = zep::render::parseRenderOptions (arguments, juce::File::getCurrentWorkingDirectory());

    if (const auto* error = std::get_if<juce::String> (&parsed))
    {
        std::fprintf (stderr, "zep_render: %s\n%s\n", error->toRawUTF8(), zep::render::renderUsage);
        return 2;
    }

    const auto& options = std::get<RenderOptions> (parsed);

    if (options.help)
    {
        std::printf ("%s\n", zep::render::renderUsage);
        return 0;
    }

    if (const auto distinct = zep::render::checkOutputIsNoInput (options); distinct.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", distinct.getErrorMessage().toRawUTF8());
        return 2;
    }

    if (options.isFactoryMode())
    {
        // The processor's timer and asynchronous update need a message manager.
        const juce::ScopedJuceInitialiser_GUI juce;
        return renderFactory (options);
    }

    const auto sequence = readMidiFile (options.midiFile);

    if (!sequence)
        return 1;

    return renderToneBank (options, *sequence);
}
// Unwinding removes the temporary file of a WAV being written.
catch (const std::bad_alloc&)
{
    std::fprintf (stderr, "zep_render: out of memory\n");
    return 1;
}
catch (const std::exception& error)
{
    std::fprintf (stderr, "zep_render: %s\n", error.what());
    return 1;
}
catch (...)
{
    std::fprintf (stderr, "zep_render: an unexpected error ended the render\n");
    return 1;
}
