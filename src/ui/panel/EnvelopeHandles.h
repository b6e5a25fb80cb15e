#pragma once

#include "ui/panel/EnvelopePlotLaws.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zep
{
/** The draggable corners of an envelope plot, in the order the hit test tries them. */
enum class EnvelopeHandleKind : std::int32_t
{
    none = 0,
    release = 1,
    decayKnee = 2,
    attack = 3,
    decay = 4,
    sustain = 5
};

/** "Release", "Decay knee", "Attack", "Decay" or "Sustain"; empty for none. */
const char* envelopeHandleName (EnvelopeHandleKind kind) noexcept;

/** One handle: where it sits as a fraction of the time axis and a level 0..1. */
struct EnvelopeHandle
{
    EnvelopeHandleKind kind = EnvelopeHandleKind::none;
    float x = 0.0f;
    float level = 0.0f;
};

/** The handles of an envelope record: at most five, without allocating. */
struct EnvelopeHandleList
{
    std::array<EnvelopeHandle, 5> items{};
    int size = 0;

    const EnvelopeHandle* begin() const noexcept { return items.data(); }
    const EnvelopeHandle* end() const noexcept { return items.data() + size; }
};

/** Release (end of the key-up curve), decay knee (while the knee ratio is above 0), attack, decay
    and sustain (while the plotted sustain is above 0, on the right edge).
*/
EnvelopeHandleList envelopeHandles (const PlotEnvelope& plot) noexcept;

/** The parameters a handle edits, in the order their gestures open: the first is always set,
    the second only for the decay (sustain) and the knee (knee level).
*/
std::array<const char*, 2> envelopeHandleParameterIds (EnvelopeHandleKind kind, bool filterEnvelope) noexcept;

/** Writes a plain value to the parameter at an index of the open gestures: clamped into its
    range, snapped to its steps, and sent to the host only when its normalised value changes by
    more than 1e-7. An index outside the list does nothing.
*/
void setGestureParameterValue (const std::vector<juce::RangedAudioParameter*>& gestureParameters,
                               int index,
                               float plainValue);
} // namespace zep
