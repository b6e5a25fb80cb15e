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
//
// Without --preset or --song the notes play a synthetic tone bank. --preset plays a preset of the
// compiled-in factory project (its bank, tone and speaker responses) and --song a compiled-in
// demo song ("modelx" or "modelx.mid"), on its preset unless --preset names another; a preset
// without --midi or --song plays a short audition phrase. --all renders every factory preset's
// phrase (preset-ID.wav) and every song on its preset (song-NAME.wav) into the folder: the one
// command that makes the listening set. --list prints the presets and the songs.
//
// Parameters take their defaults (or the preset's values) unless set; values are in the
// parameter's own units (choices by index, toggles 0 or 1). Each --ir adds a speaker response,
// numbered from 1 in the order given (0 is the unit response), for irIndex and farIrIndex.
//
// The last line printed is "realtime_factor=X voices_peak=N": seconds of audio rendered per
// second of rendering time, and the most voices that sounded at the end of any block.

#include "content/KeyboardProject.h"
#include "content/KeyboardProjectCodec.h"
#include "engine/ConvolutionEngine.h"
#include "engine/OutputChain.h"
#include "engine/ParameterLayout.h"
#include "engine/ParameterSnapshot.h"
#include "engine/ToneSampleBank.h"
#include "engine/VoiceEngine.h"
#include "engine/VoiceRenderParameters.h"
#include "processor/CompiledInProjects.h"
#include "processor/DemoSongTable.h"
#include "processor/PresetAudition.h"
#include "ui/foundation/EmbeddedResources.h"

#include <cstdio>
#include <functional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <optional>

namespace
{
struct Options
{
    juce::File midiFile, outputFile, allFolder;
    juce::String presetId, songName;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int polyphony = 0; // 0: the polyphony parameter
    juce::StringPairArray parameterValues;
    juce::Array<juce::File> responseFiles;
    bool list = false;
};

constexpr const char* usage =
    "usage: zep_render --midi FILE --out FILE.wav [--rate 48000] [--block 512] [--polyphony N]"
    " [--set PARAMETER_ID=VALUE]... [--ir RESPONSE.wav]...\n"
    "       zep_render --preset ID [--midi FILE | --song NAME] --out FILE.wav [options but --ir]\n"
    "       zep_render --song NAME --out FILE.wav [options but --ir]\n"
    "       zep_render --all FOLDER [--rate 48000] [--block 512]\n"
    "       zep_render --list";

std::optional<Options> parseOptions (int argc, char** argv)
{
    Options options;
    auto haveMidi = false, haveOutput = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String name (argv[i]);

        if (name == "--list")
        {
            options.list = true;
            continue;
        }

        if (i + 1 >= argc)
            return std::nullopt;

        const auto value = juce::String::fromUTF8 (argv[++i]);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);

        if (name == "--midi")
        {
            options.midiFile = file;
            haveMidi = true;
        }
        else if (name == "--out")
        {
            options.outputFile = file;
            haveOutput = true;
        }
        else if (name == "--preset")
        {
            options.presetId = value;
        }
        else if (name == "--song")
        {
            options.songName = value;
        }
        else if (name == "--all")
        {
            options.allFolder = file;
        }
        else if (name == "--rate")
        {
            options.sampleRate = value.getDoubleValue();
        }
        else if (name == "--block")
        {
            options.blockSize = value.getIntValue();
        }
        else if (name == "--polyphony")
        {
            options.polyphony = value.getIntValue();

            if (options.polyphony < 1)
                return std::nullopt;
        }
        else if (name == "--set")
        {
            if (!value.containsChar ('='))
                return std::nullopt;

            options.parameterValues.set (value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                         value.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (name == "--ir")
        {
            options.responseFiles.add (file);
        }
        else
        {
            return std::nullopt;
        }
    }

    const auto factoryMode = options.presetId.isNotEmpty() || options.songName.isNotEmpty();
    const auto modes =
        (int) options.list + (int) (options.allFolder != juce::File()) + (int) (haveOutput || factoryMode);

    if (modes != 1 || !(options.sampleRate >= 8000.0 && options.sampleRate <= 384000.0) || options.blockSize < 1
        || options.blockSize > 65536 || options.polyphony > zep::maximumPolyphony)
        return std::nullopt;

    if (haveOutput || factoryMode)
    {
        if (!haveOutput || (!factoryMode && !haveMidi) || (haveMidi && options.songName.isNotEmpty())
            || (factoryMode && !options.responseFiles.isEmpty()))
            return std::nullopt;
    }

    return options;
}

/** Holds the instrument's parameter tree, so that a snapshot is read exactly as the audio callback
    reads it: defaults, ranges and the derived tuning and filter values included.
*/
class ParameterHost final : public juce::AudioProcessor
{
public:
    ParameterHost() : tree (*this, nullptr, "PARAMETERS", zep::createParameterLayout()) {}

    /** Sets a parameter to a value in its own units; fails for an unknown id or a non-number. */
    juce::Result set (const juce::String& id, const juce::String& text)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (tree.getParameter (id));

        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter id " + id);

        if (!text.containsOnly ("0123456789+-.eE") || text.isEmpty())
            return juce::Result::fail ("not a number for " + id + ": " + text);

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (text.getFloatValue()));
        return juce::Result::ok();
    }

    /** Sets every parameter that the options name. */
    juce::Result setAll (const juce::StringPairArray& values)
    {
        for (const auto& id : values.getAllKeys())
            if (const auto result = set (id, values[id]); result.failed())
                return result;

        return juce::Result::ok();
    }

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

/** Reads the speaker responses from audio files; the list must pass the speaker stage's checks. */
std::optional<std::vector<zep::ImpulseResponseData>> readResponses (const juce::Array<juce::File>& files)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<zep::ImpulseResponseData> responses;

    for (const auto& file : files)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr || reader->lengthInSamples > zep::ConvolutionEngine::maximumResponseSamples)
        {
            std::fprintf (
                stderr, "zep_render: cannot read a speaker response from %s\n", file.getFullPathName().toRawUTF8());
            return std::nullopt;
        }

        zep::ImpulseResponseData response;
        response.id = file.getFileNameWithoutExtension();
        response.displayName = response.id;
        response.sourceSampleRate = reader->sampleRate;
        response.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&response.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        responses.push_back (std::move (response));
    }

    const auto valid = zep::ConvolutionEngine::validateImpulseResponses (responses);

    if (valid.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", valid.getErrorMessage().toRawUTF8());
        return std::nullopt;
    }

    return responses;
}

std::optional<juce::MidiMessageSequence> readMidi (juce::InputStream& input)
{
    juce::MidiFile midiFile;

    if (!midiFile.readFrom (input))
        return std::nullopt;

    midiFile.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence merged;

    for (int track = 0; track < midiFile.getNumTracks(); ++track)
        merged.addSequence (*midiFile.getTrack (track), 0.0);

    merged.sort();
    return merged;
}

std::optional<juce::MidiMessageSequence> readMidiFile (const juce::File& file)
{
    juce::FileInputStream input (file);

    if (!input.openedOk())
        return std::nullopt;

    return readMidi (input);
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
        juce::MemoryInputStream input (data, (size_t) size, false);
        return readMidi (input);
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

/** A short phrase that shows a preset: a rising arpeggio over two octaves, then a held chord. */
juce::MidiMessageSequence auditionPhrase()
{
    juce::MidiMessageSequence phrase;
    auto time = 0.0;

    for (const auto note : { 48, 52, 55, 60, 64, 67, 72 })
    {
        phrase.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 96), time);
        phrase.addEvent (juce::MidiMessage::noteOff (1, note), time + 0.22);
        time += 0.25;
    }

    for (const auto note : { 48, 60, 64, 67 })
    {
        phrase.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 88), time + 0.1);
        phrase.addEvent (juce::MidiMessage::noteOff (1, note), time + 2.1);
    }

    phrase.updateMatchedPairs();
    return phrase;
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

struct BlockRenderer
{
    std::function<void (juce::AudioBuffer<float>&, const juce::MidiBuffer&)> render;
    std::function<int()> activeVoices;
    double stageTailSeconds = 0.0;
};

bool renderToFile (const juce::MidiMessageSequence& sequence,
                   double sampleRate,
                   int blockSize,
                   BlockRenderer& renderer,
                   const juce::File& outputFile)
{
    outputFile.deleteFile();
    auto stream = outputFile.createOutputStream();

    if (stream == nullptr)
    {
        std::fprintf (stderr, "zep_render: cannot write %s\n", outputFile.getFullPathName().toRawUTF8());
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));

    if (writer == nullptr)
    {
        std::fprintf (stderr, "zep_render: cannot create a WAV writer\n");
        return false;
    }

    stream.release(); // the writer owns the stream now

    const auto lastEventSample = static_cast<juce::int64> (std::ceil (sequence.getEndTime() * sampleRate));
    const auto longestTail = static_cast<juce::int64> (30.0 * sampleRate);
    // After the last voice, the reverb and the speaker still ring; long tails are cut at 30 s.
    const auto stageTail = static_cast<juce::int64> (std::min (30.0, renderer.stageTailSeconds) * sampleRate);
    juce::int64 lastVoiceSample = 0;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    auto nextEvent = 0;
    auto voicesPeak = 0;
    juce::int64 blockStart = 0;
    auto renderSeconds = 0.0;

    while (blockStart < lastEventSample || (renderer.activeVoices() > 0 && blockStart < lastEventSample + longestTail)
           || blockStart < lastVoiceSample + stageTail)
    {
        const juce::ScopedNoDenormals noDenormals;
        midi.clear();
        const auto blockEnd = blockStart + blockSize;

        for (; nextEvent < sequence.getNumEvents(); ++nextEvent)
        {
            const auto& message = sequence.getEventPointer (nextEvent)->message;
            const auto samplePosition = static_cast<juce::int64> (std::llround (message.getTimeStamp() * sampleRate));

            if (samplePosition >= blockEnd)
                break;

            if (!message.isMetaEvent())
                midi.addEvent (message, static_cast<int> (std::max<juce::int64> (0, samplePosition - blockStart)));
        }

        buffer.clear();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        renderer.render (buffer, midi);
        renderSeconds += (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
        voicesPeak = std::max (voicesPeak, renderer.activeVoices());

        if (renderer.activeVoices() > 0)
            lastVoiceSample = blockStart + blockSize;

        writer->writeFromAudioSampleBuffer (buffer, 0, blockSize);
        blockStart = blockEnd;
    }

    writer.reset();

    const auto audioSeconds = static_cast<double> (blockStart) / sampleRate;
    std::printf ("rendered %.3f s of audio to %s\n", audioSeconds, outputFile.getFullPathName().toRawUTF8());
    std::printf (
        "realtime_factor=%.2f voices_peak=%d\n", renderSeconds > 0.0 ? audioSeconds / renderSeconds : 0.0, voicesPeak);
    return true;
}

/** Plays the notes on the synthetic tone bank with the parameters and responses of the options. */
int renderToneBank (const Options& options, const juce::MidiMessageSequence& sequence)
{
    ParameterHost parameters;

    if (const auto result = parameters.setAll (options.parameterValues); result.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", result.getErrorMessage().toRawUTF8());
        return 2;
    }

    const auto snapshot = parameters.read();
    const auto responses = readResponses (options.responseFiles);

    if (!responses)
        return 1;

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
    speaker.setImpulseResponses (*responses);
    speaker.prepare (options.sampleRate, options.blockSize, 2);

    zep::OutputChain chain;
    chain.prepare (options.sampleRate, snapshot);

    const auto reverbTail =
        snapshot.reverbEnabled && snapshot.reverbDryWet > 0.0f
            ? zep::AlgorithmicReverb::estimatedTailSeconds (snapshot.reverbRoomSize, snapshot.reverbFreeze)
            : 0.0;

    BlockRenderer renderer{ [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
                            {
                                engine.process (buffer, midi, voiceParameters);
                                chain.process (buffer, snapshot, &speaker);
                            },
                            [&] { return engine.getActiveVoiceCount(); },
                            reverbTail + speaker.getMaximumImpulseResponseSeconds() };

    return renderToFile (sequence, options.sampleRate, options.blockSize, renderer, options.outputFile) ? 0 : 1;
}

/** Plays the notes on a factory preset, with the parameters the options set on top of its own. */
int renderPreset (const Options& options,
                  const zep::KeyboardProject& project,
                  const zep::PresetProfile& preset,
                  const juce::MidiMessageSequence& sequence,
                  const juce::File& outputFile)
{
    ParameterHost parameters;
    auto voiced = preset;

    if (const auto applied = preset.applyTo (parameters.getTree(), false); applied.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", applied.getErrorMessage().toRawUTF8());
        return 1;
    }

    if (const auto result = parameters.setAll (options.parameterValues); result.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", result.getErrorMessage().toRawUTF8());
        return 2;
    }

    voiced.audio = parameters.read();

    if (options.polyphony > 0)
        voiced.audio.polyphony = options.polyphony;

    const std::vector<zep::ImpulseResponseData> responses (project.impulseResponses.begin(),
                                                           project.impulseResponses.end());
    zep::OfflinePresetPlayer player;

    if (const auto prepared =
            player.prepare (*project.combo.bank, voiced, responses, options.sampleRate, options.blockSize);
        prepared.failed())
    {
        std::fprintf (stderr, "zep_render: %s\n", prepared.getErrorMessage().toRawUTF8());
        return 1;
    }

    std::printf ("%s (%s)\n", preset.displayName.toRawUTF8(), preset.id.toRawUTF8());
    BlockRenderer renderer{ [&] (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
                            { player.renderBlock (buffer, midi); },
                            [&] { return player.getActiveVoiceCount(); },
                            player.getStageTailSeconds() };
    return renderToFile (sequence, options.sampleRate, options.blockSize, renderer, outputFile) ? 0 : 1;
}

const zep::PresetProfile* findPreset (const zep::KeyboardProject& project, const juce::String& id)
{
    for (const auto& preset : project.presets)
        if (preset.id == id)
            return &preset;

    std::fprintf (stderr, "zep_render: the factory project has no preset %s (see --list)\n", id.toRawUTF8());
    return nullptr;
}

int renderFactory (const Options& options)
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
        if (!options.allFolder.createDirectory())
            return 1;

        for (const auto& preset : project->presets)
            if (const auto status = renderPreset (options,
                                                  *project,
                                                  preset,
                                                  auditionPhrase(),
                                                  options.allFolder.getChildFile ("preset-" + preset.id + ".wav"));
                status != 0)
                return status;

        for (const auto& song : zep::getDemoSongRegistrations())
        {
            const auto sequence = readEmbeddedSong (song);
            const auto* preset = presetForSong (*project, song);

            if (!sequence || preset == nullptr)
                return 1;

            const auto name = juce::String (song.resourceFileName).upToLastOccurrenceOf (".", false, false);

            if (const auto status = renderPreset (
                    options, *project, *preset, *sequence, options.allFolder.getChildFile ("song-" + name + ".wav"));
                status != 0)
                return status;
        }

        return 0;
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
        sequence = options.midiFile != juce::File() ? readMidiFile (options.midiFile) : auditionPhrase();
    }

    if (preset == nullptr)
        return 2;

    if (!sequence)
    {
        std::fprintf (stderr, "zep_render: cannot read the notes to play\n");
        return 1;
    }

    return renderPreset (options, *project, *preset, *sequence, options.outputFile);
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);

    if (!options)
    {
        std::fprintf (stderr, "%s\n", usage);
        return 2;
    }

    if (options->list || options->allFolder != juce::File() || options->presetId.isNotEmpty()
        || options->songName.isNotEmpty())
        return renderFactory (*options);

    const auto sequence = readMidiFile (options->midiFile);

    if (!sequence)
    {
        std::fprintf (stderr,
                      "zep_render: cannot read a Standard MIDI File from %s\n",
                      options->midiFile.getFullPathName().toRawUTF8());
        return 1;
    }

    return renderToneBank (*options, *sequence);
}
