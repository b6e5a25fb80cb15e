// The catalogue preflight and parser on their own, with the payload size from the first 8 bytes.
#include "FuzzInvariants.h"
#include "StructuredContainerInput.h"
#include "content/SampleBankCatalog.h"
#include "content/ToneCatalog.h"

// Parses the input and, if the parser accepts it, recomputes from the records what the parser must
// have guaranteed: payload layout, memory charge, counts and tone. Rejected input is a normal
// result.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const zep::fuzz::PooledStringRelease poolRelease;
    using namespace zep;
    // Keeps the size below 16 MiB. The same 8 bytes remain part of the data given to the parser.
    const auto payloadSize = fuzz::readLittleEndian (data, size, 8) % (1u << 24);
    const std::uint64_t budget = 64u << 20;
    ParameterSnapshot tone;
    ParsedSampleBankCatalog parsed;

    if (parseSampleBankCatalog (data, size, payloadSize, budget, nullptr, tone, parsed).failed())
        return 0;

    std::uint64_t covered = 0, charged = catalogBankRecordBytes + parsed.samples.size() * catalogSampleRecordBytes
                                         + parsed.regions.size() * catalogRegionRecordBytes;

    for (const auto& record : parsed.samples)
    {
        // Records must follow one another from offset 0: sizes 100 and 50 need offsets 0 and 100,
        // and a payload of 150.
        fuzz::require (record.payloadOffset == covered, "records leave a gap or overlap");
        covered += record.payloadBytes;
        // Decoded audio is charged at 4 bytes per frame and channel, multiplied in 64 bits so that
        // large counts cannot wrap.
        charged += record.rateSegments.size() * catalogRateSegmentRecordBytes
                   + 4 * (std::uint64_t) record.frameCount * (std::uint64_t) record.numChannels;
    }

    fuzz::require (covered == payloadSize, "records do not cover the payload");
    fuzz::require (charged <= budget, "the parse went over the budget");
    fuzz::require (parsed.samples.size() >= 1 && parsed.samples.size() <= 4096 && parsed.regions.size() <= 4096,
                   "counts out of range");
    fuzz::require (validateTone (tone).wasOk(), "a parsed tone fails the tone check");
    return 0;
}
