/*
 * Moves a preset between its JSON form, an in-memory parameter snapshot and the plugin's parameter
 * tree. One table of audio keys drives all of it: the snapshot fields, JSON identifiers, limits
 * and tree parameters are matched by their index in that table. Loading fills a local profile,
 * converts older conventions to current ones, validates the result and only then hands it over.
 * Applying validates again and works out each value before the first parameter changes. Some
 * stored values are resolved on the way out, so the snapshot, the JSON and the tree may hold
 * different numbers for the same key.
 */
#include "content/PresetProfile.h"

#include "content/JsonValueRules.h"
#include "content/ToneCatalog.h"
#include "engine/OutputSampleRateParameter.h"
#include "engine/ParameterIds.h"

#include <cmath>
#include <limits>

namespace zep
{
namespace
{
// The two precision flags stay at their defaults; entries that need a flag set are written out in
// full in the table.
constexpr PresetAudioKey number (const char* id, double minimum, double maximum) { return { id, minimum, maximum }; }

// Builds the same entry as number. Whether a key is read and checked as an integer is decided by
// the kind of its snapshot field, so the choice of helper in the table has no effect on its own.
constexpr PresetAudioKey integer (const char* id, double minimum, double maximum)
{
    return number (id, minimum, maximum);
}

// The 0 to 1 range is for users of the table; validate accepts a boolean field without comparing
// it.
constexpr PresetAudioKey boolean (const char* id) { return { id, 0.0, 1.0 }; }

namespace ids = ParameterIds;

// The order matters. readAudioMembers walks the table from the top, and an absent decay or release
// curve takes the value of envelopeCurve or filterEnvelopeCurve, so those two must stay ahead of
// the curves that follow them. applyTo also notifies the host in this order. The entry count must
// equal numberOfPresetAudioKeys: extra entries do not compile, but missing ones would leave null
// ids at the end.
constexpr std::array<PresetAudioKey, numberOfPresetAudioKeys> presetAudioKeys{
    number (ids::masterGainDb, -36.0, 12.0),
    number (ids::ampAttackCurvature, -1.0, 20.0),
    number (ids::ampDecayCurvature, -1.0, 20.0),
    number (ids::ampReleaseCurvature, -1.0, 20.0),
    number (ids::ampKneeCurvature, -1.0, 20.0),
    number (ids::filterAttackCurvature, -1.0, 20.0),
    number (ids::filterDecayCurvature, -1.0, 20.0),
    number (ids::filterReleaseCurvature, -1.0, 20.0),
    number (ids::envelopeTimeVelocityPercent, -100.0, 99.0),
    number (ids::filterEnvelopeTimeVelocityPercent, -100.0, 99.0),
    PresetAudioKey{ ids::velocityExponent, 0.1, 5.0, true, false },
    number (ids::filterKeyTrackingPercent, -200.0, 200.0),
    integer (ids::filterKeyTrackingRootNote, 0, 127),
    number (ids::filterEnvelopeReleaseMinimumLevel, 0.0, 1.0),
    boolean (ids::envelopeDecayKneeEnabled),
    boolean (ids::filterEnvelopeDecayKneeEnabled),
    number (ids::filterEnvelopeDepthReference, 0.001, 64.0),
    number (ids::filterMinimumCutoffHz, 0.0, 50000.0),
    number (ids::filterMaximumCutoffHz, 0.0, 50000.0),
    PresetAudioKey{ ids::envelopeDecayKneeRatio, 0.0, 0.95, false, true },
    number (ids::envelopeDecayKneeLevel, 0.0, 1.0),
    integer (ids::envelopeDecayKneeCurve, 0, 1),
    PresetAudioKey{ ids::filterEnvelopeDecayKneeRatio, 0.0, 0.95, false, true },
    number (ids::filterEnvelopeDecayKneeLevel, 0.0, 1.0),
    number (ids::preDacGain, 0.0, 1.0),
    integer (ids::polyphony, 1, 256),
    integer (ids::standardPitchInputMode, 0, 2),
    number (ids::standardPitchCents, -1200.0, 1200.0),
    number (ids::standardPitchA4Hz, 220.0, 880.0),
    number (ids::standardPitchCrystalKHz, 16000.0, 64000.0),
    number (ids::attackMs, 0.1, 5000.0),
    number (ids::decayMs, 0.0, 20000.0),
    number (ids::sustain, 0.0, 1.0),
    number (ids::releaseMs, 1.0, 10000.0),
    integer (ids::envelopeCurve, 0, 1),
    integer (ids::envelopeDecayCurve, 0, 1),
    integer (ids::envelopeReleaseCurve, 0, 1),
    integer (ids::envelopeReleaseTiming, 0, 2),
    number (ids::dacAnalogCutoffHz, 0.0, 30000.0),
    number (ids::dacHeadroomDb, -24.0, 0.0),
    boolean (ids::dacFilteredHold),
    number (ids::envelopeReleaseMinimumLevel, 0.0, 1.0),
    number (ids::envelopeCurvature, 0.0, 20.0),
    number (ids::filterEnvelopeCurvature, 0.0, 20.0),
    integer (ids::envelopeQuantizationLevels, 0, 512),
    boolean (ids::retriggerCutoffEnabled),
    number (ids::retriggerCutoffMs, 0.0, 20000.0),
    number (ids::triggerDelayMs, 0.0, 20000.0),
    boolean (ids::earlyCutoffEnabled),
    number (ids::earlyCutoffMs, 0.0, 1000.0),
    boolean (ids::lfoEnabled),
    integer (ids::lfoWaveform, 0, 1),
    integer (ids::lfoPitchQuantizationCents, 0, 1200),
    number (ids::lfoRateHz, 0.01, 30.0),
    number (ids::lfoDelayMs, 0.0, 10000.0),
    number (ids::lfoPmdCents, 0.0, 2400.0),
    number (ids::lfoAmd, 0.0, 1.0),
    boolean (ids::filterEnabled),
    integer (ids::filterType, 0, 3),
    number (ids::filterCutoffHz, 40.0, 50000.0),
    number (ids::filterVelocityMinimumPercent, 0.0, 100.0),
    integer (ids::filterVelocityMode, 0, 2),
    number (ids::filterQ, 0.2, 12.0),
    boolean (ids::filterEnvelopeEnabled),
    number (ids::filterEnvelopeAttackMs, 0.0, 20000.0),
    number (ids::filterEnvelopeDecayMs, 0.0, 20000.0),
    number (ids::filterEnvelopeSustain, 0.0, 1.0),
    number (ids::filterEnvelopeReleaseMs, 0.0, 20000.0),
    integer (ids::filterEnvelopeCurve, 0, 1),
    integer (ids::filterEnvelopeDecayCurve, 0, 1),
    integer (ids::filterEnvelopeReleaseCurve, 0, 1),
    integer (ids::velocityCurve, 0, 4),
    number (ids::velocitySensitivity, 0.0, 1.0),
    boolean (ids::reverbEnabled),
    number (ids::reverbDryWet, 0.0, 1.0),
    number (ids::reverbRoomSize, 0.0, 1.0),
    number (ids::reverbDamping, 0.0, 1.0),
    number (ids::reverbWidth, 0.0, 1.0),
    boolean (ids::reverbFreeze),
    integer (ids::irIndex, 0, 15),
    integer (ids::farIrIndex, 0, 15),
    number (ids::irDistanceMix, 0.0, 1.0),
    number (ids::irWet, 0.0, 1.0),
    boolean (ids::irEnabled),
    integer (ids::sampleBitDepth, 4, 16),
    integer (ids::sampleInterpolationMode, 0, 4),
    integer (ids::sampleFirOrder, 0, 32),
    boolean (ids::reducerEnabled),
    number (ids::reducerSampleRateHz, 4000.0, 192000.0),
    integer (ids::reducerBitDepth, 4, 16),
    integer (ids::reducerMode, 0, 2),
    boolean (ids::reducerPostFilterEnabled),
    number (ids::reducerPostFilterCutoffPercent, 100.0, 400.0),
    integer (ids::reducerPostFilterSlope, 0, 3),
    boolean (ids::saturationEnabled),
    number (ids::saturationDriveDb, 0.0, 30.0),
    number (ids::saturationMix, 0.0, 1.0),
    number (ids::saturationOutputDb, -24.0, 6.0),
};

// Still inside the table's 0 to 4 range, so a snapshot holding it passes validate; it is replaced
// when read from JSON, written or applied.
constexpr std::int32_t legacyInterpolationMode = 4;
constexpr std::int32_t legacyDefaultFirOrder = 3;
// Zero-based, as the snapshot stores it. The same choice is written as 2 in JSON, where the
// numbering starts at 1.
constexpr std::int32_t fixedRateReleaseTiming = 1;
constexpr int maximumIdCharacters = 256;
constexpr int maximumDisplayNameCharacters = 1024;
constexpr int legacyReferenceNote = 60;

/** The snapshot field behind each audio key, looked up once. */
const std::array<const SnapshotField*, numberOfPresetAudioKeys>& getAudioFields() noexcept
{
    // Built on the first call and shared afterwards; the language makes that first initialisation
    // thread-safe. Each table id must name an existing snapshot field, because the callers
    // dereference these pointers without a null check and the assertion is active in debug builds
    // only.
    static const auto fields = []
    {
        std::array<const SnapshotField*, numberOfPresetAudioKeys> result{};

        for (std::size_t i = 0; i < numberOfPresetAudioKeys; ++i)
        {
            result[i] = findSnapshotField (presetAudioKeys[i].id);
            jassert (result[i] != nullptr);
        }

        return result;
    }();

    return fields;
}

/** The identifier of each audio key, made once: making one looks its text up in the framework's
    string pool, and every read and write of a profile names all of them.
*/
const std::array<juce::Identifier, numberOfPresetAudioKeys>& getAudioKeyIdentifiers()
{
    static const auto identifiers = []
    {
        std::array<juce::Identifier, numberOfPresetAudioKeys> result;

        for (std::size_t i = 0; i < numberOfPresetAudioKeys; ++i)
            result[i] = juce::Identifier (getAudioFields()[i]->id);

        return result;
    }();

    return identifiers;
}

// These seven curvatures pass through resolvedStageCurvature in both toJson and appliedValue,
// while validate tests the stored number. A new stage curvature has to be added here as well, or
// it would be written and applied unresolved.
bool isStageCurvature (float ParameterSnapshot::*member) noexcept
{
    return member == &ParameterSnapshot::ampAttackCurvature || member == &ParameterSnapshot::ampDecayCurvature
           || member == &ParameterSnapshot::ampReleaseCurvature || member == &ParameterSnapshot::ampKneeCurvature
           || member == &ParameterSnapshot::filterAttackCurvature || member == &ParameterSnapshot::filterDecayCurvature
           || member == &ParameterSnapshot::filterReleaseCurvature;
}

bool usesLegacyInterpolation (const ParameterSnapshot& audio) noexcept
{
    return audio.sampleInterpolationMode == legacyInterpolationMode;
}

/** The interpolation mode and FIR order as they are written and applied: the legacy mode 4 is
    linear/FIR, and its unset order means the order it always played with.
*/
std::int32_t effectiveIntegerValue (const ParameterSnapshot& audio, std::int32_t ParameterSnapshot::*member) noexcept
{
    const auto value = audio.*member;

    if (member == &ParameterSnapshot::sampleInterpolationMode && usesLegacyInterpolation (audio))
        return (std::int32_t) InterpolationMode::linearFir;

    // With mode 4, an order of 0 becomes 3 and an order of 8 stays 8. In the other modes 0 is
    // returned unchanged. The test needs the original mode, so a caller that stores the results
    // must replace the order before the mode.
    if (member == &ParameterSnapshot::sampleFirOrder && usesLegacyInterpolation (audio) && value == 0)
        return legacyDefaultFirOrder;

    return value;
}

//==============================================================================
bool isAbsent (const juce::DynamicObject& object, const juce::Identifier& key)
{
    const auto& value = object.getProperty (key);
    // An explicit null is treated like a missing key, so a speaker id of null gets its default and
    // not a type error.
    return !object.hasProperty (key) || value.isVoid() || value.isUndefined();
}

/** Reads the audio members into the profile's snapshot, in table order. The release timing is
    left to the caller, which needs the mapping's model for it.
*/
juce::Result readAudioMembers (const juce::DynamicObject& audioObject, ParameterSnapshot& audio)
{
    const auto& fields = getAudioFields();
    const auto& keys = getAudioKeyIdentifiers();
    juce::String error;

    for (std::size_t i = 0; i < numberOfPresetAudioKeys; ++i)
    {
        const auto& field = *fields[i];
        const auto& key = keys[i];

        switch (field.kind)
        {
            case SnapshotFieldKind::floatValue:
                // The member is passed both as fallback and as target, so an absent key keeps the
                // value the snapshot was created with.
                if (!readNumberRule (audioObject, key, audio.*(field.floatMember), audio.*(field.floatMember), error))
                    return juce::Result::fail (error);

                break;

            case SnapshotFieldKind::integerValue:
            {
                const auto member = field.integerMember;

                // Left alone because the JSON number is not the snapshot's number: it is one
                // higher, and 0 stands for a choice made from the envelope model. fromJson reads
                // it once the mapping is known.
                if (member == &ParameterSnapshot::envelopeReleaseTiming)
                    break;

                // An absent decay or release curve follows the curve read just before it.
                auto fallback = audio.*member;

                // For example, envelopeCurve 1 without a decay curve gives decay 1 as well,
                // whatever the snapshot's default for it was.
                if (member == &ParameterSnapshot::envelopeDecayCurve
                    || member == &ParameterSnapshot::envelopeReleaseCurve)
                    fallback = audio.envelopeCurve;
                else if (member == &ParameterSnapshot::filterEnvelopeDecayCurve
                         || member == &ParameterSnapshot::filterEnvelopeReleaseCurve)
                    fallback = audio.filterEnvelopeCurve;

                if (!readIntegerRule (audioObject, key, fallback, audio.*member, error))
                    return juce::Result::fail (error);

                break;
            }

            case SnapshotFieldKind::boolValue:
                // This switch has its own reader, which is given the whole audio object and not a
                // single key.
                if (field.boolMember == &ParameterSnapshot::filterEnvelopeEnabled)
                {
                    const auto result = readFilterEnvelopeEnabled (audioObject, audio.filterEnvelopeEnabled);

                    if (result.failed())
                        return result;
                }
                else
                {
                    if (!readSwitchRule (audioObject, key, audio.*(field.boolMember), audio.*(field.boolMember), error))
                        return juce::Result::fail (error);
                }

                break;
        }
    }

    return juce::Result::ok();
}

/** A speaker id, or for profiles older than speaker ids the text that names their index. */
juce::Result readSpeakerId (const juce::DynamicObject& object,
                            const juce::Identifier& key,
                            std::int32_t legacyIndex,
                            juce::String& target,
                            const char* failure)
{
    if (isAbsent (object, key))
    {
        // Index 0 gives "identity" and index 3 gives "legacy-index-3". The index comes from the
        // audio members, so those must have been read by now.
        target = legacyIndex != 0 ? "legacy-index-" + juce::String (legacyIndex) : juce::String ("identity");
        return juce::Result::ok();
    }

    const auto& value = object.getProperty (key);

    if (!value.isString())
        return juce::Result::fail (failure);

    // Empty or blank text is taken over here and refused later by validate.
    target = value.toString();
    return juce::Result::ok();
}

/** Profiles written before the filter endpoints existed took the filter-envelope depth from the
    region at middle C and played the velocity mode one step steeper with the envelope on.
*/
void migrateLegacyFilterSettings (PresetProfile& profile)
{
    auto& audio = profile.audio;

    for (const auto& region : profile.sampleMapping.regions)
    {
        // The first region whose key range includes note 60 decides, even if later ones overlap
        // it. When none does, the depth reference keeps the value it was read with.
        if (region.keyLow <= legacyReferenceNote && legacyReferenceNote <= region.keyHigh)
        {
            // A region multiplier may be 0, which is no valid depth reference; the user preset
            // import derives the same value and bounds it the same way.
            audio.filterEnvelopeDepthReference = juce::jlimit (0.001f, 64.0f, region.filterEnvelopeDepthMultiplier);
            break;
        }
    }

    // Both endpoints are worked out from a snapshot that has the new depth reference but still the
    // old velocity mode. Moving either of those steps across these lines would change what
    // resolvedFilterEndpoint is given.
    audio.filterMinimumCutoffHz = resolvedFilterEndpoint (audio, false);
    audio.filterMaximumCutoffHz = resolvedFilterEndpoint (audio, true);

    // Mode 0 becomes 1, while 1 and 2 both end at 2, the highest mode the table allows.
    if (audio.filterEnvelopeEnabled)
        audio.filterVelocityMode = audio.filterVelocityMode == 0 ? 1 : 2;
}

bool isWithin (const PresetAudioKey& key, float value) noexcept
{
    if (!std::isfinite (value))
        return false;

    // Bounds are normally rounded to float so that a value stored exactly at the limit passes. The
    // lfoRateHz minimum of 0.01 shows why: as a float it is about 0.0099999998, which would fall
    // below the double 0.01, whereas both sides are equal as floats. A flagged bound is compared
    // in double precision instead.
    const auto aboveMinimum =
        key.lowerBoundInDoublePrecision ? (double) value >= key.minimum : value >= (float) key.minimum;
    const auto belowMaximum =
        key.upperBoundInDoublePrecision ? (double) value <= key.maximum : value <= (float) key.maximum;
    return aboveMinimum && belowMaximum;
}

bool isValidIdText (const juce::String& text, int maximumCharacters)
{
    // The trimmed copy serves only to refuse blank text. The length is counted on the text as
    // given, in characters and with surrounding spaces, and the text itself is not altered.
    return text.trim().isNotEmpty() && text.length() <= maximumCharacters;
}

/** The value applyTo writes for one audio key. */
float appliedValue (const PresetProfile& profile, const SnapshotField& field)
{
    const auto& audio = profile.audio;

    switch (field.kind)
    {
        case SnapshotFieldKind::floatValue:
        {
            const auto member = field.floatMember;

            if (isStageCurvature (member))
                return resolvedStageCurvature (audio, member);

            if (member == &ParameterSnapshot::filterMinimumCutoffHz)
                return resolvedFilterEndpoint (audio, false);

            if (member == &ParameterSnapshot::filterMaximumCutoffHz)
                return resolvedFilterEndpoint (audio, true);

            // When the rate follows the host, the parameter receives a marker value in place of a
            // rate. The snapshot's own rate is not lost: toJson still writes it next to the flag.
            if (member == &ParameterSnapshot::reducerSampleRateHz)
                return profile.reducerSampleRateFollowsHost ? (float) OutputSampleRateParameter::followRate
                                                            : roundHalfAwayFromZero (audio.reducerSampleRateHz);

            return audio.*member;
        }

        case SnapshotFieldKind::integerValue:
            // The integer ranges in the table reach 1200 at most, so the conversion to float is
            // exact.
            return (float) effectiveIntegerValue (audio, field.integerMember);

        case SnapshotFieldKind::boolValue:
            return audio.*(field.boolMember) ? 1.0f : 0.0f;
    }

    return 0.0f;
}
} // namespace

const std::array<PresetAudioKey, numberOfPresetAudioKeys>& getPresetAudioKeys() noexcept { return presetAudioKeys; }

//==============================================================================
juce::var PresetProfile::toJson() const
{
    auto audioObject = juce::DynamicObject::Ptr (new juce::DynamicObject());
    const auto& fields = getAudioFields();
    const auto& keys = getAudioKeyIdentifiers();

    // Writes every key of the table, including filterMinimumCutoffHz. That key's presence tells
    // fromJson that the filter settings are current, so a saved profile does not go through the
    // filter migration again when it is loaded.
    for (std::size_t i = 0; i < numberOfPresetAudioKeys; ++i)
    {
        const auto& field = *fields[i];
        const auto& key = keys[i];

        switch (field.kind)
        {
            case SnapshotFieldKind::floatValue:
            {
                // Stage curvatures are saved resolved, so a reloaded profile holds the resolved
                // numbers. Other float members, the filter endpoints among them, are saved as
                // stored.
                const auto value = isStageCurvature (field.floatMember)
                                       ? resolvedStageCurvature (audio, field.floatMember)
                                       : audio.*(field.floatMember);
                audioObject->setProperty (key, (double) value);
                break;
            }

            case SnapshotFieldKind::integerValue:
            {
                auto value = effectiveIntegerValue (audio, field.integerMember);

                // Shifts the snapshot's 0 to 2 to the file's 1 to 3. Without the shift, choice 0
                // would be read back as "let the envelope model decide" and could come back as a
                // different timing.
                if (field.integerMember == &ParameterSnapshot::envelopeReleaseTiming)
                    value += 1;

                audioObject->setProperty (key, value);
                break;
            }

            case SnapshotFieldKind::boolValue:
                audioObject->setProperty (key, audio.*(field.boolMember));
                break;
        }
    }

    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("schemaVersion", schemaVersion);
    object->setProperty ("id", id);
    object->setProperty ("displayName", displayName);
    object->setProperty ("origin", origin == builtInOrigin ? "builtIn" : "user");
    object->setProperty ("speakerIrId", speakerIrId);
    object->setProperty ("farSpeakerIrId", farSpeakerIrId);
    object->setProperty ("reducerSampleRateFollowsHost", reducerSampleRateFollowsHost);
    object->setProperty ("sampleMapping", sampleMappingToJson (sampleMapping));
    object->setProperty ("audio", juce::var (audioObject.get()));
    return juce::var (object.get());
}

juce::Result PresetProfile::fromJson (const juce::var& json, PresetProfile& output)
{
    const auto* object = json.getDynamicObject();

    if (object == nullptr)
        return juce::Result::fail ("Preset JSON root must be an object");

    // Filled locally and moved to output at the very end, so a failure at any step leaves the
    // caller's profile unchanged.
    PresetProfile profile;

    juce::String error;

    if (!readIntegerRule (*object, "schemaVersion", 0, profile.schemaVersion, error)
        || !readTextRule (*object, "id", {}, profile.id, error)
        || !readTextRule (*object, "displayName", {}, profile.displayName, error))
        return juce::Result::fail (error);

    // Version 1 goes through the same reading steps and is stamped with the current version, which
    // validate requires and the next save writes. Other versions are passed on unchanged for
    // validate to judge.
    if (profile.schemaVersion == 1)
        profile.schemaVersion = currentSchemaVersion;

    const auto& origin = object->getProperty ("origin");

    // An absent origin reads as a void var and is refused as well, so the member is required. The
    // comparison is case-sensitive.
    if (!origin.isString() || (origin.toString() != "builtIn" && origin.toString() != "user"))
        return juce::Result::fail ("Preset origin must be builtIn or user");

    profile.origin = origin.toString() == "builtIn" ? builtInOrigin : userOrigin;

    if (!readSwitchRule (*object, "reducerSampleRateFollowsHost", false, profile.reducerSampleRateFollowsHost, error))
        return juce::Result::fail (error);

    const auto* audioObject = object->getProperty ("audio").getDynamicObject();

    if (audioObject == nullptr)
        return juce::Result::fail ("Preset requires sampleMapping and audio objects");

    // The mapping is read before the audio members are finished because two later steps depend on
    // it: the default release timing needs its envelope model, and the filter migration needs its
    // regions.
    if (const auto result = sampleMappingFromJson (object->getProperty ("sampleMapping"), profile.sampleMapping);
        result.failed())
        return result;

    auto& audio = profile.audio;

    if (const auto result = readAudioMembers (*audioObject, audio); result.failed())
        return result;

    // Rounding comes before validate, so the limits apply to the rounded rate: 3999.6 becomes 4000
    // and meets the minimum.
    audio.reducerSampleRateHz = roundHalfAwayFromZero (audio.reducerSampleRateHz);

    if (usesLegacyInterpolation (audio))
    {
        // The order has to be settled while the mode is still 4. If the mode were replaced first,
        // an unset order would no longer be recognised and would stay 0 instead of becoming 3.
        audio.sampleFirOrder = effectiveIntegerValue (audio, &ParameterSnapshot::sampleFirOrder);
        audio.sampleInterpolationMode = (std::int32_t) InterpolationMode::linearFir;
    }

    // 0 (or nothing) lets the mapping's envelope model choose; 1..3 are the choice index + 1.
    std::int32_t releaseTiming = 0;

    if (!readIntegerRule (*audioObject, ParameterIds::envelopeReleaseTiming, 0, releaseTiming, error))
        return juce::Result::fail (error);

    if (releaseTiming < 0 || releaseTiming > 3)
        return juce::Result::fail ("Invalid release timing");

    // A file value of 2 is stored as 1. A value of 0 or no value gives 1 for the bf528a model and
    // 0 for the others.
    if (releaseTiming == 0)
        audio.envelopeReleaseTiming =
            profile.sampleMapping.amplitudeEnvelopeModel == AmplitudeEnvelopeModel::bf528a ? fixedRateReleaseTiming : 0;
    else
        audio.envelopeReleaseTiming = releaseTiming - 1;

    if (const auto result = readSpeakerId (*object,
                                           "speakerIrId",
                                           audio.irIndex,
                                           profile.speakerIrId,
                                           "Preset speakerIrId must be a string when present");
        result.failed())
        return result;

    if (const auto result = readSpeakerId (*object,
                                           "farSpeakerIrId",
                                           audio.farIrIndex,
                                           profile.farSpeakerIrId,
                                           "Preset farSpeakerIrId must be a string when present");
        result.failed())
        return result;

    // Tests for the key itself, not for a usable value, so this one key separates older profiles
    // from current ones. The step runs after the mapping and the audio members are read, since it
    // uses the regions and the filter-envelope switch.
    if (!audioObject->hasProperty (ParameterIds::filterMinimumCutoffHz))
        migrateLegacyFilterSettings (profile);

    // Placed after the conversions so that migrated and defaulted values face the same limits as
    // values taken directly from the file.
    if (const auto result = profile.validate(); result.failed())
        return result;

    output = std::move (profile);
    return juce::Result::ok();
}

juce::Result PresetProfile::validate() const
{
    if (schemaVersion != currentSchemaVersion)
        return juce::Result::fail ("Unsupported preset schema version");

    if (!isValidIdText (id, maximumIdCharacters) || !isValidIdText (displayName, maximumDisplayNameCharacters)
        || !isValidIdText (speakerIrId, maximumIdCharacters) || !isValidIdText (farSpeakerIrId, maximumIdCharacters))
        return juce::Result::fail ("Preset id, displayName, and near/far speaker IR ids are required");

    if (const auto result = validateSampleMapping (sampleMapping); result.failed())
        return result;

    const auto& fields = getAudioFields();

    for (std::size_t i = 0; i < numberOfPresetAudioKeys; ++i)
    {
        const auto& key = presetAudioKeys[i];
        const auto& field = *fields[i];

        // The stored members are tested, not the resolved values that toJson and applyTo produce.
        // A kind outside the three cases falls through to false and fails the profile.
        const auto valid = [&]
        {
            switch (field.kind)
            {
                case SnapshotFieldKind::floatValue:
                    return isWithin (key, audio.*(field.floatMember));
                case SnapshotFieldKind::integerValue:
                {
                    const auto value = audio.*(field.integerMember);
                    return value >= (std::int32_t) key.minimum && value <= (std::int32_t) key.maximum;
                }
                case SnapshotFieldKind::boolValue:
                    return true;
            }

            return false;
        }();

        if (!valid)
            return juce::Result::fail ("Preset audio values are out of range");
    }

    return juce::Result::ok();
}

// Affects the parameters of the audio table only; the names, the speaker ids and the sample
// mapping are left for the caller to deal with.
juce::Result PresetProfile::applyTo (juce::AudioProcessorValueTreeState& tree, bool wrapInGestures) const
{
    if (const auto result = validate(); result.failed())
        return result;

    const auto& fields = getAudioFields();
    std::array<juce::RangedAudioParameter*, numberOfPresetAudioKeys> parameters{};
    std::array<float, numberOfPresetAudioKeys> values{};

    // Values and parameter pointers are collected in full before anything is written, so a missing
    // parameter returns an error with the tree unchanged.
    for (std::size_t i = 0; i < numberOfPresetAudioKeys; ++i)
    {
        values[i] = appliedValue (*this, *fields[i]);
        parameters[i] = tree.getParameter (presetAudioKeys[i].id);

        if (parameters[i] == nullptr)
            return juce::Result::fail ("APVTS layout is missing parameter: " + juce::String (presetAudioKeys[i].id));
    }

    // All gestures are opened before the first change and closed after the last one, so the host
    // can see them as overlapping edits. Nothing between the two loops may return early, because
    // each begun gesture needs its matching end.
    if (wrapInGestures)
        for (auto* parameter : parameters)
            parameter->beginChangeGesture();

    // setValueNotifyingHost expects a normalised value, so the plain one is converted with the
    // parameter's own range. On a linear range of -36 to 12, a gain of -12 would be sent as 24 /
    // 48 = 0.5.
    for (std::size_t i = 0; i < numberOfPresetAudioKeys; ++i)
        parameters[i]->setValueNotifyingHost (parameters[i]->convertTo0to1 (values[i]));

    if (wrapInGestures)
        for (auto* parameter : parameters)
            parameter->endChangeGesture();

    return juce::Result::ok();
}
} // namespace zep
