#include "ui/editor/UiLanguageSetting.h"

#include "content/CheckedFileWriter.h"
#include "content/RegularFileRead.h"
#include "content/StrictJson.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace zep
{
namespace
{
/** The file's JSON value, and when a file there is not read, why. */
struct SettingRead
{
    juce::var value; ///< void unless the file was read
    juce::String refusal; ///< empty when the file was read or is missing
};

juce::String tooLarge() { return "larger than " + juce::String (maximumUiLanguageSettingBytes) + " bytes"; }

/** Reads the text of a file as the reader does: the size limit and the strict reader's bounds on
    the nesting and the members keep a damaged file from filling the memory, exhausting the stack
    or taking long to read, and only an object holds a language. */
SettingRead readSettingText (const void* bytes, size_t numBytes)
{
    if (numBytes > (size_t) maximumUiLanguageSettingBytes)
        return { {}, tooLarge() };

    juce::var value;
    const auto parsed = parseStrictJson (bytes, numBytes, value);

    if (parsed.failed())
        return { {}, parsed.getErrorMessage() };

    // The framework counts arrays as objects too.
    if (value.getDynamicObject() == nullptr)
        return { {}, "not a JSON object" };

    return { value, {} };
}

/** A FIFO or a device in the file's place is not read, so it cannot block the editor's start. */
SettingRead readSetting (const juce::File& file)
{
    juce::MemoryBlock bytes;

    switch (readRegularFile (file, maximumUiLanguageSettingBytes, bytes))
    {
        case RegularFileRead::read:
            return readSettingText (bytes.getData(), bytes.getSize());
        case RegularFileRead::missing:
            return {};
        case RegularFileRead::notRegularFile:
            return { {}, "not a regular file" };
        case RegularFileRead::tooLarge:
            return { {}, tooLarge() };
        case RegularFileRead::failed:
            break;
    }

    return { {}, "could not be read" };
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

/** Whether a value read is the one written: the same members in the same order, the same elements,
    strings, integers and truth values, and a double the one the writer's text for it gives (it
    keeps 16 digits). */
bool readAsWritten (const juce::var& written, const juce::var& read)
{
    if (written.isDouble())
    {
        const auto text = juce::JSON::toString (written).toStdString();
        const auto rounded = parseStrictJsonNumber (text.data(), text.data() + text.size());
        const auto value = (double) read;
        return read.isDouble() && rounded && *rounded == value && std::signbit (*rounded) == std::signbit (value);
    }

    if (written.isInt() || written.isInt64())
        return (read.isInt() || read.isInt64()) && (juce::int64) written == (juce::int64) read;

    if (written.isString() || written.isBool() || written.isVoid())
        return read.hasSameTypeAs (written) && read == written;

    if (const auto* elements = written.getArray())
    {
        const auto* readElements = read.getArray();

        if (readElements == nullptr || readElements->size() != elements->size())
            return false;

        for (int i = 0; i < elements->size(); ++i)
            if (!readAsWritten (elements->getReference (i), readElements->getReference (i)))
                return false;

        return true;
    }

    auto* object = written.getDynamicObject();
    auto* readObject = read.getDynamicObject();

    if (object == nullptr || readObject == nullptr)
        return false;

    const auto& members = object->getProperties();
    const auto& readMembers = readObject->getProperties();

    if (readMembers.size() != members.size())
        return false;

    for (int i = 0; i < members.size(); ++i)
        if (readMembers.getName (i) != members.getName (i)
            || !readAsWritten (members.getValueAt (i), readMembers.getValueAt (i)))
            return false;

    return true;
}

/** The file's text, and what of the file before it does not keep. */
struct SettingText
{
    juce::String text;
    juce::String loss; ///< empty when the text keeps every other property
};

/** The text holding the language and the other properties of the object read, which it keeps only
    when the reader reads it back as exactly the object written. */
SettingText settingText (SettingRead before, UiLanguage language)
{
    const auto code = uiLanguageCode (static_cast<int> (language));
    juce::String loss;

    if (auto* object = before.value.getDynamicObject())
    {
        object->setProperty ("language", code);
        const auto& value = before.value;
        const auto text = juce::JSON::toString (value, false, 15);
        const auto read = readSettingText (text.toRawUTF8(), text.getNumBytesAsUTF8());

        if (read.refusal.isEmpty() && readAsWritten (value, read.value))
            return { text, {} };

        loss = "with them it would not be read again (" + juce::String (object->getProperties().size() - 1)
               + " properties, " + juce::String (text.getNumBytesAsUTF8()) + " bytes: "
               + (read.refusal.isNotEmpty() ? read.refusal : juce::String ("a value would be read otherwise")) + ")";
    }
    else if (before.refusal.isNotEmpty())
    {
        loss = "it was not read (" + before.refusal + ")";
    }

    auto languageOnly = std::make_unique<juce::DynamicObject>();
    languageOnly->setProperty ("language", code);
    return { juce::JSON::toString (juce::var (languageOnly.release()), false, 15), loss };
}
} // namespace

juce::File getUiLanguageSettingFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("ORBELIN Tonmere")
        .getChildFile ("Velmora Plinkett")
        .getChildFile ("ui-settings.json");
}

UiLanguage readUiLanguageSetting (const juce::File& file) { return languageOf (readSetting (file).value); }

bool writeUiLanguageSetting (const juce::File& file, UiLanguage language)
{
    if (file.getParentDirectory().createDirectory().wasOk())
    {
        const auto setting = settingText (readSetting (file), language);

        if (replaceFileContent (file, setting.text).wasOk())
        {
            // Said once the file is written: when it is not, the old file stays as it was.
            if (setting.loss.isNotEmpty())
            {
                std::fprintf (stderr,
                              "ZEP: the other properties of the UI language preference %s are not kept: %s; only "
                              "the language is written\n",
                              file.getFullPathName().toRawUTF8(),
                              setting.loss.toRawUTF8());
                std::fflush (stderr);
            }

            return true;
        }
    }

    std::fputs ("ZEP: could not save UI language preference\n", stderr);
    std::fflush (stderr);
    return false;
}
} // namespace zep
