/*
 * Pins down two small checks on project content: a failure gets the project prefix in front of its
 * message, and a stable id must hold something other than white space and stay within 256 bytes.
 */
#include "content/ProjectChecks.h"

#include <gtest/gtest.h>

TEST (ProjectChecks, FailureCarriesTheProjectPrefix)
{
    const auto result = zep::failWithProjectPrefix ("project preset count is invalid");
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "ZEP project: project preset count is invalid");
}

TEST (ProjectChecks, BoundedStableIds)
{
    struct Case
    {
        juce::String text;
        bool valid;
    };

    // This letter takes two bytes in UTF-8, so 128 copies fill the limit of 256 and 129 copies
    // exceed it: bytes are counted, not characters.
    const auto twoByte = juce::String::fromUTF8 ("é");
    const Case cases[] = {
        { "", false },
        { " \t\n", false },
        { "a", true },
        { " padded ", true },
        { juce::String::repeatedString ("x", 256), true },
        { juce::String::repeatedString ("x", 257), false },
        { juce::String::repeatedString (twoByte, 128), true },
        { juce::String::repeatedString (twoByte, 129), false },
        // The white space counts towards the limit although it is trimmed for the emptiness test.
        { juce::String::repeatedString ("x", 255) + "  ", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.quoted());
        EXPECT_EQ (zep::isBoundedStableId (c.text), c.valid);
    }
}
