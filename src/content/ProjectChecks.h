#pragma once

#include <juce_core/juce_core.h>
#include <new>

namespace zep
{
/** Checks and failures shared by the keyboard project's codec, its validation, its catalogue and
    its sample groups.
*/

/** A failed result whose message is "ZEP project: " followed by the message. */
juce::Result failWithProjectPrefix (const juce::String& message);

/** True when the text is not empty after trimming white space and its UTF-8 form (untrimmed)
    has at most 256 bytes: the rule for bank, sample, group and speaker-response ids.
*/
bool isBoundedStableId (const juce::String& text);

/** Runs a check or an operation that reports a juce::Result, turning memory exhaustion and any
    other exception into a prefixed failure with the operation's own message.
*/
template <typename Operation>
juce::Result
    runWithProjectFailures (Operation&& operation, const char* outOfMemoryMessage, const char* unexpectedMessage)
{
    try
    {
        return operation();
    }
    catch (const std::bad_alloc&)
    {
        return failWithProjectPrefix (outOfMemoryMessage);
    }
    catch (...)
    {
        return failWithProjectPrefix (unexpectedMessage);
    }
}
} // namespace zep
