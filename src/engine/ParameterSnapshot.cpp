/*
 * Maps parameter ids to ParameterSnapshot members through one compile-time table, and derives the
 * values that need calculation: the tuning in cents, the filter's cutoff endpoints and a note's
 * velocity gain. A read from a tree goes through ParameterSnapshotReader, which walks the table by
 * position, copies the raw values and then calls resolveDerivedValues. That step has to come last,
 * because it works from the copied fields and overwrites the two endpoints. The tuning, velocity
 * and rounding functions keep no state and depend on their arguments alone.
 */
#include "engine/ParameterSnapshot.h"

#include "engine/ParameterIds.h"
#include "engine/ParameterSnapshotReader.h"

#include <cmath>

namespace zep
{
namespace
{
// The member's type has to match the helper, so a row whose kind disagrees with its pointer does
// not compile. The reader relies on this: it switches on the kind and uses the matching pointer
// without a null check.
constexpr SnapshotField floatField (const char* id, float ParameterSnapshot::*member)
{
    return { id, SnapshotFieldKind::floatValue, member, nullptr, nullptr };
}

constexpr SnapshotField integerField (const char* id, std::int32_t ParameterSnapshot::*member)
{
    return { id, SnapshotFieldKind::integerValue, nullptr, member, nullptr };
}

constexpr SnapshotField boolField (const char* id, bool ParameterSnapshot::*member)
{
    return { id, SnapshotFieldKind::boolValue, nullptr, nullptr, member };
}

// The rows and numberOfSnapshotParameters must change together. A row too many fails to compile,
// but a row too few compiles and leaves an empty last row with a null id and null member pointers,
// which the reader would then use. ParameterSnapshotReader also pairs its cached raw values with
// these rows by position.
constexpr std::array<SnapshotField, numberOfSnapshotParameters> snapshotFields{
    floatField (ParameterIds::ampAttackCurvature, &ParameterSnapshot::ampAttackCurvature),
    floatField (ParameterIds::ampDecayCurvature, &ParameterSnapshot::ampDecayCurvature),
    floatField (ParameterIds::ampReleaseCurvature, &ParameterSnapshot::ampReleaseCurvature),
    floatField (ParameterIds::ampKneeCurvature, &ParameterSnapshot::ampKneeCurvature),
    floatField (ParameterIds::filterAttackCurvature, &ParameterSnapshot::filterAttackCurvature),
    floatField (ParameterIds::filterDecayCurvature, &ParameterSnapshot::filterDecayCurvature),
    floatField (ParameterIds::filterReleaseCurvature, &ParameterSnapshot::filterReleaseCurvature),
    floatField (ParameterIds::envelopeTimeVelocityPercent, &ParameterSnapshot::envelopeTimeVelocityPercent),
    floatField (ParameterIds::filterEnvelopeTimeVelocityPercent, &ParameterSnapshot::filterEnvelopeTimeVelocityPercent),
    floatField (ParameterIds::velocityExponent, &ParameterSnapshot::velocityExponent),
    floatField (ParameterIds::filterKeyTrackingPercent, &ParameterSnapshot::filterKeyTrackingPercent),
    integerField (ParameterIds::filterKeyTrackingRootNote, &ParameterSnapshot::filterKeyTrackingRootNote),
    floatField (ParameterIds::filterEnvelopeReleaseMinimumLevel, &ParameterSnapshot::filterEnvelopeReleaseMinimumLevel),
    boolField (ParameterIds::envelopeDecayKneeEnabled, &ParameterSnapshot::envelopeDecayKneeEnabled),
    boolField (ParameterIds::filterEnvelopeDecayKneeEnabled, &ParameterSnapshot::filterEnvelopeDecayKneeEnabled),
    floatField (ParameterIds::filterEnvelopeDepthReference, &ParameterSnapshot::filterEnvelopeDepthReference),
    floatField (ParameterIds::filterMinimumCutoffHz, &ParameterSnapshot::filterMinimumCutoffHz),
    floatField (ParameterIds::filterMaximumCutoffHz, &ParameterSnapshot::filterMaximumCutoffHz),
    floatField (ParameterIds::envelopeDecayKneeRatio, &ParameterSnapshot::envelopeDecayKneeRatio),
    floatField (ParameterIds::envelopeDecayKneeLevel, &ParameterSnapshot::envelopeDecayKneeLevel),
    integerField (ParameterIds::envelopeDecayKneeCurve, &ParameterSnapshot::envelopeDecayKneeCurve),
    floatField (ParameterIds::filterEnvelopeDecayKneeRatio, &ParameterSnapshot::filterEnvelopeDecayKneeRatio),
    floatField (ParameterIds::filterEnvelopeDecayKneeLevel, &ParameterSnapshot::filterEnvelopeDecayKneeLevel),
    floatField (ParameterIds::masterGainDb, &ParameterSnapshot::masterGainDb),
    floatField (ParameterIds::masterOutputDb, &ParameterSnapshot::masterOutputDb),
    boolField (ParameterIds::outputLimiterEnabled, &ParameterSnapshot::outputLimiterEnabled),
    floatField (ParameterIds::outputLimiterThresholdDb, &ParameterSnapshot::outputLimiterThresholdDb),
    floatField (ParameterIds::preDacGain, &ParameterSnapshot::preDacGain),
    integerField (ParameterIds::polyphony, &ParameterSnapshot::polyphony),
    integerField (ParameterIds::standardPitchInputMode, &ParameterSnapshot::standardPitchInputMode),
    floatField (ParameterIds::standardPitchCents, &ParameterSnapshot::standardPitchCents),
    floatField (ParameterIds::standardPitchA4Hz, &ParameterSnapshot::standardPitchA4Hz),
    floatField (ParameterIds::standardPitchCrystalKHz, &ParameterSnapshot::standardPitchCrystalKHz),
    floatField (ParameterIds::attackMs, &ParameterSnapshot::attackMs),
    floatField (ParameterIds::decayMs, &ParameterSnapshot::decayMs),
    floatField (ParameterIds::sustain, &ParameterSnapshot::sustain),
    floatField (ParameterIds::releaseMs, &ParameterSnapshot::releaseMs),
    integerField (ParameterIds::envelopeCurve, &ParameterSnapshot::envelopeCurve),
    integerField (ParameterIds::envelopeDecayCurve, &ParameterSnapshot::envelopeDecayCurve),
    integerField (ParameterIds::envelopeReleaseCurve, &ParameterSnapshot::envelopeReleaseCurve),
    integerField (ParameterIds::envelopeReleaseTiming, &ParameterSnapshot::envelopeReleaseTiming),
    floatField (ParameterIds::envelopeReleaseMinimumLevel, &ParameterSnapshot::envelopeReleaseMinimumLevel),
    floatField (ParameterIds::envelopeCurvature, &ParameterSnapshot::envelopeCurvature),
    floatField (ParameterIds::filterEnvelopeCurvature, &ParameterSnapshot::filterEnvelopeCurvature),
    integerField (ParameterIds::envelopeQuantizationLevels, &ParameterSnapshot::envelopeQuantizationLevels),
    boolField (ParameterIds::retriggerCutoffEnabled, &ParameterSnapshot::retriggerCutoffEnabled),
    floatField (ParameterIds::retriggerCutoffMs, &ParameterSnapshot::retriggerCutoffMs),
    floatField (ParameterIds::triggerDelayMs, &ParameterSnapshot::triggerDelayMs),
    boolField (ParameterIds::earlyCutoffEnabled, &ParameterSnapshot::earlyCutoffEnabled),
    floatField (ParameterIds::earlyCutoffMs, &ParameterSnapshot::earlyCutoffMs),
    boolField (ParameterIds::lfoEnabled, &ParameterSnapshot::lfoEnabled),
    integerField (ParameterIds::lfoWaveform, &ParameterSnapshot::lfoWaveform),
    integerField (ParameterIds::lfoPitchQuantizationCents, &ParameterSnapshot::lfoPitchQuantizationCents),
    floatField (ParameterIds::lfoRateHz, &ParameterSnapshot::lfoRateHz),
    floatField (ParameterIds::lfoDelayMs, &ParameterSnapshot::lfoDelayMs),
    floatField (ParameterIds::lfoPmdCents, &ParameterSnapshot::lfoPmdCents),
    floatField (ParameterIds::lfoAmd, &ParameterSnapshot::lfoAmd),
    boolField (ParameterIds::filterEnabled, &ParameterSnapshot::filterEnabled),
    integerField (ParameterIds::filterType, &ParameterSnapshot::filterType),
    floatField (ParameterIds::filterCutoffHz, &ParameterSnapshot::filterCutoffHz),
    floatField (ParameterIds::filterVelocityMinimumPercent, &ParameterSnapshot::filterVelocityMinimumPercent),
    integerField (ParameterIds::filterVelocityMode, &ParameterSnapshot::filterVelocityMode),
    floatField (ParameterIds::filterQ, &ParameterSnapshot::filterQ),
    boolField (ParameterIds::filterEnvelopeEnabled, &ParameterSnapshot::filterEnvelopeEnabled),
    floatField (ParameterIds::filterEnvelopeAttackMs, &ParameterSnapshot::filterEnvelopeAttackMs),
    floatField (ParameterIds::filterEnvelopeDecayMs, &ParameterSnapshot::filterEnvelopeDecayMs),
    floatField (ParameterIds::filterEnvelopeSustain, &ParameterSnapshot::filterEnvelopeSustain),
    floatField (ParameterIds::filterEnvelopeReleaseMs, &ParameterSnapshot::filterEnvelopeReleaseMs),
    integerField (ParameterIds::filterEnvelopeCurve, &ParameterSnapshot::filterEnvelopeCurve),
    integerField (ParameterIds::filterEnvelopeDecayCurve, &ParameterSnapshot::filterEnvelopeDecayCurve),
    integerField (ParameterIds::filterEnvelopeReleaseCurve, &ParameterSnapshot::filterEnvelopeReleaseCurve),
    integerField (ParameterIds::velocityCurve, &ParameterSnapshot::velocityCurve),
    floatField (ParameterIds::velocitySensitivity, &ParameterSnapshot::velocitySensitivity),
    boolField (ParameterIds::reverbEnabled, &ParameterSnapshot::reverbEnabled),
    floatField (ParameterIds::reverbDryWet, &ParameterSnapshot::reverbDryWet),
    floatField (ParameterIds::reverbRoomSize, &ParameterSnapshot::reverbRoomSize),
    floatField (ParameterIds::reverbDamping, &ParameterSnapshot::reverbDamping),
    floatField (ParameterIds::reverbWidth, &ParameterSnapshot::reverbWidth),
    boolField (ParameterIds::reverbFreeze, &ParameterSnapshot::reverbFreeze),
    integerField (ParameterIds::irIndex, &ParameterSnapshot::irIndex),
    integerField (ParameterIds::farIrIndex, &ParameterSnapshot::farIrIndex),
    floatField (ParameterIds::irDistanceMix, &ParameterSnapshot::irDistanceMix),
    floatField (ParameterIds::irWet, &ParameterSnapshot::irWet),
    boolField (ParameterIds::irEnabled, &ParameterSnapshot::irEnabled),
    integerField (ParameterIds::sampleBitDepth, &ParameterSnapshot::sampleBitDepth),
    integerField (ParameterIds::sampleInterpolationMode, &ParameterSnapshot::sampleInterpolationMode),
    integerField (ParameterIds::sampleFirOrder, &ParameterSnapshot::sampleFirOrder),
    boolField (ParameterIds::reducerEnabled, &ParameterSnapshot::reducerEnabled),
    floatField (ParameterIds::reducerSampleRateHz, &ParameterSnapshot::reducerSampleRateHz),
    integerField (ParameterIds::reducerBitDepth, &ParameterSnapshot::reducerBitDepth),
    integerField (ParameterIds::reducerMode, &ParameterSnapshot::reducerMode),
    boolField (ParameterIds::reducerPostFilterEnabled, &ParameterSnapshot::reducerPostFilterEnabled),
    floatField (ParameterIds::reducerPostFilterCutoffPercent, &ParameterSnapshot::reducerPostFilterCutoffPercent),
    integerField (ParameterIds::reducerPostFilterSlope, &ParameterSnapshot::reducerPostFilterSlope),
    floatField (ParameterIds::dacAnalogCutoffHz, &ParameterSnapshot::dacAnalogCutoffHz),
    floatField (ParameterIds::dacHeadroomDb, &ParameterSnapshot::dacHeadroomDb),
    boolField (ParameterIds::dacFilteredHold, &ParameterSnapshot::dacFilteredHold),
    boolField (ParameterIds::saturationEnabled, &ParameterSnapshot::saturationEnabled),
    floatField (ParameterIds::saturationDriveDb, &ParameterSnapshot::saturationDriveDb),
    floatField (ParameterIds::saturationMix, &ParameterSnapshot::saturationMix),
    floatField (ParameterIds::saturationOutputDb, &ParameterSnapshot::saturationOutputDb),
};

// Limits in Hz for both resolved endpoints. The lower one is also the floor of the base cutoff,
// which keeps the division by the base in resolvedFilterEndpoint away from zero.
constexpr float minimumFilterCutoffHz = 20.0f;
constexpr float maximumFilterCutoffHz = 50000.0f;

// Rounds to steps of 1 / scale: with scale 100, 440.126 becomes 44012.6, then 44013, then 440.13.
// A scale of zero would divide by zero; the callers here pass 100 and 1000.
float roundSinglePrecisionTo (float value, float scale) noexcept
{
    return roundHalfAwayFromZero (value * scale) / scale;
}
} // namespace

const std::array<SnapshotField, numberOfSnapshotParameters>& getSnapshotFields() noexcept { return snapshotFields; }

// Linear search by string comparison, meant for lookups by name rather than for per-block reads.
// The result points into the static table, so it stays valid for the life of the program and must
// not be freed.
const SnapshotField* findSnapshotField (juce::StringRef parameterId) noexcept
{
    for (const auto& field : snapshotFields)
        if (parameterId == juce::StringRef (field.id))
            return &field;

    return nullptr;
}

//==============================================================================
float roundHalfAwayFromZero (float value) noexcept { return std::trunc (value + std::copysign (0.49999997f, value)); }

double roundHalfAwayFromZero (double value) noexcept
{
    // The added constant is the largest double below 0.5. Adding 0.5 itself would turn
    // 0.49999999999999994 into 1.0 by rounding of the sum, and so into 1 instead of 0. Exact
    // halves still move outwards, because their sum rounds up to the next integer: 2.5 gives 3 and
    // -2.5 gives -3. The single-precision overload uses the same trick.
    return std::trunc (value + std::copysign (0.49999999999999994, value));
}

ParameterSnapshot readParameterSnapshot (const juce::AudioProcessorValueTreeState& tree) noexcept
{
    // Going through a temporary reader keeps one conversion path: rounding of integers, the 0.5
    // threshold of switches, the handling of non-finite values and the final resolving match those
    // of a reader that is kept.
    return ParameterSnapshotReader (tree).read();
}

// Resolved endpoints are at least 20 and therefore count as stored on a second call. Changing
// filterCutoffHz afterwards no longer moves them unless they are first set back to 0.
void resolveDerivedValues (ParameterSnapshot& snapshot) noexcept
{
    // A stored mode number without a case of its own ends up in the cents branch of
    // standardPitchCentsFor.
    snapshot.resolvedStandardPitchCents =
        standardPitchCentsFor (static_cast<StandardPitchInputMode> (snapshot.standardPitchInputMode),
                               snapshot.standardPitchCents,
                               snapshot.standardPitchA4Hz,
                               snapshot.standardPitchCrystalKHz);

    // Both endpoints are resolved from the stored values before either is written back.
    const auto minimum = resolvedFilterEndpoint (snapshot, false);
    const auto maximum = resolvedFilterEndpoint (snapshot, true);
    snapshot.filterMinimumCutoffHz = minimum;
    snapshot.filterMaximumCutoffHz = maximum;
}

// A worked case: cutoff 9000, envelope on, depth reference 0.2, minimum percent 50 and mode 0,
// with both stored endpoints 0. The maximum is 9000 * 2^2 = 36000 and the minimum is 9000 * 2^1 =
// 18000.
float resolvedFilterEndpoint (const ParameterSnapshot& snapshot, bool maximum) noexcept
{
    auto endpoint = maximum ? snapshot.filterMaximumCutoffHz : snapshot.filterMinimumCutoffHz;

    // Written as a negation so that NaN, for which the comparison is false, is derived like zero
    // and negative values.
    if (!(endpoint > 0.0f))
    {
        const auto base = juce::jmax (snapshot.filterCutoffHz, minimumFilterCutoffHz);

        if (maximum)
        {
            // A depth reference of 1 opens the filter by ten octaves, a factor of 1024, so a base
            // of 9000 then ends at the 50000 clamp. Without the envelope nothing moves the cutoff
            // above its base.
            endpoint = snapshot.filterEnvelopeEnabled ? base * std::exp2 (10.0f * snapshot.filterEnvelopeDepthReference)
                                                      : base;
        }
        else
        {
            // As a fraction, 100 percent becomes 1, which makes the minimum equal to the maximum
            // both with and without the envelope.
            auto depth = snapshot.filterVelocityMinimumPercent * 0.01f;

            // With the envelope off, this floor keeps base * depth from falling below 20 Hz: 0
            // percent of 9000 becomes a depth of 20 / 9000, hence 20 Hz instead of 0.
            if (snapshot.filterVelocityMode == 1)
                depth = juce::jmax (depth, minimumFilterCutoffHz / base);

            // With the envelope on, the depth scales the exponent instead of the frequency. A
            // depth of 0 then gives the factor 1, so the minimum rests at the base cutoff and not
            // at zero.
            if (snapshot.filterEnvelopeEnabled)
                depth = std::exp2 (10.0f * depth * snapshot.filterEnvelopeDepthReference);

            endpoint = base * depth;
        }
    }

    // Stored endpoints pass through the same clamp as derived ones: a stored 5 comes back as 20.
    return juce::jlimit (minimumFilterCutoffHz, maximumFilterCutoffHz, endpoint);
}

// The three branches cover the same span of one octave down to one octave up, -1200 to 1200 cents.
// The cents branch returns whole cents, while the two frequency branches keep the fraction.
float standardPitchCentsFor (StandardPitchInputMode mode, float cents, float a4Hz, float crystalKHz) noexcept
{
    switch (mode)
    {
        case StandardPitchInputMode::crystalKHz:
        {
            // On this scale 32000 is zero cents, 16000 is -1200 and 64000 is 1200; 33000 gives
            // about 53.27 cents.
            auto k = crystalKHz < 16000.0f ? 16000.0f : juce::jmin (crystalKHz, 64000.0f);
            k = roundSinglePrecisionTo (k, 1000.0f);
            return static_cast<float> (1200.0 * std::log2 (static_cast<double> (k) / 32000.0));
        }

        case StandardPitchInputMode::a4Hz:
        {
            auto a = a4Hz < 220.0f ? 220.0f : juce::jmin (a4Hz, 880.0f);
            // Hundredths match the precision at which standardPitchValuesForCents writes this
            // value. An input of 442 gives about 7.85 cents.
            a = roundSinglePrecisionTo (a, 100.0f);
            return static_cast<float> (1200.0 * std::log2 (static_cast<double> (a) / 440.0));
        }

        case StandardPitchInputMode::cents:
        default:
            return roundHalfAwayFromZero (juce::jlimit (-1200.0f, 1200.0f, cents));
    }
}

void standardPitchValuesForCents (float cents, float& centsOut, float& a4HzOut, float& crystalKHzOut) noexcept
{
    // The clamp comes first so that the frequencies stay within what standardPitchCentsFor
    // accepts: 220 to 880 and 16000 to 64000.
    const auto clamped = juce::jlimit (-1200.0f, 1200.0f, cents);
    centsOut = roundHalfAwayFromZero (clamped);

    // The frequencies follow the unrounded offset, so a fractional cents value stays exact.
    const auto ratio = std::exp2 (static_cast<double> (clamped) / 1200.0);
    // Scaling and rounding happen in double precision and the result is narrowed last. For 100
    // cents the ratio is about 1.05946, which gives 466.16 here and about 33902.82 for the next
    // value.
    a4HzOut = static_cast<float> (roundHalfAwayFromZero (440.0 * ratio * 100.0) / 100.0);
    crystalKHzOut = static_cast<float> (roundHalfAwayFromZero (32000.0 * ratio * 1000.0) / 1000.0);
}

float applyVelocityCurve (float velocity, VelocityCurve curve, float sensitivity, float power) noexcept
{
    // Returns before the sensitivity blend, so neither the played velocity nor the sensitivity
    // changes this gain.
    if (curve == VelocityCurve::fixed)
        return 0.78740156f;

    // Clamped before shaping, because a negative velocity would give NaN from the square root.
    auto shaped = juce::jlimit (0.0f, 1.0f, velocity);

    // Each curve maps 0 to 0 and 1 to 1 and differs in between: soft lifts 0.25 to 0.5, hard
    // lowers 0.5 to 0.25.
    switch (curve)
    {
        case VelocityCurve::soft:
            shaped = std::sqrt (shaped);
            break;
        case VelocityCurve::hard:
            shaped = shaped * shaped;
            break;
        case VelocityCurve::power:
            // The lower bound on the exponent matters at velocity 0: an exponent of 0 would turn
            // it into 1, full gain.
            shaped = std::pow (shaped, juce::jlimit (0.1f, 5.0f, power));
            break;
        case VelocityCurve::linear:
        case VelocityCurve::fixed:
        default:
            break;
    }

    // Sensitivity blends between a constant gain of 1 and the shaped value. With shaped 0.25 and
    // sensitivity 0.75 the gain is 1 - 0.75 * 0.75 = 0.4375. Velocity 0 is silent at full
    // sensitivity, but leaves a gain of 0.25 at 0.75.
    return 1.0f + (shaped - 1.0f) * juce::jlimit (0.0f, 1.0f, sensitivity);
}
} // namespace zep
