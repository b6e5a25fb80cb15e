/*
 * Replaces the global operator new and delete and, in builds without a sanitizer, the malloc
 * family and two mutex functions, so that calls are counted for the calling thread before they go
 * on to the real implementation. Counting happens only while the thread's guard depth is above
 * zero; a guard raises the depth when constructed and lowers it when destroyed. The guard keeps
 * the totals it found at its start and reports the difference, so what an inner guard sees also
 * counts for the guard around it.
 */
#include "support/RealtimeGuard.h"
#include "support/SanitizedBuild.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
// Plain per-thread counters: constant-initialised, so reading them never allocates.
struct ThreadCounters
{
    // How many guards are alive on this thread. It is a depth, not a flag, so that the end of an
    // inner guard leaves the outer one counting.
    int guardDepth;
    // Running totals that are not reset between guards; a guard is meaningful only through the
    // start values it subtracts.
    std::int64_t allocations, deallocations, locks, tryLocks;
};

thread_local ThreadCounters counters{};

inline void noteAllocation() noexcept
{
    if (counters.guardDepth > 0)
        ++counters.allocations;
}

inline void noteDeallocation (const void* pointer) noexcept
{
    // Freeing a null pointer does nothing, so it is not counted.
    if (pointer != nullptr && counters.guardDepth > 0)
        ++counters.deallocations;
}
} // namespace

//==============================================================================
// The malloc family and the mutex functions are interposed only where no sanitizer
// already owns them.
#if !ZEP_TEST_SANITIZED
extern "C"
{
    // The C library's own entry points. The replacements below must call these, because calling
    // malloc or free from inside them would come straight back here and recurse without end.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        // Counts as one allocation and no deallocation, whether or not the block moves.
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer)
    {
        noteDeallocation (pointer);
        __libc_free (pointer);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        // Counted before the checks, so a refused request counts as well.
        noteAllocation();
        // The alignment must be a multiple of the pointer size and a power of two. With 8-byte
        // pointers, 24 passes the first test but fails the second, as 24 & 23 is 16.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL

        auto* pointer = __libc_memalign (alignment, size);
        // Errors are returned as codes, and the caller's pointer is written only on success.
        if (pointer == nullptr)
            return 12; // ENOMEM

        *result = pointer;
        return 0;
    }

    using MutexFunction = int (*) (pthread_mutex_t*);

    // RTLD_NEXT skips the definition in this binary and finds the one that follows in the search
    // order, which is the real function.
    static MutexFunction nextMutexFunction (const char* name) noexcept
    {
        return reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, name));
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        // Looked up on the first call and kept, so later calls go directly to the real function.
        static const MutexFunction next = nextMutexFunction ("pthread_mutex_lock");
        if (counters.guardDepth > 0)
            ++counters.locks;
        return next (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        static const MutexFunction next = nextMutexFunction ("pthread_mutex_trylock");
        // Counts the attempt, whether or not the mutex is obtained.
        if (counters.guardDepth > 0)
            ++counters.tryLocks;
        return next (mutex);
    }
} // extern "C"

// No count here: the malloc above already counts the call, and a second note would double it. A
// size of 0 becomes 1, because operator new must return a non-null pointer even for an empty
// request.
static void* allocateWithNew (std::size_t size) { return std::malloc (size == 0 ? 1 : size); }
#else
// Here malloc belongs to the sanitizer and counts nothing, so the allocation is noted at this
// level.
static void* allocateWithNew (std::size_t size)
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
#endif

static void releaseFromNew (void* pointer) noexcept
{
#if ZEP_TEST_SANITIZED
    // Only needed with a sanitizer; otherwise the free below does the counting.
    noteDeallocation (pointer);
#endif
    std::free (pointer);
}

static void* allocateAlignedWithNew (std::size_t size, std::align_val_t alignment)
{
    // posix_memalign refuses alignments below the pointer size, so with 8-byte pointers a request
    // for 4 is raised to 8.
    const auto align = std::max<std::size_t> (static_cast<std::size_t> (alignment), sizeof (void*));
    void* pointer = nullptr;
#if ZEP_TEST_SANITIZED
    // As for plain new: without a sanitizer, the posix_memalign above counts the call itself.
    noteAllocation();
#endif
    if (posix_memalign (&pointer, align, size == 0 ? 1 : size) != 0)
        return nullptr;
    return pointer;
}

//==============================================================================
void* operator new (std::size_t size)
{
    if (auto* pointer = allocateWithNew (size))
        return pointer;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    if (auto* pointer = allocateWithNew (size))
        return pointer;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateWithNew (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateWithNew (size); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    if (auto* pointer = allocateAlignedWithNew (size, alignment))
        return pointer;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    if (auto* pointer = allocateAlignedWithNew (size, alignment))
        return pointer;
    throw std::bad_alloc();
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAlignedWithNew (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAlignedWithNew (size, alignment);
}

// All forms of delete end in the same function. Plain and aligned blocks both come from the malloc
// family, whose free accepts either, so the size and alignment arguments are not needed.
void operator delete (void* pointer) noexcept { releaseFromNew (pointer); }
void operator delete[] (void* pointer) noexcept { releaseFromNew (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { releaseFromNew (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { releaseFromNew (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { releaseFromNew (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { releaseFromNew (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { releaseFromNew (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { releaseFromNew (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { releaseFromNew (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { releaseFromNew (pointer); }

//==============================================================================
namespace zep::test
{
// The start values are the thread's totals at this moment, so the guard must be read on the thread
// that made it; on another thread the subtraction would mix two sets of counters.
ScopedRealtimeGuard::ScopedRealtimeGuard() noexcept
    : startAllocations (counters.allocations)
    , startDeallocations (counters.deallocations)
    , startLocks (counters.locks)
    , startTryLocks (counters.tryLocks)
{
    ++counters.guardDepth;
}

ScopedRealtimeGuard::~ScopedRealtimeGuard() { --counters.guardDepth; }

std::int64_t ScopedRealtimeGuard::getAllocationCount() const noexcept
{
    return counters.allocations - startAllocations;
}
std::int64_t ScopedRealtimeGuard::getDeallocationCount() const noexcept
{
    return counters.deallocations - startDeallocations;
}
std::int64_t ScopedRealtimeGuard::getBlockingLockCount() const noexcept { return counters.locks - startLocks; }
std::int64_t ScopedRealtimeGuard::getTryLockCount() const noexcept { return counters.tryLocks - startTryLocks; }

bool ScopedRealtimeGuard::isRealtimeSafe() const noexcept
{
    return getAllocationCount() == 0 && getDeallocationCount() == 0 && getBlockingLockCount() == 0;
}

// The macro also serves as an expression here, so it must be defined with a value, not merely
// defined.
bool ScopedRealtimeGuard::countsMallocAndLocks() noexcept { return !ZEP_TEST_SANITIZED; }
} // namespace zep::test
