#pragma once

#include "engine/SampleBank.h"

#include <juce_core/juce_core.h>

namespace zep
{
/** Older catalogues detuned a sample's loop through a region's "loopTuneCents" instead of rate
    segments. The migration turns such a detune into two multiplier rate segments over a copied
    loop body, after the samples are decoded. The sample-bank container and the project container
    both run it.
*/

/** Migrates every sample that a region of the "regions" JSON array detunes; nothing happens when
    the value is not an array. Samples already migrated are left alone.
*/
juce::Result applyLegacyLoopTuning (const juce::var& regions, SampleBank& bank);

/** Migrates one sample looped from loopStart to loopEnd with a crossfade, at a rate ratio. */
juce::Result migrateLegacyLoopRate (SampleAsset& sample,
                                    std::int32_t loopStart,
                                    std::int32_t loopEnd,
                                    std::int32_t crossfade,
                                    double ratio);
} // namespace zep
