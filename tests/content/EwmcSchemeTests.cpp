/*
 * Checks the key derivation and the key stream against reference vectors. Seed and nonce give a
 * container key, that key and a sample's position give a sample key, and this drives the stream
 * applied to the sample's bytes.
 */
#include "content/EwmcReferenceVectors.h"
#include "content/EwmcScheme.h"

#include <gtest/gtest.h>

namespace zep
{
namespace
{
namespace reference = test::ewmcReference;

TEST (EwmcScheme, MixMatchesTheReference)
{
    for (const auto& vector : reference::mixVectors)
        EXPECT_EQ (ewmc::mix (vector.input), vector.output) << std::hex << vector.input;
}

TEST (EwmcScheme, SeedIdentifierMatchesTheReferenceIncludingTheZeroRule)
{
    for (const auto& vector : reference::seedIdentifierVectors)
        EXPECT_EQ (ewmc::seedIdentifier (vector.input), vector.output) << std::hex << vector.input;

    // Relies on the zero-rule vector staying last in the list.
    EXPECT_EQ (ewmc::seedIdentifier (reference::seedIdentifierVectors.back().input), 1u);
}

TEST (EwmcScheme, KeyStreamMatchesTheReferenceForEachSamplePosition)
{
    const auto key = ewmc::containerKey (reference::seed, reference::nonce);

    for (const auto& [position, expected] :
         { std::pair{ 1, &reference::keyStreamSample1 }, std::pair{ 2, &reference::keyStreamSample2 } })
    {
        // Applied to zero bytes, the stream itself becomes visible.
        std::vector<std::uint8_t> zeros (expected->size(), 0);
        ewmc::applyKeyStream (ewmc::sampleKey (key, (std::uint64_t) position), 0, zeros.data(), zeros.size());
        EXPECT_EQ (zeros, *expected) << "sample " << position;
    }
}

TEST (EwmcScheme, PiecesAtAnyOffsetMatchOneWholePass)
{
    const auto sampleKey = ewmc::sampleKey (ewmc::containerKey (reference::seed, reference::nonce), 1);
    std::vector<std::uint8_t> whole (41, 0x5a);
    ewmc::applyKeyStream (sampleKey, 0, whole.data(), whole.size());

    for (const std::size_t split : { 1, 3, 8, 13, 16, 40 })
    {
        std::vector<std::uint8_t> pieces (41, 0x5a);
        ewmc::applyKeyStream (sampleKey, 0, pieces.data(), split);
        // The offset counts from the start of the sample, not of the piece; with 0 here the stream
        // would start again.
        ewmc::applyKeyStream (sampleKey, split, pieces.data() + split, pieces.size() - split);
        EXPECT_EQ (pieces, whole) << "split at " << split;
    }
}

// The tests above use the reference seed, so this ties the build's own constant to them.
TEST (EwmcScheme, TheBuildsSeedIsTheReferenceSeed) { EXPECT_EQ (ewmc::containerSeed, reference::seed); }
} // namespace
} // namespace zep
