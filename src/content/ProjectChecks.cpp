/*
 * Gives project failures one shared message prefix and tests ids, trimming for emptiness but
 * counting the untrimmed UTF-8 bytes.
 */
#include "content/ProjectChecks.h"

namespace zep
{
namespace
{
constexpr std::size_t maximumStableIdBytes = 256;
}

juce::Result failWithProjectPrefix (const juce::String& message)
{
    return juce::Result::fail ("ZEP project: " + message);
}

bool isBoundedStableId (const juce::String& text)
{
    return text.trim().isNotEmpty() && text.getNumBytesAsUTF8() <= maximumStableIdBytes;
}
} // namespace zep
