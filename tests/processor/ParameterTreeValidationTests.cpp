/*
 * Checks which parameter trees validateParameterTree accepts when compared with a live state. A
 * table pairs a small edit with the expected verdict, and the first test applies each edit to a
 * fresh copy of the host's state before validating it. The second test covers faults of the tree
 * as a whole: an invalid tree, a root of another type and a root without children. The live state
 * supplies the ranges for the edits and the reference for the validation.
 */
#include "fixtures/ParameterTreeHost.h"
#include "processor/ParameterTreeTestSupport.h"
#include "processor/ParameterTreeValidation.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace
{
using zep::test::parameterChild;

// One row of the table. The change edits the copied tree in place and may read ranges from the
// live state, which it should leave alone because the following rows share that host.
struct ValidationCase
{
    const char* name;
    std::function<void (juce::ValueTree&, juce::AudioProcessorValueTreeState&)> change;
    bool valid;
};

void setValue (juce::ValueTree& tree, const char* parameterId, const juce::var& value)
{
    // The looked-up child is a temporary handle to shared data, so the write reaches the caller's
    // tree. The id must exist in the tree, since otherwise the handle is invalid and there is
    // nothing to write to.
    parameterChild (tree, parameterId).setProperty ("value", value, nullptr);
}

/** Moves every value to a legal point of its range away from its default, as a user might leave it. */
void moveEveryValueOnItsGrid (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& liveState)
{
    for (auto child : tree)
    {
        const auto range = liveState.getParameterRange (child.getProperty ("id").toString());
        // Snapping matters because 0.37 of a stepped range is rarely a legal step. In a linear
        // range from 1 to 256 with step 1 it gives 95.35, which snaps to 95.
        const auto value = range.snapToLegalValue (range.convertFrom0to1 (0.37f));

        // Whole-step parameters are stored as int and finer or continuous ones as floating point,
        // so one case covers both numeric forms of a var.
        if (range.interval >= 1.0f)
            child.setProperty ("value", juce::roundToInt (value), nullptr);
        else
            child.setProperty ("value", value, nullptr);
    }
}

const std::vector<ValidationCase>& validationCases()
{
    // Most refused rows break one property and leave the rest legal. Renaming "irWet" to
    // "irEnabled" keeps the number of children, so a mere count would not notice the duplicate and
    // the missing id. The value 1.0e300 is finite as a double but lies far above the largest
    // float, about 3.4e38.
    static const std::vector<ValidationCase> cases = {
        { "the defaults", [] (auto&, auto&) {}, true },
        { "every value elsewhere on its grid", moveEveryValueOnItsGrid, true },
        { "every range end",
          [] (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& liveState)
          {
              // The range end is a float, so switches and integers are stored here as
              // floating-point whole numbers, and these must be accepted too.
              for (auto child : tree)
                  child.setProperty (
                      "value", liveState.getParameterRange (child.getProperty ("id").toString()).end, nullptr);
          },
          true },
        { "bool and int64 values",
          [] (auto& tree, auto&)
          {
              setValue (tree, "reverbEnabled", true);
              setValue (tree, "polyphony", (juce::int64) 17);
          },
          true },
        { "a missing parameter",
          [] (auto& tree, auto&) { tree.removeChild (parameterChild (tree, "irWet"), nullptr); },
          false },
        { "one parameter twice",
          [] (auto& tree, auto&) { tree.appendChild (parameterChild (tree, "irWet").createCopy(), nullptr); },
          false },
        { "one parameter twice in place of another",
          [] (auto& tree, auto&) { parameterChild (tree, "irWet").setProperty ("id", "irEnabled", nullptr); },
          false },
        { "an unknown id",
          [] (auto& tree, auto&) { parameterChild (tree, "irWet").setProperty ("id", "irWetness", nullptr); },
          false },
        { "an empty id",
          [] (auto& tree, auto&) { parameterChild (tree, "irWet").setProperty ("id", "", nullptr); },
          false },
        { "a parameter without a value",
          [] (auto& tree, auto&) { parameterChild (tree, "irWet").removeProperty ("value", nullptr); },
          false },
        { "a parameter without an id",
          [] (auto& tree, auto&) { parameterChild (tree, "irWet").removeProperty ("id", nullptr); },
          false },
        { "a value as text", [] (auto& tree, auto&) { setValue (tree, "irWet", "0.5"); }, false },
        { "a choice of 1.5", [] (auto& tree, auto&) { setValue (tree, "filterVelocityMode", 1.5); }, false },
        { "an integer one step above its range", [] (auto& tree, auto&) { setValue (tree, "polyphony", 257); }, false },
        { "an integer one step below its range", [] (auto& tree, auto&) { setValue (tree, "polyphony", 0); }, false },
        { "a stepped float one step above its range",
          [] (auto& tree, auto&) { setValue (tree, "filterVelocityMinimumPercent", 101.0); },
          false },
        { "a stepped float off its grid",
          [] (auto& tree, auto&) { setValue (tree, "filterVelocityMinimumPercent", 50.5); },
          false },
        { "a continuous value just below its range",
          [] (auto& tree, auto&) { setValue (tree, "filterQ", 0.19); },
          false },
        { "not a number",
          [] (auto& tree, auto&) { setValue (tree, "irWet", std::numeric_limits<double>::quiet_NaN()); },
          false },
        { "finite only as a double", [] (auto& tree, auto&) { setValue (tree, "lfoDelayMs", 1.0e300); }, false },
        { "a child of another type",
          [] (auto& tree, auto&)
          {
              // The handle is fetched before the edit, because afterwards two children carry the
              // id "irWet" and a lookup by id would find the renamed one first.
              auto child = parameterChild (tree, "irWet");
              auto renamed = juce::ValueTree ("PARAMETER");
              renamed.copyPropertiesFrom (child, nullptr);
              // Inserting before removing lets the new child take the exact position of the old
              // one. Count, order and properties stay the same, which leaves the type "PARAMETER"
              // as the only difference.
              tree.addChild (renamed, tree.indexOf (child), nullptr);
              tree.removeChild (child, nullptr);
          },
          false },
    };

    return cases;
}

TEST (ParameterTreeValidation, AcceptsOnlyThePresentParametersWithLegalValues)
{
    zep::test::ParameterTreeHost host;

    for (const auto& testCase : validationCases())
    {
        SCOPED_TRACE (testCase.name);
        // A new copy per row keeps one edit from leaking into the next row or into the live state.
        auto tree = host.getTree().copyState();
        testCase.change (tree, host.getTree());
        EXPECT_EQ (zep::validateParameterTree (tree, host.getTree()), testCase.valid);
    }
}

TEST (ParameterTreeValidation, RefusesTreesOfAnotherShape)
{
    zep::test::ParameterTreeHost host;
    const auto present = host.getTree().copyState();

    // The braces make a default ValueTree, which is invalid and has neither type nor children.
    EXPECT_FALSE (zep::validateParameterTree ({}, host.getTree()));

    juce::ValueTree renamed ("STATE");
    // Children are copied because a tree node can have only one parent. They are all legal, so
    // they give no reason of their own to refuse the tree.
    for (const auto& child : present)
        renamed.appendChild (child.createCopy(), nullptr);
    EXPECT_FALSE (zep::validateParameterTree (renamed, host.getTree()));

    // The root type is right here, but with no children each parameter of the live state is
    // missing.
    auto empty = juce::ValueTree ("PARAMETERS");
    EXPECT_FALSE (zep::validateParameterTree (empty, host.getTree()));
}
} // namespace
