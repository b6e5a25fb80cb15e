/*
 * Writes and reads a container made of a 64-byte header, a JSON catalogue and a DPCM payload,
 * either plain or enciphered. A write checks the document, lays out and encodes the samples,
 * serialises the catalogue from that layout, and then assembles the file, where the payload is
 * enciphered and the CRCs are stamped. A read goes the other way: header, sizes and section CRCs
 * are settled before the catalogue is parsed and the samples are decoded. The optional
 * cancellation flag is polled along the way, and the caller's document changes only after the last
 * step has succeeded.
 */
#include "content/WmcEwmcCodec.h"

#include "content/ContainerHeaderBytes.h"

#include "content/Crc32.h"
#include "content/DpcmPayload.h"
#include "content/EwmcScheme.h"
#include "content/LegacyLoopTuning.h"
#include "content/SampleBankCatalog.h"
#include "content/StrictJson.h"
#include "content/ToneCatalog.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace zep
{
namespace
{
constexpr std::size_t headerBytes = 64;
// Used both for CRC passes and file reads; it bounds the work done between two looks at the
// cancellation flag.
constexpr std::size_t sliceBytes = 1048576;
// The decoding step between two looks at the flag; with stereo 24-bit samples it covers 4096 * 6 =
// 24576 bytes.
constexpr std::size_t framesPerStep = 4096;

namespace field
{
// Byte offsets in the header. The fields are packed without gaps, and the last, four bytes at 60,
// ends exactly at the 64-byte header size.
constexpr std::size_t magic = 0, majorVersion = 4, minorVersion = 6, headerSize = 8, payloadFlags = 10,
                      seedIdentifier = 12, nonce = 16, fileSize = 24, catalogSize = 32, payloadSize = 40,
                      headerCrc = 48, catalogCrc = 52, storedPayloadCrc = 56, plainPayloadCrc = 60;
}

const std::uint8_t plainMagic[4] = { 'W', 'M', 'C', 0 };
const std::uint8_t encipheredMagic[4] = { 'E', 'W', 'M', 'C' };

using containerHeader::readLittleEndian;
using containerHeader::writeLittleEndian;

std::uint32_t headerCrcOf (const std::uint8_t* header) noexcept
{
    return containerHeader::headerCrcOf (header, field::headerCrc);
}

juce::Result fail (const char* message) { return juce::Result::fail (message); }

// The CRC of a section in 1 MiB slices, testing the flag before every slice.
bool crcOfSection (const std::uint8_t* bytes,
                   std::uint64_t numBytes,
                   const DecodeCancellationFlag* flag,
                   std::uint32_t& crc)
{
    Crc32 state;

    for (std::uint64_t done = 0; done < numBytes;)
    {
        // False means cancelled and nothing else; crc then keeps its old value.
        if (DecodeCancellationFlag::isStopRequested (flag))
            return false;

        const auto slice = (std::size_t) std::min<std::uint64_t> (sliceBytes, numBytes - done);
        state.update (bytes + done, slice);
        done += slice;
    }

    // The loop never runs for an empty section, so the flag is tested here instead.
    if (numBytes == 0 && DecodeCancellationFlag::isStopRequested (flag))
        return false;

    crc = state.getValue();
    return true;
}

// A double as the catalogue will give it back: printed by the framework's JSON writer and read
// by the strict reader.
double asReadBack (double value)
{
    const auto text = juce::var (value).toString();
    const auto* start = text.toRawUTF8();
    // NaN stands for text the strict reader refuses; it fails the range comparisons of the caller,
    // so the segment is rejected.
    return parseStrictJsonNumber (start, start + text.getNumBytesAsUTF8())
        .value_or (std::numeric_limits<double>::quiet_NaN());
}

// The rate segments as the catalogue reader and the bank's check will see them after a write.
bool rateSegmentsSurviveCatalog (const SampleAsset& sample)
{
    // The limits are applied to the printed values because printing can round: two nearby frames
    // may come back equal, and the start < end test has to see that.
    const auto frameCount = (double) sample.channelData[0].size();
    const auto sampleRate = asReadBack (sample.sourceSampleRate);
    double previousEnd = 0.0;

    for (const auto& segment : sample.rateSegments)
    {
        const auto start = asReadBack (segment.storedStartFrame);
        const auto end = asReadBack (segment.storedEndFrame);
        const auto rateStart = asReadBack (segment.rateStartHz);
        const auto rateEnd = asReadBack (segment.rateEndHz);
        const auto originalStart = asReadBack (segment.originalStartFrame);
        const auto originalCount = asReadBack (segment.originalFrameCount);
        // In multiplier mode the stored rates are factors of the sample rate: 1.5 at 44100 Hz
        // stands for 66150 Hz. The factor itself may be as small as 0.000001, but the product must
        // still lie between 1 and 768000.
        const auto lowestRate = segment.multiplierMode ? 0.000001 : 1.0;
        const auto factor = segment.multiplierMode ? sampleRate : 1.0;
        const auto within = [] (double x, double low, double high) { return x >= low && x <= high; };

        // Written as the negation of what is wanted, so a NaN from asReadBack fails too. Segments
        // must follow each other in order, with an overlap of at most 0.000001 frame, and a lower
        // bound of DBL_MIN refuses a frame count of zero.
        if (!(within (start, 0.0, frameCount + 1.0) && within (end, 0.0, frameCount + 1.0) && start < end
              && start >= previousEnd - 0.000001 && within (rateStart, lowestRate, 768000.0)
              && within (rateEnd, lowestRate, 768000.0) && within (rateStart * factor, 1.0, 768000.0)
              && within (rateEnd * factor, 1.0, 768000.0) && within (originalStart, 0.0, 2147483647.0)
              && within (originalCount, DBL_MIN, 2147483647.0)))
            return false;

        previousEnd = end;
    }

    return true;
}

bool loopSurvivesCatalog (const SampleAsset& sample) noexcept
{
    const auto frameCount = (std::int64_t) sample.channelData[0].size();
    // Positions run from 0 to the frame count inclusive, so in a sample of 1000 frames 1000 passes
    // and 1001 does not.
    const auto within = [frameCount] (std::int32_t frame) { return frame >= 0 && frame <= frameCount; };
    return within (sample.loop.startFrame) && within (sample.loop.endFrame) && within (sample.loop.crossfadeFrames);
}

bool isNormalisedPcm (const SampleAsset& sample) noexcept
{
    // The negated comparison also refuses NaN, which would pass a test for values beyond either
    // end.
    for (int channel = 0; channel < sample.numChannels && channel < 2; ++channel)
        for (const auto value : sample.channelData[(std::size_t) channel])
            if (!(value >= -1.0f && value <= 1.0f))
                return false;

    return true;
}

// Tests the document against what the reader will later accept, so that a bank is refused here and
// not after it was written. The null test and the bank's own validation come first because the
// later steps read the samples' channel data and counts.
juce::Result checkDocumentForWrite (const ComboDocument& document)
{
    if (document.bank == nullptr)
        return fail ("ComboDocument has no sample bank");

    const auto& bank = *document.bank;
    juce::String error;

    if (!bank.validate (error))
        return juce::Result::fail ("Cannot write invalid sample bank: " + error);

    if (bank.displayName.isEmpty())
        return fail ("Cannot write a sample bank with an empty displayName");

    if (bank.samples.size() > maximumCatalogSamples || bank.regions.size() > maximumCatalogRegions)
        return fail ("Sample bank exceeds the WMC/EWMC v1 sample or region count limit");

    // The reader refuses a catalogue without samples (the silent placeholder has none).
    if (bank.samples.empty())
        return fail ("WMC/EWMC v1 cannot store a sample bank without samples");

    std::size_t rateSegmentTotal = 0;

    for (const auto& sample : bank.samples)
    {
        if (sample.projection != nullptr)
            return fail ("Virtual source views require the DEZU project container");

        // Two limits at once: segments per sample and over the whole bank. The running total is
        // tested inside the loop, so counting stops at the first sample that exceeds it.
        rateSegmentTotal += sample.rateSegments.size();

        if (sample.rateSegments.size() > maximumCatalogRateSegmentsPerSample
            || rateSegmentTotal > maximumCatalogRateSegments)
            return fail ("Sample bank exceeds the WMC/EWMC v1 rate-segment limit");

        if (!isNormalisedPcm (sample))
            return fail ("WMC/EWMC PCM must be normalized to the [-1, 1] range");

        // A disabled loop is not checked by the bank, but the reader wants its frames within the sample.
        if (!loopSurvivesCatalog (sample))
            return fail ("WMC/EWMC v1 cannot store loop frames outside the sample");

        if (!rateSegmentsSurviveCatalog (sample))
            return fail ("WMC/EWMC v1 cannot store a rate segment of this sample as it is");
    }

    if (validateTone (document.tone).failed())
        return fail ("Tone parameter is non-finite or outside its supported range");

    return juce::Result::ok();
}

std::uint64_t drawNonce()
{
    auto& random = juce::Random::getSystemRandom();

    // Zero is redrawn because it has a meaning of its own: the assembler takes it as a request for
    // a random nonce and the reader refuses it in an enciphered file.
    for (;;)
        if (const auto nonce = (std::uint64_t) random.nextInt64(); nonce != 0)
            return nonce;
}

juce::Result writeContainer (const ComboDocument& document,
                             juce::MemoryBlock& destination,
                             bool encipher,
                             std::uint64_t seed,
                             std::uint64_t nonce)
{
    if (auto check = checkDocumentForWrite (document); check.failed())
        return check;

    const auto& bank = *document.bank;
    // The layout is built in two passes: offsets and sizes first, which give the total to
    // allocate, then each block's CRC once it is encoded. The catalogue needs the finished layout,
    // so it comes after both.
    std::vector<CatalogSampleLayout> layout (bank.samples.size());
    std::uint64_t payloadSize = 0;

    for (std::size_t i = 0; i < bank.samples.size(); ++i)
    {
        const auto& sample = bank.samples[i];
        std::uint64_t values = 0, blockBytes = 0;

        // A stereo 16-bit sample of 48000 frames takes 48000 * 2 * 2 = 192000 bytes, and the next
        // sample's block starts right behind it. The frame count is that of channel 0.
        if (__builtin_mul_overflow (
                (std::uint64_t) sample.channelData[0].size(), (std::uint64_t) sample.numChannels, &values)
            || __builtin_mul_overflow (values, (std::uint64_t) sample.storageBitDepth / 8, &blockBytes))
            return fail ("Sample payload size overflows uint64");

        layout[i].payloadOffset = payloadSize;
        layout[i].payloadBytes = blockBytes;

        if (__builtin_add_overflow (payloadSize, blockBytes, &payloadSize))
            return fail ("Combined payload size overflows uint64");
    }

    // The catalogue stores offsets and sizes as signed 64-bit integers, so the total must stay
    // below 2^63; it must also fit size_t for the allocation.
    if (payloadSize >= (1ull << 63) || payloadSize > (std::uint64_t) std::numeric_limits<std::size_t>::max())
        return fail ("Combined payload exceeds the v1 JSON integer range");

    juce::MemoryBlock plain ((std::size_t) payloadSize, false);
    auto* plainBytes = static_cast<std::uint8_t*> (plain.getData());

    for (std::size_t i = 0; i < bank.samples.size(); ++i)
    {
        const auto& sample = bank.samples[i];
        const float* channels[dpcm::maximumChannels] = { sample.channelData[0].data(), sample.channelData[1].data() };
        auto* block = plainBytes + layout[i].payloadOffset;
        dpcm::encodeBlock (channels, sample.numChannels, sample.channelData[0].size(), sample.storageBitDepth, block);
        // Taken while the block is still plain: the reader compares it after deciphering.
        layout[i].plainCrc32 = Crc32::of (block, (std::size_t) layout[i].payloadBytes);
    }

    const auto catalogText = juce::JSON::toString (sampleBankToCatalogJson (bank, document.tone, layout), false, 15);
    const auto catalogSize = (std::uint64_t) catalogText.getNumBytesAsUTF8();

    if (catalogSize == 0 || catalogSize > maximumCatalogBytes)
        return fail ("Serialized WMC/EWMC catalog exceeds its size limit");

    std::vector<std::uint64_t> blockSizes;
    blockSizes.reserve (layout.size());

    for (const auto& sampleLayout : layout)
        blockSizes.push_back (sampleLayout.payloadBytes);

    return assembleWmcEwmcContainer (catalogText.toRawUTF8(),
                                     (std::size_t) catalogSize,
                                     plainBytes,
                                     (std::size_t) payloadSize,
                                     blockSizes,
                                     encipher,
                                     seed,
                                     nonce,
                                     destination);
}

// Decodes the payload into the bank's samples, sample by sample in catalogue order.
juce::Result decodePayload (const std::uint8_t* payload,
                            const ParsedSampleBankCatalog& catalog,
                            bool enciphered,
                            std::uint64_t containerKey,
                            std::uint32_t expectedPlainCrc,
                            const DecodeCancellationFlag* flag,
                            SampleBank& bank)
{
    std::uint32_t containerCrc = 0;
    std::vector<std::uint8_t> scratch;
    bank.samples.reserve (catalog.samples.size());

    for (std::size_t index = 0; index < catalog.samples.size(); ++index)
    {
        if (DecodeCancellationFlag::isStopRequested (flag))
            return fail ("Cancelled while decoding WMC/EWMC payload");

        const auto& record = catalog.samples[index];
        SampleAsset sample;
        sample.id = record.id;
        sample.sourceSampleRate = record.sourceSampleRate;
        sample.rootMidiNote = record.rootMidiNote;
        sample.storageBitDepth = record.storageBitDepth;
        sample.numChannels = record.numChannels;
        sample.loop = record.loop;
        sample.rateSegments = record.rateSegments;

        const auto frameCount = (std::size_t) record.frameCount;
        const auto frameBytes = (std::size_t) record.numChannels * (std::size_t) record.storageBitDepth / 8;

        for (int channel = 0; channel < record.numChannels; ++channel)
            sample.channelData[(std::size_t) channel].assign (frameCount, 0.0f);

        // Taken after the vectors have their final size, since a later resize could move the data
        // and leave these pointers dangling.
        float* channels[dpcm::maximumChannels] = { sample.channelData[0].data(), sample.channelData[1].data() };
        const auto* block = payload + record.payloadOffset;
        // Keys are numbered from 1, as in assembleWmcEwmcContainer; the two must agree or the
        // payload deciphers to noise.
        const auto sampleKey = ewmc::sampleKey (containerKey, index + 1);
        // One decoder serves the whole sample because DPCM values are differences from earlier
        // ones; a new one per step would lose the running values.
        dpcm::BlockDecoder decoder (record.numChannels, record.storageBitDepth);
        Crc32 sampleCrc;
        std::size_t used = 0;

        for (std::size_t frame = 0; frame < frameCount; frame += framesPerStep)
        {
            if (DecodeCancellationFlag::isStopRequested (flag))
                return fail ("Cancelled while decoding WMC/EWMC payload");

            const auto numFrames = std::min (framesPerStep, frameCount - frame);
            const auto numBytes = numFrames * frameBytes;

            // Checked before the bytes are touched, so a catalogue whose frame count asks for more
            // than the block holds cannot lead the decoder past it.
            if (used + numBytes > record.payloadBytes)
                return fail ("Sample payload ended inside a DPCM value");

            const std::uint8_t* bytes = block + used;

            if (enciphered)
            {
                // The input is const and may belong to the caller, so deciphering works on a copy.
                // The key stream is entered at byte position used, which lets each step continue
                // where the last one ended.
                scratch.assign (bytes, bytes + numBytes);
                ewmc::applyKeyStream (sampleKey, used, scratch.data(), numBytes);
                bytes = scratch.data();
            }

            sampleCrc.update (bytes, numBytes);
            decoder.decode (bytes, numFrames, channels, frame);
            used += numBytes;
        }

        // A block longer than its frames need is an error just as a shorter one is.
        if (used != record.payloadBytes || sampleCrc.getValue() != record.plainCrc32)
            return fail ("Sample payload CRC32 mismatch (wrong seed or corrupt data)");

        // The container-wide plain CRC follows from the samples' CRCs without another pass.
        containerCrc = Crc32::combine (containerCrc, sampleCrc.getValue(), record.payloadBytes);
        bank.samples.push_back (std::move (sample));
    }

    if (containerCrc != expectedPlainCrc)
        return fail ("Combined plain payload CRC32 mismatch");

    return juce::Result::ok();
}

// Turns exceptions into a failed Result, naming the activity in the message. The codec's three
// methods go through it; the free functions, when called directly, pass exceptions such as
// std::bad_alloc on to their caller.
template <typename Operation>
juce::Result guarded (const char* activity, Operation&& operation)
{
    try
    {
        return operation();
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail (juce::String ("Out of memory while ") + activity);
    }
    catch (...)
    {
        return juce::Result::fail (juce::String ("Unexpected failure while ") + activity);
    }
}
} // namespace

// Takes the payload in plain form and leaves it so: the copy inside the new container is what gets
// enciphered. Block sizes must be in catalogue order, because a block's position selects its key.
juce::Result assembleWmcEwmcContainer (const void* catalogText,
                                       std::size_t catalogSize,
                                       const void* plainPayload,
                                       std::size_t payloadSize,
                                       const std::vector<std::uint64_t>& blockSizes,
                                       bool encipher,
                                       std::uint64_t seed,
                                       std::uint64_t nonce,
                                       juce::MemoryBlock& destination)
{
    std::uint64_t blockTotal = 0;

    for (const auto size : blockSizes)
        if (__builtin_add_overflow (blockTotal, size, &blockTotal))
            return fail ("Combined payload size overflows uint64");

    // With a total equal to the payload size, the loop below runs over each byte once, under
    // exactly one sample key, and stays inside the buffer.
    if (blockTotal != payloadSize)
        return fail ("Sample blocks do not cover the payload exactly");

    const auto plainCrc = Crc32::of (plainPayload, payloadSize);
    std::uint64_t fileSize = 0;

    if (__builtin_add_overflow ((std::uint64_t) headerBytes + catalogSize, (std::uint64_t) payloadSize, &fileSize)
        || fileSize > (std::uint64_t) std::numeric_limits<std::size_t>::max())
        return fail ("Serialized WMC/EWMC size overflows uint64");

    // Built in a separate block, so that destination keeps its content when a step fails or
    // throws.
    juce::MemoryBlock container ((std::size_t) fileSize, true);
    auto* header = static_cast<std::uint8_t*> (container.getData());
    auto* catalog = header + headerBytes;
    auto* payload = catalog + catalogSize;

    if (catalogSize > 0)
        std::memcpy (catalog, catalogText, catalogSize);

    if (payloadSize > 0)
        std::memcpy (payload, plainPayload, payloadSize);

    std::uint32_t identifier = 0;

    if (encipher)
    {
        // A nonce given by the caller makes the output repeatable; zero asks for a drawn one.
        nonce = nonce != 0 ? nonce : drawNonce();
        identifier = ewmc::seedIdentifier (seed);
        const auto key = ewmc::containerKey (seed, nonce);
        std::uint64_t offset = 0;

        for (std::size_t i = 0; i < blockSizes.size(); ++i)
        {
            // The key stream restarts at 0 for each block. With blocks of 100 and 50 bytes, the
            // second is enciphered from offset 100 under key number 2.
            ewmc::applyKeyStream (ewmc::sampleKey (key, i + 1), 0, payload + offset, (std::size_t) blockSizes[i]);
            offset += blockSizes[i];
        }
    }
    else
    {
        // A plain file must carry zero here, whatever the caller passed, or the reader would
        // refuse it.
        nonce = 0;
    }

    std::memcpy (header + field::magic, encipher ? encipheredMagic : plainMagic, 4);
    writeLittleEndian<std::uint16_t> (header, field::majorVersion, 1);
    writeLittleEndian<std::uint16_t> (header, field::minorVersion, 0);
    writeLittleEndian<std::uint16_t> (header, field::headerSize, (std::uint16_t) headerBytes);
    writeLittleEndian<std::uint16_t> (header, field::payloadFlags, encipher ? 1 : 0);
    writeLittleEndian<std::uint32_t> (header, field::seedIdentifier, identifier);
    writeLittleEndian<std::uint64_t> (header, field::nonce, nonce);
    writeLittleEndian<std::uint64_t> (header, field::fileSize, fileSize);
    writeLittleEndian<std::uint64_t> (header, field::catalogSize, catalogSize);
    writeLittleEndian<std::uint64_t> (header, field::payloadSize, payloadSize);
    writeLittleEndian<std::uint32_t> (header, field::catalogCrc, Crc32::of (catalog, catalogSize));
    // Covers the payload as it lies in the file, so an enciphered file can be checked without the
    // seed; plainCrc covers it before enciphering. In a plain file both are equal, which the
    // reader demands.
    writeLittleEndian<std::uint32_t> (header, field::storedPayloadCrc, Crc32::of (payload, payloadSize));
    writeLittleEndian<std::uint32_t> (header, field::plainPayloadCrc, plainCrc);
    writeLittleEndian<std::uint32_t> (header, field::headerCrc, headerCrcOf (header));

    destination.swapWith (container);
    return juce::Result::ok();
}

juce::Result WmcEwmcCodec::validateForWrite (const ComboDocument& document)
{
    return guarded ("validating WMC/EWMC", [&] { return checkDocumentForWrite (document); });
}

juce::Result WmcEwmcCodec::writeToMemory (const ComboDocument& document,
                                          juce::MemoryBlock& destination,
                                          bool encipher,
                                          std::uint64_t seed,
                                          std::uint64_t nonce)
{
    return guarded ("writing WMC/EWMC", [&] { return writeContainer (document, destination, encipher, seed, nonce); });
}

juce::Result WmcEwmcCodec::readFromData (const void* data,
                                         std::size_t numBytes,
                                         ComboDocument& document,
                                         WmcEwmcReadLimits limits,
                                         std::uint64_t seed)
{
    return guarded ("reading WMC/EWMC view",
                    [&] {
                        return readWmcEwmcView (
                            data, numBytes, document, limits.maxFileBytes, limits.maxDecodedBytes, seed, nullptr);
                    });
}

juce::Result readWmcEwmcView (const void* data,
                              std::size_t numBytes,
                              ComboDocument& document,
                              std::uint64_t maxFileBytes,
                              std::uint64_t maxDecodedBytes,
                              std::uint64_t seed,
                              const DecodeCancellationFlag* flag)
{
    if (maxFileBytes < headerBytes || maxDecodedBytes == 0)
        return fail ("Read limits are invalid");

    if (DecodeCancellationFlag::isStopRequested (flag))
        return fail ("Cancelled before reading WMC/EWMC container");

    // Nothing may be read from data before this test, which ensures that the 64 header bytes are
    // there.
    if (data == nullptr || numBytes < headerBytes)
        return fail ("WMC/EWMC input view is null or too small");

    if ((std::uint64_t) numBytes > maxFileBytes)
        return fail ("Container exceeds the configured maximum file size");

    const auto* header = static_cast<const std::uint8_t*> (data);
    const bool isPlain = std::memcmp (header, plainMagic, 4) == 0;
    const bool isEnciphered = std::memcmp (header, encipheredMagic, 4) == 0;

    if (!isPlain && !isEnciphered)
        return fail ("Container magic is neither WMC nor EWMC");

    if (readLittleEndian<std::uint16_t> (header, field::majorVersion) != 1
        || readLittleEndian<std::uint16_t> (header, field::minorVersion) != 0)
        return fail ("Unsupported WMC/EWMC format version");

    if (readLittleEndian<std::uint16_t> (header, field::headerSize) != headerBytes)
        return fail ("Invalid WMC/EWMC fixed-header size");

    if (readLittleEndian<std::uint16_t> (header, field::payloadFlags) != (isEnciphered ? 1 : 0))
        return fail ("Container magic and payload flags disagree");

    // Checked before the seed, nonce and size fields are used. Magic and version come earlier, so
    // a foreign file or another format version is reported as such and not as a CRC error.
    if (headerCrcOf (header) != readLittleEndian<std::uint32_t> (header, field::headerCrc))
        return fail ("WMC/EWMC header CRC32 mismatch");

    const auto identifier = readLittleEndian<std::uint32_t> (header, field::seedIdentifier);
    const auto nonce = readLittleEndian<std::uint64_t> (header, field::nonce);

    // A wrong seed is usually caught here, long before the payload is deciphered; two seeds could
    // share a 32-bit identifier, and then the sample CRCs decide.
    if (isPlain ? (identifier != 0 || nonce != 0) : (identifier != ewmc::seedIdentifier (seed) || nonce == 0))
        return fail ("WMC/EWMC seed identifier or nonce is invalid");

    const auto catalogSize = readLittleEndian<std::uint64_t> (header, field::catalogSize);
    const auto payloadSize = readLittleEndian<std::uint64_t> (header, field::payloadSize);

    if (catalogSize < 1 || catalogSize > maximumCatalogBytes
        || readLittleEndian<std::uint64_t> (header, field::fileSize) != (std::uint64_t) numBytes)
        return fail ("WMC/EWMC declared file or catalog size is invalid");

    std::uint64_t coveredSize = 0;

    // The three sections must add up to the input exactly, with no bytes to spare: 64 + 200 + 1000
    // needs 1264. The builtin catches a payload size that would wrap the sum.
    if (__builtin_add_overflow (headerBytes + catalogSize, payloadSize, &coveredSize)
        || coveredSize != (std::uint64_t) numBytes)
        return fail ("WMC/EWMC section sizes overflow or do not cover the file exactly");

    const auto* catalog = header + headerBytes;
    const auto* payload = catalog + catalogSize;
    std::uint32_t crc = 0;

    if (!crcOfSection (catalog, catalogSize, flag, crc))
        return fail ("Cancelled while checking WMC/EWMC catalog");

    if (crc != readLittleEndian<std::uint32_t> (header, field::catalogCrc))
        return fail ("WMC/EWMC catalog CRC32 mismatch");

    if (!crcOfSection (payload, payloadSize, flag, crc))
        return fail ("Cancelled while checking WMC/EWMC payload");

    if (crc != readLittleEndian<std::uint32_t> (header, field::storedPayloadCrc))
        return fail ("WMC/EWMC stored payload CRC32 mismatch");

    if (isPlain
        && readLittleEndian<std::uint32_t> (header, field::plainPayloadCrc)
               != readLittleEndian<std::uint32_t> (header, field::storedPayloadCrc))
        return fail ("Plain WMC stored/plain CRC fields disagree");

    ParameterSnapshot tone;
    ParsedSampleBankCatalog parsed;

    // The budget is passed in here, before decodePayload allocates sample memory; chargedBytes
    // reports what was used of it.
    if (auto result = parseSampleBankCatalog (
            catalog, (std::size_t) catalogSize, payloadSize, maxDecodedBytes, flag, tone, parsed);
        result.failed())
        return result;

    // Built on the side: each failure below just drops this bank, and the caller's document stays
    // as it was.
    auto bank = std::make_unique<SampleBank>();
    bank->bankId = parsed.bankId;
    bank->displayName = parsed.displayName;
    bank->keyResponse = parsed.keyResponse;
    bank->regions = std::move (parsed.regions);
    bank->amplitudeEnvelopeModel = AmplitudeEnvelopeModel::standard;

    // Has to come before applyLegacyLoopTuning, which works on the decoded samples. A plain file
    // passes key 0, and the sample keys derived from it are never applied.
    if (auto result = decodePayload (payload,
                                     parsed,
                                     isEnciphered,
                                     isEnciphered ? ewmc::containerKey (seed, nonce) : 0,
                                     readLittleEndian<std::uint32_t> (header, field::plainPayloadCrc),
                                     flag,
                                     *bank);
        result.failed())
        return result;

    // The migration's copied loop bodies are charged against what the budget has left.
    if (auto result = applyLegacyLoopTuning (parsed.regionsJson, *bank, maxDecodedBytes - parsed.chargedBytes);
        result.failed())
        return result;

    juce::String error;
    const auto prepared = flag != nullptr ? bank->prepareForRealtime (
                              error, &DecodeCancellationFlag::testForBank, const_cast<DecodeCancellationFlag*> (flag))
                                          : bank->prepareForRealtime (error);

    if (!prepared)
    {
        // prepareForRealtime returns false both for a cancelled and for an invalid bank, so the
        // flag is asked which message fits.
        if (DecodeCancellationFlag::isStopRequested (flag))
            return fail ("Cancelled while preparing WMC/EWMC sample bank");

        return juce::Result::fail ("Decoded WMC/EWMC bank failed validation: " + error);
    }

    // No step after this can fail, so bank and tone are replaced together.
    document.bank = std::move (bank);
    document.tone = tone;
    return juce::Result::ok();
}

juce::Result readWmcEwmcFile (const juce::File& file,
                              ComboDocument& document,
                              std::uint64_t maxFileBytes,
                              std::uint64_t maxDecodedBytes,
                              std::uint64_t seed,
                              const DecodeCancellationFlag* flag)
{
    if (!file.existsAsFile())
        return fail ("I/O: WMC/EWMC file does not exist");

    const auto fileSize = file.getSize();

    // Settles the size before the allocation below, and refuses a negative one before it is cast.
    if (fileSize < 0 || (std::uint64_t) fileSize > maxFileBytes
        || (std::uint64_t) fileSize > (std::uint64_t) std::numeric_limits<std::size_t>::max())
        return fail ("Container exceeds the configured maximum file size");

    juce::MemoryBlock contents ((std::size_t) fileSize, false);
    juce::FileInputStream stream (file);

    if (!stream.openedOk())
        return fail ("I/O: Could not open WMC/EWMC file");

    auto* destination = static_cast<char*> (contents.getData());

    for (std::size_t done = 0; done < (std::size_t) fileSize;)
    {
        if (DecodeCancellationFlag::isStopRequested (flag))
            return fail ("Cancelled while reading WMC/EWMC file");

        // Capped at 1 MiB, which also keeps the count within the int that read takes.
        const auto wanted = std::min (sliceBytes, (std::size_t) fileSize - done);
        const auto got = stream.read (destination + done, (int) wanted);

        // A short read is fine and the loop carries on from done; zero or less means the file
        // yields no more, for example because it was truncated after its size was taken.
        if (got <= 0)
            return fail ("I/O: WMC/EWMC file ended before its declared size");

        done += (std::size_t) got;
    }

    // An empty file skips the loop and is refused in this call as too small.
    return readWmcEwmcView (
        contents.getData(), contents.getSize(), document, maxFileBytes, maxDecodedBytes, seed, flag);
}
} // namespace zep
