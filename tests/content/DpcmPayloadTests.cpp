/*
 * Checks the difference coding of sample blocks against reference vectors, in both directions.
 * Encoding must give the same bytes; decoding must give the same floats even when a block arrives
 * in two calls to one BlockDecoder, which keeps its running values between them.
 */
#include "content/DpcmPayload.h"
#include "content/EwmcReferenceVectors.h"

#include <gtest/gtest.h>

namespace zep
{
namespace
{
TEST (DpcmPayload, EncodesAndDecodesLikeTheReference)
{
    for (const auto& sample : test::ewmcReference::samples)
    {
        SCOPED_TRACE ("bits " + std::to_string (sample.bits));
        const auto numChannels = (int) sample.input.size();
        const auto numFrames = sample.input[0].size();
        // Mono has no second channel, so its pointer stays null.
        const float* inputs[2] = { sample.input[0].data(), numChannels > 1 ? sample.input[1].data() : nullptr };
        std::vector<std::uint8_t> block (sample.block.size());
        dpcm::encodeBlock (inputs, numChannels, numFrames, sample.bits, block.data());
        EXPECT_EQ (block, sample.block);

        // Decoded in two pieces, the running values carry over.
        std::vector<std::vector<float>> decoded ((std::size_t) numChannels, std::vector<float> (numFrames));
        float* outputs[2] = { decoded[0].data(), numChannels > 1 ? decoded[1].data() : nullptr };
        dpcm::BlockDecoder decoder (numChannels, sample.bits);
        const auto firstPiece = numFrames / 2;
        // Multiplied before dividing: 2 channels of 16 bits give 4 bytes. The input pointer
        // advances in bytes, the output offset in frames.
        const auto frameBytes = (std::size_t) (numChannels * sample.bits / 8);
        decoder.decode (block.data(), firstPiece, outputs, 0);
        decoder.decode (block.data() + firstPiece * frameBytes, numFrames - firstPiece, outputs, firstPiece);
        EXPECT_EQ (decoded, sample.decoded);
    }
}

TEST (DpcmPayload, ClampsBeforeQuantising)
{
    // Clamped to 127 and -128; the first is stored as it is.
    const float values[] = { 2.0f, -3.0f };
    const float* channels[1] = { values };
    std::uint8_t block[2]{};
    dpcm::encodeBlock (channels, 1, 2, 8, block);
    EXPECT_EQ (block[0], 0x7f);
    EXPECT_EQ (block[1], 0x01); // -128 - 127 wraps to 1
}
} // namespace
} // namespace zep
