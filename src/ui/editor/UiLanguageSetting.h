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
    (other letter case, no "language", no object, a missing, unreadable, malformed, too deeply
    nested or too large file, or anything but a regular file, such as a FIFO, which is not read).
    Reports nothing. */
UiLanguage readUiLanguageSetting (const juce::File& file);

/** Writes the language into the file as multi-line JSON with CR LF line endings, keeping the
    other properties of an object already there (a file holding anything else starts a new
    object, and so does a FIFO or a device in the file's place, which is not read); creates the
    missing folders. What it writes, readUiLanguageSetting reads: when with the other properties
    the file would not be read again (more object members than the reader takes, or larger than
    maximumUiLanguageSettingBytes once written with every character beyond ASCII escaped), only
    the language is written, and a line on the standard error stream says so. On failure the old
    file stays as it was and the line "ZEP: could not save UI language preference" goes to the
    standard error stream. Returns whether the file was written. */
bool writeUiLanguageSetting (const juce::File& file, UiLanguage language);
} // namespace zep
