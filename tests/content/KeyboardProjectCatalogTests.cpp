/*
 * Runs the catalogue of a project container through its syntax pre-check, its typed member
 * readers, the full catalogue reader and the JSON writer. The reading tests take one valid
 * container, unpack it, change the catalogue as a JSON tree or as raw text, and reassemble it
 * before reading, so that a refusal comes from the catalogue and not from a stale size or
 * checksum. Results are judged by their error text, where an empty message means success. Reads of
 * older catalogues also check what is derived or migrated on the way, using the whole-project
 * reader as well.
 */
#include "content/KeyboardProjectCodec.h"
#include "fixtures/ProjectFixtures.h"
#include "fixtures/RecipeFixtures.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
using namespace zep;
using zep::test::ContainerSections;

// Gives a reference into the object's own property set, so that assigning to the result edits the
// tree in place. The object must hold the member already, because an unknown name gives a null
// pointer that is dereferenced here; setMember is the one to use for adding. Adding or removing
// members can move the stored values, so the reference should not be kept across such a change.
juce::var& member (juce::var& object, const char* name)
{
    return *object.getDynamicObject()->getProperties().getVarPointer (name);
}

// Refers to the element inside the array and not to a copy, which is what lets a case replace a
// whole element, as in at (...) = 3. The value must hold an array and the index must be within it.
juce::var& at (juce::var& array, int index) { return array.getArray()->getReference (index); }

// Removing a name that is not present changes nothing, so a misspelt name would leave the
// catalogue valid and show up as a case that reads without its expected message.
void removeMember (juce::var& object, const char* name) { object.getDynamicObject()->removeProperty (name); }

// Replaces the member, or adds it when the object lacks it. Cases rely on both: schemaVersion is
// overwritten, while futureMember is new.
void setMember (juce::var& object, const char* name, const juce::var& value)
{
    object.getDynamicObject()->setProperty (name, value);
}

const juce::MemoryBlock& smallContainer()
{
    // The static is filled on first use and then shared by the tests in this program, which saves
    // writing the project again for each case. It is handed out as const, so edits go through a
    // ContainerSections object.
    static const auto block = test::writeProject (test::makeSmallProject());
    return block;
}

/** The small container with its catalogue edited; sizes and CRCs are made right again. */
juce::MemoryBlock withCatalog (const std::function<void (juce::var&)>& edit, int minorVersion = 2)
{
    ContainerSections sections (smallContainer());
    // The parsed tree is edited where it stands and then turned back into the catalogue section.
    // Nothing edited in root reaches the container until setCatalog is called, so that call has to
    // follow the edit.
    auto root = sections.parseCatalog();
    edit (root);
    sections.setCatalog (root);
    // Set on every call, so the container carries version 2 unless a test asks for another one.
    // The number matters to the reader: without sampleGroups, version 0 is accepted while 1 and 2
    // are refused.
    sections.minorVersion = minorVersion;
    return sections.assemble();
}

// Puts the text in as it stands, without a trip through a JSON tree. That is the only way here to
// give the reader a trailing comma or an invalid UTF-8 byte, which a parsed and rewritten tree
// could not carry.
juce::MemoryBlock withCatalogText (const std::string& text)
{
    ContainerSections sections (smallContainer());
    sections.catalog = text;
    return sections.assemble();
}

// A successful juce::Result has an empty message, so one string tells both outcomes apart and
// callers compare with "" for success. The catalogue that was read is dropped.
juce::String readCatalogMessage (const juce::MemoryBlock& block, const KeyboardProjectReadLimits& limits = {})
{
    KeyboardProjectCatalog catalog;
    return KeyboardProjectCodec::readCatalogFromData (block.getData(), block.getSize(), catalog, limits)
        .getErrorMessage();
}

//==============================================================================
TEST (KeyboardProjectCatalogSyntax, PreCheckRefusesWhatTheParserWouldMisread)
{
    struct Case
    {
        const char* name;
        // A std::string keeps its length, so the text may contain a NUL. The NUL case passes the
        // count 9 for the same reason: without it the literal would end after six characters, and
        // the case would test an unclosed string instead.
        std::string text;
        // Null means the text is accepted. Other messages are given without the "ZEP project: "
        // prefix, which the loop adds.
        const char* message;
    };

    // The outer object counts as a level of its own, so 63 arrays inside it make 64 levels and 64
    // arrays make 65. The pair sits on both sides of the limit.
    const std::string nested64 = "{\"a\":" + std::string (63, '[') + std::string (63, ']') + "}";
    const std::string nested65 = "{\"a\":" + std::string (64, '[') + std::string (64, ']') + "}";

    // Some inputs could fit more than one message, and the table fixes which one is reported.
    // After the root object has closed, a letter counts as trailing data, a string as content
    // after the root, and a second opening brace as a nesting error. In the escaped quote case the
    // string goes on after \", so the brace behind it is text and must not close the object.
    const std::vector<Case> cases{
        { "empty", "", "catalog JSON is incomplete" },
        { "object and line feed", "{}\n", nullptr },
        { "object and white space", " \t{ } \r\n ", nullptr },
        { "trailing letter", "{} x", "catalog has trailing non-whitespace data" },
        { "trailing string", "{}\"s\"", "catalog has content after its root object" },
        { "second object", "{}{}", "catalog nesting is invalid or exceeds 64 levels" },
        { "root array", "[]", "catalog root must be an object" },
        { "64 levels", nested64, nullptr },
        { "65 levels", nested65, "catalog nesting is invalid or exceeds 64 levels" },
        { "raw tab in a string", "{\"a\":\"x\ty\"}", "catalog contains an unescaped control character" },
        { "escaped tab", "{\"a\":\"x\\ty\"}", nullptr },
        { "escaped quote", "{\"a\":\"x\\\"}\"}", nullptr },
        { "NUL", std::string ("{\"a\":\"\0\"}", 9), "catalog contains NUL" },
        { "single quotes", "{'a':1}", "catalog uses a non-JSON single-quoted string" },
        { "mismatched", "{\"a\":[}", "catalog has mismatched brackets" },
        { "close without open", "}", "catalog has mismatched brackets" },
        { "unclosed", "{\"a\":[1]", "catalog JSON is incomplete" },
        { "unclosed string", "{\"a", "catalog JSON is incomplete" },
        { "no root", "   ", "catalog JSON is incomplete" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = checkCatalogJsonSyntax (c.text.data(), c.text.size());
        EXPECT_EQ (result.getErrorMessage(),
                   c.message != nullptr ? juce::String ("ZEP project: ") + c.message : juce::String());
    }

    // The size given is 2147483648, one more than the largest signed 32-bit value, while only a
    // two-character literal stands behind the pointer. The size therefore has to be refused before
    // the text is scanned, or the scan would run past the literal.
    EXPECT_EQ (checkCatalogJsonSyntax ("{}", (std::size_t) 1 << 31).getErrorMessage(),
               "ZEP project: catalog size is invalid");
    // A null pointer with a size above zero is reported in the same way as a bad size.
    EXPECT_EQ (checkCatalogJsonSyntax (nullptr, 2).getErrorMessage(), "ZEP project: catalog size is invalid");
}

TEST (KeyboardProjectCatalogReaders, TypedReadersAcceptAndRefuseWithTheirMessages)
{
    // Each member is there to separate two conditions that are easily confused: a whole number
    // written as a double, a number inside a string, a boolean, a null, and the values on both
    // sides of the unsigned 32-bit maximum.
    const auto object = juce::JSON::parse (R"({ "one": 1, "oneDouble": 1.0, "half": 1.5, "text": "1", "big": 4294967295,
        "tooBig": 4294967296, "blank": "  ", "padded": " id ", "flag": true, "nothing": null })");
    const auto& json = *object.getDynamicObject();
    juce::String message;

    // The value -7 lies outside every range used below, so an output that was written by mistake
    // cannot go unnoticed.
    std::int64_t integer = -7;
    // The bounds are both 1 and the value 1.0 is accepted, so both ends belong to the range and a
    // double without a fraction counts as an integer.
    EXPECT_TRUE (readCatalogInteger (json, "oneDouble", 1, 1, integer, message));
    EXPECT_EQ (integer, 1);

    struct IntegerCase
    {
        const char* name;
        std::int64_t maximum;
        const char* message;
    };

    // The value 1.5 lies inside 0 to 2, so it is the fraction that gets it refused, although the
    // message speaks of the range. Text, booleans, nulls and absent members share the other
    // message. The string "1" and the boolean are not converted, even though juce::var could turn
    // both into a number.
    for (const auto& c : { IntegerCase{ "half", 2, "half is outside its integer range" },
                           IntegerCase{ "one", 0, "one is outside its integer range" },
                           IntegerCase{ "text", 2, "text must be an integer" },
                           IntegerCase{ "flag", 2, "flag must be an integer" },
                           IntegerCase{ "nothing", 2, "nothing must be an integer" },
                           IntegerCase{ "absent", 2, "absent must be an integer" } })
    {
        integer = -7;
        EXPECT_FALSE (readCatalogInteger (json, c.name, 0, c.maximum, integer, message)) << c.name;
        EXPECT_EQ (message, c.message);
        // A refused read leaves the output as it was, so a caller's earlier value survives a
        // failure.
        EXPECT_EQ (integer, -7);
    }

    double number = 0.0;
    // 4294967295 is 2^32 - 1 and a double holds it exactly, so the equality below is an exact
    // check. The next whole number, 4294967296, is refused by the same bounds.
    EXPECT_TRUE (readCatalogNumber (json, "big", 0, 4294967295.0, number, message));
    EXPECT_EQ (number, 4294967295.0);
    EXPECT_FALSE (readCatalogNumber (json, "tooBig", 0, 4294967295.0, number, message));
    EXPECT_EQ (message, "tooBig is outside its numeric range");
    EXPECT_FALSE (readCatalogNumber (json, "text", 0, 2, number, message));
    EXPECT_EQ (message, "text must be numeric");

    juce::String text;
    // The padded text takes four bytes, which a limit of 4 still admits and a limit of 3 does not.
    // The surrounding spaces come back unchanged, so the reader does not trim what it returns.
    EXPECT_TRUE (readCatalogString (json, "padded", 4, text, false, message));
    EXPECT_EQ (text, " id ");
    EXPECT_FALSE (readCatalogString (json, "padded", 3, text, false, message));
    EXPECT_EQ (message, "padded is empty or exceeds its UTF-8 limit");
    // Two spaces are well within the limit of 10, so this refusal is about emptiness: text of
    // white space alone counts as empty unless the flag allows it, as the next read does.
    EXPECT_FALSE (readCatalogString (json, "blank", 10, text, false, message));
    EXPECT_EQ (message, "blank is empty or exceeds its UTF-8 limit");
    EXPECT_TRUE (readCatalogString (json, "blank", 10, text, true, message));
    // Allowing empty text does not loosen the type check, so the number 1 is still no string.
    EXPECT_FALSE (readCatalogString (json, "one", 10, text, true, message));
    EXPECT_EQ (message, "one must be a string");

    // This reader takes no member name because it looks for "model" only. The object above has no
    // such member, so it gives null and a message.
    EXPECT_EQ (getCatalogObject (json, message), nullptr);
    EXPECT_EQ (message, "model must be an object");
    EXPECT_EQ (getCatalogArray (json, "one", message), nullptr);
    EXPECT_EQ (message, "one must be an array");
}

//==============================================================================
struct CatalogCase
{
    const char* name;
    // Changes the parsed catalogue in place, before it is written back into the container.
    std::function<void (juce::var&)> edit;
    /** Empty when the catalogue reads. */
    const char* message;
};

// Most cases damage a single thing in an otherwise valid catalogue, so the message identifies the
// check that refused it. A few damage two things on purpose, to fix which check reports first.
TEST (KeyboardProjectCatalogRead, EveryFieldIsCheckedWithItsMessage)
{
    // The return types are spelled out because a lambda would otherwise return a juce::var by
    // value. Assigning to that copy, as the cases that replace a whole response or group do, would
    // then leave the tree untouched.
    const auto model = [] (juce::var& root) -> juce::var& { return member (root, "model"); };
    const auto preset = [] (juce::var& root, int index) -> juce::var& { return at (member (root, "presets"), index); };
    const auto response = [] (juce::var& root, int index) -> juce::var&
    { return at (member (root, "impulseResponses"), index); };
    const auto group = [] (juce::var& root, int index) -> juce::var&
    { return at (member (root, "sampleGroups"), index); };

    // The response cases build on the written layout. The first response has 2 channels of 3
    // frames at 4 bytes each, so it takes 24 bytes from offset 0, and the second has 1 channel of
    // 5 frames, so it takes 20 bytes from offset 24. An offset of 28 thus leaves a gap of 4 bytes,
    // and a byte count of 20 for the first no longer fits its shape.
    const std::vector<CatalogCase> cases{
        { "as written", [] (juce::var&) {}, "" },
        { "schemaVersion 1.0", [] (juce::var& root) { setMember (root, "schemaVersion", 1.0); }, "" },
        { "schemaVersion 1.5",
          [] (juce::var& root) { setMember (root, "schemaVersion", 1.5); },
          "schemaVersion is outside its integer range" },
        { "schemaVersion 2",
          [] (juce::var& root) { setMember (root, "schemaVersion", 2); },
          "schemaVersion is outside its integer range" },
        { "schemaVersion as text",
          [] (juce::var& root) { setMember (root, "schemaVersion", "1"); },
          "schemaVersion must be an integer" },
        { "comboEncoding other",
          [] (juce::var& root) { setMember (root, "comboEncoding", "wmc-v1"); },
          "embedded Combo encoding is unsupported" },
        { "comboEncoding absent",
          [] (juce::var& root) { removeMember (root, "comboEncoding"); },
          "comboEncoding must be a string" },
        { "currentPresetId blank",
          [] (juce::var& root) { setMember (root, "currentPresetId", " "); },
          "currentPresetId is empty or exceeds its UTF-8 limit" },
        { "currentPresetId unknown",
          [] (juce::var& root) { setMember (root, "currentPresetId", "preset.gamma"); },
          "currentPresetId does not resolve to a project preset" },
        { "model array",
          [] (juce::var& root) { setMember (root, "model", juce::Array<juce::var>()); },
          "model must be an object" },
        { "model without notes",
          [=] (juce::var& root) { removeMember (model (root), "notes"); },
          "notes must be a string" },
        { "model projectId blank",
          [=] (juce::var& root) { setMember (model (root), "projectId", "  "); },
          "projectId is empty or exceeds its UTF-8 limit" },
        { "model without tags",
          [=] (juce::var& root) { removeMember (model (root), "tags"); },
          "tags must be an array" },
        { "model without tags and resources",
          [=] (juce::var& root)
          {
              // With both arrays gone the message names resources, while the case above, which
              // lacks the tags alone, names tags. Together they fix the order in which the two are
              // reported.
              removeMember (model (root), "tags");
              removeMember (model (root), "resources");
          },
          "resources must be an array" },
        { "65 tags",
          [=] (juce::var& root)
          {
              // Each of the 65 entries is a valid tag by itself, so only their number can be
              // refused.
              juce::Array<juce::var> tags;

              for (int i = 0; i < 65; ++i)
                  tags.add ("tag");

              setMember (model (root), "tags", tags);
          },
          "model tag or resource count exceeds its limit" },
        { "blank tag",
          [=] (juce::var& root) { at (member (model (root), "tags"), 1) = " "; },
          "tags must contain bounded non-empty strings" },
        { "resource not an object",
          [=] (juce::var& root) { at (member (model (root), "resources"), 0) = 3; },
          "resources must contain objects" },
        { "resource without kind",
          [=] (juce::var& root) { removeMember (at (member (model (root), "resources"), 0), "kind"); },
          "kind must be a string" },
        { "upper-case sha256Hex",
          [=] (juce::var& root) {
              // Repeating "0F" 32 times gives 64 hexadecimal digits. The length and the digits are
              // right, which leaves the upper-case F as the sole reason to refuse it.
              setMember (
                  at (member (model (root), "resources"), 0), "sha256Hex", juce::String::repeatedString ("0F", 32));
          },
          "resource sha256Hex must be 64 lowercase hexadecimal characters" },
        { "duplicate resource ids",
          [=] (juce::var& root)
          {
              // The clone is a separate object with equal content, so the list holds two valid
              // entries that clash in their id.
              auto& resources = member (model (root), "resources");
              resources.append (at (resources, 0).clone());
          },
          "resource ids must be unique" },
        { "image asset unknown",
          [=] (juce::var& root) { setMember (model (root), "modelImageAssetId", "image.back"); },
          "modelImageAssetId does not resolve to a resource reference" },
        { "presets not an array",
          [] (juce::var& root) { setMember (root, "presets", 1); },
          "presets must be an array" },
        { "presets and responses not arrays",
          [] (juce::var& root)
          {
              // Both members are wrong, and the missing impulseResponses is the one reported. The
              // case before it shows that a bad presets member is still caught when it is the only
              // fault.
              setMember (root, "presets", 1);
              removeMember (root, "impulseResponses");
          },
          "impulseResponses must be an array" },
        { "no presets",
          [] (juce::var& root) { setMember (root, "presets", juce::Array<juce::var>()); },
          "preset or IR count exceeds its limit" },
        { "16 responses",
          [=] (juce::var& root)
          {
              // The container has two responses, and 14 clones bring them to 16. The clones also
              // repeat an id, so the expected message shows that the count is checked before the
              // ids are compared.
              for (int i = 0; i < 14; ++i)
                  member (root, "impulseResponses").append (response (root, 0).clone());
          },
          "preset or IR count exceeds its limit" },
        { "invalid preset",
          [=] (juce::var& root) { setMember (preset (root, 1), "displayName", ""); },
          "invalid project preset: " },
        { "duplicate preset ids",
          [=] (juce::var& root) { setMember (preset (root, 1), "id", "preset.alpha"); },
          "project contains duplicate preset ids" },
        { "sampleGroups absent",
          [] (juce::var& root) { removeMember (root, "sampleGroups"); },
          "sampleGroups must be an array" },
        { "sampleGroups empty",
          [] (juce::var& root) { setMember (root, "sampleGroups", juce::Array<juce::var>()); },
          "sample group count exceeds its limit" },
        { "group not an object",
          [=] (juce::var& root) { group (root, 0) = "group"; },
          "sampleGroups must contain objects" },
        { "group displayName absent",
          [=] (juce::var& root) { removeMember (group (root, 0), "displayName"); },
          "displayName must be a string" },
        { "group mapping invalid",
          [=] (juce::var& root) { setMember (group (root, 0), "mapping", "mapping"); },
          "invalid sample group mapping: " },
        { "group presetIds not an array",
          [=] (juce::var& root) { setMember (group (root, 0), "presetIds", "preset.alpha"); },
          "presetIds must be an array" },
        { "group presetIds blank",
          [=] (juce::var& root) { at (member (group (root, 0), "presetIds"), 0) = " "; },
          "sample group presetIds must contain bounded stable ids" },
        { "group leaves a preset out",
          [=] (juce::var& root) { setMember (group (root, 0), "presetIds", juce::Array<juce::var>()); },
          "ZEP project: every preset must belong to exactly one sample group" },
        { "response not an object",
          [=] (juce::var& root) { response (root, 0) = 1; },
          "impulseResponses must contain objects" },
        { "response named identity",
          [=] (juce::var& root) { setMember (response (root, 1), "id", "identity"); },
          "IR ids must be unique and must not shadow identity" },
        { "responses with one id",
          [=] (juce::var& root) { setMember (response (root, 1), "id", "ir.near"); },
          "IR ids must be unique and must not shadow identity" },
        { "sample rate 999",
          [=] (juce::var& root) { setMember (response (root, 0), "sourceSampleRate", 999); },
          "sourceSampleRate is outside its numeric range" },
        { "three channels",
          [=] (juce::var& root) { setMember (response (root, 0), "channels", 3); },
          "channels is outside its integer range" },
        { "no frames",
          [=] (juce::var& root) { setMember (response (root, 0), "frames", 0); },
          "frames is outside its integer range" },
        { "crc32 at its maximum",
          [=] (juce::var& root) { setMember (response (root, 0), "crc32", 4294967295.0); },
          "" },
        { "crc32 past its maximum",
          [=] (juce::var& root) { setMember (response (root, 0), "crc32", 4294967296.0); },
          "crc32 is outside its numeric range" },
        { "fractional crc32",
          [=] (juce::var& root) { setMember (response (root, 0), "crc32", 12.5); },
          "IR CRC32 must be an integer" },
        { "copyright absent",
          [=] (juce::var& root) { removeMember (response (root, 0), "copyrightNotice"); },
          "copyrightNotice must be a string" },
        { "gap between responses",
          [=] (juce::var& root) { setMember (response (root, 1), "payloadOffset", 28); },
          "IR payload layout is invalid" },
        { "byte count disagrees with the shape",
          [=] (juce::var& root) { setMember (response (root, 0), "payloadBytes", 20); },
          "IR payload layout is invalid" },
        { "responses end 4 bytes short",
          [=] (juce::var& root)
          {
              // One channel of 4 frames takes 16 bytes, so the record agrees with itself and still
              // starts at 24 where the first one ends. It now stops at byte 40 of a 44-byte
              // payload, which only the check on the total can notice.
              setMember (response (root, 1), "frames", 4);
              setMember (response (root, 1), "payloadBytes", 16);
          },
          "IR records do not cover the payload exactly" },
        { "irIndex disagrees",
          [=] (juce::var& root) { setMember (member (preset (root, 0), "audio"), "irIndex", 2); },
          "preset speakerIrId is unresolved or disagrees with irIndex" },
        { "far id unknown",
          [=] (juce::var& root) { setMember (preset (root, 1), "farSpeakerIrId", "ir.other"); },
          "preset farSpeakerIrId is unresolved or disagrees with farIrIndex" },
        { "unknown members are ignored", [] (juce::var& root) { setMember (root, "futureMember", 5); }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The container is assembled again for each case, so no edit carries over to the next one.
        const auto message = readCatalogMessage (withCatalog (c.edit));
        const juce::String expected (c.message);

        // Success needs an exact comparison, since every message starts with the empty string.
        // Failures are compared by their beginning, because messages such as "invalid project
        // preset: " continue with a detail from a deeper check. The prefix is added only when the
        // table entry does not already carry it.
        if (expected.isEmpty())
            EXPECT_EQ (message, "");
        else
            EXPECT_TRUE (
                message.startsWith (expected.startsWith ("ZEP project: ") ? expected : "ZEP project: " + expected))
                << message;
    }
}

// Sends raw text through the complete container reader. Unlike the direct calls of the pre-check
// above, this also covers text that has balanced brackets and gets past that check, but then fails
// to parse as an object.
TEST (KeyboardProjectCatalogRead, TextThatIsNotStrictJsonIsRefused)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* message;
    };

    // The byte 0xff never occurs in valid UTF-8. The 30-digit number does not fit in 64 bits, and
    // it has to end as a range error and not as some wrapped value that might be accepted.
    for (const auto& c : { Case{ "trailing data", "{} x", "ZEP project: catalog has trailing non-whitespace data" },
                           Case{ "invalid UTF-8", "{\"a\":\"\xff\"}", "ZEP project: catalog root is not an object" },
                           Case{ "trailing comma", "{\"a\":1,}", "ZEP project: catalog root is not an object" },
                           Case{ "huge integer",
                                 "{\"schemaVersion\":123456789012345678901234567890}",
                                 "ZEP project: schemaVersion is outside its integer range" } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (readCatalogMessage (withCatalogText (c.text)), c.message);
    }
}

TEST (KeyboardProjectCatalogRead, OldestContainersDeriveTheirGroups)
{
    const auto withoutGroups = [] (juce::var& root) { removeMember (root, "sampleGroups"); };

    // Version 0 is the one that may lack sampleGroups. From version 1 on the member is required,
    // so the same edit must then fail.
    for (const int minor : { 0, 1, 2 })
    {
        SCOPED_TRACE (minor);
        const auto block = withCatalog (withoutGroups, minor);
        KeyboardProjectCatalog catalog;
        const auto result = KeyboardProjectCodec::readCatalogFromData (block.getData(), block.getSize(), catalog, {});

        if (minor > 0)
        {
            EXPECT_EQ (result.getErrorMessage(), "ZEP project: sampleGroups must be an array");
            // After a refused read there are no groups to look at, so the remaining checks apply
            // to version 0 alone.
            continue;
        }

        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        // The two presets end up in a group each, numbered from 1 in preset order. The size is
        // asserted first because the lines below index into the list.
        ASSERT_EQ (catalog.sampleGroups.size(), 2u);
        EXPECT_EQ (catalog.sampleGroups[0].id, "sample-group.1");
        EXPECT_EQ (catalog.sampleGroups[1].id, "sample-group.2");
        EXPECT_EQ (catalog.sampleGroups[1].presetIds, std::vector<juce::String>{ "preset.beta" });

        // The whole-project read has to derive the groups too, and not only the catalogue read.
        KeyboardProject project;
        EXPECT_TRUE (KeyboardProjectCodec::readFromMemory (block, project, {}).wasOk());
        EXPECT_EQ (project.sampleGroups.size(), 2u);
    }
}

TEST (KeyboardProjectCatalogRead, LegacyLoopTunedSamplesReadThroughTheirEffectiveLoop)
{
    // An older catalogue detunes the current preset's looped sample by "loopTuneCents"; the
    // migration moves the sample's loop, which the preset's region still describes as before.
    const auto block = withCatalog (
        [] (juce::var& root)
        {
            // This is the first region in the mapping of the first preset, which is the current
            // one. The reference is used at once, while the tree around it is unchanged.
            auto& region = at (member (member (at (member (root, "presets"), 0), "sampleMapping"), "regions"), 0);
            setMember (region, "loopTuneCents", 25.0);
        });

    KeyboardProject project;
    const auto result = KeyboardProjectCodec::readFromMemory (block, project, {});
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto& sample = project.combo.bank->samples[0];
    // The checks below hold for the looped sample alone, so the test stops here if the fixture
    // ever puts another sample first.
    ASSERT_EQ (sample.id, "sample.looped");
    EXPECT_EQ (sample.rateSegments.size(), 2u);
    // The loop start of 40 and the two rate segments belong to the migrated sample. The region
    // keeps its earlier loop, so the final validate call shows that this difference is accepted.
    EXPECT_EQ (sample.loop.startFrame, 40);
    EXPECT_TRUE (KeyboardProjectCodec::validate (project, {}).wasOk());
}

TEST (KeyboardProjectCatalogWrite, MembersAreWrittenInTheirFixedOrder)
{
    auto project = test::makeSmallProject();
    // An empty array is still a value, so sourceRecipes has to appear in the output. The end of
    // the test sets a void value instead, for which the member is left out altogether.
    juce::Array<juce::var> recipes;
    project.sourceRecipes = recipes;
    const auto root = writeCatalogJson (project, { { 0, 24, 1 }, { 24, 20, 2 } }, {});
    // The property set keeps the order in which members were added, so walking it by index shows
    // the order in which they are written.
    const auto& properties = root.getDynamicObject()->getProperties();
    const std::vector<juce::String> expected{ "schemaVersion", "comboEncoding", "currentPresetId", "model",
                                              "sourceRecipes", "presets",       "sampleGroups",    "impulseResponses" };
    ASSERT_EQ ((std::size_t) properties.size(), expected.size());

    for (int i = 0; i < properties.size(); ++i)
        EXPECT_EQ (properties.getName (i).toString(), expected[(std::size_t) i]);

    const auto& response = root["impulseResponses"][1];
    // The type held by the tree affects how JUCE prints a number, so a change of type can change
    // the catalogue text even if the value stays equal. A CRC can reach 4294967295, which a signed
    // 32-bit integer cannot hold.
    EXPECT_TRUE (response["payloadOffset"].isInt64());
    EXPECT_TRUE (response["crc32"].isDouble());
    EXPECT_TRUE (response["sourceSampleRate"].isDouble());
    EXPECT_EQ ((int) response["channels"], 1);

    project.sourceRecipes = juce::var();
    EXPECT_FALSE (writeCatalogJson (project, {}, {}).getDynamicObject()->hasProperty ("sourceRecipes"));
}
} // namespace
