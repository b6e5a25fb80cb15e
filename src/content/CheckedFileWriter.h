#pragma once

#include <juce_core/juce_core.h>

namespace zep
{
/** Replaces a file's content with bytes, all or nothing: every file written for the user (the
    standalone application's settings, user presets, the UI language file, the render tool's
    listening report) is written through it.

    The bytes go to a new temporary file beside the target (hidden, named after it and shortened to
    fit the folder's longest name, so that a target of any name the folder holds can be written).
    Every write is checked: a write the system takes only in part, as a disk that fills up takes
    it, is followed by a write of the rest, whose failure is the failure of the whole. The
    temporary file is then flushed to the disk and closed, and it replaces the target only when all
    of that succeeded and it holds every byte; otherwise the target keeps what it held and the
    temporary file is removed. (The framework's file stream counts a write taken in part as done,
    so its replaceWithText and its settings save could rename a file cut short over the old one and
    report success.)

    The failure's message is the system's reason for it, in the system's words ("No space left on
    device", "Permission denied"); callers name the file. Message thread or any thread that owns
    the target. */
juce::Result replaceFileContent (const juce::File& target, const void* data, size_t numBytes);

/** The same with a text written as UTF-8, without a byte-order mark and without line-ending
    conversion. */
juce::Result replaceFileContent (const juce::File& target, const juce::String& text);
} // namespace zep
