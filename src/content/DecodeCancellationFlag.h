#pragma once

#include <atomic>
#include <cstdint>

namespace zep
{
/** One byte that asks a decode in progress to stop: bit 0 set means "stop". Its owner (the bank
    loader) sets and clears it under its own lock; the container reader and the bank preparation
    only read it at their polling points, from another thread, so it is atomic.
*/
class DecodeCancellationFlag
{
public:
    static constexpr std::uint8_t stopBit = 1;

    bool isSet() const noexcept { return (bits.load (std::memory_order_acquire) & stopBit) != 0; }

    void set() noexcept { bits.fetch_or (stopBit, std::memory_order_acq_rel); }

    void clear() noexcept { bits.fetch_and ((std::uint8_t) ~stopBit, std::memory_order_acq_rel); }

    /** True when a flag is given and set; a missing flag never cancels. */
    static bool isStopRequested (const DecodeCancellationFlag* flag) noexcept
    {
        return flag != nullptr && flag->isSet();
    }

    /** A cancellation test for SampleBank::prepareForRealtime; the context is the flag. */
    static bool testForBank (void* context) noexcept
    {
        return static_cast<const DecodeCancellationFlag*> (context)->isSet();
    }

private:
    std::atomic<std::uint8_t> bits{ 0 };
};

static_assert (sizeof (DecodeCancellationFlag) == 1);
} // namespace zep
