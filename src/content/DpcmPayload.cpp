/*
 * Converts float channels to interleaved little-endian deltas and back. encodeBlock and
 * BlockDecoder::decode switch on the run-time bit depth to choose a template with the byte width
 * fixed at compile time; a depth outside 8, 16, 24 and 32 leaves the output untouched. The encoder
 * starts from zero on every call, so a sample has to be encoded in one call. The decoder carries
 * its running values from call to call, so the pieces of a sample must arrive in order, and a new
 * sample needs a new decoder.
 */
#include "content/DpcmPayload.h"

#include <algorithm>
#include <cmath>

namespace zep::dpcm
{
namespace
{
template <int bytesPerValue>
void encodeValues (const float* const* channels,
                   int numChannels,
                   std::size_t numFrames,
                   std::uint8_t* destination) noexcept
{
    constexpr int bits = bytesPerValue * 8;
    constexpr double fullScale = (double) (1ull << (bits - 1));
    constexpr auto lowest = -(std::int64_t) (1ull << (bits - 1));
    constexpr auto highest = (std::int64_t) (1ull << (bits - 1)) - 1;
    std::array<std::int64_t, maximumChannels> previous{};

    for (std::size_t frame = 0; frame < numFrames; ++frame)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto x = std::clamp ((double) channels[channel][frame], -1.0, 1.0);
            // The signed range is one step short at the top: at 16 bits an input of 1.0 scales to
            // 32768 and is held at 32767, while -1.0 gives -32768 exactly.
            const auto q = std::clamp ((std::int64_t) std::llround (fullScale * x), lowest, highest);
            // A difference can need one bit more than the depth, but storing only its low bytes
            // loses nothing, because the decoder adds modulo 2^bits. At 8 bits, going from -128 to
            // 127 stores 255, and -128 + 255 is 127 again.
            auto delta = (std::uint64_t) (q - previous[(std::size_t) channel]);
            previous[(std::size_t) channel] = q;

            for (int i = 0; i < bytesPerValue; ++i)
            {
                *destination++ = (std::uint8_t) delta;
                delta >>= 8;
            }
        }
    }
}

template <int bytesPerValue, int channelCount>
void decodeValues (const std::uint8_t* bytes,
                   std::size_t numFrames,
                   float* const* channels,
                   std::size_t firstFrame,
                   std::array<std::uint32_t, maximumChannels>& running) noexcept
{
    constexpr int bits = bytesPerValue * 8;
    constexpr int shift = 32 - bits;
    // The running value sits in the top bits, so wrapping modulo 2^bits is the natural uint32
    // wrap and the signed reading is one arithmetic shift; the scale then divides by 2^(bits - 1).
    constexpr float scale = 1.0f / (float) (1ull << (bits - 1));
    // The second pointer stays null for mono and is never used there, since the channel loop stops
    // at channelCount.
    std::array<float*, maximumChannels> outputs{ channels[0] + firstFrame,
                                                 channelCount > 1 ? channels[1] + firstFrame : nullptr };
    auto state = running;

    for (std::size_t frame = 0; frame < numFrames; ++frame)
    {
        for (int channel = 0; channel < channelCount; ++channel)
        {
            std::uint32_t delta = 0;

            for (int i = 0; i < bytesPerValue; ++i)
                delta |= (std::uint32_t) bytes[i] << (8 * i);

            bytes += bytesPerValue;
            // At 8 bits a first delta of 0xff becomes 0xff000000, which reads back as -1 after the
            // signed shift and as -1/128 after scaling.
            state[(std::size_t) channel] += delta << shift;
            outputs[(std::size_t) channel][frame] =
                (float) ((std::int32_t) state[(std::size_t) channel] >> shift) * scale;
        }
    }

    // Storing the values back lets the next piece continue from this one's last frame; without it,
    // every later frame of the sample would be offset.
    running = state;
}

template <int bytesPerValue>
void decodeForChannels (int numChannels,
                        const std::uint8_t* bytes,
                        std::size_t numFrames,
                        float* const* channels,
                        std::size_t firstFrame,
                        std::array<std::uint32_t, maximumChannels>& running) noexcept
{
    // Any channel count other than 2 is decoded as mono.
    if (numChannels == 2)
        decodeValues<bytesPerValue, 2> (bytes, numFrames, channels, firstFrame, running);
    else
        decodeValues<bytesPerValue, 1> (bytes, numFrames, channels, firstFrame, running);
}
} // namespace

void encodeBlock (const float* const* channels,
                  int numChannels,
                  std::size_t numFrames,
                  int bits,
                  std::uint8_t* destination) noexcept
{
    switch (bits)
    {
        case 8:
            encodeValues<1> (channels, numChannels, numFrames, destination);
            break;
        case 16:
            encodeValues<2> (channels, numChannels, numFrames, destination);
            break;
        case 24:
            encodeValues<3> (channels, numChannels, numFrames, destination);
            break;
        case 32:
            encodeValues<4> (channels, numChannels, numFrames, destination);
            break;
        default:
            break;
    }
}

BlockDecoder::BlockDecoder (int channelCount, int bitDepth) noexcept : numChannels (channelCount), bits (bitDepth) {}

void BlockDecoder::decode (const std::uint8_t* bytes,
                           std::size_t numFrames,
                           float* const* channels,
                           std::size_t firstFrame) noexcept
{
    switch (bits)
    {
        case 8:
            decodeForChannels<1> (numChannels, bytes, numFrames, channels, firstFrame, running);
            break;
        case 16:
            decodeForChannels<2> (numChannels, bytes, numFrames, channels, firstFrame, running);
            break;
        case 24:
            decodeForChannels<3> (numChannels, bytes, numFrames, channels, firstFrame, running);
            break;
        case 32:
            decodeForChannels<4> (numChannels, bytes, numFrames, channels, firstFrame, running);
            break;
        default:
            break;
    }
}
} // namespace zep::dpcm
