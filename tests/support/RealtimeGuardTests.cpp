/*
 * Performs known allocations, frees and locks under a guard, copies its counts into locals and
 * checks them once the guard is gone. The first test covers new and delete in all builds, the
 * second malloc and mutexes where they are counted.
 */
#include "support/RealtimeGuard.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
// Keeps the compiler from eliding a malloc/free pair.
void* volatile escapedBlock = nullptr;
// The same for new and delete, which the compiler may also remove as a pair.
double* volatile escapedObject = nullptr;
} // namespace

// The guard is the proof behind every "allocates nothing" test, so it must itself see what it
// claims. Counts are taken before any assertion, because reporting a result allocates and locks.
TEST (ScopedRealtimeGuard, CountsNewAndDeleteOnItsThreadOnly)
{
    std::int64_t beforeOwnAllocation = 0, afterOwnAllocation = 0, deallocations = 0;
    // Both start at the opposite of what is expected, so a value that was not assigned fails the
    // test.
    bool safeAtStart = false, safeAtEnd = true;

    {
        const zep::test::ScopedRealtimeGuard guard;
        safeAtStart = guard.isRealtimeSafe();

        // The allocation inside the thread must not count here, but starting a thread may itself
        // allocate on this one. The baseline is therefore read after the join.
        std::thread ([] { std::make_unique<int> (1); }).join();
        beforeOwnAllocation = guard.getAllocationCount();

        escapedObject = new double (2.0);
        afterOwnAllocation = guard.getAllocationCount();
        delete escapedObject;
        deallocations = guard.getDeallocationCount();
        safeAtEnd = guard.isRealtimeSafe();
    }

    EXPECT_TRUE (safeAtStart);
    EXPECT_EQ (afterOwnAllocation, beforeOwnAllocation + 1);
    // Not an exact count, as starting the thread may also free memory here.
    EXPECT_GE (deallocations, 1);
    EXPECT_FALSE (safeAtEnd);
}

TEST (ScopedRealtimeGuard, CountsMallocAndBlockingLocksWhereNoSanitizerOwnsThem)
{
    if (!zep::test::ScopedRealtimeGuard::countsMallocAndLocks())
        GTEST_SKIP() << "a sanitizer owns malloc and the mutex functions in this build";

    std::mutex mutex;
    std::int64_t allocations = 0, deallocations = 0, tryLocks = 0, locksAfterTryLock = 0, locks = 0;

    {
        const zep::test::ScopedRealtimeGuard guard;

        escapedBlock = std::malloc (64);
        allocations = guard.getAllocationCount();
        std::free (escapedBlock);
        deallocations = guard.getDeallocationCount();

        if (mutex.try_lock())
            mutex.unlock();
        tryLocks = guard.getTryLockCount();
        // Read before the blocking lock below, to show that a try-lock is not counted as one.
        locksAfterTryLock = guard.getBlockingLockCount();

        {
            const std::lock_guard<std::mutex> lock (mutex);
        }
        locks = guard.getBlockingLockCount();
    }

    EXPECT_EQ (allocations, 1);
    EXPECT_EQ (deallocations, 1);
    EXPECT_EQ (tryLocks, 1);
    EXPECT_EQ (locksAfterTryLock, 0);
    EXPECT_EQ (locks, 1);
}
