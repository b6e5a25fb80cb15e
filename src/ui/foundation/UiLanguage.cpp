#include "ui/foundation/UiLanguage.h"

#include "ui/foundation/EmbeddedResources.h"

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

juce::String translateUiText (const juce::var& translationTable, const juce::String& englishKey, int language)
{
    if (language != static_cast<int> (UiLanguage::chinese) && language != static_cast<int> (UiLanguage::japanese))
        return englishKey;

    static const juce::Identifier uiProperty{ "ui" };
    auto* ui = translationTable.getProperty (uiProperty, {}).getDynamicObject();

    if (ui == nullptr)
        return englishKey;

    // The key is not a valid juce::Identifier in general (spaces, punctuation), so the
    // properties are searched by their names directly rather than through the identifier pool.
    for (const auto& property : ui->getProperties())
    {
        if (property.name.toString() != englishKey)
            continue;

        if (const auto* entry = property.value.getArray(); entry != nullptr && entry->size() >= language)
            return entry->getReference (language - 1).toString();

        return englishKey;
    }

    return englishKey;
}

juce::String translateUiText (const juce::String& englishKey, int language)
{
    if (language != static_cast<int> (UiLanguage::chinese) && language != static_cast<int> (UiLanguage::japanese))
        return englishKey;

    static const juce::var table = loadEmbeddedJson ("UiTranslations.json");
    return translateUiText (table, englishKey, language);
}

} // namespace zep
