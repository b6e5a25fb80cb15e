/*
 * Checks that a number is read from the start of a text and whatever follows it is ignored, with 0
 * as the result when no number starts there.
 */
#include "engine/LeadingNumber.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

TEST (LeadingNumber, ReadsTheNumberAtTheStartOfTheText)
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    // An exponent without digits is dropped, so "1e+" reads as 1. Huge exponents saturate to
    // infinity or 0, yet a zero mantissa stays 0.
    const struct
    {
        std::string text;
        double expected;
    } cases[] = {
        { "12.5abc", 12.5 },
        { "-3 dB", -3.0 },
        { "+4", 4.0 },
        { ".5", 0.5 },
        { "5.", 5.0 },
        { "2k", 2.0 },
        { "1.5e3 ms", 1500.0 },
        { "1e+2", 100.0 },
        { "1e-2", 0.01 },
        { "1e", 1.0 },
        { "1e+", 1.0 },
        { "3-4", 3.0 },
        { "", 0.0 },
        { "abc", 0.0 },
        { "x5", 0.0 },
        { "-", 0.0 },
        { ".", 0.0 },
        { "+.e5", 0.0 },
        { "1e99999999999", infinity },
        { "-1e99999999999", -infinity },
        { "1e-99999999999", 0.0 },
        { "0e99999999999", 0.0 },
        { "1" + std::string (10000, '0'), infinity },
        { std::string (10000, '0') + "7", 7.0 },
        { "0." + std::string (9998, '0') + "1", 0.0 },
        { "0.5" + std::string (9997, '0') + "1", 0.5 },
    };

    for (const auto& testCase : cases)
    {
        // Some texts run to 10,000 characters, so the trace shows only the first 40.
        SCOPED_TRACE (testCase.text.substr (0, 40));
        EXPECT_EQ (zep::readLeadingNumber (testCase.text), testCase.expected);
    }
}
