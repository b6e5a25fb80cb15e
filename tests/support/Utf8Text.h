#pragma once

#include <juce_core/juce_core.h>

namespace zep::test
{
/** A string from UTF-8 source text (literals with Chinese or Japanese characters). */
inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace zep::test
