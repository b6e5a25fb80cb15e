#pragma once

#include <atomic>
#include <cstdint>

namespace zep
{
/** One rewrite of the processor's parameter set, seen by the audio callback through the counter:
    odd while the rewrite runs, so a half-written program never reaches the engines.

    begin sets the flag from 0 to 1 (failing when another transaction is open) and makes the counter
    odd; end makes the counter even and then clears the flag. The destructor ends an open
    transaction, so every path out of a rewrite, exceptions included, closes it. Message thread.
*/
class ParameterTransaction
{
public:
    ParameterTransaction (std::atomic<int>& activeFlag, std::atomic<std::uint64_t>& counter) noexcept
        : flag (activeFlag), transactionCounter (counter)
    {
    }

    ~ParameterTransaction() { end(); }

    /** False, changing nothing, when a transaction is already open. */
    bool begin() noexcept
    {
        if (open)
            return false;

        auto expected = 0;

        if (!flag.compare_exchange_strong (expected, 1))
            return false;

        transactionCounter.fetch_add (1);
        open = true;
        return true;
    }

    void end() noexcept
    {
        if (!open)
            return;

        transactionCounter.fetch_add (1);
        flag.store (0);
        open = false;
    }

    bool isOpen() const noexcept { return open; }

private:
    std::atomic<int>& flag;
    std::atomic<std::uint64_t>& transactionCounter;
    bool open = false;

    ParameterTransaction (const ParameterTransaction&) = delete;
    ParameterTransaction& operator= (const ParameterTransaction&) = delete;
};
} // namespace zep
