/*
 * XORs a byte range with a key stream that can be entered at any offset, so a block may be
 * processed in pieces of any size, in any order. It finishes a partly used group first, then takes
 * whole words, then the remaining bytes.
 */
#include "content/EwmcScheme.h"

#include <bit>
#include <cstring>

namespace zep::ewmc
{
void applyKeyStream (std::uint64_t sampleKeyValue,
                     std::uint64_t offset,
                     std::uint8_t* bytes,
                     std::size_t numBytes) noexcept
{
    auto group = offset / 8;
    auto byteInGroup = (unsigned) (offset % 8);
    std::size_t i = 0;

    if (byteInGroup != 0)
    {
        // Offset 13 is byte 5 of group 1, so the word drops its low 40 bits first.
        auto word = keyStreamWord (sampleKeyValue, group++) >> (8 * byteInGroup);

        for (; byteInGroup < 8 && i < numBytes; ++byteInGroup, ++i, word >>= 8)
            bytes[i] ^= (std::uint8_t) word;
    }

    if constexpr (std::endian::native == std::endian::little)
    {
        for (; numBytes - i >= 8; i += 8)
        {
            std::uint64_t value;
            std::memcpy (&value, bytes + i, 8);
            value ^= keyStreamWord (sampleKeyValue, group++);
            std::memcpy (bytes + i, &value, 8);
        }
    }

    while (i < numBytes)
    {
        auto word = keyStreamWord (sampleKeyValue, group++);

        for (int j = 0; j < 8 && i < numBytes; ++j, ++i, word >>= 8)
            bytes[i] ^= (std::uint8_t) word;
    }
}
} // namespace zep::ewmc
