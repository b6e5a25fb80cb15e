/*
 * Checks how a sample-bank catalog gets from raw bytes to parsed records, mostly by the exact
 * message that refuses bad input. It follows the order of the work: the preflight scan of the
 * text, the typed property readers, the tone's conversion to and from JSON, and then the whole
 * catalog with its payload layout and memory budget. Many failure cases change one thing in input
 * that is otherwise accepted: minimalToneJson supplies the tone and ewmcReference::catalogue the
 * catalog. Each test builds its own snapshots and parsed results, so none depends on another
 * having run.
 */
#include "content/CatalogPropertyReaders.h"
#include "content/ContentFixtures.h"
#include "content/SampleBankCatalog.h"
#include "content/StrictJson.h"
#include "content/ToneCatalog.h"

#include <gtest/gtest.h>

namespace zep::test
{
namespace
{
//==============================================================================
struct PreflightCase
{
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    const char* name;
    // A std::string and not a C string, because one case contains a NUL byte.
    std::string text;
    const char* message; // empty: passes
};

class CatalogPreflight : public testing::TestWithParam<PreflightCase>
{
};

TEST_P (CatalogPreflight, RefusesWithItsMessage)
{
    // The null flag means that nothing can cancel the scan.
    const auto result = preflightSampleBankCatalog (GetParam().text.data(), GetParam().text.size(), nullptr);
    // A successful Result has an empty message, so this one comparison covers the passing and the
    // failing cases.
    EXPECT_EQ (result.getErrorMessage(), GetParam().message);
}

// The object itself is the first level and each array adds one: nestedObject (1) is {"a":1} and
// nestedObject (3) is {"a":[[1]]}.
std::string nestedObject (int levels)
{
    std::string text = "{\"a\":";

    for (int i = 1; i < levels; ++i)
        text += "[";

    text += "1";

    for (int i = 1; i < levels; ++i)
        text += "]";

    return text + "}";
}

// The cases come in pairs around a rule where they can: 64 levels pass and 65 do not, and a
// hundred brackets inside a string pass because they open nothing. The NUL case gives its length
// of 11, since the string constructor would otherwise stop at the NUL and test a shorter,
// unterminated text.
INSTANTIATE_TEST_SUITE_P (
    Texts,
    CatalogPreflight,
    testing::Values (
        PreflightCase{ "Valid", " {\"a\":\"}]'\"}\r\n", "" },
        PreflightCase{ "Empty", "", "WMC/EWMC catalog is truncated or has unbalanced JSON" },
        PreflightCase{ "SecondObject", "{}{}", "WMC/EWMC catalog has data after the root object" },
        PreflightCase{ "GarbageAfterRoot", "{} x", "WMC/EWMC catalog has data after the root object" },
        PreflightCase{ "NulInString",
                       std::string ("{\"a\":\"x\0y\"}", 11),
                       "WMC/EWMC catalog contains an embedded NUL byte" },
        PreflightCase{ "ArrayRoot", "[]", "WMC/EWMC catalog root must be a strict JSON object" },
        PreflightCase{ "SingleQuote", "{'a':1}", "WMC/EWMC catalog must use double-quoted JSON strings" },
        PreflightCase{ "Mismatched", "{\"a\":[}", "WMC/EWMC catalog has mismatched JSON delimiters" },
        PreflightCase{ "SixtyFourLevels", nestedObject (64), "" },
        PreflightCase{ "SixtyFiveLevels", nestedObject (65), "WMC/EWMC catalog exceeds the JSON nesting-depth limit" },
        PreflightCase{ "BracketsInStringsDoNotCount", "{\"a\":\"" + std::string (100, '[') + "\"}", "" },
        PreflightCase{ "NeverClosed", "{\"a\":1", "WMC/EWMC catalog is truncated or has unbalanced JSON" },
        PreflightCase{ "UnterminatedString", "{\"a", "WMC/EWMC catalog is truncated or has unbalanced JSON" },
        PreflightCase{ "DanglingBackslash", "{\"a\\", "WMC/EWMC catalog is truncated or has unbalanced JSON" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (CatalogPreflight, TestsTheFlagFirst)
{
    DecodeCancellationFlag flag;
    flag.set();
    // "{}" has nothing else to be refused for, so the message can come from the flag alone.
    EXPECT_EQ (preflightSampleBankCatalog ("{}", 2, &flag).getErrorMessage(),
               "Cancelled while preflighting WMC/EWMC catalog");
}

//==============================================================================
juce::var parseObject (const juce::String& text)
{
    juce::var result;
    // EXPECT and not ASSERT, which can be used only in functions that return void. The text is
    // added so that a failure shows what was parsed.
    EXPECT_TRUE (parseStrictJson (text, result).wasOk()) << text;
    return result;
}

TEST (CatalogPropertyReaders, TypedReadersTable)
{
    const auto object = parseObject (R"({"i": 3, "f": 1.5, "big": 4294967295, "bigFraction": 4294967295.5, "b": true,
                                         "n": null, "s": "text", "empty": "", "o": {}, "a": []})");
    // A reference into object, which has to stay alive for as long as the readers use it.
    const auto& o = *object.getDynamicObject();
    juce::String error;
    double number = 0;
    std::int64_t integer = 0;
    // 7 lies outside the range of 0 to 1 that the optional readers are given below, so finding it
    // again shows that they left the variable alone.
    float single = 7.0f;
    std::int32_t optionalInteger = 7;
    bool flag = false;
    juce::String text;

    // The upper bound is inclusive: 4294967295 passes at exactly the limit, while the same number
    // plus a half is above it. A double holds both without rounding.
    EXPECT_TRUE (readCatalogNumber (o, "big", number, error, 0, 4294967295.0));
    EXPECT_FALSE (readCatalogNumber (o, "bigFraction", number, error, 0, 4294967295.0));
    EXPECT_EQ (error, "Invalid numeric catalog property: bigFraction");
    EXPECT_FALSE (readCatalogNumber (o, "missing", number, error, 0, 1));
    EXPECT_EQ (error, "Missing numeric catalog property: missing");
    // A boolean does not count as the number 1.
    EXPECT_FALSE (readCatalogNumber (o, "b", number, error, 0, 1));
    EXPECT_EQ (error, "Invalid numeric catalog property: b");
    // Two ways to fail with different messages: 1.5 is within 0 to 2 but not whole, and 3 is whole
    // but out of range.
    EXPECT_FALSE (readCatalogInteger (o, "f", integer, error, 0, 2));
    EXPECT_EQ (error, "Catalog property must be an integer: f");
    EXPECT_FALSE (readCatalogInteger (o, "i", integer, error, 0, 2));
    EXPECT_EQ (error, "Invalid numeric catalog property: i");
    // For an optional number, null is the same as a missing key: the read succeeds and the
    // caller's value stays.
    EXPECT_TRUE (readOptionalCatalogFloat (o, "n", single, error, 0, 1));
    EXPECT_EQ (single, 7.0f);
    EXPECT_TRUE (readOptionalCatalogInteger (o, "missing", optionalInteger, error, 0, 1));
    EXPECT_EQ (optionalInteger, 7);
    // An optional boolean is stricter: null is refused, and only a key that is not there is
    // skipped.
    EXPECT_FALSE (readOptionalCatalogBool (o, "n", flag, error));
    EXPECT_EQ (error, "Missing or invalid boolean catalog property: n");
    EXPECT_TRUE (readOptionalCatalogBool (o, "missing", flag, error));
    EXPECT_FALSE (readCatalogBool (o, "i", flag, error));
    EXPECT_FALSE (readCatalogString (o, "i", text, error, 10));
    EXPECT_EQ (error, "Missing or invalid string catalog property: i");
    // An empty string and one over the limit are both refused; "text" has four characters against
    // a limit of 3.
    EXPECT_FALSE (readCatalogString (o, "empty", text, error, 10));
    EXPECT_EQ (error, "Catalog string is empty or exceeds its limit: empty");
    EXPECT_FALSE (readCatalogString (o, "s", text, error, 3));
    // An array is no object, and below an object is no array. The pointer is null on failure, so
    // callers must test it before use.
    EXPECT_EQ (requireCatalogObject (o, "a", error), nullptr);
    EXPECT_EQ (error, "Missing catalog object: a");
    EXPECT_NE (requireCatalogObject (o, "o", error), nullptr);
    EXPECT_EQ (requireCatalogArray (o, "o", error), nullptr);
    EXPECT_EQ (error, "Missing catalog array: o");

    // The float is stored even when it is then refused.
    EXPECT_FALSE (readCatalogFloat (o, "f", single, error, 0, 1));
    EXPECT_EQ (single, 1.5f);
}

//==============================================================================
juce::String toneText (const ParameterSnapshot& tone) { return juce::JSON::toString (toneToCatalogJson (tone), true); }

juce::var minimalToneJson()
{
    // Goes through text and the strict parser, so the tone has the value types a catalog file
    // would give.
    auto tone = parseObject (toneText (ParameterSnapshot()));

    for (const auto& key : getToneKeys())
        if (key.presence == ToneKeyPresence::optional)
            tone.getDynamicObject()->removeProperty (key.id);

    return tone;
}

TEST (ToneCatalog, TableCoversNinetyEightSnapshotFieldsInAFullReadOrder)
{
    // A set drops repeated positions. 98 different integers with 1 as the lowest and 98 as the
    // highest leave no gap, so the read order has no hole.
    std::set<int> positions;

    for (const auto& key : getToneKeys())
    {
        // A key without a snapshot field would have nowhere to be stored.
        EXPECT_NE (findSnapshotField (key.id), nullptr) << key.id;
        positions.insert (key.readPosition);
    }

    EXPECT_EQ (positions.size(), 98u);
    EXPECT_EQ (*positions.begin(), 1);
    EXPECT_EQ (*positions.rbegin(), 98);
}

TEST (ToneCatalog, RequiredKeysAloneLoadWithDefaultsAndCopiedCurves)
{
    auto json = minimalToneJson();
    // The one curve given; the decay, release and knee curves must take their value from it.
    json.getDynamicObject()->setProperty ("envelopeCurve", 0);

    ParameterSnapshot tone;
    // Set to something other than the expected result beforehand, so that a read which merely left
    // absent keys alone would be noticed.
    tone.envelopeDecayKneeCurve = 1;
    tone.filterEnvelopeEnabled = true;
    const auto result = toneFromCatalogJson (*json.getDynamicObject(), tone);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (tone.envelopeDecayCurve, 0);
    EXPECT_EQ (tone.envelopeReleaseCurve, 0);
    EXPECT_EQ (tone.envelopeDecayKneeCurve, 0);
    // The filter envelope's decay copies its own curve, not the amplitude envelope's.
    EXPECT_EQ (tone.filterEnvelopeDecayCurve, tone.filterEnvelopeCurve);
    EXPECT_FALSE (tone.filterEnvelopeEnabled);
    EXPECT_EQ (tone.envelopeReleaseTiming, 0);
    EXPECT_EQ (tone.reverbDryWet, ParameterSnapshot().reverbDryWet);
}

TEST (ToneCatalog, WriterConversions)
{
    ParameterSnapshot tone;
    // The three curvatures of -1 do not reach the catalog as they are. The attack is written with
    // the envelope's curvature of 5, the release and the filter attack as 0.
    tone.ampAttackCurvature = -1.0f;
    tone.envelopeCurve = 1;
    tone.envelopeCurvature = 5.0f;
    tone.ampReleaseCurvature = -1.0f;
    // Timing 1 is stored as 2, because the catalog's numbers above 0 are one higher than the
    // snapshot's.
    tone.envelopeReleaseTiming = 1;
    tone.filterAttackCurvature = -1.0f;
    tone.filterEnvelopeCurve = 0;
    // Mode 4 has no place in a written catalog: it comes out as mode 1 with a FIR order of 3,
    // replacing the order of 0 set below.
    tone.sampleInterpolationMode = 4;
    tone.sampleFirOrder = 0;
    // A half is rounded up, so 22050.5 is written as 22051.
    tone.reducerSampleRateHz = 22050.5f;
    const auto json = toneToCatalogJson (tone);

    EXPECT_EQ ((double) json["ampAttackCurvature"], 5.0);
    EXPECT_EQ ((double) json["ampReleaseCurvature"], 0.0);
    EXPECT_EQ ((double) json["filterAttackCurvature"], 0.0);
    EXPECT_EQ ((int) json["envelopeReleaseTiming"], 2);
    EXPECT_EQ ((int) json["sampleInterpolationMode"], 1);
    EXPECT_EQ ((int) json["sampleFirOrder"], 3);
    EXPECT_EQ ((double) json["reducerSampleRateHz"], 22051.0);

    ParameterSnapshot readBack;
    ASSERT_TRUE (toneFromCatalogJson (*json.getDynamicObject(), readBack).wasOk());
    // The trip back does not restore the -1, since the written 5 is now an ordinary value; the
    // timing does return to 1.
    EXPECT_EQ (readBack.ampAttackCurvature, 5.0f);
    EXPECT_EQ (readBack.envelopeReleaseTiming, 1);
}

struct ToneReadCase
{
    const char* name;
    const char* key;
    // Set over whatever the minimal tone holds, or added when the key is absent there.
    juce::var value;
    const char* message; // empty: succeeds
    // Looks at the loaded tone; left empty when the message says enough.
    std::function<void (const ParameterSnapshot&)> check;
};

class ToneReads : public testing::TestWithParam<ToneReadCase>
{
};

TEST_P (ToneReads, Table)
{
    // Starts from the smallest tone that loads, so the key under test is the one thing that can
    // make it fail.
    auto json = minimalToneJson();
    json.getDynamicObject()->setProperty (GetParam().key, GetParam().value);
    ParameterSnapshot tone;
    const auto result = toneFromCatalogJson (*json.getDynamicObject(), tone);
    EXPECT_EQ (result.getErrorMessage(), GetParam().message);

    // An empty std::function tests as false and must not be called, so rows with {} end at the
    // message.
    if (result.wasOk() && GetParam().check)
        GetParam().check (tone);
}

// The switch takes a boolean or exactly 0 or 1, and refuses a half, text and null. The legacy
// depth turns into that switch, 10 for on and 0 for off, and other depths are refused because they
// have no equivalent. Stored release timings 0, 2 and 3 load as 0, 1 and 2, and 4 is out of range.
INSTANTIATE_TEST_SUITE_P (
    Keys,
    ToneReads,
    testing::Values (
        ToneReadCase{ "SwitchTrue",
                      "filterEnvelopeEnabled",
                      true,
                      "",
                      [] (auto& t) { EXPECT_TRUE (t.filterEnvelopeEnabled); } },
        ToneReadCase{ "SwitchOne",
                      "filterEnvelopeEnabled",
                      1,
                      "",
                      [] (auto& t) { EXPECT_TRUE (t.filterEnvelopeEnabled); } },
        ToneReadCase{ "SwitchZero",
                      "filterEnvelopeEnabled",
                      0.0,
                      "",
                      [] (auto& t) { EXPECT_FALSE (t.filterEnvelopeEnabled); } },
        ToneReadCase{ "SwitchHalf", "filterEnvelopeEnabled", 0.5, "Invalid filter envelope switch", {} },
        ToneReadCase{ "SwitchText", "filterEnvelopeEnabled", "1", "Invalid filter envelope switch", {} },
        ToneReadCase{ "SwitchNull", "filterEnvelopeEnabled", juce::var(), "Invalid filter envelope switch", {} },
        ToneReadCase{ "LegacyTen",
                      "filterEnvelopeAmountOctaves",
                      10,
                      "",
                      [] (auto& t) { EXPECT_TRUE (t.filterEnvelopeEnabled); } },
        ToneReadCase{ "LegacyZero",
                      "filterEnvelopeAmountOctaves",
                      0,
                      "",
                      [] (auto& t) { EXPECT_FALSE (t.filterEnvelopeEnabled); } },
        ToneReadCase{
            "LegacyFive",
            "filterEnvelopeAmountOctaves",
            5,
            "Legacy filter envelope depth is neither 0 nor 10. Keep the original file and use the previous editor; fixed-depth conversion would change its sound.",
            {} },
        ToneReadCase{ "LegacyText", "filterEnvelopeAmountOctaves", "x", "Invalid legacy filter envelope depth", {} },
        ToneReadCase{ "ReleaseTimingZero",
                      "envelopeReleaseTiming",
                      0,
                      "",
                      [] (auto& t) { EXPECT_EQ (t.envelopeReleaseTiming, 0); } },
        ToneReadCase{ "ReleaseTimingTwo",
                      "envelopeReleaseTiming",
                      2,
                      "",
                      [] (auto& t) { EXPECT_EQ (t.envelopeReleaseTiming, 1); } },
        ToneReadCase{ "ReleaseTimingThree",
                      "envelopeReleaseTiming",
                      3,
                      "",
                      [] (auto& t) { EXPECT_EQ (t.envelopeReleaseTiming, 2); } },
        ToneReadCase{ "ReleaseTimingFour",
                      "envelopeReleaseTiming",
                      4,
                      "Invalid numeric catalog property: envelopeReleaseTiming",
                      {} },
        ToneReadCase{ "LegacyInterpolation",
                      "sampleInterpolationMode",
                      4,
                      "",
                      [] (auto& t)
                      {
                          // One stored number sets two fields: the mode becomes 1 and the filter
                          // order 3, the same pair the writer produces for mode 4.
                          EXPECT_EQ (t.sampleInterpolationMode, 1);
                          EXPECT_EQ (t.sampleFirOrder, 3);
                      } },
        ToneReadCase{ "ReducerRateRounded",
                      "reducerSampleRateHz",
                      22050.5,
                      "",
                      [] (auto& t) { EXPECT_EQ (t.reducerSampleRateHz, 22051.0f); } },
        ToneReadCase{ "NullOptionalNumberIsAbsent",
                      "reverbDryWet",
                      juce::var(),
                      "",
                      [] (auto& t) { EXPECT_EQ (t.reverbDryWet, ParameterSnapshot().reverbDryWet); } },
        ToneReadCase{ "NullOptionalBoolFails",
                      "reverbEnabled",
                      juce::var(),
                      "Missing or invalid boolean catalog property: reverbEnabled",
                      {} },
        ToneReadCase{ "BoolForNumber", "masterGainDb", true, "Invalid numeric catalog property: masterGainDb", {} },
        ToneReadCase{ "NumberForBool",
                      "reducerEnabled",
                      1,
                      "Missing or invalid boolean catalog property: reducerEnabled",
                      {} },
        ToneReadCase{ "LowestLfoRate", "lfoRateHz", 0.01, "", {} },
        ToneReadCase{ "FractionalPolyphony", "polyphony", 2.5, "Catalog property must be an integer: polyphony", {} }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ToneCatalog, TheKeyReadFirstDecidesTheMessage)
{
    // Three values are wrong at once, and they are set in the reverse of their read order. The
    // error names filterType, at position 54, so neither the order in the JSON nor the last
    // failure decides.
    auto json = minimalToneJson();
    json.getDynamicObject()->setProperty ("saturationMix", 5); // read 97
    json.getDynamicObject()->setProperty ("reverbDryWet", 5); // read 70
    json.getDynamicObject()->setProperty ("filterType", 9); // read 54
    ParameterSnapshot tone;
    EXPECT_EQ (toneFromCatalogJson (*json.getDynamicObject(), tone).getErrorMessage(),
               "Invalid numeric catalog property: filterType");
}

TEST (ToneCatalog, ValidateToneAllowsUnsetCurvaturesButNotOutOfRange)
{
    ParameterSnapshot tone;
    EXPECT_TRUE (validateTone (tone).wasOk());
    // One above 2, the highest timing that a catalog can load.
    tone.envelopeReleaseTiming = 3;
    EXPECT_EQ (validateTone (tone).getErrorMessage(), "Tone parameter is non-finite or outside its supported range");
    // Clears the bad timing, so that the next refusal can come only from sustain.
    tone = {};
    // NaN compares false with both ends of a range, so it passes a check that merely asks whether
    // a value is too low or too high.
    tone.sustain = std::nanf ("");
    EXPECT_FALSE (validateTone (tone).wasOk());
}

//==============================================================================
struct CatalogCase
{
    const char* name;
    // The part of the reference catalog to replace, and below it the replacement.
    const char* from;
    const char* to;
    const char* message;
};

class CatalogParseFailures : public testing::TestWithParam<CatalogCase>
{
};

std::uint64_t referencePayloadSize()
{
    // Filled by the call but not needed here; the total length is what the parser compares with
    // the sample records.
    std::vector<std::uint64_t> sizes;
    return referencePlainPayload (sizes).size();
}

// Parses into a tone and a catalog that are then dropped, for tests that need just the result. The
// default budget of 1 GiB is large enough that the memory limit stays out of the way unless a test
// sets one.
juce::Result parseText (const juce::String& text, std::uint64_t payloadSize, std::uint64_t budget = 1ull << 30)
{
    ParameterSnapshot tone;
    ParsedSampleBankCatalog parsed;
    return parseSampleBankCatalog (
        text.toRawUTF8(), text.getNumBytesAsUTF8(), payloadSize, budget, nullptr, tone, parsed);
}

TEST_P (CatalogParseFailures, Table)
{
    const juce::String original (ewmcReference::catalogue);
    const auto text = original.replace (GetParam().from, GetParam().to);
    // A pattern that no longer occurs in the reference would leave the text as it was, and the
    // test would then run on the unchanged catalog.
    ASSERT_NE (text, original) << "the case does not apply";
    // The payload size stays that of the reference, so an edited offset or byte count disagrees
    // with it.
    EXPECT_EQ (parseText (text, referencePayloadSize()).getErrorMessage(), GetParam().message);
}

// The edits keep the text valid JSON, apart from NotJson with its doubled comma. A key is made
// missing by renaming it, as with "samples" to "s". To swap a value for another type, the new one
// goes in under the key and the old one moves to "x", as in ToneArray and CrcFraction. Gap moves a
// sample from offset 10 to 11 and so leaves one byte that no record owns.
INSTANTIATE_TEST_SUITE_P (
    Texts,
    CatalogParseFailures,
    testing::Values (
        CatalogCase{ "NotJson",
                     "\"schemaVersion\":2,",
                     "\"schemaVersion\":2,,",
                     "WMC/EWMC catalog is not a JSON object" },
        CatalogCase{ "SchemaThree",
                     "\"schemaVersion\":2",
                     "\"schemaVersion\":3",
                     "Invalid numeric catalog property: schemaVersion" },
        CatalogCase{ "SchemaFraction",
                     "\"schemaVersion\":2",
                     "\"schemaVersion\":1.5",
                     "Catalog property must be an integer: schemaVersion" },
        CatalogCase{ "Encoding", "modular-dpcm-le-v1", "modular-dpcm-le-v2", "Unsupported WMC/EWMC payload encoding" },
        CatalogCase{ "EncodingMissingBeatsSchemaCheck",
                     "\"payloadEncoding\"",
                     "\"encoding\"",
                     "Missing or invalid string catalog property: payloadEncoding" },
        CatalogCase{ "EmptyBankId",
                     "\"reference.bank\"",
                     "\"\"",
                     "Catalog string is empty or exceeds its limit: bankId" },
        CatalogCase{ "KeyResponseArray",
                     "{\"lowKeyDbPerOctave\":1.5,\"referenceMidi\":60,\"highPassHz\":20.0}",
                     "[]",
                     "Invalid sample-group key response" },
        CatalogCase{ "KeyResponseRange",
                     "\"lowKeyDbPerOctave\":1.5",
                     "\"lowKeyDbPerOctave\":25",
                     "Key response outside range" },
        CatalogCase{ "KeyResponseReference",
                     "\"referenceMidi\":60",
                     "\"referenceMidi\":60.5",
                     "Invalid key-response reference" },
        CatalogCase{ "KeyResponseText",
                     "\"referenceMidi\":60",
                     "\"referenceMidi\":\"60\"",
                     "Invalid key-response value" },
        CatalogCase{ "ToneArray", "\"tone\":{", "\"tone\":[],\"x\":{", "Missing catalog object: tone" },
        CatalogCase{ "BothArraysMissingNamesRegions", "\"samples\":", "\"s\":", "Missing catalog array: samples" },
        CatalogCase{ "RegionsMissing", "\"regions\":", "\"r\":", "Missing catalog array: regions" },
        CatalogCase{ "SampleNotObject", "\"samples\":[{", "\"samples\":[1,{", "samples must contain JSON objects" },
        CatalogCase{ "BitDepth",
                     "\"storageBitDepth\":8",
                     "\"storageBitDepth\":12",
                     "storageBitDepth must be 8, 16, 24, or 32" },
        CatalogCase{ "CrcFraction", "\"plainCrc32\":", "\"plainCrc32\":0.5,\"x\":", "plainCrc32 must be an integer" },
        CatalogCase{ "LoopBeyondFrames",
                     "\"endFrame\":9",
                     "\"endFrame\":11",
                     "Invalid numeric catalog property: endFrame" },
        CatalogCase{ "RateMode", "\"mode\":\"multiplier\"", "\"mode\":\"ratio\"", "Unknown rate segment mode" },
        CatalogCase{ "RateSegmentNotObject",
                     "\"rateSegments\":[{\"storedStartFrame\":0.0,\"storedEndFrame\":3.0",
                     "\"rateSegments\":[[],{\"storedStartFrame\":0.0,\"storedEndFrame\":3.0",
                     "rateSegments must contain JSON objects" },
        CatalogCase{ "Gap",
                     "\"payloadOffset\":10",
                     "\"payloadOffset\":11",
                     "Sample payload layout or decoded size is invalid" },
        CatalogCase{ "WrongPayloadBytes",
                     "\"payloadBytes\":10",
                     "\"payloadBytes\":11",
                     "Sample payload layout or decoded size is invalid" },
        CatalogCase{ "ReleaseIndexBeyondSamples",
                     "\"releaseSampleIndex\":-1",
                     "\"releaseSampleIndex\":4",
                     "Invalid numeric catalog property: releaseSampleIndex" },
        CatalogCase{ "RegionNotObject", "\"regions\":[{", "\"regions\":[null,{", "regions must contain JSON objects" },
        CatalogCase{ "MultiplierRange",
                     "\"filterCutoffMultiplier\":2.0",
                     "\"filterCutoffMultiplier\":17",
                     "Invalid numeric catalog property: filterCutoffMultiplier" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (SampleBankCatalog, SampleCountAndCoverage)
{
    const juce::String original (ewmcReference::catalogue);
    // Cuts out everything from the samples key up to the comma before the regions and puts an
    // empty array there, which leaves the regions pointing at samples that are gone. The count is
    // refused before that matters.
    const auto noSamples = original.replace (original.fromFirstOccurrenceOf ("\"samples\":[", true, false)
                                                 .upToFirstOccurrenceOf (",\"regions\"", false, false),
                                             "\"samples\":[]");
    EXPECT_EQ (parseText (noSamples, 0).getErrorMessage(), "WMC/EWMC catalog has an invalid sample or region count");
    // One byte too many leaves a byte after the last record; one too few makes a record reach past
    // the end. The first shows up once the records are done, the second while they are laid out,
    // hence the two messages.
    EXPECT_EQ (parseText (original, referencePayloadSize() + 1).getErrorMessage(),
               "Sample records do not cover the payload exactly");
    EXPECT_EQ (parseText (original, referencePayloadSize() - 1).getErrorMessage(),
               "Sample payload layout or decoded size is invalid");
}

TEST (SampleBankCatalog, ReleaseSampleIndexLoadsAsNone)
{
    const auto text =
        juce::String (ewmcReference::catalogue).replace ("\"releaseSampleIndex\":-1", "\"releaseSampleIndex\":3");
    ParameterSnapshot tone;
    ParsedSampleBankCatalog parsed;
    ASSERT_TRUE (
        parseSampleBankCatalog (
            text.toRawUTF8(), text.getNumBytesAsUTF8(), referencePayloadSize(), 1ull << 30, nullptr, tone, parsed)
            .wasOk());
    // The index from the file is not kept: the region loads with -1, the same value the unedited
    // catalog states.
    EXPECT_EQ (parsed.regions[0].releaseSampleIndex, -1);
}

TEST (SampleBankCatalog, BudgetChargedExactly)
{
    // One stereo sample of 5 frames, one region, no rate segments.
    const auto text =
        juce::String (
            R"({"schemaVersion":1,"payloadEncoding":"modular-dpcm-le-v1","bankId":"b","displayName":"B","tone":TONE,
        "samples":[{"id":"s","sourceSampleRate":44100,"storageBitDepth":16,"numChannels":2,"frameCount":5,"rootMidiNote":60,
                    "payloadOffset":0,"payloadBytes":20,"plainCrc32":0,"loop":{"enabled":false,"startFrame":0,"endFrame":0,"crossfadeFrames":0},
                    "rateSegments":[]}],
        "regions":[{"keyLow":0,"keyHigh":127,"velocityLow":1,"velocityHigh":127,"sampleIndex":0,"releaseSampleIndex":-1,
                    "coarseTuneSemitones":0,"tuneCents":0,"gainDb":0}]})")
            .replace ("TONE", juce::JSON::toString (minimalToneJson(), true));
    // The three record sizes plus the decoded sound: 4 bytes for each of 5 frames in 2 channels,
    // so 40. The charge is for the decoded size and not for the 20 bytes that the same frames take
    // in the payload at 16 bits.
    const auto exact = catalogBankRecordBytes + catalogSampleRecordBytes + catalogRegionRecordBytes + 4 * 5 * 2;
    EXPECT_TRUE (parseText (text, 20, exact).wasOk());
    // A single byte short is enough to fail, and it is the sound that no longer fits, since the
    // records were charged first.
    EXPECT_EQ (parseText (text, 20, exact - 1).getErrorMessage(), "Decoded PCM exceeds the configured memory budget");
    // With room for the bank record alone, the sample and region records already go over, so the
    // message speaks of metadata.
    EXPECT_EQ (parseText (text, 20, catalogBankRecordBytes).getErrorMessage(),
               "Decoded bank metadata exceeds the configured memory budget");
}
} // namespace
} // namespace zep::test
