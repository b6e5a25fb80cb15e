/*
 * Tests the offline check of presets with a synthetic looped sine whose faults can be chosen
 * exactly. The helpers build a bank with one sample and a preset whose single region plays it; a
 * shifted loop end, a zero level or a high gain then provokes one kind of failure. The tests cover
 * auditionPreset and its messages, checkLoopSeams on its own, and OfflinePresetPlayer, which must
 * be prepared before it renders.
 */
#include "processor/PresetAudition.h"
#include "support/RealtimeGuard.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
constexpr int loopPeriod = 100; // frames of one cycle at 44.1 kHz: 441 Hz
// The loop runs from frame 2000 to 4000. Both are multiples of 100, so the wave has the same phase
// at the wrap as at the start.
constexpr int loopStart = 2000, loopEnd = loopStart + 20 * loopPeriod;

/** A sine whose loop holds whole cycles, shifted by loopShift frames to make a seam that jumps. */
zep::SampleAsset makeLoopedSine (float level, int loopShift = 0)
{
    zep::SampleAsset sample;
    sample.id = "sine";
    sample.sourceSampleRate = 44100.0;
    sample.rootMidiNote = 69;
    sample.storageBitDepth = 16;

    // The data ends at loopEnd, so a loopShift must not be negative or the loop would run past the
    // last frame.
    for (int i = 0; i < loopEnd; ++i)
        sample.channelData[0].push_back (level * (float) std::sin (2.0 * 3.141592653589793 * i / loopPeriod));

    // With a loopShift of 37 the loop ends at 3963, which is 63 frames into a cycle. At level 0.5
    // the wave there is near -0.36, while frame 2000, where playback resumes, holds 0. A shift by
    // a multiple of 100 would leave no jump.
    sample.loop = { true, loopStart, loopEnd - loopShift, 0 };
    return sample;
}

struct Fixture
{
    zep::SampleBank bank;
    zep::PresetProfile preset;
};

Fixture makeFixture (const zep::SampleAsset& sample, float gainDb = 0.0f)
{
    Fixture fixture;
    fixture.bank.bankId = "audition.bank";
    fixture.bank.displayName = "Audition bank";
    fixture.bank.samples.push_back (sample);

    zep::SampleMappingRegion region;
    // The region must carry the sample's id and the preset the bank's id, since these strings are
    // what connects the mapping to the audio. Loop points are copied from the sample so that both
    // agree.
    region.encryptedObjectId = sample.id;
    region.rootMidiNote = sample.rootMidiNote;
    region.gainDb = gainDb;
    region.loopEnabled = sample.loop.enabled;
    region.loopStartFrame = sample.loop.startFrame;
    region.loopEndFrame = sample.loop.endFrame;

    fixture.preset.id = "preset.audition";
    fixture.preset.displayName = "Audition";
    fixture.preset.sampleMapping.encryptedBankId = fixture.bank.bankId;
    fixture.preset.sampleMapping.regions = { region };
    // Full sustain, no master gain and no saturation or reducer leave the sample level and the
    // region gain as the levels that the tests vary.
    fixture.preset.audio.sustain = 1.0f;
    fixture.preset.audio.masterGainDb = 0.0f;
    fixture.preset.audio.saturationEnabled = false;
    fixture.preset.audio.reducerEnabled = false;
    return fixture;
}
} // namespace

TEST (PresetAudition, PassesALoopOfWholeCyclesAtAModestLevel)
{
    const auto fixture = makeFixture (makeLoopedSine (0.5f));
    const auto result = zep::auditionPreset (fixture.bank, fixture.preset, {});
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
}

TEST (PresetAudition, NamesThePresetNoteAndFaultOfEachFailure)
{
    // Each row has just one fault. The silent sample has no jump at its seam, and the hot one has
    // a clean loop but a peak of 0.9 raised by 12 dB, about 3.6 times full scale.
    const struct
    {
        const char* name;
        Fixture fixture;
        const char* message;
    } cases[] = {
        { "loop cut mid-cycle",
          makeFixture (makeLoopedSine (0.5f, 37)),
          "preset preset.audition: sample sine clicks at its loop wrap" },
        { "silent sample",
          makeFixture (makeLoopedSine (0.0f)),
          "preset preset.audition, note 24: the note is not audible" },
        { "too hot",
          makeFixture (makeLoopedSine (0.9f), 12.0f),
          "preset preset.audition, note 24: the voices reach full scale" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = zep::auditionPreset (c.fixture.bank, c.fixture.preset, {});
        ASSERT_TRUE (result.failed());
        // Only the start of the message is compared, so details after it may change freely.
        EXPECT_TRUE (result.getErrorMessage().startsWith (c.message)) << result.getErrorMessage();
    }
}

TEST (PresetAudition, RefusesAPresetWhoseMappingTheBankCannotPlay)
{
    auto fixture = makeFixture (makeLoopedSine (0.5f));
    // The bank's only sample is "sine", so the region now points at nothing.
    fixture.preset.sampleMapping.regions[0].encryptedObjectId = "missing";
    const auto result = zep::auditionPreset (fixture.bank, fixture.preset, {});
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().startsWith ("preset preset.audition cannot be voiced: "))
        << result.getErrorMessage();
}

TEST (CheckLoopSeams, LooksAtTheInMemoryFramesOfProjectedSamplesToo)
{
    zep::SampleBank bank;
    auto projected = makeLoopedSine (0.5f);
    projected.id = "projected";
    projected.projection = std::make_shared<zep::SourcePlaybackProjection>();
    // The frames must be copied before channelData is cleared below. After that the audio and the
    // loop exist only in the projection, so a check that read just the plain sample would find
    // nothing to report.
    projected.projection->preparedFrames = projected.channelData[0];
    projected.projection->preparedLoop = { true, loopStart, loopEnd - 13, 0 };
    projected.channelData[0].clear();
    projected.loop.enabled = false;
    bank.samples.push_back (projected);

    const auto result = zep::checkLoopSeams (bank);
    ASSERT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "projected sample projected clicks at its loop wrap");

    // Moving the end from 3987 back to 4000 restores whole cycles, which shows that the seam alone
    // caused the failure.
    bank.samples[0].projection->preparedLoop.endFrame = loopEnd;
    EXPECT_TRUE (zep::checkLoopSeams (bank).wasOk());
}

TEST (OfflinePresetPlayer, RendersBlocksWithoutAllocatingOrLocking)
{
    const auto fixture = makeFixture (makeLoopedSine (0.5f));
    zep::OfflinePresetPlayer player;
    ASSERT_TRUE (player.prepare (fixture.bank, fixture.preset, {}, 48000.0, 256).wasOk());

    // The audio and MIDI buffers are filled before the guard starts, because setting them up may
    // allocate.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer noteOn, nothing;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 10);
    auto peak = 0.0f;
    {
        zep::test::ScopedRealtimeGuard guard;

        // The note starts in the first block and gets no note-off, so one voice must still sound
        // after 8 blocks of 256 frames, about 43 ms at 48 kHz.
        for (int block = 0; block < 8; ++block)
            peak = std::max (peak, player.renderBlock (buffer, block == 0 ? noteOn : nothing));

        EXPECT_TRUE (guard.isRealtimeSafe());
    }

    EXPECT_GT (peak, 0.1f);
    EXPECT_EQ (player.getActiveVoiceCount(), 1);
}

// A second prepare replaces the bank the voices lease from: they must let go of it first.
TEST (OfflinePresetPlayer, PreparingAgainReleasesTheVoicesFromTheOldBank)
{
    const auto fixture = makeFixture (makeLoopedSine (0.5f));
    zep::OfflinePresetPlayer player;
    ASSERT_TRUE (player.prepare (fixture.bank, fixture.preset, {}, 48000.0, 256).wasOk());

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer noteOn, nothing;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    player.renderBlock (buffer, noteOn);
    // Without a sounding voice here, the count of 0 after the second prepare would prove nothing.
    ASSERT_EQ (player.getActiveVoiceCount(), 1);

    ASSERT_TRUE (player.prepare (fixture.bank, fixture.preset, {}, 48000.0, 256).wasOk());
    EXPECT_EQ (player.getActiveVoiceCount(), 0);
    // The same note must sound again, so prepare has to leave the player usable and not just
    // silent.
    EXPECT_GT (player.renderBlock (buffer, noteOn), 0.1f);
}
