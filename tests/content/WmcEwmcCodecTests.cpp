/*
 * Exercises the codec that stores a sample bank and its tone in a WMC container or in the
 * enciphered EWMC form. A container is a 64-byte header, a JSON catalogue and the sample payload,
 * in that order. Some tests write a document and read it back; others compare against fixed
 * reference containers or patch single bytes of them to provoke one particular error. A patch that
 * has to get past the header CRC is followed by fixHeaderCrc. Failed reads and writes must also
 * leave their destination as it was.
 */
#include "content/ContentFixtures.h"
#include "content/Crc32.h"
#include "content/EwmcScheme.h"
#include "content/SampleBankCatalog.h"
#include "content/WmcEwmcCodec.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace zep::test
{
namespace
{
// The default for both writing and reading, so a round trip agrees on the key unless a test passes
// another seed. The enciphered reference container reads with it as well.
constexpr std::uint64_t seed = ewmcReference::seed;

// Assembles a little-endian value independently of the host's byte order. It starts at the highest
// byte and shifts upwards, so the bytes 01 02 03 04 give 0x04030201. There is no bounds check:
// offset + 4 must lie within the buffer.
std::uint32_t read32 (const std::uint8_t* bytes, std::size_t offset)
{
    std::uint32_t value = 0;

    for (int i = 3; i >= 0; --i)
        value = (value << 8) | bytes[offset + (std::size_t) i];

    return value;
}

std::uint64_t read64 (const std::uint8_t* bytes, std::size_t offset)
{
    // The low word comes first. The high word is widened before the shift, because shifting a
    // 32-bit value by 32 is undefined.
    return read32 (bytes, offset) | ((std::uint64_t) read32 (bytes, offset + 4) << 32);
}

// Stores the low byte first, the inverse of read32: 1048577, which is 0x00100001, becomes 01 00 10
// 00.
void write32 (std::uint8_t* bytes, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + (std::size_t) i] = (std::uint8_t) (value >> (8 * i));
}

void write64 (std::uint8_t* bytes, std::size_t offset, std::uint64_t value)
{
    write32 (bytes, offset, (std::uint32_t) value);
    write32 (bytes, offset + 4, (std::uint32_t) (value >> 32));
}

// Recomputes the header CRC after a deliberate change to another header field.
void fixHeaderCrc (std::vector<std::uint8_t>& container)
{
    // The CRC covers all 64 header bytes, its own field included, and that field counts as zero.
    // Without clearing it first, the old CRC would leak into the new one.
    write32 (container.data(), 48, 0);
    write32 (container.data(), 48, Crc32::of (container.data(), 64));
}

// Writes with the shared seed and returns a copy of the bytes that a test can patch. The fixed
// default nonce makes the enciphered output repeatable; passing 0 makes the writer choose a fresh
// one.
std::vector<std::uint8_t>
    written (const ComboDocument& document, bool encipher, std::uint64_t nonce = 0x1122334455667788ull)
{
    juce::MemoryBlock block;
    const auto result = WmcEwmcCodec::writeToMemory (document, block, encipher, seed, nonce);
    // ASSERT macros need a function that returns void, so a failed write is recorded here and the
    // test carries on with whatever the block holds.
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    return { bytes, bytes + block.getSize() };
}

// Reads with limits and a seed that suit the reference containers; tests override one or both to
// provoke a refusal.
juce::Result read (const std::vector<std::uint8_t>& container,
                   ComboDocument& document,
                   WmcEwmcReadLimits limits = generousLimits(),
                   std::uint64_t readSeed = seed)
{
    return WmcEwmcCodec::readFromData (container.data(), container.size(), document, limits, readSeed);
}

void expectSameSamples (const SampleBank& expected, const SampleBank& actual)
{
    // The counts are asserted before the loops so that nothing is indexed past the end. A failed
    // ASSERT leaves this helper only, and the calling test continues.
    ASSERT_EQ (expected.samples.size(), actual.samples.size());

    for (std::size_t i = 0; i < expected.samples.size(); ++i)
    {
        SCOPED_TRACE ("sample " + std::to_string (i));
        const auto& a = expected.samples[i];
        const auto& b = actual.samples[i];
        EXPECT_EQ (a.id, b.id);
        EXPECT_EQ (a.sourceSampleRate, b.sourceSampleRate);
        EXPECT_EQ (a.rootMidiNote, b.rootMidiNote);
        EXPECT_EQ (a.storageBitDepth, b.storageBitDepth);
        EXPECT_EQ (a.numChannels, b.numChannels);
        EXPECT_EQ (a.loop, b.loop);
        // Exact float comparison: the PCM given to the writer must already sit on the grid of its
        // storage bit depth, or quantising would change it.
        EXPECT_EQ (a.channelData, b.channelData);
        ASSERT_EQ (a.rateSegments.size(), b.rateSegments.size());

        for (std::size_t s = 0; s < a.rateSegments.size(); ++s)
        {
            EXPECT_EQ (a.rateSegments[s].storedStartFrame, b.rateSegments[s].storedStartFrame);
            EXPECT_EQ (a.rateSegments[s].storedEndFrame, b.rateSegments[s].storedEndFrame);
            EXPECT_EQ (a.rateSegments[s].rateStartHz, b.rateSegments[s].rateStartHz);
            EXPECT_EQ (a.rateSegments[s].rateEndHz, b.rateSegments[s].rateEndHz);
            EXPECT_EQ (a.rateSegments[s].originalStartFrame, b.rateSegments[s].originalStartFrame);
            EXPECT_EQ (a.rateSegments[s].originalFrameCount, b.rateSegments[s].originalFrameCount);
            EXPECT_EQ (a.rateSegments[s].multiplierMode, b.rateSegments[s].multiplierMode);
        }
    }
}

// Compares the raw bytes of each region, so a field added later is covered without touching this
// helper. Floats are compared by bit pattern, which makes 0.0 and -0.0 different.
void expectSameRegions (const SampleBank& expected, const SampleBank& actual)
{
    ASSERT_EQ (expected.regions.size(), actual.regions.size());

    for (std::size_t i = 0; i < expected.regions.size(); ++i)
        EXPECT_EQ (0, std::memcmp (&expected.regions[i], &actual.regions[i], sizeof (SampleRegion))) << "region " << i;
}

//==============================================================================
class WmcEwmcRoundTrip : public testing::TestWithParam<bool>
{
};

// The parameter selects the form, true for enciphered. Both forms must give back the same bank, so
// the choice may not affect the contents.
TEST_P (WmcEwmcRoundTrip, GivesBackTheBankAndTone)
{
    const auto original = makeDocument();
    const auto container = written (original, GetParam());

    ComboDocument document;
    const auto result = read (container, document);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    ASSERT_NE (document.bank, nullptr);
    // Reading does more than decode: the bank comes back already prepared, which is why some tests
    // below find loops cut and tuning migrated.
    EXPECT_TRUE (document.bank->preparedForRealtime);
    EXPECT_EQ (document.bank->bankId, original.bank->bankId);
    EXPECT_EQ (document.bank->displayName, original.bank->displayName);
    EXPECT_EQ (document.bank->keyResponse.lowKeyDbPerOctave, original.bank->keyResponse.lowKeyDbPerOctave);
    EXPECT_EQ (document.bank->keyResponse.referenceMidi, original.bank->keyResponse.referenceMidi);
    EXPECT_EQ (document.bank->keyResponse.highPassHz, original.bank->keyResponse.highPassHz);
    expectSameSamples (*original.bank, *document.bank);
    expectSameRegions (*original.bank, *document.bank);
    EXPECT_EQ (document.tone, original.tone);
}

TEST_P (WmcEwmcRoundTrip, FormShowsInTheHeader)
{
    // The nonce is passed for the plain form too, to show that it is dropped there: a WMC header
    // keeps zero in both the seed identifier and the nonce.
    const auto container = written (makeDocument(), GetParam(), 0x0102030405060708ull);
    const bool enciphered = GetParam();

    // The magic is four bytes, so WMC is padded with a NUL, and memcmp is used because a string
    // comparison would stop there.
    EXPECT_EQ (0, std::memcmp (container.data(), enciphered ? "EWMC" : "WMC\0", 4));
    EXPECT_EQ (read32 (container.data(), 12), enciphered ? ewmc::seedIdentifier (seed) : 0u);
    EXPECT_EQ (read64 (container.data(), 16), enciphered ? 0x0102030405060708ull : 0u);
    // The size field at byte 24 counts the whole container, header included.
    EXPECT_EQ (read64 (container.data(), 24), (std::uint64_t) container.size());

    if (!enciphered)
    {
        // Byte 56 holds the CRC of the payload as stored and byte 60 that of the plain payload.
        // Without a cipher these are the same bytes.
        EXPECT_EQ (read32 (container.data(), 56), read32 (container.data(), 60));
    }
}

INSTANTIATE_TEST_SUITE_P (Forms,
                          WmcEwmcRoundTrip,
                          testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "Enciphered" : "Plain"; });

//==============================================================================
TEST (WmcEwmcCodec, ReadsTheReferenceScriptsContainers)
{
    // The containers are fixed data, so a mistake made in the same way by writer and reader shows
    // up here although a round trip would hide it.
    for (const bool enciphered : { false, true })
    {
        SCOPED_TRACE (enciphered ? "EWMC" : "WMC");
        ComboDocument document;
        const auto result = read (referenceContainer (enciphered), document);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        const auto& bank = *document.bank;
        EXPECT_EQ (bank.bankId, "reference.bank");
        EXPECT_EQ (bank.keyResponse.highPassHz, 20.0f);
        ASSERT_EQ (bank.samples.size(), ewmcReference::samples.size());

        for (std::size_t i = 0; i < bank.samples.size(); ++i)
        {
            SCOPED_TRACE ("sample " + std::to_string (i));
            // Taken as a copy because the loop cut below shortens it. The loop end is exclusive,
            // so cutting at 9 leaves frames 0 to 8 of the original ten.
            auto expected = ewmcReference::samples[i].decoded;

            // The first sample loops from 2 to 9 and is cut at its loop end when prepared.
            if (bank.samples[i].loop.enabled)
                for (auto& channel : expected)
                    channel.resize ((std::size_t) bank.samples[i].loop.endFrame);

            for (std::size_t c = 0; c < expected.size(); ++c)
                EXPECT_EQ (bank.samples[i].channelData[c], expected[c]) << "channel " << c;
        }

        ASSERT_EQ (bank.samples[1].rateSegments.size(), 2u);
        EXPECT_TRUE (bank.samples[1].rateSegments[1].multiplierMode);
        // This segment is in multiplier mode, so 2.0 is a factor and not a rate in hertz.
        EXPECT_EQ (bank.samples[1].rateSegments[1].rateEndHz, 2.0);
        EXPECT_FALSE (bank.samples[2].rateSegments[0].multiplierMode);
        ASSERT_EQ (bank.regions.size(), 2u);
        EXPECT_EQ (bank.regions[1].coarseTuneSemitones, -2);
        EXPECT_EQ (bank.regions[1].filterCutoffMultiplier, 2.0f);
        EXPECT_EQ (bank.regions[1].volumeEnvelopeAttackMultiplier, 1.0f);
        EXPECT_EQ (document.tone.sustain, 0.5f);
        EXPECT_EQ (document.tone.filterQ, 0.5f);
    }
}

TEST (WmcEwmcCodec, WriterProducesTheReferenceHeaderFieldsAndPayload)
{
    std::vector<SampleAsset> samples;

    // Feeds the reference inputs, before quantising, through the writer at their own bit depths,
    // so rounding, delta coding and enciphering are all compared with the reference bytes.
    for (std::size_t i = 0; i < ewmcReference::samples.size(); ++i)
        samples.push_back (
            makeSample ("s" + juce::String ((int) i), ewmcReference::samples[i].bits, ewmcReference::samples[i].input));

    ComboDocument document;
    document.bank = makeBank (std::move (samples));
    document.tone = makeStableTone();

    for (const bool enciphered : { false, true })
    {
        SCOPED_TRACE (enciphered ? "EWMC" : "WMC");
        // The payload can only match byte for byte with the reference nonce, since a different
        // nonce changes the enciphered bytes.
        const auto container = written (document, enciphered, ewmcReference::nonce);
        const auto& referenceHeader = enciphered ? ewmcReference::encipheredHeader : ewmcReference::plainHeader;
        const auto& referencePayload = enciphered ? ewmcReference::encipheredPayload : ewmcReference::plainPayload;

        // Magic, versions, flags, seed identifier and nonce; then the payload size and both payload CRCs.
        EXPECT_TRUE (std::equal (referenceHeader.begin(), referenceHeader.begin() + 24, container.begin()));
        // Bytes 24 to 39 and 48 to 55 are left out. The file size, the catalogue size and the
        // header CRC among them vary with the catalogue text, which this bank does not share with
        // the reference.
        EXPECT_TRUE (std::equal (referenceHeader.begin() + 40, referenceHeader.begin() + 48, container.begin() + 40));
        EXPECT_TRUE (std::equal (referenceHeader.begin() + 56, referenceHeader.end(), container.begin() + 56));
        // The payload is compared backwards from the end of the file, because its start depends on
        // the catalogue size. This check keeps that iterator inside the container.
        ASSERT_GE (container.size(), referencePayload.size());
        EXPECT_TRUE (std::equal (referencePayload.begin(),
                                 referencePayload.end(),
                                 container.end() - (std::ptrdiff_t) referencePayload.size()));
    }
}

TEST (WmcEwmcCodec, FullScaleAndSmallestValuesReadBackAsQuantised)
{
    for (const int bits : { 8, 16, 24, 32 })
    {
        SCOPED_TRACE ("bits " + std::to_string (bits));
        ComboDocument document;
        // Both ends of the range plus zero. The positive end is the awkward one, as a signed
        // integer reaches one step further down than up.
        document.bank = makeBank ({ makeSample ("edge", bits, { { 1.0f, -1.0f, 0.0f } }) });
        ComboDocument readBack;
        ASSERT_TRUE (read (written (document, true), readBack).wasOk());

        // 2^(bits-1) - 1 over 2^(bits-1); at 32 bits that is not a float and rounds to 1.
        const auto fullScale = (float) (((double) (1ull << (bits - 1)) - 1.0) / (double) (1ull << (bits - 1)));
        // At 8 bits 1.0 comes back as 127/128 = 0.9921875, while -1.0 is stored as -128 and
        // returns exactly.
        EXPECT_EQ (readBack.bank->samples[0].channelData[0], (std::vector<float>{ fullScale, -1.0f, 0.0f }));
    }
}

TEST (WmcEwmcCodec, StoresTheDocumentedDeltaBytes)
{
    ComboDocument mono;
    // At 8 bits 0.5 becomes 0.5 * 128 = 64, so the two frames are 0 and 64 and their deltas are 00
    // and 40. The payload ends the file, so the last two bytes are the whole sample.
    mono.bank = makeBank ({ makeSample ("m", 8, { { 0.0f, 0.5f } }) });
    const auto monoContainer = written (mono, false);
    EXPECT_EQ (std::vector<std::uint8_t> (monoContainer.end() - 2, monoContainer.end()),
               (std::vector<std::uint8_t>{ 0x00, 0x40 }));

    ComboDocument stereo;
    // At 16 bits 0.5 is 0x4000 and -0.5 is 0xc000, each stored low byte first. The channels
    // alternate within a frame, and the right value is not taken relative to the left: that
    // difference would be 0x8000.
    stereo.bank = makeBank ({ makeSample ("s", 16, { { 0.5f, 0.5f }, { -0.5f, -0.5f } }) });
    const auto stereoContainer = written (stereo, false);
    EXPECT_EQ (std::vector<std::uint8_t> (stereoContainer.end() - 8, stereoContainer.end() - 4),
               (std::vector<std::uint8_t>{ 0x00, 0x40, 0x00, 0xc0 }));
}

TEST (WmcEwmcCodec, FreshNoncesChangeOnlyTheStoredPayload)
{
    const auto document = makeDocument();
    // A nonce of 0 asks the writer for a fresh one, so two writes of the same document must differ
    // in the nonce.
    const auto first = written (document, true, 0);
    const auto second = written (document, true, 0);
    const auto catalogSize = (std::ptrdiff_t) read64 (first.data(), 32);

    EXPECT_NE (read64 (first.data(), 16), 0u);
    EXPECT_NE (read64 (first.data(), 16), read64 (second.data(), 16));
    // The catalogue starts right after the 64 header bytes and is not enciphered, so it stays the
    // same for both nonces.
    EXPECT_TRUE (std::equal (first.begin() + 64, first.begin() + 64 + catalogSize, second.begin() + 64));
    // The CRC at byte 60 is taken over the plain payload and does not depend on the nonce; the
    // stored bytes compared next do.
    EXPECT_EQ (read32 (first.data(), 60), read32 (second.data(), 60));
    EXPECT_FALSE (std::equal (first.begin() + 64 + catalogSize, first.end(), second.begin() + 64 + catalogSize));
}

TEST (WmcEwmcCodec, SeedsDecideWhatReads)
{
    ComboDocument document;
    // The header carries an identifier derived from the seed, so most wrong seeds are caught
    // before the payload is touched.
    EXPECT_EQ (read (referenceContainer (true), document, generousLimits(), seed ^ 1).getErrorMessage(),
               "WMC/EWMC seed identifier or nonce is invalid");
    // This seed has the same identifier as the right one and gets past the header. The payload
    // then deciphers to wrong bytes, and the CRC kept for each sample is what catches it.
    EXPECT_EQ (
        read (referenceContainer (true), document, generousLimits(), ewmcReference::collidingSeed).getErrorMessage(),
        "Sample payload CRC32 mismatch (wrong seed or corrupt data)");
    // The plain form does not use the seed, so a wrong one makes no difference.
    EXPECT_TRUE (read (referenceContainer (false), document, generousLimits(), seed ^ 1).wasOk());
}

//==============================================================================
struct ReadFailureCase
{
    const char* name;
    bool enciphered;
    // Receives both the container and the limits, because some failures come from the caller's
    // limits and not from the bytes.
    std::function<void (std::vector<std::uint8_t>&, WmcEwmcReadLimits&)> change;
    const char* message;
};

class WmcEwmcReadFailures : public testing::TestWithParam<ReadFailureCase>
{
};

TEST_P (WmcEwmcReadFailures, GiveTheirMessageAndLeaveTheDocumentAlone)
{
    const auto& testCase = GetParam();
    // Starts from a container that reads correctly, so the change of the case is the one reason
    // for the failure.
    auto container = referenceContainer (testCase.enciphered);
    auto limits = generousLimits();
    testCase.change (container, limits);

    // Filled before the read, so that a reader which clears or partly fills the document on
    // failure is noticed. Comparing the bank pointer shows that the bank was not swapped for an
    // equal one.
    auto document = makeDocument();
    const auto* bankBefore = document.bank.get();
    const auto toneBefore = document.tone;
    const auto result = read (container, document, limits);

    EXPECT_EQ (result.getErrorMessage(), testCase.message);
    EXPECT_EQ (document.bank.get(), bankBefore);
    EXPECT_EQ (document.tone, toneBefore);
}

// The header keeps its old size, so the real file is one byte longer than declared. The header
// itself is unchanged and its CRC still matches.
const auto appendByte = [] (std::vector<std::uint8_t>& c, WmcEwmcReadLimits&) { c.push_back (0x20); };

// The cases also pin down the order of the checks. Limits, input size, magic, version, header size
// and flags are tested before the header CRC, so those cases leave the CRC stale and still get
// their own message. Later header fields are tested after it, so those cases call fixHeaderCrc;
// without it they would all report the CRC mismatch.
INSTANTIATE_TEST_SUITE_P (
    Header,
    WmcEwmcReadFailures,
    testing::Values (
        ReadFailureCase{ "FileLimitBelowHeader",
                         false,
                         [] (auto&, auto& l) { l.maxFileBytes = 63; },
                         "Read limits are invalid" },
        ReadFailureCase{ "NoDecodedBudget",
                         false,
                         [] (auto&, auto& l) { l.maxDecodedBytes = 0; },
                         "Read limits are invalid" },
        ReadFailureCase{ "SixtyThreeBytes",
                         false,
                         [] (auto& c, auto&) { c.resize (63); },
                         "WMC/EWMC input view is null or too small" },
        ReadFailureCase{ "OneByteOverFileLimit",
                         false,
                         [] (auto& c, auto& l)
                         {
                             // Two faults at once: the file is over the limit and the magic is
                             // wrong. The size has to be reported, which shows that the limit is
                             // applied before the contents are looked at.
                             l.maxFileBytes = c.size() - 1;
                             c[0] = 'X';
                         },
                         "Container exceeds the configured maximum file size" },
        ReadFailureCase{ "Magic",
                         false,
                         [] (auto& c, auto&) { c[0] = 'X'; },
                         "Container magic is neither WMC nor EWMC" },
        ReadFailureCase{ "MajorVersion",
                         false,
                         [] (auto& c, auto&) { c[4] = 2; },
                         "Unsupported WMC/EWMC format version" },
        ReadFailureCase{ "MinorVersion",
                         true,
                         [] (auto& c, auto&) { c[6] = 1; },
                         "Unsupported WMC/EWMC format version" },
        ReadFailureCase{ "HeaderSize",
                         false,
                         [] (auto& c, auto&) { c[8] = 65; },
                         "Invalid WMC/EWMC fixed-header size" },
        ReadFailureCase{ "PlainFlagsUnderEwmc",
                         true,
                         [] (auto& c, auto&) { c[10] = 0; },
                         "Container magic and payload flags disagree" },
        ReadFailureCase{ "EncipheredFlagsUnderWmc",
                         false,
                         [] (auto& c, auto&) { c[10] = 1; },
                         "Container magic and payload flags disagree" },
        ReadFailureCase{ "HeaderCrc", true, [] (auto& c, auto&) { c[20] ^= 1; }, "WMC/EWMC header CRC32 mismatch" },
        ReadFailureCase{ "NonceInWmc",
                         false,
                         [] (auto& c, auto&)
                         {
                             // A plain container must have a nonce of zero, so even a well-formed
                             // header with a matching CRC is refused once this byte is set.
                             c[16] = 1;
                             fixHeaderCrc (c);
                         },
                         "WMC/EWMC seed identifier or nonce is invalid" },
        ReadFailureCase{ "IdentifierInWmc",
                         false,
                         [] (auto& c, auto&)
                         {
                             c[12] = 1;
                             fixHeaderCrc (c);
                         },
                         "WMC/EWMC seed identifier or nonce is invalid" },
        ReadFailureCase{ "ZeroNonceInEwmc",
                         true,
                         [] (auto& c, auto&)
                         {
                             // Zero is reserved: it asks the writer for a fresh nonce, so a stored
                             // zero in the enciphered form cannot be genuine.
                             write64 (c.data(), 16, 0);
                             fixHeaderCrc (c);
                         },
                         "WMC/EWMC seed identifier or nonce is invalid" },
        ReadFailureCase{ "AppendedByte", false, appendByte, "WMC/EWMC declared file or catalog size is invalid" },
        ReadFailureCase{ "EmptyCatalogue",
                         false,
                         [] (auto& c, auto&)
                         {
                             write64 (c.data(), 32, 0);
                             fixHeaderCrc (c);
                         },
                         "WMC/EWMC declared file or catalog size is invalid" },
        ReadFailureCase{ "CatalogueAboveLimit",
                         false,
                         [] (auto& c, auto&)
                         {
                             // One byte above the catalogue limit of 1 MiB, which is 1048576
                             // bytes. The real catalogue stays small, so the declared number alone
                             // is refused.
                             write64 (c.data(), 32, 1048577);
                             fixHeaderCrc (c);
                         },
                         "WMC/EWMC declared file or catalog size is invalid" },
        ReadFailureCase{ "SectionsMissTheFile",
                         false,
                         [] (auto& c, auto&)
                         {
                             // Header, catalogue and payload must add up to the file size exactly;
                             // here the sum is one byte too large.
                             write64 (c.data(), 40, read64 (c.data(), 40) + 1);
                             fixHeaderCrc (c);
                         },
                         "WMC/EWMC section sizes overflow or do not cover the file exactly" },
        ReadFailureCase{ "SectionsOverflow",
                         false,
                         [] (auto& c, auto&)
                         {
                             // The value is 2^64 - 11, so adding the 64 header bytes already wraps
                             // around to 53. A plain 64-bit sum could look small, and the reader
                             // has to notice the overflow itself.
                             write64 (c.data(), 40, ~0ull - 10);
                             fixHeaderCrc (c);
                         },
                         "WMC/EWMC section sizes overflow or do not cover the file exactly" },
        ReadFailureCase{ "CatalogueCrc",
                         false,
                         [] (auto& c, auto&) { c[70] ^= 1; },
                         "WMC/EWMC catalog CRC32 mismatch" },
        ReadFailureCase{ "StoredPayloadCrc",
                         true,
                         [] (auto& c, auto&) { c.back() ^= 1; },
                         "WMC/EWMC stored payload CRC32 mismatch" },
        ReadFailureCase{ "PlainCrcFieldsDisagree",
                         false,
                         [] (auto& c, auto&)
                         {
                             // In the plain form both payload CRC fields describe the same bytes,
                             // so the reader can refuse a difference from the header alone.
                             c[60] ^= 1;
                             fixHeaderCrc (c);
                         },
                         "Plain WMC stored/plain CRC fields disagree" },
        ReadFailureCase{ "CombinedPlainCrc",
                         true,
                         [] (auto& c, auto&)
                         {
                             // The same change in the enciphered form gets further, because there
                             // the two fields may differ. The stored bytes and each sample pass
                             // their own CRC, and only the final check over the whole plain
                             // payload fails.
                             c[60] ^= 1;
                             fixHeaderCrc (c);
                         },
                         "Combined plain payload CRC32 mismatch" },
        ReadFailureCase{ "OtherNonce",
                         true,
                         [] (auto& c, auto&)
                         {
                             // The stored payload is untouched and its CRC still matches, but
                             // deciphering under another nonce gives wrong samples.
                             c[16] ^= 1;
                             fixHeaderCrc (c);
                         },
                         "Sample payload CRC32 mismatch (wrong seed or corrupt data)" },
        ReadFailureCase{ "MetadataBudget",
                         false,
                         [] (auto&, auto& l) { l.maxDecodedBytes = 1000; },
                         "Decoded bank metadata exceeds the configured memory budget" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (WmcEwmcCodec, CataloguesUpToOneMebibyteRead)
{
    const juce::String catalogue (ewmcReference::catalogue);

    // The largest size allowed and the first one refused.
    for (const auto size : { (std::size_t) 1048576, (std::size_t) 1048577 })
    {
        SCOPED_TRACE (std::to_string (size));
        // JSON permits trailing spaces, so the padding changes the size of the catalogue without
        // changing its meaning.
        const auto padded =
            catalogue + juce::String::repeatedString (" ", (int) (size - catalogue.getNumBytesAsUTF8()));
        const auto container = wrapReferencePayload (padded);
        ComboDocument document;
        const auto result =
            WmcEwmcCodec::readFromData (container.getData(), container.getSize(), document, generousLimits(), seed);

        if (size == 1048576)
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        }
        else
        {
            EXPECT_EQ (result.getErrorMessage(), "WMC/EWMC declared file or catalog size is invalid");
        }
    }
}

TEST (WmcEwmcCodec, PreparationFailureNamesTheBanksMessage)
{
    // Turns the second region into keys 64 to 63, an empty range. The catalogue still parses, and
    // the failure comes from the validation of the decoded bank, whose message is passed on after
    // a prefix.
    auto catalogue = juce::String (ewmcReference::catalogue)
                         .replace ("\"keyLow\":64,\"keyHigh\":127", "\"keyLow\":64,\"keyHigh\":63");
    const auto container = wrapReferencePayload (catalogue, true);
    ComboDocument document;
    EXPECT_EQ (WmcEwmcCodec::readFromData (container.getData(), container.getSize(), document, generousLimits(), seed)
                   .getErrorMessage(),
               "Decoded WMC/EWMC bank failed validation: invalid sample region");
}

TEST (WmcEwmcCodec, LegacyLoopTuningMigratesWithinTheBudget)
{
    // The first sample loops from 2 to 9 with a crossfade of 1: a body of 6 frames is copied.
    const auto catalogue = juce::String (ewmcReference::catalogue)
                               .replace ("\"sampleIndex\":0,", "\"sampleIndex\":0,\"loopTuneCents\":1200,");
    const auto container = wrapReferencePayload (catalogue, true);
    // The budget charge before migration: a fixed amount for each record plus 4 bytes for each
    // decoded value. The four samples have 10, 5, 7 and 4 frames, the second and fourth in stereo,
    // which makes 10 + 10 + 7 + 8 = 35 values or 140 bytes.
    const auto declared = catalogBankRecordBytes + 4 * catalogSampleRecordBytes + 2 * catalogRegionRecordBytes
                          + 3 * catalogRateSegmentRecordBytes + 4 * (10 + 2 * 5 + 7 + 2 * 4);
    // What the migration adds: six copied frames of 4 bytes, 24 in all, and two rate segments on
    // the sample that had none charged for it.
    const auto growth = 4 * 6 + 2 * sizeof (RateSegment);

    ComboDocument document;
    // Captures the document by reference, so the successful read below fills the one that is
    // inspected afterwards. The file limit stays at 1 MiB and only the decoded budget varies.
    const auto readWith = [&] (std::uint64_t budget) {
        return WmcEwmcCodec::readFromData (
            container.getData(), container.getSize(), document, { 1u << 20, budget }, seed);
    };

    // One byte short must fail and the exact amount must pass, which fixes the charge to the byte.
    EXPECT_EQ (readWith (declared + growth - 1).getErrorMessage(), "Decoded PCM exceeds the configured memory budget");
    ASSERT_TRUE (readWith (declared + growth).wasOk());
    const auto& sample = document.bank->samples[0];
    // The sample is first cut at its loop end, leaving 9 frames, and the 6 copied ones are
    // appended: 9 + 6 = 15.
    EXPECT_EQ (sample.channelData[0].size(), 15u);
    // The loop now runs over the copied body, frames 9 to 15, so the original frames still play
    // once at their old pitch.
    EXPECT_EQ (sample.loop, (SampleLoop{ true, 9, 15, 0 }));
    ASSERT_EQ (sample.rateSegments.size(), 2u);
    // 1200 cents are one octave, and 2^(1200/1200) = 2, so the copied body plays at twice the
    // rate.
    EXPECT_EQ (sample.rateSegments[1].rateStartHz, 2.0);
}

TEST (WmcEwmcCodec, ASetFlagCancelsEvenMalformedInput)
{
    DecodeCancellationFlag flag;
    flag.set();
    // Ten bytes are fewer than a header needs, so without the flag this input would be refused as
    // too small. The message shows that the flag is checked first.
    const std::vector<std::uint8_t> junk (10, 0xff);
    ComboDocument document;
    EXPECT_EQ (readWmcEwmcView (junk.data(), junk.size(), document, 1 << 20, 1 << 20, seed, &flag).getErrorMessage(),
               "Cancelled before reading WMC/EWMC container");
}

TEST (WmcEwmcCodec, FileReaderMessages)
{
    // createTempFile only picks an unused name; the directory has to be created before the file
    // can go into it.
    const auto folder = juce::File::createTempFile ("wmc-test");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("bank.ewmc");
    const auto container = referenceContainer (true);
    ASSERT_TRUE (file.replaceWithData (container.data(), container.size()));
    ComboDocument document;
    DecodeCancellationFlag set;
    set.set();

    EXPECT_EQ (
        readWmcEwmcFile (folder.getChildFile ("missing"), document, 1 << 20, 1 << 20, seed, nullptr).getErrorMessage(),
        "I/O: WMC/EWMC file does not exist");
    // The file exists and is valid, but the limit is one byte below its size.
    EXPECT_EQ (readWmcEwmcFile (file, document, container.size() - 1, 1 << 20, seed, nullptr).getErrorMessage(),
               "Container exceeds the configured maximum file size");
    EXPECT_EQ (readWmcEwmcFile (file, document, 1 << 20, 1 << 20, seed, &set).getErrorMessage(),
               "Cancelled while reading WMC/EWMC file");
    // None of the three failures above may have put a bank into the document.
    EXPECT_EQ (document.bank, nullptr);
    EXPECT_TRUE (readWmcEwmcFile (file, document, 1 << 20, 1 << 20, seed, nullptr).wasOk());
    EXPECT_EQ (document.bank->bankId, "reference.bank");
    folder.deleteRecursively();
}

//==============================================================================
struct WriteFailureCase
{
    const char* name;
    // Changes a valid document so that it breaks one rule of the writer.
    std::function<void (ComboDocument&)> change;
    const char* message;
};

class WmcEwmcWriteFailures : public testing::TestWithParam<WriteFailureCase>
{
};

TEST_P (WmcEwmcWriteFailures, AreRefusedBeforeWritingAndLeaveTheDestinationAlone)
{
    auto document = makeDocument();
    GetParam().change (document);
    // Four known bytes stand in for earlier contents; they must survive a refused write.
    juce::MemoryBlock destination ("keep", 4);

    // The check on its own and the writer must give the same message, so a caller may validate
    // first and rely on the answer.
    EXPECT_EQ (WmcEwmcCodec::validateForWrite (document).getErrorMessage(), GetParam().message);
    EXPECT_EQ (WmcEwmcCodec::writeToMemory (document, destination, true, seed, 0).getErrorMessage(),
               GetParam().message);
    EXPECT_EQ (destination, juce::MemoryBlock ("keep", 4));
}

// Messages beginning with "Cannot write invalid sample bank" come from the validation of the bank
// itself; the others are rules of the writer. The counts of 4097 are one above the limit of 4096,
// and regions and samples are refused by different checks, hence their different texts.
INSTANTIATE_TEST_SUITE_P (
    Checks,
    WmcEwmcWriteFailures,
    testing::Values (
        WriteFailureCase{ "NoBank", [] (auto& d) { d.bank.reset(); }, "ComboDocument has no sample bank" },
        WriteFailureCase{ "InvalidBank",
                          [] (auto& d) { d.bank->regions[0].keyLow = 200; },
                          "Cannot write invalid sample bank: invalid sample region" },
        WriteFailureCase{
            "TooManyRegions",
            [] (auto& d) { d.bank->regions.resize (4097, d.bank->regions[0]); },
            "Cannot write invalid sample bank: a non-placeholder bank must contain at least one sample and stay within the sample/region limits" },
        WriteFailureCase{ "TooManySamples",
                          [] (auto& d) { d.bank->samples.resize (4097, d.bank->samples[0]); },
                          "Sample bank exceeds the WMC/EWMC v1 sample or region count limit" },
        WriteFailureCase{ "SilentPlaceholder",
                          [] (auto& d) { d.bank = createSilentSampleBank(); },
                          "WMC/EWMC v1 cannot store a sample bank without samples" },
        WriteFailureCase{ "Projection",
                          [] (auto& d)
                          {
                              // Appended as index 2 without PCM or a loop of its own, only a
                              // projection with sample 0 as its master. The projection is filled
                              // in far enough for the bank to count as valid, so the refusal comes
                              // from the format and not from the bank's validation.
                              d.bank->samples.push_back (d.bank->samples[0]);
                              d.bank->samples[2].channelData = {};
                              d.bank->samples[2].loop = {};
                              d.bank->samples[2].projection = std::make_shared<SourcePlaybackProjection>();
                              auto& p = *d.bank->samples[2].projection;
                              p.frameCount = 4;
                              p.masterSampleIndex = 0;
                              p.filter = { 1.0 };
                              p.gainFrames = { 0.0 };
                              p.gains = { 1.0 };
                              p.legacyLoopEnd = 1.0;
                          },
                          "Virtual source views require the DEZU project container" },
        WriteFailureCase{
            "RateSegmentsPerSample",
            [] (auto& d)
            {
                auto& s = d.bank->samples[0];
                s.rateSegments.clear();
                // Each segment is 0.0005 wide and starts 0.001 after the one before, for example
                // 0.001 to 0.0015, so none overlap and the last ends at 4.0965. That leaves their
                // number as the fault.
                for (int i = 0; i < 4097; ++i)
                    s.rateSegments.push_back ({ i * 0.001, i * 0.001 + 0.0005, 44100.0, 44100.0, 0.0, 1.0, false });
            },
            "Cannot write invalid sample bank: too many dynamic sample-rate segments at sample index 0" },
        WriteFailureCase{ "PcmAboveOne",
                          [] (auto& d) { d.bank->samples[1].channelData[1][2] = 1.0001f; },
                          "WMC/EWMC PCM must be normalized to the [-1, 1] range" },
        WriteFailureCase{ "PcmNaN",
                          [] (auto& d) { d.bank->samples[0].channelData[0][0] = std::nanf (""); },
                          "Cannot write invalid sample bank: sample contains non-finite or unbounded PCM at index 0" },
        WriteFailureCase{ "DisabledLoopBeyondTheSample",
                          [] (auto& d) {
                              // The loop is off, but its frames are stored all the same, so a
                              // start at 900 outside the sample is refused.
                              d.bank->samples[0].loop = { false, 900, 20, 0 };
                          },
                          "WMC/EWMC v1 cannot store loop frames outside the sample" },
        WriteFailureCase{ "RateSegmentOriginBeyondTheCatalogue",
                          [] (auto& d) { d.bank->samples[1].rateSegments[0].originalStartFrame = 3.0e9; },
                          "WMC/EWMC v1 cannot store a rate segment of this sample as it is" },
        WriteFailureCase{ "SubnormalOriginalFrameCount",
                          [] (auto& d) { d.bank->samples[1].rateSegments[0].originalFrameCount = 1.0e-310; },
                          "WMC/EWMC v1 cannot store a rate segment of this sample as it is" },
        WriteFailureCase{ "Tone",
                          [] (auto& d) { d.tone.polyphony = 0; },
                          "Tone parameter is non-finite or outside its supported range" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (WmcEwmcCodec, RefusesACatalogueAboveOneMebibyteAtWriting)
{
    auto document = makeDocument();

    for (auto& sample : document.bank->samples)
    {
        // Long enough for 4096 segments of one frame each. The second channel is resized to match
        // in stereo samples and kept empty in mono ones.
        sample.channelData[0].resize (5000, 0.0f);
        sample.channelData[1].resize (sample.numChannels == 2 ? 5000 : 0, 0.0f);
        sample.loop = {};
        sample.rateSegments.clear();

        // 4096 segments are the most a sample may have, so the bank stays valid. The long decimal
        // rates make the catalogue text, and not a count, go over the limit.
        for (int i = 0; i < 4096; ++i)
            sample.rateSegments.push_back (
                { (double) i, i + 1.0, 12345.678901234, 23456.789012345, 3.0 * i, 1.0, false });
    }

    juce::MemoryBlock destination;
    EXPECT_EQ (WmcEwmcCodec::writeToMemory (document, destination, false, seed, 0).getErrorMessage(),
               "Serialized WMC/EWMC catalog exceeds its size limit");
}

TEST (WmcEwmcCodec, WhateverTheWriterAcceptsReadsBack)
{
    // Banks the bank model accepts but whose catalogue would not read back unless refused or
    // carried exactly: a loop-less sample with arbitrary disabled-loop frames within the sample,
    // multiplier segments at their lowest rate and an emoji id.
    auto document = makeDocument();
    // The end lies before the start, which is allowed because the loop is off and each frame
    // number is within the sample.
    document.bank->samples[0].loop = { false, 6, 0, 3 };
    document.bank->samples[0].id = juce::String::fromUTF8 ("emoji-\xf0\x9f\x98\x80");
    auto& segment = document.bank->samples[1].rateSegments[0];
    // 1/22050 has no finite decimal form. If the catalogue text rounded it down, the reader would
    // see a rate below the lowest one and refuse a bank that the writer had accepted.
    segment.rateStartHz = segment.rateEndHz = 1.0 / 22050.0;

    const auto container = written (document, true);
    ComboDocument readBack;
    const auto result = read (container, readBack);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    // The character lies outside the 16-bit range, so the id only compares equal if the catalogue
    // carries it through whole.
    EXPECT_EQ (readBack.bank->samples[0].id, document.bank->samples[0].id);
    EXPECT_EQ (readBack.bank->samples[0].loop, document.bank->samples[0].loop);
}
} // namespace
} // namespace zep::test
