/*
 * Converts a sample bank to a JSON catalogue and parses such a catalogue back into records.
 * Writing is one pass of small helpers that build nested objects from the bank, its tone and a
 * payload layout. Reading goes from a byte scan to a strict parse, then to the header fields, key
 * response and tone, and last to samples and regions. The sample records are read in order because
 * they share three running values: the memory charged, the end of the payload covered and the
 * count of rate segments. Regions come after the samples, as their indices are checked against the
 * sample count.
 */
#include "content/SampleBankCatalog.h"

#include "content/CatalogPropertyReaders.h"
#include "content/KeyResponseJson.h"
#include "content/StrictJson.h"
#include "content/ToneCatalog.h"

#include <array>
#include <cfloat>
#include <limits>

namespace zep
{
namespace
{
// Written into each catalogue and compared exactly on reading, so a changed string makes the
// reader refuse catalogues that carry this one.
const char* const payloadEncoding = "modular-dpcm-le-v1";

// Ties a JSON key to the region member it fills and to the range the reader accepts. Writer and
// reader both walk the same table, so a key cannot be spelled differently on the two sides.
struct RegionFloat
{
    const char* key;
    float SampleRegion::*member;
    double minimum;
    double maximum;
};

// The region's numbers in the order the writer emits them.
constexpr std::array<RegionFloat, 13> regionFloats{ {
    { "tuneCents", &SampleRegion::tuneCents, -1200.0, 1200.0 },
    { "gainDb", &SampleRegion::gainDb, -120.0, 24.0 },
    { "volumeEnvelopeAttackMultiplier", &SampleRegion::volumeEnvelopeAttackMultiplier, 0.0, 10.0 },
    { "volumeEnvelopeDecayMultiplier", &SampleRegion::volumeEnvelopeDecayMultiplier, 0.0, 10.0 },
    { "volumeEnvelopeSustainMultiplier", &SampleRegion::volumeEnvelopeSustainMultiplier, 0.0, 10.0 },
    { "volumeEnvelopeReleaseMultiplier", &SampleRegion::volumeEnvelopeReleaseMultiplier, 0.0, 10.0 },
    { "filterEnvelopeAttackMultiplier", &SampleRegion::filterEnvelopeAttackMultiplier, 0.0, 10.0 },
    { "filterEnvelopeDecayMultiplier", &SampleRegion::filterEnvelopeDecayMultiplier, 0.0, 10.0 },
    { "filterEnvelopeSustainMultiplier", &SampleRegion::filterEnvelopeSustainMultiplier, 0.0, 10.0 },
    { "filterEnvelopeReleaseMultiplier", &SampleRegion::filterEnvelopeReleaseMultiplier, 0.0, 10.0 },
    { "filterCutoffMultiplier", &SampleRegion::filterCutoffMultiplier, 0.0, 16.0 },
    { "filterEnvelopeDepthMultiplier", &SampleRegion::filterEnvelopeDepthMultiplier, 0.0, 16.0 },
    { "filterResonanceMultiplier", &SampleRegion::filterResonanceMultiplier, 0.0, 16.0 },
} };

// The reader checks the multipliers in the writer's order, but the filter-envelope release last.
constexpr std::array<std::size_t, 11> regionMultiplierReadOrder{ 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 9 };

juce::var rateSegmentToJson (const RateSegment& segment)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("storedStartFrame", segment.storedStartFrame);
    object->setProperty ("storedEndFrame", segment.storedEndFrame);

    // The mode key is left out for segments in Hz; readRateSegment takes a missing mode as Hz, so
    // the two sides must keep the same default.
    if (segment.multiplierMode)
        object->setProperty ("mode", "multiplier");

    object->setProperty ("rateStartHz", segment.rateStartHz);
    object->setProperty ("rateEndHz", segment.rateEndHz);
    object->setProperty ("originalStartFrame", segment.originalStartFrame);
    object->setProperty ("originalFrameCount", segment.originalFrameCount);
    return juce::var (object.get());
}

juce::var sampleToJson (const SampleAsset& sample, const CatalogSampleLayout& layout)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("id", sample.id);
    object->setProperty ("sourceSampleRate", sample.sourceSampleRate);
    object->setProperty ("storageBitDepth", sample.storageBitDepth);
    object->setProperty ("numChannels", sample.numChannels);
    // The length comes from the first channel alone, so the sample must have at least one channel.
    object->setProperty ("frameCount", (juce::int64) sample.channelData[0].size());
    object->setProperty ("rootMidiNote", sample.rootMidiNote);
    object->setProperty ("payloadOffset", (juce::int64) layout.payloadOffset);
    object->setProperty ("payloadBytes", (juce::int64) layout.payloadBytes);
    // Widened to 64 bits so that a checksum with its top bit set stays positive: 0xFFFFFFFF is
    // written as 4294967295, not as -1, which the reader's range would refuse.
    object->setProperty ("plainCrc32", (juce::int64) layout.plainCrc32);

    auto loop = juce::DynamicObject::Ptr (new juce::DynamicObject());
    loop->setProperty ("enabled", sample.loop.enabled);
    loop->setProperty ("startFrame", sample.loop.startFrame);
    loop->setProperty ("endFrame", sample.loop.endFrame);
    loop->setProperty ("crossfadeFrames", sample.loop.crossfadeFrames);
    object->setProperty ("loop", juce::var (loop.get()));

    juce::Array<juce::var> segments;
    segments.ensureStorageAllocated ((int) sample.rateSegments.size());

    for (const auto& segment : sample.rateSegments)
        segments.add (rateSegmentToJson (segment));

    object->setProperty ("rateSegments", std::move (segments));
    return juce::var (object.get());
}

juce::var regionToJson (const SampleRegion& region)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("keyLow", region.keyLow);
    object->setProperty ("keyHigh", region.keyHigh);
    object->setProperty ("velocityLow", region.velocityLow);
    object->setProperty ("velocityHigh", region.velocityHigh);
    object->setProperty ("sampleIndex", region.sampleIndex);
    object->setProperty ("releaseSampleIndex", -1);
    object->setProperty ("coarseTuneSemitones", region.coarseTuneSemitones);

    // Emits the numbers in table order. The reader addresses the same table by position, so an
    // inserted row also shifts the indices in regionMultiplierReadOrder and the two leading
    // required rows.
    for (const auto& number : regionFloats)
        setCatalogFloat (*object, number.key, region.*(number.member));

    return juce::var (object.get());
}

// Adds a charge to the running total; false when the sum overflows or exceeds the budget.
bool charge (std::uint64_t& total, std::uint64_t amount, std::uint64_t budget) noexcept
{
    // Compares by subtraction so that no sum can wrap; the first test keeps budget - amount from
    // going below zero. With a budget of 100 and a total of 70, a charge of 40 fails because 70 >
    // 60, and the total stays at 70.
    if (amount > budget || total > budget - amount)
        return false;

    total += amount;
    return true;
}

juce::Result failWith (const juce::String& message) { return juce::Result::fail (message); }

// Returns true when the product fits in 64 bits. On false the product holds the wrapped value, so
// callers must stop before using it.
bool multiplyWithoutOverflow (std::uint64_t a, std::uint64_t b, std::uint64_t& product) noexcept
{
    return !__builtin_mul_overflow (a, b, &product);
}

// Fills one segment, with the sample's frame count as the bound for the stored positions. Fields
// read before a failure stay written.
juce::Result readRateSegment (const juce::var& entry, std::int64_t frameCount, RateSegment& segment)
{
    const auto* object = entry.getDynamicObject();

    if (object == nullptr)
        return failWith ("rateSegments must contain JSON objects");

    // A missing mode becomes an empty string, which passes the check below and selects Hz.
    const auto& modeValue = object->getProperty ("mode");
    const auto mode = modeValue.isVoid() || modeValue.isUndefined() ? juce::String() : modeValue.toString();

    if (mode.isNotEmpty() && mode != "hz" && mode != "multiplier")
        return failWith ("Unknown rate segment mode");

    segment.multiplierMode = mode == "multiplier";
    // A multiplier may be a small fraction, so its lower bound is far below the 1.0 required of a
    // rate in Hz; the upper bound of 768000 is shared.
    const auto lowestRate = segment.multiplierMode ? 0.000001 : 1.0;
    // Stored positions are fractional and may reach one past the frame count: a sample of 1000
    // frames accepts values up to 1001.0.
    const auto lastStoredFrame = (double) frameCount + 1.0;
    juce::String error;

    // DBL_MIN is the smallest positive normal double, not a negative limit: as the lower bound of
    // originalFrameCount it refuses zero but lets a fraction such as 0.5 through. The || chain
    // stops at the first bad field, so error describes that one.
    if (!readCatalogNumber (*object, "storedStartFrame", segment.storedStartFrame, error, 0.0, lastStoredFrame)
        || !readCatalogNumber (*object, "storedEndFrame", segment.storedEndFrame, error, 0.0, lastStoredFrame)
        || !readCatalogNumber (*object, "rateStartHz", segment.rateStartHz, error, lowestRate, 768000.0)
        || !readCatalogNumber (*object, "rateEndHz", segment.rateEndHz, error, lowestRate, 768000.0)
        || !readCatalogNumber (*object, "originalStartFrame", segment.originalStartFrame, error, 0.0, 2147483647.0)
        || !readCatalogNumber (*object, "originalFrameCount", segment.originalFrameCount, error, DBL_MIN, 2147483647.0))
        return failWith (error);

    return juce::Result::ok();
}

// Reads the required integers, the two required floats and then the optional multipliers.
// sampleCount must be at least 1, or the range of sampleIndex would be empty;
// parseSampleBankCatalog refuses a catalogue without samples before it gets here.
juce::Result readRegion (const juce::var& entry, std::int64_t sampleCount, SampleRegion& region)
{
    const auto* object = entry.getDynamicObject();

    if (object == nullptr)
        return failWith ("regions must contain JSON objects");

    struct RegionInteger
    {
        const char* key;
        std::int32_t SampleRegion::*member;
        std::int64_t minimum;
        std::int64_t maximum;
    };

    // Built on each call because two upper bounds depend on the sample count: with 3 samples,
    // sampleIndex accepts 0 to 2 and releaseSampleIndex -1 to 2.
    const std::array<RegionInteger, 7> integers{ {
        { "keyLow", &SampleRegion::keyLow, 0, 127 },
        { "keyHigh", &SampleRegion::keyHigh, 0, 127 },
        { "velocityLow", &SampleRegion::velocityLow, 1, 127 },
        { "velocityHigh", &SampleRegion::velocityHigh, 1, 127 },
        { "sampleIndex", &SampleRegion::sampleIndex, 0, sampleCount - 1 },
        { "releaseSampleIndex", &SampleRegion::releaseSampleIndex, -1, sampleCount - 1 },
        { "coarseTuneSemitones", &SampleRegion::coarseTuneSemitones, -48, 48 },
    } };

    juce::String error;

    for (const auto& integer : integers)
    {
        std::int64_t value = 0;

        if (!readCatalogInteger (*object, integer.key, value, error, integer.minimum, integer.maximum))
            return failWith (error);

        // The narrowing loses nothing: each range above fits 32 bits, the index ranges because the
        // caller admits at most 4096 samples.
        region.*(integer.member) = (std::int32_t) value;
    }

    // The first two table rows, tuneCents and gainDb, are required; the multipliers from row 2 on
    // are optional and handled below.
    for (std::size_t i = 0; i < 2; ++i)
        if (!readCatalogFloat (*object,
                               regionFloats[i].key,
                               region.*(regionFloats[i].member),
                               error,
                               regionFloats[i].minimum,
                               regionFloats[i].maximum))
            return failWith (error);

    // The order decides which message is returned when several multipliers are out of range: with
    // both filterEnvelopeReleaseMultiplier (row 9) and filterResonanceMultiplier (row 12) bad, the
    // resonance is reported.
    for (const auto index : regionMultiplierReadOrder)
    {
        const auto& number = regionFloats[index];
        // Set before the optional read so that an absent key leaves a factor of 1, which changes
        // nothing.
        region.*(number.member) = 1.0f;

        if (!readOptionalCatalogFloat (
                *object, number.key, region.*(number.member), error, number.minimum, number.maximum))
            return failWith (error);
    }

    // The value was range-checked above, so a bad index still fails the parse, but a valid one is
    // dropped: each region leaves here with -1, as regionToJson writes it.
    region.releaseSampleIndex = -1;
    return juce::Result::ok();
}

// Reads one sample record and charges its rate segments and PCM; payloadEnd is the running sum
// of the earlier samples' payloadBytes.
juce::Result readSampleRecord (const juce::var& entry,
                               std::uint64_t payloadSize,
                               std::uint64_t maxDecodedBytes,
                               std::uint64_t& charged,
                               std::uint64_t& payloadEnd,
                               std::size_t& rateSegmentTotal,
                               CatalogSampleRecord& record)
{
    const auto* object = entry.getDynamicObject();

    if (object == nullptr)
        return failWith ("samples must contain JSON objects");

    juce::String error;
    std::int64_t bitDepth = 0;

    if (!readCatalogString (*object, "id", record.id, error, SampleBank::maximumIdBytes)
        || !readCatalogNumber (*object, "sourceSampleRate", record.sourceSampleRate, error, 1000.0, 768000.0)
        || !readCatalogInteger (*object, "storageBitDepth", bitDepth, error, 8, 32))
        return failWith (error);

    // The range check above lets through depths such as 12 or 20; only whole-byte depths are
    // accepted, which also makes the division by 8 further down exact.
    if (bitDepth != 8 && bitDepth != 16 && bitDepth != 24 && bitDepth != 32)
        return failWith ("storageBitDepth must be 8, 16, 24, or 32");

    record.storageBitDepth = (std::int32_t) bitDepth;
    // The integer reader takes signed bounds, so the payload size is capped at the largest signed
    // 64-bit value first; a plain cast of a larger size would give a negative limit.
    const auto payloadLimit =
        (std::int64_t) std::min<std::uint64_t> (payloadSize, (std::uint64_t) std::numeric_limits<std::int64_t>::max());
    std::int64_t numChannels = 0, frameCount = 0, rootMidiNote = 0, payloadOffset = 0, payloadBytes = 0;

    if (!readCatalogInteger (*object, "numChannels", numChannels, error, 1, 2)
        || !readCatalogInteger (*object, "frameCount", frameCount, error, 2, 2147483647)
        || !readCatalogInteger (*object, "rootMidiNote", rootMidiNote, error, 0, 127)
        || !readCatalogInteger (*object, "payloadOffset", payloadOffset, error, 0, payloadLimit)
        || !readCatalogInteger (*object, "payloadBytes", payloadBytes, error, 1, payloadLimit))
        return failWith (error);

    // These casts are lossless because the ranges above end at or below the largest 32-bit signed
    // value.
    record.numChannels = (std::int32_t) numChannels;
    record.frameCount = (std::int32_t) frameCount;
    record.rootMidiNote = (std::int32_t) rootMidiNote;
    record.payloadOffset = (std::uint64_t) payloadOffset;
    record.payloadBytes = (std::uint64_t) payloadBytes;

    double crc = 0.0;

    // A double holds each 32-bit integer exactly, so the checksum survives this route, and a value
    // such as 12.5 can be refused below instead of being cut to 12.
    if (!readCatalogNumber (*object, "plainCrc32", crc, error, 0.0, 4294967295.0))
        return failWith (error);

    if (std::trunc (crc) != crc)
        return failWith ("plainCrc32 must be an integer");

    record.plainCrc32 = (std::uint32_t) crc;

    const auto* loop = requireCatalogObject (*object, "loop", error);
    std::int64_t loopStart = 0, loopEnd = 0, loopCrossfade = 0;

    // The null test must stay first, since the reads after it dereference the loop. Each position
    // may equal frameCount, so an end frame can lie just past the last frame.
    if (loop == nullptr || !readCatalogBool (*loop, "enabled", record.loop.enabled, error)
        || !readCatalogInteger (*loop, "startFrame", loopStart, error, 0, frameCount)
        || !readCatalogInteger (*loop, "endFrame", loopEnd, error, 0, frameCount)
        || !readCatalogInteger (*loop, "crossfadeFrames", loopCrossfade, error, 0, frameCount))
        return failWith (error);

    record.loop.startFrame = (std::int32_t) loopStart;
    record.loop.endFrame = (std::int32_t) loopEnd;
    record.loop.crossfadeFrames = (std::int32_t) loopCrossfade;

    const auto* segments = requireCatalogArray (*object, "rateSegments", error);

    if (segments == nullptr)
        return failWith (error);

    const auto numSegments = (std::size_t) segments->size();

    // The total is raised only after this check, so it cannot pass the maximum and the subtraction
    // cannot wrap. With 262000 segments already counted, 144 more fit and a sample with 300 is
    // refused.
    if (numSegments > maximumCatalogRateSegmentsPerSample
        || numSegments > maximumCatalogRateSegments - rateSegmentTotal)
        return failWith ("Too many dynamic sample-rate segments");

    rateSegmentTotal += numSegments;

    // Charged before the resize below, so a catalogue that declares more than the budget allows is
    // refused before memory is taken for its segments.
    if (!charge (charged, catalogRateSegmentRecordBytes * numSegments, maxDecodedBytes))
        return failWith ("Dynamic sample-rate metadata exceeds the configured memory budget");

    record.rateSegments.resize (numSegments);

    for (std::size_t i = 0; i < numSegments; ++i)
    {
        const auto result = readRateSegment (segments->getReference ((int) i), frameCount, record.rateSegments[i]);

        if (result.failed())
            return result;
    }

    std::uint64_t values = 0, blockBytes = 0, decodedBytes = 0;

    // The block must have exactly the size its format implies and start where the previous one
    // ended. 1000 stereo frames of 24 bits give 2000 values and 6000 bytes, so payloadBytes must
    // be 6000 and the next sample's offset 6000 higher. The multiplications come first because the
    // later tests use their results.
    if (!multiplyWithoutOverflow ((std::uint64_t) frameCount, (std::uint64_t) numChannels, values)
        || !multiplyWithoutOverflow (values, (std::uint64_t) bitDepth / 8, blockBytes)
        || blockBytes != record.payloadBytes || record.payloadOffset != payloadEnd
        || record.payloadBytes > std::numeric_limits<std::uint64_t>::max() - record.payloadOffset
        || record.payloadOffset + record.payloadBytes > payloadSize || values >= (1ull << 62))
        return failWith ("Sample payload layout or decoded size is invalid");

    payloadEnd = record.payloadOffset + record.payloadBytes;

    // Decoded PCM is charged at four bytes a value whatever the stored depth: the 2000 values of
    // that 24-bit example take 6000 bytes in the payload but cost 8000 of the budget.
    if (!multiplyWithoutOverflow (values, 4, decodedBytes))
        return failWith ("Sample payload layout or decoded size is invalid");

    if (!charge (charged, decodedBytes, maxDecodedBytes))
        return failWith ("Decoded PCM exceeds the configured memory budget");

    return juce::Result::ok();
}
} // namespace

// Builds the root object. The layout must have an entry for each sample at the same index; it is
// read without a size check.
juce::var sampleBankToCatalogJson (const SampleBank& bank,
                                   const ParameterSnapshot& tone,
                                   const std::vector<CatalogSampleLayout>& layout)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("schemaVersion", 2);
    object->setProperty ("keyResponse", keyResponseToJson (bank.keyResponse));
    object->setProperty ("payloadEncoding", payloadEncoding);
    object->setProperty ("bankId", bank.bankId);
    object->setProperty ("displayName", bank.displayName);
    object->setProperty ("tone", toneToCatalogJson (tone));

    juce::Array<juce::var> samples;
    samples.ensureStorageAllocated ((int) bank.samples.size());

    for (std::size_t i = 0; i < bank.samples.size(); ++i)
        samples.add (sampleToJson (bank.samples[i], layout[i]));

    juce::Array<juce::var> regions;
    regions.ensureStorageAllocated ((int) bank.regions.size());

    for (const auto& region : bank.regions)
        regions.add (regionToJson (region));

    object->setProperty ("samples", std::move (samples));
    object->setProperty ("regions", std::move (regions));
    return juce::var (object.get());
}

// Tracks string state and a stack of expected closing brackets while walking the bytes once. The
// stack is a fixed array, so the memory used does not grow with the input.
juce::Result preflightSampleBankCatalog (const void* bytes, std::size_t numBytes, const DecodeCancellationFlag* flag)
{
    const auto truncated = "WMC/EWMC catalog is truncated or has unbalanced JSON";
    const auto* text = static_cast<const std::uint8_t*> (bytes);
    std::array<std::uint8_t, maximumCatalogDepth> expectedClosers{};
    int depth = 0;
    bool inString = false, escaped = false, rootBegun = false, rootEnded = false;

    for (std::size_t i = 0; i < numBytes; ++i)
    {
        // Polled at byte 0 and then every 4096 bytes, so a stop request is noticed soon without
        // testing the flag for each byte.
        if (i % 4096 == 0 && DecodeCancellationFlag::isStopRequested (flag))
            return failWith ("Cancelled while preflighting WMC/EWMC catalog");

        const auto c = text[i];

        // Stands before the string handling so that a NUL is refused everywhere, inside strings
        // and after the root too.
        if (c == 0)
            return failWith ("WMC/EWMC catalog contains an embedded NUL byte");

        // Brackets inside a string are text and must not touch the stack. A backslash shields
        // exactly one byte: in \\" the second backslash is the shielded one, so the quote ends the
        // string, while in \" the quote does not.
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;

            continue;
        }

        const bool isWhitespace = c == ' ' || c == '\t' || c == '\n' || c == '\r';

        if (rootEnded)
        {
            if (!isWhitespace)
                return failWith ("WMC/EWMC catalog has data after the root object");

            continue;
        }

        if (!rootBegun)
        {
            if (isWhitespace)
                continue;

            // The first byte that is not whitespace must open an object, so a root array and a
            // leading byte order mark are both refused.
            if (c != '{')
                return failWith ("WMC/EWMC catalog root must be a strict JSON object");

            rootBegun = true;
            expectedClosers[(std::size_t) depth++] = '}';
            continue;
        }

        switch (c)
        {
            case '"':
                inString = true;
                break;
            case '\'':
                return failWith ("WMC/EWMC catalog must use double-quoted JSON strings");
            case '{':
            case '[':
                // Tested before the push, as the array has exactly maximumCatalogDepth slots: the
                // 64th open bracket fills the last one and the 65th is refused.
                if (depth >= maximumCatalogDepth)
                    return failWith ("WMC/EWMC catalog exceeds the JSON nesting-depth limit");

                expectedClosers[(std::size_t) depth++] = c == '{' ? '}' : ']';
                break;
            case '}':
            case ']':
                // Depth is at least 1 here: the root's brace was pushed before the switch is
                // reached, and once it closes, the rootEnded branch takes over. The index
                // therefore cannot go below zero.
                if (expectedClosers[(std::size_t) depth - 1] != c)
                    return failWith ("WMC/EWMC catalog has mismatched JSON delimiters");

                if (--depth == 0)
                    rootEnded = true;

                break;
            // Commas, colons, numbers and literals pass unexamined; parseStrictJson judges the
            // grammar afterwards.
            default:
                break;
        }
    }

    // With no bytes the loop never polled the flag, so it is tested here; otherwise a cancelled
    // empty input would be reported as truncated.
    if (numBytes == 0 && DecodeCancellationFlag::isStopRequested (flag))
        return failWith ("Cancelled while preflighting WMC/EWMC catalog");

    if (!rootBegun || !rootEnded || inString)
        return failWith (truncated);

    return juce::Result::ok();
}

juce::Result parseSampleBankCatalog (const void* bytes,
                                     std::size_t numBytes,
                                     std::uint64_t payloadSize,
                                     std::uint64_t maxDecodedBytes,
                                     const DecodeCancellationFlag* flag,
                                     ParameterSnapshot& tone,
                                     ParsedSampleBankCatalog& result)
{
    // Must run before the parser, which then sees only text with bounded nesting and balanced
    // brackets.
    if (auto preflight = preflightSampleBankCatalog (bytes, numBytes, flag); preflight.failed())
        return preflight;

    juce::var root;
    const auto parsed = parseStrictJson (bytes, numBytes, root, maximumCatalogDepth);

    // The parser is not given the flag, so a stop requested meanwhile is picked up here, ahead of
    // any parse error.
    if (DecodeCancellationFlag::isStopRequested (flag))
        return failWith ("Cancelled while parsing WMC/EWMC catalog");

    const auto* catalog = root.getDynamicObject();

    if (parsed.failed() || catalog == nullptr)
        return failWith ("WMC/EWMC catalog is not a JSON object");

    juce::String error;
    std::int64_t schemaVersion = 0;
    juce::String encoding;

    // Versions 1 and 2 are both accepted and take the same path from here on; the writer emits 2.
    if (!readCatalogInteger (*catalog, "schemaVersion", schemaVersion, error, 1, 2)
        || !readCatalogString (*catalog, "payloadEncoding", encoding, error, 64))
        return failWith (error);

    if (encoding != payloadEncoding)
        return failWith ("Unsupported WMC/EWMC payload encoding");

    if (!readCatalogString (*catalog, "bankId", result.bankId, error, SampleBank::maximumIdBytes)
        || !readCatalogString (*catalog, "displayName", result.displayName, error, SampleBank::maximumDisplayNameBytes))
        return failWith (error);

    // An absent key is passed on as a void value, so keyResponseFromJson decides what that means.
    if (auto keyResponse = keyResponseFromJson (catalog->getProperty ("keyResponse"), result.keyResponse);
        keyResponse.failed())
        return keyResponse;

    const auto* toneObject = requireCatalogObject (*catalog, "tone", error);

    if (toneObject == nullptr)
        return failWith (error);

    if (auto toneResult = toneFromCatalogJson (*toneObject, tone); toneResult.failed())
        return toneResult;

    // The samples' message is kept apart because the regions are reported first when both arrays
    // are unusable.
    juce::String samplesError;
    const auto* samples = requireCatalogArray (*catalog, "samples", samplesError);
    const auto* regions = requireCatalogArray (*catalog, "regions", error);

    if (regions == nullptr)
        return failWith (error);

    if (samples == nullptr)
        return failWith (samplesError);

    const auto numSamples = (std::size_t) samples->size();
    const auto numRegions = (std::size_t) regions->size();

    // A bank may have no regions but needs a sample. The upper limits also keep the size products
    // below small and the (int) index casts lossless.
    if (numSamples == 0 || numSamples > maximumCatalogSamples || numRegions > maximumCatalogRegions)
        return failWith ("WMC/EWMC catalog has an invalid sample or region count");

    std::uint64_t charged = 0;

    // The fixed-size records are paid for before either vector is resized, so the budget bounds
    // these allocations as well.
    if (!charge (charged, catalogBankRecordBytes, maxDecodedBytes)
        || !charge (charged, catalogSampleRecordBytes * numSamples, maxDecodedBytes)
        || !charge (charged, catalogRegionRecordBytes * numRegions, maxDecodedBytes))
        return failWith ("Decoded bank metadata exceeds the configured memory budget");

    result.samples.resize (numSamples);
    std::uint64_t payloadEnd = 0;
    std::size_t rateSegmentTotal = 0;

    // Must run in catalogue order: each record's offset is compared with the payloadEnd left by
    // the one before it.
    for (std::size_t i = 0; i < numSamples; ++i)
    {
        const auto sampleResult = readSampleRecord (samples->getReference ((int) i),
                                                    payloadSize,
                                                    maxDecodedBytes,
                                                    charged,
                                                    payloadEnd,
                                                    rateSegmentTotal,
                                                    result.samples[i]);

        if (sampleResult.failed())
            return sampleResult;
    }

    // The blocks follow one another without gaps, so an equal end means full coverage: with a
    // payload of 10000 bytes, blocks of 6000 and 4000 pass, while 6000 and 3000 leave 1000 bytes
    // unclaimed and fail.
    if (payloadEnd != payloadSize)
        return failWith ("Sample records do not cover the payload exactly");

    result.regions.resize (numRegions);

    for (std::size_t i = 0; i < numRegions; ++i)
        if (auto regionResult =
                readRegion (regions->getReference ((int) i), (std::int64_t) numSamples, result.regions[i]);
            regionResult.failed())
            return regionResult;

    // Keeps the array as parsed, including keys readRegion does not read and values it replaces,
    // such as the release index.
    result.regionsJson = catalog->getProperty ("regions");
    result.chargedBytes = charged;
    return juce::Result::ok();
}
} // namespace zep
