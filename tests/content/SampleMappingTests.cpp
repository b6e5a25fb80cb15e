/*
 * Checks how a sample mapping is read from JSON, written back and validated. Reading and
 * validating are kept apart: the reader turns many odd values into a mapping, and the validator
 * then decides whether that mapping is usable. Several tests start from one well-filled mapping,
 * so that rounding, lost signs and leftovers of earlier content show up. A table of JSON texts
 * gives the message expected from the reader, the one expected from the validator and, where
 * useful, a look at the mapping that came out. The last tests cover size limits and build mappings
 * directly where the reader is not needed or would refuse them first.
 */
#include "content/SampleMapping.h"
#include "content/StrictJson.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace zep
{
namespace
{
// Uses EXPECT rather than ASSERT because a function that returns a value cannot hold a fatal
// assertion. A text that does not parse therefore fails the test, prints itself, and the caller
// goes on with whatever the parser left in the result.
juce::var json (const juce::String& text)
{
    juce::var result;
    EXPECT_TRUE (parseStrictJson (text, result).wasOk()) << text;
    return result;
}

// Everything but the id keeps its default. Such a region has to be valid, because validMapping
// uses one as its second region and must pass validation.
SampleMappingRegion namedRegion (const juce::String& id)
{
    SampleMappingRegion region;
    region.encryptedObjectId = id;
    return region;
}

// The values are picked to be easily damaged on the way through JSON: an id outside ASCII, 0.1f,
// which has no exact binary form, and negative zeros. The loop from 100 to 102 is two frames long,
// the shortest that the table below accepts. Tests that need something invalid change one field of
// this mapping.
SampleMappingConfiguration validMapping()
{
    SampleMappingConfiguration mapping;
    mapping.encryptedBankId = "factory.bank";
    mapping.amplitudeEnvelopeModel = AmplitudeEnvelopeModel::bf528a;
    mapping.keyResponse = { 1.5f, 48, -0.0f };
    SampleMappingRegion region;
    region.encryptedObjectId = juce::String::fromUTF8 ("key-\xe4\xb8\xad");
    region.keyLow = 10;
    region.keyHigh = 20;
    region.tuneCents = 0.1f;
    region.gainDb = -0.0f;
    region.loopEnabled = true;
    region.loopStartFrame = 100;
    region.loopEndFrame = 102;
    region.filterResonanceMultiplier = 16.0f;
    mapping.regions = { region, namedRegion ("second") };
    return mapping;
}

TEST (SampleMapping, WriteThenReadGivesAnEqualMappingToTheBit)
{
    const auto original = validMapping();
    // The round trip has to start from a mapping the validator accepts, otherwise equality
    // afterwards would say nothing about usable data.
    ASSERT_TRUE (validateSampleMapping (original).wasOk());

    // Through text as well, as the host state and project catalogues keep it.
    const auto text = juce::JSON::toString (sampleMappingToJson (original), true, 15);
    SampleMappingConfiguration readBack;
    ASSERT_TRUE (sampleMappingFromJson (json (text), readBack).wasOk());
    EXPECT_EQ (readBack, original);
    // Negative zero compares equal to positive zero as a float, so an ordinary comparison would
    // not notice a lost sign. The sign bit is looked at directly.
    EXPECT_TRUE (std::signbit (readBack.regions[0].gainDb));
    // As a double, 0.1f is about 0.10000000149. The fifteen decimals asked for above keep enough
    // of it to round back to the same float.
    EXPECT_EQ (readBack.regions[0].tuneCents, 0.1f);
}

TEST (SampleMapping, WriterOmitsTheStandardModelAndEmptiesReleaseIds)
{
    auto mapping = validMapping();
    // The standard model is expressed by leaving the member out. The reader refuses the word
    // "standard" as an unknown model, as the ModelStandard row shows, so writing it would produce
    // a mapping that cannot be read again.
    mapping.amplitudeEnvelopeModel = AmplitudeEnvelopeModel::standard;
    mapping.regions[0].releaseObjectId = "release";
    const auto written = sampleMappingToJson (mapping);
    EXPECT_FALSE (written.getDynamicObject()->hasProperty ("amplitudeEnvelopeModel"));
    // A missing member would also give an empty text here, so this line alone does not show that
    // the member was written. The member count below does that part.
    EXPECT_EQ (written["regions"][0]["releaseObjectId"].toString(), "");
    // Pins the number of members in a written region, including the emptied release id. Adding or
    // removing one in the writer means changing this number too.
    EXPECT_EQ (written["regions"][0].getDynamicObject()->getProperties().size(), 25);

    SampleMappingConfiguration readBack;
    ASSERT_TRUE (sampleMappingFromJson (written, readBack).wasOk());
    EXPECT_EQ (readBack.regions[0].releaseObjectId, "");
}

// One row of the table. When readMessage is not empty the test stops after the read, so
// validateMessage and check have no effect in that row.
struct ReadCase
{
    const char* name;
    juce::String text;
    const char* readMessage; // empty: reads
    const char* validateMessage; // empty: valid (only when it reads)
    // Runs after validation even when the validator refused the mapping, which lets rows look at
    // the extreme values that bad numbers turn into.
    std::function<void (const SampleMappingConfiguration&)> check;
};

class SampleMappingReads : public testing::TestWithParam<ReadCase>
{
};

// Reads into a mapping that is already filled instead of a fresh one. A successful read then has
// to replace the old content, and a failed one has to leave it alone.
TEST_P (SampleMappingReads, Table)
{
    auto mapping = validMapping();
    const auto before = mapping;
    const auto read = sampleMappingFromJson (json (GetParam().text), mapping);
    // A successful juce::Result carries an empty message, so one comparison covers both outcomes.
    EXPECT_EQ (read.getErrorMessage(), GetParam().readMessage);

    if (read.failed())
    {
        // The reader must not leave a half-read mapping behind: after a failure the target still
        // equals what it held before the call.
        EXPECT_EQ (mapping, before);
        return;
    }

    EXPECT_EQ (validateSampleMapping (mapping).getErrorMessage(), GetParam().validateMessage);

    // Calling an empty std::function throws, so rows that give {} for the check are skipped here.
    if (GetParam().check)
        GetParam().check (mapping);
}

// Puts the given members behind a fixed object id in a single region. The comma after the id is
// part of the fixed text, so at least one member has to be passed or the result is not valid JSON.
const auto region = [] (const char* members)
{ return juce::String (R"({"encryptedBankId":"b","regions":[{"encryptedObjectId":"s",)") + members + "}]}"; };

// Numbers the reader cannot use as a key become extreme values that the validator then refuses:
// 1.5 and "abc" end as 2147483647, -1e12 as the lowest int, while the text "12" reads as 12. An
// object or array in place of a plain value fails the read itself. The row names become test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Texts,
    SampleMappingReads,
    testing::Values (
        ReadCase{ "EmptyObject",
                  "{}",
                  "",
                  "sampleMapping.encryptedBankId is required",
                  [] (auto& m)
                  {
                      // The target held two regions and the bf528a model before the read, so these
                      // defaults show that absent members are reset and not kept.
                      EXPECT_TRUE (m.regions.empty());
                      EXPECT_EQ (m.keyResponse.referenceMidi, 60);
                      EXPECT_EQ (m.amplitudeEnvelopeModel, AmplitudeEnvelopeModel::standard);
                  } },
        ReadCase{ "NotAnObject", "[]", "Sample mapping JSON must be an object", "", {} },
        ReadCase{ "BankWithoutRegions", R"({"encryptedBankId":"b"})", "", "", {} },
        ReadCase{ "ModelStandard",
                  R"({"encryptedBankId":"b","amplitudeEnvelopeModel":"standard"})",
                  "Unknown amplitude envelope model",
                  "",
                  {} },
        ReadCase{ "ModelEmpty",
                  R"({"encryptedBankId":"b","amplitudeEnvelopeModel":""})",
                  "Unknown amplitude envelope model",
                  "",
                  {} },
        ReadCase{ "ModelUpperCase",
                  R"({"encryptedBankId":"b","amplitudeEnvelopeModel":"BF528A"})",
                  "Unknown amplitude envelope model",
                  "",
                  {} },
        ReadCase{ "ModelNull",
                  R"({"encryptedBankId":"b","amplitudeEnvelopeModel":null})",
                  "Unknown amplitude envelope model",
                  "",
                  {} },
        ReadCase{ "ModelBf528a",
                  R"({"encryptedBankId":"b","amplitudeEnvelopeModel":"bf528a"})",
                  "",
                  "",
                  [] (auto& m) { EXPECT_EQ (m.amplitudeEnvelopeModel, AmplitudeEnvelopeModel::bf528a); } },
        ReadCase{ "NullKeyResponse",
                  R"({"encryptedBankId":"b","keyResponse":null})",
                  "",
                  "",
                  [] (auto& m) { EXPECT_EQ (m.keyResponse.referenceMidi, 60); } },
        ReadCase{ "KeyResponseText",
                  R"({"encryptedBankId":"b","keyResponse":"x"})",
                  "Invalid sample-group key response",
                  "",
                  {} },
        ReadCase{ "RegionsNumber",
                  R"({"encryptedBankId":"b","regions":5})",
                  "",
                  "",
                  [] (auto& m) { EXPECT_TRUE (m.regions.empty()); } },
        ReadCase{ "RegionsNull",
                  R"({"encryptedBankId":"b","regions":null})",
                  "",
                  "",
                  [] (auto& m) { EXPECT_TRUE (m.regions.empty()); } },
        ReadCase{ "RegionNotObject",
                  R"({"encryptedBankId":"b","regions":[1]})",
                  "sampleMapping.regions must contain objects",
                  "",
                  {} },
        ReadCase{ "FractionalKey",
                  region (R"("keyLow":1.5)"),
                  "",
                  "sampleMapping contains an invalid region",
                  [] (auto& m) { EXPECT_EQ (m.regions[0].keyLow, 2147483647); } },
        ReadCase{ "NegativeHugeKey",
                  region (R"("keyLow":-1e12)"),
                  "",
                  "sampleMapping contains an invalid region",
                  [] (auto& m) { EXPECT_EQ (m.regions[0].keyLow, -2147483647 - 1); } },
        ReadCase{ "KeyAsText",
                  region (R"("keyLow":"12")"),
                  "",
                  "",
                  [] (auto& m) { EXPECT_EQ (m.regions[0].keyLow, 12); } },
        ReadCase{ "KeyAsNonNumericText",
                  region (R"("keyLow":"abc")"),
                  "",
                  "sampleMapping contains an invalid region",
                  [] (auto& m) { EXPECT_EQ (m.regions[0].keyLow, 2147483647); } },
        ReadCase{ "GainAsText",
                  region (R"("gainDb":"-3.5")"),
                  "",
                  "",
                  [] (auto& m) { EXPECT_EQ (m.regions[0].gainDb, -3.5f); } },
        ReadCase{ "GainBeyondFloatRange",
                  region (R"("gainDb":-1e40)"),
                  "",
                  "sampleMapping contains an invalid region",
                  [] (auto& m) { EXPECT_EQ (m.regions[0].gainDb, -std::numeric_limits<float>::infinity()); } },
        ReadCase{ "ReleaseIdNotRead",
                  region (R"("releaseObjectId":"r")"),
                  "",
                  "",
                  [] (auto& m) { EXPECT_EQ (m.regions[0].releaseObjectId, ""); } },
        ReadCase{ "NumberAsId",
                  R"({"encryptedBankId":42})",
                  "",
                  "",
                  [] (auto& m) { EXPECT_EQ (m.encryptedBankId, "42"); } },
        ReadCase{ "ObjectAsBankId",
                  R"({"encryptedBankId":{}})",
                  "JSON object or array where a value is expected: encryptedBankId",
                  "",
                  {} },
        ReadCase{ "ArrayAsObjectId",
                  R"({"encryptedBankId":"b","regions":[{"encryptedObjectId":[]}]})",
                  "JSON object or array where a value is expected: encryptedObjectId",
                  "",
                  {} },
        ReadCase{ "ObjectAsKey",
                  region (R"("keyLow":{})"),
                  "JSON object or array where a value is expected: keyLow",
                  "",
                  {} },
        ReadCase{ "ArrayAsLoopSwitch",
                  region (R"("loopEnabled":[])"),
                  "JSON object or array where a value is expected: loopEnabled",
                  "",
                  {} },
        ReadCase{ "VelocityZero", region (R"("velocityLow":0)"), "", "sampleMapping contains an invalid region", {} },
        ReadCase{ "SingleCell", region (R"("keyLow":5,"keyHigh":5,"velocityLow":9,"velocityHigh":9)"), "", "", {} },
        ReadCase{ "LoopOfOneFrame",
                  region (R"("loopEnabled":true,"loopStartFrame":100,"loopEndFrame":101)"),
                  "",
                  "sampleMapping contains an invalid region",
                  {} },
        ReadCase{ "LoopOfTwoFrames",
                  region (R"("loopEnabled":true,"loopStartFrame":100,"loopEndFrame":102)"),
                  "",
                  "",
                  {} },
        ReadCase{ "CrossfadeTooLong",
                  region (R"("loopEnabled":true,"loopStartFrame":100,"loopEndFrame":102,"loopCrossfadeFrames":1)"),
                  "",
                  "sampleMapping contains an invalid region",
                  {} },
        ReadCase{ "DisabledLoopBackwards", region (R"("loopStartFrame":900,"loopEndFrame":3)"), "", "", {} },
        ReadCase{ "BlankBankId", R"({"encryptedBankId":"   "})", "", "sampleMapping.encryptedBankId is required", {} }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (SampleMapping, RegionCountLimits)
{
    // The last accepted count and the first refused one. The reader and the validator check the
    // limit separately and word their messages differently.
    for (const int count : { 4096, 4097 })
    {
        juce::Array<juce::var> regions;

        // Empty objects are enough, because reading does not ask for an object id. Whether a
        // region has one is left to the validator, which is not called in this loop.
        for (int i = 0; i < count; ++i)
            regions.add (new juce::DynamicObject());

        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
        object->setProperty ("encryptedBankId", "b");
        object->setProperty ("regions", regions);
        SampleMappingConfiguration mapping;
        const auto result = sampleMappingFromJson (juce::var (object.get()), mapping);
        EXPECT_EQ (result.getErrorMessage(), count == 4096 ? "" : "Sample mapping contains too many regions");
    }

    SampleMappingConfiguration tooMany;
    tooMany.encryptedBankId = "b";
    // Filled directly, since the reader would refuse 4,097 regions before the validator could see
    // them.
    tooMany.regions.resize (4097, namedRegion ("s"));
    EXPECT_EQ (validateSampleMapping (tooMany).getErrorMessage(), "sampleMapping contains too many regions");
}

TEST (SampleMapping, IdLengthsCountCodePoints)
{
    // One character of three UTF-8 bytes. 256 of them take 768 bytes and still pass, so the limit
    // counts characters. The 257th is refused with the same message as a missing id.
    const auto character = juce::String::fromUTF8 ("\xe4\xb8\xad");
    SampleMappingConfiguration mapping;
    mapping.encryptedBankId = juce::String::repeatedString (character, 256);
    EXPECT_TRUE (validateSampleMapping (mapping).wasOk());
    mapping.encryptedBankId += character;
    EXPECT_EQ (validateSampleMapping (mapping).getErrorMessage(), "sampleMapping.encryptedBankId is required");
}

TEST (SampleMapping, KeyResponseOutOfRangeFailsValidation)
{
    auto mapping = validMapping();
    // Everything else in the mapping stays valid, so the refusal comes from this field. The
    // message is the one the reader gives for a key response that is not an object.
    mapping.keyResponse.highPassHz = 2000.5f;
    EXPECT_EQ (validateSampleMapping (mapping).getErrorMessage(), "Invalid sample-group key response");
}
} // namespace
} // namespace zep
