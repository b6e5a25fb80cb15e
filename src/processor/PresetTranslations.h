#pragma once

#include <juce_core/juce_core.h>

namespace zep
{
/** The parsed "PresetTranslations.json": the factory presets grouped by keyboard model, with their
    display texts in English, Chinese and Japanese and their artwork names.

    Parsed on first use and kept until the process ends; the editor's category list, its painter
    and the processor's model names all read this one value. Void when the resource is missing or
    not JSON. Safe to call from any thread (function-local static); the value is only read.
*/
const juce::var& presetTranslations();
} // namespace zep
