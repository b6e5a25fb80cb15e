/*
 * Turns the integer language of the user interface into a language code, and English texts into
 * translated ones. A lookup wraps the parsed table in a TranslationIndex, finds the English key
 * under "ui" and takes the array item at language - 1. The overload for embedded translations
 * keeps one index for the whole run, while the one given a table builds a new index on each call.
 */
#include "ui/foundation/UiLanguage.h"

#include "ui/foundation/EmbeddedResources.h"

#include <unordered_map>

namespace zep
{

const char* uiLanguageCode (int language) noexcept
{
    switch (language)
    {
        case static_cast<int> (UiLanguage::chinese):
            return "zh-CN";
        case static_cast<int> (UiLanguage::japanese):
            return "ja";
        default:
            return "en";
    }
}

namespace
{
/** The parsed translations with an index from each English key to its entry; the entries stay in
    the parsed table and are converted to text only when asked for. */
class TranslationIndex
{
public:
    // The stored pointers lead into the property set of the "ui" object, which the table member
    // keeps alive. Adding or removing properties of that object while the index is in use would
    // leave them dangling.
    explicit TranslationIndex (juce::var parsedTable) : table (std::move (parsedTable))
    {
        if (auto* ui = table.getProperty ("ui", {}).getDynamicObject())
            for (const auto& property : ui->getProperties())
                entries.emplace (property.name.toString(), &property.value);
    }

    juce::String translate (const juce::String& englishKey, int language) const
    {
        if (language != static_cast<int> (UiLanguage::chinese) && language != static_cast<int> (UiLanguage::japanese))
            return englishKey;

        const auto entry = entries.find (englishKey);
        if (entry == entries.end())
            return englishKey;

        // English has no column, so Chinese (1) reads item 0 and Japanese (2) item 1. An array
        // with one item therefore serves Chinese, while Japanese falls back to the key.
        if (const auto* translations = entry->second->getArray();
            translations != nullptr && translations->size() >= language)
            return translations->getReference (language - 1).toString();

        return englishKey;
    }

private:
    juce::var table;
    std::unordered_map<juce::String, const juce::var*> entries;
};
} // namespace

juce::String translateUiText (const juce::var& translationTable, const juce::String& englishKey, int language)
{
    return TranslationIndex (translationTable).translate (englishKey, language);
}

juce::String translateUiText (const juce::String& englishKey, int language)
{
    // Has to come before the static, whose initialiser loads the table the first time control
    // reaches it.
    if (language != static_cast<int> (UiLanguage::chinese) && language != static_cast<int> (UiLanguage::japanese))
        return englishKey;

    static const TranslationIndex index (loadEmbeddedJson ("UiTranslations.json"));
    return index.translate (englishKey, language);
}

} // namespace zep
