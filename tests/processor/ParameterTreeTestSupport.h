/*
 * Builds and reads the "PARAMETERS" trees that the processor tests use as stored plugin states.
 * One part makes a tree from id and value pairs and looks children up again by id. The other
 * rebuilds the state of an older schema version: it copies the live state, drops the parameters
 * that a version table marks as newer, and adds back a parameter that has since been retired.
 * Lookups return handles into the given tree, while the versioned tree is a separate copy.
 */
#pragma once

#include <initializer_list>
#include <juce_audio_processors/juce_audio_processors.h>
#include <map>
#include <utility>
#include <vector>

namespace zep::test
{
/** One stored parameter: its id and the value as the tree holds it. */
using StoredParameter = std::pair<juce::String, juce::var>;

/** A "PARAMETERS" tree with one "PARAM" child per entry, in order. */
inline juce::ValueTree makeParameterTree (const std::vector<StoredParameter>& parameters)
{
    juce::ValueTree tree ("PARAMETERS");

    // Entries are neither checked nor merged, so an id given twice makes two children, and
    // storedValues then returns both. The var goes in as given, which lets a test store text or a
    // bool where a number is usual.
    for (const auto& [parameterId, value] : parameters)
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", parameterId }, { "value", value } }), nullptr);

    return tree;
}

/** The "value" of every "PARAM" with this id, in order. */
inline std::vector<juce::var> storedValues (const juce::ValueTree& tree, const juce::String& parameterId)
{
    std::vector<juce::var> values;

    // Children are matched by id alone. A match without a "value" still adds a void var, so the
    // size of the result counts the matching children and an empty result means the id is absent.
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == parameterId)
            values.push_back (child.getProperty ("value"));

    return values;
}

/** The child holding this id, or an invalid tree. */
inline juce::ValueTree parameterChild (const juce::ValueTree& tree, const juce::String& parameterId)
{
    // The first match wins. A ValueTree is a handle to shared data, so setting a property on the
    // result changes the tree that was passed in.
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == parameterId)
            return child;

    return {};
}

/** The parameter that versions 17 and below stored instead of the filter envelope switch. */
inline constexpr const char* retiredEnvelopeAmount = "filterEnvelopeAmountOctaves";

/** The schema version in which each parameter that the layout gained after the first version
    appeared; every other parameter of the layout existed from version 0.
*/
inline const std::map<juce::String, int>& versionIntroduced()
{
    // Built once on first use and then only read, so the iterators and the reference handed out
    // stay valid for the rest of the run.
    static const std::map<juce::String, int> table = []
    {
        std::map<juce::String, int> result;
        const auto introduce = [&result] (int version, std::initializer_list<const char*> ids)
        {
            // Assignment through the index operator means that an id listed in two calls would
            // keep the version of the later call. List each id once, under the version that added
            // it.
            for (const auto* id : ids)
                result[id] = version;
        };

        // Versions with no line here, such as 23 and 30, yield the same tree as the version before
        // them.
        introduce (32, { "outputLimiterThresholdDb" });
        introduce (31,
                   { "ampAttackCurvature",
                     "ampDecayCurvature",
                     "ampReleaseCurvature",
                     "ampKneeCurvature",
                     "filterAttackCurvature",
                     "filterDecayCurvature",
                     "filterReleaseCurvature" });
        introduce (29, { "filterEnvelopeDepthReference" });
        introduce (28, { "filterMinimumCutoffHz", "filterMaximumCutoffHz" });
        introduce (27, { "envelopeDecayKneeEnabled", "filterEnvelopeDecayKneeEnabled" });
        introduce (26, { "envelopeDecayKneeCurve" });
        introduce (25,
                   { "velocityExponent",
                     "filterKeyTrackingPercent",
                     "filterKeyTrackingRootNote",
                     "filterEnvelopeReleaseMinimumLevel",
                     "envelopeDecayKneeRatio",
                     "envelopeDecayKneeLevel",
                     "filterEnvelopeDecayKneeRatio",
                     "filterEnvelopeDecayKneeLevel",
                     "envelopeTimeVelocityPercent",
                     "filterEnvelopeTimeVelocityPercent" });
        introduce (24, { "masterOutputDb", "outputLimiterEnabled" });
        introduce (22, { "preDacGain" });
        introduce (21, { "dacFilteredHold", "envelopeReleaseTiming" });
        introduce (20, { "dacAnalogCutoffHz", "dacHeadroomDb" });
        introduce (19, { "aboutSecretEnabled" });
        // Counterpart of retiredEnvelopeAmount: a version 17 tree holds the retired amount and
        // lacks this switch, and a version 18 tree is the other way round.
        introduce (18, { "filterEnvelopeEnabled" });
        introduce (17, { "earlyCutoffEnabled", "earlyCutoffMs" });
        introduce (16, { "envelopeCurvature", "filterEnvelopeCurvature" });
        introduce (
            15, { "reverbEnabled", "reverbDryWet", "reverbRoomSize", "reverbDamping", "reverbWidth", "reverbFreeze" });
        introduce (14, { "filterVelocityMode" });
        introduce (13, { "sampleFirOrder" });
        introduce (12, { "reducerPostFilterEnabled", "reducerPostFilterCutoffPercent", "reducerPostFilterSlope" });
        introduce (11, { "filterVelocityMinimumPercent" });
        // The largest step in the table: a version 9 tree lacks these 21 parameters as well as
        // those listed above for later versions.
        introduce (10,
                   { "lfoEnabled",
                     "standardPitchInputMode",
                     "standardPitchCents",
                     "standardPitchA4Hz",
                     "standardPitchCrystalKHz",
                     "filterEnabled",
                     "filterEnvelopeAttackMs",
                     "filterEnvelopeDecayMs",
                     "filterEnvelopeSustain",
                     "filterEnvelopeReleaseMs",
                     "filterEnvelopeCurve",
                     "irEnabled",
                     "saturationEnabled",
                     "retriggerCutoffEnabled",
                     "retriggerCutoffMs",
                     "triggerDelayMs",
                     "envelopeDecayCurve",
                     "envelopeReleaseCurve",
                     "envelopeReleaseMinimumLevel",
                     "filterEnvelopeDecayCurve",
                     "filterEnvelopeReleaseCurve" });
        introduce (7, { "sampleInterpolationMode", "farIrIndex", "irDistanceMix" });
        introduce (6, { "sampleBitDepth" });
        return result;
    }();

    return table;
}

/** A full set of default values as a writer of that version stored it. */
inline juce::ValueTree defaultTreeOfVersion (juce::AudioProcessorValueTreeState& liveState, int version)
{
    // The copy keeps the live parameters untouched when children are removed below. Its values are
    // those the live state holds now, so they are defaults only while the caller has changed
    // nothing.
    auto tree = liveState.copyState();

    // Runs from the last child to the first, because removing a child shifts the ones after it
    // down by one and a forward loop would skip the next child.
    for (auto i = tree.getNumChildren(); --i >= 0;)
    {
        const auto introduced = versionIntroduced().find (tree.getChild (i).getProperty ("id").toString());

        // An id missing from the table counts as present from version 0 and stays. The comparison
        // is strict, so a parameter is kept in its own version: for version 24, "masterOutputDb"
        // (24) stays and "velocityExponent" (25) goes.
        if (introduced != versionIntroduced().end() && introduced->second > version)
            tree.removeChild (i, nullptr);
    }

    if (version <= 17)
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", retiredEnvelopeAmount }, { "value", 0.0 } }), nullptr);

    return tree;
}
} // namespace zep::test
