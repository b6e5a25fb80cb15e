#pragma once

#include <juce_core/juce_core.h>

namespace zep::render
{
/** Fails, naming the file and what it is, when the path names something other than a regular file
    (after following links): a FIFO or a device would block or never end, a folder holds nothing to
    read. A path that names nothing passes, so that the reader says in its own words that it cannot
    open it. Checked before an input is opened.
*/
juce::Result checkRegularInputFile (const juce::File& file, const juce::String& description);
} // namespace zep::render
