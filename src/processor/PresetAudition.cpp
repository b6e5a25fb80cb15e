/*
 * Plays presets without a host and judges how they sound. The player voices its own copy of a
 * project's bank and renders blocks through the voices and, on request, the output stages. The
 * audition prepares one player, checks the loop seams of its voiced bank, then plays a set of
 * notes one after the other and measures each for finiteness, level and audibility. The first
 * failed check ends the audition.
 */
#include "processor/PresetAudition.h"

#include "content/SampleMappingApplication.h"
#include "engine/AlgorithmicReverb.h"

#include <cmath>
#include <set>

namespace zep
{
juce::Result OfflinePresetPlayer::prepare (const SampleBank& projectBank,
                                           const PresetProfile& preset,
                                           const std::vector<ImpulseResponseData>& responses,
                                           double sampleRate,
                                           int blockSize)
{
    // The mapping is laid over a copy, so the caller's bank keeps its own. The copy stays local
    // until both checks pass, so a failure there leaves the player as it was.
    auto voiced = std::make_unique<SampleBank> (projectBank);

    if (const auto applied = applySampleMappingToBank (preset.sampleMapping, *voiced); applied.failed())
        return applied;

    if (const auto valid = ConvolutionEngine::validateImpulseResponses (responses); valid.failed())
        return valid;

    // The voices give their leases back before the bank they lease from is freed.
    voices.reset();
    voices.setBank (nullptr);
    bank = std::move (voiced);
    tone = preset.audio;
    // Must run before the voice parameters are made, since they are built from the resolved tone.
    resolveDerivedValues (tone);
    voiceParameters = makeVoiceRenderParameters (tone);

    voices.prepare (sampleRate, blockSize);
    voices.setVoiceLimit (tone.polyphony);
    voices.setBank (bank.get());

    speaker.setImpulseResponses (responses);
    speaker.prepare (sampleRate, blockSize, 2);
    outputChain.prepare (sampleRate, tone);
    return juce::Result::ok();
}

float OfflinePresetPlayer::renderBlock (juce::AudioBuffer<float>& buffer,
                                        const juce::MidiBuffer& midi,
                                        bool withOutputStages)
{
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    voices.process (buffer, midi, voiceParameters);
    // Measured here because the output stages work in place on the same buffer and would overwrite
    // the voices' signal.
    const auto peak = buffer.getMagnitude (0, buffer.getNumSamples());

    if (withOutputStages)
        outputChain.process (buffer, tone, &speaker);

    return peak;
}

double OfflinePresetPlayer::getStageTailSeconds() const
{
    const auto reverbTail = tone.reverbEnabled && tone.reverbDryWet > 0.0f
                                ? AlgorithmicReverb::estimatedTailSeconds (tone.reverbRoomSize, tone.reverbFreeze)
                                : 0.0;
    // The two tails are added, so 4 s of reverb and a 0.5 s response give 4.5 s. The cap keeps a
    // very long tail from making a rendering endless.
    return std::min (30.0, reverbTail + speaker.getMaximumImpulseResponseSeconds());
}

//==============================================================================
namespace
{
/** The jump across a loop seam against the largest step inside the loop, both as second
    differences, so that a steep but continuous waveform does not count as a click.
*/
bool seamIsSmooth (const float* frames, std::int64_t available, const SampleLoop& loop)
{
    const auto start = (std::int64_t) loop.startFrame, end = (std::int64_t) loop.endFrame;

    // A loop shorter than four frames, or one that runs past the stored data, is not judged and
    // counts as smooth.
    if (!loop.enabled || end - start < 4 || end > available)
        return true;

    // Reads the loop as a ring, with endFrame exclusive. For a loop from 100 to 200, index 200
    // reads frame 100 and index 99 reads frame 199; the length is added because the remainder of a
    // negative number is negative.
    auto at = [&] (std::int64_t i)
    { return (double) frames[start + ((i - start) % (end - start) + (end - start)) % (end - start)]; };
    auto largestInside = 0.0;

    for (auto i = start + 1; i + 1 < end; ++i)
        largestInside = std::max (largestInside, std::abs (at (i + 1) - 2.0 * at (i) + at (i - 1)));

    // Only the differences centred on the last and on the first frame straddle the wrap. With a
    // largest inner difference of 0.02, each may reach 0.03 plus about 0.016.
    const auto acrossEnd = std::abs (at (end) - 2.0 * at (end - 1) + at (end - 2));
    const auto acrossStart = std::abs (at (end + 1) - 2.0 * at (end) + at (end - 1));
    // A quantisation step of 8-bit storage is allowed on top.
    const auto allowed = 1.5 * largestInside + 2.0 / 127.0;
    return acrossEnd <= allowed && acrossStart <= allowed;
}
} // namespace

std::vector<ClickingLoopSeam> findClickingLoopSeams (const SampleBank& voicedBank)
{
    std::vector<ClickingLoopSeam> clicking;

    for (const auto& sample : voicedBank.samples)
    {
        // The first clicking channel settles the sample, so its stored data is listed at most
        // once; its projection is judged separately and may add a second entry.
        for (int channel = 0; channel < sample.numChannels && channel < 2; ++channel)
        {
            const auto& data = sample.channelData[(std::size_t) channel];

            if (!data.empty() && !seamIsSmooth (data.data(), (std::int64_t) data.size(), sample.loop))
            {
                clicking.push_back ({ sample.id, false });
                break;
            }
        }

        if (sample.projection != nullptr && !sample.projection->preparedFrames.empty())
        {
            const auto& prepared = sample.projection->preparedFrames;

            if (!seamIsSmooth (prepared.data(), (std::int64_t) prepared.size(), sample.projection->preparedLoop))
                clicking.push_back ({ sample.id, true });
        }
    }

    return clicking;
}

juce::Result checkLoopSeams (const SampleBank& voicedBank)
{
    const auto clicking = findClickingLoopSeams (voicedBank);

    if (clicking.empty())
        return juce::Result::ok();

    return juce::Result::fail ((clicking.front().projected ? "projected sample " : "sample ")
                               + clicking.front().sampleId + " clicks at its loop wrap");
}

juce::Result auditionPreset (const SampleBank& projectBank,
                             const PresetProfile& preset,
                             const std::vector<ImpulseResponseData>& responses)
{
    // In blocks of 512 frames, the 0.9 s hold takes 84.4 blocks, rounded up to 85, and the 1.2 s
    // release takes 112.5, rounded up to 113.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double holdSeconds = 0.9, longestReleaseSeconds = 1.2;
    constexpr float quietestRms = 1.0e-3f;

    OfflinePresetPlayer player;

    if (const auto prepared = player.prepare (projectBank, preset, responses, sampleRate, blockSize); prepared.failed())
        return juce::Result::fail ("preset " + preset.id + " cannot be voiced: " + prepared.getErrorMessage());

    if (const auto seams = checkLoopSeams (player.getVoicedBank()); seams.failed())
        return juce::Result::fail ("preset " + preset.id + ": " + seams.getErrorMessage());

    std::set<int> notes;
    auto lowestKey = 127, highestKey = 0;

    for (const auto& region : preset.sampleMapping.regions)
    {
        // A root outside its region's keys moves to the nearest key the region covers: root 48 in
        // a region of 60 to 72 is played at 60. The set drops notes shared by several regions.
        notes.insert (juce::jlimit (region.keyLow, region.keyHigh, region.rootMidiNote));
        lowestKey = std::min (lowestKey, region.keyLow);
        highestKey = std::max (highestKey, region.keyHigh);
    }

    // The ends of a keyboard, not of the MIDI range: nobody plays a toy at note 0.
    notes.insert (std::max (lowestKey, 24));
    // A mapping over all 128 notes is thus tried at 24 and 108. These two inserts also keep the
    // set from being empty, which picking its middle element relies on.
    notes.insert (std::min (highestKey, 108));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto holdBlocks = (int) std::ceil (holdSeconds * sampleRate / blockSize);
    const auto releaseBlocks = (int) std::ceil (longestReleaseSeconds * sampleRate / blockSize);

    // The output stages cost many times what the voices do, so one note in the middle of the
    // keyboard goes through them; every note is checked on the voices.
    const auto stagedNote = *std::next (notes.begin(), (std::ptrdiff_t) notes.size() / 2);

    for (const auto note : notes)
    {
        const auto fail = [&] (const juce::String& what)
        { return juce::Result::fail ("preset " + preset.id + ", note " + juce::String (note) + ": " + what); };

        auto voicePeak = 0.0f, outputPeak = 0.0f;
        auto heldEnergy = 0.0;
        juce::int64 heldSamples = 0;

        for (int block = 0; block < holdBlocks + releaseBlocks; ++block)
        {
            // Without this, the note-on of the first block would be sent again in every block.
            midi.clear();

            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            else if (block == holdBlocks)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

            voicePeak = std::max (voicePeak, player.renderBlock (buffer, midi, note == stagedNote));

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            {
                const auto* samples = buffer.getReadPointer (channel);

                for (int i = 0; i < blockSize; ++i)
                {
                    if (!std::isfinite (samples[i]))
                        return fail ("the output is not finite");

                    // For notes that skip the output stages this is the peak of the voices
                    // themselves.
                    outputPeak = std::max (outputPeak, std::abs (samples[i]));

                    // Loudness is taken from the first 42 of the 85 held blocks, about 0.45 s, so
                    // a sound that decays while held is not marked down for its quiet end.
                    if (block < holdBlocks / 2)
                        heldEnergy += (double) samples[i] * samples[i];
                }
            }

            if (block < holdBlocks / 2)
                heldSamples += (juce::int64) blockSize * buffer.getNumChannels();

            // The block that carries the note-off is always rendered before the voices may end the
            // loop early.
            if (block > holdBlocks && player.getActiveVoiceCount() == 0)
                break;
        }

        // Must come before the level test, because every comparison with NaN is false and a NaN
        // peak would pass it.
        if (!std::isfinite (voicePeak))
            return fail ("the voices are not finite");

        // The voices must stay below 1, while the output stages may reach exactly 1.
        if (voicePeak >= 1.0f)
            return fail ("the voices reach full scale (peak " + juce::String (voicePeak, 3) + ")");

        if (outputPeak > 1.0f)
            return fail ("the output clips (peak " + juce::String (outputPeak, 3) + ")");

        // The energy covers both channels, and so does the sample count, so this is their common
        // RMS. The limit of 0.001 is 60 dB below full scale.
        if (heldSamples == 0 || std::sqrt (heldEnergy / (double) heldSamples) < quietestRms)
            return fail ("the note is not audible");
    }

    return juce::Result::ok();
}
} // namespace zep
