#pragma once

#include <cstdint>

namespace zep::test
{
/** Counts what the calling thread does that an audio thread must never do, while it is alive:
    heap allocations and frees (operator new/delete; in builds without a sanitizer also the malloc
    family, which JUCE's HeapBlock uses) and blocking mutex locks (in builds without a sanitizer).
    Wrap a piece of audio-thread code in one and expect isRealtimeSafe().
*/
class ScopedRealtimeGuard
{
public:
    ScopedRealtimeGuard() noexcept;
    ~ScopedRealtimeGuard();

    std::int64_t getAllocationCount() const noexcept;
    std::int64_t getDeallocationCount() const noexcept;
    std::int64_t getBlockingLockCount() const noexcept;
    std::int64_t getTryLockCount() const noexcept;

    /** No allocation, no free and no blocking lock so far. A try-lock is allowed. */
    bool isRealtimeSafe() const noexcept;

    /** Whether this build also counts malloc-family calls and mutex locks (no sanitizer). */
    static bool countsMallocAndLocks() noexcept;

    ScopedRealtimeGuard (const ScopedRealtimeGuard&) = delete;
    ScopedRealtimeGuard& operator= (const ScopedRealtimeGuard&) = delete;

private:
    std::int64_t startAllocations, startDeallocations, startLocks, startTryLocks;
};
} // namespace zep::test
