/*
 * Parses an embedded JSON resource once, then returns the same static by reference.
 */
#include "processor/PresetTranslations.h"

#include "ui/foundation/EmbeddedResources.h"

namespace zep
{
const juce::var& presetTranslations()
{
    static const juce::var translations = loadEmbeddedJson ("PresetTranslations.json");
    return translations;
}
} // namespace zep
