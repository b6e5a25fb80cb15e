#pragma once

#include <cstddef>
#include <cstdint>

namespace zep
{
/** The standard IEEE CRC-32 (reflected polynomial 0xEDB88320, initial value and final XOR
    0xFFFFFFFF), the check value of every container format of the system. Feed bytes in any
    number of pieces; getValue() may be read at any point. The CRC of no bytes is 0.
*/
class Crc32
{
public:
    Crc32() noexcept = default;

    void update (const void* data, std::size_t numBytes) noexcept;

    void updateByte (std::uint8_t byte) noexcept;

    std::uint32_t getValue() const noexcept { return ~state; }

    /** The CRC-32 of one block of bytes. */
    static std::uint32_t of (const void* data, std::size_t numBytes) noexcept;

    /** The CRC-32 of two blocks back to back, from the CRC of each and the second one's length. */
    static std::uint32_t combine (std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) noexcept;

private:
    std::uint32_t state = 0xffffffffu;
};
} // namespace zep
