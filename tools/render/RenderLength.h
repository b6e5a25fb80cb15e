#pragma once

#include <cstdint>

namespace zep::render
{
/** Decides, block by block, how long an offline render runs: through the block holding the last
    event; then while voices still sound, for at most heldLimit samples after the last event;
    then the output stages' tail (reverb, speaker), for at most stageTail samples after the
    voices stopped or were cut. Every render is therefore bounded, whatever the notes hold.
*/
class RenderLength
{
public:
    RenderLength (std::int64_t lastEventSample, std::int64_t heldLimit, std::int64_t stageTail) noexcept
        : lastEvent (lastEventSample), held (heldLimit), tail (stageTail)
    {
    }

    /** Whether the block that starts at blockStart is rendered, given how many voices sounded
        at the end of the previous block.
    */
    bool renderBlock (std::int64_t blockStart, int voicesSounding) noexcept
    {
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

        return blockStart < voicesEnded + tail;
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
    std::int64_t lastEvent, held, tail;
    bool inTail = false;
    std::int64_t voicesEnded = 0;
    int voicesCut = 0;
};
} // namespace zep::render
