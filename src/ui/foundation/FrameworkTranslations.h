#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace zep
{

/** The framework's own texts in a UI language (a zep::UiLanguage value), as the framework's text
    translation takes them: the object `juce::translate` (TRANS) consults once it is installed.

    The texts are the "framework" object of a translations table shaped like "UiTranslations.json":
    one property per English text exactly as the framework passes it, its value an array with the
    Chinese text at index 0 and the Japanese at index 1. Null for English, for languages without
    translations and when the table has no "framework" object; entries that are not arrays of two
    non-empty texts are left out, so the framework shows their English text. */
std::unique_ptr<juce::LocalisedStrings> makeFrameworkTranslations (const juce::var& translationTable, int language);

/** Installs the framework texts of a UI language from the embedded "UiTranslations.json" as the
    framework's current translation (`juce::LocalisedStrings::setCurrentMappings`); English
    installs none. The framework's widgets take their texts when they are built, so a language
    change reaches the ones built afterwards, such as the audio/MIDI settings dialog. The table is
    parsed once for the whole run. Message thread. */
void installFrameworkTranslations (int language);

} // namespace zep
