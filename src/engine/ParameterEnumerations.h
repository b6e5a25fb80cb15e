#pragma once

#include <cstdint>

/** The enumerations that give the integer fields of a ParameterSnapshot their meaning. Each value
    is the choice index of the matching parameter; the engine, the content formats and the control
    panel all use these.
*/
namespace zep
{
enum class VelocityCurve : std::int32_t
{
    linear = 0,
    soft = 1,
    hard = 2,
    fixed = 3,
    power = 4
};

enum class EnvelopeCurve : std::int32_t
{
    linear = 0,
    exponential = 1
};

enum class StandardPitchInputMode : std::int32_t
{
    cents = 0,
    a4Hz = 1,
    crystalKHz = 2
};

/** Used by sampleInterpolationMode (all four) and reducerMode (the first three). */
enum class InterpolationMode : std::int32_t
{
    zeroOrderHold = 0,
    linearFir = 1,
    bandLimited = 2,
    holdOnePole = 3
};

/** 6, 12, 18 or 24 dB per octave. */
enum class ReconstructionFilterSlope : std::int32_t
{
    db6 = 0,
    db12 = 1,
    db18 = 2,
    db24 = 3
};

/** Not a parameter: a property of the sample mapping and the bank. */
enum class AmplitudeEnvelopeModel : std::int32_t
{
    standard = 0,
    bf528a = 1
};
} // namespace zep
