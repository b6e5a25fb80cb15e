#pragma once

#include "content/ComboDocument.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

/** Checks shared by the container fuzz targets; a broken invariant aborts, which libFuzzer
    reports as a crash with the input that caused it.
*/
namespace zep::fuzz
{
inline void require (bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf (stderr, "Fuzz invariant broken: %s\n", what);
        std::abort();
    }
}

/** A document holding a recognisable bank and tone, to show that a failed read changed nothing. */
inline ComboDocument makeSentinelDocument()
{
    ComboDocument document;
    document.bank = createSilentSampleBank();
    document.tone.masterGainDb = 3.25f;
    return document;
}

/** After a read: on failure the sentinel is untouched; on success the bank is prepared, valid
    and holds only decoded values in [-1, 1].
*/
inline void checkReadOutcome (bool succeeded, const ComboDocument& document, const SampleBank* sentinelBank)
{
    if (!succeeded)
    {
        require (document.bank.get() == sentinelBank, "a failed read replaced the bank");
        require (document.tone.masterGainDb == 3.25f, "a failed read changed the tone");
        return;
    }

    require (document.bank != nullptr && document.bank->preparedForRealtime, "a successful read left no prepared bank");
    juce::String error;
    require (document.bank->validate (error), "a successful read gave an invalid bank");

    for (const auto& sample : document.bank->samples)
        for (const auto& channel : sample.channelData)
            for (const auto value : channel)
                require (value >= -1.0f && value <= 1.0f, "a decoded value lies outside [-1, 1]");
}
} // namespace zep::fuzz
