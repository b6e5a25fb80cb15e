// Renders a Standard MIDI File through the voice engine into a 24-bit stereo WAV file, so that
// what the engine does can be heard and timed without a host.
//
//   zep_render --midi FILE --out FILE.wav [--rate 48000] [--block 512] [--polyphony N]
//
// The last line printed is "realtime_factor=X voices_peak=N": seconds of audio rendered per
// second of rendering time, and the most voices that sounded at the end of any block.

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
    int polyphony = zep::VoiceEngine::defaultVoiceLimit;
};

constexpr const char* usage =
    "usage: zep_render --midi FILE --out FILE.wav [--rate 48000] [--block 512] [--polyphony N]";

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
        }
        else
        {
            return std::nullopt;
        }
    }

    if (!haveMidi || !haveOutput || !(options.sampleRate >= 8000.0 && options.sampleRate <= 384000.0)
        || options.blockSize < 1 || options.blockSize > 65536 || options.polyphony < 1
        || options.polyphony > zep::maximumPolyphony)
        return std::nullopt;

    return options;
}

/** The voice settings at the parameter defaults, as the processor reads them from a fresh tree. */
zep::VoiceRenderParameters defaultVoiceParameters()
{
    zep::ParameterSnapshot snapshot;
    snapshot.ampAttackCurvature = snapshot.ampDecayCurvature = snapshot.ampReleaseCurvature = 5.0f;
    snapshot.ampKneeCurvature = 0.0f;
    snapshot.filterAttackCurvature = snapshot.filterDecayCurvature = snapshot.filterReleaseCurvature = 5.0f;
    snapshot.filterMinimumCutoffHz = zep::resolvedFilterEndpoint (snapshot, false);
    snapshot.filterMaximumCutoffHz = zep::resolvedFilterEndpoint (snapshot, true);
    return zep::makeVoiceRenderParameters (snapshot);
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

    const auto parameters = defaultVoiceParameters();
    const auto outputGain = juce::Decibels::decibelsToGain (zep::ParameterSnapshot{}.masterGainDb);

    zep::VoiceEngine engine;
    engine.prepare (options->sampleRate, options->blockSize);
    engine.setVoiceLimit (options->polyphony);
    engine.setBank (bank.get());

    const auto blockSize = options->blockSize;
    const auto sampleRate = options->sampleRate;
    const auto lastEventSample = static_cast<juce::int64> (std::ceil (sequence->getEndTime() * sampleRate));
    const auto longestTail = static_cast<juce::int64> (30.0 * sampleRate);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    auto nextEvent = 0;
    auto voicesPeak = 0;
    juce::int64 blockStart = 0;
    auto renderSeconds = 0.0;

    while (blockStart < lastEventSample
           || (engine.getActiveVoiceCount() > 0 && blockStart < lastEventSample + longestTail))
    {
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
        engine.process (buffer, midi, parameters);
        renderSeconds += (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
        voicesPeak = std::max (voicesPeak, engine.getActiveVoiceCount());

        buffer.applyGain (outputGain);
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
