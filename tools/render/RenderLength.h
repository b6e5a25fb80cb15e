#pragma once

#include <cstdint>
#include <limits>

namespace zep::render
{
/** Decides, block by block, how long an offline render runs: through the block holding the last
    event; then while voices still sound, for at most heldLimit samples after the last event;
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

    /** The most samples any render can take for the limits (rounded up to whole blocks). */
    static std::int64_t longestRender (std::int64_t lastEventSample,
                                       std::int64_t heldLimit,
                                       std::int64_t stageTail,
                                       int blockSize) noexcept
    {
        return lastEventSample + heldLimit + stageTail + 2 * static_cast<std::int64_t> (blockSize);
    }

private:
    std::int64_t lastEvent, held, tail, quiet;
    bool inTail = false;
    std::int64_t voicesEnded = 0;
    std::int64_t quietSince = 0;
    int voicesCut = 0;
};
} // namespace zep::render
