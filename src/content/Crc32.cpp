#include "content/Crc32.h"

#include <array>
#include <bit>
#include <cstring>

namespace zep
{
namespace
{
// Eight tables for slicing by eight bytes: table[k][b] is the CRC of byte b followed by k zero bytes.
// Plain arrays: the sanitizer builds call std::array's operator[] rather than inline it, once
// for every table entry read, which made the checksums the largest cost of reading a container.
struct CrcTables
{
    std::uint32_t table[8][256];
};

constexpr CrcTables makeTables() noexcept
{
    CrcTables tables{};

    for (std::uint32_t byte = 0; byte < 256; ++byte)
    {
        auto value = byte;

        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1u) != 0 ? (value >> 1) ^ 0xedb88320u : value >> 1;

        tables.table[0][byte] = value;
    }

    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t byte = 0; byte < 256; ++byte)
            tables.table[k][byte] =
                (tables.table[k - 1][byte] >> 8) ^ tables.table[0][tables.table[k - 1][byte] & 0xffu];

    return tables;
}

constexpr CrcTables crcTables = makeTables();
constexpr const auto& crcTable = crcTables.table;

// Polynomial arithmetic modulo the CRC polynomial, bit-reflected: a * b mod p.
constexpr std::uint32_t multiplyModulo (std::uint32_t a, std::uint32_t b) noexcept
{
    std::uint32_t product = 0;

    for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1)
    {
        if ((a & bit) != 0)
            product ^= b;

        b = (b & 1u) != 0 ? (b >> 1) ^ 0xedb88320u : b >> 1;
    }

    return product;
}

// powers[k] = x^(2^k) mod p, starting from x^1.
constexpr std::array<std::uint32_t, 64> makePowers() noexcept
{
    std::array<std::uint32_t, 64> powers{};
    std::uint32_t power = 1u << 30;

    for (auto& entry : powers)
    {
        entry = power;
        power = multiplyModulo (power, power);
    }

    return powers;
}

constexpr auto powersOfX = makePowers();
} // namespace

void Crc32::updateByte (std::uint8_t byte) noexcept { state = (state >> 8) ^ crcTable[0][(state ^ byte) & 0xffu]; }

void Crc32::update (const void* data, std::size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    auto crc = state;

    while (numBytes >= 8)
    {
        std::uint32_t low, high;
        std::memcpy (&low, bytes, 4);
        std::memcpy (&high, bytes + 4, 4);

        if constexpr (std::endian::native == std::endian::big)
        {
            low = __builtin_bswap32 (low);
            high = __builtin_bswap32 (high);
        }

        low ^= crc;
        crc = crcTable[7][low & 0xffu] ^ crcTable[6][(low >> 8) & 0xffu] ^ crcTable[5][(low >> 16) & 0xffu]
              ^ crcTable[4][low >> 24] ^ crcTable[3][high & 0xffu] ^ crcTable[2][(high >> 8) & 0xffu]
              ^ crcTable[1][(high >> 16) & 0xffu] ^ crcTable[0][high >> 24];
        bytes += 8;
        numBytes -= 8;
    }

    while (numBytes-- > 0)
        crc = (crc >> 8) ^ crcTable[0][(crc ^ *bytes++) & 0xffu];

    state = crc;
}

std::uint32_t Crc32::combine (std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) noexcept
{
    // Shifting the first CRC past secondLength zero bytes multiplies it by x^(8 * secondLength).
    std::uint32_t shift = 1u << 31;

    for (std::size_t k = 3; secondLength != 0; secondLength >>= 1, ++k)
        if ((secondLength & 1u) != 0)
            shift = multiplyModulo (powersOfX[k % powersOfX.size()], shift);

    return multiplyModulo (shift, first) ^ second;
}

std::uint32_t Crc32::of (const void* data, std::size_t numBytes) noexcept
{
    Crc32 crc;
    crc.update (data, numBytes);
    return crc.getValue();
}
} // namespace zep
