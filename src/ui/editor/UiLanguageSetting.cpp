#include "ui/editor/UiLanguageSetting.h"

#include "content/RegularFileRead.h"
#include "content/StrictJson.h"
#include "ui/editor/CheckedFileWriter.h"

#include <cstdio>
#include <memory>

namespace zep
{
namespace
{
/** The file's JSON value; void when it is missing, not a regular file, unreadable, larger than
    maximumUiLanguageSettingBytes or not strict JSON. The size limit and the strict reader's bound
    on the nesting keep a damaged file from filling the memory or exhausting the stack of a host,
    and a FIFO or a device in the file's place is not read, so it cannot block the editor's start. */
juce::var readSettingValue (const void* bytes, size_t numBytes)
{
    juce::var value;

    if (numBytes > (size_t) maximumUiLanguageSettingBytes || parseStrictJson (bytes, numBytes, value).failed())
        return {};

    return value;
}

juce::var readSettingValue (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (readRegularFile (file, maximumUiLanguageSettingBytes, bytes) != RegularFileRead::read)
        return {};

    return readSettingValue (bytes.getData(), bytes.getSize());
}

UiLanguage languageOf (const juce::var& value)
{
    const auto code =
        value.getDynamicObject() != nullptr ? value.getProperty ("language", {}).toString() : juce::String();

    if (code == "zh-CN")
        return UiLanguage::chinese;

    if (code == "ja")
        return UiLanguage::japanese;

    return UiLanguage::english;
}

/** The file's text holding the language and the other properties of `value`; only the language
    when with them the text would not be read again (more members than the reader takes, or longer
    than it reads once the writer has escaped every character beyond ASCII), which is said on the
    standard error stream. */
juce::String settingText (juce::var value, UiLanguage language)
{
    const auto code = uiLanguageCode (static_cast<int> (language));

    // The framework counts arrays as objects too.
    if (value.getDynamicObject() == nullptr)
        value = juce::var (new juce::DynamicObject());

    value.getDynamicObject()->setProperty ("language", code);
    auto text = juce::JSON::toString (value, false, 15);

    if (languageOf (readSettingValue (text.toRawUTF8(), text.getNumBytesAsUTF8())) == language)
        return text;

    std::fprintf (stderr,
                  "ZEP: the other properties of the UI language preference are not kept: with them it would not "
                  "be read again (%d properties, %d bytes)\n",
                  value.getDynamicObject()->getProperties().size() - 1,
                  (int) text.getNumBytesAsUTF8());
    std::fflush (stderr);

    auto languageOnly = std::make_unique<juce::DynamicObject>();
    languageOnly->setProperty ("language", code);
    return juce::JSON::toString (juce::var (languageOnly.release()), false, 15);
}
} // namespace

juce::File getUiLanguageSettingFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("ORBELIN Tonmere")
        .getChildFile ("Velmora Plinkett")
        .getChildFile ("ui-settings.json");
}

UiLanguage readUiLanguageSetting (const juce::File& file) { return languageOf (readSettingValue (file)); }

bool writeUiLanguageSetting (const juce::File& file, UiLanguage language)
{
    auto written = file.getParentDirectory().createDirectory().wasOk();

    if (written)
        written = replaceFileContent (file, settingText (readSettingValue (file), language)).wasOk();

    if (!written)
    {
        std::fputs ("ZEP: could not save UI language preference\n", stderr);
        std::fflush (stderr);
    }

    return written;
}
} // namespace zep
