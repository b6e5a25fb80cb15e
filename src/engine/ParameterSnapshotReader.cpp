#include "engine/ParameterSnapshotReader.h"

#include <cmath>

namespace zep
{
ParameterSnapshotReader::ParameterSnapshotReader (const juce::AudioProcessorValueTreeState& tree) noexcept
{
    const auto& fields = getSnapshotFields();

    for (size_t index = 0; index < fields.size(); ++index)
        rawValues[index] = tree.getRawParameterValue (fields[index].id);
}

ParameterSnapshot ParameterSnapshotReader::read() const noexcept
{
    ParameterSnapshot snapshot;
    const auto& fields = getSnapshotFields();

    for (size_t index = 0; index < fields.size(); ++index)
    {
        const auto& field = fields[index];
        const auto* raw = rawValues[index];
        const auto value = raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;

        // A host can set a parameter to NaN (the framework's clamps let it through); the field then
        // keeps its default rather than carry the NaN into gains and filter state.
        if (!std::isfinite (value))
            continue;

        switch (field.kind)
        {
            case SnapshotFieldKind::floatValue:
                snapshot.*field.floatMember = value;
                break;
            case SnapshotFieldKind::integerValue:
                snapshot.*field.integerMember =
                    static_cast<std::int32_t> (std::nearbyint (static_cast<double> (value)));
                break;
            case SnapshotFieldKind::boolValue:
                snapshot.*field.boolMember = value >= 0.5f;
                break;
        }
    }

    resolveDerivedValues (snapshot);
    return snapshot;
}
} // namespace zep
