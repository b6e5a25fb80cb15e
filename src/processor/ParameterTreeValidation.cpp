/*
 * Decides whether a stored parameter tree may be used: it passes only when its children match the
 * live layout one to one and each value is legal for its parameter. Equal child counts together
 * with known, unrepeated ids prove that no parameter is missing. The first mismatch ends the check
 * with false, and nothing is repaired.
 */
#include "processor/ParameterTreeValidation.h"

#include "processor/HostStateIds.h"
#include "processor/LegacyParameterMigration.h"

#include <cmath>
#include <limits>
#include <set>

namespace zep
{
const juce::Identifier ParameterTreeIds::parameter (HostStateIds::parameterType);
const juce::Identifier ParameterTreeIds::id (HostStateIds::parameterId);
const juce::Identifier ParameterTreeIds::value (HostStateIds::parameterValue);

namespace
{

bool isLegalValue (const juce::NormalisableRange<float>& range, double storedValue)
{
    // Checked before narrowing: a double beyond the float range has no float value.
    if (!std::isfinite (storedValue) || std::abs (storedValue) > (double) std::numeric_limits<float>::max())
        return false;

    const auto value = (float) storedValue;

    if (!(range.start <= value && value <= range.end))
        return false;

    // An interval of zero means a continuous parameter, which has no grid to sit on.
    if (range.interval <= 0.0f)
        return true;

    // Snapping can return an on-grid value a few roundings off. The tolerance is about 4.8e-7 for
    // values up to 1 and grows with the value, to about 4.8e-4 at 1000.
    const auto tolerance = 4.0f * std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (value), 1.0f);
    return std::abs (range.snapToLegalValue (value) - value) <= tolerance;
}
} // namespace

bool validateParameterTree (const juce::ValueTree& parameters, juce::AudioProcessorValueTreeState& liveState)
{
    const auto layoutState = liveState.copyState();

    if (!parameters.isValid() || parameters.getType() != layoutState.getType())
        return false;

    if (parameters.getNumChildren() != layoutState.getNumChildren())
        return false;

    std::set<juce::String> seenIds;

    for (const auto& child : parameters)
    {
        if (!child.hasType (ParameterTreeIds::parameter) || !child.hasProperty (ParameterTreeIds::id)
            || !child.hasProperty (ParameterTreeIds::value))
            return false;

        const auto parameterId = child.getProperty (ParameterTreeIds::id).toString();

        // A repeated id would keep the child count right while another parameter is missing.
        if (parameterId.isEmpty() || seenIds.count (parameterId) != 0)
            return false;

        if (liveState.getParameter (parameterId) == nullptr)
            return false;

        const auto& stored = child.getProperty (ParameterTreeIds::value);

        if (!isStoredParameterNumber (stored)
            || !isLegalValue (liveState.getParameterRange (parameterId), (double) stored))
            return false;

        seenIds.insert (parameterId);
    }

    return (int) seenIds.size() == layoutState.getNumChildren();
}
} // namespace zep
