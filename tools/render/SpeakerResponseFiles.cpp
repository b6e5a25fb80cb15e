#include "SpeakerResponseFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace zep::render
{
namespace
{
/** Passes a file through and notes whether any read came up short of what was asked. */
class ShortReadDetector final : public juce::InputStream
{
public:
    explicit ShortReadDetector (std::unique_ptr<juce::InputStream> sourceStream) : source (std::move (sourceStream)) {}

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int maxBytes) override
    {
        const auto got = source->read (destination, maxBytes);
        shortRead = shortRead || got < maxBytes;
        return got;
    }

    bool shortRead = false;

private:
    std::unique_ptr<juce::InputStream> source;
};
} // namespace

juce::Result readSpeakerResponses (const juce::Array<juce::File>& files,
                                   std::vector<zep::ImpulseResponseData>& responses)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    responses.clear();

    for (const auto& file : files)
    {
        const auto name = file.getFullPathName();
        auto input = std::make_unique<juce::FileInputStream> (file);

        if (!input->openedOk() || !file.existsAsFile())
            return juce::Result::fail ("cannot open the speaker response " + name);

        auto* detector = new ShortReadDetector (std::move (input));
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::unique_ptr<juce::InputStream> (detector)));

        if (reader == nullptr)
            return juce::Result::fail ("the speaker response " + name + " is not an audio file this tool reads");

        if (reader->lengthInSamples > zep::ConvolutionEngine::maximumResponseSamples)
            return juce::Result::fail ("the speaker response " + name + " is too long: "
                                       + juce::String (reader->lengthInSamples) + " samples, at most "
                                       + juce::String (zep::ConvolutionEngine::maximumResponseSamples));

        zep::ImpulseResponseData response;
        response.id = file.getFileNameWithoutExtension();
        response.displayName = response.id;
        response.sourceSampleRate = reader->sampleRate;
        response.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        detector->shortRead = false;

        if (!reader->read (&response.audio, 0, (int) reader->lengthInSamples, 0, true, true) || detector->shortRead)
            return juce::Result::fail ("the speaker response " + name + " holds less audio than its header claims ("
                                       + juce::String (reader->lengthInSamples) + " samples)");

        responses.push_back (std::move (response));
    }

    if (const auto valid = zep::ConvolutionEngine::validateImpulseResponses (responses); valid.failed())
        return juce::Result::fail ("speaker responses refused: " + valid.getErrorMessage());

    return juce::Result::ok();
}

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
