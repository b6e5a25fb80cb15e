#pragma once

#include "content/PresetProfile.h"
#include "content/SampleMapping.h"

#include <cstdint>
#include <juce_core/juce_core.h>
#include <vector>

namespace zep
{
/** A named set of a project's presets that play the same sample mapping, so that they can share
    one prepared bank. Stored in the project catalogue, or derived from the presets when a project
    carries none. A plain value.
*/
struct SampleGroupDefinition
{
    juce::String id;
    juce::String displayName;
    SampleMappingConfiguration mapping;
    /** In the order the presets were added. */
    std::vector<juce::String> presetIds;
};

/** Derives the groups from the presets: one group per distinct mapping (mapping equality: texts
    exactly, floats as numbers, so -0 equals 0 and a NaN equals nothing), in the order of each
    mapping's first preset, numbered "sample-group.1", "sample-group.2", ... On failure the
    group list is left as it was.
*/
juce::Result classifySampleGroups (const std::vector<PresetProfile>& presets,
                                   std::vector<SampleGroupDefinition>& groups,
                                   std::uint64_t groupLimit);

/** Checks stored groups against the presets: bounded unique ids, valid mappings, and every
    preset in exactly one group whose mapping equals its own.
*/
juce::Result validateSampleGroups (const std::vector<SampleGroupDefinition>& groups,
                                   const std::vector<PresetProfile>& presets,
                                   std::uint64_t groupLimit);
} // namespace zep
