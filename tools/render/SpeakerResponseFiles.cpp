/*
 * Loads speaker impulse responses from WAV or AIFF files, putting the cheap checks before the
 * costly ones. For each file the chunk walk measures the header against the real file size, the
 * framework's reader must then agree with it, and the length, memory and duration limits are
 * applied before the sample buffer is allocated. The memory total runs across all the files, and
 * the finished set is validated once more as a whole. After a failure the output vector may still
 * hold responses already read, so it is meaningful only on success.
 */
#include "SpeakerResponseFiles.h"

#include "RegularInputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>

namespace zep::render
{
namespace
{
/** Passes a file through and notes whether any read came up short of what was asked. */
class ShortReadDetector final : public juce::InputStream
{
public:
    // Takes ownership of the stream, which must not be null because every call is forwarded to it.
    explicit ShortReadDetector (std::unique_ptr<juce::InputStream> sourceStream) : source (std::move (sourceStream)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        const auto got = source->read (destination, maxBytes);
        // Stays set once a read falls short, until the owner of the detector resets it.
        shortRead = shortRead || got < maxBytes;
        return got;
    }

    bool shortRead = false;

private:
    std::unique_ptr<juce::InputStream> source;
};

/** What the chunks of a WAV or AIFF file say about its audio. */
struct ResponseFileLayout
{
    /** Why the file cannot be read (the file's name goes before it), empty when it can. */
    juce::String problem;
    // -1 means that no format chunk has been met, which differs from a chunk that states zero
    // channels.
    int numChannels = -1, bitsPerSample = -1;
    /** Where the first sample frame starts, -1 when the file has no audio chunk. */
    juce::int64 audioStart = -1;
};

// Unprintable bytes become '?', which keeps error messages readable. The chunk walk also compares
// these names, and none it looks for contains a '?', so a replaced byte cannot cause a false
// match.
juce::String printableChunkName (const std::uint8_t* id)
{
    juce::String name;

    for (int i = 0; i < 4; ++i)
        name += (id[i] >= 0x20 && id[i] < 0x7f) ? (juce::juce_wchar) id[i] : (juce::juce_wchar) '?';

    return name;
}

/** Walks the chunks of a WAV (RIFF or RF64) or AIFF file, checking each length against the file's
    real size before the framework's reader sees the file: its header reading allocates what a
    chunk claims, and its sample reading takes the channel count and the sample size on trust. Only
    the audio chunk may claim more than the file holds; the samples are measured against it later,
    once the frame count is known.
*/
ResponseFileLayout readResponseFileLayout (juce::InputStream& input)
{
    const auto fileLength = input.getTotalLength();
    std::uint8_t fileHeader[12] = {};

    // Reads from the current position, so the stream must be at its start.
    if (input.read (fileHeader, sizeof (fileHeader)) != (int) sizeof (fileHeader))
        return { "is not an audio file this tool reads" };

    const auto isWav = (std::memcmp (fileHeader, "RIFF", 4) == 0 || std::memcmp (fileHeader, "RF64", 4) == 0)
                       && std::memcmp (fileHeader + 8, "WAVE", 4) == 0;
    const auto isAiff =
        std::memcmp (fileHeader, "FORM", 4) == 0
        && (std::memcmp (fileHeader + 8, "AIFF", 4) == 0 || std::memcmp (fileHeader + 8, "AIFC", 4) == 0);

    if (!isWav && !isAiff)
        return { "is not an audio file this tool reads" };

    // WAV stores numbers low byte first and AIFF high byte first: the value 2 in two bytes is 02
    // 00 in one and 00 02 in the other. Sizes up to 4 fit the result.
    const auto number = [isWav] (const std::uint8_t* bytes, int size)
    {
        std::uint32_t value = 0;

        for (int i = 0; i < size; ++i)
            value |= (std::uint32_t) bytes[isWav ? i : size - 1 - i] << (8 * i);

        return value;
    };

    ResponseFileLayout layout;

    for (juce::int64 position = 12; position + 8 <= fileLength;)
    {
        // A chunk header and the fields read from a format chunk or the start of an audio chunk.
        std::uint8_t chunk[8 + 16] = {};

        // The last chunk may be shorter than the 24 bytes asked for, so the 8 of its header are
        // enough; the rest of the array stays zero.
        if (!input.setPosition (position) || input.read (chunk, sizeof (chunk)) < 8)
            break;

        // Widened to 64 bits so that adding a length near 4 GiB to the position cannot overflow.
        const auto length = (juce::int64) number (chunk + 4, 4);
        const auto body = position + 8;
        const auto name = printableChunkName (chunk);

        if (name == (isWav ? "data" : "SSND"))
        {
            // WAV samples start right at the chunk's body. In AIFF two 4-byte fields come first,
            // and the first of them is a further offset to skip: with an offset of 0 the audio
            // starts 8 bytes into the body.
            layout.audioStart = body + (isWav ? 0 : 8 + (juce::int64) number (chunk + 8, 4));

            // An overlong audio chunk, such as an RF64 one that states 0xffffffff, ends the walk
            // without a refusal. The format chunk must then have come before it.
            if (body + length > fileLength)
                break;
        }
        else if (body + length > fileLength)
        {
            return { ": the chunk '" + name + "' at byte " + juce::String (position)
                     + " runs past the end of the file" };
        }
        else if (name == (isWav ? "fmt " : "COMM"))
        {
            // Ensures that the fields read below lie inside this chunk and are not taken from the
            // next one.
            if (length < (isWav ? 16 : 18))
                return { ": the format chunk is too short" };

            // The offsets include the 8-byte chunk header, so 10 is byte 2 of a WAV format body.
            // If there are several format chunks, the last one counts.
            layout.numChannels = (int) number (chunk + (isWav ? 10 : 8), 2);
            layout.bitsPerSample = (int) number (chunk + (isWav ? 22 : 14), 2);
        }

        // Chunks start on even distances: a body of 5 bytes at 20 puts the next chunk at 26. The
        // position grows by at least 8 each time, so even empty chunks cannot stall the loop.
        position = body + length + (length & 1);
    }

    if (layout.numChannels < 0 || layout.audioStart < 0)
        return { "is not an audio file this tool reads" };

    if (layout.numChannels < 1 || layout.numChannels > 2)
        return { "has " + juce::String (layout.numChannels) + " channels; a speaker response has 1 or 2" };

    if (layout.bitsPerSample != 8 && layout.bitsPerSample != 16 && layout.bitsPerSample != 24
        && layout.bitsPerSample != 32)
        return { "has " + juce::String (layout.bitsPerSample)
                 + "-bit samples; a speaker response has 8, 16, 24 or 32" };

    return layout;
}

// Whole rates print without decimals and others with three: "44100 Hz", but "44100.500 Hz".
juce::String hertz (double rate) { return juce::String (rate, rate == std::floor (rate) ? 0 : 3) + " Hz"; }

/** " " before a reason that reads on from the file's name, nothing before one that starts with ":". */
juce::String refusal (const juce::String& name, const juce::String& reason)
{
    return "the speaker response " + name + (reason.startsWith (":") ? "" : " ") + reason;
}
} // namespace

juce::Result readSpeakerResponses (const juce::Array<juce::File>& files,
                                   double renderSampleRate,
                                   std::vector<zep::ImpulseResponseData>& responses,
                                   double longestSeconds)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    responses.clear();
    std::int64_t playedBytes = 0;

    for (const auto& file : files)
    {
        const auto name = file.getFullPathName();

        if (const auto regular = checkRegularInputFile (file, "the speaker response"); regular.failed())
            return regular;

        auto input = std::make_unique<juce::FileInputStream> (file);

        if (!input->openedOk() || !file.existsAsFile())
            return juce::Result::fail ("cannot open the speaker response " + name);

        const auto fileLength = input->getTotalLength();
        const auto layout = readResponseFileLayout (*input);

        if (layout.problem.isNotEmpty())
            return juce::Result::fail (refusal (name, layout.problem));

        // The chunk walk left the stream somewhere inside the file, and the reader expects to
        // start at its first byte.
        input->setPosition (0);
        // Ownership passes to the reader, so this plain pointer is valid only while the reader
        // lives; when no reader is made, the function returns without touching it.
        auto* detector = new ShortReadDetector (std::move (input));
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::unique_ptr<juce::InputStream> (detector)));

        // The walk's figures size the buffer and the reader fills it, so a file that the two
        // understand differently is refused.
        if (reader == nullptr || (int) reader->numChannels != layout.numChannels
            || (int) reader->bitsPerSample != layout.bitsPerSample)
            return juce::Result::fail (refusal (name, "is not an audio file this tool reads"));

        // Written as a negated range so that a rate that is not a number, for which every
        // comparison is false, is refused too.
        if (!(reader->sampleRate >= zep::ConvolutionEngine::minimumResponseSampleRate
              && reader->sampleRate <= zep::ConvolutionEngine::maximumResponseSampleRate))
            return juce::Result::fail (
                refusal (name,
                         "is recorded at " + hertz (reader->sampleRate) + "; a speaker response is recorded at "
                             + juce::String (zep::ConvolutionEngine::minimumResponseSampleRate, 0) + " to "
                             + hertz (zep::ConvolutionEngine::maximumResponseSampleRate)));

        // Compared as 64 bits, before the length is narrowed to int below.
        if (reader->lengthInSamples > zep::ConvolutionEngine::maximumResponseSamples)
            return juce::Result::fail ("the speaker response " + name + " is too long: "
                                       + juce::String (reader->lengthInSamples) + " samples, at most "
                                       + juce::String (zep::ConvolutionEngine::maximumResponseSamples));

        const auto numSamples = (int) reader->lengthInSamples;
        // The accepted sample sizes are whole bytes, so the division is exact: two channels of 24
        // bits make 6.
        const auto bytesPerFrame = layout.numChannels * layout.bitsPerSample / 8;
        const auto holdsLess = [&]
        {
            return juce::Result::fail ("the speaker response " + name + " holds less audio than its header claims ("
                                       + juce::String (numSamples) + " samples)");
        };

        // A mono 16-bit file with audio from byte 44 and 1000 frames claimed must be at least 2044
        // bytes long.
        if (layout.audioStart + (juce::int64) numSamples * bytesPerFrame > fileLength)
            return holdsLess();

        // The speaker stage holds every response at the render rate, which may be far larger than
        // the file: a response recorded at 1 kHz grows 48 times at 48 kHz.
        playedBytes += (std::int64_t) layout.numChannels
                       * zep::ConvolutionEngine::getPlayedLength (numSamples, reader->sampleRate, renderSampleRate)
                       * (std::int64_t) sizeof (float);

        // The sum covers this file and those before it, so the file named is the one that crossed
        // the budget. The message rounds up to whole MiB; a total one byte over would otherwise
        // print as equal to the limit.
        if (playedBytes > zep::ConvolutionEngine::sampleBudgetBytes)
            return juce::Result::fail ("the speaker responses would take "
                                       + juce::String ((playedBytes + (1 << 20) - 1) >> 20) + " MiB played at "
                                       + hertz (renderSampleRate) + ", more than the speaker stage's "
                                       + juce::String (zep::ConvolutionEngine::sampleBudgetBytes >> 20) + " MiB ("
                                       + file.getFileName() + " is recorded at " + hertz (reader->sampleRate) + ")");

        // A response of exactly the longest duration passes: 48000 samples at 48000 Hz last 1 s.
        if (const auto seconds = numSamples / reader->sampleRate; seconds > longestSeconds)
            return juce::Result::fail (
                refusal (name,
                         "lasts " + juce::String (seconds, 3) + " s (" + juce::String (numSamples) + " samples at "
                             + hertz (reader->sampleRate) + "), longer than the "
                             + juce::String (longestSeconds, longestSeconds == std::floor (longestSeconds) ? 0 : 3)
                             + " s a speaker response may last (its convolution's work grows with its length)"));

        zep::ImpulseResponseData response;
        response.id = name;
        response.displayName = file.getFileName();
        response.sourceSampleRate = reader->sampleRate;
        response.audio.setSize (layout.numChannels, numSamples);
        // Reads made while the header was parsed may have run into the end of the file harmlessly;
        // only those for the samples count from here.
        detector->shortRead = false;

        // The reader can report success after filling missing samples with silence, so its result
        // alone does not prove that the audio was there.
        if (!reader->read (&response.audio, 0, numSamples, 0, true, true) || detector->shortRead)
            return holdsLess();

        responses.push_back (std::move (response));
    }

    if (const auto valid = zep::ConvolutionEngine::validateImpulseResponses (responses); valid.failed())
        return juce::Result::fail ("speaker responses refused: " + valid.getErrorMessage());

    return juce::Result::ok();
}

// Index 0 needs no file and the loaded responses count from 1, so with two loaded 0, 1 and 2 pass
// and 3 is refused. Both indexes are checked even when the stage was not asked for.
juce::Result checkSpeakerSelection (int irIndex, int farIrIndex, bool irEnabledAskedFor, std::size_t numLoadedResponses)
{
    const auto loaded = static_cast<int> (numLoadedResponses);

    if (irEnabledAskedFor && loaded == 0)
        return juce::Result::fail ("irEnabled=1 needs a speaker response (--ir RESPONSE.wav)");

    for (const auto& [parameterName, index] :
         { std::pair{ "irIndex", irIndex }, std::pair{ "farIrIndex", farIrIndex } })
        if (index < 0 || index > loaded)
            return juce::Result::fail (juce::String (parameterName) + "=" + juce::String (index)
                                       + " names no loaded response (" + juce::String (loaded)
                                       + " loaded; 0 is the unit response)");

    return juce::Result::ok();
}
} // namespace zep::render
