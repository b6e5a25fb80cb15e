#include "content/Crc32.h"

#include <array>

namespace zep
{
namespace
{
// Eight tables for slicing by eight bytes: table[k][b] is the CRC of byte b followed by k zero bytes.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables makeTables() noexcept
{
    CrcTables tables{};

    for (std::uint32_t byte = 0; byte < 256; ++byte)
    {
        auto value = byte;

        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) != 0 ? (value >> 1) ^ 0xedb88320u : value >> 1;

        tables[0][byte] = value;
    }

    for (std::size_t k = 1; k < tables.size(); ++k)
        for (std::size_t byte = 0; byte < 256; ++byte)
            tables[k][byte] = (tables[k - 1][byte] >> 8) ^ tables[0][tables[k - 1][byte] & 0xffu];

    return tables;
}

constexpr CrcTables crcTables = makeTables();
} // namespace

void Crc32::updateByte (std::uint8_t byte) noexcept { state = (state >> 8) ^ crcTables[0][(state ^ byte) & 0xffu]; }

void Crc32::update (const void* data, std::size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    auto crc = state;

    while (numBytes >= 8)
    {
        const auto low = crc
                         ^ ((std::uint32_t) bytes[0] | ((std::uint32_t) bytes[1] << 8)
                            | ((std::uint32_t) bytes[2] << 16) | ((std::uint32_t) bytes[3] << 24));
        crc = crcTables[7][low & 0xffu] ^ crcTables[6][(low >> 8) & 0xffu] ^ crcTables[5][(low >> 16) & 0xffu]
              ^ crcTables[4][low >> 24] ^ crcTables[3][bytes[4]] ^ crcTables[2][bytes[5]] ^ crcTables[1][bytes[6]]
              ^ crcTables[0][bytes[7]];
        bytes += 8;
        numBytes -= 8;
    }

    while (numBytes-- > 0)
        crc = (crc >> 8) ^ crcTables[0][(crc ^ *bytes++) & 0xffu];

    state = crc;
}

std::uint32_t Crc32::of (const void* data, std::size_t numBytes) noexcept
{
    Crc32 crc;
    crc.update (data, numBytes);
    return crc.getValue();
}
} // namespace zep
