#include "app/SettingsFileCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zep
{
namespace
{
/** The root element of the framework's settings document. */
constexpr const char* settingsDocumentTag = "PROPERTIES";

/** The position just past the first occurrence of `terminator` at or after `from`; `size` when
    there is none. */
size_t skipPast (const char* text, size_t size, size_t from, const char* terminator)
{
    const auto length = std::strlen (terminator);

    for (auto i = from; i + length <= size; ++i)
        if (std::memcmp (text + i, terminator, length) == 0)
            return i + length;

    return size;
}

bool startsWith (const char* text, size_t size, size_t at, const char* prefix)
{
    const auto length = std::strlen (prefix);
    return at + length <= size && std::memcmp (text + at, prefix, length) == 0;
}

/** The folder a file lies in, with the links on the folder's path resolved as the system resolves
    them; the folder as named when it cannot be resolved. */
juce::File realFolderOf (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    char* resolved = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr);

    if (resolved == nullptr)
        return folder;

    const juce::File real (juce::String::fromUTF8 (resolved));
    std::free (resolved);
    return real;
}

/** The file a chain of symbolic links ends at (not necessarily existing); the file itself when it
    is no link or the chain loops. */
juce::File followSymbolicLinks (const juce::File& file)
{
    // As many links as the system itself follows; a longer chain is a loop.
    constexpr int maximumLinks = 40;
    auto target = file;

    // A relative link leads from the folder it really lies in: its ".." is that folder's parent,
    // not the parent of a linked folder on the way to it.
    for (int i = 0; i < maximumLinks && target.isSymbolicLink(); ++i)
        target = realFolderOf (target).getChildFile (target.getNativeLinkedTarget());

    return target.isSymbolicLink() ? file : target;
}
} // namespace

int measureXmlNesting (const char* text, size_t size, int stopAbove)
{
    int depth = 0;
    int deepest = 0;
    size_t i = 0;

    while (i < size)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        if (startsWith (text, size, i, "<!--"))
            i = skipPast (text, size, i + 4, "-->");
        else if (startsWith (text, size, i, "<![CDATA["))
            i = skipPast (text, size, i + 9, "]]>");
        else if (startsWith (text, size, i, "<?"))
            i = skipPast (text, size, i + 2, "?>");
        else if (startsWith (text, size, i, "<!"))
            i = skipPast (text, size, i + 2, ">");
        else if (startsWith (text, size, i, "</"))
        {
            depth = depth > 0 ? depth - 1 : 0;
            i = skipPast (text, size, i + 2, ">");
        }
        else
        {
            // An opening tag: find its end outside quoted values; "/>" closes it at once.
            char quote = 0;
            bool selfClosing = false;
            auto j = i + 1;

            for (; j < size; ++j)
            {
                const char c = text[j];

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                {
                    selfClosing = text[j - 1] == '/';
                    break;
                }
            }

            if (!selfClosing)
            {
                ++depth;
                deepest = std::max (deepest, depth);

                if (deepest > stopAbove)
                    return deepest;
            }

            i = j + 1;
        }
    }

    return deepest;
}

bool checkSettingsFile (const juce::File& file)
{
    if (file.isDirectory())
    {
        std::fprintf (stderr,
                      "Velmora Plinkett: the settings file %s is a folder; nothing can be saved. Starting with empty "
                      "settings.\n",
                      file.getFullPathName().toRawUTF8());
        return false;
    }

    if (!file.existsAsFile())
        return true;

    const auto size = file.getSize();
    const char* reason = nullptr;

    if (size > maximumSettingsFileBytes)
    {
        reason = "it is larger than 16 MiB";
    }
    else
    {
        juce::MemoryBlock contents;

        // An unreadable file would leave the framework with empty settings, which it would then
        // save over the file at close. The nesting is measured before the framework's reader sees
        // the text: that reader recurses once per element.
        if (!file.loadFileAsData (contents))
            reason = "it cannot be read";
        else if (measureXmlNesting (
                     static_cast<const char*> (contents.getData()), contents.getSize(), maximumSettingsNesting)
                 > maximumSettingsNesting)
            reason = "its elements are nested too deeply";
        else if (juce::parseXMLIfTagMatches (file, settingsDocumentTag) == nullptr)
            reason = "it is damaged (it does not read as a settings file)";
    }

    if (reason == nullptr)
        return true;

    const auto aside = file.getSiblingFile (file.getFileName() + ".damaged");
    aside.deleteFile();
    const bool moved = file.moveFileTo (aside);

    std::fprintf (stderr,
                  "Velmora Plinkett: the settings file %s was not read because %s; %s. Starting with empty settings.\n",
                  file.getFullPathName().toRawUTF8(),
                  reason,
                  moved ? ("it was moved to " + aside.getFullPathName()).toRawUTF8() : "it could not be moved aside");

    return false;
}

std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::PropertiesFile::Options& options)
{
    // The framework saves by replacing the file with a new one, which would replace a link by a
    // plain file: the link's target is read and replaced instead.
    const auto file = followSymbolicLinks (options.getDefaultFile());
    checkSettingsFile (file);
    return std::make_unique<juce::PropertiesFile> (file, options);
}

} // namespace zep
