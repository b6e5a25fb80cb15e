#pragma once

#include "content/DecodeCancellationFlag.h"
#include "engine/ParameterSnapshot.h"
#include "engine/SampleBank.h"

#include <cstdint>
#include <juce_core/juce_core.h>
#include <vector>

namespace zep
{
/** The JSON catalogue of a sample-bank container: bank id and name, key response, tone, one
    record per sample saying where its block lies in the payload, and the regions.

    The writer emits every key in a fixed order; the reader is strict where memory and layout are
    at stake (a byte-level preflight with bounded nesting and no trailing data, a strict parse,
    exact payload coverage, a decoded-memory budget charged before anything is allocated) and
    ignores keys it does not know.
*/

/** One sample as the catalogue describes it. */
struct CatalogSampleRecord
{
    juce::String id;
    double sourceSampleRate = 0.0;
    std::int32_t storageBitDepth = 0;
    std::int32_t numChannels = 0;
    std::int32_t frameCount = 0;
    std::int32_t rootMidiNote = 0;
    SampleLoop loop;
    std::vector<RateSegment> rateSegments;
    std::uint64_t payloadOffset = 0;
    std::uint64_t payloadBytes = 0;
    std::uint32_t plainCrc32 = 0;
};

/** What a catalogue parse gives the container reader (besides the tone, filled in place). */
struct ParsedSampleBankCatalog
{
    juce::String bankId;
    juce::String displayName;
    KeyResponse keyResponse;
    std::vector<CatalogSampleRecord> samples;
    std::vector<SampleRegion> regions;
    /** The catalogue's "regions" array as JSON, for the legacy loop-tuning migration. */
    juce::var regionsJson;
    /** What the declared contents charged against the decoded-memory budget. */
    std::uint64_t chargedBytes = 0;
};

/** Where the writer put a sample's block. */
struct CatalogSampleLayout
{
    std::uint64_t payloadOffset = 0;
    std::uint64_t payloadBytes = 0;
    std::uint32_t plainCrc32 = 0;
};

inline constexpr std::size_t maximumCatalogBytes = 1048576;
inline constexpr int maximumCatalogDepth = 64;
inline constexpr std::size_t maximumCatalogSamples = 4096;
inline constexpr std::size_t maximumCatalogRegions = 4096;
inline constexpr std::size_t maximumCatalogRateSegmentsPerSample = 4096;
inline constexpr std::size_t maximumCatalogRateSegments = 262144;

/** The bytes charged against the decoded-memory budget for each record, the same sizes that the
    bank's resident estimate counts.
*/
inline constexpr std::uint64_t catalogBankRecordBytes = sizeof (SampleBank);
inline constexpr std::uint64_t catalogSampleRecordBytes = sizeof (SampleAsset);
inline constexpr std::uint64_t catalogRegionRecordBytes = sizeof (SampleRegion);
inline constexpr std::uint64_t catalogRateSegmentRecordBytes = sizeof (RateSegment);

/** The catalogue object of a bank and its tone, with the payload layout of its samples. */
juce::var sampleBankToCatalogJson (const SampleBank& bank,
                                   const ParameterSnapshot& tone,
                                   const std::vector<CatalogSampleLayout>& layout);

/** The single linear pass over the catalogue bytes that refuses NUL bytes, single-quoted
    strings, unbalanced or mismatched brackets, nesting deeper than 64 levels and anything after
    the root object, before any parser sees the text.
*/
juce::Result preflightSampleBankCatalog (const void* bytes, std::size_t numBytes, const DecodeCancellationFlag* flag);

/** Preflights and parses a catalogue against a payload of payloadSize bytes, charging its
    declared contents against maxDecodedBytes. The tone must hold the values that absent optional
    keys keep; it and the result are partly written when the parse fails.
*/
juce::Result parseSampleBankCatalog (const void* bytes,
                                     std::size_t numBytes,
                                     std::uint64_t payloadSize,
                                     std::uint64_t maxDecodedBytes,
                                     const DecodeCancellationFlag* flag,
                                     ParameterSnapshot& tone,
                                     ParsedSampleBankCatalog& result);
} // namespace zep
