/*
 * Feeds small hand-written translation trees and lists of host programs to the preset category
 * builder and checks what an editor would show from them. The matching and artwork tests share one
 * JSON fixture and one program list, so the expected program numbers are positions in that list.
 * Later tests cover the single fallback category and the two helpers beneath: the reduction of a
 * name to its matching key, and the choice of a text from an array by language position.
 */
#include "ui/editor/PresetCategories.h"

#include "support/Utf8Text.h"
#include <gtest/gtest.h>

namespace
{
using zep::test::utf8;

/** Two keyboard models and their presets, as the shipped file arranges them. */
juce::var twoCategoryTranslations()
{
    // The first category covers a match by id, a match by name for an empty id, and an id that
    // matches no program. That last preset has the source name "Piano", which a program does
    // carry, so it shows that a non-empty id is not retried by name. "ghost" holds nothing that
    // matches, and "other" lists "preset.piano" a second time. Changing an id or a source name
    // here shifts the expectations of several tests.
    return juce::JSON::parse (utf8 (R"({
      "schemaVersion": 1,
      "languages": ["en", "zh-CN", "ja"],
      "categories": [
        { "id": "model-x", "artwork": "Model X", "names": ["Model X", "Model X 型", "Model X 形"],
          "presets": [
            { "id": "preset.piano", "sourceName": "Piano", "names": ["Piano", "钢琴", "ピアノ"],
              "descriptions": ["Bright.\nShort.", "明亮", "明るい"], "modelId": "model-x" },
            { "id": "", "sourceName": "Model X 440 Hz", "names": ["440"], "descriptions": [],
              "modelId": "model-x" },
            { "id": "preset.unknown", "sourceName": "Piano", "names": ["Lost"], "modelId": "model-x" }
          ] },
        { "id": "ghost", "artwork": "Model B", "names": ["Ghost"],
          "presets": [ { "id": "preset.nowhere", "names": ["Nowhere"] } ] },
        { "id": "other", "artwork": "Classic Rack Piano", "names": ["Other", "其他", "その他"],
          "presets": [
            { "id": "preset.rack", "names": ["Rack", "音源", ""], "modelId": "other",
              "artwork": "Sound Module Piano S" },
            { "id": "preset.piano", "names": ["Piano again"], "modelId": "model-x" }
          ] }
      ] })"));
}

// A program's index is its place in this list, so new programs belong at the end. Program 2 has an
// id the fixture never mentions and is reachable by name alone: "Model X 440 Hz" and "model-x
// 440hz" both reduce to "modelx440hz". Programs 1 and 4 are listed in no category.
std::vector<zep::HostProgramText> fivePrograms()
{
    return { { "preset.piano", "Piano" },
             { "preset.organ", "Organ" },
             { "preset.other-name", "model-x 440hz" },
             { "preset.rack", "Rack" },
             { "preset.spare", utf8 ("钢琴 Spare") } };
}
} // namespace

TEST (PresetCategories, MatchesByIdOrByNameKeyAndDropsWhatMatchesNothing)
{
    const auto categories = zep::buildPresetCategories (twoCategoryTranslations(), fivePrograms());

    // An ASSERT, not an EXPECT, because the lines below index into the vector and would read past
    // its end if it were shorter.
    ASSERT_EQ (categories.size(), 2u) << "the category whose only preset matched nothing is dropped";
    const auto& modelX = categories[0];
    EXPECT_EQ (modelX.nameEn, "Model X");
    EXPECT_EQ (modelX.nameZh, utf8 ("Model X 型"));
    EXPECT_EQ (modelX.nameJa, utf8 ("Model X 形"));
    EXPECT_EQ (modelX.artwork, "Model X");
    ASSERT_EQ (modelX.entries.size(), 2u) << "the unknown id is skipped";

    const struct
    {
        // Refers into the categories vector, which must therefore outlive the rows and stay
        // unchanged while they are in use.
        const zep::PresetCategoryEntry& entry;
        int program;
        const char *nameEn, *nameZh, *nameJa, *descriptionEn, *descriptionJa, *presetId, *artwork, *modelId;
    } rows[] = {
        { modelX.entries[0], 0, "Piano", "钢琴", "ピアノ", "Bright.\nShort.", "明るい", "preset.piano", "", "model-x" },
        // Empty id: found by the name key; one name serves all three languages.
        { modelX.entries[1], 2, "440", "440", "440", "", "", "", "", "model-x" },
        { categories[1].entries[0], 3, "Rack", "音源", "", "", "", "preset.rack", "Sound Module Piano S", "other" },
        { categories[1].entries[1],
          0,
          "Piano again",
          "Piano again",
          "Piano again",
          "",
          "",
          "preset.piano",
          "",
          "model-x" },
    };

    // A text missing from "names" takes the first one, as with "Piano again" in all three
    // languages, but an empty text that is present stays empty, as the Japanese name of "Rack"
    // does. Program 0 appears in both categories, so one program may have several entries with
    // different names.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.nameEn);
        EXPECT_EQ (row.entry.programIndex, row.program);
        // JUCE builds a String from a plain char pointer as ASCII, so expected texts that can hold
        // Chinese or Japanese go through utf8; the ids and artwork names are ASCII and are
        // compared directly.
        EXPECT_EQ (row.entry.nameEn, utf8 (row.nameEn));
        EXPECT_EQ (row.entry.nameZh, utf8 (row.nameZh));
        EXPECT_EQ (row.entry.nameJa, utf8 (row.nameJa));
        EXPECT_EQ (row.entry.descriptionEn, utf8 (row.descriptionEn));
        EXPECT_EQ (row.entry.descriptionJa, utf8 (row.descriptionJa));
        EXPECT_EQ (row.entry.presetId, row.presetId);
        EXPECT_EQ (row.entry.artwork, row.artwork);
        EXPECT_EQ (row.entry.modelId, row.modelId);
    }
}

TEST (PresetCategories, ArtworkOfAProgramIsTheEntrysOwnThenItsCategorysThenModelX)
{
    const auto categories = zep::buildPresetCategories (twoCategoryTranslations(), fivePrograms());

    // Program 0 is listed under "Model X" and again under a category with the artwork "Classic
    // Rack Piano"; neither entry names its own, so the earlier category decides. Program 3 has its
    // own artwork, which beats that of its category. An unlisted program and the index -1 both end
    // at "Model X".
    const struct
    {
        int program;
        const char* artwork;
    } rows[] = {
        { 0, "Model X" }, // the first category listing it wins
        { 3, "Sound Module Piano S" },
        { 1, "Model X" }, // listed nowhere
        { -1, "Model X" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (zep::artworkNameForProgram (categories, row.program), row.artwork) << row.program;
}

TEST (PresetCategories, NothingMatchedGivesOneCategoryOfEveryProgram)
{
    // A void value, an object whose "categories" is a number, and an array at the top: three
    // shapes that hold no category list and must all lead to the same fallback.
    const juce::var inputs[] = { {}, juce::JSON::parse ("{\"categories\": 5}"), juce::JSON::parse ("[1, 2]") };
    const std::vector<zep::HostProgramText> programs{ { "a", "First" }, { "b", "Second" } };

    for (const auto& input : inputs)
    {
        const auto categories = zep::buildPresetCategories (input, programs);
        ASSERT_EQ (categories.size(), 1u);
        const auto& category = categories[0];
        EXPECT_EQ (category.nameEn, "Presets");
        EXPECT_EQ (category.nameZh, utf8 ("全部音色"));
        EXPECT_TRUE (category.nameJa.isEmpty());
        EXPECT_TRUE (category.artwork.isEmpty());
        ASSERT_EQ (category.entries.size(), 2u);

        for (int index = 0; index < 2; ++index)
        {
            // In the fallback, entry order is program order, and the English name is the host's
            // display name. The other names, the id and the artwork stay empty, while the English
            // and Chinese descriptions are filled with a text that quotes the category's name.
            const auto& entry = category.entries[(size_t) index];
            EXPECT_EQ (entry.programIndex, index);
            EXPECT_EQ (entry.nameEn, programs[(size_t) index].displayName);
            EXPECT_TRUE (entry.nameZh.isEmpty() && entry.nameJa.isEmpty() && entry.descriptionJa.isEmpty());
            EXPECT_TRUE (entry.presetId.isEmpty() && entry.artwork.isEmpty() && entry.modelId.isEmpty());
            EXPECT_EQ (entry.descriptionEn,
                       "A carefully profiled sound from the Presets collection. Select a preset to audition it; "
                       "Cancel restores your previous sound.");
            EXPECT_EQ (entry.descriptionZh,
                       utf8 ("来自“全部音色”分类的精细音色档案。选中即可试听；取消将恢复之前的音色。"));
        }
    }

    // Here the file itself is well formed, but the one program matches neither an id nor a name in
    // it, so dropping the categories leaves nothing and the fallback applies again.
    EXPECT_TRUE (zep::buildPresetCategories (twoCategoryTranslations(), { { "x", "y" } })[0].nameEn == "Presets")
        << "a file whose presets all miss";
}

TEST (PresetCategories, NameKeysKeepUnicodeLettersAndDigitsInLowerCase)
{
    // Spaces, punctuation and the katakana middle dot vanish, and capitals are lowered beyond
    // ASCII too, as "Ω" to "ω". The replacement character U+FFFD and a broken UTF-8 sequence add
    // nothing to the key.
    const struct
    {
        // A String rather than a char pointer, so that one row can wrap malformed bytes itself:
        // \xc3 opens a two-byte sequence that "(" cannot complete.
        juce::String name;
        const char* key;
    } rows[] = {
        { "Model X 440 Hz", "modelx440hz" },
        { "model-x 440hz", "modelx440hz" },
        { "a-b_c.d!?(e)", "abcde" },
        { utf8 ("É"), "é" },
        { utf8 ("Ünïcödé Ω-3"), "ünïcödéω3" },
        { utf8 ("钢琴"), "钢琴" },
        { utf8 ("ピアノ・オルガン"), "ピアノオルガン" },
        { utf8 ("x\xef\xbf\xbdy"), "xy" },
        { juce::String (juce::CharPointer_UTF8 ("bad\xc3(")), "bad" },
        { "", "" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (zep::normaliseNameKey (row.name), utf8 (row.key)) << row.name;
}

TEST (PresetCategories, StringAtIndexFallsBackToTheFirstElement)
{
    const auto names = juce::JSON::parse ("[\"en\", \"zh\", \"ja\"]");
    const auto one = juce::JSON::parse ("[\"only\"]");

    // Past the end means the first element, so index 3 of three names gives "en". A negative
    // index, an empty array and a value that is not an array give an empty text instead.
    const struct
    {
        juce::var array;
        int index;
        const char* text;
    } rows[] = {
        { names, 0, "en" },
        { names, 2, "ja" },
        { names, 3, "en" },
        { one, 1, "only" },
        { names, -1, "" },
        { juce::JSON::parse ("[]"), 0, "" },
        { juce::var ("text"), 0, "" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (zep::stringAtIndex (row.array, row.index), row.text) << row.index;
}
