// Renders a Standard MIDI File through the voice engine and the output chain (pre-DAC gain, DAC
// reducer, reverb, speaker, saturator, output gains, output limiter) into a 24-bit stereo WAV
// file, so that what the instrument does can be heard and timed without a host.
//
//   zep_render --midi FILE --out FILE.wav [--rate 48000] [--block 512] [--polyphony N]
//              [--set PARAMETER_ID=VALUE]... [--ir RESPONSE.wav]...
//
// Parameters take their defaults unless set; values are in the parameter's own units (choices
// by index, toggles 0 or 1). Each --ir adds a speaker response, numbered from 1 in the order
// given (0 is the unit response), for irIndex and farIrIndex.
//
// The last line printed is "realtime_factor=X voices_peak=N": seconds of audio rendered per
// second of rendering time, and the most voices that sounded at the end of any block.

#include "engine/ConvolutionEngine.h"
#include "engine/OutputChain.h"
#include "engine/ParameterLayout.h"
#include "engine/ParameterSnapshot.h"
#include "engine/ToneSampleBank.h"
#include "engine/VoiceEngine.h"
#include "engine/VoiceRenderParameters.h"

#include <cstdio>
#include <juce_audio_formats/juce_audio_formats.h>
#include <optional>

namespace
{
struct Options
{
    juce::File midiFile, outputFile;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int polyphony = 0; // 0: the polyphony parameter
    juce::StringPairArray parameterValues;
    juce::Array<juce::File> responseFiles;
};

constexpr const char* usage =
    "usage: zep_render --midi FILE --out FILE.wav [--rate 48000] [--block 512] [--polyphony N]"
    " [--set PARAMETER_ID=VALUE]... [--ir RESPONSE.wav]...";

std::optional<Options> parseOptions (int argc, char** argv)
{
    Options options;
    auto haveMidi = false, haveOutput = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String name (argv[i]);

        if (i + 1 >= argc)
            return std::nullopt;

        const juce::String value (argv[++i]);

        if (name == "--midi")
        {
            options.midiFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            haveMidi = true;
        }
        else if (name == "--out")
        {
            options.outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            haveOutput = true;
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
            options.responseFiles.add (juce::File::getCurrentWorkingDirectory().getChildFile (value));
        }
        else
        {
            return std::nullopt;
        }
    }

    if (!haveMidi || !haveOutput || !(options.sampleRate >= 8000.0 && options.sampleRate <= 384000.0)
        || options.blockSize < 1 || options.blockSize > 65536 || options.polyphony > zep::maximumPolyphony)
        return std::nullopt;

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

std::optional<juce::MidiMessageSequence> readMidiFile (const juce::File& file)
{
    juce::FileInputStream input (file);

    if (!input.openedOk())
        return std::nullopt;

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
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);

    if (!options)
    {
        std::fprintf (stderr, "%s\n", usage);
        return 2;
    }

    const auto sequence = readMidiFile (options->midiFile);

    if (!sequence)
    {
        std::fprintf (stderr,
                      "zep_render: cannot read a Standard MIDI File from %s\n",
                      options->midiFile.getFullPathName().toRawUTF8());
        return 1;
    }

    ParameterHost parameters;

    for (const auto& id : options->parameterValues.getAllKeys())
    {
        if (const auto result = parameters.set (id, options->parameterValues[id]); result.failed())
        {
            std::fprintf (stderr, "zep_render: %s\n", result.getErrorMessage().toRawUTF8());
            return 2;
        }
    }

    const auto snapshot = parameters.read();
    const auto responses = readResponses (options->responseFiles);

    if (!responses)
        return 1;

    auto bank = zep::createToneSampleBank (options->sampleRate);

    if (bank == nullptr)
    {
        std::fprintf (stderr, "zep_render: the tone bank could not be prepared\n");
        return 1;
    }

    options->outputFile.deleteFile();
    auto stream = options->outputFile.createOutputStream();

    if (stream == nullptr)
    {
        std::fprintf (stderr, "zep_render: cannot write %s\n", options->outputFile.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), options->sampleRate, 2, 24, {}, 0));

    if (writer == nullptr)
    {
        std::fprintf (stderr, "zep_render: cannot create a WAV writer\n");
        return 1;
    }

    stream.release(); // the writer owns the stream now

    const auto voiceParameters = zep::makeVoiceRenderParameters (snapshot);

    zep::VoiceEngine engine;
    engine.prepare (options->sampleRate, options->blockSize);
    engine.setVoiceLimit (options->polyphony > 0 ? options->polyphony : snapshot.polyphony);
    engine.setBank (bank.get());

    zep::ConvolutionEngine speaker;
    speaker.setImpulseResponses (*responses);
    speaker.prepare (options->sampleRate, options->blockSize, 2);

    zep::OutputChain chain;
    chain.prepare (options->sampleRate, snapshot);

    const auto blockSize = options->blockSize;
    const auto sampleRate = options->sampleRate;
    const auto lastEventSample = static_cast<juce::int64> (std::ceil (sequence->getEndTime() * sampleRate));
    const auto longestTail = static_cast<juce::int64> (30.0 * sampleRate);

    // After the last voice, the reverb and the speaker still ring; long tails are cut at 30 s.
    const auto reverbTail =
        snapshot.reverbEnabled && snapshot.reverbDryWet > 0.0f
            ? zep::AlgorithmicReverb::estimatedTailSeconds (snapshot.reverbRoomSize, snapshot.reverbFreeze)
            : 0.0;
    const auto stageTail = static_cast<juce::int64> (
        std::min (30.0, reverbTail + speaker.getMaximumImpulseResponseSeconds()) * sampleRate);
    juce::int64 lastVoiceSample = 0;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    auto nextEvent = 0;
    auto voicesPeak = 0;
    juce::int64 blockStart = 0;
    auto renderSeconds = 0.0;

    while (blockStart < lastEventSample
           || (engine.getActiveVoiceCount() > 0 && blockStart < lastEventSample + longestTail)
           || blockStart < lastVoiceSample + stageTail)
    {
        const juce::ScopedNoDenormals noDenormals;
        midi.clear();
        const auto blockEnd = blockStart + blockSize;

        for (; nextEvent < sequence->getNumEvents(); ++nextEvent)
        {
            const auto& message = sequence->getEventPointer (nextEvent)->message;
            const auto samplePosition = static_cast<juce::int64> (std::llround (message.getTimeStamp() * sampleRate));

            if (samplePosition >= blockEnd)
                break;

            if (!message.isMetaEvent())
                midi.addEvent (message, static_cast<int> (std::max<juce::int64> (0, samplePosition - blockStart)));
        }

        buffer.clear();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        engine.process (buffer, midi, voiceParameters);
        chain.process (buffer, snapshot, &speaker);
        renderSeconds += (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
        voicesPeak = std::max (voicesPeak, engine.getActiveVoiceCount());

        if (engine.getActiveVoiceCount() > 0)
            lastVoiceSample = blockStart + blockSize;

        writer->writeFromAudioSampleBuffer (buffer, 0, blockSize);
        blockStart = blockEnd;
    }

    writer.reset();

    const auto audioSeconds = static_cast<double> (blockStart) / sampleRate;
    std::printf ("rendered %.3f s of audio to %s\n", audioSeconds, options->outputFile.getFullPathName().toRawUTF8());
    std::printf (
        "realtime_factor=%.2f voices_peak=%d\n", renderSeconds > 0.0 ? audioSeconds / renderSeconds : 0.0, voicesPeak);
    return 0;
}
