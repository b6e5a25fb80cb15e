#pragma once

#include <juce_core/juce_core.h>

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

/** Makes a settings file safe to hand to the framework's reader: a file larger than
    maximumSettingsFileBytes or nested deeper than maximumSettingsNesting is moved aside to the
    same name with ".damaged" appended (replacing an older one), named on stderr, so the
    application starts with empty settings. Returns false when it refused the file. A missing file
    is fine. */
bool checkSettingsFile (const juce::File& file);

} // namespace zep
