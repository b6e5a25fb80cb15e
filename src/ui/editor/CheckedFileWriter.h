#pragma once

#include <juce_core/juce_core.h>

namespace zep
{
/** Replaces a file's content with bytes, all or nothing.

    The bytes go to a temporary file beside the target (hidden, named after it and shortened to fit
    the folder's longest name, so that a target of any name the folder holds can be written), which
    replaces the target only when the stream reported no error and the temporary file holds
    exactly the bytes written; otherwise the target keeps its old content and the temporary file is
    removed. (The framework's replaceWithText ignores write errors, so a full disk would rename a
    short file over the old one and report success.) Message thread or any thread that owns the
    target. */
juce::Result replaceFileContent (const juce::File& target, const void* data, size_t numBytes);

/** The same with a text written as UTF-8, without a byte-order mark and without line-ending
    conversion. */
juce::Result replaceFileContent (const juce::File& target, const juce::String& text);
} // namespace zep
