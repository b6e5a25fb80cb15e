#pragma once

#include <juce_core/juce_core.h>

namespace zep
{
/** A literal of the sources (UTF-8) as a juce::String. */
inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
} // namespace zep
