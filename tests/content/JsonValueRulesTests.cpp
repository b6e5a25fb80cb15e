/*
 * Checks how switchValueOf reads a JSON value as on or off: numbers are on unless zero, text is on
 * for words such as "true" or for a non-zero leading integer.
 */
#include "content/JsonValueRules.h"

#include <gtest/gtest.h>

namespace zep
{
namespace
{
TEST (JsonValueRules, SwitchValuesReadAsTheFrameworkReadsThem)
{
    // The type matters: the number 0.5 is on, the text "0.5" is off; "12abc" counts as 12.
    const struct
    {
        juce::var value;
        bool expected;
    } cases[] = {
        { true, true },
        { false, false },
        { 0, false },
        { 2, true },
        { 0.0, false },
        { 0.5, true },
        { "true", true },
        { " TRUE ", true },
        { "yes", true },
        { "no", false },
        { "", false },
        { "0", false },
        { "-0", false },
        { "007", true },
        { "12abc", true },
        { "abc", false },
        { "-2147483648", true }, // the framework's own reading overflows an int here
        { "99999999999999999999", true },
        { "0.5", false }, // only the leading integer counts
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.value.toString());
        EXPECT_EQ (switchValueOf (testCase.value), testCase.expected);
    }
}
} // namespace
} // namespace zep
