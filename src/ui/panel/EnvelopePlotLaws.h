#pragma once

#include "engine/CurveEnvelope.h"

#include <cstdint>

namespace zep
{
struct ParameterSnapshot;

/** The choices of envelopeReleaseTiming. */
enum class EnvelopeReleaseTiming : std::int32_t
{
    fixedTime = 0,
    fixedRate = 1,
    envelopeRate = 2
};

/** The envelope the curve display plots: the voice's own envelope record plus the number of
    quantisation levels the display rounds every plotted level to (below 2: no rounding).
*/
struct PlotEnvelope
{
    EnvelopeParameters envelope;
    std::int32_t quantisationLevels = 0;

    bool operator== (const PlotEnvelope&) const = default;
};

/** The plotted record of the amplitude envelope, or of the filter envelope, from a snapshot of
    the parameters; the amplitude envelope carries the current program's envelope model.
*/
PlotEnvelope plotEnvelopeFromSnapshot (const ParameterSnapshot& snapshot,
                                       bool filterEnvelope,
                                       std::int32_t amplitudeEnvelopeModel) noexcept;

//==============================================================================
/** The level rounded to the nearest of the record's quantisation steps, halves away from zero. */
float quantisePlotLevel (float level, std::int32_t quantisationLevels) noexcept;

/** A position 0..1 bent by an exponential curve of the given curvature (0: straight), exactly
    as the envelope bends its segments.
*/
float shapeEnvelopePosition (float position, float curvature) noexcept;

/** The level t ms after key-down: attack, decay (through the voice's own decay law), then sustain. */
float envelopeHeldLevel (const PlotEnvelope& plot, float timeMs) noexcept;

/** The level t ms after key-up, relative to the level at key-up: the release to the floor in the
    record's release timing, then the 1 ms fade to silence.
*/
float envelopeReleaseLevel (const PlotEnvelope& plot, float timeMs) noexcept;

//==============================================================================
/** The release length in ms as plotted: the release (shortened by the floor at a fixed rate)
    plus the 1 ms fade, or the fade alone when the floor is full level.
*/
float envelopeReleaseSpanMs (const PlotEnvelope& plot) noexcept;

/** Attack plus decay in ms, at least 0.001. */
float envelopeHeldSpanMs (const PlotEnvelope& plot) noexcept;

/** The time axis in ms: the longer of both spans, never under 10 s. */
float envelopeAxisMs (const PlotEnvelope& plot) noexcept;

/** The release length before the fade: the release time, times 1 - floor at a fixed rate. */
float envelopeReleaseLengthMs (const PlotEnvelope& plot) noexcept;

/** The number of 2-second grid lines on an axis, at most 100. */
std::int32_t envelopeGridCount (float axisMs) noexcept;

//==============================================================================
/** One envelope's part of a voice trace entry. */
struct EnvelopeTraceGroup
{
    bool released = false;
    /** A CurveEnvelope::State value. */
    std::int32_t segmentIndex = 0;
    /** 0..1 within the segment when the frame was captured. */
    float progress = 0.0f;
    float segmentLengthMs = 0.0f;
};

/** Where a voice's dot sits on the envelope plot. */
struct EnvelopeDot
{
    /** Fraction of the time axis. */
    float x = 0.0f;
    float level = 0.0f;
    /** Drawn as released (key up, or idle). */
    bool released = false;
};

/** The age of a frame in ms as the dots extrapolate it: 0 to 50 ms. */
double traceAgeMs (double nowMs, double captureMs) noexcept;

/** The dot of a voice's envelope, its progress moved on by the frame's age and placed on the
    curve of the segment it is in.
*/
EnvelopeDot envelopeDotFor (const PlotEnvelope& plot, const EnvelopeTraceGroup& group, double ageMs) noexcept;

/** The distance in ms between time labels: 2 s up to a 12 s axis, 4 s up to 24 s, else 8 s. */
float envelopeLabelStepMs (float axisMs) noexcept;
} // namespace zep
