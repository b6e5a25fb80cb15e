#include "render/SpeakerResponseFiles.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
/** A mono 16-bit WAV response of numSamples decaying samples at 48 kHz; claimedSamples, when
    given, is written into the data chunk's size instead of the true one.
*/
juce::File writeResponse (const juce::File& file, int numSamples, int claimedSamples = -1)
{
    juce::AudioBuffer<float> audio (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        audio.setSample (0, i, 0.5f * std::pow (0.9f, (float) i));

    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    }

    if (claimedSamples >= 0)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        auto* bytes = static_cast<char*> (data.getData());

        for (size_t i = 12; i + 8 <= data.getSize(); ++i)
            if (std::memcmp (bytes + i, "data", 4) == 0)
            {
                const auto size = (std::uint32_t) claimedSamples * 2u;
                std::memcpy (bytes + i + 4, &size, 4); // little-endian host
                break;
            }

        file.replaceWithData (data.getData(), data.getSize());
    }

    return file;
}

TEST (SpeakerResponseFiles, RefusesEachBadResponseWithItsOwnReason)
{
    const auto folder = juce::File::createTempFile ("responses");
    ASSERT_TRUE (folder.createDirectory());
    const auto good = writeResponse (folder.getChildFile ("good.wav"), 100);
    const auto noisy = folder.getChildFile ("noise.wav");
    noisy.replaceWithText ("not audio at all");

    const struct
    {
        const char* name;
        juce::Array<juce::File> files;
        const char* reason;
    } cases[] = {
        { "missing", { folder.getChildFile ("missing.wav") }, "cannot open the speaker response" },
        { "not audio", { noisy }, "is not an audio file this tool reads" },
        { "header claims more than the file holds",
          { writeResponse (folder.getChildFile ("short.wav"), 100, 2000) },
          "holds less audio than its header claims (2000 samples)" },
        { "too long",
          { writeResponse (folder.getChildFile ("long.wav"), 100, 1048577) },
          "is too long: 1048577 samples" },
        { "same name twice", { good, good }, "speaker responses refused: Impulse-response ids must be unique" },
    };

    for (const auto& testCase : cases)
    {
        std::vector<zep::ImpulseResponseData> responses;
        const auto result = zep::render::readSpeakerResponses (testCase.files, responses);
        EXPECT_TRUE (result.getErrorMessage().contains (testCase.reason))
            << testCase.name << ": " << result.getErrorMessage();
    }

    std::vector<zep::ImpulseResponseData> responses;
    EXPECT_TRUE (zep::render::readSpeakerResponses ({ good }, responses).wasOk());
    ASSERT_EQ (responses.size(), 1u);
    EXPECT_EQ (responses[0].audio.getNumSamples(), 100);
    folder.deleteRecursively();
}

TEST (SpeakerResponseFiles, SelectionMustNameLoadedResponses)
{
    using zep::render::checkSpeakerSelection;
    EXPECT_TRUE (checkSpeakerSelection (0, 0, false, 0).wasOk());
    EXPECT_TRUE (checkSpeakerSelection (1, 1, true, 1).wasOk());
    EXPECT_TRUE (checkSpeakerSelection (5, 1, false, 1)
                     .getErrorMessage()
                     .contains ("irIndex=5 names no loaded response (1 loaded"));
    EXPECT_TRUE (checkSpeakerSelection (0, 2, false, 1).getErrorMessage().contains ("farIrIndex=2"));
    EXPECT_TRUE (
        checkSpeakerSelection (0, 0, true, 0).getErrorMessage().contains ("irEnabled=1 needs a speaker response"));
}
} // namespace
