#pragma once

#include "content/Crc32.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

/** Little-endian fields and the header CRC of the system's 64-byte container headers ("WMC"/"EWMC"
    and "DEZU"), written and read byte by byte so that neither alignment nor host order matters.
*/
namespace zep::containerHeader
{
inline constexpr std::size_t headerBytes = 64;

template <typename Integer>
Integer readLittleEndian (const std::uint8_t* bytes, std::size_t offset) noexcept
{
    Integer value = 0;

    for (std::size_t i = sizeof (Integer); i-- > 0;)
        value = static_cast<Integer> ((value << 8) | bytes[offset + i]);

    return value;
}

template <typename Integer>
void writeLittleEndian (std::uint8_t* bytes, std::size_t offset, Integer value) noexcept
{
    for (std::size_t i = 0; i < sizeof (Integer); ++i)
        bytes[offset + i] = static_cast<std::uint8_t> (value >> (8 * i));
}

/** The CRC-32 of a 64-byte header whose own 32-bit CRC field (at crcFieldOffset) reads as zero. */
inline std::uint32_t headerCrcOf (const std::uint8_t* header, std::size_t crcFieldOffset) noexcept
{
    std::uint8_t copy[headerBytes];
    std::memcpy (copy, header, headerBytes);
    writeLittleEndian<std::uint32_t> (copy, crcFieldOffset, 0);
    return Crc32::of (copy, headerBytes);
}
} // namespace zep::containerHeader
