#pragma once

#include "engine/ParameterEnumerations.h"
#include "engine/SampleLoop.h"
#include "engine/SourcePlaybackProjection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

namespace zep
{
/** Bank-wide attenuation of low keys and a high-pass that every voice of the bank applies. */
struct KeyResponse
{
    /** Notes below referenceMidi lose (referenceMidi - note) / 12 * this many dB; 0..24. */
    float lowKeyDbPerOctave = 0.0f;
    std::int32_t referenceMidi = 60;
    /** Corner of the one-pole high-pass in Hz, 0..2000; 0 switches it off. */
    float highPassHz = 0.0f;
};

/** One stretch of a sample whose playback rate glides from rateStartHz to rateEndHz. */
struct RateSegment
{
    double storedStartFrame = 0.0;
    double storedEndFrame = 0.0;
    double rateStartHz = 0.0;
    double rateEndHz = 0.0;
    /** Where the stretch began, and how long it was, in the recording as captured. */
    double originalStartFrame = 0.0;
    double originalFrameCount = 0.0;
    /** When set, the two rates multiply the sample's sourceSampleRate instead of being in Hz. */
    bool multiplierMode = false;
};

/** One sample of a bank: PCM of its own, or a projection that rebuilds it from a master sample. */
struct SampleAsset
{
    juce::String id;
    double sourceSampleRate = 44100.0;
    std::int32_t rootMidiNote = 60;
    /** 8, 16, 24 or 32: the resolution the PCM was stored at. */
    std::int32_t storageBitDepth = 16;
    /** Channel 0 (mono or left) and channel 1 (right); empty for a projected sample. */
    std::array<std::vector<float>, 2> channelData;
    std::int32_t numChannels = 1;
    SampleLoop loop;
    /** Null for a plain sample. May be shared by several samples and by copies of the bank. */
    std::shared_ptr<SourcePlaybackProjection> projection;
    /** In stored-frame order; empty for a sample played at a constant rate. */
    std::vector<RateSegment> rateSegments;
    /** The sample was cut at its loop end, so reads may wrap into the loop. */
    bool loopPreparedForRealtime = false;

    /** The projection's frame count for a projected sample, else the length of channel 0. */
    std::int64_t getFrameCount() const noexcept;
};

/** Maps a key and velocity range to a sample, with the region's tuning, gain and multipliers of
    the envelopes and the filter.
*/
struct SampleRegion
{
    std::int32_t keyLow = 0;
    std::int32_t keyHigh = 127;
    /** Velocity 0 never matches. */
    std::int32_t velocityLow = 1;
    std::int32_t velocityHigh = 127;
    std::int32_t sampleIndex = 0;
    /** Sample played when the key is released; -1 for none. */
    std::int32_t releaseSampleIndex = -1;
    std::int32_t coarseTuneSemitones = 0;
    float tuneCents = 0.0f;
    float gainDb = 0.0f;
    float volumeEnvelopeAttackMultiplier = 1.0f;
    float volumeEnvelopeDecayMultiplier = 1.0f;
    float volumeEnvelopeSustainMultiplier = 1.0f;
    float volumeEnvelopeReleaseMultiplier = 1.0f;
    float filterEnvelopeAttackMultiplier = 1.0f;
    float filterEnvelopeDecayMultiplier = 1.0f;
    float filterEnvelopeSustainMultiplier = 1.0f;
    float filterEnvelopeReleaseMultiplier = 1.0f;
    float filterCutoffMultiplier = 1.0f;
    float filterEnvelopeDepthMultiplier = 1.0f;
    float filterResonanceMultiplier = 1.0f;
};

static_assert (sizeof (SampleRegion) == 80);

/** Polled by long checks; returns true to abandon the work. */
using CancellationTest = bool (*) (void* context) noexcept;

/** Where a bank stands in the repository's hand-over to the audio thread. Commit and discard
    change it by compare-exchange, so that a second commit or a stray discard is refused instead
    of upsetting the lease counts.
*/
enum class SampleBankStagingState : std::int32_t
{
    notStaged = 0,
    staged = 1,
    committed = 2,
    discarded = 3
};

/** The decoded, in-memory form of one keyboard's recordings: samples, key/velocity regions and
    bank-wide settings.

    Codecs and recipes build it on the message or loader thread; prepareForRealtime checks every
    limit and builds the note/velocity lookup; then the SampleBankRepository owns it and the audio
    thread reads it under counted leases, changing nothing but leaseCount.

    A copy shares the projections, starts without leases and is not prepared: it must be prepared
    again before it is handed to a repository.
*/
class SampleBank
{
public:
    static constexpr std::int32_t maximumIdBytes = 256;
    static constexpr std::int32_t maximumDisplayNameBytes = 1024;
    static constexpr std::int32_t maximumSamples = 131072;
    static constexpr std::int32_t maximumRegions = 4096;
    static constexpr std::int32_t maximumRateSegments = 4096;
    static constexpr std::int32_t lookupSize = 128 * 128;
    static constexpr const char* silentBankId = "unassigned.silent";

    SampleBank();
    SampleBank (const SampleBank& other);
    SampleBank& operator= (const SampleBank&) = delete;

    //==============================================================================
    /** Checks every limit of the bank in a fixed order. On failure returns false with the first
        problem in error; on success clears error. isCancelled (with its context) may be null.
    */
    bool validate (juce::String& error, CancellationTest isCancelled = nullptr, void* cancelContext = nullptr) const;

    /** Validates, cuts looped samples at their loop end and builds the region lookup. Clears
        preparedForRealtime first and sets it only on success. A sample that projections read
        from keeps its frames past its loop end; a trimmed projection is copied, never changed
        in place, since other samples and other copies of the bank may share it.
    */
    bool
        prepareForRealtime (juce::String& error, CancellationTest isCancelled = nullptr, void* cancelContext = nullptr);

    /** The region that plays a note at a velocity (both 0..127), or null. One table read on a
        prepared bank; a scan otherwise. Allocation-free.
    */
    const SampleRegion* findRegion (int note, int velocity) const noexcept;

    /** Bytes of decoded PCM held; empty when the sum overflows. */
    std::optional<std::uint64_t> getDecodedByteSize() const noexcept;

    /** The estimate of memory the bank keeps resident, as the repository's budget counts it;
        empty when the sum overflows.
    */
    std::optional<std::uint64_t> getResidentByteSize() const noexcept;

    /** Gives back one real-time lease. Callable from any thread; lock-free. */
    void releaseFromRealtimeUse() noexcept;

    //==============================================================================
    juce::String bankId;
    juce::String displayName;
    AmplitudeEnvelopeModel amplitudeEnvelopeModel = AmplitudeEnvelopeModel::standard;
    KeyResponse keyResponse;
    std::vector<SampleAsset> samples;
    /** Their order decides ties in the lookup. */
    std::vector<SampleRegion> regions;
    /** Outstanding leases: one for the repository while staged or active, one per real-time holder. */
    std::atomic<std::int32_t> leaseCount{ 0 };
    /** Region index per note * 128 + velocity, or -1; valid only while preparedForRealtime. */
    std::array<std::int32_t, lookupSize> regionLookup;
    bool preparedForRealtime = false;
    /** Extra tail the bank adds to the processor's tail length. */
    double tailSeconds = 0.0;
    /** Kept by the SampleBankRepository. */
    std::atomic<SampleBankStagingState> stagingState{ SampleBankStagingState::notStaged };
};

/** The placeholder bank used while no bank is loaded: no samples, no regions, already prepared. */
std::unique_ptr<SampleBank> createSilentSampleBank();
} // namespace zep
