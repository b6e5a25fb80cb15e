/*
 * Converts the sound settings of a ParameterSnapshot to and from a JSON object, driven by one
 * table of keys and ranges. Each table row is matched once by id to a snapshot field, whose member
 * pointer lets the writer, the reader and the range check reach the value without naming it. The
 * writer follows table order, while the reader follows the rows' read positions, because some keys
 * take their starting value from one read earlier. A read ends in validateTone, which checks the
 * snapshot's own form of the values, not the file's.
 */
#include "content/ToneCatalog.h"

#include "content/CatalogPropertyReaders.h"

#include <algorithm>
#include <cmath>

namespace zep
{
namespace
{
constexpr auto required = ToneKeyPresence::required;
constexpr auto optional = ToneKeyPresence::optional;

// The read positions must be a permutation of 1 to 98: getReadOrder uses each as a slot, so a
// repeated one would leave another slot at 0 and read masterGainDb twice. Moving a row changes the
// written order; changing its position changes which fault is reported first and may break the
// inheritance between curve keys.
constexpr std::array<ToneKey, numberOfToneKeys> toneKeys{ {
    { "masterGainDb", required, -36, 12, 1 },
    { "ampAttackCurvature", optional, 0, 20, 28 },
    { "ampDecayCurvature", optional, 0, 20, 29 },
    { "ampReleaseCurvature", optional, 0, 20, 30 },
    { "ampKneeCurvature", optional, 0, 20, 31 },
    { "filterAttackCurvature", optional, 0, 20, 32 },
    { "filterDecayCurvature", optional, 0, 20, 33 },
    { "filterReleaseCurvature", optional, 0, 20, 34 },
    { "envelopeTimeVelocityPercent", optional, -100, 99, 26 },
    { "filterEnvelopeTimeVelocityPercent", optional, -100, 99, 27 },
    { "velocityExponent", optional, 0.1, 5, 18 },
    { "filterKeyTrackingPercent", optional, -200, 200, 19 },
    { "filterKeyTrackingRootNote", optional, 0, 127, 20 },
    { "filterEnvelopeReleaseMinimumLevel", optional, 0, 1, 21 },
    { "envelopeDecayKneeEnabled", optional, 0, 0, 13 },
    { "filterEnvelopeDecayKneeEnabled", optional, 0, 0, 14 },
    { "filterEnvelopeDepthReference", optional, 0.001, 64, 12 },
    { "filterMinimumCutoffHz", optional, 0, 50000, 15 },
    { "filterMaximumCutoffHz", optional, 0, 50000, 16 },
    { "envelopeDecayKneeRatio", optional, 0, 0.95, 22 },
    { "envelopeDecayKneeLevel", optional, 0, 1, 23 },
    { "envelopeDecayKneeCurve", optional, 0, 1, 17 },
    { "filterEnvelopeDecayKneeRatio", optional, 0, 0.95, 24 },
    { "filterEnvelopeDecayKneeLevel", optional, 0, 1, 25 },
    { "preDacGain", optional, 0, 1, 91 },
    { "polyphony", required, 1, 256, 2 },
    { "standardPitchInputMode", optional, 0, 2, 3 },
    { "standardPitchCents", optional, -1200, 1200, 4 },
    { "standardPitchA4Hz", optional, 220, 880, 5 },
    { "standardPitchCrystalKHz", optional, 16000, 64000, 6 },
    { "attackMs", required, 0.1, 5000, 7 },
    { "decayMs", required, 0, 20000, 8 },
    { "sustain", required, 0, 1, 9 },
    { "releaseMs", required, 1, 10000, 10 },
    { "envelopeCurve", required, 0, 1, 11 },
    { "envelopeCurvature", optional, 0, 20, 36 },
    { "envelopeReleaseTiming", optional, 0, 3, 89 },
    { "dacAnalogCutoffHz", optional, 0, 30000, 90 },
    { "dacHeadroomDb", optional, -24, 0, 92 },
    { "dacFilteredHold", optional, 0, 0, 93 },
    { "filterEnvelopeCurvature", optional, 0, 20, 37 },
    { "envelopeDecayCurve", optional, 0, 1, 35 },
    { "envelopeReleaseCurve", optional, 0, 1, 38 },
    { "envelopeReleaseMinimumLevel", optional, 0, 1, 39 },
    { "envelopeQuantizationLevels", required, 0, 512, 40 },
    { "retriggerCutoffEnabled", optional, 0, 0, 41 },
    { "retriggerCutoffMs", optional, 0, 20000, 42 },
    { "triggerDelayMs", optional, 0, 20000, 43 },
    { "earlyCutoffEnabled", optional, 0, 0, 44 },
    { "earlyCutoffMs", optional, 0, 1000, 45 },
    { "lfoEnabled", optional, 0, 0, 46 },
    { "lfoWaveform", required, 0, 1, 47 },
    { "lfoPitchQuantizationCents", required, 0, 1200, 48 },
    { "lfoRateHz", required, 0.01, 30, 49 },
    { "lfoDelayMs", required, 0, 10000, 50 },
    { "lfoPmdCents", required, 0, 2400, 51 },
    { "lfoAmd", required, 0, 1, 52 },
    { "filterEnabled", optional, 0, 0, 53 },
    { "filterType", required, 0, 3, 54 },
    { "filterCutoffHz", required, 40, 50000, 56 },
    { "filterVelocityMinimumPercent", optional, 0, 100, 57 },
    { "filterVelocityMode", optional, 0, 2, 58 },
    { "filterQ", required, 0.2, 12, 59 },
    { "filterEnvelopeEnabled", optional, 0, 0, 55 },
    { "filterEnvelopeAttackMs", optional, 0, 20000, 60 },
    { "filterEnvelopeDecayMs", optional, 0, 20000, 61 },
    { "filterEnvelopeSustain", optional, 0, 1, 62 },
    { "filterEnvelopeReleaseMs", optional, 0, 20000, 63 },
    { "filterEnvelopeCurve", optional, 0, 1, 64 },
    { "filterEnvelopeDecayCurve", optional, 0, 1, 65 },
    { "filterEnvelopeReleaseCurve", optional, 0, 1, 66 },
    { "velocityCurve", required, 0, 4, 67 },
    { "velocitySensitivity", required, 0, 1, 68 },
    { "reverbEnabled", optional, 0, 0, 69 },
    { "reverbDryWet", optional, 0, 1, 70 },
    { "reverbRoomSize", optional, 0, 1, 71 },
    { "reverbDamping", optional, 0, 1, 72 },
    { "reverbWidth", optional, 0, 1, 73 },
    { "reverbFreeze", optional, 0, 0, 74 },
    { "irIndex", required, 0, 15, 75 },
    { "farIrIndex", optional, 0, 15, 76 },
    { "irDistanceMix", optional, 0, 1, 77 },
    { "irWet", required, 0, 1, 78 },
    { "irEnabled", optional, 0, 0, 79 },
    { "sampleBitDepth", optional, 4, 16, 80 },
    { "sampleInterpolationMode", optional, 0, 4, 81 },
    { "sampleFirOrder", optional, 0, 32, 82 },
    { "reducerEnabled", required, 0, 0, 83 },
    { "reducerSampleRateHz", required, 4000, 192000, 84 },
    { "reducerBitDepth", required, 4, 16, 85 },
    { "reducerMode", required, 0, 2, 86 },
    { "reducerPostFilterEnabled", optional, 0, 0, 87 },
    { "reducerPostFilterCutoffPercent", optional, 100, 400, 88 },
    { "reducerPostFilterSlope", optional, 0, 3, 94 },
    { "saturationEnabled", optional, 0, 0, 95 },
    { "saturationDriveDb", required, 0, 30, 96 },
    { "saturationMix", required, 0, 1, 97 },
    { "saturationOutputDb", required, -24, 6, 98 },
} };

const char* const toneErrorMessage = "Tone parameter is non-finite or outside its supported range";

// The snapshot field of each tone key, in table order.
const std::array<const SnapshotField*, numberOfToneKeys>& getToneFields() noexcept
{
    // Built on the first call and kept, so the lookups by id happen once. Each id in the table
    // must name a snapshot field, because the callers dereference these pointers without a check.
    static const auto fields = []
    {
        std::array<const SnapshotField*, numberOfToneKeys> result{};

        for (std::size_t i = 0; i < numberOfToneKeys; ++i)
        {
            result[i] = findSnapshotField (toneKeys[i].id);
            jassert (result[i] != nullptr);
        }

        return result;
    }();

    return fields;
}

// The table's indices in the order the reader checks the keys.
const std::array<std::size_t, numberOfToneKeys>& getReadOrder() noexcept
{
    static const auto order = []
    {
        std::array<std::size_t, numberOfToneKeys> result{};

        // Turns positions into indices: masterGainDb, at position 1, fills slot 0 with index 0,
        // and polyphony, at position 2, fills slot 1 with index 25.
        for (std::size_t i = 0; i < numberOfToneKeys; ++i)
            result[(std::size_t) toneKeys[i].readPosition - 1] = i;

        return result;
    }();

    return order;
}

// Ties a per-stage curvature to the two fields that decide its value when it is negative: the
// stage's curve choice and the curvature shared by its envelope.
struct StageCurvature
{
    float ParameterSnapshot::*curvature;
    std::int32_t ParameterSnapshot::*curve;
    float ParameterSnapshot::*sharedCurvature;
};

// The attack stages use the envelope's general curve field, which is also what an absent decay or
// release curve inherits on reading.
constexpr std::array<StageCurvature, 7> stageCurvatures{ {
    { &ParameterSnapshot::ampAttackCurvature,
      &ParameterSnapshot::envelopeCurve,
      &ParameterSnapshot::envelopeCurvature },
    { &ParameterSnapshot::ampDecayCurvature,
      &ParameterSnapshot::envelopeDecayCurve,
      &ParameterSnapshot::envelopeCurvature },
    { &ParameterSnapshot::ampReleaseCurvature,
      &ParameterSnapshot::envelopeReleaseCurve,
      &ParameterSnapshot::envelopeCurvature },
    { &ParameterSnapshot::ampKneeCurvature,
      &ParameterSnapshot::envelopeDecayKneeCurve,
      &ParameterSnapshot::envelopeCurvature },
    { &ParameterSnapshot::filterAttackCurvature,
      &ParameterSnapshot::filterEnvelopeCurve,
      &ParameterSnapshot::filterEnvelopeCurvature },
    { &ParameterSnapshot::filterDecayCurvature,
      &ParameterSnapshot::filterEnvelopeDecayCurve,
      &ParameterSnapshot::filterEnvelopeCurvature },
    { &ParameterSnapshot::filterReleaseCurvature,
      &ParameterSnapshot::filterEnvelopeReleaseCurve,
      &ParameterSnapshot::filterEnvelopeCurvature },
} };

// A null result doubles as the test for "not a per-stage curvature", which the writer and the
// range check use to single out these seven fields.
const StageCurvature* findStageCurvature (float ParameterSnapshot::*member) noexcept
{
    for (const auto& stage : stageCurvatures)
        if (stage.curvature == member)
            return &stage;

    return nullptr;
}

// In the snapshot's numbering, which is one below the file's: this timing is stored in a file as
// 2.
constexpr std::int32_t fixedRateReleaseTiming = 1;
// Accepted in files and snapshots by the table's 0 to 4 range, but replaced by linearFir whenever
// a tone is read or written.
constexpr std::int32_t legacyInterpolationMode = 4;

// This switch has an older form under another key, so it bypasses the plain boolean readers.
bool isSwitchKey (const SnapshotField& field) noexcept
{
    return field.boolMember == &ParameterSnapshot::filterEnvelopeEnabled;
}

double numberOf (const juce::var& value) { return value.isInt64() ? (double) (juce::int64) value : (double) value; }
} // namespace

const std::array<ToneKey, numberOfToneKeys>& getToneKeys() noexcept { return toneKeys; }

float resolvedStageCurvature (const ParameterSnapshot& tone, float ParameterSnapshot::*stageCurvature) noexcept
{
    const auto value = tone.*stageCurvature;
    const auto* stage = findStageCurvature (stageCurvature);

    // A member outside the stage table comes back unresolved, as does a curvature of 0, which is
    // an explicit value and not a request for the shared one.
    if (value >= 0.0f || stage == nullptr)
        return value;

    // Tested before the curve, so a release set to exponential still resolves to 0 under this
    // timing.
    if (stageCurvature == &ParameterSnapshot::ampReleaseCurvature
        && tone.envelopeReleaseTiming == fixedRateReleaseTiming)
        return 0.0f;

    // With ampDecayCurvature at -1 and envelopeCurvature at 6, the result is 6 when
    // envelopeDecayCurve is exponential and 0 for another curve.
    return tone.*(stage->curve) == (std::int32_t) EnvelopeCurve::exponential ? tone.*(stage->sharedCurvature) : 0.0f;
}

juce::var toneToCatalogJson (const ParameterSnapshot& tone)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    const auto& fields = getToneFields();
    const bool legacyInterpolation = tone.sampleInterpolationMode == legacyInterpolationMode;

    for (std::size_t i = 0; i < numberOfToneKeys; ++i)
    {
        const auto& field = *fields[i];
        const juce::Identifier key (field.id);

        switch (field.kind)
        {
            case SnapshotFieldKind::floatValue:
            {
                // Resolving here keeps the negative marker out of the file, where the table's
                // minimum of 0 would make the reader refuse it. A tone read back therefore holds
                // explicit curvatures and no longer follows the shared one.
                auto value = findStageCurvature (field.floatMember) != nullptr
                                 ? resolvedStageCurvature (tone, field.floatMember)
                                 : tone.*(field.floatMember);

                // The reader applies the same rounding, so a written rate comes back unchanged:
                // 22050.5 is stored as 22051.
                if (field.floatMember == &ParameterSnapshot::reducerSampleRateHz)
                    value = roundHalfAwayFromZero (value);

                setCatalogFloat (*object, key, value);
                break;
            }
            case SnapshotFieldKind::integerValue:
            {
                auto value = tone.*(field.integerMember);

                // Choices 0, 1 and 2 become 1, 2 and 3, leaving the file's 0 free; the reader
                // takes 0 as choice 0 as well.
                if (field.integerMember == &ParameterSnapshot::envelopeReleaseTiming)
                    value += 1;
                else if (field.integerMember == &ParameterSnapshot::sampleInterpolationMode && legacyInterpolation)
                    value = (std::int32_t) InterpolationMode::linearFir;
                else if (field.integerMember == &ParameterSnapshot::sampleFirOrder && legacyInterpolation && value == 0)
                    value = 3;

                object->setProperty (key, value);
                break;
            }
            case SnapshotFieldKind::boolValue:
                object->setProperty (key, tone.*(field.boolMember));
                break;
        }
    }

    return juce::var (object.get());
}

// Walks the keys in read order and stops at the first fault. Optional keys that are absent fall
// back to what the tone holds at that moment, which is the caller's default unless a branch below
// sets another value first.
juce::Result toneFromCatalogJson (const juce::DynamicObject& toneObject, ParameterSnapshot& tone)
{
    const auto& fields = getToneFields();
    juce::String error;
    bool legacyInterpolation = false;

    for (const auto index : getReadOrder())
    {
        const auto& row = toneKeys[index];
        const auto& field = *fields[index];
        const juce::Identifier key (row.id);
        const bool isRequired = row.presence == ToneKeyPresence::required;
        bool ok = true;

        switch (field.kind)
        {
            case SnapshotFieldKind::floatValue:
            {
                auto& target = tone.*(field.floatMember);
                ok = isRequired ? readCatalogFloat (toneObject, key, target, error, row.minimum, row.maximum)
                                : readOptionalCatalogFloat (toneObject, key, target, error, row.minimum, row.maximum);

                if (ok && field.floatMember == &ParameterSnapshot::reducerSampleRateHz)
                    target = roundHalfAwayFromZero (target);

                break;
            }
            case SnapshotFieldKind::integerValue:
            {
                auto& target = tone.*(field.integerMember);
                const auto member = field.integerMember;

                // Starting values for absent keys, replacing the caller's defaults. They rely on
                // read order: envelopeCurve is read at position 11, before the decay and release
                // curves at 35 and 38, and filterEnvelopeCurve at 64, before 65 and 66.
                if (member == &ParameterSnapshot::envelopeDecayCurve
                    || member == &ParameterSnapshot::envelopeReleaseCurve)
                    target = tone.envelopeCurve;
                else if (member == &ParameterSnapshot::envelopeDecayKneeCurve)
                    target = 0;
                else if (member == &ParameterSnapshot::filterEnvelopeDecayCurve
                         || member == &ParameterSnapshot::filterEnvelopeReleaseCurve)
                    target = tone.filterEnvelopeCurve;

                if (member == &ParameterSnapshot::envelopeReleaseTiming)
                {
                    // Read into a local because the file's numbering differs: 2 becomes 1, 3
                    // becomes 2, and 0, 1 or an absent key become 0.
                    std::int32_t stored = 0;
                    ok = readOptionalCatalogInteger (
                        toneObject, key, stored, error, (std::int64_t) row.minimum, (std::int64_t) row.maximum);
                    target = stored == 2 ? 1 : (stored == 3 ? 2 : 0);
                }
                else if (isRequired)
                {
                    std::int64_t value = 0;
                    ok = readCatalogInteger (
                        toneObject, key, value, error, (std::int64_t) row.minimum, (std::int64_t) row.maximum);

                    if (ok)
                        target = (std::int32_t) value;
                }
                else
                {
                    ok = readOptionalCatalogInteger (
                        toneObject, key, target, error, (std::int64_t) row.minimum, (std::int64_t) row.maximum);
                }

                // The mode's position, 81, comes right before the FIR order's, 82, so the flag is
                // already set when the order is examined. A file with mode 4 and order 0 ends up
                // as linearFir with order 3, while an order of 5 is kept.
                if (ok && member == &ParameterSnapshot::sampleInterpolationMode && target == legacyInterpolationMode)
                {
                    legacyInterpolation = true;
                    target = (std::int32_t) InterpolationMode::linearFir;
                }
                else if (ok && member == &ParameterSnapshot::sampleFirOrder && legacyInterpolation && target == 0)
                {
                    target = 3;
                }

                break;
            }
            case SnapshotFieldKind::boolValue:
            {
                auto& target = tone.*(field.boolMember);

                if (isSwitchKey (field))
                {
                    const auto result = readFilterEnvelopeEnabled (toneObject, target);

                    if (result.failed())
                        return result;
                }
                else
                {
                    ok = isRequired ? readCatalogBool (toneObject, key, target, error)
                                    : readOptionalCatalogBool (toneObject, key, target, error);
                }

                break;
            }
        }

        if (!ok)
            return juce::Result::fail (error);
    }

    // The key readers judged the file's values; this pass also judges what absent keys left
    // behind, so a caller's default outside its range fails the read too.
    return validateTone (tone);
}

juce::Result validateTone (const ParameterSnapshot& tone)
{
    const auto& fields = getToneFields();

    for (std::size_t i = 0; i < numberOfToneKeys; ++i)
    {
        const auto& row = toneKeys[i];
        const auto& field = *fields[i];
        double value = 0.0;
        // The table's range describes the file's values. Two adjustments below turn it into the
        // snapshot's range: -1 is admitted for per-stage curvatures, and release timing ends at 2
        // instead of 3.
        auto minimum = row.minimum;
        auto maximum = row.maximum;

        if (field.kind == SnapshotFieldKind::boolValue)
            continue;

        if (field.kind == SnapshotFieldKind::floatValue)
        {
            value = (double) (tone.*(field.floatMember));

            if (findStageCurvature (field.floatMember) != nullptr)
                minimum = -1.0;
        }
        else
        {
            value = (double) (tone.*(field.integerMember));

            if (field.integerMember == &ParameterSnapshot::envelopeReleaseTiming)
                maximum = 2.0;
        }

        // Compared in float where the field is a float, so a bound such as 0.95 means the float nearest it.
        if (field.kind == SnapshotFieldKind::floatValue)
        {
            // lfoRateHz shows why: the float nearest 0.01 is about 0.0099999998, which compared
            // with the double 0.01 would fall below the minimum and be refused.
            minimum = (double) (float) minimum;
            maximum = (double) (float) maximum;
        }

        // A NaN compares false with both bounds, so it needs the separate finiteness test.
        if (!std::isfinite (value) || value < minimum || value > maximum)
            return juce::Result::fail (toneErrorMessage);
    }

    return juce::Result::ok();
}

juce::Result readFilterEnvelopeEnabled (const juce::DynamicObject& object, bool& enabled)
{
    static const juce::Identifier switchKey ("filterEnvelopeEnabled");
    static const juce::Identifier legacyDepthKey ("filterEnvelopeAmountOctaves");

    // Presence decides, not the value: when the switch key exists the legacy key is ignored, and
    // an explicit null fails instead of falling through to it.
    if (object.hasProperty (switchKey))
    {
        const auto& value = object.getProperty (switchKey);

        if (value.isBool())
        {
            enabled = (bool) value;
            return juce::Result::ok();
        }

        if (value.isInt() || value.isDouble() || value.isInt64())
        {
            const auto number = numberOf (value);

            // Numbers are accepted only when exactly 0 or 1; 0.5 drops to the failure below.
            if (number == 0.0 || number == 1.0)
            {
                enabled = number == 1.0;
                return juce::Result::ok();
            }
        }

        return juce::Result::fail ("Invalid filter envelope switch");
    }

    const auto& legacy = object.getProperty (legacyDepthKey);

    // With neither key, or a null legacy one, the envelope is off. This overwrites whatever the
    // caller had in enabled.
    if (legacy.isVoid() || legacy.isUndefined())
    {
        enabled = false;
        return juce::Result::ok();
    }

    if (isJsonNumber (legacy))
    {
        const auto depth = numberOf (legacy);

        // The old depth maps to a switch only at 0 for off and 10 for on. A value such as 5 has no
        // equivalent, so it is refused rather than rounded.
        if (depth == 0.0 || depth == 10.0)
        {
            enabled = depth == 10.0;
            return juce::Result::ok();
        }

        return juce::Result::fail (
            "Legacy filter envelope depth is neither 0 nor 10. Keep the original file and use the "
            "previous editor; fixed-depth conversion would change its sound.");
    }

    return juce::Result::fail ("Invalid legacy filter envelope depth");
}
} // namespace zep
