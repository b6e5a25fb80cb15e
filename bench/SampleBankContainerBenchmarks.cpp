// Decode and encode throughput of the sample-bank container next to a plain copy of the same
// bytes, and the parse time of a large catalogue.
#include "content/EwmcScheme.h"
#include "content/SampleBankCatalog.h"
#include "content/WmcEwmcCodec.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>

namespace
{
using namespace zep;

constexpr std::size_t framesPerSample = 1 << 20;

// Two stereo 16-bit samples of a million frames each: 8 MiB of payload.
const ComboDocument& largeDocument()
{
    // Built once, on the first call, and then shared by reference, so the decode and encode
    // benchmarks work from identical content. The document owns its bank through a unique pointer
    // and is therefore moved out of the lambda, not copied.
    static const auto document = []
    {
        ComboDocument result;
        result.bank = std::make_unique<SampleBank>();
        result.bank->bankId = "bench.bank";
        result.bank->displayName = "Benchmark bank";

        for (int i = 0; i < 2; ++i)
        {
            SampleAsset sample;
            sample.id = "sample-" + juce::String (i);
            sample.numChannels = 2;
            sample.storageBitDepth = 16;

            for (auto& channel : sample.channelData)
            {
                channel.resize (framesPerSample);

                // The peak of 0.8 stays below full scale, so storing as 16 bits does not clip. The
                // sample index shifts the phase, which makes the two samples differ, while the
                // channels within a sample are equal.
                for (std::size_t frame = 0; frame < framesPerSample; ++frame)
                    channel[frame] = 0.8f * std::sin ((float) frame * 0.01f + (float) i);
            }

            result.bank->samples.push_back (std::move (sample));
            SampleRegion region;
            region.sampleIndex = i;
            // Each sample gets a single key of its own: sample 0 on key 60 and sample 1 on key 61.
            region.keyLow = region.keyHigh = 60 + i;
            result.bank->regions.push_back (region);
        }

        return result;
    }();

    return document;
}

// Returns the document already written to memory, in plain or enciphered form. The first call
// writes both forms whichever is asked for, and later calls return the stored blocks, so callers
// fetch the block before their timed loop.
const juce::MemoryBlock& container (bool enciphered)
{
    static const auto write = [] (bool encipher)
    {
        juce::MemoryBlock block;
        const auto result = WmcEwmcCodec::writeToMemory (largeDocument(), block, encipher, ewmc::containerSeed, 42);
        jassertquiet (result.wasOk());
        return block;
    };
    static const auto plainForm = write (false);
    static const auto encipheredForm = write (true);
    return enciphered ? encipheredForm : plainForm;
}

// Two samples of 1,048,576 frames with two channels of two bytes give 8,388,608 bytes. These
// numbers repeat those in largeDocument and must change with them, or the reported throughput will
// be wrong. Headers and catalogue are not counted.
std::int64_t payloadBytes() { return (std::int64_t) (2 * framesPerSample * 2 * 2); }

// Reads the container back from memory, with the seed it was written with, into a new document
// each time. Freeing that document at the end of the iteration is timed too.
void decode (benchmark::State& state, bool enciphered)
{
    const auto& block = container (enciphered);

    for (auto _ : state)
    {
        ComboDocument document;
        const auto result = WmcEwmcCodec::readFromData (
            block.getData(), block.getSize(), document, { 1u << 30, 1u << 30 }, ewmc::containerSeed);

        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());

        benchmark::DoNotOptimize (document.bank.get());
    }

    // All codec and copy benchmarks report the same payload size per iteration, which makes their
    // rates directly comparable.
    state.SetBytesProcessed (state.iterations() * payloadBytes());
}

void BM_DecodePlainWmc (benchmark::State& state) { decode (state, false); }
void BM_DecodeEncipheredEwmc (benchmark::State& state) { decode (state, true); }

void BM_CopySameBytes (benchmark::State& state)
{
    const auto& block = container (false);
    std::vector<std::uint8_t> destination ((std::size_t) payloadBytes());

    for (auto _ : state)
    {
        // Copies the last 8 MiB of the container and leaves out what stands before them. The block
        // must be at least as large as the destination, because the start is found by subtracting
        // the sizes.
        std::memcpy (destination.data(),
                     static_cast<const char*> (block.getData()) + block.getSize() - destination.size(),
                     destination.size());
        benchmark::ClobberMemory();
    }

    state.SetBytesProcessed (state.iterations() * payloadBytes());
}

void BM_EncodeEncipheredEwmc (benchmark::State& state)
{
    for (auto _ : state)
    {
        // A new block for each iteration makes the encoder pay for its output memory every time,
        // as a first save would.
        juce::MemoryBlock block;
        WmcEwmcCodec::writeToMemory (largeDocument(), block, true, ewmc::containerSeed, 42);
        benchmark::DoNotOptimize (block.getData());
    }

    state.SetBytesProcessed (state.iterations() * payloadBytes());
}

// A catalogue near its 1 MiB limit: 16 samples with 256 rate segments each.
void BM_ParseLargeCatalogue (benchmark::State& state)
{
    // The library may call this function several times while it settles on an iteration count; the
    // static text is made only once and stays outside the timed loop.
    static const auto text = []
    {
        SampleBank bank;
        bank.bankId = "bench";
        bank.displayName = "Bench";
        std::vector<CatalogSampleLayout> layout;

        for (int i = 0; i < 16; ++i)
        {
            SampleAsset sample;
            sample.id = "s" + juce::String (i);
            sample.numChannels = 1;
            sample.storageBitDepth = 8;
            sample.channelData[0].resize (4096);

            // The 256 segments of 16 frames cover the 4,096 frames without gap or overlap: segment
            // 0 spans 0 to 16 and segment 255 spans 4,080 to 4,096. The rates change with s, so no
            // two segments are alike.
            for (int s = 0; s < 256; ++s)
                sample.rateSegments.push_back (
                    { s * 16.0, s * 16.0 + 16.0, 44100.0 + s, 44100.5 + s, s * 16.0, 16.0, false });

            // Entry i describes sample i, so both lists must grow together. Mono 8-bit frames take
            // one byte each, which puts the samples back to back at 0, 4,096, 8,192 and so on.
            layout.push_back ({ (std::uint64_t) i * 4096, 4096, 0 });
            bank.samples.push_back (std::move (sample));
        }

        // Written over several lines and with up to 15 decimal places, so the whitespace counts
        // towards the text size.
        return juce::JSON::toString (sampleBankToCatalogJson (bank, ParameterSnapshot(), layout), false, 15);
    }();

    for (auto _ : state)
    {
        ParameterSnapshot tone;
        ParsedSampleBankCatalog parsed;
        // The payload size of 16 * 4,096 = 65,536 bytes is exactly where the last layout entry
        // ends (61,440 + 4,096); change it together with the layout.
        const auto result = parseSampleBankCatalog (
            text.toRawUTF8(), text.getNumBytesAsUTF8(), 16 * 4096, 1u << 30, nullptr, tone, parsed);

        if (result.failed())
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
    }

    // Here the rate counts bytes of JSON text, not sample data, so it cannot be compared with the
    // codec rates.
    state.SetBytesProcessed (state.iterations() * (std::int64_t) text.getNumBytesAsUTF8());
    state.counters["catalogueBytes"] = (double) text.getNumBytesAsUTF8();
}
} // namespace

BENCHMARK (BM_DecodePlainWmc)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DecodeEncipheredEwmc)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CopySameBytes)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EncodeEncipheredEwmc)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ParseLargeCatalogue)->Unit (benchmark::kMillisecond);
