/*
 * Writes small audio files, sound and malformed, and checks what the speaker response reader
 * accepts, what it keeps and which reason it gives for a refusal. Well-formed files come from the
 * JUCE writers; headers that those would not produce are built byte by byte with WavFileBytes,
 * whose chunks can claim more bytes than they hold. Accepted responses are also passed to the
 * convolution engine to see that none is dropped. The tests with files of their own make a
 * temporary folder and delete it at the end. Size limits depend on the render rate, so cases pair
 * a file with a rate.
 */
#include "fixtures/CompiledInFactoryProject.h"
#include "render/SpeakerResponseFiles.h"
#include "tools/WavFileBytes.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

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
        // The inner scope destroys the writer, which completes the header and closes the file. The
        // patching below has to read the finished bytes.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 48000.0, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
    }

    // The default of -1 leaves the header as written, so a claim of 0 samples can still be asked
    // for.
    if (claimedSamples >= 0)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        auto* bytes = static_cast<char*> (data.getData());

        // Starts after the 12 bytes of RIFF tag, size and WAVE tag, and steps a byte at a time
        // instead of walking the chunks. The bound keeps both the 4-byte tag and the 4-byte size
        // inside the file.
        for (size_t i = 12; i + 8 <= data.getSize(); ++i)
            if (std::memcmp (bytes + i, "data", 4) == 0)
            {
                // Two bytes a sample, mono: a claim of 2000 samples is written as 4000, while 100
                // real samples take 200. Only the size field changes, so the audio stays short of
                // it.
                const auto size = (std::uint32_t) claimedSamples * 2u;
                std::memcpy (bytes + i + 4, &size, 4); // little-endian host
                break;
            }

        file.replaceWithData (data.getData(), data.getSize());
    }

    return file;
}

juce::File writeWavBytes (const juce::File& file, const zep::test::WavFileBytes& wav)
{
    file.replaceWithData (wav.bytes.data(), wav.bytes.size());
    return file;
}

TEST (SpeakerResponseFiles, RefusesEachBadResponseWithItsOwnReason)
{
    using zep::test::WavFileBytes;
    const auto folder = juce::File::createTempFile ("responses");
    ASSERT_TRUE (folder.createDirectory());
    // Shared by the duplicate case and by the last check, which shows that the file is accepted
    // when it is given once.
    const auto good = writeResponse (folder.getChildFile ("good.wav"), 100);
    const auto noisy = folder.getChildFile ("noise.wav");
    noisy.replaceWithText ("not audio at all");
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a reader
    // that did not look at the file's type first would hang the test.
    const auto fifo = folder.getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    // The longest response recorded at 1 kHz: 4 MiB on disk, 192 MiB once played at 48 kHz.
    const auto at1kHz = writeWavBytes (folder.getChildFile ("at1khz.wav"),
                                       WavFileBytes().format (3, 1, 1000, 32).chunk ("data", 4u << 20, 4u << 20));
    // A response of two samples whose format chunk says what it is.
    const auto formatted =
        [&] (const char* name, std::uint16_t tag, std::uint16_t numChannels, std::uint32_t rate, std::uint16_t bits)
    {
        return writeWavBytes (folder.getChildFile (name),
                              WavFileBytes().format (tag, numChannels, rate, bits).chunk ("data", 4, 4));
    };

    // Several cases sit just past a limit. 1048577 samples is one more than 1 << 20. The chunk at
    // byte 36 follows 12 bytes of RIFF header and 24 of format chunk; its end, 0xfffffff0 + 44,
    // would wrap to 28 in 32 bits and seem to lie inside the file. At 8001 Hz each 4 MiB response
    // grows to just over 32 MiB, so one fits in 64 MiB and two do not.
    const struct
    {
        const char* name;
        juce::Array<juce::File> files;
        // A part of the message to look for. Where it names the file, it also shows that the right
        // one of several was blamed.
        const char* reason;
        // The rate matters because the memory counted is that of the response once played: 4 MiB
        // recorded at 1000 Hz becomes 192 MiB at 48000 Hz and 1536 MiB at 384000 Hz.
        double renderSampleRate = 48000.0;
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
        { "a FIFO", { fifo }, "fifo.wav is a FIFO, not a regular file" },
        { "a folder", { folder }, " is a folder, not a regular file" },
        { "channel field 0xffff",
          { formatted ("c65535.wav", 1, 0xffff, 48000, 16) },
          "c65535.wav has 65535 channels; a speaker response has 1 or 2" },
        { "a frame larger than any read",
          { writeWavBytes (folder.getChildFile ("c4096.wav"),
                           WavFileBytes().format (3, 4096, 48000, 32).chunk ("data", 65536, 16)) },
          "c4096.wav has 4096 channels" },
        { "no channels", { formatted ("c0.wav", 1, 0, 48000, 16) }, "c0.wav has 0 channels" },
        { "12-bit samples",
          { formatted ("b12.wav", 1, 1, 48000, 12) },
          "b12.wav has 12-bit samples; a speaker response has 8, 16, 24 or 32" },
        { "no bits", { formatted ("b0.wav", 1, 2, 48000, 0) }, "b0.wav has 0-bit samples" },
        { "recorded at 100 Hz",
          { formatted ("r100.wav", 1, 1, 100, 16) },
          "r100.wav is recorded at 100 Hz; a speaker response is recorded at 1000 to 768000 Hz" },
        { "no format chunk",
          { writeWavBytes (folder.getChildFile ("nofmt.wav"), WavFileBytes().chunk ("data", 4, 4)) },
          "nofmt.wav is not an audio file this tool reads" },
        { "a chunk of nearly 4 GiB before the audio",
          { writeWavBytes (
              folder.getChildFile ("bext.wav"),
              WavFileBytes().format (1, 1, 48000, 16).chunk ("bext", 0xfffffff0u, 8).chunk ("data", 4, 4)) },
          "bext.wav: the chunk 'bext' at byte 36 runs past the end of the file" },
        { "more channels than data",
          { writeWavBytes (folder.getChildFile ("stereo.wav"),
                           WavFileBytes().format (1, 2, 48000, 16).chunk ("data", 400, 200)) },
          "holds less audio than its header claims (100 samples)" },
        { "longest at 1 kHz played at 48 kHz",
          { at1kHz },
          "the speaker responses would take 192 MiB played at 48000 Hz, more than the speaker stage's 64 MiB "
          "(at1khz.wav is recorded at 1000 Hz)" },
        { "longest at 1 kHz played at 384 kHz", { at1kHz }, "would take 1536 MiB played at 384000 Hz", 384000.0 },
        { "two that fit alone but not together",
          { at1kHz,
            writeWavBytes (folder.getChildFile ("second.wav"),
                           WavFileBytes().format (3, 1, 1000, 32).chunk ("data", 4u << 20, 4u << 20)) },
          "would take 65 MiB played at 8001 Hz",
          8001.0 },
    };

    for (const auto& testCase : cases)
    {
        std::vector<zep::ImpulseResponseData> responses;
        const auto result = zep::render::readSpeakerResponses (testCase.files, testCase.renderSampleRate, responses);
        // A successful read has an empty message, which contains none of these reasons, so a bad
        // file let through fails here too.
        EXPECT_TRUE (result.getErrorMessage().contains (testCase.reason))
            << testCase.name << ": " << result.getErrorMessage();
    }

    std::vector<zep::ImpulseResponseData> responses;
    EXPECT_TRUE (zep::render::readSpeakerResponses ({ good }, 48000.0, responses).wasOk());
    ASSERT_EQ (responses.size(), 1u);
    EXPECT_EQ (responses[0].audio.getNumSamples(), 100);
    folder.deleteRecursively();
}

TEST (SpeakerResponseFiles, ReadsWavAndAiffResponsesThatFitTheSpeakerStage)
{
    const auto folder = juce::File::createTempFile ("responses");
    ASSERT_TRUE (folder.createDirectory());
    juce::AudioBuffer<float> audio (2, 300);

    // The channels differ in sign and decay, so swapped or merged channels would show in the
    // samples compared below.
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample (0, i, 0.5f * std::pow (0.95f, (float) i));
        audio.setSample (1, i, -0.25f * std::pow (0.9f, (float) i));
    }

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const struct
    {
        const char* name;
        // A reference, because the format objects are used in place; they must outlive the table.
        juce::AudioFormat& format;
        int bits;
        double rate;
    } cases[] = {
        { "float.wav", wav, 32, 96000.0 },
        { "eight.wav", wav, 8, 44100.0 },
        { "twentyfour.aif", aiff, 24, 48000.0 },
        { "sixteen.aif", aiff, 16, 1000.0 },
    };
    juce::Array<juce::File> files;

    for (const auto& testCase : cases)
    {
        const auto file = folder.getChildFile (testCase.name);
        // The writer lives for one pass of the loop, so its file is complete and closed before the
        // read that follows the loop.
        std::unique_ptr<juce::AudioFormatWriter> writer (testCase.format.createWriterFor (
            file.createOutputStream().release(), testCase.rate, 2, testCase.bits, {}, 0));
        // The format returns null when it does not support the requested rate, channels or depth.
        ASSERT_NE (writer, nullptr) << testCase.name;
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        files.add (file);
    }

    // Four megabytes on disk at 1 kHz, 32 MiB at the lowest render rate.
    const auto at1kHz = folder.getChildFile ("at1khz.wav");
    const auto longest = zep::test::WavFileBytes().format (3, 1, 1000, 32).chunk ("data", 4u << 20, 4u << 20);
    at1kHz.replaceWithData (longest.bytes.data(), longest.bytes.size());
    // Added last, which is why it is found at the back of the responses below.
    files.add (at1kHz);

    std::vector<zep::ImpulseResponseData> responses;
    // At 8000 Hz the long response grows eightfold, from 4 to 32 MiB, which leaves room for the
    // four short ones within the stage's 64 MiB.
    const auto result = zep::render::readSpeakerResponses (files, 8000.0, responses);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_EQ (responses.size(), files.size());

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        // The reader keeps the recorded rate and sample count, 300 here, rather than resampling to
        // the 8000 Hz it was given; that rate serves the memory check.
        EXPECT_EQ (responses[i].sourceSampleRate, cases[i].rate) << cases[i].name;
        ASSERT_EQ (responses[i].audio.getNumChannels(), 2) << cases[i].name;
        ASSERT_EQ (responses[i].audio.getNumSamples(), 300) << cases[i].name;
        // The tolerance has to cover the 8-bit file, whose steps are 1/128, about 0.008.
        EXPECT_NEAR (responses[i].audio.getSample (0, 0), 0.5f, 0.01f) << cases[i].name;
        // The second sample of the right channel: -0.25 * 0.9 = -0.225.
        EXPECT_NEAR (responses[i].audio.getSample (1, 1), -0.225f, 0.01f) << cases[i].name;
    }

    EXPECT_EQ (responses.back().audio.getNumSamples(), 1 << 20);
    folder.deleteRecursively();
}

TEST (SpeakerResponseFiles, NoFileIsTakenForTheUnitResponseWhateverItsName)
{
    const auto folder = juce::File::createTempFile ("responses");
    // createDirectory makes missing parents as well, so this also creates the temporary folder
    // itself.
    ASSERT_TRUE (folder.getChildFile ("a").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("b").createDirectory());

    // Names that could be mistaken for the built-in unit response by name, by stem or regardless
    // of case. The last case gives two files of one name in different folders, which must both be
    // accepted, whereas the same file given twice is refused.
    const struct
    {
        const char* name;
        std::vector<const char*> files;
    } cases[] = {
        { "identity.wav", { "identity.wav" } },
        { "in capitals", { "IDENTITY.wav" } },
        { "no extension", { "identity" } },
        { "another extension", { "identity.aif" } },
        { "in a folder, after another response", { "first.wav", "a/identity.wav" } },
        { "one name in two folders", { "a/identity.wav", "b/identity.wav" } },
    };

    for (const auto& testCase : cases)
    {
        juce::Array<juce::File> files;

        for (const auto* name : testCase.files)
            files.add (writeResponse (folder.getChildFile (name), 100));

        std::vector<zep::ImpulseResponseData> responses;
        const auto read = zep::render::readSpeakerResponses (files, 48000.0, responses);
        ASSERT_TRUE (read.wasOk()) << testCase.name << ": " << read.getErrorMessage();
        ASSERT_EQ (responses.size(), testCase.files.size()) << testCase.name;

        // The speaker stage puts the unit response first and keeps every response the files gave.
        zep::ConvolutionEngine speaker;
        speaker.setImpulseResponses (responses);
        speaker.prepare (48000.0, 512, 2);
        // One convolver for each file and one for the unit response. A file taken for the unit
        // response would leave the count short.
        EXPECT_EQ (speaker.getNumConvolvers(), (int) testCase.files.size() + 1) << testCase.name;
        ASSERT_EQ (speaker.getImpulseResponses().size(), testCase.files.size() + 1) << testCase.name;

        for (size_t i = 0; i < testCase.files.size(); ++i)
        {
            // Skips the unit response at index 0, so file i is found at i + 1 and the order of the
            // files is kept.
            const auto& played = speaker.getImpulseResponses()[i + 1];
            // The display name is the file name without its folder, so two responses may show the
            // same one.
            EXPECT_EQ (played.displayName, juce::File (files[(int) i]).getFileName()) << testCase.name;
            // The length written by writeResponse, which shows that the entry holds the file's
            // audio.
            EXPECT_EQ (played.audio.getNumSamples(), 100) << testCase.name;
        }
    }

    folder.deleteRecursively();
}

TEST (SpeakerResponseFiles, RefusesAResponseLongerThanTheLimitAtEveryRate)
{
    using zep::test::WavFileBytes;
    const auto folder = juce::File::createTempFile ("responses");
    ASSERT_TRUE (folder.createDirectory());

    // The limit is in seconds of the recording, whatever the render rate: 3000 samples at 1000 Hz
    // or 144000 at 48000 Hz pass, and one more is refused. In the last case 43690 samples at
    // 384000 Hz take just under 64 MiB, so the memory limit would let them through and the
    // duration has to refuse them.
    const struct
    {
        const char* name;
        std::uint32_t recordedAt, numSamples;
        double renderSampleRate;
        // One sample over at 48000 Hz still prints as 3.000 s, so that case looks for the sample
        // count as well.
        const char* reason; // empty when read
    } cases[] = {
        { "3 s at 1 kHz played at 384 kHz", 1000, 3000, 384000.0, "" },
        { "a sample more",
          1000,
          3001,
          384000.0,
          "lasts 3.001 s (3001 samples at 1000 Hz), longer than the 3 s a speaker response may last" },
        { "a sample more played at 8 kHz", 1000, 3001, 8000.0, "lasts 3.001 s" },
        { "3 s at 48 kHz", 48000, 144000, 48000.0, "" },
        { "a sample more at 48 kHz",
          48000,
          144001,
          48000.0,
          "lasts 3.000 s (144001 samples at 48000 Hz), longer than the 3 s" },
        { "43.69 s at 1 kHz", 1000, 43690, 384000.0, "lasts 43.690 s" },
    };

    for (const auto& testCase : cases)
    {
        // One name serves every case, because replaceWithData swaps the whole content each time.
        const auto file = folder.getChildFile ("response.wav");
        // 4 bytes a sample, mono, with the claimed size equal to the bytes present, so the length
        // is the one thing that can be refused.
        const auto bytes = WavFileBytes()
                               .format (3, 1, testCase.recordedAt, 32)
                               .chunk ("data", testCase.numSamples * 4, testCase.numSamples * 4);
        file.replaceWithData (bytes.bytes.data(), bytes.bytes.size());

        std::vector<zep::ImpulseResponseData> responses;
        // The duration limit is the optional last argument. Without it, as in the tests above, a
        // response of 1048576 samples at 1000 Hz, over 17 minutes, is accepted when the memory
        // allows.
        const auto read = zep::render::readSpeakerResponses (
            { file }, testCase.renderSampleRate, responses, zep::render::longestSpeakerResponseSeconds);

        if (juce::String (testCase.reason).isEmpty())
            EXPECT_TRUE (read.wasOk()) << testCase.name << ": " << read.getErrorMessage();
        else
            EXPECT_TRUE (read.getErrorMessage().contains (testCase.reason))
                << testCase.name << ": " << read.getErrorMessage();
    }

    folder.deleteRecursively();
}

TEST (SpeakerResponseFiles, TheLengthLimitIsManyTimesTheLongestFactoryResponse)
{
    const auto& factory = zep::test::compiledInFactoryProject();
    ASSERT_TRUE (factory.read.wasOk()) << factory.read.getErrorMessage();
    auto longest = 0.0;

    // Measured in seconds at each response's own rate, since sample counts at different rates do
    // not compare.
    for (const auto& response : factory.project.impulseResponses)
        longest = std::max (longest, response.audio.getNumSamples() / response.sourceSampleRate);

    // Without this, a project with no responses would leave longest at 0 and pass the next check
    // without testing anything.
    EXPECT_GT (longest, 0.0);
    // The small allowance absorbs rounding in the division and the product, so a response of
    // exactly a tenth of the limit passes.
    EXPECT_LE (10.0 * longest, zep::render::longestSpeakerResponseSeconds + 1.0e-9) << longest << " s";
}

TEST (SpeakerResponseFiles, SelectionMustNameLoadedResponses)
{
    using zep::render::checkSpeakerSelection;
    // Index 0 is accepted with nothing loaded, as long as the speaker is off.
    EXPECT_TRUE (checkSpeakerSelection (0, 0, false, 0).wasOk());
    // Indexes of loaded responses count from 1, so with one loaded the index 1 is the last valid
    // one.
    EXPECT_TRUE (checkSpeakerSelection (1, 1, true, 1).wasOk());
    // An index out of range is refused even with the speaker off.
    EXPECT_TRUE (checkSpeakerSelection (5, 1, false, 1)
                     .getErrorMessage()
                     .contains ("irIndex=5 names no loaded response (1 loaded"));
    // The far index is checked on its own: irIndex=0 is valid here, and the message names the one
    // at fault.
    EXPECT_TRUE (checkSpeakerSelection (0, 2, false, 1).getErrorMessage().contains ("farIrIndex=2"));
    // Both indexes are valid, so this refusal comes from turning the speaker on with no response
    // loaded.
    EXPECT_TRUE (
        checkSpeakerSelection (0, 0, true, 0).getErrorMessage().contains ("irEnabled=1 needs a speaker response"));
}
} // namespace
