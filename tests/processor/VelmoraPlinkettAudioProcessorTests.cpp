/*
 * Drives a whole processor block by block on the test thread and checks what comes out: sound, key
 * lights, voice counts, demo song state and bank leases. Most tests build an Offline fixture,
 * queue MIDI, previews, song requests or parameter changes, and render so that the next block
 * picks them up. Program activation is imitated through a counter: an odd value means a change is
 * under way, and a new even value means it is complete. Private state is read through the Access
 * class, between blocks, so no other thread is rendering at that time.
 */
#include "engine/OutputSampleRateParameter.h"
#include "engine/ParameterIds.h"
#include "engine/ToneSampleBank.h"
#include "fixtures/ProcessorTestAccess.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"
#include "support/RealtimeGuard.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using Access = VelmoraPlinkettAudioProcessorTestAccess;

constexpr double rate = 48000.0;
constexpr int blockSize = 480;

// Takes the value in the parameter's own unit and converts it to the 0 to 1 range that hosts use.
// The assertion leaves only this helper, so after an unknown id the calling test still goes on.
void setParameter (VelmoraPlinkettAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.getParameterTree().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Measures the left channel only.
float rms (const juce::AudioBuffer<float>& buffer) { return buffer.getRMSLevel (0, 0, buffer.getNumSamples()); }

/** A prepared processor playing the synthetic tone bank, driven the way the framework drives it:
    processBlock with the callback lock held.
*/
struct Offline
{
    // The bank is published after prepareToPlay and before the first block, so the first render
    // can already play notes.
    explicit Offline (double sampleRate = rate)
    {
        p.setPlayConfigDetails (0, 2, sampleRate, blockSize);
        p.prepareToPlay (sampleRate, blockSize);
        Access::repository (p).publish (zep::createToneSampleBank());
        // The lease is returned at once. The pointer stays usable because the repository holds a
        // lease of its own, and the lease counts in the tests are not raised by the fixture.
        bank = Access::repository (p).acquireActiveForRealtime();
        bank->releaseFromRealtimeUse();
    }

    ~Offline() { p.releaseResources(); }

    // Works on a copy because processBlock takes a buffer it may change. The returned reference is
    // the fixture's own buffer, so the next render overwrites it.
    juce::AudioBuffer<float>& render (const juce::MidiBuffer& midi = {})
    {
        juce::MidiBuffer copy (midi);
        const juce::ScopedLock lock (p.getCallbackLock());
        p.processBlock (buffer, copy);
        return buffer;
    }

    // The second value of each pair is the sample position inside the block, from 0 to blockSize -
    // 1.
    juce::AudioBuffer<float>& render (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
    {
        juce::MidiBuffer midi;

        for (const auto& [message, position] : events)
            midi.addEvent (message, position);

        return render (midi);
    }

    VelmoraPlinkettAudioProcessor p;
    juce::AudioBuffer<float> buffer{ 2, blockSize };
    // Borrowed without a lease: use it only while the repository still keeps this bank.
    zep::SampleBank* bank = nullptr;
};

// Empties the feed, so a call whose result is ignored clears older events before the part under
// test.
std::vector<zep::KeyActivityFeed::Event> takeKeyEvents (VelmoraPlinkettAudioProcessor& p)
{
    std::vector<zep::KeyActivityFeed::Event> events;
    zep::KeyActivityFeed::Event event;

    while (p.getKeyActivityFeed().takeEventUpTo (1.0e18, event))
        events.push_back (event);

    return events;
}

//==============================================================================
TEST (VelmoraPlinkettAudioProcessor, NotesSoundAndKeyLightsFollowTheirSamplePositions)
{
    Offline o;
    takeKeyEvents (o.p);

    // The positions are 240 samples apart, which is 5 ms at 48 kHz. Both events fall in one block,
    // so times taken per block would be equal and fail the check below.
    o.render (
        { { juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 100 }, { juce::MidiMessage::noteOff (3, 60), 340 } });
    const auto events = takeKeyEvents (o.p);
    ASSERT_EQ (events.size(), 2u);
    EXPECT_TRUE (events[0].on);
    EXPECT_FALSE (events[1].on);
    EXPECT_EQ (events[0].note, 60);
    EXPECT_NEAR (events[1].timeMs - events[0].timeMs, 240.0 * 1000.0 / rate, 1.0e-6);

    o.render ({ { juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0 } });
    // Channel 1 is bit 0 of the mask.
    EXPECT_EQ (o.p.getKeyActivityFeed().getMask (64), 1u);

    float loudest = 0.0f;

    // Ten blocks cover 100 ms. Taking the loudest keeps the test independent of how quickly the
    // tone rises.
    for (int i = 0; i < 10; ++i)
        loudest = std::max (loudest, rms (o.render()));

    EXPECT_GT (loudest, 0.001f);

    o.render ({ { juce::MidiMessage::noteOn (1, 64, (juce::uint8) 0), 10 } });
    EXPECT_EQ (o.p.getKeyActivityFeed().getMask (64), 0u) << "velocity 0 ends the note like a note-off";
}

TEST (VelmoraPlinkettAudioProcessor, ControllerResetsAndStatus0xFFDarkenKeys)
{
    Offline o;
    // Note 60 is held on channels 1 and 2, so its mask has two bits. All notes off on channel 2
    // must clear one of them and leave 1, while note 62, held only there, goes dark.
    o.render ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0 },
                { juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 0 },
                { juce::MidiMessage::noteOn (2, 62, (juce::uint8) 100), 0 } });
    o.render ({ { juce::MidiMessage::allNotesOff (2), 0 } });
    EXPECT_EQ (o.p.getKeyActivityFeed().getMask (60), 1u);
    EXPECT_EQ (o.p.getKeyActivityFeed().getMask (62), 0u);

    juce::MidiBuffer reset;
    // A lone 0xff is a system reset in a live MIDI stream, whereas in a MIDI file the same byte
    // opens a meta event. It is therefore added as a raw byte.
    const juce::uint8 systemReset[] = { 0xff };
    reset.addEvent (systemReset, 1, 0);
    o.render (reset);
    EXPECT_EQ (o.p.getKeyActivityFeed().getMask (60), 0u);
}

TEST (VelmoraPlinkettAudioProcessor, PreviewNotesPlayAndAFullQueueSilencesThem)
{
    Offline o;
    auto& feed = o.p.getKeyActivityFeed();

    // A preview has its own mask bit apart from the channels, and its voice counts as protected.
    EXPECT_TRUE (o.p.queuePreviewNote (72, 100));
    EXPECT_GT (feed.getLastPreviewNoteOnTime(), 0.0);
    o.render();
    EXPECT_EQ (feed.getMask (72), zep::KeyActivityFeed::previewBit);
    EXPECT_EQ (Access::mainEngine (o.p).getProtectedVoiceCount(), 1);

    int stored = 0;

    // No block runs during the loop, so nothing drains the queue: 255 entries fit and the last
    // call returns false. The notes stay in 0 to 71 and so never repeat note 72, which is still
    // sounding.
    for (int i = 0; i < 256; ++i)
        stored += o.p.queuePreviewNote (i % 72, 100) ? 1 : 0;

    EXPECT_EQ (stored, 255);
    // The overflow costs more than the waiting entries: note 72, started before it, must end as
    // well, or the protected voice count would stay at 1.
    o.render();
    EXPECT_EQ (Access::mainEngine (o.p).getProtectedVoiceCount(), 0) << "nothing of the 255 plays";

    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (feed.getMask (note) & zep::KeyActivityFeed::previewBit, 0u) << note;

    // The drop lasts for one block only. A state that stayed set would swallow this note too.
    EXPECT_TRUE (o.p.queuePreviewNote (50, 100));
    o.render();
    EXPECT_EQ (feed.getMask (50), zep::KeyActivityFeed::previewBit) << "entries after the drop play";

    // Note -1 ends the held previews, whatever velocity comes with it.
    o.p.queuePreviewNote (-1, 100);
    o.render();
    EXPECT_EQ (feed.getMask (50), 0u);
    EXPECT_EQ (Access::mainEngine (o.p).getProtectedVoiceCount(), 0);
}

TEST (VelmoraPlinkettAudioProcessor, AProgramChangeReleasesVoicesFadesTheStagesAndDarkensKeys)
{
    Offline o;
    setParameter (o.p, zep::ParameterIds::reverbEnabled, 1.0f);
    setParameter (o.p, zep::ParameterIds::reverbDryWet, 0.5f);
    o.render ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0 } });

    for (int i = 0; i < 5; ++i)
        o.render();

    EXPECT_EQ (Access::mainEngine (o.p).getProtectedVoiceCount(), 1);
    EXPECT_TRUE (o.p.getKeyActivityFeed().isLit (60));
    // Removes the note-on event, so the single event expected at the end can only be the key going
    // dark.
    takeKeyEvents (o.p);

    // Adding 2 keeps the counter even, which looks to the next block like a change that began and
    // ended between two blocks.
    Access::transactionCounter (o.p) += 2;
    o.render();

    EXPECT_EQ (Access::mainEngine (o.p).getProtectedVoiceCount(), 0);
    // The fade is longer than one block, so part of it must still be left here.
    EXPECT_GT (Access::speakerStage (o.p)->getFadeRemaining(), 0);
    // Strictly more than the 10 seconds that PluginBoundary accepts as the least.
    EXPECT_GT (o.p.getTailLengthSeconds(), 10.0);
    EXPECT_FALSE (o.p.getKeyActivityFeed().isLit (60));
    const auto events = takeKeyEvents (o.p);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_FALSE (events[0].on);
}

TEST (VelmoraPlinkettAudioProcessor, AnOddCounterKeepsTheLastSnapshotAndBank)
{
    Offline o;
    o.render ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0 } });
    auto* bankBefore = Access::mainEngine (o.p).getBank();
    ASSERT_NE (bankBefore, nullptr);

    // From here the counter is odd. The new level and the new bank both arrive in that state, and
    // the blocks must ignore both.
    Access::transactionCounter (o.p) += 1;
    setParameter (o.p, zep::ParameterIds::masterOutputDb, -60.0f);
    Access::repository (o.p).publish (zep::createToneSampleBank (44100.0));

    for (int i = 0; i < 5; ++i)
        EXPECT_GT (rms (o.render()), 0.0f) << "block " << i << " still plays the previous values";

    EXPECT_EQ (Access::mainEngine (o.p).getBank(), bankBefore);

    // Even again: the next blocks may take up the waiting values, and 100 ms of rendering lets the
    // old sound die away.
    Access::transactionCounter (o.p) += 1;

    for (int i = 0; i < 10; ++i)
        o.render();

    // A plain gain of -60 dB would leave a thousandth of the level, but the expected value is
    // exactly zero.
    EXPECT_EQ (rms (o.render()), 0.0f) << "the new values reach the block once the counter is even";
    EXPECT_NE (Access::mainEngine (o.p).getBank(), bankBefore);
}

//==============================================================================
struct FakePlayHead final : juce::AudioPlayHead
{
    // Reports the playing flag and leaves the other position fields unset.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }

    bool playing = false;
};

TEST (VelmoraPlinkettAudioProcessor, TransportControllerResetsAndPlayStateChangesStopTheDemo)
{
    // Start, continue and stop are system real-time messages of a single byte, without a channel.
    const juce::uint8 start[] = { 0xfa }, resume[] = { 0xfb }, stop[] = { 0xfc };
    const struct
    {
        const char* name;
        std::vector<juce::uint8> bytes;
        // True for the case that sends no MIDI and starts the host transport instead.
        bool playStateChanges;
    } cases[] = {
        { "MIDI start", { start[0] }, false },        { "MIDI continue", { resume[0] }, false },
        { "MIDI stop", { stop[0] }, false },          { "all notes off", { 0xb4, 123, 0 }, false },
        { "all sound off", { 0xb0, 120, 0 }, false }, { "host starts playing", {}, true },
    };

    for (const auto& c : cases)
    {
        Offline o;
        FakePlayHead playHead;
        o.p.setPlayHead (&playHead);
        // Renders one block with the transport stopped, so that a later start is a change from a
        // state the processor has seen.
        o.render();

        o.p.getDemoSongRequest().playFromPreview (0, (int) o.p.getDemoSongs().size());
        o.render();
        // Without a song known to be running, the check for -1 below could pass for the wrong
        // reason.
        ASSERT_EQ (Access::demoSongs (o.p).getCurrentSongIndex(), 0) << c.name;

        juce::MidiBuffer midi;

        if (!c.bytes.empty())
            midi.addEvent (c.bytes.data(), (int) c.bytes.size(), 5);

        playHead.playing = c.playStateChanges;
        // The stop arrives inside this block. The song index is checked only after one more.
        o.render (midi);
        o.render();
        EXPECT_EQ (Access::demoSongs (o.p).getCurrentSongIndex(), -1) << c.name;
        // playHead is declared after the fixture and so destroyed first. The processor must drop
        // the pointer before that, because the fixture's destructor still uses the processor.
        o.p.setPlayHead (nullptr);
    }
}

TEST (VelmoraPlinkettAudioProcessor, DemoSongsPlayThroughTheWholeChain)
{
    Offline o;
    o.p.getDemoSongRequest().playFromAboutPage (o.p.getAboutPageSongIndex(), (int) o.p.getDemoSongs().size());
    float loudest = 0.0f;

    // 400 blocks are 4 seconds, enough to get past a quiet opening.
    for (int i = 0; i < 400; ++i)
        loudest = std::max (loudest, rms (o.render()));

    EXPECT_GT (loudest, 0.001f);
    EXPECT_GT (o.p.getDemoSongRequest().getProgress(), 0.0f);
}

TEST (VelmoraPlinkettAudioProcessor, TheDemoWaitsWhileMidiHoldsEveryVoice)
{
    Offline o;
    // With two voices allowed, the two held notes leave none for the demo.
    setParameter (o.p, zep::ParameterIds::polyphony, 2.0f);
    o.render ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0 },
                { juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 0 } });

    o.p.getDemoSongRequest().playFromPreview (0, (int) o.p.getDemoSongs().size());

    for (int i = 0; i < 50; ++i)
        o.render();

    EXPECT_TRUE (Access::demoSongs (o.p).isEngineIdle());
    // The position stays at 0 for all 50 blocks: the song waits at its start and does not run on
    // silently.
    EXPECT_EQ (Access::demoSongs (o.p).getPositionSamples(), 0);
    EXPECT_EQ (Access::demoEngine (o.p).getActiveVoiceCount(), 0);

    // One of the two voices becomes free, so the demo may start with a limit of 2 - 1 = 1 voice.
    o.render ({ { juce::MidiMessage::noteOff (1, 64), 0 } });

    for (int i = 0; i < 5; ++i)
        o.render();

    EXPECT_FALSE (Access::demoSongs (o.p).isEngineIdle());
    EXPECT_GT (Access::demoSongs (o.p).getPositionSamples(), 0);
    EXPECT_LE (Access::demoEngine (o.p).getVoiceLimit(), 1);
}

TEST (VelmoraPlinkettAudioProcessor, RendersWithoutAllocatingOrBlocking)
{
    // Notes on every channel, previews, demo songs with pauses and program changes, with traces
    // and the rack meter wanted: only the speaker convolution's try-lock may pass.
    Offline o;
    setParameter (o.p, zep::ParameterIds::reverbEnabled, 1.0f);
    o.p.getVoiceTelemetry().setTracesWanted (true);
    o.p.getVoiceTelemetry().setRackMeterWanted (true);
    const auto numSongs = (int) o.p.getDemoSongs().size();
    juce::MidiBuffer midi;
    // Reserves the space beforehand, since addEvent runs inside the guarded loop and growing the
    // buffer there would count as an allocation.
    midi.ensureSize (4096);
    // A block before the guard keeps first-time work out of the measurement.
    o.render();

    // Taken before the guard starts, so this lock is not counted. The loop calls processBlock
    // directly because render() would copy the MIDI buffer and take the lock again in each block.
    const juce::ScopedLock callbackLock (o.p.getCallbackLock());
    const zep::test::ScopedRealtimeGuard guard;

    for (int block = 0; block < 3000; ++block)
    {
        midi.clear();
        // Channels run through 1 to 16 and notes through 36 to 83, while the sample position moves
        // along the block.
        midi.addEvent (juce::MidiMessage::noteOn (1 + block % 16, 36 + block % 48, (juce::uint8) 90),
                       block % blockSize);
        midi.addEvent (juce::MidiMessage::noteOff (1 + (block + 5) % 16, 36 + (block + 40) % 48),
                       (block * 7) % blockSize);

        if (block % 100 == 10)
            o.p.queuePreviewNote (60 + block % 12, 100);

        if (block % 100 == 60)
            o.p.queuePreviewNote (-1, 0);

        // A new song every 300 blocks, or 3 seconds. The 3000 blocks reach indices 0 to 9, and
        // each song is paused for 20 blocks on the way.
        if (block % 300 == 0)
            o.p.getDemoSongRequest().playFromPreview ((block / 300) % numSongs, numSongs);

        if (block % 300 == 150)
            o.p.getDemoSongRequest().pause();

        if (block % 300 == 170)
            o.p.getDemoSongRequest().resume();

        // Runs at blocks 399, 799 and so on up to 2799, which makes seven program changes in the
        // run.
        if (block % 400 == 399)
            Access::transactionCounter (o.p) += 2;

        o.p.processBlock (o.buffer, midi);
    }

    EXPECT_TRUE (guard.isRealtimeSafe()) << guard.getAllocationCount() << " allocations, "
                                         << guard.getDeallocationCount() << " frees, " << guard.getBlockingLockCount()
                                         << " blocking locks";
}

//==============================================================================
TEST (VelmoraPlinkettAudioProcessor, PluginBoundary)
{
    // The processor is not prepared here, so these answers must not depend on prepareToPlay.
    VelmoraPlinkettAudioProcessor p;
    using Set = juce::AudioChannelSet;

    const struct
    {
        const char* name;
        Set input, output;
        bool supported;
    } layouts[] = {
        { "stereo out, no input", Set::disabled(), Set::stereo(), true },
        { "mono out", Set::disabled(), Set::mono(), false },
        { "stereo in and out", Set::stereo(), Set::stereo(), false },
        { "output disabled", Set::disabled(), Set::disabled(), false },
    };

    for (const auto& c : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.supported) << c.name;
    }

    EXPECT_EQ (p.getName(), "Velmora Plinkett");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());

    const auto count = p.getNumPrograms();
    EXPECT_EQ (count, 25) << "one host program per factory preset";
    ASSERT_GE (count, 1);
    EXPECT_EQ (p.getProgramName (-1), "Unavailable");
    EXPECT_EQ (p.getProgramName (count), "Unavailable");
    EXPECT_NE (p.getProgramName (0), "Unavailable");

    // Writes values outside the range straight into the stored program: 30 must read as 24, the
    // last of 25, and -3 as 0.
    Access::currentHostProgram (p) = count + 5;
    EXPECT_EQ (p.getCurrentProgram(), count - 1);
    Access::currentHostProgram (p) = -3;
    EXPECT_EQ (p.getCurrentProgram(), 0);

    EXPECT_GE (p.getTailLengthSeconds(), 10.0);

    auto programsWithSongs = 0;

    for (int program = 0; program < count; ++program)
        programsWithSongs += p.hasDemoSong (program) ? 1 : 0;

    // Both kinds must exist: at least one program with a song and at least one without.
    EXPECT_GT (programsWithSongs, 0);
    EXPECT_LT (programsWithSongs, count);
    EXPECT_FALSE (p.hasDemoSong (-1));
    EXPECT_FALSE (p.hasDemoSong (count));
    EXPECT_EQ (p.getDemoSongs().size(), 10u);
    // The last of the ten songs, after those at 0 to 8.
    EXPECT_EQ (p.getAboutPageSongIndex(), 9);
}

TEST (VelmoraPlinkettAudioProcessor, ReleaseResourcesReturnsEveryLease)
{
    Offline o;
    o.p.getDemoSongRequest().playFromPreview (0, (int) o.p.getDemoSongs().size());

    for (int i = 0; i < 5; ++i)
        o.render ({ { juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), 0 } });

    // Shows that the demo engine really holds the bank. Otherwise the null check after the release
    // would prove nothing.
    EXPECT_EQ (Access::demoEngine (o.p).getBank(), o.bank);
    // The fixture's destructor calls this a second time, so a repeated release has to work.
    o.p.releaseResources();

    EXPECT_EQ (Access::mainEngine (o.p).getBank(), nullptr);
    EXPECT_EQ (Access::demoEngine (o.p).getBank(), nullptr);
    // The fixture keeps no lease, so one left behind by an engine would make this 2.
    EXPECT_EQ (o.bank->leaseCount.load(), 1) << "only the repository's own lease is left";

    for (int note = 0; note < 128; ++note)
        EXPECT_FALSE (o.p.getKeyActivityFeed().isLit (note));
}

TEST (VelmoraPlinkettAudioProcessor, ReleaseResourcesWaitsForTheStateLock)
{
    // Program activation replaces the speaker stage under the state lock; releasing the stages
    // must not run in the middle of it.
    Offline o;
    std::atomic<bool> lockHeld{ false }, released{ false };
    juce::WaitableEvent letGo;

    std::thread activation (
        [&]
        {
            const juce::ScopedLock lock (o.p.getStateLock());
            lockHeld = true;
            // The state lock stays held during this wait. The limit of 5 seconds keeps a failing
            // test from hanging.
            letGo.wait (5000);
        });

    // The host thread may start only once the lock is taken, or it could finish its release first.
    while (!lockHeld)
        std::this_thread::yield();

    std::thread host (
        [&]
        {
            o.p.releaseResources();
            released = true;
        });

    // Gives a release that ignores the lock time to finish and be noticed. A host thread that
    // starts late cannot make the test fail here.
    juce::Thread::sleep (50);
    EXPECT_FALSE (released.load());
    letGo.signal();
    // Both threads use locals of this test by reference, so they must end before it returns.
    activation.join();
    host.join();
    EXPECT_TRUE (released.load());
}

TEST (VelmoraPlinkettAudioProcessor, TheDacFollowsTheHostOrFallsBackTo44100)
{
    const struct
    {
        const char* name;
        double hostRate;
        // The rate expected in the parameter: the host's own when usable, otherwise 44100.
        double followRate;
    } cases[] = {
        { "48 kHz", 48000.0, 48000.0 },
        { "3000 Hz", 3000.0, 44100.0 },
        { "not a number", std::nan (""), 44100.0 },
        { "0 Hz", 0.0, 44100.0 },
    };

    for (const auto& c : cases)
    {
        VelmoraPlinkettAudioProcessor p;
        p.prepareToPlay (c.hostRate, 256);
        auto* rateParameter = dynamic_cast<zep::OutputSampleRateParameter*> (
            p.getParameterTree().getParameter (zep::ParameterIds::reducerSampleRateHz));
        ASSERT_NE (rateParameter, nullptr);
        EXPECT_EQ (rateParameter->hostSampleRate.load(), c.followRate) << c.name;

        // 192000 Hz lies above all the host rates in the table, and the output must still be
        // finite.
        setParameter (p, zep::ParameterIds::reducerSampleRateHz, 192000.0f);
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const juce::ScopedLock lock (p.getCallbackLock());
        p.processBlock (buffer, midi);
        EXPECT_TRUE (std::isfinite (buffer.getSample (0, 0))) << c.name;
        p.releaseResources();
    }
}
} // namespace
