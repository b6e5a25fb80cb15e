#pragma once

#include "content/ComboDocument.h"
#include "content/KeyboardProjectCatalog.h"
#include "content/PresetProfile.h"
#include "content/SampleGroupDefinition.h"
#include "engine/ConvolutionEngine.h"

#include <cstdint>
#include <juce_core/juce_core.h>
#include <vector>

namespace zep
{
/** A speaker impulse response of a keyboard project: what the convolution engine plays, plus
    where it came from. The provenance texts are stored and shown, never opened or fetched.
*/
struct ProjectImpulseResponse : ImpulseResponseData
{
    juce::String sourceUri;
    juce::String licenseSpdx;
    juce::String copyrightNotice;
};

/** One playable keyboard, decoded: its presets, the sample bank they share (voiced with the
    current preset's mapping and tone), its speaker responses, the groups of presets with equal
    mappings, the recipes that rebuilt part of the bank and its model metadata.

    A plain value owned by its caller. Copies are deep: the bank and the recipe tree are copied,
    not shared (only the immutable shared-source projections inside the bank are shared), so an
    activation may change its copy while the library keeps the original. Moving transfers the bank.
*/
struct KeyboardProject
{
    static constexpr std::int32_t currentSchemaVersion = 1;
    static constexpr std::size_t maximumImpulseResponses = 15;

    KeyboardProject() = default;
    KeyboardProject (const KeyboardProject& other);
    KeyboardProject& operator= (const KeyboardProject& other);
    KeyboardProject (KeyboardProject&&) noexcept = default;
    KeyboardProject& operator= (KeyboardProject&&) noexcept = default;

    std::int32_t schemaVersion = currentSchemaVersion;
    ProjectModelInfo model;
    ComboDocument combo;
    /** At most 15; "identity" is never stored. */
    std::vector<ProjectImpulseResponse> impulseResponses;
    std::vector<PresetProfile> presets;
    /** May be empty in memory; the writer then derives the groups it stores. */
    std::vector<SampleGroupDefinition> sampleGroups;
    /** The preset whose mapping and tone the bank carries. */
    juce::String currentPresetId;
    /** The catalogue's "sourceRecipes" value as read; void when the project has none. */
    juce::var sourceRecipes;
};

/** The index of a speaker response id in a project's list of responses: 0 for "identity", 1 + the
    position of the first response with that id, or -1 when no response has it.
*/
template <typename Response>
int findImpulseResponseIndex (const std::vector<Response>& responses, const juce::String& id)
{
    if (id == "identity")
        return 0;

    for (std::size_t i = 0; i < responses.size(); ++i)
        if (responses[i].id == id)
            return (int) i + 1;

    return -1;
}
} // namespace zep
