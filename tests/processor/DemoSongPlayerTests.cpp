/*
 * Drives a DemoSongPlayer block by block against a real voice engine, tone bank and key feed.
 * Tests issue commands through the player's request object, and the next processed block acts on
 * them; the outcome is read from the block's MIDI, the song position, the lit keys and the active
 * voices. Since a block lasts 10 ms and the song counts in milliseconds, block n, counted from 0,
 * covers song time 10n to 10n + 10 ms while nothing holds the player back. Every test builds its
 * own fixture, so no playback state carries over.
 */
#include "engine/ToneSampleBank.h"
#include "engine/VoiceRenderParameters.h"
#include "processor/DemoSongPlayer.h"
#include "processor/MidiFileFixtures.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

namespace
{
using zep::test::at;

constexpr double rate = 48000.0;
constexpr int blockSize = 480; // 10 ms

/** One song, milliseconds as ticks: a pedal and a bend at 0, C4 from 100 ms held to 900 ms, E4
    from 300 ms to 500 ms; the file ends at 1000 ms.
*/
juce::MemoryBlock makeShortSong()
{
    // The song uses channel 2 only, which lets tests tell its events from those the player adds on
    // other channels. The closing text event makes no sound but stretches the song 100 ms past the
    // last note off.
    return zep::test::makeMillisecondSong ({ {
        at (juce::MidiMessage::controllerEvent (2, 64, 100), 0.0),
        at (juce::MidiMessage::pitchWheel (2, 9000), 0.0),
        at (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 90), 100.0),
        at (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 70), 300.0),
        at (juce::MidiMessage::noteOff (2, 64), 500.0),
        at (juce::MidiMessage::noteOff (2, 60), 900.0),
        at (juce::MidiMessage::textMetaEvent (1, "end"), 1000.0),
    } });
}

struct Messages
{
    std::vector<std::pair<int, juce::MidiMessage>> list;

    // Looks at the messages alone; a test that cares about the sample offset reads it from the
    // first half of the pair.
    int count (const std::function<bool (const juce::MidiMessage&)>& matches) const
    {
        return (int) std::count_if (list.begin(), list.end(), [&] (const auto& item) { return matches (item.second); });
    }
};

struct PlayerFixture
{
    PlayerFixture()
    {
        const auto bytes = makeShortSong();
        // Both entries hold the same bytes, and tests address them by order of registration as 0
        // and 1. EXPECT is used because the ASSERT macros cannot return from a constructor, so a
        // failure here is recorded but the test goes on.
        EXPECT_TRUE (player.registerSong ("song.short", bytes.getData(), bytes.getSize()));
        EXPECT_TRUE (player.registerSong ("song.other", bytes.getData(), bytes.getSize()));
        player.prepare (rate);
        engine.prepare (rate, blockSize);
        engine.setBank (bank.get());
    }

    // The engine is given only a raw pointer while the fixture owns the bank, so the bank is
    // detached before any member is destroyed.
    ~PlayerFixture() { engine.setBank (nullptr); }

    /** Runs one block and returns the messages given to the demo engine with their offsets. */
    Messages block (int freeVoices = 24)
    {
        buffer.clear();
        player.processBlock (engine, keys, buffer, nowMs, freeVoices, parameters);
        // 480 * 1000 / 48000 advances the clock by 10 ms, also for blocks in which the song stands
        // still.
        nowMs += blockSize * 1000.0 / rate;

        Messages messages;

        // Copies the messages out, so a test can keep one block's list while it processes further
        // blocks.
        for (const auto metadata : player.getBlockMidi())
            messages.list.emplace_back (metadata.samplePosition, metadata.getMessage());

        return messages;
    }

    // Declared before the engine, and therefore destroyed after it.
    std::unique_ptr<zep::SampleBank> bank = zep::createToneSampleBank();
    zep::VoiceEngine engine;
    zep::DemoSongPlayer player;
    zep::KeyActivityFeed keys;
    juce::AudioBuffer<float> buffer{ 2, blockSize };
    zep::VoiceRenderParameters parameters = zep::makeDefaultVoiceRenderParameters();
    double nowMs = 1000.0;
};

bool isNoteOn (const juce::MidiMessage& m, int note) { return m.isNoteOn() && m.getNoteNumber() == note; }

TEST (DemoSongPlayer, PlaysEventsAtTheirSamplesAndLightsTheirKeys)
{
    PlayerFixture f;
    f.player.getRequest().playFromPreview (0, 2);

    auto first = f.block();
    EXPECT_EQ (f.player.getCurrentSongIndex(), 0);
    // The pedal and the bend, both at tick 0.
    ASSERT_EQ (first.list.size(), 2u);
    EXPECT_EQ (first.list[0].first, 0);

    for (int i = 1; i < 10; ++i)
        EXPECT_TRUE (f.block().list.empty()) << "block " << i;

    const auto noteBlock = f.block(); // 100..110 ms
    ASSERT_EQ (noteBlock.count ([] (const auto& m) { return isNoteOn (m, 60); }), 1);
    // 100 ms is sample 4800, exactly the first sample of block 10, hence offset 0.
    EXPECT_EQ (noteBlock.list[0].first, 0);
    EXPECT_TRUE (f.keys.getMask (60) & zep::KeyActivityFeed::demoBit);
    // Channels are bits counted from zero, so channel 2 is bit 1.
    EXPECT_EQ (f.player.getHeldChannels (60), 1u << 1);
    EXPECT_GT (f.engine.getActiveVoiceCount(), 0);
    // Eleven blocks are done: 110 of 1000 ms.
    EXPECT_NEAR (f.player.getRequest().getProgress(), 0.11f, 1.0e-6f);
}

TEST (DemoSongPlayer, EndsWithPedalAndNotesOffOnEveryChannelAndAcknowledges)
{
    PlayerFixture f;
    f.player.getRequest().playFromPreview (0, 2);
    // Kept so that hasFinished is asked about this very request.
    const auto word = f.player.getRequest().getWord();

    Messages last;

    // 99 blocks reach 990 ms. The hundredth brings the position to 48000 samples, the time of the
    // last event, and must be the one that ends the song.
    for (int i = 0; i < 99; ++i)
    {
        last = f.block();
        EXPECT_FALSE (f.player.getRequest().hasFinished (word)) << "block " << i;
    }

    EXPECT_EQ (f.player.getCurrentSongIndex(), 0) << "the song runs until its last event at 1000 ms";
    last = f.block();
    EXPECT_EQ (f.player.getCurrentSongIndex(), -1);
    EXPECT_TRUE (f.player.getRequest().hasFinished (word));
    EXPECT_EQ (f.player.getRequest().getProgress(), 1.0f);

    for (int channel = 1; channel <= 16; ++channel)
    {
        // Controller 64 is the sustain pedal and 123 is all notes off. All 16 channels must get
        // each exactly once, including those the song never used.
        EXPECT_EQ (last.count (
                       [channel] (const auto& m) {
                           return m.isControllerOfType (64) && m.getChannel() == channel && m.getControllerValue() == 0;
                       }),
                   1);
        EXPECT_EQ (
            last.count ([channel] (const auto& m) { return m.isControllerOfType (123) && m.getChannel() == channel; }),
            1);
    }

    for (const auto& item : last.list)
    {
        if (item.second.isController())
        {
            // 479 is the last valid offset in the block, so the closing messages cannot cut off
            // anything that sounds earlier in it.
            EXPECT_EQ (item.first, blockSize - 1);
        }
    }

    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (f.keys.isLit (note));
}

TEST (DemoSongPlayer, ARepeatedRequestRestartsTheSong)
{
    PlayerFixture f;
    f.player.getRequest().playFromPreview (0, 2);

    for (int i = 0; i < 20; ++i)
        f.block();

    EXPECT_EQ (f.player.getPositionSamples(), 20 * blockSize);
    EXPECT_TRUE (f.keys.isLit (60));

    // The arguments equal those of the running request, so the player must recognise a new request
    // by more than the song it names.
    f.player.getRequest().playFromPreview (0, 2);
    const auto restarted = f.block();
    EXPECT_EQ (f.player.getPositionSamples(), blockSize);
    // The song's own pedal event at tick 0 accounts for this single message.
    EXPECT_EQ (restarted.count ([] (const auto& m) { return m.isControllerOfType (64); }), 1);
    EXPECT_FALSE (f.keys.isLit (60)) << "the restart clears the song's lights";
    EXPECT_EQ (f.player.getHeldChannels (60), 0u);
}

TEST (DemoSongPlayer, ALeadInDelaysTheStartByHalfASecond)
{
    PlayerFixture f;
    f.player.getRequest().write (0x101);

    // 50 blocks of 10 ms make up the half second, during which the position must not move; block
    // 51 then plays the events at tick 0.
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_TRUE (f.block().list.empty()) << "block " << i;
        EXPECT_EQ (f.player.getPositionSamples(), 0);
    }

    EXPECT_FALSE (f.block().list.empty());
    EXPECT_EQ (f.player.getPositionSamples(), blockSize);
}

TEST (DemoSongPlayer, PauseAndResumeStrikeTheHeldNotesAgainAfterALeadIn)
{
    PlayerFixture f;
    f.player.getRequest().playFromPreview (0, 2);

    for (int i = 0; i < 35; ++i) // to 350 ms: C4 and E4 held, pedal 100, bend 9000
        f.block();

    f.player.getRequest().pause();
    f.block();
    EXPECT_TRUE (f.player.isPaused());
    EXPECT_EQ (f.engine.getActiveVoiceCount(), 0);
    EXPECT_FALSE (f.keys.isLit (60));
    // Read after the pausing block, because the pause takes effect only when a block is processed.
    const auto pausedAt = f.player.getPositionSamples();

    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (f.block().list.empty());

    EXPECT_EQ (f.player.getPositionSamples(), pausedAt);

    f.player.getRequest().resume();

    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE (f.block().list.empty()) << "lead-in block " << i;

    // The song has no event of its own between 300 and 500 ms, so everything found here is state
    // the player restored: pedal, bend and both held notes with their original velocities.
    const auto resumed = f.block();
    EXPECT_EQ (f.player.getPositionSamples(), pausedAt + blockSize);
    EXPECT_EQ (
        resumed.count ([] (const auto& m)
                       { return m.isControllerOfType (64) && m.getChannel() == 2 && m.getControllerValue() == 100; }),
        1);
    EXPECT_EQ (resumed.count ([] (const auto& m)
                              { return m.isPitchWheel() && m.getChannel() == 2 && m.getPitchWheelValue() == 9000; }),
               1);
    EXPECT_EQ (resumed.count ([] (const auto& m) { return isNoteOn (m, 60) && m.getVelocity() == 90; }), 1);
    EXPECT_EQ (resumed.count ([] (const auto& m) { return isNoteOn (m, 64) && m.getVelocity() == 70; }), 1);
    // The song never touches channel 1, yet it too gets a bend, set to the centre value 8192.
    EXPECT_EQ (resumed.count ([] (const auto& m)
                              { return m.isPitchWheel() && m.getChannel() == 1 && m.getPitchWheelValue() == 8192; }),
               1);
    EXPECT_TRUE (f.keys.isLit (60));
    EXPECT_TRUE (f.keys.isLit (64));
}

TEST (DemoSongPlayer, WaitsWhileTheMainEngineNeedsEveryVoice)
{
    PlayerFixture f;
    f.player.getRequest().playFromPreview (0, 2);

    for (int i = 0; i < 15; ++i)
        f.block();

    EXPECT_GT (f.engine.getActiveVoiceCount(), 0);
    const auto position = f.player.getPositionSamples();

    for (int i = 0; i < 5; ++i)
    {
        // With no free voices the player falls silent and holds its position, so no part of the
        // song is skipped.
        EXPECT_TRUE (f.block (0).list.empty());
        EXPECT_TRUE (f.player.isEngineIdle());
    }

    EXPECT_EQ (f.player.getPositionSamples(), position);
    EXPECT_EQ (f.engine.getActiveVoiceCount(), 0);
    EXPECT_FALSE (f.keys.isLit (60));

    // Unlike a resume after a pause, this return has no lead-in: the very next block strikes C4
    // again and moves on. The 3 free voices become the engine's voice limit.
    const auto back = f.block (3);
    EXPECT_FALSE (f.player.isEngineIdle());
    EXPECT_EQ (f.engine.getVoiceLimit(), 3);
    EXPECT_EQ (back.count ([] (const auto& m) { return isNoteOn (m, 60); }), 1) << "the held note is struck again";
    EXPECT_EQ (f.player.getPositionSamples(), position + blockSize);
    EXPECT_TRUE (f.keys.isLit (60));
}

TEST (DemoSongPlayer, AStopWordOrAnUnknownSongPlaysNothing)
{
    PlayerFixture f;
    f.player.getRequest().playFromPreview (1, 2);
    f.block();
    EXPECT_EQ (f.player.getCurrentSongIndex(), 1);

    f.player.getRequest().stop();
    EXPECT_TRUE (f.block().list.empty());
    EXPECT_EQ (f.player.getCurrentSongIndex(), -1);

    f.player.getRequest().write (0x3f);
    EXPECT_TRUE (f.block().list.empty());
    EXPECT_EQ (f.player.getCurrentSongIndex(), -1);
}

TEST (DemoSongPlayer, PlaysWithoutAllocatingOrLocking)
{
    PlayerFixture f;
    // One block runs before the guard exists, so work done only on first use is not counted.
    f.block();
    const zep::test::ScopedRealtimeGuard guard;
    f.player.getRequest().playFromPreview (0, 2);

    for (int i = 0; i < 120; ++i)
    {
        if (i == 40)
            f.player.getRequest().pause();

        if (i == 45)
            f.player.getRequest().resume();

        // Called directly because the fixture's block() collects messages in a vector, which would
        // itself allocate. Blocks 0, 30, 60 and 90 offer no voices, so giving up the engine and
        // coming back are measured along with pause and resume.
        f.player.processBlock (f.engine, f.keys, f.buffer, 0.0, i % 30 == 0 ? 0 : 24, f.parameters);
    }

    EXPECT_TRUE (guard.isRealtimeSafe()) << guard.getAllocationCount() << " allocations, "
                                         << guard.getBlockingLockCount() << " locks";
}
} // namespace
