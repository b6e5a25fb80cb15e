#pragma once

#include "engine/ParameterEnumerations.h"

#include <array>
#include <cstdint>
#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
/** A complete set of sound settings: the values of the 101 parameters other than the about
    page's toggle, plus the resolved tuning in cents.

    The audio thread reads one per block from the parameter tree; a sample-bank container stores
    one as its "tone", a preset profile as its "audio", and the curve display reads one. Member
    defaults are the values of fields that stored data omits: they equal the parameter defaults
    except for the per-segment curvatures (-1, not set) and the two filter endpoints (0, derive).
*/
struct ParameterSnapshot
{
    float ampAttackCurvature = -1.0f;
    float ampDecayCurvature = -1.0f;
    float ampReleaseCurvature = -1.0f;
    float ampKneeCurvature = -1.0f;
    float filterAttackCurvature = -1.0f;
    float filterDecayCurvature = -1.0f;
    float filterReleaseCurvature = -1.0f;
    float envelopeTimeVelocityPercent = 0.0f;
    float filterEnvelopeTimeVelocityPercent = 0.0f;
    float velocityExponent = 2.0f;
    float filterKeyTrackingPercent = 0.0f;
    std::int32_t filterKeyTrackingRootNote = 60;
    float filterEnvelopeReleaseMinimumLevel = 0.0f;
    bool envelopeDecayKneeEnabled = true;
    bool filterEnvelopeDecayKneeEnabled = true;
    float filterEnvelopeDepthReference = 1.0f;
    float filterMinimumCutoffHz = 0.0f;
    float filterMaximumCutoffHz = 0.0f;
    float envelopeDecayKneeRatio = 0.0f;
    float envelopeDecayKneeLevel = 1.0f;
    std::int32_t envelopeDecayKneeCurve = 0;
    float filterEnvelopeDecayKneeRatio = 0.0f;
    float filterEnvelopeDecayKneeLevel = 1.0f;
    float masterGainDb = -6.0f;
    float masterOutputDb = 0.0f;
    bool outputLimiterEnabled = true;
    float outputLimiterThresholdDb = 0.0f;
    float preDacGain = 1.0f;
    std::int32_t polyphony = 24;
    std::int32_t standardPitchInputMode = 0;
    float standardPitchCents = 0.0f;
    float standardPitchA4Hz = 440.0f;
    float standardPitchCrystalKHz = 32000.0f;
    /** Not a parameter: the tuning offset in cents resolved from the four fields above. */
    float resolvedStandardPitchCents = 0.0f;
    float attackMs = 5.0f;
    float decayMs = 120.0f;
    float sustain = 0.8f;
    float releaseMs = 250.0f;
    std::int32_t envelopeCurve = 1;
    std::int32_t envelopeDecayCurve = 1;
    std::int32_t envelopeReleaseCurve = 1;
    /** 0 fixed time, 1 fixed rate, 2 envelope rate. */
    std::int32_t envelopeReleaseTiming = 0;
    float envelopeReleaseMinimumLevel = 0.0f;
    float envelopeCurvature = 5.0f;
    float filterEnvelopeCurvature = 5.0f;
    std::int32_t envelopeQuantizationLevels = 0;
    bool retriggerCutoffEnabled = false;
    float retriggerCutoffMs = 0.0f;
    float triggerDelayMs = 0.0f;
    bool earlyCutoffEnabled = false;
    float earlyCutoffMs = 0.0f;
    bool lfoEnabled = true;
    /** 0 sine, 1 triangle. */
    std::int32_t lfoWaveform = 0;
    std::int32_t lfoPitchQuantizationCents = 0;
    float lfoRateHz = 5.0f;
    float lfoDelayMs = 0.0f;
    float lfoPmdCents = 0.0f;
    float lfoAmd = 0.0f;
    bool filterEnabled = true;
    /** 0 bypass, 1 low-pass, 2 high-pass, 3 band-pass. */
    std::int32_t filterType = 1;
    float filterCutoffHz = 9000.0f;
    float filterVelocityMinimumPercent = 100.0f;
    /** 0 linear, 1 logarithmic, 2 exponential. */
    std::int32_t filterVelocityMode = 0;
    float filterQ = 0.7f;
    bool filterEnvelopeEnabled = false;
    float filterEnvelopeAttackMs = 5.0f;
    float filterEnvelopeDecayMs = 120.0f;
    float filterEnvelopeSustain = 0.0f;
    float filterEnvelopeReleaseMs = 250.0f;
    std::int32_t filterEnvelopeCurve = 1;
    std::int32_t filterEnvelopeDecayCurve = 1;
    std::int32_t filterEnvelopeReleaseCurve = 1;
    std::int32_t velocityCurve = 0;
    float velocitySensitivity = 0.75f;
    bool reverbEnabled = false;
    float reverbDryWet = 0.25f;
    float reverbRoomSize = 0.5f;
    float reverbDamping = 0.5f;
    float reverbWidth = 1.0f;
    bool reverbFreeze = false;
    std::int32_t irIndex = 0;
    std::int32_t farIrIndex = 0;
    float irDistanceMix = 0.0f;
    float irWet = 0.35f;
    bool irEnabled = true;
    std::int32_t sampleBitDepth = 16;
    std::int32_t sampleInterpolationMode = 1;
    std::int32_t sampleFirOrder = 0;
    bool reducerEnabled = true;
    /** The raw parameter value; 192000 and above means: follow the host rate. */
    float reducerSampleRateHz = 24000.0f;
    std::int32_t reducerBitDepth = 10;
    std::int32_t reducerMode = 0;
    bool reducerPostFilterEnabled = false;
    float reducerPostFilterCutoffPercent = 100.0f;
    std::int32_t reducerPostFilterSlope = 1;
    float dacAnalogCutoffHz = 0.0f;
    float dacHeadroomDb = 0.0f;
    bool dacFilteredHold = false;
    bool saturationEnabled = true;
    float saturationDriveDb = 6.0f;
    float saturationMix = 0.5f;
    float saturationOutputDb = -3.0f;

    bool operator== (const ParameterSnapshot&) const = default;
};

//==============================================================================
/** How a snapshot field holds its parameter's value. */
enum class SnapshotFieldKind
{
    floatValue,
    integerValue,
    boolValue
};

/** One row of the table that ties a parameter id to its snapshot field. Exactly one of the
    three member pointers is set, the one of its kind.
*/
struct SnapshotField
{
    const char* id;
    SnapshotFieldKind kind;
    float ParameterSnapshot::*floatMember = nullptr;
    std::int32_t ParameterSnapshot::*integerMember = nullptr;
    bool ParameterSnapshot::*boolMember = nullptr;
};

inline constexpr std::size_t numberOfSnapshotParameters = 101;

/** The 101 parameter fields of a snapshot (all but resolvedStandardPitchCents), in the order of
    the record. Readers and writers of stored formats use it to find a field by id.
*/
const std::array<SnapshotField, numberOfSnapshotParameters>& getSnapshotFields() noexcept;

/** The row for a parameter id, or nullptr when the snapshot has no field of that id. */
const SnapshotField* findSnapshotField (juce::StringRef parameterId) noexcept;

//==============================================================================
/** Reads the current raw values of the parameter tree into a snapshot, resolving the tuning and
    the filter endpoints. Lock-free and allocation-free: callable on the audio thread. A
    parameter id the tree lacks reads as 0. It searches every id anew; a caller that reads every
    block keeps a ParameterSnapshotReader instead.
*/
ParameterSnapshot readParameterSnapshot (const juce::AudioProcessorValueTreeState& tree) noexcept;

/** Sets resolvedStandardPitchCents from the tuning fields and replaces each filter endpoint by its
    resolved, clamped value: the last step of every read from a parameter tree.
*/
void resolveDerivedValues (ParameterSnapshot& snapshot) noexcept;

/** The filter's minimum (maximum false) or maximum cutoff in Hz: the stored endpoint when it is
    positive, otherwise derived from the legacy filter settings; clamped to 20..50000.
*/
float resolvedFilterEndpoint (const ParameterSnapshot& snapshot, bool maximum) noexcept;

/** The tuning offset in cents for a tuning mode and its three values. */
float standardPitchCentsFor (StandardPitchInputMode mode, float cents, float a4Hz, float crystalKHz) noexcept;

/** The inverse of standardPitchCentsFor: the three tuning values for an offset in cents. */
void standardPitchValuesForCents (float cents, float& centsOut, float& a4HzOut, float& crystalKHzOut) noexcept;

/** The gain factor of a note's velocity (0..1) for a velocity curve, sensitivity and power. */
float applyVelocityCurve (float velocity, VelocityCurve curve, float sensitivity, float power) noexcept;

/** Nearest integer with halves away from zero, in single precision. */
float roundHalfAwayFromZero (float value) noexcept;

/** Nearest integer with halves away from zero, in double precision. */
double roundHalfAwayFromZero (double value) noexcept;
} // namespace zep
