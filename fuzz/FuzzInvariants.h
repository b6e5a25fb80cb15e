#pragma once

#include "content/ComboDocument.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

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

/** Cleans the framework's string pool after every input. Every key of a JSON object or value
    tree becomes a pooled identifier, and the pool drops unused ones only every 30 seconds: fuzzed
    keys piled up in their thousands and each lookup and insertion grew slower. Cleaned after every
    input, the pool holds little more than the program's own identifiers, and an input's new keys
    are freed within its own run, so that libFuzzer's leak check (which runs an input again when
    its allocations and releases do not balance) no longer repeats every input with a new key.
    Made first in an input, so that it counts whichever way the input ends.
*/
class PooledStringRelease
{
public:
    PooledStringRelease() = default;

    ~PooledStringRelease() { juce::StringPool::getGlobalPool().garbageCollect(); }

    PooledStringRelease (const PooledStringRelease&) = delete;
    PooledStringRelease& operator= (const PooledStringRelease&) = delete;
};

/** The recognisable bank a read is handed, to show that a failed read left it in place. Made
    once and lent to one input after another: a read that fails leaves it where it was and it
    serves the next input; a read that succeeds replaces it, and the next input gets a new one.
    (Making a bank for every input cost more than most reads of it.)
*/
class SentinelBank
{
public:
    std::unique_ptr<SampleBank> lend()
    {
        if (kept == nullptr)
            kept = createSilentSampleBank();

        lent = kept.get();
        return std::move (kept);
    }

    /** The bank last lent. */
    const SampleBank* get() const noexcept { return lent; }

    /** Takes the bank back from the holder it was lent to, if it is still there. */
    void takeBack (std::unique_ptr<SampleBank>& holder)
    {
        if (lent != nullptr && holder.get() == lent)
            kept = std::move (holder);
    }

private:
    std::unique_ptr<SampleBank> kept;
    const SampleBank* lent = nullptr;
};

/** A document holding the sentinel bank and a recognisable tone. */
inline ComboDocument makeSentinelDocument (SentinelBank& sentinel)
{
    ComboDocument document;
    document.bank = sentinel.lend();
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
