#pragma once

#include <atomic>
#include <cstdint>

namespace zep
{
/** Request serials: a newer serial always wins. Two serials are compared through their difference
    read as a signed 32-bit number, so the order survives the counter wrapping around.
*/
constexpr bool isNewerSerial (std::uint32_t a, std::uint32_t b) noexcept
{
    return static_cast<std::int32_t> (a - b) > 0;
}

/** Takes the next serial from a counter by one fetch-and-add. Serial 0 means "no request", so a
    counter that wraps onto 0 is advanced once more. Lock-free; any thread.
*/
std::uint32_t takeRequestSerial (std::atomic<std::uint32_t>& counter) noexcept;

/** The one waiting program request: a single word holding the request's serial in the upper 32 bits
    and the library program index in the lower 32 bits; 0 is empty. There is no queue: a newer
    request replaces an older one, an older one never replaces a newer one.

    Every operation is lock-free, allocation-free and callable from any thread (a host may select
    programs from its audio thread).
*/
class ProgramRequestMailbox
{
public:
    struct Request
    {
        std::uint32_t serial = 0;
        int libraryProgram = 0;
    };

    static constexpr std::uint64_t encode (std::uint32_t serial, int libraryProgram) noexcept
    {
        return (static_cast<std::uint64_t> (serial) << 32) | static_cast<std::uint32_t> (libraryProgram);
    }

    static constexpr Request decode (std::uint64_t word) noexcept
    {
        return { static_cast<std::uint32_t> (word >> 32), static_cast<int> (static_cast<std::uint32_t> (word)) };
    }

    /** Stores the request into an empty word or over an older one; a newer waiting request stays. */
    void place (std::uint32_t serial, int libraryProgram) noexcept;

    /** Empties the word and returns what it held (0: nothing was waiting). */
    std::uint64_t take() noexcept { return word.exchange (0); }

    /** Empties the word while it holds a request that is not newer than the serial. */
    void clearOlder (std::uint32_t serial) noexcept;

    /** What the word holds, leaving it there (0: nothing waits). */
    std::uint64_t peek() const noexcept { return word.load(); }

    bool isPending() const noexcept { return peek() != 0; }

private:
    std::atomic<std::uint64_t> word{ 0 };
};
} // namespace zep
