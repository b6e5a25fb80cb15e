/*
 * Renders one audio block from MIDI, preview notes and demo songs. Demo stops are settled first,
 * then a consistent parameter snapshot is taken, and everything after it in the block works from
 * that one snapshot. The main engine renders before the demo engine, which gets the same buffer,
 * bank and key display, and the output chain runs last. The accepted snapshot and render
 * parameters persist between blocks, so a refused snapshot leaves the block running on the
 * previous one.
 */
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <cmath>

namespace
{
constexpr std::uint64_t demoVoiceTag = 1ull << 63;

bool isDemoStopMessage (const juce::uint8* data, int size) noexcept
{
    if (size < 1)
        return false;

    const auto status = data[0];

    // MIDI start, continue and stop.
    if (status == 0xfa || status == 0xfb || status == 0xfc)
        return true;

    // Masking the low nibble accepts any channel: 0xb5 with controller 123 matches just as 0xb0
    // does.
    return size >= 3 && (status & 0xf0) == 0xb0 && (data[1] == 123 || data[1] == 120);
}

// Controllers 124 to 127 change the channel mode and also imply all notes off; 121 and 122 leave
// keys held.
bool releasesChannelKeys (int controller) noexcept { return controller == 120 || controller >= 123; }
} // namespace

void VelmoraPlinkettAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    if (!buffer.hasBeenCleared())
        buffer.clear();

    const auto numSamples = buffer.getNumSamples();
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();

    stopDemoOnTransport (midi);
    takeParameterSnapshot (nowMs);
    lightKeysFromMidi (midi, nowMs);

    mainEngine.setVoiceLimit (lastSnapshot.polyphony);
    const auto renderParameters = zep::makeVoiceRenderParameters (lastSnapshot);

    playPreviewNotes (renderParameters, nowMs);
    mainEngine.process (buffer, midi, renderParameters);

    // Handed over after the snapshot step, which may have given the main engine a new bank lease.
    demoEngine.setBank (mainEngine.getBank());
    // The demo gets only the voices the main engine does not protect: a polyphony of 64 with 10
    // protected leaves 54.
    demoSongs.processBlock (demoEngine,
                            keyActivity,
                            buffer,
                            nowMs,
                            lastSnapshot.polyphony - mainEngine.getProtectedVoiceCount(),
                            renderParameters);

    // A preset change in a later block releases the old voices with these values.
    lastRenderParameters = renderParameters;
    publishMeterAndTraces (numSamples, renderParameters, nowMs);

    const auto peaks = outputChain.process (buffer, lastSnapshot, speakerStage.get());
    reverbTailSeconds.store (outputChain.getReverbTailSeconds(), std::memory_order_relaxed);

    if (buffer.getNumChannels() > 0)
        telemetry.raisePeak (0, peaks.left);

    if (buffer.getNumChannels() > 1)
        telemetry.raisePeak (1, peaks.right);
}

void VelmoraPlinkettAudioProcessor::stopDemoOnTransport (const juce::MidiBuffer& midi) noexcept
{
    for (const auto metadata : midi)
    {
        if (isDemoStopMessage (metadata.data, metadata.numBytes))
        {
            demoSongs.getRequest().stop();
            break;
        }
    }

    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            const auto playing = position->getIsPlaying();

            // Either edge, start or stop, ends the demo; a steady transport does not.
            if (playing != hostPlaying)
                demoSongs.getRequest().stop();

            hostPlaying = playing;
        }
    }
}

void VelmoraPlinkettAudioProcessor::takeParameterSnapshot (double nowMs) noexcept
{
    // The transaction counter is odd while a program rewrites the parameters: a snapshot is taken
    // only between two equal even readings, so a half-written program never reaches the engines.
    const auto counter = parameterTransactionCounter.load();

    if ((counter & 1) != 0)
        return;

    const auto fresh = snapshotReader.read();
    auto* lease = repository.acquireActiveForRealtime();

    // A read-modify-write, so that the reads above cannot move past this second look.
    if (parameterTransactionCounter.fetch_add (0, std::memory_order_acq_rel) != counter)
    {
        // The lease was acquired before the second look, so a refused snapshot has to give it back
        // here.
        if (lease != nullptr)
            lease->releaseFromRealtimeUse();

        return;
    }

    // A different even value, say 6 after 4, means a program was written since the last accepted
    // snapshot. The old voices are released before the new snapshot and bank lease replace what
    // they were playing with.
    if (counter != lastAcceptedTransactionCounter)
    {
        mainEngine.releaseForPresetChange (lastRenderParameters);
        demoEngine.releaseForPresetChange (lastRenderParameters);
        demoSongs.forgetHeldNotes();
        outputChain.startPresetChangeFades (speakerStage.get());
        keyActivity.clearOnAllKeys (zep::KeyActivityFeed::allSoundingBits, nowMs);
    }

    lastSnapshot = fresh;
    mainEngine.adoptBankLease (lease);
    lastAcceptedTransactionCounter = counter;
}

void VelmoraPlinkettAudioProcessor::lightKeysFromMidi (const juce::MidiBuffer& midi, double nowMs) noexcept
{
    // At 48000 Hz an event at sample 480 is stamped 10 ms after the block start. The lower bound
    // of 1 prevents a division by zero.
    const auto msPerSample = 1000.0 / (std::isfinite (hostSampleRate) ? std::max (hostSampleRate, 1.0) : 44100.0);

    for (const auto metadata : midi)
    {
        const auto size = metadata.numBytes;

        if (size < 1)
            continue;

        const auto* data = metadata.data;
        const auto timeMs = nowMs + std::max (0, metadata.samplePosition) * msPerSample;
        const auto status = data[0];
        // One bit per MIDI channel: status 0x93 gives 8.
        const auto channelBit = 1u << (status & 0x0f);
        keyActivity.setLastActivityTime (timeMs);

        // A note-on with velocity 0 counts as a release. Data bytes of 128 or more are not valid
        // MIDI and are skipped.
        if (status >= 0x80 && status <= 0x9f && size >= 3 && data[1] < 128 && data[2] < 128)
            keyActivity.changeKey (data[1], channelBit, (status & 0xf0) == 0x90 && data[2] > 0, timeMs);
        else if ((status & 0xf0) == 0xb0 && size >= 3 && releasesChannelKeys (data[1]))
            keyActivity.clearOnAllKeys (channelBit, timeMs);
        else if (status == 0xff)
            keyActivity.clearOnAllKeys (zep::KeyActivityFeed::allSoundingBits, timeMs);
    }
}

void VelmoraPlinkettAudioProcessor::playPreviewNotes (const zep::VoiceRenderParameters& renderParameters,
                                                      double nowMs) noexcept
{
    // Handled before the queue is emptied, so it cannot cut off the notes popped below.
    if (previewNotes.takeNewDrop())
    {
        mainEngine.auditionNote (-1, 0, renderParameters);
        keyActivity.setLastActivityTime (nowMs);
        keyActivity.clearOnAllKeys (zep::KeyActivityFeed::previewBit, nowMs);
    }

    zep::PreviewNoteQueue::Entry entry;

    while (previewNotes.pop (entry))
    {
        mainEngine.auditionNote (entry.note, entry.velocity, renderParameters);
        keyActivity.setLastActivityTime (nowMs);

        if (entry.note < 0)
            keyActivity.clearOnAllKeys (zep::KeyActivityFeed::previewBit, nowMs);
        else
            keyActivity.changeKey (entry.note, zep::KeyActivityFeed::previewBit, entry.velocity >= 1, nowMs);
    }
}

void VelmoraPlinkettAudioProcessor::publishMeterAndTraces (int numSamples,
                                                           const zep::VoiceRenderParameters& renderParameters,
                                                           double nowMs) noexcept
{
    if (telemetry.isRackMeterWanted())
        telemetry.setRackLevel ((mainEngine.channelEnvelopeLevel (1, true) + demoEngine.channelEnvelopeLevel (1, false))
                                * lastSnapshot.preDacGain);

    if (!telemetry.areTracesWanted())
    {
        // With the countdown at zero, the first block after traces are wanted again tries for a
        // frame at once.
        traceCountdown = 0;
        return;
    }

    traceCountdown -= numSamples;

    if (traceCountdown > 0)
        return;

    // Both engines fill the same frame before it is published. Without a free slot this frame is
    // skipped, yet the countdown still restarts.
    if (auto* slot = telemetry.startFrame (nowMs, hostSampleRate))
    {
        mainEngine.fillVisualState (slot->frame, renderParameters, true, 0);
        demoEngine.fillVisualState (slot->frame, renderParameters, true, demoVoiceTag);
        telemetry.publishFrame();
    }

    // The overshoot is passed on: 100 samples left and a block of 512 give -412.
    traceCountdown =
        zep::VoiceTelemetry::restartCountdown (traceCountdown, zep::VoiceTelemetry::tracePeriodFor (hostSampleRate));
}
