/*
 * Finds files compiled into the program by the end of their name and parses them as JSON. Lookups
 * walk a table in order and return pointers into the embedded data, not copies; only
 * loadEmbeddedJson makes a string of them.
 */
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

EmbeddedResourceBytes
    findEmbeddedResource (const EmbeddedResourceTable& table, const char* fileName, bool skipEmptyEntries)
{
    // Checked first because String::fromUTF8 requires valid UTF-8.
    if (fileName == nullptr || table.getNamedResource == nullptr
        || !juce::CharPointer_UTF8::isValidString (fileName, std::numeric_limits<int>::max()))
        return {};

    const auto wanted = juce::String::fromUTF8 (fileName);

    // Only the end of a name has to match, so "theme.json" also finds "darktheme.json" if that
    // comes earlier in the table.
    for (int index = 0; index < table.numResources; ++index)
    {
        const auto* originalName = table.fileNames[index];

        if (originalName == nullptr || !juce::String::fromUTF8 (originalName).endsWithIgnoreCase (wanted))
            continue;

        int size = 0;
        const auto* data = table.getNamedResource (table.symbolNames[index], size);

        if (data != nullptr && size > 0)
            return { data, size };

        if (!skipEmptyEntries)
            return {};
    }

    return {};
}

juce::var loadEmbeddedJson (const EmbeddedResourceTable& table, const char* fileName)
{
    const auto resource = findEmbeddedResource (table, fileName, false);

    // The bytes have an explicit size, so validation and conversion both stop there and need no
    // terminating zero.
    if (resource.data == nullptr || !juce::CharPointer_UTF8::isValidString (resource.data, resource.size))
        return {};

    return juce::JSON::parse (juce::String::fromUTF8 (resource.data, resource.size));
}

juce::var loadEmbeddedJson (const char* fileName) { return loadEmbeddedJson (getUiResourceTable(), fileName); }

} // namespace zep
