/*
 * Checks the language codes, the translation lookup and the embedded translation data of the user
 * interface. The lookup is called in two ways: with a text and a language, where the answers come
 * from the program's own translations, and with a JSON table passed first, so that damaged or
 * short entries can be tried. In both, a text that cannot be translated comes back unchanged. The
 * last test reads the embedded JSON itself, walks it in step with the key list above the tests,
 * and asks the embedded CJK font whether it covers the characters of each translation.
 */
#include "ui/foundation/FontCharacterMap.h"
#include "ui/foundation/UiLanguage.h"

#include <ZepUiData.h>
#include <gtest/gtest.h>

namespace
{
// Every English text the user interface translates, in the file's order.
const char* const translatedKeys[] = {
    "Master",
    "Pre-DAC Volume",
    "Fixed time",
    "Fixed rate",
    "Output low-pass",
    "Overload ceiling",
    "DAC output stage",
    "DAC clock",
    "Filtered hold",
    "Off",
    "Save preset (.vplk)",
    "Open preset (.vplk)",
    "Preset file",
    "Filter envelope",
    "Velocity / filter response (%)",
    "Reverb decay model",
    "Damping / brightness",
    "Early cutoff",
    "Advance time",
    "Exponential curvature",
    "Curvature",
    "Custom",
    "Key down (red)",
    "Key up (white)",
    "Voices",
    "1 cycle / ",
    "DAC -> Reverb -> Speaker IR -> Saturation",
    "Presets",
    "Preset info",
    "CONFIRM",
    "CANCEL",
    "Close",
    "Far",
    "Distance",
    "Other",
    "Classic Rack Piano",
    "BASIC",
    "AMP / VOICE",
    "FILTER",
    "LFO",
    "FX / OUTPUT",
    "Pitch",
    "Velocity",
    "Speaker",
    "Type",
    "Curve",
    "Tune",
    "Sensitivity",
    "Mix",
    "Cents",
    "A4 Hz",
    "Crystal kHz",
    "Linear",
    "Exponential",
    "Logarithmic",
    "Linear (fixed rate)",
    "Linear (fixed time)",
    "Sine",
    "Triangle",
    "Bypass",
    "Low-pass",
    "High-pass",
    "Band-pass",
    "Soft",
    "Hard",
    "Fixed",
    "Zero order",
    "Linear / FIR",
    "Smooth",
    "Hold + 1-pole",
    "ON",
    "OFF",
    "Continuous",
    "Output",
    "Polyphony",
    "Attack",
    "Decay",
    "Sustain",
    "Release",
    "Volume steps",
    "Release floor",
    "Repeated-note cutoff",
    "Cutoff time",
    "Trigger delay",
    "Envelope",
    "Voice / Trigger",
    "Filter",
    "Cutoff",
    "Resonance",
    "Velocity minimum",
    "Response / Velocity",
    "Pitch depth",
    "Amplitude depth",
    "Speed",
    "Delay",
    "Pitch quantization",
    "Reverb",
    "Dry / Wet",
    "Room size",
    "Damping",
    "Stereo width",
    "Freeze",
    "Speaker IR",
    "Near IR index",
    "Far IR index",
    "Wet mix",
    "Bit depth",
    "Source transition",
    "FIR order",
    "DAC degradation",
    "Output rate",
    "Output transition",
    "Nyquist filter",
    "Start above Nyquist",
    "Slope",
    "Saturation",
    "Drive",
    "Source / DAC",
    "Amplitude",
    "Note behavior",
    "Velocity curve and sensitivity stay linked to Basic.",
    "Control how each new note starts.",
    "Curve follows the amplitude envelope.",
    "Soft notes scale the complete cutoff envelope.",
    "Before the speaker",
    "Reverb -> Speaker IR -> Saturation -> DAC",
    "Source sample",
    "Source and output transitions are independent.",
    "Independent from DAC degradation.",
    "Global ADSR / hold shown: 1 s / ",
    " s total",
    "Velocity 1 - 127 / cutoff ratio",
    "2 cycles / ",
    "Transfer curve / output range +/-",
    "Room illustration / not a measured response",
    "About",
    "Version",
    "Build",
    "Project & use",
    "Credits & notice",
    "Follow project",
    "Preset level",
    "Output limiter",
    "Saturation / Output",
    "Power",
    "Decay knee",
    "Knee level",
    "Velocity exponent",
    "Key tracking",
    "Reference key",
    "Velocity time",
    "Dynamics",
    "Knee curve",
    "Resolution / Release",
    "Velocity shaping",
    "Envelope / Dynamics",
    "Strong-note opening",
    "Minimum cutoff",
    "Maximum cutoff",
    "Velocity / cutoff frequency (Hz)",
    "Velocity response",
    "Golden Age 26100",
    "Attack curve",
    "Decay curve",
    "Release curve",
    "Release timing",
    "Envelope rate",
    "Drag nodes; Shift for fine adjustment. Overlap: Ctrl release, Alt attack.",
    "Limiter threshold",
};
} // namespace

// Languages 1 and 2 have codes of their own. A number outside the known range, such as 3 or -1,
// gives the English code instead of failing, just as translation falls back to the English text.
TEST (UiLanguage, CodesOfTheLanguages)
{
    const struct
    {
        int language;
        const char* code;
    } cases[] = { { 0, "en" }, { 1, "zh-CN" }, { 2, "ja" }, { 3, "en" }, { -1, "en" } };

    for (const auto& c : cases)
        EXPECT_STREQ (zep::uiLanguageCode (c.language), c.code) << c.language;
}

// A key must match completely, including its case and its spaces, so "close" and "Close " come
// back as they were given. The empty text also comes back empty.
TEST (UiLanguage, TranslatesExactKeysIntoChineseAndJapaneseOnly)
{
    const struct
    {
        const char* key;
        int language;
        // The expected texts are written as UTF-8 bytes, so the result does not depend on the
        // encoding the compiler assumes for this source.
        const char* expected;
    } cases[] = {
        { "Close", 0, "Close" },
        { "Close", 1, "\xe8\xbf\x91" }, // 近
        { "Close", 2, "\xe8\xbf\x91\xe8\xb7\x9d\xe9\x9b\xa2" }, // 近距離
        { "Master", 1, "\xe4\xb8\xbb\xe9\x9f\xb3\xe9\x87\x8f" }, // 主音量
        { "CONFIRM", 2, "\xe9\x81\xa9\xe7\x94\xa8" }, // 適用
        { "Model X", 2, "Model X" }, // not a translated text
        { "close", 1, "close" }, // keys are case-sensitive
        { "Close ", 1, "Close " }, // and whole
        { "Close", 3, "Close" }, // no third translation
        { "Close", -1, "Close" }, // negative languages are English too
        { "Close", -2, "Close" },
        { "", 1, "" },
    };

    // Both sides go through fromUTF8 because the plain juce::String constructor expects ASCII,
    // which the Chinese and Japanese bytes are not.
    for (const auto& c : cases)
        EXPECT_EQ (zep::translateUiText (juce::String::fromUTF8 (c.key), c.language),
                   juce::String::fromUTF8 (c.expected))
            << c.key << " in " << c.language;

    // The named constant must select the same language as the plain number 2 in the cases above.
    EXPECT_EQ (zep::translateUiText ("Far", zep::UiLanguage::japanese),
               juce::String::fromUTF8 ("\xe9\x81\xa0\xe8\xb7\x9d\xe9\x9b\xa2"));
}

// An entry is a list indexed by language minus one: Chinese (1) reads element 0 and Japanese (2)
// reads element 1. The key is returned when the table, the "ui" object, the list or the element is
// absent. An element that is present is used even when it is empty, so "" does not fall back to
// the key.
TEST (UiLanguage, EntriesThatCannotServeGiveTheKey)
{
    // "one" has a Chinese text only, so language 2 looks for element 1 in a list of length 1 and
    // gets the key. "three" for language 2 reads element 1, the number 2, and returns it as the
    // text "2".
    const auto table =
        juce::JSON::parse (R"({"ui": {"one": ["yi"], "notAList": "x", "empty": ["", ""], "three": [1, 2, 3]}})");

    const struct
    {
        const char* what;
        juce::var table;
        const char* key;
        int language;
        const char* expected;
    } cases[] = {
        { "no table", {}, "one", 1, "one" },
        { "no ui object", juce::JSON::parse (R"({"uy": {}})"), "one", 1, "one" },
        { "too short for Japanese", table, "one", 2, "one" },
        { "long enough for Chinese", table, "one", 1, "yi" },
        { "not an array", table, "notAList", 1, "notAList" },
        { "a present empty text stays empty", table, "empty", 2, "" },
        { "numbers turn into text", table, "three", 2, "2" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zep::translateUiText (c.table, c.key, c.language), juce::String (c.expected)) << c.what;
}

TEST (UiTranslationsContent, EveryTranslatedTextHasTwoNonEmptyTextsTheCjkFontCovers)
{
    const auto table =
        juce::JSON::parse (juce::String::fromUTF8 (ZepUiData::UiTranslations_json, ZepUiData::UiTranslations_jsonSize));
    // A missing "ui" gives an empty var, whose object pointer is null, so the assertion below has
    // to stop the test before the pointer is used.
    auto* ui = table.getProperty ("ui", {}).getDynamicObject();
    ASSERT_NE (ui, nullptr);

    const zep::FontCharacterMap cjkFont (ZepUiData::NotoSansSCMedium_ttf,
                                         static_cast<size_t> (ZepUiData::NotoSansSCMedium_ttfSize));

    // JUCE keeps an object's properties in the order they were parsed, so counting rows alongside
    // the key list compares the file's order as well as its contents. A text added to the JSON
    // needs its key at the same place in the list.
    int row = 0;
    for (const auto* key : translatedKeys)
    {
        SCOPED_TRACE (key);
        // Ends the test when the file has fewer entries than the list, before a name is read past
        // the end.
        ASSERT_LT (row, ui->getProperties().size());
        EXPECT_EQ (ui->getProperties().getName (row++).toString(), juce::String (key)) << "file order";

        // A missing key or a value that is not a list gives a null pointer here.
        const auto* entry = ui->getProperty (juce::Identifier (key)).getArray();
        ASSERT_NE (entry, nullptr);
        // Exactly two elements, Chinese first and Japanese second, as the lookup indexes them.
        ASSERT_EQ (entry->size(), 2);

        for (const auto& translation : *entry)
        {
            ASSERT_TRUE (translation.isString());
            const auto text = translation.toString();
            EXPECT_TRUE (text.isNotEmpty());

            // Iterating a juce::String yields whole Unicode characters, not UTF-8 bytes, which is
            // what the font map has to be asked about.
            for (auto character : text)
            {
                // ASCII characters are accepted without asking the CJK font, so only the others
                // must have a glyph there.
                const bool shown = character < 0x80 || cjkFont.covers (character);
                EXPECT_TRUE (shown) << text << " U+" << juce::String::toHexString ((int) character);
            }
        }
    }

    // Only the about page's sentences may follow the listed texts.
    EXPECT_LE (ui->getProperties().size(), static_cast<int> (std::size (translatedKeys)) + 8);
}
