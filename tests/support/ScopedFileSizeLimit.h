#pragma once

#include <csignal>
#include <sys/resource.h>

namespace zep::test
{
/** Limits the size of the files this process writes, as a full disk would, for its lifetime;
    writing past the limit fails with EFBIG instead of raising SIGXFSZ. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        applied = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

    bool applied = false;

private:
    rlimit previous{};
    void (*previousHandler) (int) = nullptr;
};
} // namespace zep::test
