#pragma once

#include "engine/ParameterSnapshot.h"

#include <array>
#include <atomic>

namespace zep
{
/** Reads snapshots of one parameter tree through the raw values it looked up once, so that the
    per-block read is 101 atomic loads instead of 101 searches by id. Build it on the message
    thread after the tree's parameters exist; read() is lock-free and allocation-free. The tree
    must outlive the reader.
*/
class ParameterSnapshotReader
{
public:
    explicit ParameterSnapshotReader (const juce::AudioProcessorValueTreeState& tree) noexcept;

    /** The snapshot of the current raw values, resolved as readParameterSnapshot does. */
    ParameterSnapshot read() const noexcept;

private:
    std::array<const std::atomic<float>*, numberOfSnapshotParameters> rawValues{};
};
} // namespace zep
