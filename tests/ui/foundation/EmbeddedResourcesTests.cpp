/*
 * Checks the table of embedded resources and the JSON loader that searches it. The first two tests
 * walk the real table against a fixed list of names and try the lookup by symbol with good and bad
 * names. The loader tests then use a small fake table, built from parallel arrays and a lookup
 * function, so that damaged, empty and nameless entries can be tried. The loader picks an entry by
 * the end of its file name, while the data behind it is fetched by symbol. The last test runs the
 * loader on the real table.
 */
#include "ui/foundation/EmbeddedResources.h"

#include <ZepUiData.h>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The whole table in its fixed order; entries whose files have not landed yet are simply absent,
// but whatever is present must keep this order and these names.
const struct
{
    // The lookup key, made from the file name; a name that starts with a digit gets a leading
    // underscore, so 26100.zepui is found as _26100_zepui.
    const char* symbol;
    const char* fileName;
} fullTable[] = {
    { "childhoodcore_mid", "childhoodcore.mid" },
    { "modelbshortvideos_mid", "modelbshortvideos.mid" },
    { "modelx2_mid", "modelx2.mid" },
    { "modelx_mid", "modelx.mid" },
    { "modelb_mid", "modelb.mid" },
    { "gorgeousrack_mid", "gorgeousrack.mid" },
    { "toweroncat_mid", "toweroncat.mid" },
    { "bf528_mid", "bf528.mid" },
    { "golden26100_mid", "golden26100.mid" },
    { "demo_mid", "demo.mid" },
    { "ArimoRegular_ttf", "Arimo-Regular.ttf" },
    { "NotoSansLight_ttf", "NotoSans-Light.ttf" },
    { "NotoSansMedium_ttf", "NotoSans-Medium.ttf" },
    { "NotoSansSCMedium_ttf", "NotoSansSC-Medium.ttf" },
    { "OrbelinLogo_zepui", "OrbelinLogo.zepui" },
    { "VelmoraLabsLogo_zepui", "VelmoraLabsLogo.zepui" },
    { "UiTranslations_json", "UiTranslations.json" },
    { "AboutLayout_json", "AboutLayout.json" },
    { "PresetTranslations_json", "PresetTranslations.json" },
    { "VelmoraPlinkettUI_zepui", "VelmoraPlinkettUI.zepui" },
    { "ModelX1_zepui", "ModelX1.zepui" },
    { "ModelX2_zepui", "ModelX2.zepui" },
    { "BF528_zepui", "BF528.zepui" },
    { "_26100_zepui", "26100.zepui" },
    { "ModelB_zepui", "ModelB.zepui" },
    { "ClassicRackPiano_zepui", "ClassicRackPiano.zepui" },
    { "SoundModulePianoS_zepui", "SoundModulePianoS.zepui" },
};

bool startsWith (const char* data, int size, std::initializer_list<unsigned char> prefix)
{
    // Checked before any byte is read, so data shorter than the prefix is a plain mismatch and the
    // loop stays inside the data.
    if (size < static_cast<int> (prefix.size()))
        return false;

    int index = 0;
    // The cast to unsigned matters for bytes above 0x7f: where char is signed, 0x8b reads as -117
    // and would not equal the 139 in the prefix.
    for (auto byte : prefix)
        if (static_cast<unsigned char> (data[index++]) != byte)
            return false;

    return true;
}

// What a resource's first bytes must be, by the kind its file name gives.
bool hasMagicOfItsKind (const juce::String& fileName, const char* data, int size)
{
    if (fileName.endsWith (".mid"))
        return startsWith (data, size, { 'M', 'T', 'h', 'd' });
    if (fileName.endsWith (".ttf"))
        return startsWith (data, size, { 0x00, 0x01, 0x00, 0x00 });
    if (fileName.endsWith (".json"))
        return startsWith (data, size, { '{' });
    // Two forms are accepted: plain JSON text, or a gzip stream using deflate with no header flags
    // set.
    if (fileName.endsWith (".zepui"))
        return startsWith (data, size, { '{' }) || startsWith (data, size, { 0x1f, 0x8b, 0x08, 0x00 });
    // An unknown ending fails, so a new kind of resource needs its own rule above. The endings are
    // compared with case, so ".TTF" also lands here.
    return false;
}
} // namespace

TEST (EmbeddedResourceTable, KeepsTheFixedOrderNamesAndKindsOfItsEntries)
{
    const auto table = zep::getUiResourceTable();
    // The lower bound equals the number of .mid and .ttf rows that open fullTable, ten and four.
    // Later rows may be absent.
    ASSERT_GE (table.numResources, 14);
    ASSERT_LE (table.numResources, static_cast<int> (std::size (fullTable)));

    // The next row of fullTable that may still match. It only moves forward: absent rows are
    // skipped, but a symbol that is unknown, repeated or too late runs it to the end. If
    // modelx_mid came before modelx2_mid, the row would already be 4 when modelx2_mid (row 2) was
    // sought, and the search would stop at 27.
    size_t nextRow = 0;

    for (int index = 0; index < table.numResources; ++index)
    {
        const juce::String symbol (table.symbolNames[index]);
        SCOPED_TRACE (symbol);

        while (nextRow < std::size (fullTable) && symbol != fullTable[nextRow].symbol)
            ++nextRow;

        ASSERT_LT (nextRow, std::size (fullTable)) << "unknown or out of order";
        EXPECT_STREQ (table.fileNames[index], fullTable[nextRow].fileName);
        EXPECT_STREQ (ZepUiData::getNamedResourceOriginalFilename (table.symbolNames[index]),
                      fullTable[nextRow].fileName);

        // Starts at a value no resource can have, so a lookup that leaves the size unwritten fails
        // the check below.
        int size = -1;
        const auto* data = table.getNamedResource (table.symbolNames[index], size);
        ASSERT_NE (data, nullptr);
        EXPECT_GT (size, 0);
        EXPECT_EQ (data[size], 0) << "the data is followed by one zero byte";
        EXPECT_TRUE (hasMagicOfItsKind (fullTable[nextRow].fileName, data, size));
        // Stepping past the matched row is what makes a second entry with the same symbol fail.
        ++nextRow;
    }
}

TEST (EmbeddedResourceTable, FindsResourcesBySymbolNameOnly)
{
    int size = -1;
    const auto* demo = ZepUiData::getNamedResource ("demo_mid", size);
    ASSERT_EQ (demo, ZepUiData::demo_mid);
    EXPECT_EQ (size, ZepUiData::demo_midSize);
    EXPECT_EQ (std::memcmp (demo, "MThd", 4), 0);

    // Near misses of demo_mid come first: its file name, then its symbol in another case. An empty
    // and a null name must be refused in the same way.
    const char* absentNames[] = { "demo.mid", "Demo_mid", "", nullptr };

    for (const auto* name : absentNames)
    {
        SCOPED_TRACE (name == nullptr ? "null" : name);
        // Reset for each name, so the zero expected below must have been written by this very
        // call.
        size = -1;
        EXPECT_EQ (ZepUiData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    EXPECT_STREQ (ZepUiData::getNamedResourceOriginalFilename ("bf528_mid"), "bf528.mid");
    EXPECT_EQ (ZepUiData::getNamedResourceOriginalFilename ("bf528.mid"), nullptr);
}

namespace
{
// A small table in the generated form, for the lookup rules of loadEmbeddedJson.
const char midiBytes[] = "MThd\0\0\0\6";
// Cut off after the colon, so it cannot be parsed.
const char brokenJson[] = "{ \"format\": ";
const char aboutLayout[] = "{ \"format\": \"ZEP About Layout\" }";
const char presetLayout[] = "{ \"format\": \"preset layout\" }";
const char tokenJson[] = "{ \"format\": \"token\" }";
// Well-formed JSON but for its encoding: 0xe9 opens a three-byte UTF-8 sequence, and a quote
// follows it instead of a continuation byte.
const char latin1Json[] = "\"caf\xe9\"";

const struct
{
    const char* symbol;
    const char* data;
    // Counts the bytes without the literal's terminating zero, hence the "- 1" after each sizeof
    // below.
    int size;
} fakeResources[] = {
    { "song_mid", midiBytes, 8 },
    { "Nameless_json", aboutLayout, sizeof (aboutLayout) - 1 },
    { "Broken_json", brokenJson, sizeof (brokenJson) - 1 },
    { "AboutLayout_json", aboutLayout, sizeof (aboutLayout) - 1 },
    { "PresetLayout_json", presetLayout, sizeof (presetLayout) - 1 },
    { "Empty_json", "", 0 },
    { "Token_json", tokenJson, sizeof (tokenJson) - 1 },
    { "Latin1_json", latin1Json, sizeof (latin1Json) - 1 },
    { "Lost_json", nullptr, 0 },
};

// Entry i here and entry i of fakeFileNames describe the same resource, so both arrays must keep
// the same length and order. The null file name stands before the entries that the requests look
// for, so a search has to get past it.
const char* fakeSymbols[] = { "song_mid",   "Nameless_json", "Broken_json", "AboutLayout_json", "PresetLayout_json",
                              "Empty_json", "Token_json",    "Latin1_json", "Lost_json" };
const char* fakeFileNames[] = { "song.mid",   nullptr,      "Broken.json", "AboutLayout.json", "PresetLayout.json",
                                "Empty.json", "Token.json", "Latin1.json", "Lost.json" };

// Finds data by exact symbol and gives null with size 0 for an unknown or null one. Lost_json
// gives the same answer although it is listed, which lets the loader meet an entry without data.
const char* getFakeResource (const char* symbol, int& size)
{
    for (const auto& resource : fakeResources)
    {
        if (symbol != nullptr && std::strcmp (symbol, resource.symbol) == 0)
        {
            size = resource.size;
            return resource.data;
        }
    }

    size = 0;
    return nullptr;
}

const zep::EmbeddedResourceTable fakeTable{ fakeSymbols,
                                            fakeFileNames,
                                            static_cast<int> (std::size (fakeSymbols)),
                                            &getFakeResource };
} // namespace

TEST (LoadEmbeddedJson, ParsesTheFirstResourceWhoseFileNameEndsWithTheRequest)
{
    const struct
    {
        const char* request;
        const char* expectedFormat; // nullptr: a void var
    } cases[] = {
        { "AboutLayout.json", "ZEP About Layout" },
        { "aboutlayout.JSON", "ZEP About Layout" },
        { "Layout.json", "ZEP About Layout" }, // a suffix; the first match in table order wins
        { "PresetLayout.json", "preset layout" },
        { "Token.json", "token" },
        { "ken.json", nullptr }, // "Broken.json" comes first and does not parse; no later match is tried
        { "Empty.json", nullptr },
        { "Latin1.json", nullptr }, // not UTF-8
        { "Lost.json", nullptr }, // listed, but no data
        { "song.mid", nullptr },
        { "NoInstrument.zepui", nullptr },
        { nullptr, nullptr },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.request == nullptr ? "null" : testCase.request);
        const auto parsed = zep::loadEmbeddedJson (fakeTable, testCase.request);

        // A void result is checked by itself, because reading "format" from it would only give an
        // empty text and hide what kind of value came back.
        if (testCase.expectedFormat == nullptr)
            EXPECT_TRUE (parsed.isVoid());
        else
            EXPECT_EQ (parsed["format"].toString(), testCase.expectedFormat);
    }
}

TEST (LoadEmbeddedJson, GivesVoidForTheBinaryResourcesOfTheRealTable)
{
    // The first two are real entries whose contents are not JSON; NoInstrument.zepui is the end of
    // no file name in fullTable.
    const char* requests[] = { "demo.mid", "Arimo-Regular.ttf", "NoInstrument.zepui", "" };

    for (const auto* request : requests)
    {
        SCOPED_TRACE (request);
        EXPECT_TRUE (zep::loadEmbeddedJson (request).isVoid());
    }
}
