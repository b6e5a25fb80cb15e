/*
 * Checks the CRC-32 in the three ways it can be obtained here: in one call, fed in pieces to a
 * running object, and combined from the values of two neighbouring blocks. Fixed known values
 * anchor the one-call form, and a slow bitwise version is the reference for the other two.
 */
#include "content/Crc32.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zep
{
namespace
{
// Bit by bit, straight from the polynomial: independent of the table-driven implementation.
std::uint32_t bitwiseCrc (const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xffffffffu;

    for (std::size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];

        // 0 - 1 wraps to all ones and 0 - 0 stays 0, so the polynomial is applied just when the
        // bit shifted out is 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }

    return ~crc;
}

TEST (Crc32, KnownValues)
{
    EXPECT_EQ (Crc32::of ("123456789", 9), 0xcbf43926u);
    // Without input the initial ones are inverted straight to 0.
    EXPECT_EQ (Crc32::of ("", 0), 0u);
    EXPECT_EQ (Crc32::of ("The quick brown fox jumps over the lazy dog", 43), 0x414fa339u);
}

TEST (Crc32, AnySplitGivesTheSameValueAsTheReference)
{
    std::vector<std::uint8_t> data (1000);

    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = (std::uint8_t) (i * 131 + (i >> 3));

    const auto reference = bitwiseCrc (data.data(), data.size());

    for (const std::size_t split : { 0, 1, 7, 8, 9, 500, 999, 1000 })
    {
        Crc32 crc;
        crc.update (data.data(), split);

        // At 999 the last update gets zero bytes; at 1000 no byte is left for updateByte.
        if (split < data.size())
        {
            crc.updateByte (data[split]);
            crc.update (data.data() + split + 1, data.size() - split - 1);
        }

        EXPECT_EQ (crc.getValue(), reference) << "split at " << split;
    }
}
TEST (Crc32, CombiningMatchesOnePassOverBothBlocks)
{
    std::vector<std::uint8_t> data (3000);

    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = (std::uint8_t) (i * 7 + 3);

    for (const std::size_t split : { 0, 1, 8, 999, 2048, 3000 })
    {
        const auto first = Crc32::of (data.data(), split);
        const auto second = Crc32::of (data.data() + split, data.size() - split);
        // Combining needs the length of the second block, not the first.
        EXPECT_EQ (Crc32::combine (first, second, data.size() - split), bitwiseCrc (data.data(), data.size()))
            << "split at " << split;
    }
}
} // namespace
} // namespace zep
