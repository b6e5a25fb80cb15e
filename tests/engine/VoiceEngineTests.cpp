/*
 * Drives the voice engine through MIDI buffers and direct calls, then checks the rendered samples,
 * voice states, bank leases and trace frames. Most tests use a rig whose looped constant sample
 * makes timing and level readable straight from the output: a voice at full level gives 0.5 and
 * silence gives 0. The engine is prepared and given a bank before notes start, and its state
 * carries over from one render to the next. Other tests build their own bank where pitch, stereo
 * or the end of a sample matters, and compare the engine with a reference rendering.
 */
#include "engine/SampleBankRepository.h"
#include "engine/VoiceEngine.h"
#include "support/RealtimeGuard.h"
#include "support/VoiceFixtures.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zep
{
namespace
{
using test::makeBank;
using test::makeConstantSample;
using test::makeSample;
using test::plainVoiceParameters;

// At this rate a millisecond is 48 samples, which is how the expected sample positions below come
// from times: 10 ms are 480 samples, 50 ms are 2400.
constexpr double engineRate = 48000.0;
constexpr int blockSize = 512;

struct TimedMessage
{
    // Counted from the start of the render call that gets the message, not from the start of the
    // test.
    int sample;
    juce::MidiMessage message;
};

/** An engine at 48 kHz playing a looped DC sample of 0.5 on every key. */
struct EngineRig
{
    // The loop spans the whole constant sample, so a held note goes on at 0.5 without an end or a
    // seam. An empty region list leaves the choice of regions to makeBank.
    explicit EngineRig (std::vector<SampleRegion> regions = {})
    {
        auto sample = makeConstantSample (0.5f, 1000);
        sample.loop = { true, 0, 1000, 0 };
        bank = makeBank ({ sample }, std::move (regions));
        engine.prepare (engineRate, blockSize);
        engine.setBank (bank.get());
        parameters = plainVoiceParameters();
    }

    /** Renders numSamples in blocks of 512 with each message at its sample; returns channel 0. */
    std::vector<float> play (int numSamples, const std::vector<TimedMessage>& messages = {})
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int start = 0; start < numSamples; start += blockSize)
        {
            // The last block may be shorter than 512. play (100) renders one block of 100 samples
            // and play (1) a single sample, which lets a test stop exactly before or after an
            // event.
            const auto length = std::min (blockSize, numSamples - start);
            juce::MidiBuffer midi;

            // A message at or beyond numSamples falls into no block and is dropped. Messages on
            // the same sample keep the order of the list, because MidiBuffer inserts a new event
            // after those with an equal position.
            for (const auto& m : messages)
                if (m.sample >= start && m.sample < start + length)
                    midi.addEvent (m.message, m.sample - start);

            // The buffer keeps its memory when it shrinks, and old samples may remain in it, so it
            // has to be cleared before the voices are added.
            buffer.setSize (2, length, false, false, true);
            buffer.clear();
            engine.process (buffer, midi, parameters);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + length);
        }

        return out;
    }

    // Compares with exact zero, so even the first faint sample of a fade counts as sound. Returns
    // -1 if the whole output is silent.
    int firstSound (const std::vector<float>& out) const
    {
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i] != 0.0f)
                return (int) i;

        return -1;
    }

    // Looks at active voices, which includes those in their release. A note still waiting for its
    // delay has no voice yet and is not found.
    bool isSounding (int note, int channel = 1) const
    {
        for (int i = 0; i < maximumPolyphony; ++i)
        {
            const auto& voice = engine.getVoice (i);

            if (voice.isActive() && voice.getNote() == note && voice.getChannel() == channel)
                return true;
        }

        return false;
    }

    // Ignores the channel and returns the first match in slot order, so it suits tests that play a
    // key once. The result is null when no voice plays the note, and callers that dereference it
    // rely on the note still sounding.
    const SamplerVoice* voiceFor (int note) const
    {
        for (int i = 0; i < maximumPolyphony; ++i)
            if (engine.getVoice (i).isActive() && engine.getVoice (i).getNote() == note)
                return &engine.getVoice (i);

        return nullptr;
    }

    // Declared before the engine so that it is destroyed after it: the engine holds a plain
    // pointer to this bank and a lease on it.
    std::unique_ptr<SampleBank> bank;
    VoiceEngine engine;
    VoiceRenderParameters parameters;
};

juce::MidiMessage on (int note, int velocity = 100, int channel = 1)
{
    // The cast selects the overload that takes 0 to 127. The other one takes a float from 0 to 1.
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

juce::MidiMessage off (int note, int channel = 1) { return juce::MidiMessage::noteOff (channel, note); }

juce::MidiMessage controller (int number, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}
} // namespace

//==============================================================================
TEST (VoiceEngine, SoftestVelocitiesLookUpVelocityOne)
{
    // The region answers to velocity 1 at most, so a note sounds here exactly when its lookup
    // velocity comes out as 1.
    auto region = test::regionFor (0);
    region.velocityHigh = 1;

    struct Case
    {
        std::string name;
        float velocity;
        bool sounds;
    };

    // 0.003 * 127 is 0.38 and rounds to 0, which is raised to 1 for the lookup. A velocity of 2 /
    // 127 looks up 2 and finds no region. Passed straight to noteOn, velocity 0 still starts a
    // note, unlike a MIDI note-on with velocity 0.
    for (const auto& c : std::vector<Case>{ { "MIDI velocity 1", 1.0f / 127.0f, true },
                                            { "rounds to 0", 0.003f, true },
                                            { "zero", 0.0f, true },
                                            { "MIDI velocity 2", 2.0f / 127.0f, false } })
    {
        SCOPED_TRACE (c.name);
        EngineRig rig ({ region });
        rig.engine.noteOn (1, 60, c.velocity, rig.parameters);
        EXPECT_EQ (rig.isSounding (60), c.sounds);
    }
}

TEST (VoiceEngine, NoteDelayGivesSampleExactOnsets)
{
    struct Case
    {
        std::string name;
        float delayMs;
        int noteOnAt;
        int onset;
    };

    // The onset is the note-on's sample plus the delay: 10 + 0.25 * 48 = 22. For the late note-on,
    // 300 + 480 = 780 lies in the second block of 512, so the wait has to carry over a block
    // boundary.
    for (const auto& c : std::vector<Case>{ { "no delay", 0.0f, 100, 100 },
                                            { "10 ms", 10.0f, 0, 480 },
                                            { "10 ms after a late note-on", 10.0f, 300, 780 },
                                            { "a quarter millisecond", 0.25f, 10, 22 } })
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.parameters.triggerDelayMs = c.delayMs;
        EXPECT_EQ (rig.firstSound (rig.play (2048, { { c.noteOnAt, on (60) } })), c.onset);
    }
}

TEST (VoiceEngine, ADelayedNoteStartsAfterTheNoteStartDelay)
{
    struct Case
    {
        std::string name;
        float delayMs;
        bool retriggerCutoff, earlyCutoff;
        float earlyCutoffMs;
        int onset;
    };

    // The trigger delay and the early cutoff add up, 480 + 2400 = 2880, but the cutoff time counts
    // only if both switches are on. The trigger delay stops at 20 s: 960000 / 48000 = 20.
    for (const auto& c :
         std::vector<Case>{ { "no delay", 0.0f, false, false, 0.0f, 0 },
                            { "10 ms", 10.0f, false, false, 0.0f, 480 },
                            { "10 ms and a 50 ms early cutoff", 10.0f, true, true, 50.0f, 2880 },
                            { "an early cutoff without the retrigger cutoff", 10.0f, false, true, 50.0f, 480 },
                            { "25 s, beyond the delay's range", 25000.0f, false, false, 0.0f, 960000 } })
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.parameters.triggerDelayMs = c.delayMs;
        rig.parameters.retriggerCutoffEnabled = c.retriggerCutoff;
        rig.parameters.earlyCutoffEnabled = c.earlyCutoff;
        rig.parameters.earlyCutoffMs = c.earlyCutoffMs;
        // The computed delay and the rendered onset are checked against the same number, so the
        // two cannot drift apart.
        EXPECT_EQ (VoiceEngine::getNoteStartDelay (rig.parameters, engineRate), (std::uint64_t) c.onset);
        EXPECT_EQ (rig.firstSound (rig.play (c.onset + 1024, { { 0, on (60) } })), c.onset);
    }
}

TEST (VoiceEngine, NoteOffBeforeADelayedOnsetCancelsTheNote)
{
    EngineRig rig;
    rig.parameters.triggerDelayMs = 10.0f;
    // The onset would be at sample 480. The note-off at 200 finds no voice to release and has to
    // remove the waiting note together with its lease.
    const auto out = rig.play (2048, { { 0, on (60) }, { 200, off (60) } });
    EXPECT_EQ (rig.firstSound (out), -1);
    EXPECT_EQ (rig.bank->leaseCount.load(), 1); // only the engine's own lease is left
    EXPECT_EQ (rig.engine.getProtectedVoiceCount(), 0);
}

TEST (VoiceEngine, EarlyCutoffFadesTheOldNoteAndDelaysTheNewOne)
{
    EngineRig rig;
    rig.parameters.retriggerCutoffEnabled = true;
    rig.parameters.retriggerCutoffMs = 20.0f;
    rig.parameters.earlyCutoffEnabled = true;
    rig.parameters.earlyCutoffMs = 50.0f;

    // With the early cutoff on, note-ons and note-offs act 2400 samples late, while the fade of a
    // repeated note starts at once. The repeat at 4800 therefore fades the old voice until 5760
    // and starts the new one at 7200, with silence between them.
    const auto out = rig.play (13000, { { 0, on (60) }, { 4800, on (60) }, { 9600, off (60) } });
    EXPECT_EQ (out[2399], 0.0f); // the first note starts 50 ms late
    EXPECT_EQ (out[2400], 0.5f);
    EXPECT_EQ (out[4799], 0.5f);
    EXPECT_LT (out[4800], 0.5f); // the repeat fades the old note at once, over 20 ms
    EXPECT_GT (out[4800], 0.49f);
    // Sample 5279 is the 480th of the 960 fade samples, so half of 0.5 is left.
    EXPECT_NEAR (out[5279], 0.25f, 1.0e-3f);
    EXPECT_EQ (out[5760], 0.0f);
    EXPECT_EQ (out[7199], 0.0f);
    EXPECT_EQ (out[7200], 0.5f); // the new note starts 50 ms after its note-on
    EXPECT_EQ (out[11999], 0.5f);
    EXPECT_EQ (out[12000], 0.0f); // and its note-off comes 50 ms late
    EXPECT_EQ (rig.engine.getActiveVoiceCount(), 0);
}

TEST (VoiceEngine, RetriggerCutoffEndsTheRepeatedNote)
{
    struct Case
    {
        std::string name;
        bool enabled;
        float fadeMs;
        int voicesRightAfter;
        int voicesLater;
    };

    // The repeat comes on the last of the 100 samples. A fade of 480 samples has then barely
    // begun, so both voices are still active, and it ends within the next 480 samples.
    for (const auto& c : std::vector<Case>{ { "off: both notes sound", false, 10.0f, 2, 2 },
                                            { "no fade: the old note is cut", true, 0.0f, 1, 1 },
                                            { "a 10 ms fade", true, 10.0f, 2, 1 } })
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.parameters.retriggerCutoffEnabled = c.enabled;
        rig.parameters.retriggerCutoffMs = c.fadeMs;
        rig.play (100, { { 0, on (60) }, { 99, on (60) } });
        EXPECT_EQ (rig.engine.getActiveVoiceCount(), c.voicesRightAfter);
        rig.play (480);
        EXPECT_EQ (rig.engine.getActiveVoiceCount(), c.voicesLater);
        // Voices that are fading or releasing do not count as protected. After the fade just the
        // new note is left, and without the cutoff both notes are.
        EXPECT_EQ (rig.engine.getProtectedVoiceCount(), c.enabled ? 1 : 2);
    }
}

TEST (VoiceEngine, PitchWheelRampsOverFiveMilliseconds)
{
    struct Case
    {
        int value;
        double ratio;
    };

    // The wheel spans two semitones each way. Above the centre of 8192 the offset is divided by
    // 8191 so that 16383 reaches the full bend: 12288 gives 4096 / 8191 of two semitones, a ratio
    // of about 1.0595.
    for (const auto& c : std::vector<Case>{ { 16383, std::exp2 (2.0 / 12.0) },
                                            { 0, std::exp2 (-2.0 / 12.0) },
                                            { 8192, 1.0 },
                                            { 12288, std::exp2 (4096.0 / 8191.0 / 6.0) } })
    {
        SCOPED_TRACE (c.value);
        EngineRig rig;
        rig.play (120, { { 0, juce::MidiMessage::pitchWheel (1, c.value) } });
        // The ramp is 240 samples long and linear in the ratio rather than in semitones, so after
        // 120 samples it stands at the mean of 1 and the target.
        EXPECT_NEAR (rig.engine.getPitchBendRamp (1).currentRatio, (1.0 + c.ratio) / 2.0, 1.0e-12);

        rig.play (119);
        // A wheel message at the centre leaves the target where it was and starts no ramp. In the
        // other cases one step is left after 239 samples.
        EXPECT_EQ (rig.engine.getPitchBendRamp (1).remainingSamples, c.value == 8192 ? 0 : 1);

        rig.play (1);
        EXPECT_DOUBLE_EQ (rig.engine.getPitchBendRamp (1).currentRatio, c.ratio);
        EXPECT_EQ (rig.engine.getPitchBendRamp (1).remainingSamples, 0);
    }
}

TEST (VoiceEngine, ChannelOneWheelAlsoBendsAuditionedNotes)
{
    struct Case
    {
        int channel;
        bool auditionBends;
    };

    for (const auto& c : std::vector<Case>{ { 1, true }, { 2, false } })
    {
        SCOPED_TRACE (c.channel);
        EngineRig rig;
        // 480 samples are twice the ramp, so a bend that applies has reached its final ratio by
        // the time it is read.
        rig.play (480, { { 0, juce::MidiMessage::pitchWheel (c.channel, 16383) } });
        EXPECT_DOUBLE_EQ (rig.engine.getPitchBendRamp (c.channel).currentRatio, std::exp2 (2.0 / 12.0));
        EXPECT_EQ (rig.engine.getPitchBendRamp (VoiceEngine::auditionChannel).currentRatio != 1.0, c.auditionBends);
    }
}

TEST (VoiceEngine, BentNoteReadsFaster)
{
    // Each frame's value is its index times 0.0005, so an output sample tells the position it was
    // read from.
    auto sample = test::makeSample (20000, [] (int i) { return (float) i * 0.0005f; });
    auto bank = makeBank ({ sample });
    ASSERT_NE (bank, nullptr);
    VoiceEngine engine;
    engine.prepare (engineRate, 512);
    engine.setBank (bank.get());
    const auto p = plainVoiceParameters();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The wheel message goes in before the note on the same sample, so the ramp's first step and
    // the note's first sample fall together.
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0);
    midi.addEvent (on (60), 0);
    buffer.clear();
    engine.process (buffer, midi, p);

    // Sample i plays at position sum of the ramp's ratios up to it, then at 2^(2/12) per sample.
    const auto step = std::exp2 (2.0 / 12.0);
    auto position = 0.0;

    // The 240 ramp steps advance the position by 240 + 0.12246 * 120.5 = 254.76 frames, and the
    // remaining 60 samples by 67.35. Sample 300 is thus read at 322.10 and gives 0.16105, where an
    // unbent note would give 0.15.
    for (int i = 0; i < 300; ++i)
        position += i < 240 ? 1.0 + (i + 1) * (step - 1.0) / 240.0 : step;

    EXPECT_NEAR (buffer.getSample (0, 300), position * 0.0005, 1.0e-5);
}

/** Pitch-wheel moves do not split the voices' rendering, notes and the pedal do: whatever the
    host's block size, and whether the wheel moves every few samples or not, each sample sounds as
    when every block is one sample long.
*/
TEST (VoiceEngine, DenseWheelMovesRenderAsSampleBySample)
{
    std::vector<TimedMessage> messages;

    // 500 wheel moves, one every three samples, alternate between channels 1 and 2 with values
    // from 5192 to 11191. A bend ramp takes 240 samples, so nearly every move sets a new target in
    // the middle of a ramp.
    for (int i = 0; i < 1500; i += 3)
        messages.push_back ({ 40 + i, juce::MidiMessage::pitchWheel (1 + (i / 3) % 2, 8192 + (i * 37) % 6000 - 3000) });

    // The list need not be in time order, since MidiBuffer sorts by position. The pedal messages
    // at 700 and 1300 share their sample with a wheel move, and being added later they come after
    // it at every block size.
    messages.push_back ({ 10, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    messages.push_back ({ 20, juce::MidiMessage::noteOn (2, 67, (juce::uint8) 90) });
    messages.push_back ({ 700, juce::MidiMessage::controllerEvent (1, 64, 127) });
    messages.push_back ({ 701, juce::MidiMessage::noteOff (1, 60) });
    messages.push_back ({ 900, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 80) });
    messages.push_back ({ 1300, juce::MidiMessage::controllerEvent (1, 64, 0) });

    // Builds a new bank and engine for each run, so no state passes from one block size to the
    // next. The result holds, block after block, all of channel 0 and then all of channel 1.
    const auto render = [&] (int hostBlock, int preparedBlock)
    {
        // The sine has three cycles in 100 frames, so the 1000-frame loop holds 30 whole cycles
        // and joins without a jump.
        auto sine = makeSample (1000, [] (int i) { return (float) std::sin (i * 0.0628318530718 * 3.0); });
        sine.loop = { true, 0, 1000, 0 };
        auto bank = makeBank ({ sine });
        VoiceEngine engine;
        engine.prepare (engineRate, preparedBlock);
        engine.setBank (bank.get());
        const auto parameters = plainVoiceParameters();
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, hostBlock);

        // The last block may run past sample 2000: blocks of 64 produce 2048 samples. The
        // comparison below leaves out the surplus.
        for (int start = 0; start < 2000; start += hostBlock)
        {
            juce::MidiBuffer midi;

            for (const auto& m : messages)
                if (m.sample >= start && m.sample < start + hostBlock)
                    midi.addEvent (m.message, m.sample - start);

            buffer.clear();
            engine.process (buffer, midi, parameters);

            for (int channel = 0; channel < 2; ++channel)
                out.insert (out.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + hostBlock);
        }

        // The voices and then the engine itself let go of the bank before both go out of scope.
        engine.reset();
        engine.setBank (nullptr);
        return out;
    };

    // With blocks of one sample the output is already interleaved, left then right for each
    // sample, and serves as the reference layout.
    const auto sampleBySample = render (1, 1);
    // Guards against a comparison of silence with silence, which would pass whatever the engine
    // did.
    ASSERT_GT (*std::max_element (sampleBySample.begin(), sampleBySample.end()), 0.1f);

    struct Case
    {
        int hostBlock, preparedBlock;
    };

    // 2000 in one block prepared for 256: longer ranges than the bend store render at once.
    for (const auto c : { Case{ 64, 64 }, Case{ 500, 512 }, Case{ 2000, 2000 }, Case{ 2000, 256 } })
    {
        const auto out = render (c.hostBlock, c.preparedBlock);
        auto deinterleaved = std::vector<float> (sampleBySample.size());

        // Sample i of a block's channel moves from (2 * block + channel) * hostBlock + i to 2 *
        // (block * hostBlock + i) + channel. With blocks of 64, the first right sample of block 1
        // moves from 192 to 129.
        for (size_t block = 0; block < out.size() / (2 * (size_t) c.hostBlock); ++block)
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < c.hostBlock && block * (size_t) c.hostBlock + (size_t) i < 2000; ++i)
                    deinterleaved[2 * (block * (size_t) c.hostBlock + (size_t) i) + (size_t) channel] =
                        out[(block * 2 + (size_t) channel) * (size_t) c.hostBlock + (size_t) i];

        for (size_t i = 0; i < sampleBySample.size(); ++i)
            ASSERT_NEAR (deinterleaved[i], sampleBySample[i], 1.0e-5f)
                << "block " << c.hostBlock << ", sample " << i / 2 << ", channel " << i % 2;
    }
}

TEST (VoiceEngine, SustainPedalHoldsExactlyTheNotesReleasedUnderIt)
{
    EngineRig rig;
    rig.parameters.amplitudeEnvelope.releaseMs = 1.0f;
    // Covers each relation to the pedal: 67 is pressed before it and stays held, 60 and 62 are
    // pressed and released under it, and 64 is pressed under it and stays held.
    rig.play (1000,
              { { 0, on (67) },
                { 10, controller (64, 127) },
                { 20, on (60) },
                { 30, on (62) },
                { 40, off (60) },
                { 50, off (62) },
                { 60, on (64) } });

    EXPECT_TRUE (rig.isSounding (60));
    EXPECT_TRUE (rig.isSounding (62));
    EXPECT_TRUE (rig.voiceFor (60)->isSustainedByPedal());
    EXPECT_FALSE (rig.voiceFor (64)->isSustainedByPedal());

    // Lifting the pedal releases 60 and 62, whose 1 ms release is over after 48 samples. The keys
    // of 64 and 67 are still down, so those notes go on.
    rig.play (1000, { { 0, controller (64, 0) } });
    EXPECT_FALSE (rig.isSounding (60));
    EXPECT_FALSE (rig.isSounding (62));
    EXPECT_TRUE (rig.isSounding (64));
    EXPECT_TRUE (rig.isSounding (67));
    EXPECT_FALSE (rig.engine.isSustainPedalDown (1));
}

TEST (VoiceEngine, AllSoundOffCutsAndAllNotesOffReleases)
{
    struct Case
    {
        std::string name;
        int controllerNumber;
        int channel;
        bool stillSounding;
        bool releasing;
    };

    for (const auto& c : std::vector<Case>{ { "all sound off", 120, 1, false, false },
                                            { "all notes off", 123, 1, true, true },
                                            { "another channel", 120, 2, true, false } })
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        rig.parameters.amplitudeEnvelope.releaseMs = 100.0f;
        rig.play (100, { { 0, on (60) } });
        // One sample is enough to tell the two controllers apart: 120 removes the voice at once,
        // while 123 starts a release of 4800 samples that is still running.
        rig.play (1, { { 0, controller (c.controllerNumber, 0, c.channel) } });
        EXPECT_EQ (rig.isSounding (60), c.stillSounding);

        // voiceFor returns null once the voice has been cut, so the release state is read only
        // where a voice is expected.
        if (c.stillSounding)
        {
            EXPECT_EQ (rig.voiceFor (60)->isAmplitudeReleasing(), c.releasing);
        }
    }
}

TEST (VoiceEngine, StealingOrder)
{
    struct Case
    {
        std::string name;
        int limit;
        std::vector<TimedMessage> before;
        int stolenNote;
    };

    // Releasing voices go before held ones, even when a held one is older. Among held voices age
    // decides: 62 goes because it started first. Among releasing voices the level decides, so 62
    // with velocity 20 goes before the older 60 with velocity 127.
    const std::vector<Case> cases{
        { "limit 1 steals the releasing voice", 1, { { 0, on (60) }, { 10, off (60) } }, 60 },
        { "limit 1 steals the held voice", 1, { { 0, on (60) } }, 60 },
        { "a releasing voice before an older held one", 2, { { 0, on (60) }, { 10, on (62) }, { 20, off (62) } }, 62 },
        { "the oldest held voice", 2, { { 0, on (62) }, { 10, on (60) } }, 62 },
        { "the quietest of the releasing voices",
          3,
          { { 0, on (60, 127) }, { 5, on (62, 20) }, { 10, on (64) }, { 20, off (60) }, { 20, off (62) } },
          62 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        // A release of 4800 samples keeps the released voices active when the new note arrives,
        // and full velocity sensitivity makes their levels differ by velocity.
        rig.parameters.amplitudeEnvelope.releaseMs = 100.0f;
        rig.parameters.velocitySensitivity = 1.0f;
        rig.engine.setVoiceLimit (c.limit);
        rig.play (100, c.before);
        rig.play (10, { { 0, on (72) } });
        EXPECT_TRUE (rig.isSounding (72));
        EXPECT_FALSE (rig.isSounding (c.stolenNote));
        // The stolen voice is gone within these ten samples, so the count stands at the limit and
        // not one above it.
        EXPECT_EQ (rig.engine.getActiveVoiceCount(), c.limit);
    }
}

TEST (VoiceEngine, LoweringTheVoiceLimitReleasesTheVoicesAboveIt)
{
    EngineRig rig;
    rig.parameters.amplitudeEnvelope.releaseMs = 10.0f;
    rig.engine.setVoiceLimit (4);
    rig.play (100, { { 0, on (60) }, { 1, on (62) }, { 2, on (64) }, { 3, on (65) } });

    // Takes effect in the call itself, without a block being rendered. A new engine fills its
    // slots in note order, so the voices in slots 2 and 3 are those of 64 and 65.
    rig.engine.setVoiceLimit (2);
    EXPECT_EQ (rig.engine.getActiveVoiceCount(), 4); // the two above the limit finish their release
    EXPECT_TRUE (rig.engine.getVoice (2).isAmplitudeReleasing());
    EXPECT_TRUE (rig.engine.getVoice (3).isAmplitudeReleasing());
    EXPECT_FALSE (rig.engine.getVoice (0).isAmplitudeReleasing());

    // The 10 ms release needs 480 of these 1000 samples, after which active and protected voices
    // agree again.
    rig.play (1000);
    EXPECT_EQ (rig.engine.getActiveVoiceCount(), 2);
    EXPECT_EQ (rig.engine.getProtectedVoiceCount(), 2);
}

TEST (VoiceEngine, AVoiceSoundingAfterEarlierOnesEndedIsStillRenderedCountedAndTraced)
{
    EngineRig rig;
    rig.parameters.amplitudeEnvelope.releaseMs = 10.0f;
    rig.engine.setVoiceLimit (8);
    auto frame = std::make_unique<VoiceTraceFrame>();

    // Four voices, the first three released: only the last one handed out is left sounding.
    rig.play (100, { { 0, on (60) }, { 1, on (62) }, { 2, on (64) }, { 3, on (65) } });
    // The three releases end after 480 samples. The fourth slot has to stay within reach of
    // rendering, counting and tracing although the slots before it are free again.
    auto out = rig.play (4000, { { 0, off (60) }, { 0, off (62) }, { 0, off (64) } });
    EXPECT_NE (out.back(), 0.0f);
    EXPECT_TRUE (rig.isSounding (65));
    EXPECT_EQ (rig.engine.getActiveVoiceCount(), 1);
    EXPECT_EQ (rig.engine.getProtectedVoiceCount(), 1);
    // With false the frame is filled from its start, and an id bit of 0 leaves the voice ids
    // unmarked.
    rig.engine.fillVisualState (*frame, rig.parameters, false, 0);
    ASSERT_EQ (frame->count, 1);
    EXPECT_EQ (frame->entries[0].note, 65);

    // Then silence, and a new note after it.
    out = rig.play (4000, { { 0, off (65) } });
    EXPECT_EQ (out.back(), 0.0f);
    EXPECT_EQ (rig.engine.getActiveVoiceCount(), 0);
    out = rig.play (100, { { 0, on (67) } });
    EXPECT_NE (out.back(), 0.0f);
    EXPECT_EQ (rig.engine.getActiveVoiceCount(), 1);
}

TEST (VoiceEngine, FullEventStoreReleasesEveryVoice)
{
    EngineRig rig;
    rig.parameters.retriggerCutoffEnabled = rig.parameters.earlyCutoffEnabled = true;
    rig.parameters.earlyCutoffMs = 50.0f;
    rig.parameters.amplitudeEnvelope.releaseMs = 100.0f;
    // 3000 samples exceed the early cutoff's 2400, so both notes have left the event store and are
    // sounding.
    rig.play (3000, { { 0, on (60) }, { 0, on (62) } });
    ASSERT_EQ (rig.engine.getProtectedVoiceCount(), 2);

    std::vector<TimedMessage> pedals;

    // The early cutoff holds these pedal messages back for 2400 samples, so all of them are still
    // stored when the next block comes. Filling the last slot is allowed and leaves both voices
    // alone.
    for (int i = 0; i < VoiceEngine::numEventSlots; ++i)
        pedals.push_back ({ 0, controller (64, i % 2 == 0 ? 127 : 0) });

    rig.play (1, pedals);
    EXPECT_EQ (rig.engine.getProtectedVoiceCount(), 2);

    // This note-off has no slot left. Rather than lose it and risk a hanging note, the engine
    // releases every voice, including 62, whose key was not released.
    rig.play (1, { { 0, off (60) } });
    EXPECT_EQ (rig.engine.getProtectedVoiceCount(), 0);
    EXPECT_TRUE (rig.voiceFor (62)->isAmplitudeReleasing());
}

TEST (VoiceEngine, ResetAllControllersLiftsAPedalStillWaitingBehindTheEarlyCutoff)
{
    EngineRig rig;
    rig.parameters.retriggerCutoffEnabled = rig.parameters.earlyCutoffEnabled = true;
    rig.parameters.earlyCutoffMs = 50.0f;
    // The pedal message at 10 would take effect at 2410, after the controller reset at 100 has
    // been received. If it survived the reset, it would hold note 60, which starts at 2600 and is
    // released at 2700, and the note would still sound at the end.
    rig.play (5000,
              { { 0, juce::MidiMessage::pitchWheel (1, 0) },
                { 10, controller (64, 127) },
                { 100, controller (121, 0) },
                { 200, on (60) },
                { 300, off (60) } });

    EXPECT_FALSE (rig.engine.isSustainPedalDown (1));
    EXPECT_FALSE (rig.isSounding (60));
    EXPECT_DOUBLE_EQ (rig.engine.getPitchBendRamp (1).currentRatio, 1.0);
}

TEST (VoiceEngine, ProgramChangeLetsOldVoicesFadeWithTheirOwnSettings)
{
    EngineRig rig;
    rig.parameters.amplitudeEnvelope.releaseMs = 100.0f;
    rig.parameters.filterEnabled = true;
    // Equal minimum and maximum pin the cutoff to one frequency, so the value read back tells
    // which settings a voice uses.
    rig.parameters.filterMinimumCutoffHz = rig.parameters.filterMaximumCutoffHz = 1000.0f;
    rig.play (100, { { 0, on (60) } });

    const auto outgoing = rig.parameters;
    // The outgoing settings are handed over before rig.parameters changes. The old voice keeps
    // them for its release, while later notes follow the parameters given to each process call.
    rig.engine.releaseForPresetChange (outgoing);
    rig.parameters.filterMinimumCutoffHz = rig.parameters.filterMaximumCutoffHz = 5000.0f;
    rig.play (100, { { 0, on (62) } });

    ASSERT_TRUE (rig.isSounding (60));
    EXPECT_TRUE (rig.voiceFor (60)->usesOwnParameters());
    EXPECT_TRUE (rig.voiceFor (60)->isAmplitudeReleasing());
    // Both voices are asked with the new parameters, and the old one must answer from its own.
    EXPECT_EQ (rig.voiceFor (60)->visualState (rig.parameters).cutoffHz, 1000.0f);
    EXPECT_EQ (rig.voiceFor (62)->visualState (rig.parameters).cutoffHz, 5000.0f);
    EXPECT_FALSE (rig.voiceFor (62)->usesOwnParameters());
}

TEST (VoiceEngine, AuditionPlaysOnItsOwnChannel)
{
    EngineRig rig;
    rig.parameters.amplitudeEnvelope.releaseMs = 100.0f;
    // These are direct calls, not MIDI, so the voices exist before anything has been rendered.
    rig.engine.auditionNote (60, 100, rig.parameters);
    rig.engine.auditionNote (64, 127, rig.parameters);
    EXPECT_TRUE (rig.isSounding (60, VoiceEngine::auditionChannel));
    EXPECT_NEAR (rig.engine.channelEnvelopeLevel (1, true), 0.0f, 1.0e-6f); // nothing rendered yet

    rig.play (10);
    // Auditioned voices are added to channel 1 when the flag is true. Two envelopes at full level
    // sum to 2, whatever the velocities 100 and 127.
    EXPECT_NEAR (rig.engine.channelEnvelopeLevel (1, true), 2.0f, 1.0e-6f);
    EXPECT_EQ (rig.engine.channelEnvelopeLevel (1, false), 0.0f);

    // Velocity 0 releases the given note. A note of -1 needs no key and releases what is still
    // held, here 64.
    rig.engine.auditionNote (60, 0, rig.parameters);
    EXPECT_TRUE (rig.voiceFor (60)->isAmplitudeReleasing());
    rig.engine.auditionNote (-1, 0, rig.parameters);
    EXPECT_TRUE (rig.voiceFor (64)->isAmplitudeReleasing());
    // Note 200 is outside the MIDI range and must start no voice.
    rig.engine.auditionNote (200, 100, rig.parameters);
    EXPECT_EQ (rig.engine.getProtectedVoiceCount(), 0);
}

TEST (VoiceEngine, TraceFrameHoldsAtMost256VoicesWithSound)
{
    EngineRig rig;
    rig.engine.setVoiceLimit (256);
    std::vector<TimedMessage> notes;

    // Three channels with 100 keys each ask for 300 voices, so the last notes have to steal and
    // exactly 256 stay active.
    for (int channel = 1; channel <= 3; ++channel)
        for (int note = 20; note < 120; ++note)
            notes.push_back ({ 0, on (note, 100, channel) });

    rig.play (10, notes);
    ASSERT_EQ (rig.engine.getActiveVoiceCount(), 256);

    auto frame = std::make_unique<VoiceTraceFrame>();
    rig.engine.fillVisualState (*frame, rig.parameters, false, 0);
    EXPECT_EQ (frame->count, 256);

    // Stands for a frame that already holds 250 entries. With true the new entries are appended,
    // so just six of the 256 voices still fit, in places 250 to 255.
    frame->count = 250;
    rig.engine.fillVisualState (*frame, rig.parameters, true, std::uint64_t{ 1 } << 63);
    EXPECT_EQ (frame->count, 256);
    // The top bit passed in marks the ids of the appended entries. Entry 249 comes from the first
    // call and must keep its id without it.
    EXPECT_NE (frame->entries[255].voiceId & (std::uint64_t{ 1 } << 63), 0u);
    EXPECT_EQ (frame->entries[249].voiceId & (std::uint64_t{ 1 } << 63), 0u);
}

TEST (VoiceEngine, TraceFrameSkipsVoicesWhoseSampleEnded)
{
    auto bank = makeBank ({ makeConstantSample (0.5f, 100) });
    ASSERT_NE (bank, nullptr);
    VoiceEngine engine;
    engine.prepare (engineRate, 512);
    engine.setBank (bank.get());
    const auto p = plainVoiceParameters();
    engine.noteOn (1, 60, 1.0f, p);

    // The block is twice as long as the 100-frame sample, so note 60 has nothing left to read
    // while its key is still down.
    juce::AudioBuffer<float> buffer (2, 200);
    buffer.clear();
    engine.process (buffer, {}, p);
    engine.noteOn (1, 62, 1.0f, p);

    auto frame = std::make_unique<VoiceTraceFrame>();
    engine.fillVisualState (*frame, p, false, 0);
    // Note 62 has not been rendered yet but has its sample ahead of it, so it is listed. Note 60
    // is left out although its voice still counts as active.
    ASSERT_EQ (frame->count, 1);
    EXPECT_EQ (frame->entries[0].note, 62);
    EXPECT_EQ (engine.getActiveVoiceCount(), 2);
}

TEST (VoiceEngine, LeasesFollowTheBankUntilTheLastNoteEnds)
{
    EngineRig rig;
    auto& leases = rig.bank->leaseCount;
    EXPECT_EQ (leases.load(), 1);

    rig.parameters.triggerDelayMs = 10.0f;
    // Both onsets are 480 samples after their note-ons, so after 100 samples neither note has a
    // voice. Each waiting note holds a lease of its own beside the engine's.
    rig.play (100, { { 0, on (60) }, { 10, on (62) } });
    EXPECT_EQ (leases.load(), 3); // two delayed notes

    // Past the onset a note's lease passes on to its voice, so the count does not change.
    rig.play (1000);
    EXPECT_EQ (leases.load(), 3); // now two voices

    auto other = makeBank ({ makeConstantSample (0.25f, 100) });
    ASSERT_NE (other, nullptr);
    other->leaseCount.fetch_add (1); // as the repository's real-time acquisition does
    // The engine takes over the lease added above instead of adding another, and gives back its
    // own on the old bank. The two voices keep theirs: 3 - 1 = 2.
    rig.engine.adoptBankLease (other.get());
    EXPECT_EQ (leases.load(), 2);
    EXPECT_EQ (other->leaseCount.load(), 1);

    other->leaseCount.fetch_add (1);
    // The engine already holds a lease on this bank, so the second one is given back and the count
    // returns to 1.
    rig.engine.adoptBankLease (other.get());
    EXPECT_EQ (other->leaseCount.load(), 1);

    // The trigger delay shifts note-ons and not note-offs, so both voices end within these 100
    // samples and return the last leases.
    rig.play (100, { { 0, off (60) }, { 0, off (62) } });
    EXPECT_EQ (leases.load(), 0);

    // The second bank is declared after the rig and destroyed before it, so the engine has to let
    // go of it here.
    rig.engine.setBank (nullptr);
    EXPECT_EQ (other->leaseCount.load(), 0);
}

TEST (VoiceEngine, RepositoryKeepsARetiredBankUntilItsLastNoteEnds)
{
    const auto loopedBank = [] (float level)
    {
        auto sample = makeConstantSample (level, 1000);
        sample.loop = { true, 0, 1000, 0 };
        return makeBank ({ sample });
    };

    SampleBankRepository repository;
    auto first = loopedBank (0.5f);
    auto second = loopedBank (0.25f);
    ASSERT_TRUE (first != nullptr && second != nullptr);
    // Kept to watch the lease count after the bank has moved into the repository. It is not used
    // again once the bank may have been collected.
    auto* firstBank = first.get();
    const auto secondSize = *second->getResidentByteSize();
    ASSERT_TRUE (repository.publish (std::move (first)).wasOk());

    VoiceEngine engine;
    engine.prepare (engineRate, blockSize);
    auto p = plainVoiceParameters();
    p.amplitudeEnvelope.releaseMs = 20.0f;
    juce::AudioBuffer<float> buffer (2, blockSize);

    // What the audio callback does each block: take the active bank with a lease and hand it over.
    const auto block = [&] (const juce::MidiBuffer& midi)
    {
        engine.adoptBankLease (repository.acquireActiveForRealtime());
        buffer.clear();
        engine.process (buffer, midi, p);
        return buffer.getSample (0, blockSize - 1);
    };

    juce::MidiBuffer noteOn, noteOff;
    noteOn.addEvent (on (60), 0);
    noteOff.addEvent (off (60), 0);

    EXPECT_EQ (block (noteOn), 0.5f);
    EXPECT_EQ (firstBank->leaseCount.load(), 3); // repository, engine, voice

    ASSERT_TRUE (repository.publish (std::move (second)).wasOk());
    // Publishing withdrew the repository's lease on the first bank, and this block replaced the
    // engine's, but the voice goes on reading the bank it started with.
    EXPECT_EQ (block ({}), 0.5f); // the old note keeps its bank
    EXPECT_EQ (firstBank->leaseCount.load(), 1); // only the voice holds it now
    repository.collectRetiredBanks();
    // More than the second bank's size means that the first one is still in memory, because its
    // voice holds a lease.
    EXPECT_GT (*repository.getResidentBytes(), secondSize);

    // The 20 ms release takes 960 samples, more than one block of 512, so the voice ends in the
    // second block and the bank can be collected after that.
    block (noteOff);
    EXPECT_EQ (block ({}), 0.0f);
    EXPECT_EQ (engine.getActiveVoiceCount(), 0);
    repository.collectRetiredBanks();
    EXPECT_EQ (*repository.getResidentBytes(), secondSize);

    EXPECT_EQ (block (noteOn), 0.25f); // new notes play the new bank
    engine.reset();
    engine.setBank (nullptr);
}

TEST (VoiceEngine, VoicesFilteredTogetherAddExactlyWhatEachVoiceAddsAlone)
{
    // Mono voices below the stereo key, stereo ones from it; a filter that follows its envelope,
    // an LFO, and two notes released so that their voices end inside a block.
    struct Case
    {
        int filterType;
        float highPassHz;
        int block;
        int stereoKey;
        // Band-limited and higher-order reading work out their kernels ahead of each stretch.
        int interpolationMode = 1;
        int firOrder = 0;
    };

    // With the stereo key at 64, notes 40, 45 and 52 are mono and 64 and 70 stereo. At 127 all
    // five are mono. Blocks of 500 check long stretches and blocks of 64 short ones.
    for (const auto c : { Case{ 1, 0.0f, 64, 64 },
                          Case{ 3, 40.0f, 500, 64 },
                          Case{ 2, 40.0f, 64, 64 },
                          Case{ 1, 40.0f, 64, 127 },
                          Case{ 1, 40.0f, 64, 64, 2, 0 },
                          Case{ 3, 0.0f, 500, 64, 1, 32 } })
    {
        auto mono = makeSample (4000, [] (int i) { return 0.6f * (float) std::sin (i * 0.031); });
        auto stereo = makeSample (4000, [] (int i) { return 0.5f * (float) std::sin (i * 0.047); });
        // makeSample fills one channel, so the right channel is taken from a second sample. It
        // differs from the left one in level and frequency, so swapped channels would show.
        stereo.numChannels = 2;
        stereo.channelData[1] =
            makeSample (4000, [] (int i) { return 0.4f * (float) std::cos (i * 0.013); }).channelData[0];
        mono.loop = stereo.loop = { true, 100, 4000, 0 };
        auto bank = makeBank ({ mono, stereo },
                              { test::regionFor (0, 0, c.stereoKey - 1), test::regionFor (1, c.stereoKey, 127) });
        ASSERT_NE (bank, nullptr);
        // Set on the bank before any voice starts, so the engine's voices and the separate ones
        // begin with the same high-pass setting.
        bank->keyResponse.highPassHz = c.highPassHz;

        auto parameters = plainVoiceParameters();
        parameters.filterEnabled = true;
        parameters.filterType = c.filterType;
        parameters.sampleInterpolationMode = c.interpolationMode;
        parameters.sampleFirOrder = c.firOrder;
        parameters.filterCutoffHz = 1500.0f;
        parameters.filterQ = 3.0f;
        parameters.filterEnvelopeEnabled = true;
        parameters.filterEnvelope.attackMs = 4.0f;
        parameters.filterEnvelope.decayMs = 30.0f;
        parameters.filterEnvelope.sustain = 0.3f;
        // 3 ms are 144 samples. With blocks of 64 a released voice ends in the third block, after
        // 16 of its samples, and with blocks of 500 it ends in the block of its release.
        parameters.amplitudeEnvelope.releaseMs = 3.0f;
        parameters.lfoEnabled = true;
        parameters.lfoAmd = 0.3f;
        parameters.lfoPmdCents = 15.0f;

        VoiceEngine engine;
        engine.prepare (engineRate, c.block);
        engine.setBank (bank.get());

        // The same notes on voices of their own, each rendered alone in the engine's voice order.
        struct Note
        {
            int key;
            float velocity;
            bool released;
        };

        const Note notes[] = {
            { 40, 0.9f, false }, { 52, 0.5f, true }, { 64, 0.7f, true }, { 70, 1.0f, false }, { 45, 0.3f, false }
        };
        std::vector<std::unique_ptr<SamplerVoice>> alone;

        for (const auto& note : notes)
        {
            engine.noteOn (1, note.key, note.velocity, parameters);
            // Repeats the engine's own lookup so that both sides find the same region. nearbyint
            // rounds halves to even by default, so 0.5 gives 63.5 and then 64.
            const auto velocity = std::max (1, (int) std::nearbyint (127.0f * note.velocity));
            alone.push_back (std::make_unique<SamplerVoice>());
            alone.back()->prepare (engineRate, c.block);
            // The voice has already been added to the list, so size() counts from 1 for the first
            // note.
            alone.back()->start (
                *bank, *bank->findRegion (note.key, velocity), 1, note.key, note.velocity, alone.size(), parameters);
        }

        juce::AudioBuffer<float> together (2, c.block), separately (2, c.block);
        const juce::MidiBuffer noMidi;

        for (int block = 0; block < 4000 / c.block; ++block)
        {
            if (block == 3)
            {
                for (size_t n = 0; n < std::size (notes); ++n)
                {
                    if (notes[n].released)
                    {
                        // The note-off and the direct release both come between blocks, so the two
                        // sides release on the same sample.
                        engine.noteOff (1, notes[n].key, true);
                        alone[n]->release();
                    }
                }
            }

            together.clear();
            separately.clear();
            engine.process (together, noMidi, parameters);

            // Float sums depend on their order, so the voices are added in the order in which the
            // engine got its notes. Those that have ended are still called and must add nothing.
            for (auto& voice : alone)
                voice->render (separately, 0, c.block, parameters, SamplerVoice::BendRatios{}, false);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < c.block; ++i)
                    ASSERT_EQ (together.getSample (channel, i), separately.getSample (channel, i))
                        << "filter type " << c.filterType << ", interpolation " << c.interpolationMode << ", FIR order "
                        << c.firOrder << ", block " << block << ", channel " << channel << ", sample " << i;
        }

        // Of the five notes two were released, and their voices must be gone by now.
        EXPECT_EQ (engine.getActiveVoiceCount(), 3);
        engine.reset();
        engine.setBank (nullptr);
    }
}

TEST (VoiceEngine, MidiDrivenRenderingAllocatesNothing)
{
    EngineRig rig;
    rig.engine.setVoiceLimit (64);
    // Starts from the parameters of a default snapshot rather than the plain test set, then turns
    // on delays, cutoffs and modulation so that more of the engine runs under the guard.
    auto p = makeVoiceRenderParameters (ParameterSnapshot{});
    p.retriggerCutoffEnabled = p.earlyCutoffEnabled = true;
    p.retriggerCutoffMs = 5.0f;
    p.earlyCutoffMs = 3.0f;
    p.triggerDelayMs = 2.0f;
    p.lfoPmdCents = 20.0f;
    p.filterEnvelopeEnabled = true;

    std::vector<juce::MidiBuffer> blocks (200);
    // The fixed seed gives the same messages on every run, so a failure can be repeated.
    juce::Random random (42);

    for (auto& midi : blocks)
    {
        for (int i = 0; i < 8; ++i)
        {
            // Every event lies inside the 256-sample blocks used below, and the velocities start
            // at 1 because a note-on with velocity 0 would act as a note-off.
            const auto position = random.nextInt (256);
            const auto channel = 1 + random.nextInt (3);
            const auto note = 40 + random.nextInt (40);

            switch (random.nextInt (6))
            {
                case 0:
                case 1:
                    midi.addEvent (on (note, 1 + random.nextInt (127), channel), position);
                    break;
                case 2:
                case 3:
                    midi.addEvent (off (note, channel), position);
                    break;
                case 4:
                    midi.addEvent (controller (64, random.nextBool() ? 127 : 0, channel), position);
                    break;
                default:
                    midi.addEvent (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), position);
                    break;
            }
        }
    }

    juce::AudioBuffer<float> buffer (2, 256);
    auto frame = std::make_unique<VoiceTraceFrame>();
    auto peak = 0;

    // Message buffers, audio buffer and trace frame are all built before this point, so their
    // allocations are not counted.
    test::ScopedRealtimeGuard guard;

    for (const auto& midi : blocks)
    {
        buffer.clear();
        rig.engine.process (buffer, midi, p);
        // Repeats the same auditioned key in every block, which brings the retrigger path into the
        // guarded stretch.
        rig.engine.auditionNote (60, 90, p);
        rig.engine.fillVisualState (*frame, p, false, 0);
        peak = std::max (peak, rig.engine.getActiveVoiceCount());
    }

    // Preset change and all-notes-off are called while voices may still be sounding, and have to
    // meet the same limits as rendering.
    rig.engine.releaseForPresetChange (p);
    rig.engine.allNotesOff (false);
    EXPECT_TRUE (guard.isRealtimeSafe());
    // Shows that the run reached real polyphony. An engine that dropped its notes would pass the
    // guard without proving anything.
    EXPECT_GT (peak, 8);
}
} // namespace zep
