#include "ui/foundation/EmbeddedResources.h"

#include <ZepUiData.h>

namespace zep
{

EmbeddedResourceTable getUiResourceTable() noexcept
{
    return { ZepUiData::namedResourceList,
             ZepUiData::originalFilenames,
             ZepUiData::namedResourceListSize,
             &ZepUiData::getNamedResource };
}

int findResourceByFileNameSuffix (const EmbeddedResourceTable& table, const juce::String& fileName)
{
    for (int index = 0; index < table.numResources; ++index)
        if (const auto* originalName = table.fileNames[index];
            originalName != nullptr && juce::String::fromUTF8 (originalName).endsWithIgnoreCase (fileName))
            return index;

    return -1;
}

juce::var loadEmbeddedJson (const EmbeddedResourceTable& table, const char* fileName)
{
    if (fileName == nullptr || table.getNamedResource == nullptr
        || !juce::CharPointer_UTF8::isValidString (fileName, std::numeric_limits<int>::max()))
        return {};

    const auto index = findResourceByFileNameSuffix (table, juce::String::fromUTF8 (fileName));

    if (index < 0)
        return {};

    int size = 0;
    const auto* data = table.getNamedResource (table.symbolNames[index], size);

    if (data == nullptr || size <= 0 || !juce::CharPointer_UTF8::isValidString (data, size))
        return {};

    return juce::JSON::parse (juce::String::fromUTF8 (data, size));
}

juce::var loadEmbeddedJson (const char* fileName) { return loadEmbeddedJson (getUiResourceTable(), fileName); }

} // namespace zep
