#pragma once

#include <cstdint>

namespace zep
{
/** A sustain loop of stored frames: a sample's own loop and the loop of a projection's in-memory
    frames share this record.
*/
struct SampleLoop
{
    bool enabled = false;
    std::int32_t startFrame = 0;
    /** One past the last frame of the loop. */
    std::int32_t endFrame = 0;
    std::int32_t crossfadeFrames = 0;

    bool operator== (const SampleLoop&) const = default;
};
} // namespace zep
