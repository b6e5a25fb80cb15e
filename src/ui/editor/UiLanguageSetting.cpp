#include "ui/editor/UiLanguageSetting.h"

#include "content/RegularFileRead.h"
#include "content/StrictJson.h"
#include "ui/editor/CheckedFileWriter.h"

#include <cstdio>

namespace zep
{
namespace
{
/** The file's JSON value; void when it is missing, not a regular file, unreadable, larger than
    maximumUiLanguageSettingBytes or not strict JSON. The size limit and the strict reader's bound
    on the nesting keep a damaged file from filling the memory or exhausting the stack of a host,
    and a FIFO or a device in the file's place is not read, so it cannot block the editor's start. */
juce::var readSettingValue (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (readRegularFile (file, maximumUiLanguageSettingBytes, bytes) != RegularFileRead::read)
        return {};

    juce::var value;

    if (parseStrictJson (bytes.getData(), bytes.getSize(), value).failed())
        return {};

    return value;
}
} // namespace

juce::File getUiLanguageSettingFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("ORBELIN Tonmere")
        .getChildFile ("Velmora Plinkett")
        .getChildFile ("ui-settings.json");
}

UiLanguage readUiLanguageSetting (const juce::File& file)
{
    const auto value = readSettingValue (file);
    const auto code =
        value.getDynamicObject() != nullptr ? value.getProperty ("language", {}).toString() : juce::String();

    if (code == "zh-CN")
        return UiLanguage::chinese;

    if (code == "ja")
        return UiLanguage::japanese;

    return UiLanguage::english;
}

bool writeUiLanguageSetting (const juce::File& file, UiLanguage language)
{
    auto written = file.getParentDirectory().createDirectory().wasOk();

    if (written)
    {
        auto value = readSettingValue (file);

        // The framework counts arrays as objects too.
        if (value.getDynamicObject() == nullptr)
            value = juce::var (new juce::DynamicObject());

        value.getDynamicObject()->setProperty ("language", uiLanguageCode (static_cast<int> (language)));
        written = replaceFileContent (file, juce::JSON::toString (value, false, 15)).wasOk();
    }

    if (!written)
    {
        std::fputs ("ZEP: could not save UI language preference\n", stderr);
        std::fflush (stderr);
    }

    return written;
}
} // namespace zep
