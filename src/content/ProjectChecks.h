#pragma once

#include <juce_core/juce_core.h>
#include <new>
#include <utility>

namespace zep
{
/** Checks and failures shared by the keyboard project's codec, its validation, its catalogue and
    its sample groups.
*/

/** Bounds that the catalogue reader and the project's validation both hold a project to. */
inline constexpr std::size_t maximumProjectNameBytes = 1024;
inline constexpr std::size_t maximumProjectUriBytes = 4096;
inline constexpr std::size_t maximumProjectCopyrightBytes = 65536;
inline constexpr int maximumImpulseResponseFrames = 1048576;

/** A failed result whose message is "ZEP project: " followed by the message. */
juce::Result failWithProjectPrefix (const juce::String& message);

/** True when the text is not empty after trimming white space and its UTF-8 form (untrimmed)
    has at most 256 bytes: the rule for bank, sample, group and speaker-response ids.
*/
bool isBoundedStableId (const juce::String& text);

/** Runs a check or an operation that reports a juce::Result, turning memory exhaustion and any
    other exception into a failure that makeFailure builds from the operation's own clause.
*/
template <typename Operation, typename MakeFailure>
juce::Result runWithFailureClauses (Operation&& operation,
                                    MakeFailure&& makeFailure,
                                    const char* outOfMemoryClause,
                                    const char* unexpectedClause)
{
    try
    {
        return operation();
    }
    catch (const std::bad_alloc&)
    {
        return makeFailure (outOfMemoryClause);
    }
    catch (...)
    {
        return makeFailure (unexpectedClause);
    }
}

/** runWithFailureClauses with the project prefix on both failures. */
template <typename Operation>
juce::Result
    runWithProjectFailures (Operation&& operation, const char* outOfMemoryMessage, const char* unexpectedMessage)
{
    return runWithFailureClauses (
        std::forward<Operation> (operation),
        [] (const char* message) { return failWithProjectPrefix (message); },
        outOfMemoryMessage,
        unexpectedMessage);
}
} // namespace zep
