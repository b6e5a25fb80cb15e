/*
 * Turns the request word into playback, block by block. A changed word first resets the engine and
 * starts, pauses or resumes a song; then, while voices are free, the block uses up the lead-in,
 * strikes held notes again if that is pending, queues the events that fall inside it and renders.
 * Each queued event also updates the held-note tables, which is what allows the sound to be
 * rebuilt after an engine reset. The position counts samples of the song itself, so lead-in time
 * does not advance it.
 */
#include "processor/DemoSongPlayer.h"

#include "processor/DemoSongTable.h"
#include "ui/foundation/EmbeddedResources.h"

#include <algorithm>
#include <cmath>

namespace zep
{
namespace
{
// The middle of the 14-bit range 0..16383, meaning no bend.
constexpr int centredPitchBend = 8192;
constexpr double leadInSeconds = 0.5;
} // namespace

// A zero here would mean a full downward bend, so the array's zero initialisation is not enough.
DemoSongPlayer::DemoSongPlayer() { pitchBends.fill (centredPitchBend); }

bool DemoSongPlayer::registerSong (const juce::String& key, const void* data, std::size_t numBytes)
{
    return registerDemoSong (songs, key, data, numBytes, blockMidi);
}

void DemoSongPlayer::registerEmbeddedSongs()
{
    const auto table = getUiResourceTable();

    for (const auto& registration : getDemoSongRegistrations())
    {
        // Resources are matched by file name but fetched by symbol name. The search stops at the
        // first match, even if its data turns out empty.
        for (int i = 0; i < table.numResources; ++i)
        {
            if (juce::String (table.fileNames[i]) != registration.resourceFileName)
                continue;

            auto size = 0;
            const auto* data = table.getNamedResource (table.symbolNames[i], size);

            if (data != nullptr && size > 0)
                registerSong (registration.key, data, (std::size_t) size);

            break;
        }
    }

    // Looked up last, because the index depends on which songs were accepted.
    aboutPageSongIndex = indexOfSong ("about.demo");
}

int DemoSongPlayer::indexOfSong (const juce::String& key) const noexcept
{
    for (std::size_t i = 0; i < songs.size(); ++i)
        if (songs[i].key == key)
            return (int) i;

    return -1;
}

// The lower bound of 1 keeps the divisions by the sample rate finite.
void DemoSongPlayer::prepare (double newSampleRate) noexcept { sampleRate = std::max (newSampleRate, 1.0); }

// Pitch bends stay as they are, since the song goes on; startSong centres them itself.
void DemoSongPlayer::forgetHeldNotes() noexcept
{
    noteChannels.fill (0);

    for (auto& channel : velocities)
        channel.fill (0);

    sustainValues.fill (0);
}

std::int64_t DemoSongPlayer::leadInLength() const noexcept
{
    return (std::int64_t) std::nearbyint (leadInSeconds * sampleRate);
}

//==============================================================================
void DemoSongPlayer::handleRequest (std::uint64_t word,
                                    VoiceEngine& demoEngine,
                                    KeyActivityFeed& keys,
                                    double nowMs) noexcept
{
    // Remembering the word makes a request act once, and endSong later acknowledges this same
    // value.
    handledWord = word;
    // The reset silences the engine but leaves the held-note tables alone, so a resume can still
    // strike those notes again.
    demoEngine.reset();
    keys.setLastActivityTime (nowMs);
    keys.clearOnAllKeys (KeyActivityFeed::demoBit, nowMs);
    engineIdle = false;

    switch (word & 0xff)
    {
        case DemoSongRequest::resumeBits:
            paused = false;
            leadIn = leadInLength();
            // The notes are struck after the lead-in has run out, not in this block.
            resyncPending = true;
            break;

        case DemoSongRequest::pauseBits:
            paused = true;
            break;

        default:
            startSong (word);
            break;
    }
}

void DemoSongPlayer::startSong (std::uint64_t word) noexcept
{
    paused = false;
    forgetHeldNotes();
    pitchBends.fill (centredPitchBend);
    cursor = 0;
    position = 0;
    leadIn = (word & DemoSongRequest::leadInBit) != 0 ? leadInLength() : 0;
    resyncPending = false;
    request.setProgress (0.0f);

    // Song numbers start at 1. Number 0, or one beyond the list, gives -1, which plays nothing.
    const auto index = DemoSongRequest::songNumberOf (word) - 1;
    currentSong = index >= 0 && index < (int) songs.size() ? index : -1;
}

void DemoSongPlayer::processBlock (VoiceEngine& demoEngine,
                                   KeyActivityFeed& keys,
                                   juce::AudioBuffer<float>& buffer,
                                   double nowMs,
                                   int freeVoices,
                                   const VoiceRenderParameters& parameters) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    blockMidi.clear();
    const auto word = request.getWord();

    if (word != handledWord)
        handleRequest (word, demoEngine, keys, nowMs);

    // The engine is reset once on entering this state, and engineIdle keeps later blocks from
    // repeating it. Position and cursor stand still meanwhile.
    if (freeVoices < 1)
    {
        // The main engine needs every voice: the song waits where it is and strikes its held
        // notes again once voices come free.
        if (!engineIdle)
        {
            demoEngine.reset();
            keys.setLastActivityTime (nowMs);
            keys.clearOnAllKeys (KeyActivityFeed::demoBit, nowMs);
            engineIdle = true;

            if (currentSong >= 0 && !paused)
                resyncPending = true;
        }

        // The lead-in keeps running down without free voices, so the wait is not added on top of
        // it.
        leadIn = std::max<std::int64_t> (0, leadIn - numSamples);
        return;
    }

    engineIdle = false;
    demoEngine.setVoiceLimit (freeVoices);

    if (currentSong >= 0 && !paused)
    {
        const auto& song = songs[(std::size_t) currentSong];
        // Splits the block into remaining lead-in and song. With 512 samples and a lead-in of 200,
        // the song starts at offset 200 and its position advances by 312.
        const auto waited = std::min<std::int64_t> (numSamples, leadIn);
        leadIn -= waited;
        const auto offset = (int) waited;
        const auto end = position + numSamples - waited;

        // A block that lies wholly inside the lead-in leaves the restrike pending for a later one.
        if (offset < numSamples && resyncPending)
        {
            resyncPending = false;
            restrikeHeldNotes (offset, keys, timeOfOffset (nowMs, offset));
        }

        // Runs after the restrike so that, at the same offset, a new event follows the restored
        // state instead of being overridden by it.
        addSongEvents (song, offset, end, keys, nowMs);
        position = end;
        request.setProgress ((float) std::clamp ((double) position / sampleRate / song.lengthSeconds, 0.0, 1.0));

        // Both conditions are needed. At 44100 Hz a 2.5 s song has 110250 samples, and an event at
        // exactly 2.5 s falls on sample 110250, which a block ending there has not yet queued.
        if (position >= (std::int64_t) std::ceil (sampleRate * song.lengthSeconds) && cursor >= song.events.size())
            endSong (numSamples, keys, nowMs);
    }

    // Also runs when paused or without a song, with an empty message list, so notes released at a
    // song's end can fade out.
    demoEngine.process (buffer, blockMidi, parameters);
}

void DemoSongPlayer::restrikeHeldNotes (int offset, KeyActivityFeed& keys, double timeMs) noexcept
{
    for (int channel = 1; channel <= numChannels; ++channel)
    {
        const auto index = (std::size_t) (channel - 1);
        const auto bend = pitchBends[index];
        // Pedal and bend go in before the notes, so that these start under the channel's restored
        // state.
        blockMidi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, sustainValues[index] & 0x7f), offset);
        blockMidi.addEvent (juce::MidiMessage::pitchWheel (channel, bend & 0x3fff), offset);

        for (int note = 0; note < KeyActivityFeed::numKeys; ++note)
        {
            if ((noteChannels[(std::size_t) note] & (1u << index)) == 0)
                continue;

            const auto velocity = std::min<int> (velocities[index][(std::size_t) note], 127);
            blockMidi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), offset);
            keys.setDemoNote (note, true, timeMs);
        }
    }
}

void DemoSongPlayer::addSongEvents (const DemoSong& song,
                                    int offset,
                                    std::int64_t end,
                                    KeyActivityFeed& keys,
                                    double nowMs) noexcept
{
    while (cursor < song.events.size())
    {
        const auto& message = song.events[cursor];
        // Computed from the song's start rather than from the previous event, so rounding errors
        // do not add up.
        const auto eventSample = (std::int64_t) std::nearbyint (message.getTimeStamp() * sampleRate);

        if (eventSample >= end)
            break;

        // With an offset of 200 and a position of 1000, an event at sample 1100 lands at 300. An
        // event already behind the position is clamped to the start of the song's part of the
        // block.
        const auto eventOffset = offset + std::max<std::int64_t> (0, eventSample - position);
        blockMidi.addEvent (message, (int) eventOffset);
        ++cursor;
        followEvent (message, keys, timeOfOffset (nowMs, eventOffset));
    }
}

void DemoSongPlayer::followEvent (const juce::MidiMessage& message, KeyActivityFeed& keys, double timeMs) noexcept
{
    const auto channel = message.getChannel();

    if (channel < 1 || channel > numChannels)
        return;

    const auto index = (std::size_t) (channel - 1);
    const auto channelBit = 1u << index;

    if (message.isNoteOnOrOff())
    {
        const auto note = (std::size_t) message.getNoteNumber();
        // One bit per channel: the key stays lit until the last channel holding it lets go.
        auto& held = noteChannels[note];
        held = message.isNoteOn() ? (held | channelBit) : (held & ~channelBit);
        velocities[index][note] = message.getRawData()[2];
        keys.setDemoNote ((int) note, held != 0, timeMs);
    }
    else if (message.isPitchWheel())
    {
        pitchBends[index] = message.getPitchWheelValue();
    }
    else if (message.isController())
    {
        const auto number = message.getControllerNumber();

        // Controller 121 resets the channel's controllers, so the tracked bend and pedal return to
        // rest. Controller 64 is the sustain pedal, 123 is all notes off and 120 all sound off.
        if (number == 121)
        {
            pitchBends[index] = centredPitchBend;
            sustainValues[index] = 0;
        }
        else if (number == 64)
        {
            sustainValues[index] = message.getControllerValue();
        }
        else if (number == 123 || number == 120)
        {
            clearHeldChannel ((int) index, keys, timeMs);
        }
    }
}

void DemoSongPlayer::clearHeldChannel (int channelBit, KeyActivityFeed& keys, double timeMs) noexcept
{
    for (int note = 0; note < KeyActivityFeed::numKeys; ++note)
    {
        auto& held = noteChannels[(std::size_t) note];

        if ((held & (1u << channelBit)) == 0)
            continue;

        held &= ~(1u << channelBit);
        keys.setDemoNote (note, held != 0, timeMs);
    }
}

void DemoSongPlayer::endSong (int numSamples, KeyActivityFeed& keys, double nowMs) noexcept
{
    const auto lastOffset = std::max (numSamples - 1, 0);

    for (int channel = 1; channel <= numChannels; ++channel)
    {
        // The pedal is lifted before all notes off, since a held pedal could keep the notes
        // sounding. Both go on the block's last sample, after the song's own events.
        blockMidi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), lastOffset);
        blockMidi.addEvent (juce::MidiMessage::controllerEvent (channel, 123, 0), lastOffset);
    }

    const auto endMs = timeOfOffset (nowMs, lastOffset);
    keys.setLastActivityTime (endMs);
    keys.clearOnAllKeys (KeyActivityFeed::demoBit, endMs);
    noteChannels.fill (0);
    currentSong = -1;
    // Tells the request side that this word's song has ended, as opposed to a newer request that
    // may have arrived meanwhile.
    request.acknowledge (handledWord);
}
} // namespace zep
