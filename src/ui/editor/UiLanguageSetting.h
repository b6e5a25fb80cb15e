#pragma once

#include "ui/foundation/UiLanguage.h"

#include <juce_core/juce_core.h>

namespace zep
{
/** The per-user file that keeps the chosen UI language across runs and wrappers:
    the user application-data folder + "ORBELIN Tonmere/Velmora Plinkett/ui-settings.json" (on
    Linux ~/.config/...; the framework looks at $HOME, not $XDG_CONFIG_HOME). */
juce::File getUiLanguageSettingFile();

/** The largest setting file read (a larger one counts as missing): a real one holds a few dozen
    bytes. */
constexpr juce::int64 maximumUiLanguageSettingBytes = 1024 * 1024;

/** The language a settings file names: "zh-CN" Chinese, "ja" Japanese, anything else English
    (other letter case, no "language", a missing file, or one that is not read: anything but a
    regular file, such as a FIFO, which is not opened; a file that cannot be read or is larger than
    maximumUiLanguageSettingBytes; text that is not strict JSON, nested more deeply than
    defaultStrictJsonDepth or with an object of more than maximumStrictJsonObjectMembers members;
    a value that is not an object). Reports nothing. */
UiLanguage readUiLanguageSetting (const juce::File& file);

/** Writes the language into the file as multi-line JSON with CR LF line endings, keeping the
    other properties of an object already there; creates the missing folders. What it writes,
    readUiLanguageSetting reads whole: the other properties are kept only when the text written
    with them is read back as exactly the object written (every member and value, a double as the
    writer rounds it to 16 digits). When they would not be (more object members than the reader
    takes, larger than maximumUiLanguageSettingBytes once every character beyond ASCII is escaped),
    and when a file there is not read (see readUiLanguageSetting; a FIFO or a device in its place
    is replaced), only the language is written, and once it is, a line on the standard error
    stream names the file and why. On failure the old file stays as it was and the line "ZEP: could
    not save UI language preference" goes to the standard error stream. Returns whether the file
    was written. */
bool writeUiLanguageSetting (const juce::File& file, UiLanguage language);
} // namespace zep
