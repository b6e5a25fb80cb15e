/*
 * Brings a stored parameter tree of an older schema up to version 32, in place. The steps run from
 * the newest change to the oldest and stop at the version the tree was stored with, so a version
 * 24 tree gets just the steps above 24. Parameters are added through MigrationSteps::add, which
 * leaves those already stored alone, so an earlier step's value survives a later step that adds
 * the same id. Newer steps run before older ones have filled in their parameters, so they read
 * through fallbacks that must agree with the defaults added later. A false result can leave the
 * tree partly changed.
 */
#include "processor/LegacyParameterMigration.h"

#include "engine/ParameterIds.h"
#include "processor/HostStateIds.h"
#include "processor/ParameterTreeValidation.h"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>

namespace zep
{
namespace
{
namespace Ids = ParameterIds;

/** The parameter that versions 17 and below stored instead of the filter envelope switch. */
constexpr const char* retiredEnvelopeAmountOctaves = "filterEnvelopeAmountOctaves";

bool isParameterWithId (const juce::ValueTree& child, const juce::String& parameterId)
{
    return child.hasType (ParameterTreeIds::parameter)
           && child.getProperty (ParameterTreeIds::id).toString() == parameterId;
}

// Returns a handle to the stored node, not a copy, so writing through it changes the tree. With
// duplicate ids the first child wins; with none the result is an invalid tree.
juce::ValueTree findParameter (const juce::ValueTree& tree, const juce::String& parameterId)
{
    for (const auto& child : tree)
        if (isParameterWithId (child, parameterId))
            return child;

    return {};
}

/** The migration's view of the tree: reads, adds and rewrites parameters. Every value it writes
    is placed on its parameter's grid first, so that a value derived from legal stored values (such
    as a cutoff spread by the filter envelope) is itself legal.
*/
class MigrationSteps
{
public:
    MigrationSteps (juce::ValueTree& treeToChange, juce::AudioProcessorValueTreeState& liveState)
        : tree (treeToChange), layout (liveState), templateState (liveState.copyState())
    {
    }

    double old (const char* parameterId, double fallback) const
    {
        return legacyParameterValue (tree, parameterId, fallback);
    }

    // True also when the parameter is already there, whose stored value then stays; false when the
    // live state has no such parameter to copy.
    bool add (const char* parameterId, double value)
    {
        return addMissingParameter (tree, templateState, parameterId, onGrid (parameterId, value));
    }

    bool set (const char* parameterId, double value)
    {
        return setParameterValue (tree, parameterId, onGrid (parameterId, value));
    }

    bool addAll (std::initializer_list<std::pair<const char*, double>> parameters)
    {
        for (const auto& [parameterId, value] : parameters)
            if (!add (parameterId, value))
                return false;

        return true;
    }

    /** Checks every "PARAM" with this id holds one of the allowed numbers, then rewrites each as
        the integer mapped from it.
    */
    template <typename Mapping>
    bool renumberAll (const char* parameterId, Mapping&& mapping)
    {
        for (auto child : tree)
        {
            if (!isParameterWithId (child, parameterId))
                continue;

            const auto& stored = child.getProperty (ParameterTreeIds::value);

            if (!isStoredParameterNumber (stored))
                return false;

            const auto renumbered = mapping ((double) stored);

            if (!renumbered.has_value())
                return false;

            child.setProperty (ParameterTreeIds::value, *renumbered, nullptr);
        }

        return true;
    }

    juce::ValueTree& tree;

private:
    /** The value as the parameter snaps a value it is given, when that moves it. A value the grid
        already holds keeps its stored form, and a value outside the range is left for the
        validation to refuse: it can only come from a stored value that is out of range itself.
    */
    double onGrid (const char* parameterId, double value) const
    {
        auto* parameter = layout.getParameter (parameterId);

        if (parameter == nullptr || !std::isfinite (value))
            return value;

        const auto& range = parameter->getNormalisableRange();
        const auto narrowed = (float) value;

        if (!(range.start <= narrowed && narrowed <= range.end))
            return value;

        const auto snapped = range.snapToLegalValue (narrowed);
        // Comparing in float keeps an unmoved value in its full double form: 0.1 stays 0.1 instead
        // of turning into the nearest float, about 0.100000001.
        return snapped == narrowed ? value : (double) snapped;
    }

    juce::AudioProcessorValueTreeState& layout;
    juce::ValueTree templateState;
};

double curvatureIfCurved (double curveSwitch, double curvature) { return curveSwitch > 0.5 ? curvature : 0.0; }

/** The per-segment curvatures that replaced the two shared curvatures and curve switches. */
bool addSegmentCurvatures (MigrationSteps& steps, int version, bool bf528aEnvelopeModel)
{
    const auto releaseTiming = steps.old (Ids::envelopeReleaseTiming, 0.0);
    const auto truncatedTiming = std::trunc (releaseTiming);
    // For versions 20 and below the tree still holds the old timing numbers here, because
    // migrateFromVersion18 renumbers them further down. Old 2, or old 0 with bf528aEnvelopeModel
    // set, is what later becomes 1, so both tests recognise that timing: version 20 storing 2 and
    // version 21 storing 1 both give a shaped release.
    const auto shapedRelease =
        version <= 20 ? truncatedTiming == 2.0 || (truncatedTiming == 0.0 && bf528aEnvelopeModel) : releaseTiming > 0.5;

    // The curvature fallback of 5 equals the value added further on for versions 15 and below,
    // which may still lack the parameter at this point.
    const auto amplitudeCurvature = steps.old (Ids::envelopeCurvature, 5.0);
    const auto filterCurvature = steps.old (Ids::filterEnvelopeCurvature, 5.0);
    const auto amplitudeCurve = steps.old (Ids::envelopeCurve, 1.0);
    const auto filterCurve = steps.old (Ids::filterEnvelopeCurve, 1.0);

    // Separate decay and release switches fall back to the shared curve, as
    // addFirstGenerationParameters does for versions 9 and below; the knee falls back to curvature
    // 0. A shaped release takes curvature 0 whatever its switch says.
    return steps.add (Ids::ampAttackCurvature, curvatureIfCurved (amplitudeCurve, amplitudeCurvature))
           && steps.add (Ids::ampDecayCurvature,
                         curvatureIfCurved (steps.old (Ids::envelopeDecayCurve, amplitudeCurve), amplitudeCurvature))
           && steps.add (Ids::ampReleaseCurvature,
                         shapedRelease ? 0.0
                                       : curvatureIfCurved (steps.old (Ids::envelopeReleaseCurve, amplitudeCurve),
                                                            amplitudeCurvature))
           && steps.add (Ids::ampKneeCurvature,
                         curvatureIfCurved (steps.old (Ids::envelopeDecayKneeCurve, 0.0), amplitudeCurvature))
           && steps.add (Ids::filterAttackCurvature, curvatureIfCurved (filterCurve, filterCurvature))
           && steps.add (Ids::filterDecayCurvature,
                         curvatureIfCurved (steps.old (Ids::filterEnvelopeDecayCurve, filterCurve), filterCurvature))
           && steps.add (Ids::filterReleaseCurvature,
                         curvatureIfCurved (steps.old (Ids::filterEnvelopeReleaseCurve, filterCurve), filterCurvature));
}

/** The filter's cutoff range, derived from the single cutoff that older versions stored. */
bool addFilterCutoffRange (MigrationSteps& steps, float depthReference)
{
    // With the envelope and the velocity mode off, a cutoff of 9000 Hz and a minimum of 50 percent
    // give a range of 4500 to 9000 Hz.
    auto cutoff = steps.old (Ids::filterCutoffHz, 9000.0);
    auto low = steps.old (Ids::filterVelocityMinimumPercent, 100.0) * 0.01;

    // Without the envelope this keeps the lower end at 20 Hz or more: at a cutoff of 100 Hz the
    // factor cannot fall below 0.2. The inner maximum prevents a division by zero.
    if (steps.old (Ids::filterVelocityMode, 0.0) > 0.5)
        low = juce::jmax (low, 20.0 / juce::jmax (cutoff, 20.0));

    const auto envelopeEnabled = steps.old (Ids::filterEnvelopeEnabled, 0.0) > 0.5;

    // With the envelope on, the fraction is a share of ten octaves scaled by the depth reference.
    // A cutoff of 40 Hz, 50 percent and a reference of 1 give a factor of 2^5 = 32 and a lower end
    // of 1280 Hz; the upper end below becomes 40 * 1024 = 40960 Hz.
    if (envelopeEnabled)
        low = std::pow (2.0, low * 10.0 * (double) depthReference);

    if (!steps.add (Ids::filterMinimumCutoffHz, juce::jlimit (20.0, 50000.0, low * cutoff)))
        return false;

    if (envelopeEnabled)
        cutoff *= (double) std::pow (2.0f, depthReference * 10.0f);

    return steps.add (Ids::filterMaximumCutoffHz, juce::jlimit (20.0, 50000.0, cutoff));
}

/** Versions 17 and below stored the filter envelope as an amount of 0 or 10 octaves. */
bool replaceEnvelopeAmount (MigrationSteps& steps)
{
    // Stays 0 when no such parameter is stored, which adds the envelope switch as off; with
    // duplicates the last one decides.
    double lastAmount = 0.0;

    for (const auto& child : steps.tree)
    {
        if (!isParameterWithId (child, retiredEnvelopeAmountOctaves))
            continue;

        const auto& stored = child.getProperty (ParameterTreeIds::value);

        if (!isStoredParameterNumber (stored))
            return false;

        lastAmount = (double) stored;

        if (lastAmount != 0.0 && lastAmount != 10.0)
            return false;
    }

    // Counts down so that removing a child does not shift the indexes still to be visited.
    for (auto i = steps.tree.getNumChildren(); --i >= 0;)
        if (isParameterWithId (steps.tree.getChild (i), retiredEnvelopeAmountOctaves))
            steps.tree.removeChild (i, nullptr);

    // An amount of 10 becomes 1 here and stays so for versions 9 and below, where
    // addFirstGenerationParameters also adds this switch with 0 but finds it present.
    return steps.add (Ids::filterEnvelopeEnabled, lastAmount == 10.0 ? 1.0 : 0.0);
}

/** The parameters versions 9 and below lacked; the older the version, the more of them. */
bool addFirstGenerationParameters (MigrationSteps& steps, int version)
{
    if (version <= 5 && !steps.add (Ids::sampleBitDepth, 16.0))
        return false;

    if (version <= 6
        && !steps.addAll (
            { { Ids::sampleInterpolationMode, 1.0 }, { Ids::farIrIndex, 0.0 }, { Ids::irDistanceMix, 0.0 } }))
        return false;

    if (!steps.addAll ({ { Ids::lfoEnabled, 1.0 },
                         { Ids::standardPitchInputMode, 0.0 },
                         { Ids::standardPitchCents, 0.0 },
                         { Ids::standardPitchA4Hz, 440.0 },
                         { Ids::standardPitchCrystalKHz, 32000.0 },
                         { Ids::filterEnabled, 1.0 },
                         { Ids::filterEnvelopeEnabled, 0.0 },
                         { Ids::filterEnvelopeAttackMs, 5.0 },
                         { Ids::filterEnvelopeDecayMs, 120.0 },
                         { Ids::filterEnvelopeSustain, 0.0 },
                         { Ids::filterEnvelopeReleaseMs, 250.0 },
                         { Ids::filterEnvelopeCurve, 1.0 },
                         { Ids::irEnabled, 1.0 },
                         { Ids::saturationEnabled, 1.0 },
                         { Ids::retriggerCutoffEnabled, 0.0 },
                         { Ids::retriggerCutoffMs, 0.0 },
                         { Ids::triggerDelayMs, 0.0 },
                         { Ids::earlyCutoffEnabled, 0.0 },
                         { Ids::earlyCutoffMs, 0.0 } }))
        return false;

    // Read after the block above, so a filter curve just added there is found; a shared curve of 0
    // carries over to both the decay and the release switch.
    const auto amplitudeCurve = steps.old (Ids::envelopeCurve, 1.0);
    const auto filterCurve = steps.old (Ids::filterEnvelopeCurve, 1.0);

    return steps.addAll ({ { Ids::envelopeDecayCurve, amplitudeCurve },
                           { Ids::envelopeReleaseCurve, amplitudeCurve },
                           { Ids::envelopeReleaseMinimumLevel, 0.0 },
                           { Ids::filterEnvelopeDecayCurve, filterCurve },
                           { Ids::filterEnvelopeReleaseCurve, filterCurve } });
}

/** The changes from version 31 back to version 18, newest first; each step reads the tree as the
    newer steps left it. Returns nothing when the migration must go on with the older versions.
*/
std::optional<bool> migrateFromVersion18 (MigrationSteps& steps,
                                          int version,
                                          bool bf528aEnvelopeModel,
                                          float depthReference,
                                          bool hadCutoffRange)
{
    if (!steps.add (Ids::outputLimiterThresholdDb, 0.0))
        return false;

    if (version == 31)
        return true;

    if (!addSegmentCurvatures (steps, version, bf528aEnvelopeModel))
        return false;

    // A ratio above 0 stands for a knee in use: 0.3 gives 1, 0 gives 0. Where no ratio is stored
    // the switch is off, in line with the ratio of 0 added further down for versions 24 and below.
    if (version <= 26
        && !steps.addAll (
            { { Ids::envelopeDecayKneeEnabled, steps.old (Ids::envelopeDecayKneeRatio, 0.0) > 0.0 ? 1.0 : 0.0 },
              { Ids::filterEnvelopeDecayKneeEnabled,
                steps.old (Ids::filterEnvelopeDecayKneeRatio, 0.0) > 0.0 ? 1.0 : 0.0 } }))
        return false;

    if (version == 30)
        return true;

    if (version <= 28)
    {
        if (!steps.add (Ids::filterEnvelopeDepthReference, (double) depthReference))
            return false;

        // Must come before the velocity mode is rewritten below: addFilterCutoffRange takes a mode
        // above 0.5 as on, and a mode of 0 may turn into 1 there.
        if (version <= 27 && !addFilterCutoffRange (steps, depthReference))
            return false;
    }

    // The flag was taken before the first step, because addFilterCutoffRange may by now have added
    // the very parameter it tests. With the envelope on, mode 0 becomes 1 and mode 1 becomes 2; a
    // tree that already had its range keeps its mode.
    if (!hadCutoffRange && steps.old (Ids::filterEnvelopeEnabled, 0.0) > 0.5
        && !steps.set (Ids::filterVelocityMode, steps.old (Ids::filterVelocityMode, 0.0) > 0.5 ? 2.0 : 1.0))
        return false;

    if (version >= 26)
        return true;

    if (!steps.add (Ids::envelopeDecayKneeCurve, 0.0))
        return false;

    if (version == 25)
        return true;

    if (!steps.addAll ({ { Ids::velocityExponent, 2.0 },
                         { Ids::filterKeyTrackingPercent, 0.0 },
                         { Ids::filterKeyTrackingRootNote, 60.0 },
                         { Ids::filterEnvelopeReleaseMinimumLevel, 0.0 },
                         { Ids::envelopeDecayKneeRatio, 0.0 },
                         { Ids::envelopeDecayKneeLevel, 1.0 },
                         { Ids::filterEnvelopeDecayKneeRatio, 0.0 },
                         { Ids::filterEnvelopeDecayKneeLevel, 1.0 },
                         { Ids::envelopeTimeVelocityPercent, 0.0 },
                         { Ids::filterEnvelopeTimeVelocityPercent, 0.0 } }))
        return false;

    if (version >= 24)
        return true;

    if (!steps.addAll ({ { Ids::masterOutputDb, 0.0 }, { Ids::outputLimiterEnabled, 1.0 } }))
        return false;

    if (version >= 22)
        return true;

    if (!steps.add (Ids::preDacGain, 1.0))
        return false;

    // Version 21 has to leave here: its timings are already in the new numbering, and renumbering
    // them again would turn 1 into 0.
    if (version == 21)
        return true;

    // Versions 20 and below numbered the release timings 0..3 with 0 as "model default".
    if (!steps.addAll ({ { Ids::dacFilteredHold, 0.0 }, { Ids::envelopeReleaseTiming, 0.0 } }))
        return false;

    // A missing timing was just added as 0, so it is treated like a stored model default. Old 0
    // becomes 1 with bf528aEnvelopeModel set and 0 otherwise; old 1, 2 and 3 become 0, 1 and 2.
    const auto renumbered = steps.renumberAll (Ids::envelopeReleaseTiming,
                                               [bf528aEnvelopeModel] (double timing) -> std::optional<int>
                                               {
                                                   if (timing == 0.0)
                                                       return bf528aEnvelopeModel ? 1 : 0;

                                                   if (timing == 1.0 || timing == 2.0 || timing == 3.0)
                                                       return (int) timing - 1;

                                                   return std::nullopt;
                                               });

    if (!renumbered)
        return false;

    if (version == 20)
        return true;

    if (!steps.addAll ({ { Ids::dacAnalogCutoffHz, 0.0 }, { Ids::dacHeadroomDb, 0.0 } }))
        return false;

    if (version == 19)
        return true;

    if (!steps.add (Ids::aboutSecretEnabled, 0.0))
        return false;

    if (version == 18)
        return true;

    // Versions 17 and below reach this line; the empty result differs from false, which means a
    // step failed.
    return std::nullopt;
}

/** The changes from version 17 back to version 0, newest first. */
bool migrateBeforeVersion18 (MigrationSteps& steps, int version)
{
    if (!replaceEnvelopeAmount (steps))
        return false;

    if (version == 17)
        return true;

    if (!steps.addAll ({ { Ids::earlyCutoffEnabled, 0.0 }, { Ids::earlyCutoffMs, 0.0 } }))
        return false;

    if (version == 16)
        return true;

    if (!steps.addAll ({ { Ids::envelopeCurvature, 5.0 }, { Ids::filterEnvelopeCurvature, 5.0 } }))
        return false;

    if (version == 15)
        return true;

    if (!steps.addAll ({ { Ids::reverbEnabled, 0.0 },
                         { Ids::reverbDryWet, 0.25 },
                         { Ids::reverbRoomSize, 0.5 },
                         { Ids::reverbDamping, 0.5 },
                         { Ids::reverbWidth, 1.0 },
                         { Ids::reverbFreeze, 0.0 } }))
        return false;

    if (version == 14)
        return true;

    if (!steps.add (Ids::filterVelocityMode, 0.0))
        return false;

    if (version == 13)
        return true;

    // Versions 12 and below had a fifth interpolation mode: linear interpolation with a FIR of order 3.
    if (std::round (steps.old (Ids::sampleInterpolationMode, 1.0)) == 4.0)
    {
        if (!steps.set (Ids::sampleInterpolationMode, 1.0) || !steps.add (Ids::sampleFirOrder, 3.0))
            return false;
    }
    else if (!steps.add (Ids::sampleFirOrder, 0.0))
    {
        return false;
    }

    if (version == 12)
        return true;

    if (!steps.addAll ({ { Ids::reducerPostFilterEnabled, 0.0 },
                         { Ids::reducerPostFilterCutoffPercent, 100.0 },
                         { Ids::reducerPostFilterSlope, 1.0 } }))
        return false;

    if (version == 11)
        return true;

    // 100 percent equals the fallback in addFilterCutoffRange, which has already run and, where no
    // minimum was stored and the envelope is off, derived equal lower and upper cutoffs.
    if (!steps.add (Ids::filterVelocityMinimumPercent, 100.0))
        return false;

    if (version == 10)
        return true;

    return addFirstGenerationParameters (steps, version);
}
} // namespace

// Key 60 serves as the reference: the first region in list order that covers it decides, even when
// others overlap. Its multiplier is held within 0.001..64, so 100 gives 64 and 0 gives 0.001; with
// no such region the reference is 1.
float migrationDepthReference (const SampleMappingConfiguration& mapping)
{
    for (const auto& region : mapping.regions)
        if (region.keyLow <= 60 && region.keyHigh >= 60)
            return juce::jlimit (0.001f, 64.0f, region.filterEnvelopeDepthMultiplier);

    return 1.0f;
}

// Strings are refused even when they spell a number, while a bool passes and converts to 1 or 0.
// NaN and infinity pass too, so a caller needing a finite number has to test for that itself.
bool isStoredParameterNumber (const juce::var& value) noexcept
{
    return value.isInt() || value.isInt64() || value.isDouble() || value.isBool();
}

// Skips unusable duplicates: with a text value first and 0.5 second under the same id, the result
// is 0.5. The fallback is returned when nothing finite is stored.
double legacyParameterValue (const juce::ValueTree& parameters, const juce::String& parameterId, double fallback)
{
    for (const auto& child : parameters)
    {
        if (!isParameterWithId (child, parameterId))
            continue;

        const auto& stored = child.getProperty (ParameterTreeIds::value);

        if (isStoredParameterNumber (stored) && std::isfinite ((double) stored))
            return (double) stored;
    }

    return fallback;
}

bool setParameterValue (juce::ValueTree& parameters, const juce::String& parameterId, double value)
{
    auto parameter = findParameter (parameters, parameterId);

    if (!parameter.isValid())
        return false;

    parameter.setProperty (ParameterTreeIds::value, value, nullptr);
    return true;
}

bool addMissingParameter (juce::ValueTree& parameters,
                          const juce::ValueTree& templateState,
                          const juce::String& parameterId,
                          double value)
{
    if (findParameter (parameters, parameterId).isValid())
        return true;

    const auto layoutParameter = findParameter (templateState, parameterId);

    if (!layoutParameter.isValid())
        return false;

    // A node can have only one parent, so a copy is appended and the template stays whole for
    // later steps. The live value that came with the copy is overwritten at once.
    auto added = layoutParameter.createCopy();
    added.setProperty (ParameterTreeIds::value, value, nullptr);
    parameters.appendChild (added, nullptr);
    return true;
}

bool migrateLegacyParameterTree (juce::ValueTree& parameters,
                                 juce::AudioProcessorValueTreeState& liveState,
                                 int schemaVersion,
                                 bool bf528aEnvelopeModel,
                                 float depthReference)
{
    if (!parameters.isValid())
        return false;

    const auto hadCutoffRange = findParameter (parameters, Ids::filterMaximumCutoffHz).isValid();
    MigrationSteps steps (parameters, liveState);

    // Versions from 32 on are accepted unchanged, and their values are not looked at here.
    if (schemaVersion >= 32)
        return true;

    // The condition asks whether there is a result, not whether it is true: a failed step gives
    // false, which is returned at once instead of going on to the older steps.
    if (const auto finished =
            migrateFromVersion18 (steps, schemaVersion, bf528aEnvelopeModel, depthReference, hadCutoffRange))
        return *finished;

    return migrateBeforeVersion18 (steps, schemaVersion);
}
} // namespace zep
