#pragma once

#include "app/CheckedSettingsFile.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

namespace zep
{

/** The largest settings file the application reads. */
constexpr std::int64_t maximumSettingsFileBytes = 16 * 1024 * 1024;

/** The deepest element nesting the application lets the XML reader see in a settings file. */
constexpr int maximumSettingsNesting = 64;

/** The deepest element nesting in XML text: elements opened and not yet closed, ignoring
    comments, processing instructions, declarations, CDATA sections and the insides of quoted
    attribute values. Stops counting once `stopAbove` is exceeded and returns that depth. */
int measureXmlNesting (const char* text, size_t size, int stopAbove);

/** The most escaped characters times bytes a settings file (or one of its values) may hold: the
    framework's reader copies the text read so far at every escape, and this keeps that under about
    a second. A 16 MiB file may hold 64 of them, a file of 100 KiB ten thousand; the application
    writes hardly any. */
constexpr juce::uint64 maximumSettingsEscapeWork = juce::uint64 (1) << 30;

/** The most values a settings file may hold. The framework looks every key up in a list as it
    reads the file and appends every value to a list as it saves it, so that a file of 100,000
    values keeps the application from starting and quitting for minutes; the application writes
    three. */
constexpr int maximumSettingsValues = 1000;

/** The longest name of a value a settings file may hold, in bytes of UTF-8. The framework looks
    every name it reads up among those read before, comparing them from their start, and does so
    again as it saves: its time grows with the number of values squared times the length of the
    names they share, and 1000 values with names of 16 KB that share their start kept the
    application from starting and quitting for half a minute. The application's own names are
    under 20 bytes. */
constexpr size_t maximumSettingsValueNameBytes = 256;

/** The framework reads the settings document's opening tag from the file's first 8 KiB, apart from
    the rest of it: that tag must end within them. */
constexpr size_t settingsOpeningTagBytes = 8192;

/** Why the settings check refuses a file beyond one of the limits that all its values share: its
    size, its escaped characters, its number of values. */
inline constexpr const char* settingsTooLargeDamage = "it is larger than 16 MiB";
inline constexpr const char* settingsEscapeWorkDamage = "it holds more escaped characters than settings can";
juce::String settingsTooManyValuesDamage();

/** Why the framework must not read these bytes as a settings file (one of the reasons
    checkSettingsFile names, below); empty when it may. Then its reader reads them, every value of
    them and the saved instrument state without reading anything else and without stepping past the
    end of any text, in bounded time and memory, and the settings the application saves from them
    (the framework's own load and save) pass this check again. */
juce::String findSettingsDamage (const void* bytes, size_t numBytes);

/** Why the framework must not parse these values of settings again (one of them is XML that its
    reader would read into trouble, or the saved instrument state cannot be decoded); empty when it
    may. The values of settings that passed findSettingsDamage pass. */
juce::String findSettingsValueDamage (const juce::StringPairArray& values);

/** The settings file the framework writes for these values (a PROPERTIES document of VALUE
    elements, a value that parses as XML held as its element's child), byte for byte. Only for
    values that findSettingsValueDamage lets through: every value is parsed as XML. */
juce::MemoryBlock writeSettingsDocument (const juce::StringPairArray& values);

/** The highest number a moved-aside settings file's name takes ("<name>.damaged.99"). */
constexpr int maximumDamagedFileNumber = 99;

/** What checkSettingsFile made of a settings file. */
enum class SettingsFileState
{
    usable, ///< missing, or safe for the framework to read; saved over at close
    movedAside, ///< refused and moved aside: the application starts with empty settings and saves anew
    unusable ///< not a regular file, or refused and still in place: nothing is read or saved there
};

/** Makes a settings file safe to hand to the framework's reader and keeps what the framework
    would otherwise overwrite. A file is refused when it is larger than maximumSettingsFileBytes,
    is not UTF-8 text (the application writes nothing else), holds a document type declaration or
    entity declarations (the application writes none; the framework's reader expands entities
    without bound and reads files a declaration names), holds a processing instruction other than
    the XML declaration at its start (which the framework's reader can loop on for ever), holds
    an '&' that does not begin a complete escape (the framework's reader steps past the end of a
    "&#x" cut short), holds more escaped characters than maximumSettingsEscapeWork allows for its
    size, is nested deeper than maximumSettingsNesting, is not well-formed XML or does not read back
    as a settings document (cut short, empty, random bytes), opens it past its first
    settingsOpeningTagBytes, holds more than maximumSettingsValues values, holds a value whose name
    is longer than maximumSettingsValueNameBytes, holds a value that the framework would read into
    trouble (every value is parsed again: a value the parse makes an element of is XML, refused
    with any of the faults above or with an element after text, which the framework crashes
    writing into a line; any other value is text, refused only when the parse would read past its
    end, loop or recurse on its way to giving up), or
    a saved instrument state whose size the framework's decoder would take on trust, or when the
    settings the application would save from it would be refused. Comments are passed over as the
    framework's reader passes over them. A refused file is moved aside, without replacing
    anything, to the first free name of "<name>.damaged", "<name>.damaged.2" ... ".damaged.99"
    and named on stderr. When it cannot be moved aside it stays where it is, is named, and the file
    is unusable. A folder, FIFO, device or socket in the file's place is never opened for reading
    and is kept: it is named on stderr, and the file is unusable. A missing file is usable. */
SettingsFileState checkSettingsFile (const juce::File& file);

/** The application's settings file as the options place it: links followed to their target (so
    that saving replaces the target and keeps the link), checked by checkSettingsFile, opened. When
    the file is unusable the settings are kept in memory only: nothing is read and nothing saved. */
std::unique_ptr<CheckedSettingsFile> openSettingsFile (const juce::PropertiesFile::Options& options);

} // namespace zep
