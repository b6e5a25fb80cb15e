#pragma once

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

/** Makes a settings file safe to hand to the framework's reader and keeps what the framework
    would otherwise overwrite: a file larger than maximumSettingsFileBytes, nested deeper than
    maximumSettingsNesting or not read back by the framework as a settings document (cut short,
    empty, random bytes) is moved aside to the same name with ".damaged" appended (replacing an
    older one), named on stderr, so the application starts with empty settings. A folder in the
    file's place is kept and named on stderr: nothing can be saved. Returns false when it refused
    the file. A missing file is fine. */
bool checkSettingsFile (const juce::File& file);

/** The application's settings file as the options place it: links followed to their target (so
    that saving replaces the target and keeps the link), checked by checkSettingsFile, opened. */
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::PropertiesFile::Options& options);

} // namespace zep
