#include "app/SettingsFileCheck.h"

#include "app/CheckedSettingsFile.h"
#include "app/ValueParseModel.h"

#include "content/RegularFileRead.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unordered_map>

namespace zep
{
namespace
{
/** The root element of the framework's settings document. */
constexpr const char* settingsDocumentTag = "PROPERTIES";

constexpr size_t notFound = SIZE_MAX;

/** The position just past the first occurrence of `terminator` at or after `from`; notFound when
    there is none. */
size_t findPast (const char* text, size_t size, size_t from, const char* terminator)
{
    const auto length = std::strlen (terminator);

    for (auto i = from; i + length <= size; ++i)
        if (std::memcmp (text + i, terminator, length) == 0)
            return i + length;

    return notFound;
}

/** The position just past the first occurrence of `terminator` at or after `from`; `size` when
    there is none. */
size_t skipPast (const char* text, size_t size, size_t from, const char* terminator)
{
    return std::min (findPast (text, size, from, terminator), size);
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

bool isXmlSpace (char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/** The characters that begin element and attribute names: the ASCII ones of XML names (the
    framework's reader takes digits, '-' and '.' too, and letters beyond ASCII by the locale). */
bool isNameStartCharacter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }

bool isNameCharacter (char c) { return isNameStartCharacter (c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

/** The length of the escape that starts at `at` (an '&' there) when the framework's reader reads
    it whole and as written: "&amp;", "&quot;", "&apos;", "&lt;" or "&gt;" in any letter case, or a
    character reference "&#60;" or "&#x3C;" of a code point. Zero otherwise: the reader steps one
    character past a hexadecimal reference cut short (past the end of the text when it ends
    there), reads any characters up to the ';' of a decimal one, and looks anything else up as an
    entity named by what lies up to the next ';', which it may then parse as elements. */
size_t escapeLength (const char* text, size_t size, size_t at)
{
    for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        if (startsWithIgnoringCase (text, size, at + 1, name))
            return 1 + std::strlen (name);

    auto i = at + 1;

    if (i >= size || text[i] != '#')
        return 0;

    ++i;
    const auto hexadecimal = i < size && (text[i] == 'x' || text[i] == 'X');
    i += hexadecimal ? 1 : 0;

    // The reader takes at most 8 hexadecimal or 12 decimal digits.
    const size_t digitsStart = i, mostDigits = hexadecimal ? 8 : 12;
    juce::uint64 codePoint = 0;

    for (; i < size && i - digitsStart < mostDigits; ++i)
    {
        const auto digit = hexadecimal ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[i])
                           : text[i] >= '0' && text[i] <= '9' ? text[i] - '0'
                                                              : -1;

        if (digit < 0)
            break;

        codePoint = codePoint * (hexadecimal ? 16 : 10) + static_cast<juce::uint64> (digit);
    }

    // Beyond the last code point the framework writes characters back in a form it reads as text.
    if (i == digitsStart || i >= size || text[i] != ';' || codePoint > 0x10ffff)
        return 0;

    return i + 1 - at;
}

/** What scanning a text as the framework's reader reads it found. */
struct XmlTextScan
{
    const char* damage = nullptr; ///< why the reader must not read it; nullptr when it may
    size_t openingTagEnd = 0; ///< just past the document element's opening tag
    int documentChildren = 0; ///< the elements directly inside the document element
};

constexpr const char* declarationsDamage = "it holds a document type declaration or entities";
constexpr const char* instructionsDamage = "it holds processing instructions";
constexpr const char* escapeDamage = "it holds an '&' that does not begin a complete escape such as &amp; or &#60;";
constexpr const char* nestingDamage = "its elements are nested too deeply";
constexpr const char* searchWorkDamage = "it holds more escaped characters and brackets than settings can";

/** Whether a markup declaration ("<!" other than a comment or a character data section) at `at` is
    a document type or entity declaration. */
bool isDeclaration (const char* text, size_t size, size_t at)
{
    return startsWithIgnoringCase (text, size, at, "<!doctype") || startsWithIgnoringCase (text, size, at, "<!entity");
}

/** Scans a text as well-formed XML of the kind the framework writes, on which the framework's
    reader reads exactly the structure written: its document element comes after white space, the
    XML declaration (first, if at all) and comments; elements with XML names of ASCII characters
    and attributes in quotes that hold no '<'; text, comments and character data sections between
    them; every '&' begins a complete escape. The document ends with its element's end tag (the
    reader reads nothing after it) or with an end tag cut short at the end of the text, which
    the reader takes as closing every open element. It holds no zero byte, document type
    declaration or processing instruction other than the XML declaration (which the reader can loop
    on for ever), and nests at most maximumSettingsNesting deep. `damaged` is the reason given when
    the text is not such XML. */
XmlTextScan scanXmlText (const char* text, size_t size, const char* damaged)
{
    XmlTextScan scan;
    const auto refuse = [&scan] (const char* why)
    {
        scan.damage = why;
        return scan;
    };

    size_t i = 0;
    const auto skipSpaces = [&]
    {
        while (i < size && isXmlSpace (text[i]))
            ++i;
    };

    // Characters up to `end` (an attribute value's quote, or the '<' of the markup after text),
    // which the reader reads with their escapes; why they are damaged, or nullptr.
    const auto readCharacters = [&] (char end) -> const char*
    {
        while (i < size && text[i] != end)
        {
            if (text[i] == '\0' || text[i] == '<')
                return damaged;

            if (text[i] != '&')
                ++i;
            else if (const auto length = escapeLength (text, size, i); length > 0)
                i += length;
            else
                return escapeDamage;
        }

        return nullptr;
    };

    skipSpaces();

    if (startsWith (text, size, i, "<?xml") && (i = findPast (text, size, i + 5, "?>")) == notFound)
        return refuse (damaged);

    for (skipSpaces(); startsWith (text, size, i, "<!--"); skipSpaces())
        if ((i = findPast (text, size, i + 4, "-->")) == notFound)
            return refuse (damaged);

    int depth = 0;

    while (true)
    {
        // Here the text has ended or text[i] is '<' (but before the document element).
        if (i >= size || text[i] != '<')
            return refuse (damaged);

        if (startsWith (text, size, i, "<?"))
            return refuse (instructionsDamage);

        if (isDeclaration (text, size, i))
            return refuse (declarationsDamage);

        const auto comment = startsWith (text, size, i, "<!--");

        if (startsWith (text, size, i, "</"))
        {
            if (depth == 0)
                return refuse (damaged);

            // The reader takes whatever lies up to the next '>' as the end tag of the innermost open
            // element; when there is none, it ends every open element there.
            if ((i = findPast (text, size, i + 2, ">")) == notFound || --depth == 0)
                return scan;
        }
        else if (comment || startsWith (text, size, i, "<![CDATA["))
        {
            if (depth == 0 || (i = findPast (text, size, i + (comment ? 4 : 9), comment ? "-->" : "]]>")) == notFound)
                return refuse (damaged);
        }
        else
        {
            // An element's opening tag.
            if (i + 1 >= size || !isNameStartCharacter (text[i + 1]))
                return refuse (damaged);

            for (++i; i < size && isNameCharacter (text[i]); ++i)
            {
            }

            auto empty = false;

            for (;;)
            {
                skipSpaces();

                if (i >= size)
                    return refuse (damaged);

                if (text[i] == '>' || startsWith (text, size, i, "/>"))
                {
                    empty = text[i] == '/';
                    i += empty ? 2 : 1;
                    break;
                }

                if (!isNameStartCharacter (text[i]))
                    return refuse (damaged);

                while (i < size && isNameCharacter (text[i]))
                    ++i;

                skipSpaces();

                if (i >= size || text[i] != '=')
                    return refuse (damaged);

                ++i;
                skipSpaces();

                if (i >= size || (text[i] != '"' && text[i] != '\''))
                    return refuse (damaged);

                const auto quote = text[i++];

                if (const auto* damage = readCharacters (quote))
                    return refuse (damage);

                if (i >= size)
                    return refuse (damaged);

                ++i;
            }

            if (depth == 0)
                scan.openingTagEnd = i;
            else if (depth == 1)
                ++scan.documentChildren;

            if (empty && depth == 0)
                return scan;

            if (!empty && ++depth > maximumSettingsNesting)
                return refuse (nestingDamage);
        }

        // The text up to the next markup.
        if (const auto* damage = readCharacters ('<'))
            return refuse (damage);
    }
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

/** Whether the framework's reader, parsing a text value on its way to giving up, would search it to
    its end too often: at its escapes, as above, and at its markup, where a tag runs on after a
    comment or processing instruction the text does not close: the reader reads on in the tag and
    searches anew for the end of every comment or instruction after it. */
bool holdsTooManyEscapesOrBrackets (const juce::String& value)
{
    const auto* text = value.toRawUTF8();
    const auto size = value.getNumBytesAsUTF8();
    const auto searches = std::count (text, text + size, '&') + std::count (text, text + size, '<');
    return static_cast<juce::uint64> (searches) * static_cast<juce::uint64> (size) > maximumSettingsEscapeWork;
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

/** Why the framework's XML reader must not read the text (nullptr when it may), and what it
    found there. `damaged` is the reason given for text that is not well-formed XML. */
XmlTextScan findXmlTextDamage (const char* text, size_t size, const char* damaged)
{
    // The reader recurses once per element.
    if (isNestedTooDeeply (text, size))
        return { nestingDamage };

    auto scan = scanXmlText (text, size, damaged);

    if (scan.damage == nullptr && holdsTooManyEscapes (text, size))
        scan.damage = settingsEscapeWorkDamage;

    return scan;
}

const char* describeHazard (ValueParseHazard hazard)
{
    switch (hazard)
    {
        case ValueParseHazard::incompleteEscape:
            return escapeDamage;
        case ValueParseHazard::instructionBeforeText:
            return instructionsDamage;
        case ValueParseHazard::declaration:
            return declarationsDamage;
        case ValueParseHazard::nesting:
            return nestingDamage;
        case ValueParseHazard::none:
            break;
    }

    return nullptr;
}

/** Why the framework must not read a value of the settings; nullptr when it may. Every value is
    parsed as XML again, every value when the settings are saved and the device setup when the
    application starts. A value is XML when that parse gives an element, and is then held to the
    rules of the settings file itself; any other value is text (such as "<3 love this keyboard",
    which the reader gives up on at "love"), and the reader must only get through it safely on its
    way to giving up. */
const char* findValueDamage (const juce::String& name, const juce::String& value)
{
    const auto parse = modelValueParse (value, maximumSettingsNesting);

    if (parse.outcome == ValueParseOutcome::unsafe)
        return describeHazard (parse.hazard);

    if (parse.outcome != ValueParseOutcome::text)
    {
        if (const auto* damage =
                findXmlTextDamage (value.toRawUTF8(), value.getNumBytesAsUTF8(), "one of its values is damaged XML")
                    .damage)
            return damage;
    }
    else if (isReadAsXml (value) && holdsTooManyEscapesOrBrackets (value))
    {
        // The reader copies the text of an attribute read so far at every escape in it, and may
        // search to the end at every bracket, also on its way to giving up.
        return searchWorkDamage;
    }

    if (name == "filterState" && !isDecodableState (value))
        return "its saved instrument state cannot be decoded";

    return nullptr;
}

constexpr const char* notSettingsDamage = "it is damaged (it does not read as a settings file)";

/** Settings values in the order the framework keeps them, each name once, in its letter case. */
struct SettingsValues
{
    juce::StringArray names, values;
};

/** The settings a text holds as the framework reads them, or why it must not read them. */
struct SettingsReading
{
    juce::String damage;
    SettingsValues values;
};

juce::String findValuesDamage (const juce::StringArray& names, const juce::StringArray& values)
{
    for (int i = 0; i < names.size(); ++i)
        if (const auto* damage = findValueDamage (names[i], values[i]))
            return damage;

    return {};
}

juce::MemoryBlock writeDocument (const juce::StringArray& names, const juce::StringArray& values)
{
    juce::XmlElement document (settingsDocumentTag);

    for (int i = 0; i < names.size(); ++i)
    {
        auto* element = document.createNewChildElement ("VALUE");
        element->setAttribute ("name", names[i]);

        if (auto child = juce::parseXML (values[i]))
            element->addChildElement (child.release());
        else
            element->setAttribute ("val", values[i]);
    }

    juce::MemoryOutputStream written;
    document.writeTo (written, {});
    return written.getMemoryBlock();
}

SettingsReading readSettingsText (const char* text, size_t size)
{
    if (size > static_cast<size_t> (maximumSettingsFileBytes))
        return { settingsTooLargeDamage, {} };

    // A UTF-16 file (which the framework converts before it reads) fails here too.
    if (!isWellFormedUtf8 (text, size))
        return { "it is not UTF-8 text", {} };

    // The framework's reader passes over a byte-order mark.
    const size_t byteOrderMark = startsWith (text, size, 0, "\xef\xbb\xbf") ? 3 : 0;
    const auto scan = findXmlTextDamage (text + byteOrderMark, size - byteOrderMark, notSettingsDamage);

    if (scan.damage != nullptr)
        return { scan.damage, {} };

    if (byteOrderMark + scan.openingTagEnd > settingsOpeningTagBytes)
        return { "its opening tag does not end within its first 8 KiB", {} };

    if (scan.documentChildren > maximumSettingsValues)
        return { settingsTooManyValuesDamage(), {} };

    // Parsed from the bytes in memory: a document without a file to read from reads nothing else.
    juce::XmlDocument reader (juce::String::fromUTF8 (text + byteOrderMark, static_cast<int> (size - byteOrderMark)));
    const auto document = reader.getDocumentElementIfTagMatches (settingsDocumentTag);

    if (document == nullptr)
        return { notSettingsDamage, {} };

    SettingsReading reading;
    // Where each name is kept. (The framework looks a name up by comparing it with every name read
    // before it; the same result costs less here.)
    std::unordered_map<juce::String, int> positions;

    // As the framework reads them: a later value of a name replaces an earlier one.
    for (auto* element : document->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = element->getStringAttribute ("name");

        if (name.isEmpty())
            continue;

        // Checked before the name is looked up: that is where its length costs.
        if (name.getNumBytesAsUTF8() > maximumSettingsValueNameBytes)
            return { "one of its values has a name longer than " + juce::String (maximumSettingsValueNameBytes)
                         + " bytes",
                     {} };

        if (const auto* child = element->getFirstChildElement(); child != nullptr && holdsElementAfterText (*child))
            return { "one of its values holds an element after text", {} };

        auto& kept = reading.values;
        const auto [position, isNew] = positions.emplace (name, kept.names.size());

        if (isNew)
        {
            kept.names.add (name);
            kept.values.add (settingsValueText (*element));
        }
        else
        {
            kept.values.set (position->second, settingsValueText (*element));
        }
    }

    reading.damage = findValuesDamage (reading.values.names, reading.values.values);
    return reading;
}
} // namespace

juce::String settingsTooManyValuesDamage()
{
    return "it holds more than " + juce::String (maximumSettingsValues) + " values";
}

juce::String findSettingsValueDamage (const juce::StringPairArray& values)
{
    return findValuesDamage (values.getAllKeys(), values.getAllValues());
}

juce::MemoryBlock writeSettingsDocument (const juce::StringPairArray& values)
{
    return writeDocument (values.getAllKeys(), values.getAllValues());
}

juce::String findSettingsDamage (const void* bytes, size_t numBytes)
{
    const auto reading = readSettingsText (static_cast<const char*> (bytes), numBytes);

    if (reading.damage.isNotEmpty())
        return reading.damage;

    // The file the application writes at its close must read again at its next start, or the
    // settings read now would be lost then.
    const auto saved = writeDocument (reading.values.names, reading.values.values);

    // Settings as the framework writes them are saved as they are: read again, they read as now.
    if (saved.matches (bytes, numBytes))
        return {};

    const auto savedDamage = readSettingsText (static_cast<const char*> (saved.getData()), saved.getSize()).damage;

    return savedDamage.isEmpty() ? juce::String() : "as the application would save it again, " + savedDamage;
}

namespace
{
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
    const auto reason = found == RegularFileRead::tooLarge ? juce::String (settingsTooLargeDamage)
                        : found == RegularFileRead::failed
                            ? juce::String ("it cannot be read")
                            : findSettingsDamage (contents.getData(), contents.getSize());

    if (reason.isEmpty())
        return SettingsFileState::usable;

    juce::File aside;
    const auto failure = moveAside (file, aside);

    if (failure.isEmpty())
    {
        std::fprintf (stderr,
                      "Velmora Plinkett: the settings file %s was not read because %s; it was moved to %s. Starting "
                      "with empty settings.\n",
                      file.getFullPathName().toRawUTF8(),
                      reason.toRawUTF8(),
                      aside.getFullPathName().toRawUTF8());
        return SettingsFileState::movedAside;
    }

    std::fprintf (stderr,
                  "Velmora Plinkett: the settings file %s was not read because %s; it could not be moved aside (%s), "
                  "so it is kept and nothing is saved over it. Starting with empty settings.\n",
                  file.getFullPathName().toRawUTF8(),
                  reason.toRawUTF8(),
                  failure.toRawUTF8());
    return SettingsFileState::unusable;
}

std::unique_ptr<CheckedSettingsFile> openSettingsFile (const juce::PropertiesFile::Options& options)
{
    // The framework saves by replacing the file with a new one, which would replace a link by a
    // plain file: the link's target is read and replaced instead.
    const auto file = followSymbolicLinks (options.getDefaultFile());

    if (checkSettingsFile (file) != SettingsFileState::unusable)
        return std::make_unique<CheckedSettingsFile> (file, options);

    // The framework would read whatever stands there (a FIFO blocks it) and replace it when it
    // saves: these settings belong to no file.
    auto inMemoryOnly = options;
    inMemoryOnly.doNotSave = true;
    return std::make_unique<CheckedSettingsFile> (juce::File(), inMemoryOnly);
}

} // namespace zep
