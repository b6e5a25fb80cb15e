#pragma once

#include "content/SampleMapping.h"
#include "engine/SampleBank.h"

#include <juce_core/juce_core.h>

namespace zep
{
/** Laying a preset's sample mapping over a decoded bank: the fit check and the application that
    gives the bank the mapping's regions, roots, loops, envelope model and key response. Message
    thread only; the bank must not yet be visible to the audio thread.
*/

/** The loop a mapping region gives the sample it names: the region's own, except for a sample in
    the shape the legacy loop-tuning migration leaves (its loop body copied behind the former loop
    end and played at another rate), which keeps its moved loop while the region's loop is on.
*/
SampleLoop getEffectiveLoop (const SampleMappingRegion& region, const SampleAsset& sample) noexcept;

/** Checks that the mapping is valid, names this bank, names only samples the bank holds, loops
    within each sample's frames, gives no sample two different roots or loops, and needs no frame
    past a sample's stored loop end (preparation cuts those off for good, and every read of a
    stored bank prepares it).
*/
juce::Result validateSampleMappingAgainstBank (const SampleMappingConfiguration& mapping, const SampleBank& bank);

/** Validates the fit, then sets root and loop on every named sample, replaces the region list,
    the envelope model and the key response, and prepares the bank for real-time use. On a late
    failure the bank is left unusable (not prepared) and must be discarded.
*/
juce::Result applySampleMappingToBank (const SampleMappingConfiguration& mapping, SampleBank& bank);
} // namespace zep
