/*
 * Checks how a VectorDocument is built from resource bytes and how it answers lookups by name and
 * by point. The loader tests mostly build JSON with documentWith, pass it through loadBytes and
 * read the public fields that the constructor filled. A refused document shows as a document field
 * that is not an object, so the rejection tables look for that instead of an exception. The query
 * tests call getElementBounds, which fills a memo inside the document, and findKeyAt, whose packed
 * result unpack splits. The last test leaves the fixtures and walks the shipped drawings.
 */
#include "content/Crc32.h"
#include "fixtures/DocumentFixtures.h"
#include "ui/foundation/VectorDocument.h"

#include <gtest/gtest.h>

#include "support/Utf8Text.h"
#include <functional>
#include <memory>
#include <set>

namespace
{
using zep::VectorDocument;
using zep::test::FixtureResourceTable;

// The name asked for is "drawing.ZEPUI" while the table holds "Drawing.zepui", so tests that load
// through here also rely on the lookup ignoring case and passing over Other.json. The table is
// destroyed on return, so the document must have read what it needs from it by the end of its
// constructor.
std::unique_ptr<VectorDocument> loadBytes (const std::string& bytes, int keyNoteOffset = 0)
{
    FixtureResourceTable files ({ { "Other.json", "{}" }, { "Drawing.zepui", bytes } });
    return std::make_unique<VectorDocument> (files.table(), "drawing.ZEPUI", keyNoteOffset);
}

// Both arguments are pasted in as raw JSON, unquoted and unchecked, which lets a test pass
// malformed text on purpose. DesignSizeAndArtBounds expects the width of 400 written here.
std::string documentWith (const std::string& elements, const std::string& metadata = "{}")
{
    return R"({"format":"ZEPUI","schemaVersion":1,"designSize":{"width":400,"height":300},"metadata":)" + metadata
           + R"(,"elements":)" + elements + "}";
}

// The rect is named "a" because the loading tests look that name up to see whether the elements
// arrived along with the root object.
const std::string smallDocument =
    documentWith (R"([{"type":"rect","name":"a","geometry":{"x":1,"y":2,"width":3,"height":4}}])");

// Overwrites four bytes in place, lowest byte first, which is the order gzip uses in its trailer.
// 16 MiB plus one, 0x01000001, is stored as 01 00 00 01. The string must already reach offset + 3,
// since indexing does not grow it.
void putLittleEndian32 (std::string& bytes, size_t offset, std::uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char> ((value >> (8 * i)) & 0xff);
}

std::uint32_t readLittleEndian32 (const std::string& bytes, size_t offset)
{
    std::uint32_t value = 0;
    // The step through unsigned char matters where char is signed: a byte of 0xff would otherwise
    // widen to 0xffffffff and set the bits of the bytes above it as well.
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t> (static_cast<unsigned char> (bytes[offset + i])) << (8 * i);
    return value;
}

using zep::test::utf8;

//==============================================================================
TEST (VectorDocumentLoader, PackedFormsAreCheckedStrictly)
{
    const auto packed = zep::test::gzipBytes (smallDocument);
    ASSERT_EQ (static_cast<unsigned char> (packed[0]), 0x1f);
    // With a zero flag byte no optional fields follow the ten-byte gzip header. The deflate data
    // then starts at byte 10, so the case that changes byte 12 damages compressed data and not the
    // header.
    ASSERT_EQ (packed[3], 0);

    // The change is applied to a fresh copy, so the damage of one case does not reach the next and
    // packed stays intact for the valid row.
    const auto alter = [&packed] (auto change)
    {
        auto bytes = packed;
        change (bytes);
        return bytes;
    };
    // A gzip member ends with the CRC-32 of the unpacked data and then its length, four bytes
    // each, hence 8 and 4 bytes from the end.
    const auto sizeOffset = packed.size() - 4, crcOffset = packed.size() - 8;

    // The explicit lengths keep NULs in the strings: "\0garbage" with 8 is the NUL plus seven
    // letters, where a plain literal would give an empty string. 17 bytes is one less than the ten
    // header and eight trailer bytes a gzip member needs. The byte 0xff cannot occur in UTF-8, so
    // in that row the packing is intact and the text inside is what gets refused.
    const struct
    {
        const char* name;
        std::string bytes;
        bool loads;
    } cases[] = {
        { "valid gzip", packed, true },
        { "plain text", smallDocument, true },
        { "plain text ends at the first NUL", smallDocument + std::string ("\0garbage", 8), true },
        { "CRC altered",
          alter ([&] (std::string& b) { putLittleEndian32 (b, crcOffset, readLittleEndian32 (b, crcOffset) ^ 1u); }),
          false },
        { "ISIZE one more",
          alter ([&] (std::string& b) { putLittleEndian32 (b, sizeOffset, readLittleEndian32 (b, sizeOffset) + 1); }),
          false },
        { "ISIZE one less",
          alter ([&] (std::string& b) { putLittleEndian32 (b, sizeOffset, readLittleEndian32 (b, sizeOffset) - 1); }),
          false },
        { "ISIZE zero", alter ([&] (std::string& b) { putLittleEndian32 (b, sizeOffset, 0); }), false },
        { "ISIZE above 16 MiB",
          alter ([&] (std::string& b) { putLittleEndian32 (b, sizeOffset, 16u * 1024 * 1024 + 1); }),
          false },
        { "flag byte set", alter ([] (std::string& b) { b[3] = 0x08; }), false },
        { "method not deflate", alter ([] (std::string& b) { b[2] = 7; }), false },
        { "17 bytes", packed.substr (0, 17), false },
        { "trailing bytes", packed + "xyz", false },
        { "deflate data damaged", alter ([] (std::string& b) { b[12] = static_cast<char> (b[12] ^ 0x55); }), false },
        { "gzip of invalid UTF-8", zep::test::gzipBytes ("{\"format\":\"\xff\"}"), false },
        { "empty text (first byte NUL)", std::string ("\0{}", 3), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto document = loadBytes (c.bytes);
        EXPECT_EQ (document->document.isObject(), c.loads);
        // Finding "a" shows that the packed content itself came through, not merely that some
        // object was produced.
        EXPECT_EQ (document->findElementByName ("a").isObject(), c.loads);
    }
}

TEST (VectorDocumentLoader, RootMustBeAZepuiObjectOfSchemaOne)
{
    // The format is compared with its exact case. The version is compared as a number, so 1.0
    // passes as 1, but the text "1" is not converted. The accepted row has no elements, so the
    // root object is the one thing to check.
    const struct
    {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        { "array root", "[" + smallDocument + "]", false },
        { "lower-case format", R"({"format":"zepui","schemaVersion":1,"elements":[]})", false },
        { "format missing", R"({"schemaVersion":1,"elements":[]})", false },
        { "schema 1.0", R"({"format":"ZEPUI","schemaVersion":1.0,"elements":[]})", true },
        { "schema 2", R"({"format":"ZEPUI","schemaVersion":2,"elements":[]})", false },
        { "schema as text", R"({"format":"ZEPUI","schemaVersion":"1","elements":[]})", false },
        { "syntax error", R"({"format":"ZEPUI","schemaVersion":1,)", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (loadBytes (c.text)->document.isObject(), c.loads);
    }
}

TEST (VectorDocumentLoader, TextOutsideStrictJsonLeavesTheDocumentEmpty)
{
    // Documents are read as strictly as every other JSON the system reads: a number is kept as
    // written or the document is refused, never read as some other number.
    const auto withX = [] (const std::string& number)
    { return documentWith (R"([{"type":"rect","name":"a","geometry":{"x":)" + number + "}}]"); };

    // Each pass wraps the rect in a group object and its children array, so 40 passes add 80
    // levels of nesting. The result is well-formed JSON, and its depth alone is the reason to
    // refuse it.
    std::string deeplyNested = R"({"type":"rect","name":"a"})";
    for (int level = 0; level < 40; ++level)
        deeplyNested = R"({"type":"group","children":[)" + deeplyNested + "]}";

    // The 30-digit integer fits a double, though not exactly, and is accepted. 1e309 exceeds the
    // largest double, about 1.8e308, and would become infinity. 1e300 is a valid double but far
    // outside an int, and converting it to one unchecked is undefined in C++.
    const struct
    {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        { "plain number", withX ("12.5"), true },
        { "integer beyond 64 bits reads as a real number", withX ("123456789012345678901234567890"), true },
        { "exponent beyond every number", withX ("4e33333333333"), false },
        { "number beyond a double", withX ("1e309"), false },
        { "leading zero", withX ("012"), false },
        { "trailing comma", R"({"format":"ZEPUI","schemaVersion":1,"elements":[],})", false },
        { "duplicate key", R"({"format":"ZEPUI","schemaVersion":1,"schemaVersion":1,"elements":[]})", false },
        { "single quotes", R"({'format':'ZEPUI','schemaVersion':1})", false },
        { "groups nested deeper than any drawing", documentWith ("[" + deeplyNested + "]"), false },
        { "schema version beyond an integer", R"({"format":"ZEPUI","schemaVersion":1e300,"elements":[]})", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto document = loadBytes (c.text);
        EXPECT_EQ (document->document.isObject(), c.loads);
        EXPECT_EQ (document->findElementByName ("a").isObject(), c.loads);
    }
}

TEST (VectorDocumentLoader, NumbersStayWithinTheDrawingRange)
{
    // Anything farther out than the range would leave the integer range of the rasteriser once
    // drawn; such a number counts as the range's end.
    const auto document = loadBytes (documentWith (
        R"([{"type":"rect","name":"a","geometry":{"x":-1e300,"y":123456789012345678901234567890,"width":1e30,"height":2.5}}])"));
    // The empty fallback differs from the four expected values, so a failed lookup cannot pass.
    // -1e300 is too large for a float and would not stay finite without the limit, 1e30 would fit
    // a float but is still cut to the limit, and 2.5 passes through unchanged.
    const auto bounds = document->getElementBounds ("a", {});

    EXPECT_EQ (bounds.getX(), -zep::maximumDocumentNumber);
    EXPECT_EQ (bounds.getY(), zep::maximumDocumentNumber);
    EXPECT_EQ (bounds.getWidth(), zep::maximumDocumentNumber);
    EXPECT_EQ (bounds.getHeight(), 2.5f);
    // The art bounds come from this one root rect, whose left edge and width sit at opposite ends
    // of the range, so their sum has to stay finite too.
    EXPECT_TRUE (std::isfinite (document->artBounds.getRight()));
}

TEST (VectorDocumentLoader, MissingOrEmptyResourcesLeaveTheDocumentEmpty)
{
    // The order of the table matters. The partial name ".zepui" fits both entries and reaches
    // Empty.zepui first, while "g.zepui" fits just the second one.
    FixtureResourceTable files ({ { "Empty.zepui", "" }, { "Drawing.zepui", smallDocument } });

    EXPECT_FALSE (VectorDocument (files.table(), "Missing.zepui", 0).document.isObject());
    EXPECT_FALSE (VectorDocument (files.table(), "", 0).document.isObject());
    EXPECT_FALSE (VectorDocument (files.table(), nullptr, 0).document.isObject());
    // The first matching file decides, even when it is empty.
    EXPECT_FALSE (VectorDocument (files.table(), ".zepui", 0).document.isObject());
    EXPECT_TRUE (VectorDocument (files.table(), "g.zepui", 0).document.isObject());
}

TEST (VectorDocumentLoader, DesignSizeAndArtBounds)
{
    // Without a designSize the defaults of 1000 x 660 stand. There are no elements either, so
    // there is nothing to unite and the art bounds stay empty.
    const auto noDesignSize = loadBytes (R"({"format":"ZEPUI","schemaVersion":1})");
    EXPECT_EQ (noDesignSize->designWidth, 1000.0f);
    EXPECT_EQ (noDesignSize->designHeight, 660.0f);
    EXPECT_TRUE (noDesignSize->artBounds.isEmpty());

    const auto given = loadBytes (documentWith ("[]", R"({"artBounds":{"x":5,"y":6,"width":200,"height":100}})"));
    EXPECT_EQ (given->designWidth, 400.0f);
    EXPECT_EQ (given->artBounds, juce::Rectangle<float> (5, 6, 200, 100));

    // Without art bounds: the union of the root geometries only; a missing width counts as 1,
    // empty geometries and elements without geometry (or with an array for one) are left out.
    const auto unionOfRoots = loadBytes (documentWith (R"([
        {"type":"rect","geometry":{"x":10,"y":20,"height":5}},
        {"type":"rect","geometry":{"x":30,"y":40,"width":10,"height":10}},
        {"type":"rect","geometry":{"x":-500,"y":-500,"width":0,"height":10}},
        {"type":"rect"},
        {"type":"rect","geometry":[0,0,500,500]},
        {"type":"group","geometry":{"x":50,"y":50,"width":1,"height":1},
         "children":[{"type":"rect","geometry":{"x":900,"y":900,"width":10,"height":10}}]}])",
                                                       R"({"artBounds":{"x":1,"y":1,"width":0,"height":50}})"));
    // Three roots count. The first covers x 10 to 11 through its default width of 1, and the group
    // ends at 51 in both directions, so x runs from 10 to 51 and y from 20 to 51, giving 41 x 31.
    // The child at 900 and the zero-width artBounds in the metadata have no effect.
    EXPECT_EQ (unionOfRoots->artBounds, juce::Rectangle<float> (10, 20, 41, 31));
}

TEST (VectorDocumentLoader, KeyNumbersFromNames)
{
    // The number has to follow a space at the end of the name, and the name has to carry a
    // coloured key word: "白键 左 12" gives 12, "白键60" lacks the space and "键 60" lacks the colour.
    // Values outside 0 to 127, including one too long for an int, give -1, the mark for no key
    // number.
    const struct
    {
        const char* name;
        int number;
    } cases[] = {
        { "白键 60", 60 },  { "黑键 61", 61 },   { "象牙白键 3", 3 },        { "粉色升降音键 5", 5 },
        { "白键 0", 0 },    { "白键 127", 127 }, { "白键 128", -1 },         { "白键 6a", -1 },
        { "白键 ", -1 },    { "白键 -1", -1 },   { "白键 99999999999", -1 }, { "白键60", -1 },
        { "黑键顶面", -1 }, { "键 60", -1 },     { "白键 左 12", 12 },       { "white 60", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zep::keyNumberFromName (utf8 (c.name)), c.number) << c.name;
}

TEST (VectorDocumentLoader, KeysTakeTheOffsetAndLayersFollowTheirKey)
{
    // A group with a key among its children puts its visible children into the key layer, even
    // when that key is hidden: "透明壳" gets in although key 70 is not drawn. The group "loose" holds
    // no key and stays out, as does the root rect "plate".
    const auto document = loadBytes (documentWith (R"([
        {"type":"rect","name":"plate"},
        {"type":"group","name":"keys","opacity":0.5,"children":[
            {"type":"rect","name":"白键 60"},
            {"type":"rect","name":"白键前端x"},
            {"type":"rect","name":"黑键 61"},
            {"type":"rect","name":"rim","visible":false},
            {"type":"rect","name":"黑键顶面"},
            {"type":"rect","name":"spacer"},
            {"type":"rect","name":"粉键 orphan"},
            {"type":"rect","name":"白键 62","visible":false},
            {"type":"rect","name":"黑键顶面X"}
        ]},
        {"type":"group","name":"loose","children":[{"type":"rect","name":"白键前端y"}]},
        {"type":"group","name":"only hidden key","children":[
            {"type":"rect","name":"象牙白键 70","visible":false},
            {"type":"rect","name":"透明壳"}]}])"),
                                     -12);

    // The hidden keys 62 and 70 cannot be played and are left out. The offset turns the other two
    // into 60 - 12 = 48 and 61 - 12 = 49.
    ASSERT_EQ (document->keyElements.size(), 2u);
    EXPECT_EQ (document->keyElements[0].note, 48);
    EXPECT_EQ (document->keyElements[1].note, 49);

    // Rows are compared by index, so the layer has to keep document order. A front or top part
    // takes the note of the key it follows: "黑键顶面" gets 49 from "黑键 61" although the hidden "rim"
    // stands between them. Entries tied to no key carry -1.
    const struct
    {
        const char* name;
        int note;
        bool black;
    } expectedLayer[] = {
        { "白键 60", 48, false }, { "白键前端x", 48, false },  { "黑键 61", 49, true },   { "黑键顶面", 49, true },
        { "spacer", -1, true },   { "粉键 orphan", -1, true }, { "黑键顶面X", -1, true }, { "透明壳", -1, false },
    };

    ASSERT_EQ (document->keyLayer.size(), std::size (expectedLayer));

    for (size_t i = 0; i < std::size (expectedLayer); ++i)
    {
        const auto& entry = document->keyLayer[i];
        SCOPED_TRACE (expectedLayer[i].name);
        EXPECT_EQ (entry.element["name"].toString(), utf8 (expectedLayer[i].name));
        EXPECT_EQ (entry.note, expectedLayer[i].note);

        // The colour is compared just for entries tied to a key. For a note of -1 the value in the
        // table is a filler.
        if (entry.note >= 0)
        {
            EXPECT_EQ (entry.black, expectedLayer[i].black);
        }

        // The first seven entries come from the group with opacity 0.5 and hand that value on. The
        // eighth comes from a group that names no opacity, which counts as 1.
        EXPECT_FLOAT_EQ (entry.opacity, i < 7 ? 0.5f : 1.0f);
        EXPECT_EQ (document->keyLayerObjects.count (entry.element.getDynamicObject()), 1u);
    }

    // Together with the lookups in the loop, equal sizes show that the set holds the elements of
    // the layer and nothing else, and that no element was listed twice.
    EXPECT_EQ (document->keyLayerObjects.size(), document->keyLayer.size());
}

TEST (VectorDocumentLoader, SpecialElementsAndMasterVolume)
{
    // Repeated ids show which element is taken, and the hidden "jv_31" has to be passed over in
    // favour of the visible one. The empty text in masterVolumeElementIds must not match the
    // element without an id, whose id also reads as empty text.
    const auto document = loadBytes (documentWith (R"([
        {"type":"rect","id":"jv_396","name":"first light"},
        {"type":"group","children":[
            {"type":"rect","id":"jv_396","name":"second light"},
            {"type":"rect","id":"jv_29","name":"ring"},
            {"type":"rect","id":"jv_30","name":"cap"},
            {"type":"rect","id":"extra","name":"extra"},
            {"type":"rect","name":"no id"},
            {"type":"rect","id":"jv_31","name":"hidden indicator","visible":false}]},
        {"type":"rect","id":"jv_31","name":"indicator"}])",
                                                   R"({"masterVolumeElementIds":["extra",""]})"));

    // Two visible elements share this id, and the later one inside the group is taken, not the
    // root element that comes first.
    EXPECT_EQ (document->statusLightElement["name"].toString(), "second light");
    EXPECT_EQ (document->volumeRingElement["name"].toString(), "ring");

    juce::StringArray volumeNames;
    for (const auto& element : document->masterVolumeElements)
        volumeNames.add (element["name"].toString());

    // The order is part of the check: the list follows the document, with "extra", which the
    // metadata adds, standing between the elements around it.
    EXPECT_EQ (volumeNames, juce::StringArray ("ring", "cap", "extra", "indicator"));
    EXPECT_TRUE (document->keyLayer.empty());
}

TEST (VectorDocumentLoader, PathCacheKeepsTheFirstOutlinePerId)
{
    // The second path with the id "shape" lies between 50 and 60, so bounds of 0 to 10 show that
    // it neither replaced nor extended the first.
    const auto document = loadBytes (documentWith (R"([
        {"type":"path","id":"shape","nodes":[{"x":0,"y":0},{"x":10,"y":0},{"x":10,"y":10}],"closed":true},
        {"type":"group","visible":false,"children":[
            {"type":"path","id":"shape","nodes":[{"x":50,"y":50},{"x":60,"y":50}]},
            {"type":"path","id":"inner","fillRule":"nonzero",
             "contours":[{"nodes":[{"x":0,"y":0},{"x":4,"y":0},{"x":4,"y":4}]},{"nodes":[{"x":1,"y":1}],"closed":true}],
             "nodes":[{"x":100,"y":100},{"x":200,"y":200}]}]},
        {"type":"rect","id":"not a path"},
        {"type":"path","nodes":[{"x":5,"y":5},{"x":6,"y":6}]}])"));

    ASSERT_EQ (document->pathsById.count ("shape"), 1u);
    const auto& shape = document->pathsById.at ("shape");
    EXPECT_EQ (shape.getBounds(), juce::Rectangle<float> (0, 0, 10, 10));
    // No fillRule is given for this path, which leaves it with even-odd filling. The path "inner"
    // has to ask for "nonzero" by name.
    EXPECT_FALSE (shape.isUsingNonZeroWinding());

    // Contours win over element nodes; a hidden parent does not keep its paths out of the cache.
    const auto& inner = document->pathsById.at ("inner");
    // The element's own nodes run from 100 to 200 and would stretch these bounds if they were
    // mixed in. The one-point contour at 1, 1 lies inside the triangle and does not change them.
    EXPECT_EQ (inner.getBounds(), juce::Rectangle<float> (0, 0, 4, 4));
    EXPECT_TRUE (inner.isUsingNonZeroWinding());

    EXPECT_EQ (document->pathsById.count ("not a path"), 0u);
    // A path without an id is stored under the empty text, so several of them in one drawing would
    // compete for a single slot. The shipped drawings are checked for this at the end.
    EXPECT_EQ (document->pathsById.count (""), 1u);
}

// The path's elements as text: M x y, L x y, C x1 y1 x2 y2 x y, Z.
juce::String describe (const juce::Path& path)
{
    juce::StringArray parts;
    // next() both loads the following element into the iterator's fields and ends the loop, so the
    // fields may be read only after it has returned true.
    for (juce::Path::Iterator it (path); it.next();)
    {
        using E = juce::Path::Iterator::PathElementType;
        const auto p = [] (float a, float b) { return juce::String (a) + " " + juce::String (b); };
        switch (it.elementType)
        {
            case E::startNewSubPath:
                parts.add ("M " + p (it.x1, it.y1));
                break;
            case E::lineTo:
                parts.add ("L " + p (it.x1, it.y1));
                break;
            case E::quadraticTo:
                // The points are left out because no expected text contains a Q. A quadratic that
                // turns up fails the comparison whatever its points are.
                parts.add ("Q");
                break;
            case E::cubicTo:
                parts.add ("C " + p (it.x1, it.y1) + " " + p (it.x2, it.y2) + " " + p (it.x3, it.y3));
                break;
            case E::closePath:
                parts.add ("Z");
                break;
        }
    }
    return parts.joinIntoString (", ");
}

TEST (VectorDocumentLoader, ContoursFollowTheirNodes)
{
    // Neighbouring nodes form pairs, and a closed contour adds the pair from last to first. A
    // missing handle falls on its own node, so an out handle of 1, 2 towards a plain node at 5, 0
    // gives C 1 2 5 0 5 0. A straight closing pair adds no line, since Z draws it. In the row with
    // the 7, both pairs touching it are dropped and the next one ends at 6, 6, so the line runs
    // there directly from 0, 0.
    const struct
    {
        const char* name;
        const char* nodes;
        bool closed;
        const char* expected;
    } cases[] = {
        { "one node closed is a single point", R"([{"x":1,"y":2}])", true, "M 1 2" },
        { "two straight nodes closed", R"([{"x":0,"y":0},{"x":5,"y":0}])", true, "M 0 0, L 5 0, Z" },
        { "open", R"([{"x":0,"y":0},{"x":5,"y":0},{"x":5,"y":5}])", false, "M 0 0, L 5 0, L 5 5" },
        { "handles make a cubic", R"([{"x":0,"y":0,"outX":1,"outY":2},{"x":5,"y":0}])", false, "M 0 0, C 1 2 5 0 5 0" },
        { "closing cubic from the last out and first in handles",
          R"([{"x":0,"y":0,"inX":-1,"inY":1},{"x":5,"y":0}])",
          true,
          "M 0 0, L 5 0, C 5 0 -1 1 0 0, Z" },
        { "non-object nodes skip their pairs",
          R"([{"x":0,"y":0},7,{"x":5,"y":5},{"x":6,"y":6}])",
          false,
          "M 0 0, L 6 6" },
        { "first node not an object", R"([3,{"x":5,"y":5}])", true, "" },
        { "no nodes", "[]", true, "" },
    };

    for (const auto& c : cases)
    {
        juce::Path path;
        zep::appendContour (path, juce::JSON::parse (c.nodes), c.closed);
        EXPECT_EQ (describe (path), c.expected) << c.name;
    }
}

TEST (VectorDocumentLoader, LcdDigitsFillTenPathsAtMost)
{
    // Twelve glyphs are offered for ten paths, and the last two have to be dropped. Each glyph
    // holds one usable rectangle, a list with too few numbers and a text. Digit 3 is
    // [[30,0,2,3],[0,0,1],"x"], and its bounds of 30, 0, 2, 3 show that the malformed entries add
    // nothing.
    juce::StringArray glyphs;
    for (int digit = 0; digit < 12; ++digit)
        glyphs.add ("[[" + juce::String (digit * 10) + ",0,2,3],[0,0,1],\"x\"]");

    const auto document = loadBytes (
        documentWith ("[]", R"({"lcdLevelValue":{"digits":[)" + glyphs.joinIntoString (",").toStdString() + "]}}"));

    for (int digit = 0; digit < 10; ++digit)
        EXPECT_EQ (document->lcdDigitPaths[static_cast<size_t> (digit)].getBounds(),
                   juce::Rectangle<float> (static_cast<float> (digit * 10), 0, 2, 3));

    EXPECT_TRUE (loadBytes (smallDocument)->lcdDigitPaths[0].isEmpty());
}

TEST (VectorDocumentLoader, PropertyReaders)
{
    const auto object = juce::JSON::parse (
        R"({"int":3,"real":2.5,"text":"4","flag":true,"one":1,"c6":"#102030","c8":"80102030","c8hash":"#80102030",
            "blank":"  ","spaced":" ff00ff00 "})");

    EXPECT_EQ (zep::getFloatProperty (object, "int", 9.0f), 3.0f);
    EXPECT_EQ (zep::getFloatProperty (object, "real", 9.0f), 2.5f);
    // juce::var would convert the text "4" and the flag to numbers by itself. The reader has to
    // check the type first and return the fallback for both.
    EXPECT_EQ (zep::getFloatProperty (object, "text", 9.0f), 9.0f);
    EXPECT_EQ (zep::getFloatProperty (object, "flag", 9.0f), 9.0f);
    EXPECT_EQ (zep::getFloatProperty (juce::var(), "int", 9.0f), 9.0f);

    EXPECT_TRUE (zep::getBoolProperty (object, "flag", false));
    EXPECT_FALSE (zep::getBoolProperty (object, "one", false));
    EXPECT_TRUE (zep::getBoolProperty (object, "missing", true));

    // The fallback differs from the colours expected below, so a reader that gives up too early is
    // noticed.
    const auto fallback = juce::Colour (0x12345678);
    // Six digits are given full alpha, so 102030 becomes ff102030. Eight digits start with the
    // alpha, here 80. The # is optional, and spaces around the digits are ignored, while text made
    // of spaces alone counts as no colour.
    EXPECT_EQ (zep::getColourProperty (object, "c6", fallback).getARGB(), 0xff102030u);
    EXPECT_EQ (zep::getColourProperty (object, "c8", fallback).getARGB(), 0x80102030u);
    EXPECT_EQ (zep::getColourProperty (object, "c8hash", fallback).getARGB(), 0x80102030u);
    EXPECT_EQ (zep::getColourProperty (object, "spaced", fallback).getARGB(), 0xff00ff00u);
    EXPECT_EQ (zep::getColourProperty (object, "blank", fallback), fallback);
    EXPECT_EQ (zep::getColourProperty (object, "missing", fallback), fallback);

    EXPECT_TRUE (zep::getControlObject (juce::JSON::parse (R"({"control":{"minimum":2}})")).isObject());
    // A control that is an array yields void, so a caller needs just one check before reading from
    // the result.
    EXPECT_TRUE (zep::getControlObject (juce::JSON::parse (R"({"control":[1]})")).isVoid());
}

//==============================================================================
TEST (VectorDocumentQueries, NamesAreFoundInTheRootListOnly)
{
    auto document = loadBytes (documentWith (R"([
        {"type":"group","name":"box","children":[{"type":"rect","name":"child","geometry":{"x":1,"y":1,"width":2,"height":2}}]},
        {"type":"rect","name":"twice","geometry":{"x":1,"y":2,"width":3,"height":4}},
        {"type":"rect","name":"twice","geometry":{"x":9,"y":9,"width":9,"height":9}},
        {"type":"rect","name":"partial","geometry":{"x":7}}])"));
    const auto fallback = juce::Rectangle<float> (-1, -1, 5, 5);

    // A name inside a group is not found. The miss returns the caller's fallback and is not
    // remembered, so a later call with another fallback gets that one.
    EXPECT_TRUE (document->findElementByName ("child").isVoid());
    EXPECT_EQ (document->getElementBounds ("child", fallback), fallback);
    EXPECT_EQ (document->boundsByName.count ("child"), 0u);

    EXPECT_EQ (document->getElementBounds ("twice", fallback), juce::Rectangle<float> (1, 2, 3, 4));
    // Once an element is found, gaps in its geometry are filled with 0 for the position and 1 for
    // the size, not from the fallback.
    EXPECT_EQ (document->getElementBounds ("partial", fallback), juce::Rectangle<float> (7, 0, 1, 1));

    // An element found without geometry gives an empty rectangle instead of the fallback, and that
    // answer is remembered.
    EXPECT_EQ (document->getElementBounds ("box", fallback), juce::Rectangle<float>());
    ASSERT_EQ (document->boundsByName.count ("box"), 1u);
    EXPECT_EQ (document->boundsByName.at ("box"), juce::Rectangle<float>());

    // The memo answers from then on.
    document->boundsByName["twice"] = { 5, 5, 5, 5 };
    // The planted rectangle matches neither element called "twice", so it can come from the memo
    // alone. Code that moves an element after its bounds were asked for would have to update or
    // erase its entry too.
    EXPECT_EQ (document->getElementBounds ("twice", fallback), juce::Rectangle<float> (5, 5, 5, 5));
}

struct KeyHit
{
    int note;
    int velocity;
};

KeyHit unpack (std::int64_t result)
{
    // The low half holds the note and the high half the velocity. The cast to 32 bits restores the
    // sign of the note: 0x00000000ffffffff reads as note -1 with velocity 0, the answer for no
    // key.
    return { static_cast<int> (static_cast<std::int32_t> (result & 0xffffffff)), static_cast<int> (result >> 32) };
}

// A path key is hit only inside its outline, not in its whole rectangle. The triangle covers
// points where y is at most x - 150, so art point 195, 5 hits key 63, while 155, 45 passes through
// to the white key below.
TEST (VectorDocumentQueries, FindKeyAtMapsThePointThroughTheFit)
{
    // Art 200 x 100 fitted into 400 x 400: scale 2, the art starts 100 pixels down.
    const auto document = loadBytes (documentWith (R"([
        {"type":"group","children":[
            {"type":"rect","name":"白键 60","geometry":{"x":0,"y":0,"width":100,"height":100}},
            {"type":"rect","name":"白键 62","geometry":{"x":100,"y":0,"width":100,"height":100}},
            {"type":"rect","name":"黑键 61","geometry":{"x":80,"y":0,"width":40,"height":60}},
            {"type":"path","id":"tri","name":"黑键 63","geometry":{"x":150,"y":0,"width":50,"height":50},
             "nodes":[{"x":150,"y":0},{"x":200,"y":0},{"x":200,"y":50}],"closed":true},
            {"type":"path","id":"missing outline","name":"黑键 64","geometry":{"x":0,"y":80,"width":20,"height":20}}]}])",
                                                   R"({"artBounds":{"x":0,"y":0,"width":200,"height":100}})"));
    const auto area = juce::Rectangle<float> (0, 0, 400, 400);

    // A pixel maps to the art point x / 2, (y - 100) / 2. Velocity grows from 1 at the top of the
    // key that was hit to 127 near its bottom: pixel 200, 140 becomes 100, 20, a third of the way
    // down the black key of height 60, so 1 + 126 / 3 = 43.
    const struct
    {
        const char* name;
        juce::Point<float> point;
        int note;
        int velocity;
    } cases[] = {
        { "top edge of the first key", { 0, 100 }, 60, 1 },
        { "halfway down", { 20, 200 }, 60, 64 },
        { "just above the bottom", { 20, 299.9f }, 60, 127 },
        { "bottom edge of the keys is outside", { 20, 300 }, -1, 0 },
        { "above the art", { 20, 99 }, -1, 0 },
        { "black key over the white keys", { 200, 140 }, 61, 43 },
        { "right edge of the black key is outside", { 240, 160 }, 62, 39 },
        { "path key inside its outline", { 390, 110 }, 63, 14 },
        { "path key outside its outline falls through", { 310, 190 }, 62, 58 },
        { "path key without an outline falls through", { 10, 290 }, 60, 121 },
        { "right edge of the area is outside", { 400, 150 }, -1, 0 },
    };

    // Right and bottom edges belong to the outside. Pixel 240, 160 maps to x = 120, the end of the
    // black key at 80 + 40, so white key 62 answers. At 30 of its height of 100 that makes 1 +
    // 37.8, rounded to 39.
    for (const auto& c : cases)
    {
        const auto hit = unpack (document->findKeyAt (c.point, area));
        EXPECT_EQ (hit.note, c.note) << c.name;
        EXPECT_EQ (hit.velocity, c.velocity) << c.name;
    }
}

TEST (VectorDocumentQueries, NoKeyOutsideTheMidiRangeOrWithoutArtBounds)
{
    // The group has no geometry of its own. The document without art bounds further down depends
    // on this, since a root rectangle would supply bounds.
    const auto keys = std::string (R"([{"type":"group","children":[
        {"type":"rect","name":"白键 5","geometry":{"x":0,"y":0,"width":10,"height":10}},
        {"type":"rect","name":"白键 20","geometry":{"x":10,"y":0,"width":10,"height":10}}]}])");

    // Offset -12 puts the first key at note -7: no key there, never a negative note.
    const auto shifted = loadBytes (documentWith (keys, R"({"artBounds":{"x":0,"y":0,"width":20,"height":10}})"), -12);
    // The area has the size of the art, so points map unchanged. With the offset, key 20 answers
    // with 20 - 12 = 8.
    const auto area = juce::Rectangle<float> (0, 0, 20, 10);
    EXPECT_EQ (unpack (shifted->findKeyAt ({ 5, 5 }, area)).note, -1);
    EXPECT_EQ (unpack (shifted->findKeyAt ({ 5, 5 }, area)).velocity, 0);
    EXPECT_EQ (unpack (shifted->findKeyAt ({ 15, 5 }, area)).note, 8);

    const auto raised = loadBytes (documentWith (keys, R"({"artBounds":{"x":0,"y":0,"width":20,"height":10}})"), 110);
    // The upper end is guarded as well: 20 + 110 = 130 lies above 127, the highest MIDI note.
    EXPECT_EQ (unpack (raised->findKeyAt ({ 15, 5 }, area)).note, -1);

    // Without art bounds or root geometry the keys draw but never play.
    const auto unbounded = loadBytes (documentWith (keys));
    EXPECT_TRUE (unbounded->artBounds.isEmpty());
    EXPECT_EQ (unpack (unbounded->findKeyAt ({ 15, 5 }, area)).note, -1);

    // A document that failed to load still has to answer queries, with no key.
    EXPECT_EQ (unpack (loadBytes ("")->findKeyAt ({ 1, 1 }, area)).note, -1);
}

} // namespace

// Outlines are cached by id, so a path without an id of its own would be drawn with another
// path's outline.
TEST (VectorDocumentLoader, EveryShippedPathHasAnIdOfItsOwn)
{
    for (const auto* name : { "VelmoraPlinkettUI.zepui",
                              "OrbelinLogo.zepui",
                              "VelmoraLabsLogo.zepui",
                              "ModelX1.zepui",
                              "ModelX2.zepui",
                              "ModelB.zepui",
                              "BF528.zepui",
                              "26100.zepui",
                              "ClassicRackPiano.zepui",
                              "SoundModulePianoS.zepui" })
    {
        const VectorDocument document (name, 0);
        // A drawing that does not load ends the whole test here, so the names after it in the list
        // are not examined in that run.
        ASSERT_TRUE (document.document.isObject()) << name;
        // The set starts empty for each drawing, because the outline cache belongs to one document
        // and two drawings may use the same id. insert reports false in second when the id was
        // already there.
        std::set<juce::String> ids;
        // The type is spelled out because the lambda calls itself through this variable, which
        // auto would not allow. It captures by reference and is used only within this pass of the
        // loop.
        std::function<void (const juce::var&)> visit = [&] (const juce::var& elements)
        {
            // For an element without children getArray returns null, which ends the recursion.
            if (const auto* list = elements.getArray())
                for (const auto& element : *list)
                {
                    if (element["type"].toString() == "path")
                    {
                        const auto id = element["id"].toString();
                        EXPECT_TRUE (id.isNotEmpty()) << name << ": " << element["name"].toString();
                        EXPECT_TRUE (ids.insert (id).second) << name << ": " << id;
                    }

                    visit (element["children"]);
                }
        };
        visit (document.document["elements"]);
    }
}
