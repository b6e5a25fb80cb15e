#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zep::render
{
/** Decides, block by block, how long an offline render runs: through the block holding the last
    event (where the instrument acts on it: a delayed note starts after its note-on, so its caller
    gives the delayed sample); then while voices still sound, for at most heldLimit samples after the last event;
    then the output stages' tail (reverb, speaker), for at most stageTail samples after the
    voices stopped or were cut, and no longer once the output has stayed below the silence level
    for quietLimit samples. Every render is therefore bounded, whatever the notes hold, and none
    ends in a long stretch of silence.
*/
class RenderLength
{
public:
    /** The output level below which a render's tail counts as silent: -90 dBFS. */
    static constexpr float silenceLevel = 3.1622776e-5f;

    RenderLength (std::int64_t lastEventSample,
                  std::int64_t heldLimit,
                  std::int64_t stageTail,
                  std::int64_t quietLimit = std::numeric_limits<std::int64_t>::max()) noexcept
        : lastEvent (lastEventSample), held (heldLimit), tail (stageTail), quiet (quietLimit)
    {
    }

    /** Whether the block that starts at blockStart is rendered, given how many voices sounded
        at the end of the previous block and the previous block's output peak.
    */
    bool renderBlock (std::int64_t blockStart, int voicesSounding, float previousPeak = 0.0f) noexcept
    {
        if (!(previousPeak < silenceLevel))
            quietSince = blockStart;

        if (blockStart <= lastEvent)
            return true;

        if (!inTail)
        {
            if (voicesSounding > 0 && blockStart < lastEvent + held)
                return true;

            inTail = true;
            voicesEnded = blockStart;
            voicesCut = voicesSounding;
        }

        return blockStart < voicesEnded + tail && blockStart - quietSince < quiet;
    }

    /** The voices still sounding when the held limit stopped waiting for them (0 when none). */
    int getVoicesCut() const noexcept { return voicesCut; }

    /** The most samples any render can take for the limits (rounded up to whole blocks), or the
        largest 64-bit count when that many samples cannot be counted.
    */
    static std::int64_t longestRender (std::int64_t lastEventSample,
                                       std::int64_t heldLimit,
                                       std::int64_t stageTail,
                                       int blockSize) noexcept
    {
        auto total = std::max<std::int64_t> (0, lastEventSample);

        for (const auto more : { heldLimit, stageTail, 2 * static_cast<std::int64_t> (blockSize) })
            if (__builtin_add_overflow (total, std::max<std::int64_t> (0, more), &total))
                return largestCount;

        return total;
    }

    /** The sample at which a time falls at a rate, rounded to the nearest sample (or up): 0 for
        negative times, the largest 64-bit count for times beyond it (and for NaN), so that a
        huge time can neither wrap nor become undefined.
    */
    static std::int64_t sampleAt (double seconds, double sampleRate, bool roundUp = false) noexcept
    {
        const auto samples = seconds * sampleRate;

        if (!(samples < 9.2e18)) // the largest double below 2^63 is about 9.22e18; NaN fails too
            return largestCount;

        if (samples <= 0.0)
            return 0;

        return static_cast<std::int64_t> (roundUp ? std::ceil (samples) : std::round (samples));
    }

    static constexpr std::int64_t largestCount = std::numeric_limits<std::int64_t>::max();

private:
    std::int64_t lastEvent, held, tail, quiet;
    bool inTail = false;
    std::int64_t voicesEnded = 0;
    std::int64_t quietSince = 0;
    int voicesCut = 0;
};
} // namespace zep::render
