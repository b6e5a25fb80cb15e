/*
 * Checks the translations installed for the texts of JUCE's own audio device selector. One test
 * compares the installed texts with a fixed list for languages 1 and 2, and makes sure the
 * embedded CJK font can draw them. Another switches languages in turn and reads the result back
 * through TRANS. Both change the framework's global mappings, so a guard object restores English
 * when they end. The last test builds translations from a small JSON table without installing
 * them.
 */
#include "ui/foundation/FrameworkTranslations.h"

#include "support/Utf8Text.h"
#include "ui/foundation/FontCharacterMap.h"

#include <ZepUiData.h>
#include <gtest/gtest.h>

namespace
{
using zep::test::utf8;

// Every text the framework's audio/MIDI device selector (JUCE 7.0.5) passes through its text
// translation, with the message box it opens when a device fails: labels, buttons, tooltips,
// placeholders and the error title.
const char* const deviceSelectorTexts[] = {
    "none",
    "Show advanced settings...",
    "Error when trying to open audio device!",
    "(no audio output channels found)",
    "Active output channels:",
    "(no audio input channels found)",
    "Active input channels:",
    "Control Panel",
    "Opens the device's own control panel",
    "Reset Device",
    "Resets the audio interface - sometimes needed after changing a device's properties in its custom control panel",
    "Output:",
    "Device:",
    "Test",
    "Plays a test tone",
    "Input:",
    "Sample rate:",
    "Audio buffer size:",
    "Audio device type:",
    "No MIDI inputs available",
    "Active MIDI inputs:",
    "Bluetooth MIDI",
    "Scan for bluetooth MIDI devices",
    "MIDI Output:",
    "OK",
};

/** Leaves the framework without translations whatever the test installed. */
struct ScopedEnglishFramework
{
    // Runs on every way out of a test, a failed ASSERT included, so no translation stays behind
    // for the tests that follow. Language 0 removes the installed mappings.
    ~ScopedEnglishFramework() { zep::installFrameworkTranslations (0); }
};

} // namespace

TEST (FrameworkTranslations, EveryTextOfTheDeviceSelectorHasATranslationInEachLanguage)
{
    ScopedEnglishFramework english;
    const zep::FontCharacterMap cjkFont (ZepUiData::NotoSansSCMedium_ttf,
                                         static_cast<size_t> (ZepUiData::NotoSansSCMedium_ttfSize));

    for (const int language : { 1, 2 })
    {
        zep::installFrameworkTranslations (language);
        // Fetched again for each language, because the framework owns the mappings and replaces
        // them with every install.
        const auto* installed = juce::LocalisedStrings::getCurrentMappings();
        ASSERT_NE (installed, nullptr) << "language " << language;

        for (const auto* text : deviceSelectorTexts)
        {
            SCOPED_TRACE (juce::String (text) + " in language " + juce::String (language));
            EXPECT_TRUE (installed->getMappings().containsKey (text));
            const auto translated = juce::translate (juce::String (text));
            EXPECT_TRUE (translated.isNotEmpty());

            // ASCII passes without a look at the font; all other characters, such as U+51FA in
            // "输出：", must be in it.
            for (auto character : translated)
                EXPECT_TRUE (character < 0x80 || cjkFont.covers (character))
                    << translated << " U+" << juce::String::toHexString ((int) character);
        }

        // Each of the 25 listed texts was found as a key above and none is listed twice, so an
        // equal count means the two sets are the same. A text added to the translations must be
        // added to the list too.
        EXPECT_EQ (installed->getMappings().size(), static_cast<int> (std::size (deviceSelectorTexts)))
            << "no texts beyond the listed ones";
    }
}

TEST (FrameworkTranslations, SwitchingTheLanguageSwitchesTheInstalledTexts)
{
    ScopedEnglishFramework english;

    // The order of rows matters, since each starts from what the one before installed: between two
    // translations, to English, back again, and last from Japanese to the unknown language 5,
    // which must act as English.
    const struct
    {
        int language;
        const char* output;
        const char* sampleRate;
    } rows[] = {
        { 2, "出力：", "サンプルレート：" }, { 1, "输出：", "采样率：" },      { 0, "Output:", "Sample rate:" },
        { 2, "出力：", "サンプルレート：" }, { 5, "Output:", "Sample rate:" },
    };

    for (const auto& row : rows)
    {
        zep::installFrameworkTranslations (row.language);
        // With no mappings installed, TRANS gives back its argument, which is why the English rows
        // expect the keys themselves.
        EXPECT_EQ (TRANS ("Output:"), utf8 (row.output)) << row.language;
        EXPECT_EQ (TRANS ("Sample rate:"), utf8 (row.sampleRate)) << row.language;
        // Mappings must be absent exactly in the rows that expect the untranslated text, language
        // 5 included.
        EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings() == nullptr, row.output == juce::String ("Output:"))
            << "English installs no translation";
    }
}

TEST (FrameworkTranslations, TakesOnlyArraysOfTwoNonEmptyTexts)
{
    // Only the "framework" object counts; "Output:" under "ui" must not be picked up. In the raw
    // string the backslashes belong to JSON, so the first key holds real quotes and a line break
    // once parsed, like the C++ literals in the rows below.
    const auto table = juce::JSON::parse (utf8 (R"({
        "ui": { "Output:": ["ui", "ui"] },
        "framework": {
            "Say \"hi\"\nnow": ["说\"你好\"", "「こんにちは」"],
            "single": ["一"],
            "three": ["一", "二", "三"],
            "empty": ["", ""],
            "number": [1, 2],
            "text": "not a list"
        }
    })"));

    // No object is made at all for English, for a language past the last one, or for a table
    // without a "framework" object.
    EXPECT_EQ (zep::makeFrameworkTranslations (table, 0), nullptr);
    EXPECT_EQ (zep::makeFrameworkTranslations (table, 3), nullptr);
    EXPECT_EQ (zep::makeFrameworkTranslations (juce::JSON::parse (R"({"ui": {}})"), 2), nullptr);

    const struct
    {
        // Language 1 takes the first text of a pair and language 2 the second. Numbers are turned
        // into text, so [1, 2] gives "2" for language 2.
        int language;
        const char* key;
        const char* expected; // null: not translated
    } rows[] = {
        { 1, "Say \"hi\"\nnow", "说\"你好\"" },
        { 2, "Say \"hi\"\nnow", "「こんにちは」" },
        { 2, "number", "2" },
        { 2, "single", nullptr },
        { 2, "three", nullptr },
        { 2, "empty", nullptr },
        { 2, "text", nullptr },
        { 2, "Output:", nullptr },
    };

    for (const auto& row : rows)
    {
        const auto strings = zep::makeFrameworkTranslations (table, row.language);
        ASSERT_NE (strings, nullptr);
        const auto key = juce::String (row.key);
        // A refused entry must be missing as a key. Comparing translations would not show it
        // clearly, as translate returns the key when it finds nothing.
        EXPECT_EQ (strings->getMappings().containsKey (key), row.expected != nullptr) << row.key;

        if (row.expected != nullptr)
        {
            EXPECT_EQ (strings->translate (key), utf8 (row.expected)) << row.key;
        }
    }
}
