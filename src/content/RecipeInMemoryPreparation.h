#pragma once

#include "engine/SampleBank.h"

#include <cstdint>
#include <juce_core/juce_core.h>

/** Renders a recipe's projection into memory once, so that voices read plain frames instead of
    computing a filtered projection of the master for every output frame.

    Without "loopCalibration" the frames are a copy of what the projection reader produces; with
    it, the loop is rebuilt from the gm stage (one of eight base-loop methods, an optional short
    EQ, a bank of calibrated delays), resampled to an exact loop length and joined to the attack
    by a crossfade or by a corrected prefix. Called by the shared-source recipe reader on the
    message thread during project decoding.
*/
namespace zep
{
/** The message of every failure of the in-memory preparation. */
inline constexpr const char* ramPreparationFailureMessage = "Invalid RAM preparation recipe";

/** Renders the projection of a recipe into its preparedFrames when the recipe asks for it
    ("prepareInMemory" true), and takes 4 bytes per rendered frame from the budget. The frames
    are tested against the budget before anything is rendered.

    The projection must be complete (filled from the recipe); the master is the sample it reads.
    On failure the projection and the budget are unchanged.
*/
juce::Result prepareRecipeInMemory (const juce::var& recipe,
                                    SourcePlaybackProjection& projection,
                                    const SampleAsset& master,
                                    std::uint64_t& budget);
} // namespace zep
