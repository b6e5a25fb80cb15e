#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zep
{
/** The "modular-dpcm-le-v1" sample encoding of the sample-bank container: per channel, deltas of
    the quantised values modulo 2^bits, interleaved frame by frame, bits / 8 bytes each, least
    significant byte first. Every channel's running value starts at 0 for each sample.
*/
namespace dpcm
{
inline constexpr int maximumChannels = 2;

/** Whether a storage bit depth is one the encoding knows (8, 16, 24, 32). */
constexpr bool isSupportedBitDepth (int bits) noexcept { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

/** Encodes numFrames frames of numChannels (1 or 2) channels at a supported bit depth into
    numFrames * numChannels * bits / 8 bytes. Values are clamped to [-1, 1] before quantising.
*/
void encodeBlock (const float* const* channels,
                  int numChannels,
                  std::size_t numFrames,
                  int bits,
                  std::uint8_t* destination) noexcept;

/** Decodes one sample's block piece by piece, keeping the running values between pieces. */
class BlockDecoder
{
public:
    BlockDecoder (int numChannels, int bits) noexcept;

    /** Decodes numFrames frames from bytes (numFrames * channels * bits / 8 of them) into the
        channel arrays, starting at frame firstFrame of each.
    */
    void decode (const std::uint8_t* bytes,
                 std::size_t numFrames,
                 float* const* channels,
                 std::size_t firstFrame) noexcept;

private:
    int numChannels;
    int bits;
    std::array<std::uint32_t, maximumChannels> running{};
};
} // namespace dpcm
} // namespace zep
