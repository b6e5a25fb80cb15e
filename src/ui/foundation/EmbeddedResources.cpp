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

juce::var loadEmbeddedJson (const EmbeddedResourceTable& table, const char* fileName)
{
    if (fileName == nullptr || table.getNamedResource == nullptr
        || !juce::CharPointer_UTF8::isValidString (fileName, std::numeric_limits<int>::max()))
        return {};

    const auto wanted = juce::String::fromUTF8 (fileName);

    for (int index = 0; index < table.numResources; ++index)
    {
        const auto* originalName = table.fileNames[index];

        if (originalName == nullptr || !juce::String::fromUTF8 (originalName).endsWithIgnoreCase (wanted))
            continue;

        int size = 0;
        const auto* data = table.getNamedResource (table.symbolNames[index], size);

        if (data == nullptr || size <= 0 || !juce::CharPointer_UTF8::isValidString (data, size))
            return {};

        return juce::JSON::parse (juce::String::fromUTF8 (data, size));
    }

    return {};
}

juce::var loadEmbeddedJson (const char* fileName) { return loadEmbeddedJson (getUiResourceTable(), fileName); }

} // namespace zep
