#include "app/SettingsFileCheck.h"

#include "content/RegularFileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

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

/** Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing past
    U+10FFFF, no sequence cut short. The framework's reader decodes malformed sequences its own way
    (an overlong one can read as '<'), so the text it would see could differ from the bytes looked
    at here. */
bool isWellFormedUtf8 (const char* text, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);

    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                              : lead >= 0xe0 && lead <= 0xef ? 3
                              : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                             : 0;

        if (length == 0 || size - i < length)
            return false;

        // The second byte's range after each lead byte keeps out the overlong forms, the
        // surrogates and the code points past U+10FFFF.
        const unsigned lowest = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
        const unsigned highest = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;

        if (bytes[i + 1] < lowest || bytes[i + 1] > highest)
            return false;

        for (size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;

        i += length;
    }

    return true;
}

/** Whether the text at `at` starts with the lower-case ASCII prefix, in any letter case. */
bool startsWithIgnoringCase (const char* text, size_t size, size_t at, const char* lowerCasePrefix)
{
    const auto length = std::strlen (lowerCasePrefix);

    if (at + length > size)
        return false;

    for (size_t k = 0; k < length; ++k)
    {
        const auto c = text[at + k];

        if ((c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c) != lowerCasePrefix[k])
            return false;
    }

    return true;
}

/** Whether the text holds a document type declaration or an entity declaration anywhere. The
    application writes neither; the framework's reader expands entities recursively without a
    bound, and reads (and waits for) any file a declaration names. */
bool holdsDeclarations (const char* text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (text[i] == '<'
            && (startsWithIgnoringCase (text, size, i, "<!doctype")
                || startsWithIgnoringCase (text, size, i, "<!entity")))
            return true;

    return false;
}

/** Whether the text holds a processing instruction ("<?...?>") other than the XML declaration at
    its start. The application writes none; the framework's reader passes over one inside an
    element and then, at the text after it, steps back in front of it again, for ever. */
bool holdsProcessingInstructions (const char* text, size_t size)
{
    size_t i = startsWith (text, size, 0, "\xef\xbb\xbf") ? 3 : 0;

    while (i < size && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;

    if (startsWith (text, size, i, "<?xml"))
        i = skipPast (text, size, i + 5, "?>");

    for (; i + 1 < size; ++i)
        if (text[i] == '<' && text[i + 1] == '?')
            return true;

    return false;
}

bool isNestedTooDeeply (const char* text, size_t size)
{
    return measureXmlNesting (text, size, maximumSettingsNesting) > maximumSettingsNesting;
}

/** Whether the framework's reader would spend too long on the text's escaped characters ("&lt;",
    "&#60;"). It grows the text it reads at every one of them, copying what it has read so far, so
    its time grows with their number times the text's length: a few thousand escapes in a file of
    a few MiB keep it busy for a minute. The settings the application writes hold hardly any. */
bool holdsTooManyEscapes (const char* text, size_t size)
{
    const auto escapes = static_cast<juce::uint64> (std::count (text, text + size, '&'));
    return escapes * static_cast<juce::uint64> (size) > maximumSettingsEscapeWork;
}

/** Whether the framework's base64 reader decodes the saved instrument state within the memory its
    text stands for. That reader takes the number before the first dot as the size to allocate,
    unchecked (a minus sign wraps to an enormous size), and places six bits for each character
    after the dot that it decodes. It writes n bytes as "n." and ceil(8n / 6) characters, so a size
    it wrote is plain decimal digits (never none) and never needs more than the characters carry.
    A value without a dot is refused by that reader before it allocates anything. */
bool isDecodableState (const juce::String& value)
{
    if (!value.containsChar ('.'))
        return true;

    // Past the largest size the characters of a 16 MiB file could carry, the exact number no longer matters.
    constexpr juce::uint64 sizeBeyondAnyFile = juce::uint64 (1) << 40;
    juce::uint64 size = 0;
    auto character = value.getCharPointer();

    if (*character == '.')
        return false;

    for (; *character != '.'; ++character)
    {
        if (*character < '0' || *character > '9')
            return false;

        size = juce::jmin (sizeBeyondAnyFile, size * 10 + static_cast<juce::uint64> (*character - '0'));
    }

    // The characters the reader decodes: '+' to 'z'.
    juce::uint64 decoded = 0;

    for (++character; !character.isEmpty(); ++character)
        if (*character >= '+' && *character <= 'z')
            ++decoded;

    return 8 * size <= 6 * decoded;
}

/** Whether an element somewhere in the tree follows a text sibling. The framework writes a value
    held as XML back into one line of text, and an element after text is written as if lines were
    being broken, with a missing line break that it dereferences: the application would crash
    reading its settings. The application writes no text beside elements. */
bool holdsElementAfterText (const juce::XmlElement& element)
{
    auto afterText = false;

    for (const auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
        {
            afterText = true;
            continue;
        }

        if (afterText || holdsElementAfterText (*child))
            return true;
    }

    return false;
}

/** The text the framework reads for a VALUE element of the settings document. */
juce::String settingsValueText (const juce::XmlElement& element)
{
    const auto* child = element.getFirstChildElement();
    return child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                            : element.getStringAttribute ("val");
}

/** Why the framework's XML reader must not read the text; nullptr when it may. */
const char* findXmlTextDamage (const char* text, size_t size)
{
    if (holdsDeclarations (text, size))
        return "it holds a document type declaration or entities";

    if (holdsProcessingInstructions (text, size))
        return "it holds processing instructions";

    // The reader recurses once per element.
    if (isNestedTooDeeply (text, size))
        return "its elements are nested too deeply";

    if (holdsTooManyEscapes (text, size))
        return "it holds more escaped characters than settings can";

    return nullptr;
}

/** Why the framework must not read a value of the settings; nullptr when it may. Every value is
    parsed as XML again: the device setup when the application starts, every value when the
    settings are saved. */
const char* findValueDamage (const juce::String& name, const juce::String& value)
{
    if (const auto* damage = findXmlTextDamage (value.toRawUTF8(), value.getNumBytesAsUTF8()))
        return damage;

    if (name == "filterState" && !isDecodableState (value))
        return "its saved instrument state cannot be decoded";

    return nullptr;
}

/** Renames without replacing whatever has the new name; false with errno set when it did not. */
bool renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName(), target = to.getFullPathName();

    if (::renameat2 (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, target.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;

    if (errno != EINVAL && errno != ENOSYS)
        return false;

    // A file system that cannot refuse in the rename itself (some network and user-space ones):
    // the name is looked at first.
    struct stat status
    {
    };

    if (::lstat (target.toRawUTF8(), &status) == 0)
    {
        errno = EEXIST;
        return false;
    }

    return errno == ENOENT && ::rename (source.toRawUTF8(), target.toRawUTF8()) == 0;
}

/** Moves the file to the first free name of "<name>.damaged", "<name>.damaged.2" ... and says
    where in `aside`; an empty string when it moved, otherwise why it did not. */
juce::String moveAside (const juce::File& file, juce::File& aside)
{
    const auto base = file.getFileName() + ".damaged";

    for (int number = 1; number <= maximumDamagedFileNumber; ++number)
    {
        aside = file.getSiblingFile (number == 1 ? base : base + "." + juce::String (number));

        if (renameWithoutReplacing (file, aside))
            return {};

        if (errno != EEXIST)
            return std::strerror (errno);
    }

    return "every name up to " + base + "." + juce::String (maximumDamagedFileNumber) + " is taken";
}
} // namespace

const char* findSettingsDamage (const void* bytes, size_t numBytes)
{
    const auto* text = static_cast<const char*> (bytes);
    auto size = numBytes;

    // A UTF-16 file (which the framework converts before it reads) fails here too.
    if (!isWellFormedUtf8 (text, size))
        return "it is not UTF-8 text";

    if (const auto* damage = findXmlTextDamage (text, size))
        return damage;

    if (startsWith (text, size, 0, "\xef\xbb\xbf"))
    {
        text += 3;
        size -= 3;
    }

    // Parsed from the bytes in memory: a document without a file to read from reads nothing else.
    juce::XmlDocument reader (juce::String::fromUTF8 (text, static_cast<int> (size)));
    const auto document = reader.getDocumentElementIfTagMatches (settingsDocumentTag);

    if (document == nullptr)
        return "it is damaged (it does not read as a settings file)";

    for (auto* element : document->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = element->getStringAttribute ("name");

        if (name.isEmpty())
            continue;

        if (const auto* child = element->getFirstChildElement(); child != nullptr && holdsElementAfterText (*child))
            return "one of its values holds an element after text";

        if (const auto* damage = findValueDamage (name, settingsValueText (*element)))
            return damage;
    }

    return nullptr;
}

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

SettingsFileState checkSettingsFile (const juce::File& file)
{
    juce::MemoryBlock contents;
    const auto found = readRegularFile (file, maximumSettingsFileBytes, contents);

    if (found == RegularFileRead::missing)
        return SettingsFileState::usable;

    if (found == RegularFileRead::notRegularFile)
    {
        std::fprintf (stderr,
                      "Velmora Plinkett: the settings file %s is %s; nothing can be saved. Starting with empty "
                      "settings.\n",
                      file.getFullPathName().toRawUTF8(),
                      file.isDirectory() ? "a folder" : "not a regular file");
        return SettingsFileState::unusable;
    }

    // An unreadable file would leave the framework with empty settings, which it would then save
    // over the file at close.
    const char* reason = found == RegularFileRead::tooLarge ? "it is larger than 16 MiB"
                         : found == RegularFileRead::failed
                             ? "it cannot be read"
                             : findSettingsDamage (contents.getData(), contents.getSize());

    if (reason == nullptr)
        return SettingsFileState::usable;

    juce::File aside;
    const auto failure = moveAside (file, aside);

    if (failure.isEmpty())
    {
        std::fprintf (stderr,
                      "Velmora Plinkett: the settings file %s was not read because %s; it was moved to %s. Starting "
                      "with empty settings.\n",
                      file.getFullPathName().toRawUTF8(),
                      reason,
                      aside.getFullPathName().toRawUTF8());
        return SettingsFileState::movedAside;
    }

    std::fprintf (stderr,
                  "Velmora Plinkett: the settings file %s was not read because %s; it could not be moved aside (%s), "
                  "so it is kept and nothing is saved over it. Starting with empty settings.\n",
                  file.getFullPathName().toRawUTF8(),
                  reason,
                  failure.toRawUTF8());
    return SettingsFileState::unusable;
}

std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::PropertiesFile::Options& options)
{
    // The framework saves by replacing the file with a new one, which would replace a link by a
    // plain file: the link's target is read and replaced instead.
    const auto file = followSymbolicLinks (options.getDefaultFile());

    if (checkSettingsFile (file) != SettingsFileState::unusable)
        return std::make_unique<juce::PropertiesFile> (file, options);

    // The framework would read whatever stands there (a FIFO blocks it) and replace it when it
    // saves: these settings belong to no file.
    auto inMemoryOnly = options;
    inMemoryOnly.doNotSave = true;
    return std::make_unique<juce::PropertiesFile> (juce::File(), inMemoryOnly);
}

} // namespace zep
