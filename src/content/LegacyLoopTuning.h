#pragma once

#include "engine/SampleBank.h"

#include <juce_core/juce_core.h>
#include <limits>

namespace zep
{
/** Older catalogues detuned a sample's loop through a region's "loopTuneCents" instead of rate
    segments. The migration turns such a detune into two multiplier rate segments over a copied
    loop body, after the samples are decoded. The sample-bank container and the project container
    both run it.
*/

/** Migrates every sample that a region of the "regions" JSON array detunes; nothing happens when
    the value is not an array. Samples already migrated are left alone.

    Each migration appends a copy of the loop body; the PCM and rate segments this adds must fit
    into growthBudgetBytes (what the reader's decoded-memory budget has left), checked before any
    sample grows, or the migration fails with "Decoded PCM exceeds the configured memory budget".
*/
juce::Result applyLegacyLoopTuning (const juce::var& regions,
                                    SampleBank& bank,
                                    std::uint64_t growthBudgetBytes = std::numeric_limits<std::uint64_t>::max());

/** Migrates one sample looped from loopStart to loopEnd with a crossfade, at a rate ratio. */
juce::Result migrateLegacyLoopRate (SampleAsset& sample,
                                    std::int32_t loopStart,
                                    std::int32_t loopEnd,
                                    std::int32_t crossfade,
                                    double ratio);
} // namespace zep
