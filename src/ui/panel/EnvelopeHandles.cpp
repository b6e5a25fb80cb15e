/*
 * Places the draggable corners of the envelope plot and ties them to the parameters they edit.
 * envelopeHandles takes its times and levels from the same laws that draw the curve, so both must
 * keep using one axis and one rounding. The order of envelopeHandleParameterIds is also the index
 * order that setGestureParameterValue expects.
 */
#include "ui/panel/EnvelopeHandles.h"

#include "engine/ParameterIds.h"

#include <cmath>

namespace zep
{
const char* envelopeHandleName (EnvelopeHandleKind kind) noexcept
{
    switch (kind)
    {
        case EnvelopeHandleKind::release:
            return "Release";
        case EnvelopeHandleKind::decayKnee:
            return "Decay knee";
        case EnvelopeHandleKind::attack:
            return "Attack";
        case EnvelopeHandleKind::decay:
            return "Decay";
        case EnvelopeHandleKind::sustain:
            return "Sustain";
        case EnvelopeHandleKind::none:
            break;
    }

    return "";
}

EnvelopeHandleList envelopeHandles (const PlotEnvelope& plot) noexcept
{
    const auto& p = plot.envelope;
    const auto axis = envelopeAxisMs (plot);
    const auto sustain = quantisePlotLevel (p.sustain, plot.quantisationLevels);

    EnvelopeHandleList list;
    const auto add = [&list] (EnvelopeHandleKind kind, float x, float level) {
        // There is no bounds check: the calls below add at most five handles, which fills the
        // array exactly.
        list.items[static_cast<size_t> (list.size++)] = { kind, x, level };
    };

    add (EnvelopeHandleKind::release, envelopeReleaseSpanMs (plot) / axis, 0.0f);

    if (p.kneeRatio > 0.0f)
    {
        // With a 100 ms attack, a 400 ms decay and a ratio of 0.25 the knee lies at 200 ms, which
        // is x = 0.02 on a 10000 ms axis.
        const auto kneeMs = p.attackMs + p.decayMs * p.kneeRatio;
        add (EnvelopeHandleKind::decayKnee, kneeMs / axis, envelopeHeldLevel (plot, kneeMs));
    }

    add (EnvelopeHandleKind::attack, p.attackMs / axis, 1.0f);
    add (EnvelopeHandleKind::decay, envelopeHeldSpanMs (plot) / axis, sustain);

    // The rounded level decides: with 5 levels a sustain of 0.1 rounds to 0 and has no handle
    // here. The decay handle remains and can raise it, since it edits sustain too.
    if (sustain > 0.0f)
        add (EnvelopeHandleKind::sustain, 1.0f, sustain);

    return list;
}

std::array<const char*, 2> envelopeHandleParameterIds (EnvelopeHandleKind kind, bool filterEnvelope) noexcept
{
    namespace ids = ParameterIds;

    switch (kind)
    {
        case EnvelopeHandleKind::release:
            return { filterEnvelope ? ids::filterEnvelopeReleaseMs : ids::releaseMs, nullptr };
        case EnvelopeHandleKind::decayKnee:
            return { filterEnvelope ? ids::filterEnvelopeDecayKneeRatio : ids::envelopeDecayKneeRatio,
                     filterEnvelope ? ids::filterEnvelopeDecayKneeLevel : ids::envelopeDecayKneeLevel };
        case EnvelopeHandleKind::attack:
            return { filterEnvelope ? ids::filterEnvelopeAttackMs : ids::attackMs, nullptr };
        case EnvelopeHandleKind::decay:
            // Sustain is index 1 for this handle but index 0 for the sustain handle.
            return { filterEnvelope ? ids::filterEnvelopeDecayMs : ids::decayMs,
                     filterEnvelope ? ids::filterEnvelopeSustain : ids::sustain };
        case EnvelopeHandleKind::sustain:
            return { filterEnvelope ? ids::filterEnvelopeSustain : ids::sustain, nullptr };
        case EnvelopeHandleKind::none:
            break;
    }

    return { nullptr, nullptr };
}

void setGestureParameterValue (const std::vector<juce::RangedAudioParameter*>& gestureParameters,
                               int index,
                               float plainValue)
{
    if (index < 0 || index >= static_cast<int> (gestureParameters.size()))
        return;

    auto& parameter = *gestureParameters[static_cast<size_t> (index)];
    const auto& range = parameter.getNormalisableRange();
    // Into the range, then onto its steps (the range's own snapping rule when it has one).
    const auto value = range.snapToLegalValue (juce::jlimit (range.start, range.end, plainValue));
    const auto normalised = parameter.convertTo0to1 (value);

    // Movement within one step snaps to the value already set, and this test keeps such repeats
    // from the host.
    if (std::abs (normalised - parameter.getValue()) > 1.0e-7f)
        parameter.setValueNotifyingHost (normalised);
}
} // namespace zep
