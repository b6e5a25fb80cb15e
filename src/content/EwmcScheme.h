#pragma once

#include <cstddef>
#include <cstdint>

#ifndef ZEP_CONTAINER_SEED
#error "ZEP_CONTAINER_SEED must be defined by the build (a 64-bit unsigned literal)"
#endif

namespace zep
{
/** The fixed choices of the enciphered sample-bank form ("EWMC"), in one place: the system's
    container seed, the three tags, the block increment and the mixing function, and the key
    stream built from them. Every writer and reader of the system uses these; containers written
    with other values cannot be read. tools/ewmc_reference.py is an independent implementation
    of the same scheme that produced the known-answer vectors of the tests.

    This is scrambling, not secrecy: the constants live in the program.
*/
namespace ewmc
{
/** The one seed for everything the system writes and reads; fixed by the build. */
inline constexpr std::uint64_t containerSeed = ZEP_CONTAINER_SEED;

/** An 8-byte ASCII tag read as a little-endian 64-bit word. */
constexpr std::uint64_t tagWord (const char (&text)[9]) noexcept
{
    std::uint64_t word = 0;

    for (int i = 7; i >= 0; --i)
        word = (word << 8) | (std::uint8_t) text[i];

    return word;
}

inline constexpr std::uint64_t containerKeyTag = tagWord ("ZEPEWMC1");
inline constexpr std::uint64_t sampleKeyTag = tagWord ("ZEPSMPK1");
inline constexpr std::uint64_t seedIdentifierTag = tagWord ("ZEPSEED1");
static_assert (containerKeyTag == 0x31434d574550455aull);

/** Odd block increment of the key stream. */
inline constexpr std::uint64_t blockIncrement = 0x9e3779b97f4a7c15ull;

/** The bijective 64-bit mixing function M. */
constexpr std::uint64_t mix (std::uint64_t x) noexcept
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

/** K = M(M(seed ^ T1) ^ nonce). */
constexpr std::uint64_t containerKey (std::uint64_t seed, std::uint64_t nonce) noexcept
{
    return mix (mix (seed ^ containerKeyTag) ^ nonce);
}

/** S = M(K ^ n ^ T2), n the one-based position of the sample in the catalogue. */
constexpr std::uint64_t sampleKey (std::uint64_t key, std::uint64_t samplePosition) noexcept
{
    return mix (key ^ samplePosition ^ sampleKeyTag);
}

/** W = M(S - (g + 1) G) for the 8-byte group g (from 0) of a sample's block. */
constexpr std::uint64_t keyStreamWord (std::uint64_t sampleKeyValue, std::uint64_t group) noexcept
{
    return mix (sampleKeyValue - (group + 1) * blockIncrement);
}

/** The header's check value of a seed: the low 32 bits of M(seed ^ T3), 0 stored as 1. */
constexpr std::uint32_t seedIdentifier (std::uint64_t seed) noexcept
{
    const auto identifier = (std::uint32_t) (mix (seed ^ seedIdentifierTag) & 0xffffffffu);
    return identifier != 0 ? identifier : 1u;
}

/** XORs bytes [offset, offset + numBytes) of a sample block with the key stream, byte j of each
    word (least significant first) on byte j of its group. Enciphering and deciphering alike.
*/
void applyKeyStream (std::uint64_t sampleKeyValue,
                     std::uint64_t offset,
                     std::uint8_t* bytes,
                     std::size_t numBytes) noexcept;
} // namespace ewmc
} // namespace zep
