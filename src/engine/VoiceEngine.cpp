/*
 * Renders a block by cutting it at MIDI messages and at the moments when delayed notes, note-offs
 * and pedal changes fall due. Stretches between cuts are not rendered at once: they are joined
 * into one deferred range, which is rendered just before something changes the voices and again at
 * the end of the block. Notes are tracked by a rising serial, which decides which of two equal
 * keys is older and lets a delayed note-off find its note whether it is still pending or already a
 * voice. The engine and its pending notes hold counted leases on the sample bank, so a bank can be
 * exchanged while notes wait. Call prepare before process, since it sizes the buffers that the
 * deferred range relies on.
 */
#include "engine/VoiceEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zep
{
namespace
{
constexpr int pitchWheelMaximum = 16383;
constexpr double pitchWheelRampSeconds = 0.005;
constexpr int maximumDeferredSamples = 2048;

/** Milliseconds to samples, rounded half away from zero; NaN and negatives give 0. */
std::uint64_t millisecondsToSamples (float milliseconds, float maximumMs, double sampleRate) noexcept
{
    // The comparison is false for NaN, so NaN takes the zero branch; infinity is cut to maximumMs.
    // At 48000 Hz, 5 ms gives 240 samples.
    const auto ms = milliseconds > 0.0f ? std::min (milliseconds, maximumMs) : 0.0f;
    return static_cast<std::uint64_t> (std::round (static_cast<double> (ms) * sampleRate / 1000.0));
}
} // namespace

//==============================================================================
VoiceEngine::VoiceEngine()
    : voices (std::make_unique<SamplerVoice[]> (maximumPolyphony))
    , pendingNotes (std::make_unique<PendingNote[]> (numPendingNoteSlots))
    , events (std::make_unique<DelayedEvent[]> (numEventSlots))
{
}

// Pending notes give back their leases in reset before the engine gives up its own.
VoiceEngine::~VoiceEngine()
{
    reset();
    setBank (nullptr);
}

// Does the allocating work, so that process can run without it, and ends with a reset because
// positions and delays counted at the old rate mean nothing at the new one.
void VoiceEngine::prepare (double newSampleRate, int maximumBlockSize)
{
    // A rate of zero or below becomes 1, which keeps the sample counts derived from it finite and
    // non-negative.
    sampleRate = std::max (1.0, newSampleRate);

    for (int i = 0; i < maximumPolyphony; ++i)
        voices[i].prepare (sampleRate, maximumBlockSize);

    // Longer ranges than this are rendered at once rather than deferred.
    deferralCapacity = std::clamp (maximumBlockSize, 0, maximumDeferredSamples);

    // The lists get their full length here because deferRange writes into them by index and never
    // grows them.
    for (auto& bend : deferredBends)
        bend.ratios.assign (static_cast<std::size_t> (deferralCapacity), 1.0);

    for (size_t k = 0; k < filterHandOffs.size(); ++k)
    {
        filterHandOffs[k].allocate (deferralCapacity);
        // The order array holds pointers, so a batch of hand-offs can be passed on as one
        // contiguous list.
        filterHandOffOrder[k] = &filterHandOffs[k];
    }

    reset();
}

// Silences voices and forgets waiting notes, events, pedals and bends, but keeps the bank and the
// voice limit.
void VoiceEngine::reset() noexcept
{
    for (int i = 0; i < maximumPolyphony; ++i)
        voices[i].reset();

    voicesInUse = 0;

    for (int i = 0; i < numEventSlots; ++i)
        events[i].active = false;

    activeEvents = 0;

    // Cancelling, rather than just clearing the flag, returns the bank lease that each waiting
    // note holds and keeps activePendingNotes right.
    for (int i = 0; i < numPendingNoteSlots; ++i)
        if (pendingNotes[i].active)
            cancelPendingNote (pendingNotes[i]);

    sustainPedals.fill (false);

    for (auto& ramp : pitchBendRamps)
        ramp.reset();

    deferredStart = deferredLength = 0;

    for (auto& bend : deferredBends)
        bend.varying = false;

    // Without valid previous parameters, the next block counts as changed even if its settings are
    // equal.
    previousParametersValid = parametersRepeat = false;
}

// Takes a lease of its own on the new bank and gives back the one on the old bank. Null leaves the
// engine without a bank, and noteOn then ignores notes.
void VoiceEngine::setBank (SampleBank* newBank) noexcept
{
    if (newBank == bank)
        return;

    // The new lease is counted before the pointer is exchanged, so the engine never points at a
    // bank it has no lease on.
    if (newBank != nullptr)
        newBank->leaseCount.fetch_add (1);

    auto* previous = bank;
    bank = newBank;

    if (previous != nullptr)
        previous->releaseFromRealtimeUse();
}

// Unlike setBank, this takes over a lease the caller has already counted, so it must not add
// another.
void VoiceEngine::adoptBankLease (SampleBank* leasedBank) noexcept
{
    if (leasedBank == bank)
    {
        // The engine already holds a lease on this bank; the one handed in is surplus and goes
        // back, or the count would stay one too high.
        if (leasedBank != nullptr)
            leasedBank->releaseFromRealtimeUse();

        return;
    }

    auto* previous = bank;
    bank = leasedBank;

    if (previous != nullptr)
        previous->releaseFromRealtimeUse();
}

// Going from 64 to 32 releases voices 32 to 63 instead of cutting them. They keep rendering
// because voicesInUse is not lowered here, while chooseVoice stops handing them out at once.
void VoiceEngine::setVoiceLimit (int limit) noexcept
{
    const auto newLimit = std::clamp (limit, 1, maximumPolyphony);

    for (int i = newLimit; i < std::min (voiceLimit, voicesInUse); ++i)
        if (voices[i].isActive())
            voices[i].release();

    voiceLimit = newLimit;
}

//==============================================================================
void VoiceEngine::process (juce::AudioBuffer<float>& buffer,
                           const juce::MidiBuffer& midi,
                           const VoiceRenderParameters& parameters) noexcept
{
    // Once for the block rather than in every voice's render call.
    const juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();
    auto rendered = 0;
    blockStarting = true;
    // A deferred range refers to positions in one buffer, so none may be carried from block to
    // block.
    deferredStart = deferredLength = 0;
    parametersRepeat = previousParametersValid && parameters == previousParameters;

    if (!parametersRepeat)
    {
        previousParameters = parameters;
        previousParametersValid = true;
    }

    // In a block of 512 with a note at 100 and a wheel move at 200, samples 0 to 99 are rendered
    // before the note starts. The wheel move forces no rendering, so samples 100 to 511 can be
    // rendered together as one range of 412.
    for (const auto metadata : midi)
    {
        // A position before the last one handled is moved up to it, and one past the end is moved
        // to the end, so the ranges never run backwards or outside the buffer.
        const auto position = std::clamp (metadata.samplePosition, rendered, numSamples);
        renderRange (buffer, rendered, position - rendered, parameters);
        rendered = position;

        if (touchesVoices (metadata.data, metadata.numBytes))
            renderDeferredRange (buffer, parameters);

        handleMidi (metadata.data, metadata.numBytes, parameters);
    }

    renderRange (buffer, rendered, numSamples - rendered, parameters);
    // What is still deferred must reach this buffer before the host takes it back.
    renderDeferredRange (buffer, parameters);
}

// Covers count samples in chunks that end where the nearest delayed item falls due. With a note
// due in 100 samples and a count of 256, it defers 100, starts the note, then defers the other
// 156.
void VoiceEngine::renderRange (juce::AudioBuffer<float>& buffer,
                               int start,
                               int count,
                               const VoiceRenderParameters& parameters) noexcept
{
    while (count > 0)
    {
        // With nothing waiting, the maximum stays and the chunk is the whole count. An item with
        // delay 0 gives an empty chunk: it is handled before another sample passes, and the next
        // turn of the loop moves on.
        auto nearest = std::numeric_limits<std::uint64_t>::max();

        if (activePendingNotes > 0)
            for (int i = 0; i < numPendingNoteSlots; ++i)
                if (pendingNotes[i].active)
                    nearest = std::min (nearest, pendingNotes[i].delay);

        if (activeEvents > 0)
            for (int i = 0; i < numEventSlots; ++i)
                if (events[i].active)
                    nearest = std::min (nearest, events[i].delay);

        const auto chunk = std::min (nearest, static_cast<std::uint64_t> (count));

        if (chunk > 0)
        {
            const auto length = static_cast<int> (chunk);
            deferRange (buffer, start, length, parameters);

            // The ramps move on only after deferRange has read their ratios for this chunk, since
            // ratioAt counts from the ramp's present position.
            for (auto& ramp : pitchBendRamps)
                ramp.advance (length);

            // The chunk is no longer than the smallest delay, so these unsigned delays reach 0 but
            // cannot wrap below it.
            if (activePendingNotes > 0)
                for (int i = 0; i < numPendingNoteSlots; ++i)
                    if (pendingNotes[i].active)
                        pendingNotes[i].delay -= chunk;

            if (activeEvents > 0)
                for (int i = 0; i < numEventSlots; ++i)
                    if (events[i].active)
                        events[i].delay -= chunk;

            start += length;
            count -= length;
        }

        // A delayed item falls due here: the voices it may touch must be current.
        if (nearest == chunk)
            renderDeferredRange (buffer, parameters);

        // Notes start before events apply, so a note-off due on the same sample finds a voice to
        // release rather than a pending note to cancel. An item due exactly at the end of the
        // range is handled here too, before the MIDI message at that position.
        startDuePendingNotes (parameters);
        applyDueEvents();
    }
}

// Appends a range to the deferred one. Ranges arrive in order and without gaps, so a start and a
// length describe them together. With a capacity of 512 and 400 samples deferred, 200 more would
// make 600: the 400 are rendered first and the 200 begin a new deferred range.
void VoiceEngine::deferRange (juce::AudioBuffer<float>& buffer,
                              int start,
                              int count,
                              const VoiceRenderParameters& parameters) noexcept
{
    if (deferredLength + count > deferralCapacity)
    {
        renderDeferredRange (buffer, parameters);

        if (count > deferralCapacity)
        {
            // Too long for the ratio lists, so the voices read the ramps directly. The earlier
            // deferred samples have been rendered just above, which keeps time in order.
            for (int i = 0; i < voicesInUse; ++i)
            {
                auto& voice = voices[i];

                if (voice.isActive())
                    voice.render (buffer, start, count, parameters, rampOf (voice.getChannel()), settingsUnchanged());
            }

            blockStarting = false;
            return;
        }
    }

    if (deferredLength == 0)
        deferredStart = start;

    // Each channel stays on a single constant ratio for as long as possible and changes to a list
    // of ratios only when its bend moves within the deferred range.
    for (size_t channel = 0; channel < deferredBends.size(); ++channel)
    {
        const auto& ramp = pitchBendRamps[channel];
        auto& bend = deferredBends[channel];

        if (!bend.varying)
        {
            // A settled ramp whose ratio all deferred samples share needs no list of ratios.
            if (ramp.remainingSamples <= 0 && (deferredLength == 0 || ramp.targetRatio == bend.constant))
            {
                bend.constant = ramp.targetRatio;
                continue;
            }

            // The samples deferred so far shared one ratio, so the list is filled with it up to
            // where this range begins. With nothing deferred yet, this fills nothing.
            std::fill_n (bend.ratios.begin(), deferredLength, bend.constant);
            bend.varying = true;
        }

        auto* ratios = bend.ratios.data() + deferredLength;

        // Once a channel has a list, a settled ramp is written out sample by sample too, until the
        // range has been rendered.
        for (int i = 0; i < count; ++i)
            ratios[i] = ramp.ratioAt (i);
    }

    deferredLength += count;
}

// Must run before anything alters a voice, because the voices still stand at deferredStart while
// the ramps and delays have already moved on.
void VoiceEngine::renderDeferredRange (juce::AudioBuffer<float>& buffer,
                                       const VoiceRenderParameters& parameters) noexcept
{
    if (deferredLength == 0)
        return;

    // The voices that filter their signal hand the filter work over, a few at a time; every
    // voice's samples still reach the buffer in the order of the voices.
    const auto canHandOff = deferredLength <= filterHandOffs[0].capacity;
    auto waiting = 0;
    auto lastSounding = -1;

    for (int i = 0; i < voicesInUse; ++i)
    {
        auto& voice = voices[i];

        if (!voice.isActive())
            continue;

        lastSounding = i;

        // Looks up the bend by the voice's channel, using the same index as rampOf, so the ratios
        // are those recorded for that channel in deferRange.
        const auto& bend =
            deferredBends[static_cast<std::size_t> (std::clamp (voice.getChannel(), 1, auditionChannel) - 1)];
        const SamplerVoice::BendRatios ratios{ bend.varying ? bend.ratios.data() : nullptr, bend.constant };

        if (canHandOff && voice.filtersItsSignal (parameters))
        {
            voice.render (buffer,
                          deferredStart,
                          deferredLength,
                          parameters,
                          ratios,
                          settingsUnchanged(),
                          filterHandOffOrder[static_cast<std::size_t> (waiting)]);

            // A full batch is filtered at once, which frees the hand-off slots for the voices that
            // follow.
            if (++waiting == SamplerVoice::maximumHandOffs)
            {
                SamplerVoice::filterHandedOff (filterHandOffOrder.data(), waiting);
                waiting = 0;
            }

            continue;
        }

        // This voice writes straight to the buffer, so the earlier voices that still wait for
        // their filter must be added first.
        if (waiting > 0)
            SamplerVoice::filterHandedOff (filterHandOffOrder.data(), waiting);

        waiting = 0;
        voice.render (buffer, deferredStart, deferredLength, parameters, ratios, settingsUnchanged());
    }

    // The last batch may be only partly filled.
    if (waiting > 0)
        SamplerVoice::filterHandedOff (filterHandOffOrder.data(), waiting);

    // Voices that ended in this render are passed over until the next one sees them silent.
    voicesInUse = lastSounding + 1;
    blockStarting = false;
    deferredLength = 0;

    for (auto& bend : deferredBends)
        bend.varying = false;
}

//==============================================================================
std::uint64_t VoiceEngine::earlyCutoffDelay (const VoiceRenderParameters& parameters, double rate) noexcept
{
    // Both switches must be on. The delay makes room for a repeated note's old voice to fade
    // before the new one starts.
    if (!(parameters.retriggerCutoffEnabled && parameters.earlyCutoffEnabled))
        return 0;

    return millisecondsToSamples (parameters.earlyCutoffMs, 1000.0f, rate);
}

// The total wait from key press to sound: at 48000 Hz, a 5 ms trigger delay and a 10 ms early
// cutoff give 240 + 480 = 720 samples.
std::uint64_t VoiceEngine::getNoteStartDelay (const VoiceRenderParameters& parameters, double rate) noexcept
{
    return millisecondsToSamples (parameters.triggerDelayMs, 20000.0f, rate) + earlyCutoffDelay (parameters, rate);
}

// Channels outside the range use the nearest valid ramp, so the index stays within the array.
PitchBendRamp& VoiceEngine::rampOf (int channel) noexcept
{
    return pitchBendRamps[static_cast<std::size_t> (std::clamp (channel, 1, auditionChannel) - 1)];
}

const PitchBendRamp& VoiceEngine::getPitchBendRamp (int channel) const noexcept
{
    return pitchBendRamps[static_cast<std::size_t> (std::clamp (channel, 1, auditionChannel) - 1)];
}

bool VoiceEngine::isSustainPedalDown (int channel) const noexcept
{
    return sustainPedals[static_cast<std::size_t> (std::clamp (channel, 1, numMidiChannels) - 1)];
}

// Aims the ramp at the ratio for a 14-bit wheel value. A repeated value returns early, so a glide
// under way is not started again.
void VoiceEngine::moveRampTo (PitchBendRamp& ramp, int value) noexcept
{
    if (value == ramp.lastValue)
        return;

    // Plus or minus two semitones; the upper half of the wheel has one step fewer.
    const auto offset = static_cast<double> (value - PitchBendRamp::centreValue);
    // Dividing by 6 turns full travel into a sixth of an octave, which is two semitones. Value
    // 16383 gives 8191 / 8191 / 6, a ratio of about 1.1225; value 0 gives about 0.8909.
    const auto target = std::exp2 (offset / (value < PitchBendRamp::centreValue ? 8192.0 : 8191.0) / 6.0);
    ramp.lastValue = value;
    // The glide lasts 240 samples at 48000 Hz, and at least one sample at very low rates.
    ramp.rampTo (target, static_cast<std::int32_t> (std::max (1.0, std::round (pitchWheelRampSeconds * sampleRate))));
}

void VoiceEngine::moveRampToCentre (PitchBendRamp& ramp) noexcept { moveRampTo (ramp, PitchBendRamp::centreValue); }

// Tells process whether the deferred samples must be rendered before a message is handled. It has
// to stay in step with handleMidi: a message that changes voices there but returns false here
// would act too early, on samples that came before it.
bool VoiceEngine::touchesVoices (const juce::uint8* data, int numBytes) noexcept
{
    // What handleMidi does with a message other than a pitch-wheel move, or nothing at all.
    if (numBytes < 1 || data[0] < 0x80 || data[0] >= 0xf0)
        return false;

    const auto type = data[0] & 0xf0;

    if (type == 0x80 || type == 0x90)
        return true;

    if (type != 0xb0)
        return false;

    // The controllers are sustain pedal, all sound off, reset all controllers and all notes off.
    const auto controller = numBytes > 1 ? static_cast<int> (data[1] & 0x7f) : 0;
    return controller == 64 || controller == 120 || controller == 121 || controller == 123;
}

void VoiceEngine::handleMidi (const juce::uint8* data, int numBytes, const VoiceRenderParameters& parameters) noexcept
{
    // Raw bytes rather than juce::MidiMessage, which would allocate for long system messages.
    if (numBytes < 1 || data[0] < 0x80 || data[0] >= 0xf0)
        return;

    const auto type = data[0] & 0xf0;
    const auto channel = (data[0] & 0x0f) + 1;
    // Absent data bytes read as 0, so a note-on cut short after its key number acts as a note-off.
    const auto first = numBytes > 1 ? static_cast<int> (data[1] & 0x7f) : 0;
    const auto second = numBytes > 2 ? static_cast<int> (data[2] & 0x7f) : 0;
    const auto earlyCutoff = earlyCutoffDelay (parameters, sampleRate);

    switch (type)
    {
        case 0xe0:
        {
            // The low seven bits come first: bytes 0 and 64 give 64 << 7 = 8192, the centre.
            const auto value = std::clamp (first | (second << 7), 0, pitchWheelMaximum);
            moveRampTo (rampOf (channel), value);

            // Audition notes follow the wheel of channel 1, though they have a ramp of their own.
            if (channel == 1)
                moveRampTo (rampOf (auditionChannel), value);

            return;
        }

        case 0x90:
            // A note-on with velocity 0 is a note-off by the MIDI standard and falls through to
            // that case.
            if (second > 0)
            {
                noteOn (channel, first, static_cast<float> (second) / 127.0f, parameters);
                return;
            }

            [[fallthrough]];

        case 0x80:
            // Note-offs wait as long as the early cutoff delays note-ons; applied at once, they
            // would shorten each note by that time.
            if (earlyCutoff > 0)
                delayedNoteOff (channel, first, earlyCutoff);
            else
                noteOff (channel, first, true);

            return;

        case 0xb0:
            break;

        default:
            return;
    }

    switch (first)
    {
        case 121: // reset all controllers
            moveRampToCentre (rampOf (channel));

            if (channel == 1)
                moveRampToCentre (rampOf (auditionChannel));

            // A pedal change still waiting behind the early cutoff must not press the pedal again.
            for (int i = 0; i < numEventSlots; ++i)
            {
                auto& event = events[i];

                if (event.active && event.kind == EventKind::pedal && event.channel == channel)
                {
                    event.active = false;
                    --activeEvents;
                }
            }

            // Lifting the pedal also releases the notes that only the pedal was holding.
            setSustainPedal (channel, false);
            return;

        case 64:
            if (earlyCutoff == 0)
            {
                setSustainPedal (channel, second >= 64);
                return;
            }

            // Pedal changes wait as long as note-offs do, so their order is kept. The target
            // serial is 0 because a pedal event acts on a channel, not on a note.
            if (!storeEvent ({ earlyCutoff, 0, ++eventSequence, channel, EventKind::pedal, second >= 64, true }))
                overflowEvents();

            return;

        case 123:
            // The voices enter their release, whereas controller 120 below silences them at once.
            allNotesOffForChannel (channel, true);
            return;

        case 120:
            allNotesOffForChannel (channel, false);
            return;

        default:
            return;
    }
}

//==============================================================================
void VoiceEngine::noteOn (int channel, int note, float velocity, const VoiceRenderParameters& parameters) noexcept
{
    if (bank == nullptr)
        return;

    const auto clampedVelocity = velocity > 0.0f ? std::min (velocity, 1.0f) : 0.0f;
    // Velocity 0.5 gives 63.5, which rounds to the even 64; the floor of 1 keeps very soft notes
    // within the range of real note-on velocities.
    const auto lookupVelocity = std::max (1, static_cast<int> (std::nearbyint (127.0f * clampedVelocity)));
    const auto* region = bank->findRegion (note, lookupVelocity);

    if (region == nullptr)
        return;

    // The old note begins to fade at the key press, not when the delayed new note starts.
    if (parameters.retriggerCutoffEnabled)
        cutOffRepeatedNote (channel, note, parameters);

    // Serials rise with each accepted note, so a smaller serial means an older note.
    const auto serial = ++noteSerial;
    const auto delay = getNoteStartDelay (parameters, sampleRate);

    if (delay == 0)
    {
        startVoiceNow (*bank, *region, channel, note, serial, velocity, parameters);
        return;
    }

    PendingNote* slot = nullptr;

    for (int i = 0; i < numPendingNoteSlots && slot == nullptr; ++i)
        if (!pendingNotes[i].active)
            slot = &pendingNotes[i];

    if (slot == nullptr)
    {
        // A full store gives up the oldest delayed note.
        slot = &pendingNotes[0];

        for (int i = 1; i < numPendingNoteSlots; ++i)
            if (pendingNotes[i].serial < slot->serial)
                slot = &pendingNotes[i];

        // Cancelling first returns the old note's lease and count, which overwriting the slot
        // would lose.
        cancelPendingNote (*slot);
    }

    // The waiting note has a lease of its own because setBank may exchange the engine's bank
    // before the note is due.
    bank->leaseCount.fetch_add (1);
    *slot = {
        bank, region, delay, serial, velocity, std::clamp (channel, 1, auditionChannel), note, true, true, false
    };
    ++activePendingNotes;
}

// Picks a free voice first, then the quietest one on its way out, and last the oldest. Only voices
// below voiceLimit are considered.
SamplerVoice& VoiceEngine::chooseVoice() noexcept
{
    // The voice handed out is about to sound: the loops over the sounding voices must reach it.
    const auto claim = [this] (SamplerVoice& voice) -> SamplerVoice&
    {
        // The pointer difference is the voice's index, so choosing voice 5 raises voicesInUse to
        // at least 6.
        voicesInUse = std::max (voicesInUse, static_cast<int> (&voice - voices.get()) + 1);
        return voice;
    };

    for (int i = 0; i < voiceLimit; ++i)
        if (!voices[i].isActive())
            return claim (voices[i]);

    // No voice is free: look for one that is already fading, releasing or has its gate closed,
    // where an early end is least noticeable.
    SamplerVoice* quietest = nullptr;
    auto quietestLevel = std::numeric_limits<float>::infinity();

    for (int i = 0; i < voiceLimit; ++i)
    {
        auto& voice = voices[i];

        if (voice.isRetriggerFading() || voice.isAmplitudeReleasing() || !voice.isGateOpen())
        {
            // Loudness is judged by envelope, fade and velocity together; when two are equal, the
            // lower index wins.
            const auto level = voice.getAmplitudeEnvelope().getLevel() * voice.getFadeGain() * voice.getVelocityGain();

            if (quietest == nullptr || level < quietestLevel)
            {
                quietest = &voice;
                quietestLevel = level;
            }
        }
    }

    if (quietest != nullptr)
        return claim (*quietest);

    // The voices left are all still playing in full, so the one with the smallest serial gives
    // way.
    auto* oldest = &voices[0];

    for (int i = 1; i < voiceLimit; ++i)
        if (voices[i].getStartSerial() < oldest->getStartSerial())
            oldest = &voices[i];

    return claim (*oldest);
}

void VoiceEngine::startVoiceNow (SampleBank& noteBank,
                                 const SampleRegion& region,
                                 int channel,
                                 int note,
                                 std::uint64_t serial,
                                 float velocity,
                                 const VoiceRenderParameters& parameters) noexcept
{
    chooseVoice().start (noteBank, region, channel, note, velocity, serial, parameters);
}

// Turns pending notes whose delay has reached 0 into voices and passes on what happened to their
// keys while they waited.
void VoiceEngine::startDuePendingNotes (const VoiceRenderParameters& parameters) noexcept
{
    if (activePendingNotes == 0)
        return;

    for (int i = 0; i < numPendingNoteSlots; ++i)
    {
        auto& pending = pendingNotes[i];

        if (!pending.active || pending.delay != 0)
            continue;

        pending.active = false;
        --activePendingNotes;

        auto& voice = chooseVoice();
        voice.start (*pending.bank,
                     *pending.region,
                     pending.channel,
                     pending.note,
                     pending.velocity,
                     pending.serial,
                     parameters);

        // Key and pedal state are passed on only if the voice really took up this note.
        if (voice.isActive() && voice.getStartSerial() == pending.serial)
        {
            // The key went up while the note waited; its delayed note-off or the pedal decides
            // when the sound ends.
            if (!pending.keyHeld)
                voice.releaseKey();

            if (pending.sustainedByPedal)
                voice.holdByPedal();
        }

        // The voice holds a lease of its own now.
        pending.bank->releaseFromRealtimeUse();
        pending.bank = nullptr;
    }
}

// Drops a waiting note and returns its lease. A second call does nothing, so the count and the
// lease cannot be given back twice.
void VoiceEngine::cancelPendingNote (PendingNote& pending) noexcept
{
    if (!pending.active)
        return;

    pending.active = false;
    --activePendingNotes;

    if (pending.bank != nullptr)
        pending.bank->releaseFromRealtimeUse();

    pending.bank = nullptr;
}

//==============================================================================
SamplerVoice* VoiceEngine::findHeldVoice (int channel, int note) noexcept
{
    SamplerVoice* found = nullptr;

    for (int i = 0; i < voicesInUse; ++i)
    {
        auto& voice = voices[i];

        if (voice.isActive() && voice.isKeyHeld() && voice.getChannel() == channel && voice.getNote() == note
            && (found == nullptr || voice.getStartSerial() < found->getStartSerial()))
            found = &voice;
    }

    return found;
}

// Applies the same oldest-first rule to waiting notes, so the caller can compare the two results
// by serial.
VoiceEngine::PendingNote* VoiceEngine::findHeldPendingNote (int channel, int note) noexcept
{
    PendingNote* found = nullptr;

    if (activePendingNotes == 0)
        return found;

    for (int i = 0; i < numPendingNoteSlots; ++i)
    {
        auto& pending = pendingNotes[i];

        if (pending.active && pending.keyHeld && pending.channel == channel && pending.note == note
            && (found == nullptr || pending.serial < found->serial))
            found = &pending;
    }

    return found;
}

// Returns null once the note has ended or its voice has been given to another note, so a late
// event cannot touch the wrong one.
SamplerVoice* VoiceEngine::findVoiceBySerial (std::uint64_t serial) noexcept
{
    for (int i = 0; i < voicesInUse; ++i)
        if (voices[i].isActive() && voices[i].getStartSerial() == serial)
            return &voices[i];

    return nullptr;
}

VoiceEngine::PendingNote* VoiceEngine::findPendingNoteBySerial (std::uint64_t serial) noexcept
{
    for (int i = 0; i < numPendingNoteSlots; ++i)
        if (pendingNotes[i].active && pendingNotes[i].serial == serial)
            return &pendingNotes[i];

    return nullptr;
}

// Ends the older of the matching voice and the matching pending note. A soft note-off respects the
// pedal; one that is not soft ignores it and silences the voice at once.
void VoiceEngine::noteOff (int channel, int note, bool soft) noexcept
{
    const auto pedalDown =
        channel >= 1 && channel <= numMidiChannels && sustainPedals[static_cast<std::size_t> (channel - 1)];
    const auto releaseNow = !(soft && pedalDown);
    auto* voice = findHeldVoice (channel, note);
    auto* pending = findHeldPendingNote (channel, note);

    if (pending != nullptr && (voice == nullptr || pending->serial < voice->getStartSerial()))
    {
        pending->keyHeld = false;

        // A key released before its note was due cancels the note, which then never sounds, unless
        // the pedal keeps it.
        if (releaseNow)
            cancelPendingNote (*pending);
        else
            pending->sustainedByPedal = true;

        return;
    }

    if (voice == nullptr)
        return;

    if (!releaseNow)
        voice->holdByPedal();
    else if (soft)
        voice->release();
    else
        voice->reset();
}

// Settles now which note the key release belongs to and leaves the ending itself to applyEvent.
void VoiceEngine::delayedNoteOff (int channel, int note, std::uint64_t delayInSamples) noexcept
{
    auto* voice = findHeldVoice (channel, note);
    auto* pending = findHeldPendingNote (channel, note);
    std::uint64_t target = 0;

    if (pending != nullptr && (voice == nullptr || pending->serial < voice->getStartSerial()))
    {
        // Marking the key as up straight away makes a second note-off for the same key find the
        // next note, not this one again.
        pending->keyHeld = false;
        // A serial is stored rather than a pointer because the note may have become a voice by the
        // time the event is due.
        target = pending->serial;
    }
    else if (voice != nullptr)
    {
        voice->releaseKey();
        target = voice->getStartSerial();
    }
    else
    {
        return;
    }

    if (!storeEvent ({ delayInSamples, target, ++eventSequence, channel, EventKind::noteOff, false, true }))
        overflowEvents();
}

// Uses the first free slot, so slot order says nothing about time; the sequence number carries the
// order. Returns false when the store is full.
bool VoiceEngine::storeEvent (const DelayedEvent& event) noexcept
{
    for (int i = 0; i < numEventSlots; ++i)
    {
        if (!events[i].active)
        {
            events[i] = event;
            ++activeEvents;
            return true;
        }
    }

    return false;
}

// allNotesOff also empties the event store, so the event that did not fit is no longer needed;
// lifting the pedals keeps a lost pedal-up from holding later notes.
void VoiceEngine::overflowEvents() noexcept
{
    // Rather than lose a note-off, let everything go.
    allNotesOff (true);
    liftAllPedals();
}

// Applies due events in order of arrival. For a pedal-down and a note-off due on the same sample,
// that order decides whether the note is held or released.
void VoiceEngine::applyDueEvents() noexcept
{
    while (activeEvents > 0)
    {
        DelayedEvent* next = nullptr;

        for (int i = 0; i < numEventSlots; ++i)
        {
            auto& event = events[i];

            if (event.active && event.delay == 0 && (next == nullptr || event.sequence < next->sequence))
                next = &event;
        }

        if (next == nullptr)
            return;

        next->active = false;
        --activeEvents;
        // The slot is already marked free but can still be read, since nothing applyEvent calls
        // stores a new event.
        applyEvent (*next);
    }
}

void VoiceEngine::applyEvent (const DelayedEvent& event) noexcept
{
    if (event.kind == EventKind::pedal)
    {
        setSustainPedal (event.channel, event.pedalDown);
        return;
    }

    // The pedal counts as it stands when the event is due, not when the key was released.
    const auto pedalDown = event.channel >= 1 && event.channel <= numMidiChannels
                           && sustainPedals[static_cast<std::size_t> (event.channel - 1)];

    if (auto* voice = findVoiceBySerial (event.targetSerial))
    {
        if (pedalDown)
            voice->holdByPedal();
        else
            voice->release();
    }
    else if (auto* pending = findPendingNoteBySerial (event.targetSerial))
    {
        // The note has not started yet: it is marked for startDuePendingNotes to hold, or dropped
        // if the pedal is up.
        if (pedalDown)
            pending->sustainedByPedal = true;
        else
            cancelPendingNote (*pending);
    }
}

void VoiceEngine::setSustainPedal (int channel, bool down) noexcept
{
    const auto pedalChannel = std::clamp (channel, 1, numMidiChannels);
    auto& pedal = sustainPedals[static_cast<std::size_t> (pedalChannel - 1)];
    const auto wasDown = pedal;
    pedal = down;

    // Only a change from down to up releases notes, so repeated pedal messages have no effect on
    // them.
    if (!wasDown || down)
        return;

    for (int i = 0; i < voicesInUse; ++i)
    {
        auto& voice = voices[i];

        // Voices whose keys are still down are not marked as sustained and play on.
        if (voice.isActive() && voice.getChannel() == pedalChannel && voice.isSustainedByPedal())
            voice.release();
    }

    for (int i = 0; i < numPendingNoteSlots; ++i)
    {
        auto& pending = pendingNotes[i];

        if (pending.active && pending.channel == pedalChannel && pending.sustainedByPedal)
            cancelPendingNote (pending);
    }
}

void VoiceEngine::liftAllPedals() noexcept
{
    for (int channel = 1; channel <= numMidiChannels; ++channel)
        setSustainPedal (channel, false);
}

// Clears the way for a repeated key: waiting copies are cancelled and sounding ones fade out.
// Note-offs still stored for cancelled copies find no matching serial and do nothing.
void VoiceEngine::cutOffRepeatedNote (int channel, int note, const VoiceRenderParameters& parameters) noexcept
{
    for (int i = 0; i < numPendingNoteSlots; ++i)
    {
        auto& pending = pendingNotes[i];

        if (pending.active && pending.channel == channel && pending.note == note)
            cancelPendingNote (pending);
    }

    const auto fadeMs = parameters.retriggerCutoffMs;

    for (int i = 0; i < voicesInUse; ++i)
    {
        auto& voice = voices[i];

        if (!voice.isActive() || voice.getChannel() != channel || voice.getNote() != note)
            continue;

        voice.clearNoteMarks();

        // A fade time of zero, below zero or NaN silences the voice immediately.
        if (!(fadeMs > 0.0f))
            voice.reset();
        else if (!voice.isRetriggerFading())
            voice.startRetriggerFade (
                static_cast<int> (std::max (
                    1.0, std::nearbyint (static_cast<double> (std::min (fadeMs, 20000.0f)) * sampleRate / 1000.0))),
                parameters.amplitudeEnvelope);
    }
}

//==============================================================================
void VoiceEngine::auditionNote (int note, int velocity, const VoiceRenderParameters& parameters) noexcept
{
    if (note < 0)
    {
        allNotesOffForChannel (auditionChannel, true);
        return;
    }

    if (note > 127)
        return;

    if (velocity > 0)
    {
        noteOn (auditionChannel, note, static_cast<float> (std::min (velocity, 127)) / 127.0f, parameters);
        return;
    }

    if (const auto earlyCutoff = earlyCutoffDelay (parameters, sampleRate); earlyCutoff > 0)
        delayedNoteOff (auditionChannel, note, earlyCutoff);
    else
        noteOff (auditionChannel, note, true);
}

// Channel 0 stands for every channel, which is unambiguous because channels count from 1.
void VoiceEngine::dropEventsAndPendingNotes (int channel) noexcept
{
    for (int i = 0; i < numEventSlots; ++i)
    {
        auto& event = events[i];

        if (event.active && (channel == 0 || event.channel == channel))
        {
            event.active = false;
            --activeEvents;
        }
    }

    for (int i = 0; i < numPendingNoteSlots; ++i)
    {
        auto& pending = pendingNotes[i];

        if (pending.active && (channel == 0 || pending.channel == channel))
            cancelPendingNote (pending);
    }
}

// Lets sounding notes finish with the outgoing settings while new notes use the next ones. Waiting
// notes are dropped, as they would start with the wrong settings.
void VoiceEngine::releaseForPresetChange (const VoiceRenderParameters& outgoingParameters) noexcept
{
    dropEventsAndPendingNotes (0);
    // The flags are cleared directly because the loop below releases the voices the pedals held.
    sustainPedals.fill (false);

    for (int i = 0; i < voicesInUse; ++i)
    {
        auto& voice = voices[i];

        // A voice with its own parameters keeps them; freezing it again would give it the settings
        // of a later preset.
        if (!voice.isActive() || voice.usesOwnParameters())
            continue;

        // Freezing comes before the release, so the release begins with the outgoing settings.
        voice.freezeParameters (outgoingParameters);

        if (voice.isKeyHeld() || voice.isGateOpen() || voice.isSustainedByPedal())
            voice.release();
    }
}

// Releases or silences the voices, then empties both stores so that no waiting note starts
// afterwards. The pedal flags stay as they are.
void VoiceEngine::allNotesOff (bool release) noexcept
{
    for (int i = 0; i < voicesInUse; ++i)
    {
        if (!voices[i].isActive())
            continue;

        if (release)
            voices[i].release();
        else
            voices[i].reset();
    }

    dropEventsAndPendingNotes (0);
}

void VoiceEngine::allNotesOffForChannel (int channel, bool release) noexcept
{
    for (int i = 0; i < voicesInUse; ++i)
    {
        auto& voice = voices[i];

        if (!voice.isActive() || voice.getChannel() != channel)
            continue;

        if (release)
            voice.release();
        else
            voice.reset();
    }

    dropEventsAndPendingNotes (channel);
}

//==============================================================================
float VoiceEngine::channelEnvelopeLevel (int channel, bool includeAudition) const noexcept
{
    auto sum = 0.0f;

    for (int i = 0; i < voicesInUse; ++i)
    {
        const auto& voice = voices[i];

        if (voice.isActive()
            && (voice.getChannel() == channel || (includeAudition && voice.getChannel() == auditionChannel)))
            sum += voice.getAmplitudeEnvelope().getLevel() * voice.getVelocityGain() * voice.getKeyGain();
    }

    return sum;
}

// Counts waiting notes plus the voices that chooseVoice would take only as its last resort.
int VoiceEngine::getProtectedVoiceCount() const noexcept
{
    auto count = activePendingNotes;

    for (int i = 0; i < voicesInUse; ++i)
    {
        const auto& voice = voices[i];

        if (voice.isActive() && !voice.isRetriggerFading() && voice.isGateOpen() && !voice.isAmplitudeReleasing())
            ++count;
    }

    return count;
}

int VoiceEngine::getActiveVoiceCount() const noexcept
{
    auto count = 0;

    // voicesInUse is an upper bound with possible gaps below it, so each voice has to be asked.
    for (int i = 0; i < voicesInUse; ++i)
        if (voices[i].isActive())
            ++count;

    return count;
}

// Lists the sounding voices for display. With append, entries follow those already in the frame,
// and tag marks which ones came from this call.
void VoiceEngine::fillVisualState (VoiceTraceFrame& frame,
                                   const VoiceRenderParameters& parameters,
                                   bool append,
                                   std::uint64_t tag) const noexcept
{
    if (!append)
        frame.count = 0;

    // The count is used as an array index below, so a value from the caller is first brought into
    // range. Once the frame is full, further voices are left out.
    frame.count = std::clamp (frame.count, 0, VoiceTraceFrame::capacity);

    for (int i = 0; i < voicesInUse && frame.count < VoiceTraceFrame::capacity; ++i)
    {
        const auto& voice = voices[i];

        if (!voice.isActive() || voice.hasSampleEnded())
            continue;

        auto entry = voice.visualState (parameters);
        // The tag is merged bit by bit, so it should use bits that the voice ids leave clear.
        entry.voiceId |= tag;
        frame.entries[static_cast<std::size_t> (frame.count++)] = entry;
    }
}
} // namespace zep
