/*
 * Checks the strict JSON parser by comparing its exact error texts, byte offsets and resulting
 * values. A table of short texts runs through one parameterised test, while the separate tests
 * after it cover nesting depth, member count, number kinds, surrogate pairs and object keys. Texts
 * are passed either as data and size or as a juce::String. The expected messages are compared
 * literally, so rewording an error or moving its offset in the parser means changing the table as
 * well.
 */
#include "content/StrictJson.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace zep
{
namespace
{
// One row of the table. The text is a std::string so that the test can pass its length along with
// its bytes, including bytes that are not valid UTF-8.
struct JsonCase
{
    const char* name;
    std::string text;
    const char* expectedError; // empty: the text is accepted
};

class StrictJsonCases : public testing::TestWithParam<JsonCase>
{
};

TEST_P (StrictJsonCases, AcceptOrRefuseWithTheReason)
{
    // A marker value rather than a void var: after a refusal it must still be there, which shows
    // that the parser does not hand out a half-built tree.
    juce::var result ("untouched");
    const auto outcome = parseStrictJson (GetParam().text.data(), GetParam().text.size(), result);

    if (std::string (GetParam().expectedError).empty())
    {
        EXPECT_TRUE (outcome.wasOk()) << outcome.getErrorMessage();
    }
    else
    {
        EXPECT_EQ (outcome.getErrorMessage(), GetParam().expectedError);
        EXPECT_EQ (result.toString(), "untouched");
    }
}

INSTANTIATE_TEST_SUITE_P (
    Texts,
    StrictJsonCases,
    testing::Values (
        JsonCase{ "Object", R"( {"a": [1, -2.5e3, true, false, null, "x"]} )", "" },
        JsonCase{ "Scalar", "42", "" },
        JsonCase{ "Empty", "", "Invalid JSON at byte 0: unexpected end of text" },
        JsonCase{ "TrailingData", R"({"a":1} x)", "Invalid JSON at byte 8: data after the root value" },
        JsonCase{ "SecondRoot", R"({}{})", "Invalid JSON at byte 2: data after the root value" },
        JsonCase{ "TrailingCommaInObject", R"({"a":1,})", "Invalid JSON at byte 7: expected an object key" },
        JsonCase{ "TrailingCommaInArray", R"([1,2,])", "Invalid JSON at byte 5: unexpected character" },
        JsonCase{ "LeadingZero", "007", "Invalid JSON at byte 1: leading zero in number" },
        JsonCase{ "SpaceAfterMinus", "- 5", "Invalid JSON at byte 1: unexpected character" },
        JsonCase{ "BareFraction", "1.", "Invalid JSON at byte 2: invalid number" },
        JsonCase{ "HugeNumber", "1e400", "Invalid JSON at byte 0: number out of range" },
        JsonCase{ "SingleQuotes", "{'a':1}", "Invalid JSON at byte 1: expected an object key" },
        JsonCase{ "UnknownEscape", R"(["\x"])", "Invalid JSON at byte 3: invalid string escape" },
        JsonCase{ "RawControlCharacter",
                  std::string ("[\"a\tb\"]"),
                  "Invalid JSON at byte 3: control character in string" },
        JsonCase{ "NulEscape", R"(["\u0000"])", "Invalid JSON at byte 8: NUL character in string" },
        JsonCase{ "LoneLowSurrogate", R"(["\udc00"])", "Invalid JSON at byte 8: unpaired surrogate escape" },
        JsonCase{ "LoneHighSurrogate", R"(["\ud83dx"])", "Invalid JSON at byte 8: unpaired surrogate escape" },
        JsonCase{ "InvalidUtf8", std::string ("[\"\xc3\x28\"]"), "Invalid JSON at byte 2: invalid UTF-8" },
        JsonCase{ "OverlongUtf8", std::string ("[\"\xc0\xaf\"]"), "Invalid JSON at byte 2: invalid UTF-8" },
        JsonCase{ "EncodedSurrogate", std::string ("[\"\xed\xa0\x80\"]"), "Invalid JSON at byte 2: invalid UTF-8" },
        JsonCase{ "DuplicateKey", R"({"a":1,"a":2})", "Invalid JSON at byte 7: duplicate object key" },
        JsonCase{ "EmptyKey", R"({"":1})", "Invalid JSON at byte 1: empty object key" },
        JsonCase{ "Unterminated", R"(["abc)", "Invalid JSON at byte 5: unterminated string" },
        JsonCase{ "DanglingBackslash", "[\"abc\\", "Invalid JSON at byte 6: unterminated string" },
        JsonCase{ "BareWord", "nul", "Invalid JSON at byte 0: unexpected character" },
        JsonCase{ "BellEscapeFromTheFrameworksWriter", R"(["\a"])", "" }),
    [] (const auto& info) { return std::string (info.param.name); });

// nested (2) gives [[]], so the depth equals the number of opening brackets.
std::string nested (int depth)
{
    return std::string ((std::size_t) depth, '[') + std::string ((std::size_t) depth, ']');
}

TEST (StrictJson, BoundsNestingBeforeItRecurses)
{
    juce::var result;
    EXPECT_TRUE (parseStrictJson (juce::String (nested (64)), result).wasOk());
    // The 65th opening bracket is the first one refused, and it sits at byte 64 because offsets
    // start at 0.
    EXPECT_EQ (parseStrictJson (juce::String (nested (65)), result).getErrorMessage(),
               "Invalid JSON at byte 64: nesting too deep");

    // Far beyond what a recursive parser survives on a normal stack.
    const std::string deep (1000000, '[');
    // No bracket is closed here, yet the error is the depth and not the end of the text: the limit
    // is applied while descending.
    EXPECT_EQ (parseStrictJson (deep.data(), deep.size(), result).getErrorMessage(),
               "Invalid JSON at byte 64: nesting too deep");
}

TEST (StrictJson, BoundsTheMembersOfAnObject)
{
    // objectWith (2) gives {"k0":0,"k1":0}. The numbered keys all differ, so the duplicate-key
    // check cannot hide the member limit.
    const auto objectWith = [] (int members)
    {
        std::string text = "{";
        for (int i = 0; i < members; ++i)
            text += (i > 0 ? ",\"k" : "\"k") + std::to_string (i) + "\":0";
        return text + "}";
    };

    juce::var result;
    const auto largest = objectWith (zep::maximumStrictJsonObjectMembers);
    EXPECT_TRUE (parseStrictJson (largest.data(), largest.size(), result).wasOk());
    EXPECT_EQ (result.getDynamicObject()->getProperties().size(), zep::maximumStrictJsonObjectMembers);

    const auto tooMany = objectWith (zep::maximumStrictJsonObjectMembers + 1);
    // Compares the ending only, because the byte offset in front of it depends on the value of the
    // limit.
    EXPECT_TRUE (parseStrictJson (tooMany.data(), tooMany.size(), result)
                     .getErrorMessage()
                     .endsWith ("too many object members"));
}

TEST (StrictJson, NumbersKeepTheirKind)
{
    juce::var result;
    ASSERT_TRUE (parseStrictJson (juce::String ("[7, 4294967295, 99999999999999999999, 0.5, -0]"), result).wasOk());
    const auto& array = *result.getArray();
    EXPECT_TRUE (array[0].isInt());
    // 4294967295 is 2^32 - 1, too large for a signed 32-bit int, so the parser has to move to the
    // 64-bit kind.
    EXPECT_TRUE (array[1].isInt64());
    EXPECT_EQ ((juce::int64) array[1], 4294967295LL);
    // Beyond 64 bits an integer becomes the nearest double instead of wrapping.
    EXPECT_TRUE (array[2].isDouble());
    EXPECT_EQ ((double) array[2], 1.0e20);
    EXPECT_EQ ((double) array[3], 0.5);
    // An integer has no negative zero, so -0 has to become a double for the sign to survive.
    EXPECT_TRUE (std::signbit ((double) array[4]));
}

TEST (StrictJson, JoinsSurrogatePairsSoTheFrameworksWriterRoundTrips)
{
    const auto text = juce::String::fromUTF8 ("x\xf0\x9f\x98\x80\xe4\xb8\xad\a");
    juce::var original (juce::Array<juce::var>{ text });
    const auto json = juce::JSON::toString (original, true);
    ASSERT_TRUE (json.contains ("\\ud83d\\ude00") || json.contains ("\\uD83D\\uDE00")) << json;

    juce::var result;
    ASSERT_TRUE (parseStrictJson (json, result).wasOk());
    EXPECT_EQ ((*result.getArray())[0].toString(), text);
}

TEST (StrictJson, ObjectsAreRealObjects)
{
    juce::var result;
    ASSERT_TRUE (parseStrictJson (juce::String (R"({"list":[], "object":{}, "nothing":null})"), result).wasOk());
    auto* object = result.getDynamicObject();
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (object->getProperty ("list").getDynamicObject(), nullptr);
    EXPECT_NE (object->getProperty ("object").getDynamicObject(), nullptr);
    // getProperty gives a void var for a missing name too, so hasProperty is needed to tell a
    // stored null from an absent member.
    EXPECT_TRUE (object->hasProperty ("nothing"));
    EXPECT_TRUE (object->getProperty ("nothing").isVoid());
}

TEST (StrictJson, SiblingObjectsKeepTheirOwnKeys)
{
    // Keys that repeat, swap places, share a beginning or differ only in length or by an escape.
    juce::var result;
    ASSERT_TRUE (parseStrictJson (juce::String (R"([{"a":1,"bb":2}, {"bb":3,"a":4}, {"a":5,"b":6}, {"ab":7},
        {"a":8,"b\u00e9":9}, {"a":10,"b\u00e9x":11}, [{"a":12}], {"a":{"a":13,"bb":14},"bb":15}])"),
                                  result)
                     .wasOk());

    const std::vector<std::vector<std::pair<const char*, int>>> expected{
        { { "a", 1 }, { "bb", 2 } },        { { "bb", 3 }, { "a", 4 } },
        { { "a", 5 }, { "b", 6 } },         { { "ab", 7 } },
        { { "a", 8 }, { "b\xc3\xa9", 9 } }, { { "a", 10 }, { "b\xc3\xa9x", 11 } },
    };

    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        auto* object = result[(int) i].getDynamicObject();
        ASSERT_NE (object, nullptr);
        const auto& properties = object->getProperties();
        ASSERT_EQ ((std::size_t) properties.size(), expected[i].size()) << "object " << i;

        for (std::size_t member = 0; member < expected[i].size(); ++member)
        {
            // Looks members up by position instead of by name, so their order is checked too.
            EXPECT_EQ (properties.getName ((int) member).toString(),
                       juce::String (juce::CharPointer_UTF8 (expected[i][member].first)))
                << "object " << i;
            EXPECT_EQ ((int) properties.getValueAt ((int) member), expected[i][member].second) << "object " << i;
        }
    }

    // Element 6 is an array around an object, and in element 7 the inner object reuses both keys
    // of its parent; neither counts as a duplicate.
    EXPECT_EQ ((int) result[6][0]["a"], 12);
    EXPECT_EQ ((int) result[7]["a"]["a"], 13);
    EXPECT_EQ ((int) result[7]["a"]["bb"], 14);
    EXPECT_EQ ((int) result[7]["bb"], 15);
}

TEST (StrictJson, NumberTextAlone)
{
    // The end pointer stops before the terminating NUL. The result is empty unless the whole range
    // is one number, so even spaces, which the full parser skips around a value, are refused here.
    const auto parse = [] (const char* text) { return parseStrictJsonNumber (text, text + std::strlen (text)); };
    EXPECT_EQ (parse ("12"), 12.0);
    EXPECT_EQ (parse ("-1.5e2"), -150.0);
    EXPECT_FALSE (parse (" 12").has_value());
    EXPECT_FALSE (parse ("12 ").has_value());
    EXPECT_FALSE (parse ("12abc").has_value());
    EXPECT_FALSE (parse ("abc").has_value());
    EXPECT_FALSE (parse ("").has_value());
}
} // namespace
} // namespace zep
