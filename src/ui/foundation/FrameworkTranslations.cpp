#include "ui/foundation/FrameworkTranslations.h"

#include "ui/foundation/EmbeddedResources.h"
#include "ui/foundation/UiLanguage.h"

namespace zep
{

namespace
{
/** A text as one quoted side of a line of the framework's translation file format, which knows
    escaped quotes and line breaks (and no escaped backslash). */
juce::String quotedForTranslationFile (const juce::String& text)
{
    return "\"" + text.replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}
} // namespace

std::unique_ptr<juce::LocalisedStrings> makeFrameworkTranslations (const juce::var& translationTable, int language)
{
    if (language != static_cast<int> (UiLanguage::chinese) && language != static_cast<int> (UiLanguage::japanese))
        return nullptr;

    auto* texts = translationTable.getProperty ("framework", {}).getDynamicObject();

    if (texts == nullptr)
        return nullptr;

    // The framework builds its translations only from the text of a translation file.
    juce::String file;
    file << "language: " << uiLanguageCode (language) << "\n";

    for (const auto& property : texts->getProperties())
    {
        const auto* translations = property.value.getArray();

        if (translations == nullptr || translations->size() != 2)
            continue;

        const auto english = property.name.toString();
        const auto translated = translations->getReference (language - 1).toString();

        if (english.isNotEmpty() && translated.isNotEmpty())
            file << quotedForTranslationFile (english) << " = " << quotedForTranslationFile (translated) << "\n";
    }

    return std::make_unique<juce::LocalisedStrings> (file, false);
}

void installFrameworkTranslations (int language)
{
    static const juce::var table = loadEmbeddedJson ("UiTranslations.json");
    juce::LocalisedStrings::setCurrentMappings (makeFrameworkTranslations (table, language).release());
}

} // namespace zep
