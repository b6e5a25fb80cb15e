#pragma once

#include "engine/ParameterLayout.h"
#include "engine/PitchBendRamp.h"
#include "engine/SamplerVoice.h"

#include <array>
#include <cstdint>
#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <vector>

namespace zep
{
/** Turns MIDI and audition requests into sounding sampler voices.

    Owns 256 voices, a store of delayed note starts (note delay and early cutoff), a store of
    delayed note-offs and pedal changes, the sustain pedals of MIDI channels 1 to 16, a pitch-bend
    ramp per channel (1 to 16, plus 17 for notes auditioned from the user interface) and a lease
    on the bank that new notes use. A block is handled in ranges split at every MIDI event and
    every delayed item that falls due, so that every onset is sample-exact; the voices render
    across pitch-wheel moves in one call, with each sample's bend ratio.

    Constructed and prepared on the message thread while audio is stopped; everything else runs on
    the audio thread and neither allocates nor locks.
*/
class VoiceEngine
{
public:
    static constexpr int numPendingNoteSlots = 512;
    static constexpr int numEventSlots = 1024;
    static constexpr int numMidiChannels = 16;
    /** The channel of notes played from the user interface. */
    static constexpr int auditionChannel = 17;
    static constexpr int defaultVoiceLimit = 24;

    VoiceEngine();
    ~VoiceEngine();

    /** Takes the output rate and block size; prepares every voice and resets. Allocates. */
    void prepare (double newSampleRate, int maximumBlockSize);

    /** Silences every voice, drops every delayed item, lifts the pedals and centres the bends. */
    void reset() noexcept;

    /** Makes a bank current for new notes, taking a lease on it; null means no bank. */
    void setBank (SampleBank* newBank) noexcept;

    /** Like setBank for a bank that carries a lease its caller already took: the engine keeps
        that lease (or gives it back when the bank is already current).
    */
    void adoptBankLease (SampleBank* leasedBank) noexcept;

    /** Limits new notes to the first 1..256 voices; voices above a lowered limit are released. */
    void setVoiceLimit (int limit) noexcept;
    int getVoiceLimit() const noexcept { return voiceLimit; }

    /** Renders a block into the buffer (adding to it) and handles its MIDI. */
    void process (juce::AudioBuffer<float>& buffer,
                  const juce::MidiBuffer& midi,
                  const VoiceRenderParameters& parameters) noexcept;

    /** Plays (velocity 1..127) or releases (velocity 0) a note on the audition channel; a negative
        note releases every auditioned note.
    */
    void auditionNote (int note, int velocity, const VoiceRenderParameters& parameters) noexcept;

    /** Lets the sounding voices fade with the settings of the outgoing program while new notes
        use the new ones.
    */
    void releaseForPresetChange (const VoiceRenderParameters& outgoingParameters) noexcept;

    /** Releases (or, with release false, cuts) every voice and drops every delayed item. */
    void allNotesOff (bool release) noexcept;
    void allNotesOffForChannel (int channel, bool release) noexcept;

    //==============================================================================
    /** A note-on of a velocity 0..1. */
    void noteOn (int channel, int note, float velocity, const VoiceRenderParameters& parameters) noexcept;
    /** A note-off; a soft one lets the voice release and respects the sustain pedal. */
    void noteOff (int channel, int note, bool soft) noexcept;
    void delayedNoteOff (int channel, int note, std::uint64_t delayInSamples) noexcept;
    void setSustainPedal (int channel, bool down) noexcept;
    void cutOffRepeatedNote (int channel, int note, const VoiceRenderParameters& parameters) noexcept;
    void startVoiceNow (SampleBank& noteBank,
                        const SampleRegion& region,
                        int channel,
                        int note,
                        std::uint64_t serial,
                        float velocity,
                        const VoiceRenderParameters& parameters) noexcept;

    //==============================================================================
    /** Sum of amplitude level * velocity gain * key gain over the sounding voices of a channel
        (and of the audition channel when asked).
    */
    float channelEnvelopeLevel (int channel, bool includeAudition) const noexcept;

    /** Voices that are held and not releasing, plus delayed notes still to start. */
    int getProtectedVoiceCount() const noexcept;

    /** Writes (or appends) one trace entry per sounding voice whose sample has not ended, with
        the tag OR-ed into each voice id.
    */
    void fillVisualState (VoiceTraceFrame& frame,
                          const VoiceRenderParameters& parameters,
                          bool append,
                          std::uint64_t tag) const noexcept;

    /** Voices sounding now. */
    int getActiveVoiceCount() const noexcept;

    /** The samples from a note-on to the start of its voice at a rate: the note delay plus the
        early cutoff's wait. Nothing else the engine delays (note-offs, pedal changes) waits
        longer, so an offline render that waits this long after its last event hears all of it.
    */
    static std::uint64_t getNoteStartDelay (const VoiceRenderParameters& parameters, double rate) noexcept;
    const SamplerVoice& getVoice (int index) const noexcept { return voices[static_cast<std::size_t> (index)]; }
    const PitchBendRamp& getPitchBendRamp (int channel) const noexcept;
    bool isSustainPedalDown (int channel) const noexcept;
    SampleBank* getBank() const noexcept { return bank; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    //==============================================================================
    struct PendingNote
    {
        SampleBank* bank = nullptr;
        const SampleRegion* region = nullptr;
        std::uint64_t delay = 0;
        std::uint64_t serial = 0;
        float velocity = 0.0f;
        int channel = 1;
        int note = 0;
        bool active = false, keyHeld = false, sustainedByPedal = false;
    };

    enum class EventKind
    {
        noteOff,
        pedal
    };

    struct DelayedEvent
    {
        std::uint64_t delay = 0;
        std::uint64_t targetSerial = 0;
        std::uint64_t sequence = 0;
        int channel = 1;
        EventKind kind = EventKind::noteOff;
        bool pedalDown = false;
        bool active = false;
    };

    void renderRange (juce::AudioBuffer<float>& buffer,
                      int start,
                      int count,
                      const VoiceRenderParameters& parameters) noexcept;
    void deferRange (juce::AudioBuffer<float>& buffer,
                     int start,
                     int count,
                     const VoiceRenderParameters& parameters) noexcept;
    void renderDeferredRange (juce::AudioBuffer<float>& buffer, const VoiceRenderParameters& parameters) noexcept;
    static bool touchesVoices (const juce::uint8* data, int numBytes) noexcept;
    void handleMidi (const juce::uint8* data, int numBytes, const VoiceRenderParameters& parameters) noexcept;
    void startDuePendingNotes (const VoiceRenderParameters& parameters) noexcept;
    void applyDueEvents() noexcept;
    void applyEvent (const DelayedEvent& event) noexcept;
    bool storeEvent (const DelayedEvent& event) noexcept;
    SamplerVoice& chooseVoice() noexcept;
    SamplerVoice* findHeldVoice (int channel, int note) noexcept;
    PendingNote* findHeldPendingNote (int channel, int note) noexcept;
    SamplerVoice* findVoiceBySerial (std::uint64_t serial) noexcept;
    PendingNote* findPendingNoteBySerial (std::uint64_t serial) noexcept;
    void cancelPendingNote (PendingNote& pending) noexcept;
    void dropEventsAndPendingNotes (int channel) noexcept;
    void liftAllPedals() noexcept;
    void overflowEvents() noexcept;
    void moveRampToCentre (PitchBendRamp& ramp) noexcept;
    void moveRampTo (PitchBendRamp& ramp, int value) noexcept;
    static std::uint64_t earlyCutoffDelay (const VoiceRenderParameters& parameters, double rate) noexcept;
    PitchBendRamp& rampOf (int channel) noexcept;
    /** The voices already hold the envelope and filter settings of this render. */
    bool settingsUnchanged() const noexcept { return !blockStarting || parametersRepeat; }

    std::unique_ptr<SamplerVoice[]> voices;
    /** One past the last voice that may sound: every voice from here on is silent, so the loops
        over the sounding voices stop here. The voices are large and far apart; an idle engine
        need not read one of them in a block. Raised when a voice is handed out, lowered when a
        render finds the voices at the end silent.
    */
    int voicesInUse = 0;
    std::unique_ptr<PendingNote[]> pendingNotes;
    std::unique_ptr<DelayedEvent[]> events;
    int activePendingNotes = 0, activeEvents = 0;
    std::uint64_t eventSequence = 0;
    std::array<bool, numMidiChannels> sustainPedals{};
    std::array<PitchBendRamp, auditionChannel> pitchBendRamps;
    SampleBank* bank = nullptr;
    std::uint64_t noteSerial = 0;
    double sampleRate = 44100.0;
    int voiceLimit = defaultVoiceLimit;
    // No sub-range of the current block has been rendered yet.
    bool blockStarting = true;
    /** The settings of the previous block, and whether this block's are the same: then the
        voices keep the envelope and filter settings they already hold.
    */
    VoiceRenderParameters previousParameters;
    bool previousParametersValid = false, parametersRepeat = false;

    /** The voices render lazily: ranges split only by pitch-wheel moves are rendered in one call
        per voice once something needs the voices current (a note, the pedal, a delayed item, the
        end of the block). Meanwhile each channel's bend ratios for the deferred samples are kept
        here, exactly as its ramp gives them range by range.
    */
    struct DeferredBend
    {
        std::vector<double> ratios;
        double constant = 1.0;
        bool varying = false;
    };

    std::array<DeferredBend, auditionChannel> deferredBends;
    int deferredStart = 0, deferredLength = 0, deferralCapacity = 0;

    /** Several voices' filter work runs in one loop: each render call leaves its signal before the
        filter in one of these.
    */
    std::array<SamplerVoice::FilterHandOff, SamplerVoice::maximumHandOffs> filterHandOffs;
    std::array<SamplerVoice::FilterHandOff*, SamplerVoice::maximumHandOffs> filterHandOffOrder{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceEngine)
};
} // namespace zep
