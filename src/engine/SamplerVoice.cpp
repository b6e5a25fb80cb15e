/*
 * Plays one note of a sample bank: start takes a lease on the bank, picks the sample and works out
 * the note's fixed pitch and gain, and render adds the note to the output buffer until it ends.
 * Each render call first works out envelopes, fade, LFO and sometimes interpolation kernels for up
 * to 32 samples, then runs a signal loop over them that reads, scales, filters and mixes. The loop
 * works on local copies of position and filter state, written back at the end of the call. When
 * the filter step is handed off, filterHandedOff must run before the voice renders again, because
 * it returns the filter state. Every way a note ends leads through reset, which gives the lease
 * back.
 */
#include "engine/SamplerVoice.h"

#include "engine/VoiceLfo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

namespace zep
{
namespace
{
/** Denormals flushed to zero for a render call, as juce::ScopedNoDenormals does, but the status
    register is only written when the caller has not set the flags already (the voice engine sets
    them once per block, so its many calls per block leave the register alone).
*/
class FlushDenormalsInCall
{
public:
#if JUCE_USE_SSE_INTRINSICS
    FlushDenormalsInCall() noexcept : saved (_mm_getcsr())
    {
        // The mask holds two bits, so the test compares with the whole mask: a caller that has set
        // only one of them still gets both for the length of this call.
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved | flushBits);
    }

    ~FlushDenormalsInCall()
    {
        // Repeats the constructor's test on the saved value, so the register is put back exactly
        // when it was changed.
        if ((saved & flushBits) != flushBits)
            _mm_setcsr (saved);
    }

private:
    static constexpr unsigned int flushBits = 0x8040; // flush to zero, denormals are zero
    unsigned int saved;
#else
private:
    const juce::ScopedNoDenormals noDenormals;
#endif

    JUCE_DECLARE_NON_COPYABLE (FlushDenormalsInCall)
};

constexpr double twoPi = 6.28318530717958647692;

// NaN fails the comparison and becomes 0, so a bad input gives silence or a zero level instead of
// spreading through the calculation.
float clamp01 (float value) noexcept { return value > 0.0f ? std::min (value, 1.0f) : 0.0f; }

// As in clamp01, NaN ends up as 0.
float nonNegative (float value) noexcept { return value > 0.0f ? value : 0.0f; }

/** The read position clamped to the stored frames; NaN reads the first frame. */
double clampPosition (double readPosition, std::int64_t frames) noexcept
{
    // Needs at least one frame: with none, last would be -1 and a positive position would be
    // clamped to -1. The reading methods return silence for an empty view before they get here.
    const auto last = static_cast<double> (frames - 1);
    return readPosition > 0.0 ? std::min (readPosition, last) : 0.0;
}

// Moves an index by whole loop lengths into [start, start + length). With start 100 and length 50,
// index 152 gives 102 and index 95 gives 145. The length must be positive, which isWellFormed
// ensures for an enabled loop.
std::int64_t wrapIntoRange (std::int64_t index, std::int64_t start, std::int64_t length) noexcept
{
    auto offset = (index - start) % length;

    // The remainder takes the sign of the dividend in C++, so an index before the start leaves a
    // negative offset: 95 - 100 gives -5, and adding 50 makes it 45.
    if (offset < 0)
        offset += length;

    return start + offset;
}

// An end equal to the frame count is valid because the end is exclusive. The strict start < end
// test gives a loop at least one frame, so its length can be used as a divisor. The crossfade is
// not tested here; settlePosition deals with one that is too long for the loop.
bool isWellFormed (const SampleLoop& loop, std::int64_t frames) noexcept
{
    return loop.enabled && loop.startFrame >= 0 && loop.startFrame < loop.endFrame && loop.endFrame <= frames;
}

/** The envelope holds its sustain level: its value stays the same without a call. */
bool holdsSustainLevel (const CurveEnvelope& envelope) noexcept
{
    // The exact comparison matters: after the sustain parameter has changed, the level no longer
    // equals it and the envelope has to be called again.
    return envelope.getState() == CurveEnvelope::State::sustain
           && envelope.getLevel() == envelope.getParameters().sustain;
}

/** The next value of an envelope. */
float nextEnvelopeValue (CurveEnvelope& envelope) noexcept
{
    if (holdsSustainLevel (envelope))
        return envelope.getLevel();

    return envelope.getNextSample();
}

/** The LFO's triangle (lfoWaveValue's waveform 1) at a phase within [0, 1), where the whole part
    it takes off is 0: the same values, chosen without branches so that a loop over many phases
    vectorises.
*/
float triangleWithinCycle (double phase) noexcept
{
    // All three lines are computed and one is selected, so there is no jump. Phase 0.125 gives
    // 0.5, 0.25 gives 1, 0.5 gives 0 and 0.75 gives -1; neighbouring pieces meet at the borders.
    const auto rising = 4.0 * phase;
    const auto falling = 2.0 - 4.0 * phase;
    const auto risingAgain = 4.0 * phase - 4.0;
    return static_cast<float> (phase < 0.25 ? rising : (phase < 0.75 ? falling : risingAgain));
}

constexpr int linearFirMode = static_cast<int> (InterpolationMode::linearFir);
constexpr int bandLimitedMode = static_cast<int> (InterpolationMode::bandLimited);
constexpr int holdOnePoleMode = static_cast<int> (InterpolationMode::holdOnePole);
constexpr int zeroOrderHoldMode = static_cast<int> (InterpolationMode::zeroOrderHold);
// Selects a variable FIR kernel with order 3, whatever order the parameters ask for.
constexpr int thirdOrderFirMode = 4;
} // namespace

// The signal loop's steps are inlined into the loops that call them, so that the state stays in
// registers and nothing is called per sample: clang declines to inline the larger instantiations
// unless told; GCC inlines what pays by itself.
#if defined(__clang__)
#define ZEP_LOOP_STEP_INLINE [[gnu::always_inline]] inline
#else
#define ZEP_LOOP_STEP_INLINE inline
#endif

//==============================================================================
SamplerVoice::SamplerVoice()
{
    // Ready to render at the default rate even before the engine prepares it: the filter holds
    // no per-channel state until it is prepared.
    prepare (sampleRate, 512);
}

// A voice destroyed while it sounds gives its lease back here, so it has to go before the
// repository that owns the bank.
SamplerVoice::~SamplerVoice() { reset(); }

void SamplerVoice::prepare (double newSampleRate, int maximumBlockSize)
{
    // The rate is a divisor in many places, so values below 1 are raised to 1. NaN also becomes 1,
    // because std::max returns its first argument when the comparison is false.
    sampleRate = std::max (1.0, newSampleRate);
    amplitudeEnvelope.prepare (sampleRate);
    filterEnvelope.prepare (sampleRate);
    juce::ignoreUnused (maximumBlockSize);
    filter.prepare (sampleRate);
    // Values that no real setting has, so the next updateFilter passes cutoff and resonance on to
    // the filter. Without this, an unchanged cutoff would be skipped and the coefficients would
    // still belong to the old sample rate.
    cutoffInUse = resonanceInUse = -1.0f;
    reset();
}

void SamplerVoice::reset() noexcept
{
    // Both caches recognise their entries by address. Once the lease is gone the bank can be freed
    // and a new sample can appear at the same address, so an entry left in place could return a
    // value from the old bank.
    for (auto& entry : projectionCache)
        entry.sample = nullptr;

    for (auto& entry : stageCache.entries)
        entry.stage = nullptr;

    ownParametersInUse = false;
    settingsCurrent = false;

    // The pointers into the bank are cleared together with the lease, because the collector may
    // free the bank as soon as it is released. A second reset finds null here and releases
    // nothing, so one start is matched by one release.
    auto* heldBank = bank;
    bank = nullptr;
    sample = nullptr;
    region = nullptr;
    source = {};

    if (heldBank != nullptr)
        heldBank->releaseFromRealtimeUse();

    amplitudeEnvelope.reset();
    filterEnvelope.reset();
    filter.reset();

    position = 0.0;
    pitchRatio = 1.0;
    lfoPhase = 0.0;
    lfoSampleCount = samplesRendered = samplesSinceRelease = 0;
    rateSegmentCursor = 0;
    velocityGain = 0.0f;
    velocity = 1.0f;
    active = retriggerFading = false;
    keyHeld = gateOpen = sustainedByPedal = sampleEnded = loopWrapped = false;
    fadeLength = 1;
    fadeCounter = 0;
    fadeGain = 1.0f;
    holdFilterState[0] = holdFilterState[1] = 0.0f;
    holdFilterPrimed[0] = holdFilterPrimed[1] = false;
    // A negative rate differs from real source rates, so the hold filter works out its coefficient
    // the first time it is used in a note.
    holdFilterRate = -1.0;
    holdFilterCoefficient = 1.0f;
    fadeCurved = 1;
    filterTypeInUse = 0;
    interpolationModeInUse = linearFirMode;
    note = -1;
}

//==============================================================================
void SamplerVoice::start (SampleBank& newBank,
                          const SampleRegion& newRegion,
                          int midiChannel,
                          int midiNote,
                          float noteVelocity,
                          std::uint64_t serial,
                          const VoiceRenderParameters& parameters) noexcept
{
    // The lease of the previous note is given back first. If the sample index then turns out to
    // lie outside the bank, the voice stays inactive and holds no lease.
    reset();

    if (newRegion.sampleIndex < 0 || static_cast<std::size_t> (newRegion.sampleIndex) >= newBank.samples.size())
        return;

    // The voice's own lease, separate from any the caller holds. The caller must keep the bank
    // alive up to this increment; from here on the voice keeps it alive until reset.
    newBank.leaseCount.fetch_add (1);
    bank = &newBank;
    sample = &newBank.samples[static_cast<std::size_t> (newRegion.sampleIndex)];
    // Only the address is kept and render reads multipliers through it, so the region must live as
    // long as the note. A region stored inside the leased bank does.
    region = &newRegion;
    note = midiNote;
    channel = std::clamp (midiChannel, 1, 17);
    startSerial = serial;
    position = 0.0;

    // Semitones above the root divided by 12 are octaves. Note 72 with root 60 and no tuning gives
    // a ratio of 2; another 50 cents makes it 2^(12.5 / 12), about 2.059. The sample's own rate is
    // not included here and comes in with the increment.
    pitchRatio = std::exp2 (
        (midiNote + newRegion.coarseTuneSemitones - sample->rootMidiNote + newRegion.tuneCents / 100.0) / 12.0);
    velocity = clamp01 (noteVelocity);
    velocityGain = applyVelocityCurve (velocity,
                                       static_cast<VelocityCurve> (parameters.velocityCurve),
                                       parameters.velocitySensitivity,
                                       parameters.velocityExponent);

    const auto& keyResponse = newBank.keyResponse;
    // Keys below the reference change by the given decibels per octave, keys at or above it do
    // not. With reference 60, note 48 and 6 dB per octave, this is 12 * 6 / -12 = -6 dB, to which
    // the region's gain is added.
    const auto keyDb =
        static_cast<float> (std::max (0, keyResponse.referenceMidi - midiNote)) * keyResponse.lowKeyDbPerOctave / -12.0f
        + newRegion.gainDb;
    // At -100 dB or below, and for NaN, the gain is exactly 0. Otherwise it is the usual amplitude
    // ratio: -6 dB gives about 0.501.
    keyGain = keyDb > -100.0f ? std::pow (10.0f, keyDb / 20.0f) : 0.0f;

    // The pole of a one-pole high-pass. For 20 Hz at 48000 Hz it is exp(-0.002618), about 0.9974.
    // A coefficient of 0 means off, and renderRun then picks a loop without the high-pass step.
    highPassCoefficient = keyResponse.highPassHz > 0.0f
                              ? static_cast<float> (std::exp (-twoPi * keyResponse.highPassHz / sampleRate))
                              : 0.0f;
    // reset leaves these histories alone, so they are cleared here; otherwise the new note would
    // begin with a remainder of the last one.
    highPassInput[0] = highPassInput[1] = highPassOutput[0] = highPassOutput[1] = 0.0f;

    active = keyHeld = gateOpen = true;
    // Taken over before updateFilter runs, so the start of a note does not count as a change of
    // filter type.
    filterTypeInUse = parameters.filterType;
    interpolationModeInUse = parameters.sampleInterpolationMode;
    // The steps from here on read members set above: the view of a projection looks up its master
    // in bank, and the filter and envelope settings use region, note and velocity. They must stay
    // after those assignments.
    source = makeSourceView (*sample);
    updateFilter (parameters);

    amplitudeEnvelope.noteOn (amplitudeEnvelopeFor (parameters));
    filterEnvelope.noteOn (filterEnvelopeFor (parameters));
}

SamplerVoice::SourceView SamplerVoice::makeSourceView (const SampleAsset& asset) const noexcept
{
    // Gives one of three views: a projection with frames in memory, a projection whose frames are
    // computed one by one, or a stored sample. The view holds bare pointers into the asset, so it
    // is valid only while the bank is leased.
    SourceView view;

    if (const auto* projection = asset.projection.get())
    {
        if (!projection->preparedFrames.empty())
        {
            // Prepared frames are mono, so both channels point at the same data and callers can
            // read channel 1 without a test.
            view.channels[0] = view.channels[1] = projection->preparedFrames.data();
            view.frames = view.endFrame = static_cast<std::int64_t> (projection->preparedFrames.size());
            view.loop = projection->preparedLoop;
            view.repeatsBeforeLoop = projection->preparedLoopRepeats;
            view.prepared = true;
        }
        else
        {
            // The master must exist in the leased bank and must not be a projection itself. If it
            // fails this, the view gets 0 frames and the reading methods return silence without
            // touching the index.
            const auto master = projection->masterSampleIndex;
            const auto masterExists = bank != nullptr && master >= 0
                                      && static_cast<std::size_t> (master) < bank->samples.size()
                                      && bank->samples[static_cast<std::size_t> (master)].projection == nullptr;
            view.computed = true;
            view.frames = view.endFrame = masterExists ? std::max<std::int64_t> (0, projection->frameCount) : 0;
            view.loop = asset.loop;
        }

        // A loop that does not fit the frames is switched off, not trimmed, and the sample then
        // plays once to its end.
        view.loop.enabled = isWellFormed (view.loop, view.frames);
        view.wrapsIntoLoop = view.loop.enabled;
        return view;
    }

    const auto& left = asset.channelData[0];
    const auto& right = asset.channelData[1];
    // Channel 1 is used only when it is as long as channel 0. In all other cases both pointers go
    // to the left data, so one bounds check against frames covers both.
    view.stereo = asset.numChannels == 2 && right.size() == left.size();
    view.channels[0] = left.data();
    view.channels[1] = view.stereo ? right.data() : left.data();
    view.frames = view.endFrame = static_cast<std::int64_t> (left.size());
    view.loop = asset.loop;
    view.loop.enabled = isWellFormed (view.loop, view.frames);
    // A loop that is enabled but not prepared still makes the read position jump back in
    // settlePosition; only the interpolation points stop at the ends of the data instead of
    // wrapping around the loop.
    view.wrapsIntoLoop = view.loop.enabled && asset.loopPreparedForRealtime;
    return view;
}

//==============================================================================
EnvelopeParameters SamplerVoice::voiceEnvelope (const EnvelopeParameters& sourceParameters,
                                                float timeVelocityPercent,
                                                float attackMultiplier,
                                                float decayMultiplier,
                                                float sustainMultiplier,
                                                float releaseMultiplier) const noexcept
{
    auto e = sourceParameters;

    // A positive percentage shortens soft notes and a negative one lengthens them. At velocity 1
    // the scale is 1 either way. With 50 percent and velocity 0.5 it is 1 - 0.01 * 50 * 0.5 =
    // 0.75.
    if (timeVelocityPercent != 0.0f)
    {
        // Soft notes decay and release sooner; the knee keeps its place in the decay.
        const auto scale = std::max (0.01f, 1.0f - 0.01f * timeVelocityPercent * (1.0f - clamp01 (velocity)));
        // Only the part of the decay after the knee is scaled. With knee 0.2 and scale 0.75,
        // decayScale is 0.8 * 0.75 + 0.2 = 0.8: a decay of 1000 ms becomes 800 ms and the knee
        // ratio 0.2 / 0.8 = 0.25, so the knee stays at 200 ms.
        const auto knee = std::min (nonNegative (e.kneeRatio), 0.95f);
        const auto decayScale = (1.0f - knee) * scale + knee;
        e.decayMs *= decayScale;
        e.releaseMs *= scale;
        e.kneeRatio = std::min (knee / decayScale, 0.95f);
    }

    // The region's multipliers come after the velocity scaling. Negative or NaN products become 0,
    // so no time handed to the envelope is below zero, and the sustain stays within 0 to 1.
    e.attackMs = nonNegative (e.attackMs * attackMultiplier);
    e.decayMs = nonNegative (e.decayMs * decayMultiplier);
    e.sustain = clamp01 (e.sustain * sustainMultiplier);
    e.releaseMs = nonNegative (e.releaseMs * releaseMultiplier);
    return e;
}

EnvelopeParameters SamplerVoice::amplitudeEnvelopeFor (const VoiceRenderParameters& parameters) const noexcept
{
    const SampleRegion neutral;
    const auto& r = region != nullptr ? *region : neutral;
    auto e = voiceEnvelope (parameters.amplitudeEnvelope,
                            parameters.envelopeTimeVelocityPercent,
                            r.volumeEnvelopeAttackMultiplier,
                            r.volumeEnvelopeDecayMultiplier,
                            r.volumeEnvelopeSustainMultiplier,
                            r.volumeEnvelopeReleaseMultiplier);

    // The envelope model comes from the bank and not from the parameters, so it is added
    // afterwards. The filter envelope keeps whatever its own parameters say.
    if (bank != nullptr)
        e.amplitudeEnvelopeModel = static_cast<std::int32_t> (bank->amplitudeEnvelopeModel);

    return e;
}

EnvelopeParameters SamplerVoice::filterEnvelopeFor (const VoiceRenderParameters& parameters) const noexcept
{
    const SampleRegion neutral;
    const auto& r = region != nullptr ? *region : neutral;
    return voiceEnvelope (parameters.filterEnvelope,
                          parameters.filterEnvelopeTimeVelocityPercent,
                          r.filterEnvelopeAttackMultiplier,
                          r.filterEnvelopeDecayMultiplier,
                          r.filterEnvelopeSustainMultiplier,
                          r.filterEnvelopeReleaseMultiplier);
}

//==============================================================================
void SamplerVoice::setFilterCutoff (float cutoffHz) noexcept
{
    // Equal values are skipped to spare the filter its coefficient calculation. render also writes
    // cutoffInUse when the envelope moves the cutoff, so the comparison is with the value the
    // filter really has.
    if (cutoffHz != cutoffInUse)
    {
        cutoffInUse = cutoffHz;
        filter.setCutoffFrequency (cutoffHz);
    }
}

void SamplerVoice::setFilterType (std::int32_t type) noexcept
{
    // An unknown type leaves the filter as it was. Type 0 ends up as lowpass here, but render
    // treats 0 as no filter, so that choice is not heard.
    if (type < 0 || type > 3)
        return;

    filter.type = type == 2 ? StateVariableFilter::Type::highpass
                            : (type == 3 ? StateVariableFilter::Type::bandpass : StateVariableFilter::Type::lowpass);
}

void SamplerVoice::updateFilter (const VoiceRenderParameters& parameters) noexcept
{
    VoiceFilterMultipliers multipliers;

    if (region != nullptr)
        multipliers = { region->filterCutoffMultiplier,
                        region->filterEnvelopeDepthMultiplier,
                        region->filterResonanceMultiplier };

    // The base cutoff and the depth in octaves are kept because render combines them with the
    // envelope level for each sample.
    const auto settings = computeVoiceFilterSettings (parameters, note, velocity, multipliers, sampleRate);
    baseCutoffHz = settings.baseCutoffHz;
    envelopeDepthMultiplier = multipliers.envelopeDepth;
    envelopeDepthOctaves = settings.envelopeDepthOctaves;

    // The stored state belongs to the old response, so it is cleared when the type changes and
    // does not ring on through the new one.
    if (parameters.filterType != filterTypeInUse)
    {
        filter.reset();
        filterTypeInUse = parameters.filterType;
    }

    setFilterCutoff (settings.cutoffHz);

    if (settings.resonance != resonanceInUse)
    {
        resonanceInUse = settings.resonance;
        filter.setResonance (settings.resonance);
    }

    setFilterType (parameters.filterType);
}

//==============================================================================
double SamplerVoice::sourceRateAt (double readPosition) noexcept
{
    const auto sourceRate = sample->sourceSampleRate;
    const auto& segments = sample->rateSegments;

    if (segments.empty())
        return sourceRate;

    // The cursor remembers the segment of the last read. Since playback mostly moves forward in
    // small steps, the next position is usually in the same segment and needs no search.
    rateSegmentCursor = std::min (rateSegmentCursor, segments.size() - 1);
    const auto* segment = &segments[rateSegmentCursor];

    // Written as a negation so that a NaN position also goes to the search; it then fails the
    // second test as well and gets the plain source rate.
    if (!(readPosition >= segment->storedStartFrame && readPosition < segment->storedEndFrame))
    {
        // The segments must be sorted by start frame. With starts at 0, 1000 and 5000, position
        // 1200 finds the segment at 5000 as the first one above, so the one before it is taken. A
        // position before the first start stays with index 0.
        const auto above = std::upper_bound (segments.begin(),
                                             segments.end(),
                                             readPosition,
                                             [] (double p, const RateSegment& s) { return p < s.storedStartFrame; });
        rateSegmentCursor = above == segments.begin() ? 0 : static_cast<std::size_t> (above - segments.begin()) - 1;
        segment = &segments[rateSegmentCursor];
    }

    // Positions in a gap between segments or past the last one use the sample's own rate.
    if (!(readPosition >= segment->storedStartFrame && readPosition < segment->storedEndFrame))
        return sourceRate;

    // The rate runs linearly across the segment: from 44100 to 22050 Hz it is 33075 Hz halfway. In
    // multiplier mode the result is a factor of the sample's rate instead of a rate.
    const auto t = std::clamp (
        (readPosition - segment->storedStartFrame) / (segment->storedEndFrame - segment->storedStartFrame), 0.0, 1.0);
    const auto rate = segment->rateStartHz + (segment->rateEndHz - segment->rateStartHz) * t;
    return segment->multiplierMode ? rate * sourceRate : rate;
}

void SamplerVoice::moveBy (double increment) noexcept
{
    if (sampleEnded)
        return;

    position += increment;
    settlePosition();
}

void SamplerVoice::settlePosition() noexcept
{
    const auto& loop = source.loop;

    // Playback resumes after the crossfade's length, because the frames from the loop start up to
    // there have already been blended in before the loop end. With loop 100 to 200, crossfade 10
    // and position 203.5, resume is 110 and the new position 113.5.
    if (loop.enabled && position >= loop.endFrame)
    {
        // From now on, interpolation points before the loop start take the frames at the loop's
        // end, which are what was heard just before.
        loopWrapped = true;
        auto resume = static_cast<double> (loop.startFrame + loop.crossfadeFrames);
        auto span = static_cast<double> (loop.endFrame) - resume;

        // A crossfade as long as the loop or longer leaves no span to divide by, so the whole loop
        // is used and playback resumes at its start.
        if (!(span > 0.0))
        {
            resume = static_cast<double> (loop.startFrame);
            span = static_cast<double> (loop.endFrame - loop.startFrame);
        }

        position = resume + std::fmod (position - static_cast<double> (loop.endFrame), span);
        // The position has jumped back, so the remembered segment is no longer near. This only
        // affects speed, as sourceRateAt checks the segment it starts from.
        rateSegmentCursor = 0;
    }

    // The negated test also ends the sample for a NaN position. An empty view ends on its first
    // step, because its end frame is 0.
    if (!(position < static_cast<double> (source.endFrame)))
        sampleEnded = true;
}

void SamplerVoice::advanceMain (double pitchFactor) noexcept
{
    // Source frames per output sample are the source rate over the output rate, times the pitch. A
    // 44100 Hz sample at 48000 Hz, one octave up, moves 1.8375 frames.
    if (sample != nullptr)
        moveBy (sourceRateAt (position) / sampleRate * pitchRatio * pitchFactor);
}

//==============================================================================
bool SamplerVoice::needsTapMapping (const SourceView& view,
                                    double readPosition,
                                    std::int64_t first,
                                    std::int64_t last) const noexcept
{
    // Computed frames have no memory to point at, and points outside the stored frames must be
    // clamped; in both cases the kernel cannot read in place.
    if (view.computed || first < 0 || last >= view.frames)
        return true;

    const auto& loop = view.loop;
    // Points past the loop end belong to the loop's beginning. Points before the loop start are
    // the real frames leading into it on the first pass, so they are replaced only after a wrap or
    // for a loop marked as repeating before its start.
    return view.wrapsIntoLoop && readPosition >= loop.startFrame
           && (last >= loop.endFrame || (first < loop.startFrame && (loopWrapped || view.repeatsBeforeLoop)));
}

void SamplerVoice::mapTaps (const SourceView& view,
                            double readPosition,
                            std::int64_t first,
                            int count,
                            TapRange& taps) const noexcept
{
    const auto last = first + count - 1;
    const auto& loop = view.loop;
    taps.count = count;

    // The same condition as in needsTapMapping, and the two must be changed together. If they
    // differed, a read could be judged fit for reading in place while its points should have
    // wrapped.
    const auto wraps =
        view.wrapsIntoLoop && readPosition >= loop.startFrame
        && (last >= loop.endFrame || (first < loop.startFrame && (loopWrapped || view.repeatsBeforeLoop)));

    if (wraps)
    {
        // With a loop from 100 to 200, the points 198 to 201 become 198, 199, 100 and 101. Points
        // already inside the loop keep their index.
        const auto length = static_cast<std::int64_t> (loop.endFrame - loop.startFrame);

        for (int i = 0; i < count; ++i)
            taps.indices[i] = wrapIntoRange (first + i, loop.startFrame, length);

        return;
    }

    // Outside a loop the first or last frame is repeated beyond the ends. This needs a view with
    // at least one frame, otherwise the upper bound would lie below the lower one.
    for (int i = 0; i < count; ++i)
        taps.indices[i] = std::clamp<std::int64_t> (first + i, 0, view.frames - 1);
}

float SamplerVoice::readProjectedFrame (const SampleAsset& asset, std::int64_t frameIndex) noexcept
{
    // Each frame has one possible slot, its index modulo the cache size, so frames that far apart
    // replace each other. Interpolation asks for the same few neighbouring frames many times in a
    // row, and those fall into different slots.
    auto& slot = projectionCache[static_cast<std::size_t> (frameIndex) % projectionCache.size()];

    if (slot.sample == &asset && slot.frame == frameIndex)
        return slot.value;

    const auto& projection = *asset.projection;
    // The master index is not tested again here. makeSourceView gives a view without frames when
    // the master is unusable, and callers that see an empty view do not read.
    const auto& master = bank->samples[static_cast<std::size_t> (projection.masterSampleIndex)];
    slot = { &asset, frameIndex, readSourceProjectionFrame (projection, master, frameIndex, &stageCache) };
    return slot.value;
}

void SamplerVoice::gatherTaps (const SourceView& view,
                               const SampleAsset& asset,
                               const TapRange& taps,
                               float* left,
                               float* right) noexcept
{
    if (view.computed)
    {
        for (int i = 0; i < taps.count; ++i)
            left[i] = right[i] = readProjectedFrame (asset, taps.indices[i]);

        return;
    }

    for (int i = 0; i < taps.count; ++i)
    {
        left[i] = view.channels[0][taps.indices[i]];
        right[i] = view.channels[1][taps.indices[i]];
    }
}

void SamplerVoice::readLinearStereo (const SourceView& view,
                                     const SampleAsset& asset,
                                     double readPosition,
                                     float& left,
                                     float& right) noexcept
{
    const auto p = clampPosition (readPosition, view.frames);
    const auto whole = static_cast<double> (static_cast<std::int64_t> (p)); // p is not negative
    const auto first = static_cast<std::int64_t> (whole);
    const auto fraction = static_cast<float> (p - whole);

    // Away from the loop end and the last frame both points are where they are stored.
    if (!view.computed && first + 1 < view.frames && !(view.wrapsIntoLoop && first + 1 >= view.loop.endFrame))
    {
        const auto* l = view.channels[0] + first;
        const auto* r = view.channels[1] + first;
        left = l[0] + (l[1] - l[0]) * fraction;
        right = r[0] + (r[1] - r[0]) * fraction;
        return;
    }

    // Reached at the loop end, at the last frame and for computed frames. With a prepared loop
    // from 100 to 200 and position 199.25, the points are 199 and 100, mixed 0.75 to 0.25.
    TapRange taps;
    mapTaps (view, p, first, 2, taps);
    float l[2], r[2];
    gatherTaps (view, asset, taps, l, r);
    left = l[0] + (l[1] - l[0]) * fraction;
    right = r[0] + (r[1] - r[0]) * fraction;
}

void SamplerVoice::readStereo (const SourceView& view,
                               const SampleAsset& asset,
                               double readPosition,
                               int interpolationMode,
                               int firOrder,
                               double increment,
                               float& left,
                               float& right) noexcept
{
    if (view.frames <= 0)
    {
        left = right = 0.0f;
        return;
    }

    // Both hold modes take the frame at the truncated position. The smoothing of the one-pole mode
    // is done later in renderSample, where its state is kept.
    if (interpolationMode == zeroOrderHoldMode || interpolationMode == holdOnePoleMode)
    {
        const auto index = static_cast<std::int64_t> (clampPosition (readPosition, view.frames));

        if (view.computed)
        {
            left = right = readProjectedFrame (asset, index);
        }
        else
        {
            left = view.channels[0][index];
            right = view.channels[1][index];
        }

        return;
    }

    const auto p = clampPosition (readPosition, view.frames);
    const auto whole = static_cast<double> (static_cast<std::int64_t> (p)); // p is not negative
    // Stays false when no kernel mode applies, as with linear mode and order 0, or when the kernel
    // declines the request. The read then falls back to linear interpolation.
    auto kernelReady = false;

    if (interpolationMode == bandLimitedMode)
        kernelReady = kernel.makeBandLimited (p - whole, increment);
    else if (interpolationMode == linearFirMode && firOrder > 0)
        kernelReady = kernel.makeVariableFir (p - whole, firOrder, increment);
    else if (interpolationMode == thirdOrderFirMode)
        kernelReady = kernel.makeVariableFir (p - whole, 3, increment);

    if (!kernelReady)
    {
        readLinearStereo (view, asset, p, left, right);
        return;
    }

    const auto first = static_cast<std::int64_t> (whole) + kernel.getFirstTapOffset();

    // Taps that lie where they are stored are read in place.
    if (!needsTapMapping (view, p, first, first + kernel.getNumTaps() - 1))
    {
        left = kernel.apply (view.channels[0] + first);
        // A mono view gets the left result for both sides and saves the second convolution.
        right = view.stereo ? kernel.apply (view.channels[1] + first) : left;
        return;
    }

    TapRange taps;
    mapTaps (view, p, first, kernel.getNumTaps(), taps);
    float l[InterpolationKernel::maximumTaps], r[InterpolationKernel::maximumTaps];
    gatherTaps (view, asset, taps, l, r);
    left = kernel.apply (l);
    right = view.stereo ? kernel.apply (r) : left;
}

void SamplerVoice::readMainStereo (int interpolationMode,
                                   int firOrder,
                                   double increment,
                                   float& left,
                                   float& right) noexcept
{
    const auto& loop = source.loop;
    const auto crossfade = static_cast<double> (loop.crossfadeFrames);
    const auto fadeStart = static_cast<double> (loop.endFrame) - crossfade;

    readStereo (source, *sample, position, interpolationMode, firOrder, increment, left, right);

    // With loop 100 to 200, crossfade 10 and position 195, fadeStart is 190, u is 0.5 and the
    // second read is at 105. At the loop end u would reach 1 with the second read at 110, which is
    // where settlePosition resumes, so the jump joins up.
    if (loop.enabled && crossfade > 0.0 && position >= fadeStart && position < loop.endFrame)
    {
        // Blend towards the frames after the loop start, where playback resumes.
        const auto u = static_cast<float> ((position - fadeStart) / crossfade);
        float resumeLeft, resumeRight;
        readStereo (source,
                    *sample,
                    loop.startFrame + position - fadeStart,
                    interpolationMode,
                    firOrder,
                    increment,
                    resumeLeft,
                    resumeRight);
        left = (1.0f - u) * left + u * resumeLeft;
        right = (1.0f - u) * right + u * resumeRight;
    }
}

//==============================================================================
float SamplerVoice::readMain (int outputChannel, int interpolationMode, int firOrder, double increment) noexcept
{
    if (sample == nullptr)
        return 0.0f;

    float left, right;
    readMainStereo (interpolationMode, firOrder, increment, left, right);
    return outputChannel == 0 ? left : right;
}

float SamplerVoice::readSample (const SampleAsset& asset,
                                int outputChannel,
                                double readPosition,
                                int interpolationMode,
                                int firOrder,
                                double increment) noexcept
{
    // The stored view is reused for the playing sample. For another asset a view is built with the
    // voice's bank, so a projection must come from that same bank to find its master.
    const auto view = &asset == sample ? source : makeSourceView (asset);
    float left, right;
    readStereo (view, asset, readPosition, interpolationMode, firOrder, increment, left, right);
    return outputChannel == 0 ? left : right;
}

float SamplerVoice::readLinear (const SampleAsset& asset, int outputChannel, double readPosition) noexcept
{
    return readSample (asset, outputChannel, readPosition, linearFirMode, 0, 1.0);
}

float SamplerVoice::readBandLimited (const SampleAsset& asset,
                                     int outputChannel,
                                     double readPosition,
                                     double increment) noexcept
{
    return readSample (asset, outputChannel, readPosition, bandLimitedMode, 0, increment);
}

float SamplerVoice::readVariableFir (const SampleAsset& asset,
                                     int outputChannel,
                                     double readPosition,
                                     int order,
                                     double increment) noexcept
{
    // An order of at least 1 is needed because 0 in this mode selects linear reading.
    return readSample (asset, outputChannel, readPosition, linearFirMode, std::max (order, 1), increment);
}

float SamplerVoice::readFrame (const SampleAsset& asset, int outputChannel, std::int64_t frameIndex) noexcept
{
    const auto view = &asset == sample ? source : makeSourceView (asset);

    if (view.frames <= 0)
        return 0.0f;

    if (view.computed)
        return readProjectedFrame (asset, frameIndex);

    const auto& loop = view.loop;
    const auto length = static_cast<std::int64_t> (loop.endFrame - loop.startFrame);
    const auto wrapAllowed = view.prepared ? view.repeatsBeforeLoop : view.wrapsIntoLoop;
    auto index = frameIndex;

    // The test uses the voice's own position, not the requested frame: before playback has reached
    // the loop, frames are read where they are stored.
    if (wrapAllowed && position >= loop.startFrame)
    {
        if (index >= loop.endFrame)
            index = loop.startFrame + (index - loop.endFrame) % length;
        else if (index < loop.startFrame && (view.prepared || loopWrapped))
            index = wrapIntoRange (index, loop.startFrame, length);
    }

    return view.channels[outputChannel == 0 ? 0 : 1][std::clamp<std::int64_t> (index, 0, view.frames - 1)];
}

//==============================================================================
std::uint64_t SamplerVoice::lfoDelaySamples (const VoiceRenderParameters& parameters) const noexcept
{
    // Whole samples, cut off and not rounded: 0.5 ms at 44100 Hz is 22.05 and gives 22. The limit
    // of 1.0e18 keeps the conversion to an integer in range, and negative or NaN delays give 0.
    const auto samples = std::trunc (static_cast<double> (parameters.lfoDelayMs) * sampleRate / 1000.0);
    return samples > 0.0 ? static_cast<std::uint64_t> (std::min (samples, 1.0e18)) : 0;
}

void SamplerVoice::render (juce::AudioBuffer<float>& buffer,
                           int startSample,
                           int numSamples,
                           const VoiceRenderParameters& blockParameters,
                           const PitchBendRamp& pitchBend,
                           bool settingsUnchanged) noexcept
{
    // A finished ramp has one ratio for the whole call, so no table of ratios is needed.
    if (pitchBend.remainingSamples <= 0)
    {
        render (buffer,
                startSample,
                numSamples,
                blockParameters,
                BendRatios{ nullptr, pitchBend.targetRatio },
                settingsUnchanged);
        return;
    }

    // While the ramp moves, its ratios go to the voice a short run at a time.
    constexpr int runLength = 32;
    double ratios[runLength];

    for (int done = 0; done < numSamples && active; done += runLength)
    {
        const auto length = std::min (runLength, numSamples - done);

        // Each run counts its samples from 0 again, so the ramp has to be asked for done + i:
        // entry 0 of the third run is sample 64 of the ramp.
        for (int i = 0; i < length; ++i)
            ratios[i] = pitchBend.ratioAt (done + i);

        // After the first run the settings are in place, so the later runs of this call report
        // them as unchanged and spare the envelopes and filter a repeated update.
        render (buffer,
                startSample + done,
                length,
                blockParameters,
                BendRatios{ ratios, 1.0 },
                settingsUnchanged || done > 0);
    }
}

void SamplerVoice::render (juce::AudioBuffer<float>& buffer,
                           int startSample,
                           int numSamples,
                           const VoiceRenderParameters& blockParameters,
                           const BendRatios& pitchBend,
                           bool settingsUnchanged,
                           FilterHandOff* handOff) noexcept
{
    // Cleared before the early returns below, so a voice that renders nothing leaves a hand-off of
    // 0 samples and no voice, which filterHandedOff passes over.
    if (handOff != nullptr)
    {
        handOff->voice = nullptr;
        handOff->count = 0;
    }

    if (!active || numSamples <= 0)
        return;

    if (sample == nullptr || region == nullptr)
    {
        reset();
        return;
    }

    // Parameters frozen for this voice take the place of the block's until the next reset.
    const auto& p = ownParametersInUse ? ownParameters : blockParameters;

    // Taking the same settings again changes nothing, so a later sub-range of a block skips it.
    if (!(settingsUnchanged && settingsCurrent))
    {
        // The caller's word alone is not enough: settingsCurrent is false after reset and after
        // freezeParameters, so a new note or newly frozen parameters are taken in even in the
        // middle of a block.
        amplitudeEnvelope.updateParameters (amplitudeEnvelopeFor (p));
        filterEnvelope.updateParameters (filterEnvelopeFor (p));
        updateFilter (p);
        settingsCurrent = true;
    }

    // The hold filter's state belongs to the mode that was playing, so it starts afresh from the
    // next sample read.
    if (p.sampleInterpolationMode != interpolationModeInUse)
    {
        holdFilterState[0] = holdFilterState[1] = 0.0f;
        holdFilterPrimed[0] = holdFilterPrimed[1] = false;
        interpolationModeInUse = p.sampleInterpolationMode;
    }

    samplesRendered += static_cast<std::uint64_t> (numSamples);

    if (!keyHeld)
        samplesSinceRelease += static_cast<std::uint64_t> (numSamples);

    // One step fewer than levels makes both 0 and 1 reachable. With 5 levels there are 4 steps,
    // and an amplitude of 0.3 becomes round(1.2) / 4 = 0.25. A value of 0 means no quantization.
    const auto steps = p.envelopeQuantizationLevels >= 2 ? static_cast<float> (p.envelopeQuantizationLevels - 1) : 0.0f;

    const auto lfoDelay = lfoDelaySamples (p);
    const auto lfoHasDepth = p.lfoPmdCents > 0.0f || p.lfoAmd > 0.0f;
    // The LFO's move per sample in cycles, with the rate held between 0.01 and 30 Hz. At 6 Hz and
    // 48000 Hz it is 0.000125.
    const auto lfoStep = (p.lfoRateHz > 0.01f ? std::min (p.lfoRateHz, 30.0f) : 0.01f) / sampleRate;
    const auto lfoStepBelowOne = lfoStep < 1.0;

    const auto bitDepth = p.sampleBitDepth;
    // Bits are reduced only when the requested depth is below that of the stored sample, counted
    // as 16 at most; otherwise rounding would add nothing but work.
    const auto reduceBits = bitDepth < std::min (sample->storageBitDepth, 16);
    const auto numOutputs = std::min (buffer.getNumChannels(), 2);
    const auto filterOn = p.filterEnabled && p.filterType != 0;
    const auto maximumCutoff = maximumVoiceCutoffHz (sampleRate);

    RunSetup setup;
    setup.numOutputs = numOutputs;
    setup.outputs[0] = buffer.getWritePointer (0) + startSample;
    setup.outputs[1] = numOutputs > 1 ? buffer.getWritePointer (1) + startSample : nullptr;
    setup.mode = p.sampleInterpolationMode;
    setup.firOrder = p.sampleFirOrder;
    setup.filterFollowsEnvelope = filterOn && p.filterEnvelopeEnabled;
    setup.reduceBits = reduceBits;
    // The largest positive value of the bit depth: 12 bits give 2047. Depths below 4 are treated
    // like 4 bits, which gives 7 steps.
    setup.bitSteps = !reduceBits || bitDepth < 4 ? 7.0f : static_cast<float> ((1 << (bitDepth - 1)) - 1);
    setup.highPassCoefficient = highPassCoefficient;
    setup.constantSourceRate = sample->rateSegments.empty();
    setup.sourceRate = sample->sourceSampleRate;
    setup.rateScale = pitchRatio / sampleRate;
    // Limits the ratio to the range 0.5 to 2; NaN gives 0.5.
    setup.standardPitch = p.standardPitchRatio > 0.5 ? std::min (p.standardPitchRatio, 2.0) : 0.5;
    setup.pitchBend = pitchBend;

    // Plain linear reading away from the loop end and the crossfade, done in place.
    const auto& loop = source.loop;
    setup.linearInPlace = (setup.mode == linearFirMode && setup.firOrder <= 0) && !source.computed;
    // Stricter than linearInPlace, because the fast loop has no code for a changing source rate or
    // for bit reduction.
    setup.plainReading = setup.linearInPlace && setup.constantSourceRate && !reduceBits;
    setup.kernelOrder = setup.mode == thirdOrderFirMode ? 3 : setup.firOrder;
    // Reading ahead needs a constant source rate, since the positions of later samples are
    // predicted from it.
    setup.kernelsAhead = !source.computed && source.frames > 0 && setup.constantSourceRate
                         && (setup.mode == bandLimitedMode || (setup.mode == linearFirMode && setup.firOrder > 0)
                             || setup.mode == thirdOrderFirMode);
    setup.kernelTaps = setup.mode == bandLimitedMode ? InterpolationKernel::bandLimitedTaps
                                                     : InterpolationKernel::variableFirTaps (setup.kernelOrder);
    setup.frames[0] = source.channels[0];
    setup.frames[1] = source.channels[1];
    setup.filterType = filter.type;
    // A pair starting at first can be read in place while first is below this value. With a
    // wrapping loop that ends at 200 it is 199: frame 198 pairs with 199, while 199 would need the
    // loop start as its partner.
    setup.lastInPlacePair =
        (source.wrapsIntoLoop ? std::min<std::int64_t> (loop.endFrame, source.frames) : source.frames) - 1;
    // Without a crossfade this is the frame count, so the tests against it let all stored
    // positions pass.
    setup.crossfadeStart = loop.enabled && loop.crossfadeFrames > 0
                               ? static_cast<double> (loop.endFrame - loop.crossfadeFrames)
                               : static_cast<double> (source.frames);
    // The first position at which settlePosition has something to do, a loop wrap or the end of
    // the sample. Below it the fast loops can just add the increment.
    setup.settleLimit =
        static_cast<double> (loop.enabled ? std::min<std::int64_t> (loop.endFrame, source.endFrame) : source.endFrame);

    // From here to the end of the call this copy is the true state and the members are out of
    // date. Code that works on members, such as readMainStereo and settlePosition, gets the
    // position copied over first.
    RunState state;
    state.position = position;
    state.ended = sampleEnded;
    state.cutoff = cutoffInUse;
    state.g = filter.g;
    state.h = filter.h;
    state.R2 = filter.R2;

    for (int j = 0; j < 2; ++j)
    {
        state.s1[j] = filter.s1[j];
        state.s2[j] = filter.s2[j];
        state.highPassInput[j] = highPassInput[j];
        state.highPassOutput[j] = highPassOutput[j];
    }

    // A mono sample gives both channels the same signal through the same chain, so it is
    // computed once.
    const auto stereo = numOutputs == 2 && source.stereo;
    const auto lfoOn = p.lfoEnabled && lfoHasDepth;
    // Lives until the method returns. Fading envelopes and ringing filters would otherwise run
    // into denormal numbers, which are slow on many processors.
    const FlushDenormalsInCall noDenormals;

    // If the call is longer than the hand-off's buffers, the filter is applied in the loop as
    // usual and the hand-off stays empty.
    if (handOff != nullptr && filterOn && numSamples <= handOff->capacity)
        handOverFilterWork (*handOff, setup, state, stereo);

    // The envelopes, the fade and the LFO depend on nothing else the voice computes, so a stretch
    // of their values is worked out first and the loop over the signal takes them from there.
    constexpr int runLength = 32;
    float gains[runLength], filterGains[runLength], filterNormalisers[runLength], lfoGains[runLength];
    double lfoPitches[runLength];
    static_assert (runLength <= KernelStretch::length);
    KernelStretch kernels;

    for (int done = 0; done < numSamples;)
    {
        const auto length = std::min (runLength, numSamples - done);
        auto count = length;
        auto ends = false;

        // Envelopes that hold their sustain level give every sample the values of the first.
        const auto held =
            !retriggerFading && holdsSustainLevel (amplitudeEnvelope) && holdsSustainLevel (filterEnvelope);

        for (int i = 0; i < length; ++i)
        {
            // The first sample goes through all the steps below and the rest are copies. This is
            // correct only while no fade is running, because a fade changes the gain and its
            // counter on every sample.
            if (held && i > 0)
            {
                std::fill (gains + i, gains + length, gains[0]);
                std::fill (filterGains + i, filterGains + length, filterGains[0]);
                std::fill (filterNormalisers + i, filterNormalisers + length, filterNormalisers[0]);
                break;
            }

            // Both envelopes move on by one sample together, even when the filter does not follow
            // its envelope, so they stay in time with the note.
            auto amplitude = nextEnvelopeValue (amplitudeEnvelope);
            const auto filterLevel = nextEnvelopeValue (filterEnvelope);

            if (retriggerFading)
            {
                // Counting from 1 makes the last sample silent: a fade of 4 samples without a
                // curve has the gains 0.75, 0.5, 0.25 and 0.
                auto x = clamp01 (static_cast<float> (fadeCounter + 1) / static_cast<float> (fadeLength));

                // A curvature of 0 means a straight line and must skip the division, as the
                // normaliser is then 0. For small curvatures expm1 keeps the digits that 1 - exp
                // would lose by subtracting nearly equal numbers.
                if (fadeCurved != 0 && fadeCurvature != 0.0f)
                    x = (fadeCurvature < 0.01f ? -std::expm1 (-fadeCurvature * x)
                                               : 1.0f - std::exp (-fadeCurvature * x))
                        / fadeNormaliser;

                fadeGain = 1.0f - x;
                amplitude *= fadeGain;
            }

            // Quantized after the fade, so a fading voice also moves in steps, and before velocity
            // and key gain, which scale the steps smoothly.
            if (steps > 0.0f)
                amplitude = std::round (clamp01 (amplitude) * steps) / steps;

            gains[i] = amplitude * velocityGain * keyGain;

            if (setup.filterFollowsEnvelope)
            {
                // The level moves the cutoff in octaves: 1000 Hz with a depth of 2 octaves and a
                // level of 0.5 gives 2000 Hz. The limits keep it where the filter's tangent is
                // usable.
                const auto cutoff =
                    std::clamp (baseCutoffHz * std::exp2 (envelopeDepthOctaves * filterLevel), 20.0f, maximumCutoff);

                // The tangent only when the cutoff moved.
                if (cutoff != state.cutoff)
                {
                    state.cutoff = cutoff;
                    state.g = StateVariableFilter::gainFor (cutoff, sampleRate);
                    state.h = StateVariableFilter::normaliserFor (state.g, state.R2);
                }
            }

            filterGains[i] = state.g;
            filterNormalisers[i] = state.h;

            // The voice ends after this sample.
            if (!amplitudeEnvelope.isActive() || (retriggerFading && ++fadeCounter >= fadeLength))
            {
                // The sample on which the voice ends is still rendered, so an end at i = 5 gives a
                // run of 6 samples. The reset waits until that run has been mixed.
                count = i + 1;
                ends = true;
                break;
            }
        }

        // The small margin covers the rounding difference between this product and the repeated
        // additions below. Adding step by step gives the same phase as the other branches would,
        // so the choice of branch has no effect on the LFO.
        if (p.lfoEnabled && !lfoOn && lfoSampleCount >= lfoDelay && lfoPhase + lfoStep * count < 1.0 - 1.0e-9)
        {
            // An LFO without depth only moves its phase on; where it cannot wrap in this stretch that
            // is a run of additions, without the test for the wrap on every step.
            auto phase = lfoPhase;

            for (int i = 0; i < count; ++i)
                phase += lfoStep;

            lfoPhase = phase;
            lfoSampleCount += static_cast<std::uint64_t> (count);
        }
        else if (lfoOn && lfoStepBelowOne && lfoSampleCount >= lfoDelay && lfoPhase >= 0.0 && lfoPhase < 1.0)
        {
            // Past its delay and within its cycle, the LFO's phase stays within [0, 1) for the whole
            // stretch: the phases first, then the values, offsets and gains in loops without
            // branches that vectorise.
            double phases[runLength];
            float waveValues[runLength];
            auto phase = lfoPhase;

            for (int i = 0; i < count; ++i)
            {
                // The phase is stored before it moves on, so the first sample of the stretch uses
                // the phase left by the last one.
                phases[i] = phase;
                phase += lfoStep;
                phase -= phase >= 1.0 ? 1.0 : 0.0;
            }

            lfoPhase = phase;
            lfoSampleCount += static_cast<std::uint64_t> (count);

            if (p.lfoWaveform == 1)
                for (int i = 0; i < count; ++i)
                    waveValues[i] = triangleWithinCycle (phases[i]);
            else
                for (int i = 0; i < count; ++i)
                    waveValues[i] = lfoWaveValue (phases[i], p.lfoWaveform);

            const auto pitchDepth = p.lfoPmdCents;
            const auto pitchStep = p.lfoPitchQuantizationCents;

            // Without pitch depth the offset is 0 cents for the stretch, which the last loop of
            // this branch turns into a neutral ratio.
            if (!(pitchDepth > 0.0f))
                std::fill (lfoPitches, lfoPitches + count, 0.0);
            else if (pitchStep >= 1)
                for (int i = 0; i < count; ++i)
                    lfoPitches[i] = lfoPitchCents (waveValues[i], pitchDepth, pitchStep);
            else
                for (int i = 0; i < count; ++i)
                    lfoPitches[i] = lfoPitchCents (waveValues[i], pitchDepth, 0);

            const auto amplitudeDepth = p.lfoAmd;

            for (int i = 0; i < count; ++i)
                lfoGains[i] = lfoAmplitude (waveValues[i], amplitudeDepth);

            for (int i = 0; i < count; ++i)
                lfoPitches[i] = centsToPitchRatio (lfoPitches[i]);
        }
        else if (p.lfoEnabled)
        {
            // The general way, one sample at a time: the delay may end within the stretch, and a
            // very low sample rate can make a step a whole cycle or more.
            auto phase = lfoPhase;
            auto counter = lfoSampleCount;

            for (int i = 0; i < count; ++i)
            {
                if (lfoOn)
                {
                    // The pitch offset in cents for now; the ratios follow in a loop of their own.
                    auto lfoCents = 0.0;
                    auto lfoGain = 1.0f;

                    if (counter >= lfoDelay)
                    {
                        const auto value = lfoWaveValue (phase, p.lfoWaveform);

                        if (p.lfoPmdCents > 0.0f)
                            lfoCents = lfoPitchCents (value, p.lfoPmdCents, p.lfoPitchQuantizationCents);

                        lfoGain = lfoAmplitude (value, p.lfoAmd);
                    }

                    lfoPitches[i] = lfoCents;
                    lfoGains[i] = lfoGain;
                }

                // The phase stands still during the delay, so the LFO begins at its starting phase
                // when it sets in. With a delay of 441 samples, counts 0 to 440 are unmodulated
                // and count 441 is the first with an effect.
                if (counter >= lfoDelay)
                {
                    phase += lfoStep;

                    // The phase stays below 1 and a step is below 1, so the whole part is 0 or 1.
                    if (lfoStepBelowOne)
                        phase -= phase >= 1.0 ? 1.0 : 0.0;
                    else
                        phase -= std::floor (phase);
                }

                ++counter;
            }

            lfoPhase = phase;
            lfoSampleCount = counter;

            // Without depth the arrays have not been filled, and the signal loop chosen for that
            // case does not read them.
            if (lfoOn)
                for (int i = 0; i < count; ++i)
                    lfoPitches[i] = centsToPitchRatio (lfoPitches[i]);
        }

        // The arrays count from 0 within the stretch, while done is the stretch's place in the
        // output and in the pitch bend.
        RunValues values{ gains, filterGains, filterNormalisers, lfoPitches, lfoGains, done };

        // Once the sample has ended there is nothing to read, and the loop only lets the filters
        // ring out.
        if (setup.kernelsAhead && !state.ended)
        {
            values.kernelReads = lfoOn ? workOutKernels<true> (state, setup, values, count, kernels)
                                       : workOutKernels<false> (state, setup, values, count, kernels);
            values.kernelWeights = kernels.weights;
            values.kernelScales = kernels.scales;
            values.kernelFirstFrames = kernels.firstFrames;
        }

        renderRun (stereo, filterOn, setup.highPassCoefficient > 0.0f, lfoOn, state, setup, values, count);

        // reset clears the members, so the local state is dropped and not written back. Filter
        // work already handed over has its own copy of the state and can still be finished after
        // the voice has ended.
        if (ends)
        {
            reset();
            return;
        }

        done += count;
    }

    position = state.position;
    sampleEnded = state.ended;

    // The filter's cutoff, its coefficients and cutoffInUse change together; otherwise
    // setFilterCutoff could take a value as already set while the filter holds coefficients of
    // another.
    if (state.cutoff != cutoffInUse)
    {
        cutoffInUse = filter.cutoffFrequency = state.cutoff;
        filter.g = state.g;
        filter.h = state.h;
    }

    // When the filter was handed off, these are still the values from the start of the call;
    // filterHandedOff replaces them later.
    for (int j = 0; j < 2; ++j)
    {
        filter.s1[j] = state.s1[j];
        filter.s2[j] = state.s2[j];
        highPassInput[j] = state.highPassInput[j];
        highPassOutput[j] = state.highPassOutput[j];
    }
}

template <bool lfoOn>
int SamplerVoice::workOutKernels (const RunState& state,
                                  const RunSetup& setup,
                                  const RunValues& values,
                                  int count,
                                  KernelStretch& kernels) noexcept
{
    // The read positions of the stretch follow from its increments, until one needs more than the
    // frames where they are stored (the loop, the crossfade, an end), or the position reaches the
    // loop end or the end of the sample; the reads from there on are worked out one by one.
    const auto firstTapOffset = -((setup.kernelTaps - 1) / 2);
    // With 8 taps the offset is -3, so a read at 100.4 uses frames 97 to 104.
    auto readPosition = state.position;
    auto reads = 0;

    while (reads < count)
    {
        // Within the crossfade two reads are blended, which one kernel per sample cannot express.
        // The negated test stops on NaN too.
        if (!(readPosition >= 0.0 && readPosition < setup.crossfadeStart))
            break;

        const auto whole = static_cast<std::int64_t> (readPosition);
        const auto first = whole + firstTapOffset;

        if (needsTapMapping (source, readPosition, first, first + setup.kernelTaps - 1))
            break;

        // Uses the same function as renderSample with the same arguments, and the positions are
        // added up in the same way. The signal loop relies on this: it takes kernel number i for
        // sample i without comparing positions.
        const auto increment = incrementAt<lfoOn> (setup, values, reads, setup.sourceRate);
        kernels.fractions[reads] = readPosition - static_cast<double> (whole);
        kernels.increments[reads] = increment;
        kernels.firstFrames[reads] = first;
        ++reads;
        readPosition += increment;

        // The read just noted is still valid. Only the next one is not known yet, because the
        // position is moved by settlePosition first.
        if (!(readPosition < setup.settleLimit))
            break;
    }

    if (setup.mode == bandLimitedMode)
        return kernel.makeBandLimitedRun (
            kernels.fractions, kernels.increments, reads, kernels.weights, kernels.scales);

    return kernel.makeVariableFirRun (
        kernels.fractions, kernels.increments, setup.kernelOrder, reads, kernels.weights, kernels.scales);
}

void SamplerVoice::renderRun (bool stereo,
                              bool filterOn,
                              bool highPassOn,
                              bool lfoOn,
                              RunState& state,
                              const RunSetup& setup,
                              const RunValues& values,
                              int count) noexcept
{
    using Run = void (SamplerVoice::*) (RunState&, const RunSetup&, const RunValues&, int) noexcept;

    // One loop for each combination of the choices that hold for a whole render call.
    static constexpr auto runs = []<std::size_t... index> (std::index_sequence<index...>)
    {
        // Each bit of the table index becomes one template argument, so the tests for these
        // choices are gone from the inner loops. The order of the bits here must match the sum
        // that forms the index below.
        return std::array<Run, sizeof...(index)>{ &SamplerVoice::renderRun < (index & 1) != 0 ? 2 : 1,
                                                  (index & 2) != 0,
                                                  (index & 4) != 0,
                                                  (index & 8) != 0,
                                                  (index & 16) != 0 > ... };
    }
    (std::make_index_sequence<32>{});

    // The filter work is handed over only when the filter is on.
    const auto handOff = filterOn && setup.handOff != nullptr;
    // Stereo with filter and LFO, without high-pass or hand-off, gives 1 + 2 + 8 = 11.
    const auto which =
        (stereo ? 1 : 0) | (filterOn ? 2 : 0) | (highPassOn ? 4 : 0) | (lfoOn ? 8 : 0) | (handOff ? 16 : 0);
    (this->*runs[static_cast<std::size_t> (which)]) (state, setup, values, count);

    if (handOff)
    {
        // The coefficients of the stretch go with the signal.
        std::copy_n (values.g, count, setup.handOff->g + values.offset);
        std::copy_n (values.h, count, setup.handOff->h + values.offset);
        // Grows with each stretch, so a voice that ends early leaves exactly the number of samples
        // it has rendered.
        setup.handOff->count = values.offset + count;
    }
}

template <int channels, bool filterOn, bool highPassOn, bool lfoOn, bool handOff>
void SamplerVoice::renderRun (RunState& state, const RunSetup& setup, const RunValues& values, int count) noexcept
{
    // The two fast loops go as far as they can, then one sample takes the general way past
    // whatever stopped them, such as a loop wrap or a crossfade, and the fast loops try again. A
    // fast loop that does not apply returns its start index unchanged.
    for (int i = 0; i < count;)
    {
        i = renderPlainSamples<channels, filterOn, highPassOn, lfoOn, handOff> (state, setup, values, i, count);
        i = renderKernelSamples<channels, filterOn, highPassOn, lfoOn, handOff> (state, setup, values, i, count);

        if (i < count)
            renderSample<channels, filterOn, highPassOn, lfoOn, handOff, ReadKind::general> (state, setup, values, i++);
    }
}

template <int channels, bool filterOn, bool highPassOn, bool lfoOn, bool handOff>
ZEP_LOOP_STEP_INLINE int SamplerVoice::renderPlainSamples (RunState& runState,
                                                           const RunSetup& setup,
                                                           const RunValues& values,
                                                           int begin,
                                                           int end) noexcept
{
    if (!setup.plainReading)
        return begin;

    // A local copy: nothing in this loop calls out, so the state stays in registers instead of
    // being stored and reloaded around every store into the output.
    auto s = runState;
    auto i = begin;

    for (; i < end; ++i)
    {
        // An ended sample needs no position checks. Its samples read as silence, but they still
        // pass through the filter so that its ringing is heard.
        if (!s.ended)
        {
            // Stop before a sample that needs more than the stored pair of frames or that moves
            // the read position into the loop end or the end of the sample.
            const auto first = static_cast<std::int64_t> (s.position);

            if (!(first < setup.lastInPlacePair && s.position < setup.crossfadeStart && s.position >= 0.0
                  && s.position + incrementAt<lfoOn> (setup, values, i, setup.sourceRate) < setup.settleLimit))
                break;
        }

        renderSample<channels, filterOn, highPassOn, lfoOn, handOff, ReadKind::plainLinear> (s, setup, values, i);
    }

    // Also reached when the loop stops early; the sample at i has then not been touched and is
    // left to the caller.
    runState = s;
    return i;
}

template <int channels, bool filterOn, bool highPassOn, bool lfoOn, bool handOff>
ZEP_LOOP_STEP_INLINE int SamplerVoice::renderKernelSamples (RunState& runState,
                                                            const RunSetup& setup,
                                                            const RunValues& values,
                                                            int begin,
                                                            int end) noexcept
{
    // The prepared kernels cover the samples from the start of the stretch without a gap. Once the
    // general way has gone beyond them, begin is no longer below last and this loop stays out.
    const auto last = std::min (end, values.kernelReads);

    if (begin >= last)
        return begin;

    // A local copy, as for the plain reads.
    auto s = runState;

    for (auto i = begin; i < last; ++i)
        renderSample<channels, filterOn, highPassOn, lfoOn, handOff, ReadKind::kernelAhead> (s, setup, values, i);

    runState = s;
    return last;
}

template <bool lfoOn>
ZEP_LOOP_STEP_INLINE double
    SamplerVoice::incrementAt (const RunSetup& setup, const RunValues& values, int i, double rate) noexcept
{
    // All the modulations are multiplied into one factor. The offset turns the index within the
    // stretch into one within the call, which is how the bend ratios are counted.
    const auto lfoPitch = lfoOn ? values.lfoPitches[i] : 1.0;
    const auto pitchFactor = lfoPitch * setup.standardPitch * setup.pitchBend.at (values.offset + i);
    return rate * setup.rateScale * pitchFactor;
}

template <int channels, bool filterOn, bool highPassOn, bool lfoOn, bool handOff, SamplerVoice::ReadKind kind>
ZEP_LOOP_STEP_INLINE void
    SamplerVoice::renderSample (RunState& s, const RunSetup& setup, const RunValues& values, int i) noexcept
{
    constexpr auto plain = kind == ReadKind::plainLinear;
    constexpr auto general = kind == ReadKind::general;
    // Only the general kind can meet a sample with rate segments, so the fast kinds skip the
    // lookup.
    const auto rate = !general || setup.constantSourceRate ? setup.sourceRate : sourceRateAt (s.position);
    const auto increment = incrementAt<lfoOn> (setup, values, i, rate);

    // Stays at zero once the sample has ended, while gain, filter and high-pass carry on below.
    float read[2]{ 0.0f, 0.0f };

    if (!s.ended)
    {
        const auto first = static_cast<std::int64_t> (s.position);

        if (kind == ReadKind::kernelAhead)
        {
            // The weights of each sample take up a fixed stride of maximumTaps, even when the
            // kernel has fewer taps.
            const auto* weights = values.kernelWeights + i * InterpolationKernel::maximumTaps;
            const auto firstTap = values.kernelFirstFrames[i];
            const auto scale = values.kernelScales[i];
            read[0] = InterpolationKernel::apply (weights, setup.kernelTaps, scale, setup.frames[0] + firstTap);
            read[1] = channels > 1
                          ? InterpolationKernel::apply (weights, setup.kernelTaps, scale, setup.frames[1] + firstTap)
                          : read[0];
        }
        else if (plain
                 || (setup.linearInPlace && first < setup.lastInPlacePair && s.position < setup.crossfadeStart
                     && s.position >= 0.0))
        {
            const auto fraction = static_cast<float> (s.position - static_cast<double> (first));
            const auto* left = setup.frames[0] + first;
            const auto* right = setup.frames[1] + first;
            read[0] = left[0] + (left[1] - left[0]) * fraction;
            read[1] = right[0] + (right[1] - right[0]) * fraction;
        }
        else
        {
            // readMainStereo reads the member, so it has to be brought up to date first.
            position = s.position;
            readMainStereo (setup.mode, setup.firOrder, increment, read[0], read[1]);
        }
    }

    const auto gain = lfoOn ? values.gains[i] * values.lfoGains[i] : values.gains[i];
    auto y = 0.0f;

    for (int j = 0; j < channels; ++j)
    {
        auto x = read[j];

        // Rounds to the steps of the reduced depth. With 7 steps, 0.5 becomes round(3.5) / 7 = 4 /
        // 7, about 0.571. Fast linear reading is not used with bit reduction, so that kind leaves
        // the step out.
        if (!plain && setup.reduceBits)
            x = std::round (std::clamp (x, -1.0f, 1.0f) * setup.bitSteps) / setup.bitSteps;

        // This mode has neither plain reading nor prepared kernels, so it is met only in the
        // general kind. The first sample sets the state directly; starting from 0 would let the
        // note swell up from silence.
        if (general && setup.mode == holdOnePoleMode)
        {
            if (holdFilterPrimed[j])
            {
                if (rate != holdFilterRate)
                {
                    // The corner follows the source rate, so the steps of held frames are smoothed
                    // to suit it. At 22050 Hz source and 48000 Hz output it is 9922.5 Hz and the
                    // coefficient about 0.727. The exponential is worked out only when the rate
                    // has changed.
                    const auto corner = 0.45 * std::max (rate, 1.0);
                    const auto cutoff = corner < 20.0 ? 20.0 : std::min (0.45 * sampleRate, corner);
                    holdFilterCoefficient = static_cast<float> (1.0 - std::exp (-twoPi * cutoff / sampleRate));
                    holdFilterRate = rate;
                }

                holdFilterState[j] += (x - holdFilterState[j]) * holdFilterCoefficient;
                x = holdFilterState[j];
            }
            else
            {
                holdFilterState[j] = x;
                holdFilterPrimed[j] = true;
            }
        }

        y = x * gain;

        // The scaled but unfiltered signal goes into the buffer, and the remaining steps,
        // including the mixing into the output, are left to filterHandedOff.
        if constexpr (handOff)
        {
            setup.handOffInput[j][values.offset + i] = y;
            continue;
        }

        if constexpr (filterOn)
            y = StateVariableFilter::step (y, values.g[i], values.h[i], s.R2, setup.filterType, s.s1[j], s.s2[j]);

        // The output is the coefficient times the last output plus the change of the input. A
        // constant input has no change, so it decays to 0 and an offset is removed.
        if constexpr (highPassOn)
        {
            const auto filtered = setup.highPassCoefficient * (s.highPassOutput[j] + y - s.highPassInput[j]);
            s.highPassInput[j] = y;
            s.highPassOutput[j] = filtered;
            y = filtered;
        }

        // Added and not assigned, because other voices share the buffer.
        setup.outputs[j][values.offset + i] += y;
    }

    // A single computed channel also goes to the second output. With a hand-off this is done in
    // filterHandedOffSample.
    if (!handOff && channels < 2 && setup.numOutputs > 1)
        setup.outputs[1][values.offset + i] += y;

    if (!s.ended)
    {
        s.position += increment;

        // The plain loop has already checked that this step stays below the limit. In the other
        // kinds settlePosition works on the members, so the position goes out and comes back,
        // together with the ended flag.
        if (!plain && !(s.position < setup.settleLimit))
        {
            position = s.position;
            settlePosition();
            s.position = position;
            s.ended = sampleEnded;
        }
    }
}

//==============================================================================
void SamplerVoice::FilterHandOff::allocate (int newCapacity)
{
    capacity = std::max (0, newCapacity);
    const auto size = static_cast<std::size_t> (capacity);
    // One block is divided into four equal parts: two inputs, then g and h. With a capacity of 512
    // they start at 0, 512, 1024 and 1536. This allocates, so it belongs in preparation, and it
    // invalidates pointers taken from an earlier block.
    storage.assign (4 * size, 0.0f);
    input[0] = storage.data();
    input[1] = storage.data() + size;
    g = storage.data() + 2 * size;
    h = storage.data() + 3 * size;
    chain = {};
    voice = nullptr;
    count = 0;
}

bool SamplerVoice::filtersItsSignal (const VoiceRenderParameters& blockParameters) const noexcept
{
    // The same choice of parameters and the same test as in render, so a caller can find out
    // beforehand whether the voice would have filter work to hand over.
    const auto& p = ownParametersInUse ? ownParameters : blockParameters;
    return p.filterEnabled && p.filterType != 0;
}

void SamplerVoice::handOverFilterWork (FilterHandOff& handOff,
                                       RunSetup& setup,
                                       const RunState& state,
                                       bool stereo) noexcept
{
    // A hand-off set here makes renderRun choose the loops that stop before the filter. The chain
    // receives the state from the start of the call, since those loops leave filter and high-pass
    // states untouched.
    setup.handOff = &handOff;
    setup.handOffInput[0] = handOff.input[0];
    setup.handOffInput[1] = handOff.input[1];
    handOff.voice = this;
    handOff.channels = stereo ? 2 : 1;
    handOff.highPassOn = setup.highPassCoefficient > 0.0f;

    auto& chain = handOff.chain;
    chain.input[0] = handOff.input[0];
    chain.input[1] = handOff.input[1];
    chain.g = handOff.g;
    chain.h = handOff.h;
    // These pointers already include the start sample and lead into the caller's buffer, which
    // must stay valid until filterHandedOff has run.
    chain.outputs[0] = setup.outputs[0];
    chain.outputs[1] = setup.outputs[1];
    chain.numOutputs = setup.numOutputs;
    chain.R2 = state.R2;
    chain.highPassCoefficient = setup.highPassCoefficient;
    chain.type = setup.filterType;
    std::copy_n (state.s1, 2, chain.s1);
    std::copy_n (state.s2, 2, chain.s2);
    std::copy_n (state.highPassInput, 2, chain.highPassInput);
    std::copy_n (state.highPassOutput, 2, chain.highPassOutput);
}

template <int channels, bool highPassOn>
ZEP_LOOP_STEP_INLINE void SamplerVoice::filterHandedOffSample (FilterHandOff::Chain& c, int i) noexcept
{
    // The filter, high-pass and output steps of the render loop, in the same order.
    auto y = 0.0f;

    for (int j = 0; j < channels; ++j)
    {
        y = StateVariableFilter::step (c.input[j][i], c.g[i], c.h[i], c.R2, c.type, c.s1[j], c.s2[j]);

        if constexpr (highPassOn)
        {
            const auto filtered = c.highPassCoefficient * (c.highPassOutput[j] + y - c.highPassInput[j]);
            c.highPassInput[j] = y;
            c.highPassOutput[j] = filtered;
            y = filtered;
        }

        c.outputs[j][i] += y;
    }

    // Mono work sends its one result to both outputs, as the render loop does.
    if (channels < 2 && c.numOutputs > 1)
        c.outputs[1][i] += y;
}

template <int firstChannels, bool firstHighPass, int secondChannels, bool secondHighPass>
void SamplerVoice::filterHandedOffPair (FilterHandOff& first, FilterHandOff& second, int begin, int end) noexcept
{
    // Local copies keep the filter states in registers; the two chains of each sample are
    // independent, so the processor overlaps them.
    auto a = first.chain;
    auto b = second.chain;

    for (int i = begin; i < end; ++i)
    {
        filterHandedOffSample<firstChannels, firstHighPass> (a, i);

        if constexpr (secondChannels > 0)
            filterHandedOffSample<secondChannels, secondHighPass> (b, i);
    }

    first.chain = a;

    // Without a second voice the caller passes the first one twice. Writing b back would then
    // replace the state that has moved on with the one from the start.
    if constexpr (secondChannels > 0)
        second.chain = b;
}

void SamplerVoice::filterHandedOffTwo (FilterHandOff& first, FilterHandOff* second) noexcept
{
    using Loop = void (*) (FilterHandOff&, FilterHandOff&, int, int) noexcept;

    // One loop for each combination of the voices' channels and high-pass; a second of no
    // channels means the first alone.
    static constexpr auto loops = []<std::size_t... index> (std::index_sequence<index...>)
    {
        return std::array<Loop, sizeof...(index)>{ &SamplerVoice::filterHandedOffPair < (index & 1) != 0 ? 2 : 1,
                                                   (index & 2) != 0,
                                                   static_cast<int> (index >> 3),
                                                   (index & 4) != 0 > ... };
    }
    (std::make_index_sequence<24>{});

    const auto run = [] (FilterHandOff& x, FilterHandOff* y, int begin, int end)
    {
        // The upper bits hold the second voice's channel count. First stereo without high-pass and
        // second mono with it gives 1 + 4 + 8 = 13, and 13 >> 3 is 1 channel. Three counts times
        // eight make the 24 entries.
        const auto which = (x.channels == 2 ? 1 : 0) | (x.highPassOn ? 2 : 0)
                           | (y != nullptr ? (y->highPassOn ? 4 : 0) | (y->channels == 2 ? 16 : 8) : 0);
        loops[static_cast<std::size_t> (which)](x, y != nullptr ? *y : x, begin, end);
    };

    // A second voice that has rendered nothing counts as absent.
    auto* other = second != nullptr && second->count > 0 ? second : nullptr;
    // With 512 and 200 samples, both run together for 200 and the first alone from 200 to 512,
    // starting from the state stored in its chain.
    const auto together = other != nullptr ? std::min (first.count, other->count) : 0;

    if (together > 0)
        run (first, other, 0, together);

    // Past the end of a voice that ended in its call, the other goes on alone.
    for (auto* handOff : { &first, other })
        if (handOff != nullptr && handOff->count > together)
            run (*handOff, nullptr, together, handOff->count);
}

template <int channels, bool highPassOn>
void SamplerVoice::filterHandedOffFour (FilterHandOff* const* handOffs, int end) noexcept
{
    // The four voices share one end and one set of template arguments, so the caller has to make
    // sure that they have equal counts, channels and high-pass use.
    auto a = handOffs[0]->chain;
    auto b = handOffs[1]->chain;
    auto c = handOffs[2]->chain;
    auto d = handOffs[3]->chain;

    for (int i = 0; i < end; ++i)
    {
        filterHandedOffSample<channels, highPassOn> (a, i);
        filterHandedOffSample<channels, highPassOn> (b, i);
        filterHandedOffSample<channels, highPassOn> (c, i);
        filterHandedOffSample<channels, highPassOn> (d, i);
    }

    handOffs[0]->chain = a;
    handOffs[1]->chain = b;
    handOffs[2]->chain = c;
    handOffs[3]->chain = d;
}

void SamplerVoice::filterHandedOff (FilterHandOff* const* handOffs, int count) noexcept
{
    count = std::clamp (count, 0, maximumHandOffs);
    // The first entry is looked at before the count matters, so there must be a valid one even for
    // a count of 0.
    const auto& first = *handOffs[0];
    auto alike = count == 4;

    for (int k = 1; k < count && alike; ++k)
        alike = handOffs[k]->count == first.count && handOffs[k]->channels == first.channels
                && handOffs[k]->highPassOn == first.highPassOn;

    // Four of one kind in one loop; otherwise two at a time. Every voice's samples still reach
    // the buffer after those of the voices before it.
    if (alike && first.count > 0)
    {
        if (first.channels == 2)
            (first.highPassOn ? filterHandedOffFour<2, true> : filterHandedOffFour<2, false>) (handOffs, first.count);
        else
            (first.highPassOn ? filterHandedOffFour<1, true> : filterHandedOffFour<1, false>) (handOffs, first.count);
    }
    else
    {
        // A count of 3 gives the pair 0 and 1, then voice 2 alone.
        for (int k = 0; k < count; k += 2)
            filterHandedOffTwo (*handOffs[k], k + 1 < count ? handOffs[k + 1] : nullptr);
    }

    for (int k = 0; k < count; ++k)
    {
        auto& handOff = *handOffs[k];

        // The voice goes on from the state the filter loop left, unless it has ended.
        if (auto* voice = handOff.voice; voice != nullptr && voice->isActive())
        {
            // This overwrites the voice's filter state, so it has to happen before the voice
            // renders again or starts a new note.
            const auto& chain = handOff.chain;
            std::copy_n (chain.s1, 2, voice->filter.s1);
            std::copy_n (chain.s2, 2, voice->filter.s2);
            std::copy_n (chain.highPassInput, 2, voice->highPassInput);
            std::copy_n (chain.highPassOutput, 2, voice->highPassOutput);
        }

        // With the count at 0, passing the same hand-off in again adds nothing to the output.
        handOff.voice = nullptr;
        handOff.count = 0;
    }
}

//==============================================================================
void SamplerVoice::releaseKey() noexcept
{
    // Only the first release sets the time back to 0; a later one, such as the pedal going up
    // after the key, lets the time run on.
    if (keyHeld)
    {
        keyHeld = false;
        samplesSinceRelease = 0;
    }
}

void SamplerVoice::holdByPedal() noexcept
{
    // The key counts as up, but the gate stays open and the envelopes are not told, so the note
    // keeps sounding until release is called.
    sustainedByPedal = true;
    releaseKey();
}

void SamplerVoice::clearNoteMarks() noexcept
{
    // Changes only the marks of the note. The envelopes go on as they are, which is why release
    // adds the two noteOff calls.
    releaseKey();
    gateOpen = false;
    sustainedByPedal = false;
}

void SamplerVoice::release() noexcept
{
    clearNoteMarks();
    amplitudeEnvelope.noteOff();
    filterEnvelope.noteOff();
}

void SamplerVoice::startRetriggerFade (int lengthInSamples, const EnvelopeParameters& amplitude) noexcept
{
    retriggerFading = true;
    // At least one sample, because render divides by this length. The voice ends by itself when
    // the fade is over.
    fadeLength = std::max (1, lengthInSamples);
    fadeCounter = 0;
    fadeGain = 1.0f;
    fadeCurved = amplitude.releaseCurve;

    const auto curvature = amplitude.decayCurvature;

    // NaN and infinity are replaced by a curvature of 5, since either would make the fade gain
    // unusable.
    if (!std::isfinite (curvature))
    {
        fadeCurvature = 5.0f;
        fadeNormaliser = envelopeCurveNormaliser (5.0f);
    }
    else if (curvature < 0.0f)
    {
        // A negative curvature becomes a straight fade. The normaliser of 0 is not used as a
        // divisor, because render leaves the curve out at a curvature of 0.
        fadeCurvature = 0.0f;
        fadeNormaliser = 0.0f;
    }
    else
    {
        fadeCurvature = std::min (curvature, 20.0f);
        fadeNormaliser = envelopeCurveNormaliser (fadeCurvature);
    }
}

void SamplerVoice::freezeParameters (const VoiceRenderParameters& parameters) noexcept
{
    // A copy, so later changes to the caller's parameters do not reach this note. Marking the
    // settings as not current makes the next render take the copy in, even if that call reports
    // unchanged settings.
    ownParameters = parameters;
    ownParametersInUse = true;
    settingsCurrent = false;
}

//==============================================================================
VoiceTraceEntry SamplerVoice::visualState (const VoiceRenderParameters& blockParameters) const noexcept
{
    const auto& p = ownParametersInUse ? ownParameters : blockParameters;
    VoiceTraceEntry entry;
    entry.voiceId = startSerial;
    entry.note = note;

    const auto describe = [] (const CurveEnvelope& envelope,
                              float& place,
                              float& level,
                              bool& releasing,
                              std::int32_t& stage,
                              float& progress,
                              float& lengthMs)
    {
        const auto state = envelope.getState();
        const auto& e = envelope.getParameters();
        stage = static_cast<std::int32_t> (state);
        progress = clamp01 (static_cast<float> (envelope.getSegmentIndex())
                            / static_cast<float> (envelope.getSegmentLength()));
        lengthMs = static_cast<float> (envelope.getSegmentLength() * 1000.0 / envelope.getSampleRate());
        level = envelope.getLevel();
        releasing = envelope.isReleasing();

        // Attack and decay share one line from 0 to 1. With an attack of 10 ms and a decay of 90
        // ms, the middle of the decay is at (10 + 45) / 100 = 0.55. The lower limit prevents a
        // division by 0 when both times are 0.
        const auto timeLine = std::max (0.001f, e.attackMs + e.decayMs);

        switch (state)
        {
            case CurveEnvelope::State::attack:
                place = e.attackMs * progress / timeLine;
                break;
            case CurveEnvelope::State::decay:
                place = (e.attackMs + e.decayMs * progress) / timeLine;
                break;
            // The release has a line of its own, so its place starts again from 0.
            case CurveEnvelope::State::release:
                place = progress;
                break;
            case CurveEnvelope::State::idle:
            case CurveEnvelope::State::sustain:
            case CurveEnvelope::State::fadeOut:
                place = 1.0f;
                break;
        }
    };

    describe (amplitudeEnvelope,
              entry.amplitudePosition,
              entry.amplitudeLevel,
              entry.amplitudeReleasing,
              entry.amplitudeStage,
              entry.amplitudeProgress,
              entry.amplitudeSegmentLengthMs);
    describe (filterEnvelope,
              entry.filterPosition,
              entry.filterLevel,
              entry.filterReleasing,
              entry.filterStage,
              entry.filterProgress,
              entry.filterSegmentLengthMs);

    // The fade gain is 1 when no fade is running, so this needs no test.
    entry.amplitudeLevel *= fadeGain;

    // The same steps as in render, applied after the fade as there, so the level shown is the one
    // that shapes the sound.
    if (p.envelopeQuantizationLevels > 1)
    {
        const auto steps = static_cast<float> (p.envelopeQuantizationLevels - 1);
        entry.amplitudeLevel = std::round (entry.amplitudeLevel * steps) / steps;
    }

    // During a fade the envelope is no longer what ends the note, so the fade's own progress and
    // length are shown in its place and reported as a release.
    if (retriggerFading)
    {
        entry.amplitudePosition = entry.amplitudeProgress =
            clamp01 (static_cast<float> (fadeCounter) / static_cast<float> (fadeLength));
        entry.amplitudeReleasing = true;
        entry.amplitudeStage = static_cast<std::int32_t> (CurveEnvelope::State::release);
        entry.amplitudeSegmentLengthMs = static_cast<float> (fadeLength * 1000.0 / sampleRate);
    }

    const auto lfoDelay = lfoDelaySamples (p);
    entry.lfoPhase = static_cast<float> (lfoPhase);
    // The LFO counts as active only once its delay is over and it has a depth, the same conditions
    // under which render lets it change pitch or level.
    entry.lfoActive = p.lfoEnabled && lfoSampleCount >= lfoDelay && (p.lfoPmdCents > 0.0f || p.lfoAmd > 0.0f);
    entry.lfoValue = entry.lfoActive ? lfoWaveValue (lfoPhase, p.lfoWaveform) : 0.0f;
    entry.filterActive = p.filterEnabled && p.filterType != 0;
    entry.velocity = velocity;
    // render stores the last cutoff of its call in the filter, so this follows the filter
    // envelope.
    entry.cutoffHz = filter.getCutoffFrequency();
    entry.timeSinceStartMs = static_cast<float> (static_cast<double> (samplesRendered) * 1000.0 / sampleRate);
    entry.timeSinceReleaseMs = static_cast<float> (static_cast<double> (samplesSinceRelease) * 1000.0 / sampleRate);
    entry.velocityCutoffFactor = velocityCutoffFactor (p, velocity, baseCutoffHz);
    entry.keyHeld = keyHeld;
    return entry;
}
} // namespace zep

#undef ZEP_LOOP_STEP_INLINE
