#pragma once

#include <juce_core/juce_core.h>

namespace zep
{

/** The languages of the user interface, stored and passed as a 32-bit int. */
enum class UiLanguage : int
{
    english = 0,
    chinese = 1,
    japanese = 2
};

/** "zh-CN" for Chinese, "ja" for Japanese, "en" for every other value. */
const char* uiLanguageCode (int language) noexcept;

/** The text to show for an English UI text in a language.

    The English text is the key of "UiTranslations.json". English never touches the table; the
    first translation into another language loads it once for the whole run. Keys match exactly
    (whole text, case-sensitive). Every language other than Chinese and Japanese, including
    negative and too large values, shows the English key, as does a key without a usable entry. */
juce::String translateUiText (const juce::String& englishKey, int language);

/** translateUiText with the language as an enumerator. */
inline juce::String translateUiText (const juce::String& englishKey, UiLanguage language)
{
    return translateUiText (englishKey, static_cast<int> (language));
}

/** The same lookup in a given table (the parsed translations file), for callers that hold one. */
juce::String translateUiText (const juce::var& translationTable, const juce::String& englishKey, int language);

} // namespace zep
