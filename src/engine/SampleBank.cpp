/*
 * Checks, trims and indexes a bank of decoded audio samples so that playback can look up the
 * region for a note and velocity. validate tests the bank against fixed limits without changing
 * it; prepareForRealtime calls it first, then cuts looped samples at their loop ends and fills
 * regionLookup. findRegion reads that table once preparedForRealtime is set and scans the regions
 * until then, so a bank edited after preparation has to be prepared again. Long steps poll an
 * optional cancellation test, and a failure is reported as false with a message in error. The
 * byte-size methods add up the bank's PCM or its whole memory footprint with overflow checks.
 */
#include "engine/SampleBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zep
{
namespace
{
// Keeps a channel's length within what a signed 32-bit frame index can hold.
constexpr std::int64_t maximumChannelFloats = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t maximumPreparedFrames = 2000000;
constexpr std::size_t maximumRestoredMasterFloats = 1000001;
constexpr std::size_t maximumFilterTaps = 129;
constexpr std::size_t maximumGainCurvePoints = 256;
constexpr std::size_t cancellationInterval = 4096;
constexpr float maximumPcmMagnitude = 16.0f;

constexpr const char* cancelledValidating = "Cancelled while validating sample bank";

// A null test means that the work cannot be cancelled; the context is handed to the test
// untouched.
bool isCancelledNow (CancellationTest isCancelled, void* context) noexcept
{
    return isCancelled != nullptr && isCancelled (context);
}

// Both bounds are inclusive. NaN and the infinities fail whatever the bounds are.
bool isWithin (double value, double low, double high) noexcept
{
    return std::isfinite (value) && value >= low && value <= high;
}

// The limit counts UTF-8 bytes, not characters, so a text with accented letters reaches it sooner.
bool hasValidUtf8Size (const juce::String& text, int maximumBytes) noexcept
{
    return text.isNotEmpty() && text.getNumBytesAsUTF8() <= static_cast<std::size_t> (maximumBytes);
}

/** Scans PCM for values that are not finite or beyond the stored range, polling the
    cancellation test before every 4,096th value. */
enum class ScanResult
{
    valid,
    invalid,
    cancelled
};

ScanResult scanPcm (const std::vector<float>& values, CancellationTest isCancelled, void* context) noexcept
{
    // An empty vector is valid and is never polled. For 10,000 values the blocks start at 0, 4,096
    // and 8,192, so the test runs three times at most. Cancellation is looked at before the
    // block's contents and therefore wins over bad data in that block.
    for (std::size_t blockStart = 0; blockStart < values.size(); blockStart += cancellationInterval)
    {
        if (isCancelledNow (isCancelled, context))
            return ScanResult::cancelled;

        const auto blockEnd = std::min (values.size(), blockStart + cancellationInterval);
        // Counts at most 4,096 per block, so 32 bits are ample. The comparison below is written as
        // "within range" because every comparison with NaN is false, which makes NaN fall on the
        // counted side; turning it round to "greater than" would let NaN through.
        std::int32_t outOfRange = 0;

        // Counted without an early exit so that the block vectorises; a NaN counts too.
        for (auto i = blockStart; i < blockEnd; ++i)
            outOfRange += std::abs (values[i]) <= maximumPcmMagnitude ? 0 : 1;

        if (outOfRange != 0)
            return ScanResult::invalid;
    }

    return ScanResult::valid;
}

bool isValidFilter (const std::vector<double>& taps) noexcept
{
    // An odd number of taps guarantees a middle tap, with equally many on either side.
    if (taps.empty() || taps.size() % 2 == 0 || taps.size() > maximumFilterTaps)
        return false;

    auto magnitudeSum = 0.0;

    for (auto tap : taps)
    {
        if (!std::isfinite (tap))
            return false;

        magnitudeSum += std::abs (tap);
    }

    // The sum of magnitudes is the largest gain that a FIR can reach, so input within 16 comes out
    // within 16,000. If the sum itself overflows to infinity, it fails here as well.
    return magnitudeSum <= 1000.0;
}

// Frames must rise strictly, so no two points share a position: 0, 100, 100 is rejected at the
// third point. The two lists run in parallel, one gain between 0 and 4 for each frame.
bool isValidGainCurve (const std::vector<double>& frames, const std::vector<double>& gains) noexcept
{
    if (frames.empty() || frames.size() != gains.size() || frames.size() > maximumGainCurvePoints)
        return false;

    auto previous = -1.0;

    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        if (!std::isfinite (frames[i]) || frames[i] <= previous || frames[i] > 1000000.0)
            return false;

        if (!isWithin (gains[i], 0.0, 4.0))
            return false;

        previous = frames[i];
    }

    return true;
}

/** The scalars that the voice's projection reader divides by, takes remainders of or turns into
    frame indices; held to the ranges that the shared-source recipes accept. */
bool hasSafeReadParameters (const SourcePlaybackProjection& projection) noexcept
{
    const auto& p = projection;

    if (!isWithin (p.sourceRatio, 0.1, 8.0) || !isWithin (p.sourceOffset, -10000.0, 10000.0)
        || !isWithin (p.sourceSkip, -10000.0, 10000.0) || !isWithin (p.legacyRateRatio, 0.5, 2.0)
        || !isWithin (p.legacyOffset, -10000.0, 10000.0) || !isWithin (p.legacyLoopStart, 0.0, 1000000.0)
        || !isWithin (p.legacyLoopEnd, 0.0, 1000000.0) || !(p.legacyLoopStart < p.legacyLoopEnd))
        return false;

    // These two constants let isWithin express open-ended ranges: a high bound of the largest
    // double accepts any finite value, and a low bound of the smallest denormal means "greater
    // than zero".
    constexpr auto unbounded = std::numeric_limits<double>::max();
    constexpr auto smallestPositive = std::numeric_limits<double>::denorm_min();

    // A negative cycle start switches the cycle off, a calibration rate of 0 the calibration.
    const auto cycleIsValid =
        std::isfinite (p.cycleStart)
        && (p.cycleStart < 0.0
            || (isWithin (p.cycleLength, 2.0, unbounded) && isWithin (p.cycleSourceStart, 0.0, unbounded)
                && isWithin (p.cycleSourcePeriod, smallestPositive, unbounded)));

    // Fields of a feature that is switched off are not examined, here the shift and gain when the
    // rate is 0, and above the length, source start and period when the cycle start is negative.
    // Code that reads them has to test the switch first.
    const auto calibrationIsValid =
        p.calibratedLoopRate == 0.0
        || (isWithin (p.calibratedLoopRate, 0.5, 2.0) && isWithin (p.calibratedLoopShift, -2.0, 2.0)
            && isWithin (p.calibratedLoopGain, 0.5, 2.0));

    return cycleIsValid && calibrationIsValid;
}

// The loop must span at least two frames: start 10 with end 11 fails, end 12 passes. The start is
// widened to 64 bits before 1 is added, so the largest 32-bit value cannot overflow. A fade length
// of zero is refused, while the fade's start and shift may be negative.
bool isValidGmStage (const SourceGmStage& stage) noexcept
{
    return isValidFilter (stage.filter) && isValidGainCurve (stage.gainFrames, stage.gains)
           && isWithin (stage.ratio, 0.1, 8.0) && isWithin (stage.offset, -1000000.0, 1000000.0)
           && isWithin (stage.fadeShift, -1000000.0, 1000000.0) && isWithin (stage.fadeStart, -1000000.0, 1000000.0)
           && stage.loopStart >= 0 && std::int64_t{ stage.loopStart } + 1 < stage.loopEnd && stage.loopEnd <= 1000000
           && std::isfinite (stage.fadeLength) && stage.fadeLength > 0.0 && stage.fadeLength <= 2000000.0;
}

bool isValidPreparedLoop (const SourcePlaybackProjection& projection) noexcept
{
    // The order of the tests matters: endFrame is converted to an unsigned size only after it is
    // known to be greater than a non-negative start. With a loop from 100 to 200, a crossfade of
    // 99 leaves one frame and passes, while 100 leaves none and fails.
    const auto& loop = projection.preparedLoop;

    // The voice divides by the loop length that remains after the crossfade.
    return projection.preparedFrames.size() <= maximumPreparedFrames && loop.enabled && loop.startFrame >= 0
           && loop.startFrame < loop.endFrame
           && static_cast<std::size_t> (loop.endFrame) <= projection.preparedFrames.size() && loop.crossfadeFrames >= 0
           && std::int64_t{ loop.startFrame } + loop.crossfadeFrames < loop.endFrame;
}

/** Checks a projected sample; returns the failure message, or null. */
const char* checkProjection (const SampleAsset& sample,
                             const std::vector<SampleAsset>& samples,
                             CancellationTest isCancelled,
                             void* context) noexcept
{
    // The caller must have made sure that the projection is not null; validate calls this only in
    // that case.
    const auto& projection = *sample.projection;
    const auto master = projection.masterSampleIndex;

    // The master index is range-checked before it is used to index samples. The master must hold
    // its own audio rather than be a projection itself, so views never chain, and a projected
    // sample must not carry channel data of its own.
    if (master < 0 || static_cast<std::size_t> (master) >= samples.size()
        || samples[(std::size_t) master].projection != nullptr || !sample.channelData[0].empty()
        || !sample.channelData[1].empty() || !hasSafeReadParameters (projection))
        return "Invalid virtual source view";

    if (!projection.preparedFrames.empty())
    {
        if (!isValidPreparedLoop (projection))
            return "Invalid RAM-prepared source loop";

        // The flag spares a full pass over frames that were already scanned. The loop bounds above
        // are checked either way.
        if (!projection.preparedFramesValidated)
        {
            const auto scan = scanPcm (projection.preparedFrames, isCancelled, context);

            if (scan == ScanResult::cancelled)
                return "Cancelled preparing RAM source";

            if (scan == ScanResult::invalid)
                return "Invalid RAM source data";
        }
    }

    if (!isValidFilter (projection.filter) || !isValidGainCurve (projection.gainFrames, projection.gains))
        return "Invalid source-view EQ or gain curve";

    // The stage is optional, and so is its restored master: a null pointer passes, but one that is
    // set must point to between 1 and 1,000,001 values.
    if (const auto* stage = projection.gmStage.get())
    {
        if (stage->restoredMaster != nullptr
            && (stage->restoredMaster->empty() || stage->restoredMaster->size() > maximumRestoredMasterFloats))
            return "Invalid restored master size";

        if (!isValidGmStage (*stage))
            return "Invalid GM reconstruction stage";
    }

    return nullptr;
}

// The end frame is exclusive, so it may equal the frame count. A loop needs at least two frames
// and a crossfade shorter than half of it: for 100 to 200, 49 passes and 50 fails. Widening to 64
// bits keeps the doubling and the subtraction from overflowing.
bool isValidLoop (const SampleLoop& loop, std::int64_t frameCount) noexcept
{
    const auto start = std::int64_t{ loop.startFrame };
    const auto end = std::int64_t{ loop.endFrame };
    const auto crossfade = std::int64_t{ loop.crossfadeFrames };

    return start >= 0 && end <= frameCount && end - start >= 2 && crossfade >= 0 && 2 * crossfade < end - start;
}

bool areValidRateSegments (const SampleAsset& sample, std::int64_t frameCount) noexcept
{
    // In multiplier mode the segment's rates are factors of the sample's own rate, otherwise they
    // are already in Hz. A factor of 0.5 on a 44,100 Hz sample is checked below as 22,050 Hz.
    const auto factor = [&sample] (const RateSegment& s) { return s.multiplierMode ? sample.sourceSampleRate : 1.0; };
    auto previousEnd = 0.0;

    for (const auto& segment : sample.rateSegments)
    {
        const auto f = factor (segment);

        if (!std::isfinite (segment.storedStartFrame) || !std::isfinite (segment.storedEndFrame)
            || !std::isfinite (segment.rateStartHz) || !std::isfinite (segment.rateEndHz)
            || !std::isfinite (segment.originalStartFrame) || !std::isfinite (segment.originalFrameCount))
            return false;

        // The end may lie up to one frame past the sample: with 1,000 frames, 1,001 still passes.
        if (!(segment.storedStartFrame >= 0.0 && segment.storedStartFrame < segment.storedEndFrame
              && segment.storedEndFrame <= static_cast<double> (frameCount) + 1.0))
            return false;

        if (!isWithin (segment.rateStartHz * f, 1.0, 768000.0) || !isWithin (segment.rateEndHz * f, 1.0, 768000.0))
            return false;

        if (!(segment.originalStartFrame >= 0.0) || !(segment.originalFrameCount > 0.0))
            return false;

        // Segments must be stored in playing order without overlapping; gaps are allowed. The
        // small tolerance accepts boundaries that differ only by rounding.
        if (segment.storedStartFrame < previousEnd - 0.000001)
            return false;

        previousEnd = segment.storedEndFrame;
    }

    return true;
}

// This has to pass before the rest of validate runs, because numChannels then indexes channelData
// and sourceSampleRate scales the rate segments.
bool isValidSampleHeader (const SampleAsset& sample, std::int64_t frameCount) noexcept
{
    const auto depth = sample.storageBitDepth;

    return hasValidUtf8Size (sample.id, SampleBank::maximumIdBytes) && frameCount >= 2
           && isWithin (sample.sourceSampleRate, 1000.0, 768000.0) && sample.rootMidiNote >= 0
           && sample.rootMidiNote <= 127 && (depth == 8 || depth == 16 || depth == 24 || depth == 32)
           && (sample.numChannels == 1 || sample.numChannels == 2);
}

// Stereo needs equal lengths because getFrameCount looks only at the first channel. A projected
// sample passes with either channel count, since both of its vectors are empty.
bool hasMatchingChannelStorage (const SampleAsset& sample) noexcept
{
    if (sample.numChannels == 2)
        return sample.channelData[0].size() == sample.channelData[1].size();

    return sample.channelData[1].empty();
}

// The key and velocity limits also bound the lookup index, which is at most 127 * 128 + 127 =
// 16,383. Velocity starts at 1, so no valid region answers to velocity 0. A release index of -1 is
// accepted as the one value that points to no sample, whereas the main index must always point to
// one.
bool isValidRegion (const SampleRegion& r, std::size_t numSamples) noexcept
{
    const auto samples = static_cast<std::int64_t> (numSamples);
    const auto multiplier = [] (float value, double maximum) { return isWithin (value, 0.0, maximum); };

    return r.keyLow >= 0 && r.keyLow <= r.keyHigh && r.keyHigh <= 127 && r.velocityLow >= 1
           && r.velocityLow <= r.velocityHigh && r.velocityHigh <= 127 && r.sampleIndex >= 0 && r.sampleIndex < samples
           && r.releaseSampleIndex >= -1 && r.releaseSampleIndex < samples && r.coarseTuneSemitones >= -48
           && r.coarseTuneSemitones <= 48 && isWithin (r.tuneCents, -1200.0, 1200.0)
           && isWithin (r.gainDb, -120.0, 24.0) && multiplier (r.volumeEnvelopeAttackMultiplier, 10.0)
           && multiplier (r.volumeEnvelopeDecayMultiplier, 10.0) && multiplier (r.volumeEnvelopeSustainMultiplier, 10.0)
           && multiplier (r.volumeEnvelopeReleaseMultiplier, 10.0)
           && multiplier (r.filterEnvelopeAttackMultiplier, 10.0) && multiplier (r.filterEnvelopeDecayMultiplier, 10.0)
           && multiplier (r.filterEnvelopeSustainMultiplier, 10.0)
           && multiplier (r.filterEnvelopeReleaseMultiplier, 10.0) && multiplier (r.filterCutoffMultiplier, 16.0)
           && multiplier (r.filterEnvelopeDepthMultiplier, 16.0) && multiplier (r.filterResonanceMultiplier, 16.0);
}

// Measures how wide a region is, with key width counting before velocity width. One key over
// velocities 1 to 127 gives 126, two keys at a single velocity give 128, so the single key is
// narrower. In a valid region the velocity part stays below 128 and can never outweigh a key, and
// the largest result, 16,382, fits the 32-bit casts made during preparation.
std::int64_t regionSpan (const SampleRegion& region) noexcept
{
    return (std::int64_t{ region.keyHigh } - region.keyLow) * 128
           + (std::int64_t{ region.velocityHigh } - region.velocityLow);
}

/** Sets every entry of a region lookup to -1 (no region): all bits set. One memset; a loop of
    stores costs far more in the sanitizer builds, where every bank a reader makes or checks
    against starts with this. */
void clearRegionLookup (std::array<std::int32_t, SampleBank::lookupSize>& lookup) noexcept
{
    static_assert (std::int32_t{ -1 } == static_cast<std::int32_t> (~0u));
    std::memset (lookup.data(), 0xff, sizeof (lookup));
}

/** Removes the rate segments at or past a sample's new end and shortens the one that crosses it,
    keeping its rate glide on the same line. */
void cutRateSegments (std::vector<RateSegment>& segments, double end)
{
    // Removing these first leaves only segments that start before the end, so the fraction
    // computed below is always above 0, and below 1 for those that get cut.
    std::erase_if (segments, [end] (const RateSegment& s) { return s.storedStartFrame >= end; });

    for (auto& segment : segments)
    {
        if (segment.storedEndFrame <= end)
            continue;

        // The fraction of the segment that survives; it must be taken before storedEndFrame is
        // overwritten. A segment from 0 to 1,000 gliding from 20,000 to 10,000 Hz and cut at 250
        // gives 0.25: it now ends at 17,500 Hz, and an original count of 400 becomes 100.
        const auto t = (end - segment.storedStartFrame) / (segment.storedEndFrame - segment.storedStartFrame);
        segment.rateEndHz = segment.rateStartHz + (segment.rateEndHz - segment.rateStartHz) * t;
        segment.originalFrameCount *= t;
        segment.storedEndFrame = end;
    }
}

/** Overflow-checked byte counting. */
class ByteTally
{
public:
    void add (std::uint64_t bytes) noexcept
    {
        // Once overflowed is set, further additions are skipped and the flag stays set, so callers
        // can add everything and look at the result once at the end.
        overflowed = overflowed || __builtin_add_overflow (total, bytes, &total);
    }

    void addElements (std::uint64_t count, std::uint64_t elementSize) noexcept
    {
        std::uint64_t bytes = 0;

        if (__builtin_mul_overflow (count, elementSize, &bytes))
            overflowed = true;
        else
            add (bytes);
    }

    template <typename Element>
    void addCapacity (const std::vector<Element>& values) noexcept
    {
        // Counts the allocated capacity rather than the used size, because spare room occupies
        // memory too.
        addElements (values.capacity(), sizeof (Element));
    }

    void addString (const juce::String& text) noexcept { add (text.getNumBytesAsUTF8() + 1 + 16); }

    std::optional<std::uint64_t> result() const noexcept
    {
        // After an overflow the total has wrapped and means nothing, so no number is returned at
        // all.
        return overflowed ? std::nullopt : std::optional<std::uint64_t>{ total };
    }

private:
    std::uint64_t total = 0;
    bool overflowed = false;
};
} // namespace

//==============================================================================
std::int64_t SampleAsset::getFrameCount() const noexcept
{
    // A projected sample has no channel data of its own, so its length comes from the projection.
    if (projection != nullptr)
        return projection->frameCount;

    return static_cast<std::int64_t> (channelData[0].size());
}

//==============================================================================
SampleBank::SampleBank() { clearRegionLookup (regionLookup); }

// Samples are copied as they stand: loops that were already cut stay cut, and projections go on
// being shared with the original. The copy needs its own prepareForRealtime before findRegion can
// use the table.
SampleBank::SampleBank (const SampleBank& other)
    : bankId (other.bankId)
    , displayName (other.displayName)
    , amplitudeEnvelopeModel (other.amplitudeEnvelopeModel)
    , keyResponse (other.keyResponse)
    , samples (other.samples)
    , regions (other.regions)
    , tailSeconds (other.tailSeconds)
{
    // Leases, preparation and the repository's state belong to the original, not to the copy.
    clearRegionLookup (regionLookup);
}

//==============================================================================
bool SampleBank::validate (juce::String& error, CancellationTest isCancelled, void* cancelContext) const
{
    // Sets the message and returns false in one step, so each check below can leave with a single
    // return.
    const auto fail = [&error] (const juce::String& message)
    {
        error = message;
        return false;
    };

    const auto failAt = [&fail] (const char* message, std::size_t index)
    { return fail (message + juce::String (static_cast<juce::int64> (index))); };

    if (isCancelledNow (isCancelled, cancelContext))
        return fail (cancelledValidating);

    if (!hasValidUtf8Size (bankId, maximumIdBytes) || !hasValidUtf8Size (displayName, maximumDisplayNameBytes))
        return fail ("bankId/displayName is empty or exceeds its UTF-8 size limit");

    // Only a bank with the silent id and no samples counts as the placeholder, and it may have no
    // regions either. A bank with that id that does hold samples is judged by the ordinary limits.
    const auto isPlaceholder = bankId == silentBankId && samples.empty();
    const auto withinCounts =
        isPlaceholder ? regions.empty()
                      : !samples.empty() && samples.size() <= maximumSamples && regions.size() <= maximumRegions;

    if (!withinCounts)
        return fail (
            "a non-placeholder bank must contain at least one sample and stay within the sample/region limits");

    for (std::size_t index = 0; index < samples.size(); ++index)
    {
        const auto& sample = samples[index];

        if (isCancelledNow (isCancelled, cancelContext))
            return fail (cancelledValidating);

        if (static_cast<std::int64_t> (sample.channelData[0].size()) > maximumChannelFloats
            || static_cast<std::int64_t> (sample.channelData[1].size()) > maximumChannelFloats)
            return failAt ("sample is too long at index ", index);

        const auto frameCount = sample.getFrameCount();

        if (!isValidSampleHeader (sample, frameCount))
            return failAt ("invalid sample at index ", index);

        // Projected samples are checked through their projection; the others have each used
        // channel scanned. The header check has already limited numChannels to 1 or 2.
        if (sample.projection != nullptr)
        {
            if (const auto* message = checkProjection (sample, samples, isCancelled, cancelContext))
                return fail (message);
        }
        else
        {
            for (int channel = 0; channel < sample.numChannels; ++channel)
            {
                const auto scan = scanPcm (sample.channelData[(std::size_t) channel], isCancelled, cancelContext);

                if (scan == ScanResult::cancelled)
                    return fail ("Cancelled while validating sample bank PCM");

                if (scan == ScanResult::invalid)
                    return failAt ("sample contains non-finite or unbounded PCM at index ", index);
            }
        }

        if (!hasMatchingChannelStorage (sample))
            return failAt ("sample channel storage does not match numChannels at index ", index);

        if (sample.loop.enabled && !isValidLoop (sample.loop, frameCount))
            return failAt ("invalid sustain loop at sample index ", index);

        if (sample.rateSegments.size() > maximumRateSegments)
            return failAt ("too many dynamic sample-rate segments at sample index ", index);

        if (!areValidRateSegments (sample, frameCount))
            return failAt ("invalid dynamic sample-rate segment at sample index ", index);
    }

    if (!isWithin (keyResponse.lowKeyDbPerOctave, 0.0, 24.0) || keyResponse.referenceMidi < 0
        || keyResponse.referenceMidi > 127 || !isWithin (keyResponse.highPassHz, 0.0, 2000.0))
        return fail ("Invalid sample-group key response");

    for (const auto& region : regions)
        if (!isValidRegion (region, samples.size()))
            return fail ("invalid sample region");

    // Reached only when every check has passed, so an empty message goes together with a true
    // result.
    error.clear();
    return true;
}

// Rewrites samples and regionLookup in place, so no other thread may be using the bank meanwhile.
// Running it again is harmless to the audio: samples already cut to their loop end keep their
// length.
bool SampleBank::prepareForRealtime (juce::String& error, CancellationTest isCancelled, void* cancelContext)
{
    // Cleared before anything can fail, so that after an error or a cancellation findRegion scans
    // the regions instead of reading a stale or half-filled table.
    preparedForRealtime = false;
    tailSeconds = 0.0;

    if (!validate (error, isCancelled, cancelContext))
        return false;

    // Projections read their master beyond its loop end, so a master keeps all its frames; the
    // voice wraps its own reads at the loop end just as it does for a cut sample.
    std::vector<bool> isMaster (samples.size(), false);

    // validate has already confirmed that each master index lies within samples, so it can be used
    // here unchecked.
    for (const auto& sample : samples)
        if (sample.projection != nullptr)
            isMaster[(std::size_t) sample.projection->masterSampleIndex] = true;

    for (std::size_t index = 0; index < samples.size(); ++index)
    {
        auto& sample = samples[index];
        const auto& loop = sample.loop;

        // Samples without an enabled loop keep all their frames and rate segments.
        if (!loop.enabled || loop.startFrame < 0 || loop.startFrame >= loop.endFrame)
            continue;

        // The loop end is exclusive: a sample of 50,000 frames whose loop ends at 30,000 keeps
        // frames 0 to 29,999.
        const auto end = loop.endFrame;

        if (sample.projection != nullptr)
        {
            const auto& projection = *sample.projection;

            if (projection.frameCount < end)
                continue;

            // Prepared frames are cut at the end of their own loop, which is separate from the
            // sample's loop. The floor of 0 stops a negative end from turning into a huge unsigned
            // size.
            const auto preparedEnd = static_cast<std::size_t> (std::max (projection.preparedLoop.endFrame, 0));

            // A copy is made only if a length really changes, so a second preparation leaves the
            // projection shared.
            if (projection.frameCount != end
                || (!projection.preparedFrames.empty() && projection.preparedFrames.size() != preparedEnd))
            {
                // Other samples and other copies of the bank may share the projection.
                auto trimmed = std::make_shared<SourcePlaybackProjection> (projection);
                trimmed->frameCount = end;

                // An empty vector means that there are no prepared frames; resizing it would fill
                // it with silence and make it look prepared.
                if (!trimmed->preparedFrames.empty())
                    trimmed->preparedFrames.resize (preparedEnd, 0.0f);

                // This may destroy the old projection, so the reference taken above must not be
                // used after this line.
                sample.projection = std::move (trimmed);
            }
        }
        else
        {
            if (sample.channelData[0].size() < static_cast<std::size_t> (end))
                continue;

            if (!isMaster[index])
                for (int channel = 0; channel < sample.numChannels; ++channel)
                    sample.channelData[(std::size_t) channel].resize ((std::size_t) end);
        }

        // Applies to masters as well: their frames stay complete, but their rate segments end at
        // the loop end.
        cutRateSegments (sample.rateSegments, static_cast<double> (end));
        sample.loopPreparedForRealtime = true;
    }

    clearRegionLookup (regionLookup);

    for (std::size_t index = 0; index < regions.size(); ++index)
    {
        // Polled once per region. A cancellation here leaves the samples already trimmed and the
        // bank marked as unprepared, and preparing it again completes the work.
        if (isCancelledNow (isCancelled, cancelContext))
        {
            error = "Cancelled while preparing sample bank lookup";
            return false;
        }

        const auto& region = regions[index];
        const auto span = static_cast<std::int32_t> (regionSpan (region));

        for (auto note = region.keyLow; note <= region.keyHigh; ++note)
        {
            for (auto velocity = region.velocityLow; velocity <= region.velocityHigh; ++velocity)
            {
                // Each note owns a row of 128 velocities, so note 60 at velocity 100 is entry 60 *
                // 128 + 100 = 7,780.
                auto& entry = regionLookup[(std::size_t) (note * 128 + velocity)];

                // The narrowest region wins; of equal ones, the first.
                if (entry < 0 || span < static_cast<std::int32_t> (regionSpan (regions[(std::size_t) entry])))
                    entry = static_cast<std::int32_t> (index);
            }
        }
    }

    tailSeconds = 0.0;
    // Set last, because findRegion takes the table as complete as soon as this is true.
    preparedForRealtime = true;
    return true;
}

// Returns null if no region covers the note. The pointer leads into regions, so it is valid only
// while that vector is left unchanged and the bank exists.
const SampleRegion* SampleBank::findRegion (int note, int velocity) const noexcept
{
    if (preparedForRealtime && note >= 0 && note <= 127 && velocity >= 0 && velocity <= 127)
    {
        const auto entry = regionLookup[(std::size_t) (note * 128 + velocity)];

        if (entry >= 0 && static_cast<std::size_t> (entry) < regions.size())
            return &regions[(std::size_t) entry];

        // In a finished table an empty entry is a definite answer, so there is no need to fall
        // back to the scan.
        return nullptr;
    }

    // Used for an unprepared bank, and for notes or velocities outside 0 to 127, which no valid
    // region covers.
    const SampleRegion* best = nullptr;
    auto bestSpan = std::numeric_limits<std::int64_t>::max();

    for (const auto& region : regions)
    {
        if (note < region.keyLow || note > region.keyHigh || velocity < region.velocityLow
            || velocity > region.velocityHigh)
            continue;

        // The strict comparison keeps the first of equally narrow regions, the same rule by which
        // the table is filled. Change both together, or a bank will choose different regions
        // before and after preparation.
        if (const auto span = regionSpan (region); span < bestSpan)
        {
            bestSpan = span;
            best = &region;
        }
    }

    return best;
}

// Counts the PCM values in use, not spare capacity: 1,000 floats in a vector with room for 1,500
// add 4,000 bytes here and 6,000 to the resident size. A projection is counted once for each
// sample that holds it, so a shared one is counted repeatedly.
std::optional<std::uint64_t> SampleBank::getDecodedByteSize() const noexcept
{
    ByteTally tally;

    for (const auto& sample : samples)
    {
        tally.addElements (sample.channelData[0].size(), sizeof (float));
        tally.addElements (sample.channelData[1].size(), sizeof (float));

        if (const auto* projection = sample.projection.get())
        {
            tally.addElements (projection->preparedFrames.size(), sizeof (float));

            if (projection->gmStage != nullptr && projection->gmStage->restoredMaster != nullptr)
                tally.addElements (projection->gmStage->restoredMaster->size(), sizeof (float));
        }
    }

    return tally.result();
}

std::optional<std::uint64_t> SampleBank::getResidentByteSize() const noexcept
{
    ByteTally tally;
    // The object's own size already includes the region lookup table, and the capacity of samples
    // includes the SampleAsset objects themselves. The loop below therefore adds only what each
    // sample refers to outside itself.
    tally.add (sizeof (SampleBank));
    tally.addCapacity (samples);
    tally.addCapacity (regions);
    tally.addString (bankId);
    tally.addString (displayName);

    for (const auto& sample : samples)
    {
        tally.addString (sample.id);
        tally.addCapacity (sample.channelData[0]);
        tally.addCapacity (sample.channelData[1]);
        tally.addCapacity (sample.rateSegments);

        if (const auto* projection = sample.projection.get())
        {
            tally.add (sizeof (SourcePlaybackProjection));
            tally.addCapacity (projection->preparedFrames);
            tally.addCapacity (projection->filter);
            tally.addCapacity (projection->gainFrames);
            tally.addCapacity (projection->gains);

            if (const auto* stage = projection->gmStage.get())
            {
                tally.add (sizeof (SourceGmStage));

                if (stage->restoredMaster != nullptr)
                    tally.addCapacity (*stage->restoredMaster);

                tally.addCapacity (stage->filter);
                tally.addCapacity (stage->gainFrames);
                tally.addCapacity (stage->gains);
            }
        }
    }

    return tally.result();
}

// Gives back one lease. The count is not checked against zero, so each call must match a lease
// taken earlier.
void SampleBank::releaseFromRealtimeUse() noexcept { leaseCount.fetch_sub (1); }

//==============================================================================
std::unique_ptr<SampleBank> createSilentSampleBank()
{
    // With this id and no samples or regions the bank passes validate as the placeholder. Its
    // lookup stays at -1 throughout, so findRegion returns null for every note.
    auto bank = std::make_unique<SampleBank>();
    bank->bankId = SampleBank::silentBankId;
    bank->displayName = "Silent / no samples loaded";

    juce::String error;
    // The call stands outside jassert because release builds drop the assertion together with its
    // expression, and the bank would then stay unprepared. The result is otherwise unread there,
    // hence the attribute.
    [[maybe_unused]] const auto prepared = bank->prepareForRealtime (error);
    jassert (prepared);
    return bank;
}
} // namespace zep
