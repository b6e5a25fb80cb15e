#pragma once

#include "engine/SampleBank.h"

#include <array>
#include <cstdint>

/** The readers that rebuild frames of a projected sample from its master recording.

    The sampler voice calls them for projections without in-memory frames, and the in-memory
    rendering of a projection calls them once per frame. Both are allocation-free and safe with
    any numbers a projection holds: a position that is not a number reads as silence.
*/
namespace zep
{
/** A direct-mapped cache of stage frames (slot = frame index mod 128); one output frame can need
    many neighbouring stage frames, each of which costs a whole FIR.
*/
struct SourceStageFrameCache
{
    struct Entry
    {
        const SourceGmStage* stage = nullptr;
        std::int64_t frame = -1;
        float value = 0.0f;
    };

    static constexpr std::size_t size = 128;
    std::array<Entry, size> entries;

    void clear() noexcept { entries.fill (Entry{}); }
};

/** Frame i of a projected sample, read from its master (channel 0) through the projection's own
    loop, cycle mapping, FIR, gain curve and optional second stage. cache may be null.
*/
float readSourceProjectionFrame (const SourcePlaybackProjection& projection,
                                 const SampleAsset& master,
                                 std::int64_t frameIndex,
                                 SourceStageFrameCache* cache) noexcept;

/** Frame a of a projection's second read stage, with its loop, crossfade, FIR and gain curve.
    cache may be null.
*/
float readSourceGmStageFrame (const SourceGmStage& stage,
                              const SampleAsset& master,
                              std::int64_t frameIndex,
                              SourceStageFrameCache* cache) noexcept;
} // namespace zep
