/*
 * Computes single frames of a sample from its master recording. readSourceProjectionFrame() maps a
 * frame index to a source position through loop and cycle, runs the projection's filter around it
 * and applies a gain curve. With a stage present, each filter tap reads two neighbouring frames
 * from readSourceGmStageFrame(), which has a filter, crossfade and gain of its own; otherwise the
 * taps read the master by linear interpolation. Neighbouring taps and output frames often need the
 * same stage frames, which is what the optional cache saves.
 */
#include "engine/SourceProjectionReader.h"

#include "engine/ProjectionMath.h"

#include <algorithm>
#include <cmath>

namespace zep
{
namespace
{
// Beyond this magnitude a position cannot name a frame and is treated as out of range.
constexpr double largestUsablePosition = 4.0e15;

bool isUsablePosition (double position) noexcept
{
    // Both comparisons are false for NaN, so it is rejected too, and the later casts to a 64-bit
    // integer stay in range.
    return position > -largestUsablePosition && position < largestUsablePosition;
}

/** Wraps a position at or past the loop end back into [loopStart, loopEnd). An empty or
    reversed loop wraps nothing, so that no modulo by zero reaches an index.
*/
double wrapIntoLoop (double position, double loopStart, double loopEnd) noexcept
{
    // With a loop from 100 to 150, position 260 becomes 100 + fmod (160, 50) = 110. Positions
    // before the loop end, and NaN, pass through unchanged.
    if (position >= loopEnd && loopEnd > loopStart)
        return loopStart + std::fmod (position - loopStart, loopEnd - loopStart);

    return position;
}

std::int64_t wrapIndexIntoLoop (std::int64_t index, std::int64_t loopStart, std::int64_t loopEnd) noexcept
{
    if (index >= loopEnd && loopEnd > loopStart)
        return loopStart + (index - loopStart) % (loopEnd - loopStart);

    return index;
}

float frameOrSilence (const float* source, std::int64_t length, std::int64_t index) noexcept
{
    // Lets a filter hang over either end of the recording, where the missing frames count as zero.
    return index >= 0 && index < length ? source[index] : 0.0f;
}

/** The stage's FIR over linearly interpolated source frames around position f. */
double stageHead (const SourceGmStage& stage, const float* source, std::int64_t length, double f) noexcept
{
    if (!isUsablePosition (f))
        return 0.0;

    const auto taps = stage.filter.size();
    // Rounding down, not towards zero, keeps the fraction from going negative: -0.25 gives -1 and
    // 0.75.
    const auto whole = std::floor (f);
    const auto fraction = static_cast<float> (f - whole);
    // Centres the filter: with 5 taps and f = 10.25 it covers frames 8 to 12, each interpolated a
    // quarter of the way to the next.
    const auto first = static_cast<std::int64_t> (whole) - static_cast<std::int64_t> (taps / 2);
    auto sum = 0.0;

    for (std::size_t k = 0; k < taps; ++k)
    {
        const auto index = first + static_cast<std::int64_t> (k);
        const auto a = frameOrSilence (source, length, index);
        const auto b = frameOrSilence (source, length, index + 1);
        sum += static_cast<double> (a + (b - a) * fraction) * stage.filter[k];
    }

    return sum;
}

float readMasterLinear (const SampleAsset& master, double s) noexcept
{
    const auto& frames = master.channelData[0];
    const auto length = static_cast<std::int64_t> (frames.size());
    const auto whole = static_cast<std::int64_t> (s);
    // The caller must keep s between 0 and length - 1. At exactly the last frame, the neighbour is
    // that frame itself.
    const auto next = std::min (whole + 1, length - 1);
    const auto a = frames[(size_t) whole];
    return a + (frames[(size_t) next] - a) * static_cast<float> (s - static_cast<double> (whole));
}
} // namespace

float readSourceGmStageFrame (const SourceGmStage& stage,
                              const SampleAsset& master,
                              std::int64_t frameIndex,
                              SourceStageFrameCache* cache) noexcept
{
    if (frameIndex < 0)
        return 0.0f;

    // Wrapping before the lookup lets every pass through the loop share the same cache entries.
    const auto a = wrapIndexIntoLoop (frameIndex, stage.loopStart, stage.loopEnd);
    SourceStageFrameCache::Entry* slot = nullptr;

    if (cache != nullptr)
    {
        // Each frame has one possible place, and a newer frame replaces an older one there. An
        // entry is matched by the stage's address and the frame alone, so the cache must not be
        // kept when the stage's contents or its master change.
        slot = &cache->entries[static_cast<std::size_t> (a) % SourceStageFrameCache::size];

        if (slot->stage == &stage && slot->frame == a)
            return slot->value;
    }

    const auto& source = stage.restoredMaster != nullptr ? *stage.restoredMaster : master.channelData[0];
    const auto length = static_cast<std::int64_t> (source.size());
    const auto position = static_cast<double> (a);
    const auto f = position * stage.ratio + stage.offset;
    auto value = stageHead (stage, source.data(), length, f);

    // With fadeStart 1000 and fadeLength 200, position 1050 gives a fade of 0.25.
    const auto fade = std::clamp ((position - stage.fadeStart) / stage.fadeLength, 0.0, 1.0);

    // The second read lies fadeShift stage frames earlier, scaled by the ratio to source frames.
    // It replaces the first in full at fade 1, and is not computed before the fade begins.
    if (fade > 0.0)
        value =
            (1.0 - fade) * value + fade * stageHead (stage, source.data(), length, f - stage.ratio * stage.fadeShift);

    const auto result = static_cast<float> (value * evaluateGainCurve (stage.gainFrames, stage.gains, position));

    if (slot != nullptr)
        *slot = { &stage, a, result };

    return result;
}

float readSourceProjectionFrame (const SourcePlaybackProjection& projection,
                                 const SampleAsset& master,
                                 std::int64_t frameIndex,
                                 SourceStageFrameCache* cache) noexcept
{
    const auto index = wrapIndexIntoLoop (frameIndex, projection.loopStart, projection.loopEnd);
    auto p = static_cast<double> (index);

    // With cycleStart 100, cycleLength 50, cycleSourceStart 80 and cycleSourcePeriod 40, p = 160
    // is 10 into a cycle and maps to 80 + 10 * 40 / 50 = 88. The gain curve at the end is read at
    // this mapped position.
    if (projection.cycleStart >= 0.0 && p >= projection.cycleStart && projection.cycleLength > 0.0)
        p = projection.cycleSourceStart
            + std::fmod (p - projection.cycleStart, projection.cycleLength) * projection.cycleSourcePeriod
                  / projection.cycleLength;

    const auto& taps = projection.filter;
    const auto numTaps = static_cast<double> (taps.size());
    const auto rate = projection.legacyRateRatio;
    auto sum = 0.0;

    if (const auto* stage = projection.gmStage.get())
    {
        auto base = (p - std::floor (numTaps / 2.0) + projection.legacyOffset) * rate;
        auto blend = 0.0;

        if (projection.calibratedLoopRate > 0.0)
        {
            // A smoothstep over the 512 frames before the loop start blends in the calibrated rate.
            const auto loopStart = static_cast<double> (projection.loopStart);
            // The ramp shrinks when fewer than 512 frames precede the loop. With loopStart 1000, p
            // = 744 gives t = 0.5; a loop starting at 0 uses the full blend at once.
            const auto ramp = std::min (loopStart, 512.0);
            const auto t = ramp <= 0.0 ? 1.0 : std::clamp ((ramp + (p - loopStart)) / ramp, 0.0, 1.0);
            blend = smoothstep (t);
            // At full blend the position moves at the calibrated rate, measured from the loop
            // start, plus the shift. The spacing between taps below still uses the legacy rate.
            base += ((p - loopStart) * (projection.calibratedLoopRate - rate) + projection.calibratedLoopShift) * blend;
        }

        const auto stageLoopStart = static_cast<double> (stage->loopStart);
        const auto stageLoopEnd = static_cast<double> (stage->loopEnd);
        base = wrapIntoLoop (base, stageLoopStart, stageLoopEnd);

        for (std::size_t k = 0; k < taps.size(); ++k)
        {
            auto q = static_cast<double> (k) * rate + base;

            // Written as a negation so that NaN is skipped along with the taps before the start.
            if (!(q >= 0.0) || !isUsablePosition (q))
                continue;

            // The base is already wrapped, but adding the tap's offset can carry it past the loop
            // end again.
            q = wrapIntoLoop (q, stageLoopStart, stageLoopEnd);
            const auto whole = std::floor (q);
            const auto frame = static_cast<std::int64_t> (whole);
            const auto a = readSourceGmStageFrame (*stage, master, frame, cache);
            // When this index reaches the stage's loop end it wraps to the loop start, so
            // interpolation runs across the seam.
            const auto b = readSourceGmStageFrame (*stage, master, frame + 1, cache);
            sum += (static_cast<double> (a) + static_cast<double> (b - a) * (q - whole)) * taps[k];
        }

        // Moves the gain from 1 to calibratedLoopGain along with the blend: a gain of 0.8 at blend
        // 0.5 gives 0.9.
        sum *= blend * (projection.calibratedLoopGain - 1.0) + 1.0;
    }
    else
    {
        const auto legacyLoopStart = projection.legacyLoopStart;
        const auto legacyLoopEnd = projection.legacyLoopEnd;
        const auto masterLength = static_cast<double> (master.channelData[0].size());
        // The centring differs from the stage path for odd tap counts: 5 taps step back 3 here and
        // 2 there.
        const auto base = wrapIntoLoop (
            (p - std::floor ((numTaps + 1.0) / 2.0) + projection.legacyOffset) * rate, legacyLoopStart, legacyLoopEnd);

        for (std::size_t k = 0; k < taps.size(); ++k)
        {
            const auto q = wrapIntoLoop (static_cast<double> (k) * rate + base, legacyLoopStart, legacyLoopEnd);
            // With sourceSkip 10, sourceRatio 2 and sourceOffset 5, q = 100 reads the master at
            // 225.
            const auto s = (q + projection.sourceSkip) * projection.sourceRatio + projection.sourceOffset;

            // Keeps the range readMasterLinear() requires. NaN fails the test, and so does every
            // position when the master is empty.
            if (!(s >= 0.0 && s <= masterLength - 1.0))
                continue;

            sum += static_cast<double> (readMasterLinear (master, s)) * taps[k];
        }
    }

    return static_cast<float> (sum * evaluateGainCurve (projection.gainFrames, projection.gains, p));
}
} // namespace zep
