// Renders one fixed phrase through the voices and the output chain and compares it with a stored
// rendering, so that work on the speed of the audio path cannot change what it computes.
//
// The stored rendering (tests/fixtures/OutputIdentityReference.f32) was made once, from the code as
// it stood before that work, with:
//
//     ZEP_WRITE_OUTPUT_REFERENCE=1 build/release/zep_tests --gtest_filter='OutputIdentity.*'
//
// Rewrite it only when a change of the sound is intended. It was rewritten once since, when the
// factory presets' output trims were set to match their loudness: the voices stayed identical and
// the two presets' outputs moved by exactly their trims (-0.4 dB and +3.1 dB).

#include "content/SampleMappingApplication.h"
#include "engine/ConvolutionEngine.h"
#include "engine/OutputChain.h"
#include "engine/VoiceEngine.h"
#include "engine/VoiceRenderParameters.h"
#include "fixtures/CompiledInFactoryProject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 188; // a little over one second
constexpr int numFrames = blockSize * numBlocks;
constexpr int programChangeBlock = 110;

const char* const firstPresetId = "preset.modelx-brass";
const char* const secondPresetId = "preset.8e2cb0a6d80847228e456f55945f4bb6";

/** The stored rendering in the source tree: tests/fixtures, found from the build folder the test
    runs in (build/<type>/zep_tests), or under ZEP_TEST_SOURCE_DIR when that names the tests folder.
*/
juce::File referenceFile()
{
    const auto* testsFolder = std::getenv ("ZEP_TEST_SOURCE_DIR");
    const auto tests = testsFolder != nullptr ? juce::File (testsFolder)
                                              : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                    .getParentDirectory()
                                                    .getParentDirectory()
                                                    .getParentDirectory()
                                                    .getChildFile ("tests");
    return tests.getChildFile ("fixtures/OutputIdentityReference.f32");
}

bool writingReference() { return std::getenv ("ZEP_WRITE_OUTPUT_REFERENCE") != nullptr; }

const zep::KeyboardProject& factoryProject()
{
    const auto& decoded = zep::test::compiledInFactoryProject();
    EXPECT_TRUE (decoded.read.wasOk()) << decoded.read.getErrorMessage();
    return decoded.project;
}

/** A preset as the instrument plays it: its tone with the derived values and its voiced bank. */
struct VoicedPreset
{
    zep::ParameterSnapshot tone;
    zep::VoiceRenderParameters voiceParameters;
    std::unique_ptr<zep::SampleBank> bank;
};

VoicedPreset voicePreset (const juce::String& id)
{
    VoicedPreset voiced;

    for (const auto& preset : factoryProject().presets)
    {
        if (preset.id != id)
            continue;

        voiced.tone = preset.audio;
        zep::resolveDerivedValues (voiced.tone);
        voiced.voiceParameters = zep::makeVoiceRenderParameters (voiced.tone);
        voiced.bank = std::make_unique<zep::SampleBank> (*factoryProject().combo.bank);
        EXPECT_TRUE (zep::applySampleMappingToBank (preset.sampleMapping, *voiced.bank).wasOk());
    }

    EXPECT_NE (voiced.bank, nullptr) << id;
    return voiced;
}

/** The phrase, block by block: chords, a repeated note, bends, the sustain pedal, and a program
    change in block programChangeBlock after which the second preset plays.
*/
juce::MidiBuffer phraseBlock (int block)
{
    juce::MidiBuffer midi;
    const auto at = [&] (double seconds, const juce::MidiMessage& message)
    {
        const auto sample = (int) std::lround (seconds * sampleRate);

        if (sample >= block * blockSize && sample < (block + 1) * blockSize)
            midi.addEvent (message, sample - block * blockSize);
    };

    for (const auto note : { 48, 55, 64 })
        at (0.003 + 0.0011 * (note - 48), juce::MidiMessage::noteOn (1, note, (juce::uint8) (70 + note / 2)));

    at (0.09, juce::MidiMessage::pitchWheel (1, 12000));
    at (0.17, juce::MidiMessage::controllerEvent (1, 64, 127));
    at (0.21, juce::MidiMessage::pitchWheel (1, 8192));
    at (0.24, juce::MidiMessage::noteOff (1, 48));
    at (0.24, juce::MidiMessage::noteOff (1, 55));
    at (0.29, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 111));
    at (0.33, juce::MidiMessage::noteOn (1, 67, (juce::uint8) 60));
    at (0.41, juce::MidiMessage::controllerEvent (1, 64, 0));
    at (0.47, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 127));
    at (0.52, juce::MidiMessage::noteOff (1, 64));
    at (0.55, juce::MidiMessage::pitchWheel (1, 2000));
    at (0.61, juce::MidiMessage::noteOn (1, 52, (juce::uint8) 90));
    at (0.61, juce::MidiMessage::noteOn (1, 59, (juce::uint8) 95));
    at (0.63, juce::MidiMessage::pitchWheel (1, 9000));
    at (0.66, juce::MidiMessage::noteOn (1, 71, (juce::uint8) 100));
    at (0.78, juce::MidiMessage::noteOff (1, 52));
    at (0.80, juce::MidiMessage::noteOff (1, 59));
    at (0.83, juce::MidiMessage::noteOff (1, 71));
    at (0.85, juce::MidiMessage::noteOff (1, 67));
    at (0.86, juce::MidiMessage::noteOff (1, 72));
    return midi;
}

/** Channel-interleaved blocks: the voices' sum, then the output chain's result. */
struct Rendering
{
    std::vector<float> voices, output;
};

void appendBlock (std::vector<float>& to, const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < 2; ++channel)
        to.insert (to.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + blockSize);
}

/** The voices render the phrase; the output chain runs either on them or, when given, on a stored
    rendering of the voices, so that the chain is compared on exactly the input it had.
*/
Rendering renderPhrase (const std::vector<float>* voicesToChain)
{
    auto first = voicePreset (firstPresetId);
    auto second = voicePreset (secondPresetId);
    const auto& project = factoryProject();

    zep::VoiceEngine engine;
    engine.prepare (sampleRate, blockSize);
    engine.setVoiceLimit (first.tone.polyphony);
    engine.setBank (first.bank.get());

    zep::ConvolutionEngine speaker;
    speaker.setImpulseResponses ({ project.impulseResponses.begin(), project.impulseResponses.end() });
    speaker.prepare (sampleRate, blockSize, 2);

    zep::OutputChain chain;
    chain.prepare (sampleRate, first.tone);

    Rendering rendering;
    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto* playing = &first;

    for (int block = 0; block < numBlocks; ++block)
    {
        if (block == programChangeBlock)
        {
            engine.releaseForPresetChange (first.voiceParameters);
            chain.startPresetChangeFades (&speaker);
            engine.setVoiceLimit (second.tone.polyphony);
            engine.setBank (second.bank.get());
            playing = &second;
        }

        buffer.clear();
        engine.process (buffer, phraseBlock (block), playing->voiceParameters);
        appendBlock (rendering.voices, buffer);

        if (voicesToChain != nullptr)
            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, voicesToChain->data() + (block * 2 + channel) * blockSize, blockSize);

        chain.process (buffer, playing->tone, &speaker);
        appendBlock (rendering.output, buffer);
    }

    engine.reset();
    engine.setBank (nullptr);
    return rendering;
}

std::optional<Rendering> readReference()
{
    juce::MemoryBlock data;

    if (!referenceFile().loadFileAsData (data) || data.getSize() != (size_t) numFrames * 4 * sizeof (float))
        return std::nullopt;

    Rendering reference;
    const auto* samples = static_cast<const float*> (data.getData());
    reference.voices.assign (samples, samples + numFrames * 2);
    reference.output.assign (samples + numFrames * 2, samples + numFrames * 4);
    return reference;
}

const Rendering& reference()
{
    static const auto stored = []
    {
        if (writingReference())
        {
            auto rendering = renderPhrase (nullptr);
            juce::MemoryOutputStream out;
            out.write (rendering.voices.data(), rendering.voices.size() * sizeof (float));
            out.write (rendering.output.data(), rendering.output.size() * sizeof (float));
            EXPECT_TRUE (referenceFile().replaceWithData (out.getData(), out.getDataSize()));
        }

        auto read = readReference();
        EXPECT_TRUE (read.has_value()) << "no reference rendering at " << referenceFile().getFullPathName();
        return read.value_or (Rendering{});
    }();
    return stored;
}

float peakOf (const std::vector<float>& samples)
{
    auto peak = 0.0f;

    for (const auto value : samples)
        peak = std::max (peak, std::abs (value));

    return peak;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b, size_t& where)
{
    auto largest = 0.0f;

    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
    {
        const auto difference = std::abs (a[i] - b[i]);

        if (!(difference <= largest))
        {
            largest = difference;
            where = i;
        }
    }

    return largest;
}
} // namespace

TEST (OutputIdentity, TheVoicesRenderThePhraseAsTheyDidWithinOneMillionth)
{
    const auto& stored = reference();
    ASSERT_EQ (stored.voices.size(), (size_t) numFrames * 2);
    // The phrase must actually sound, or the comparison proves nothing.
    ASSERT_GT (peakOf (stored.voices), 0.05f);

    const auto rendering = renderPhrase (nullptr);
    size_t where = 0;
    const auto difference = largestDifference (rendering.voices, stored.voices, where);
    EXPECT_LE (difference, 1.0e-6f) << "at block " << where / (2 * blockSize) << ", channel " << (where / blockSize) % 2
                                    << ", sample " << where % blockSize;
}

TEST (OutputIdentity, TheOutputChainTurnsTheStoredVoicesIntoTheStoredOutputWithin100Decibels)
{
    const auto& stored = reference();
    ASSERT_EQ (stored.output.size(), (size_t) numFrames * 2);
    ASSERT_GT (peakOf (stored.output), 0.05f);

    const auto rendering = renderPhrase (&stored.voices);
    size_t where = 0;
    const auto difference = largestDifference (rendering.output, stored.output, where);
    EXPECT_LE (difference, 1.0e-5f * peakOf (stored.output))
        << "at block " << where / (2 * blockSize) << ", channel " << (where / blockSize) % 2 << ", sample "
        << where % blockSize;
}
