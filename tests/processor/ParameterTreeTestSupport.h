#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <utility>
#include <vector>

namespace zep::test
{
/** One stored parameter: its id and the value as the tree holds it. */
using StoredParameter = std::pair<juce::String, juce::var>;

/** A "PARAMETERS" tree with one "PARAM" child per entry, in order. */
inline juce::ValueTree makeParameterTree (const std::vector<StoredParameter>& parameters)
{
    juce::ValueTree tree ("PARAMETERS");

    for (const auto& [parameterId, value] : parameters)
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", parameterId }, { "value", value } }), nullptr);

    return tree;
}

/** The "value" of every "PARAM" with this id, in order. */
inline std::vector<juce::var> storedValues (const juce::ValueTree& tree, const juce::String& parameterId)
{
    std::vector<juce::var> values;

    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == parameterId)
            values.push_back (child.getProperty ("value"));

    return values;
}

/** The child holding this id, or an invalid tree. */
inline juce::ValueTree parameterChild (const juce::ValueTree& tree, const juce::String& parameterId)
{
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == parameterId)
            return child;

    return {};
}
} // namespace zep::test
