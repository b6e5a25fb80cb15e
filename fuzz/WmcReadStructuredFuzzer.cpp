// Fuzzed catalogue and payload inside a correct header, so that the catalogue parser, the
// budget charges, the DPCM decoder and the legacy migration see the input.
#include "FuzzInvariants.h"
#include "StructuredContainerInput.h"
#include "content/EwmcScheme.h"

// The input is split into a catalogue, a payload, block sizes, a cipher flag and a nonce, which
// are assembled into a container in memory; the reader sees that container, not the raw input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const zep::fuzz::PooledStringRelease poolRelease;
    using namespace zep;
    const auto input = fuzz::decodeStructuredInput (data, size);
    juce::MemoryBlock container;

    // Setting the lowest bit keeps the nonce odd and so never zero: 6 becomes 7, and 7 stays.
    // Parts that cannot be assembled end the run without a finding.
    if (assembleWmcEwmcContainer (input.catalogue.data(),
                                  input.catalogue.size(),
                                  input.payload.data(),
                                  input.payload.size(),
                                  input.blockSizes,
                                  input.enciphered,
                                  ewmc::containerSeed,
                                  input.nonce | 1,
                                  container)
            .failed())
        return 0;

    // Static, so one sentinel serves every input; the outcome is checked against it before the
    // bank is taken back.
    static fuzz::SentinelBank sentinel;
    auto document = fuzz::makeSentinelDocument (sentinel);
    const WmcEwmcReadLimits limits{ 4u << 20, 64u << 20 };
    const auto result =
        WmcEwmcCodec::readFromData (container.getData(), container.getSize(), document, limits, ewmc::containerSeed);
    fuzz::checkReadOutcome (result.wasOk(), document, sentinel.get());
    sentinel.takeBack (document.bank);

    // Whatever reads must also write and read back.
    if (result.wasOk())
    {
        juce::MemoryBlock rewritten;
        const auto written =
            WmcEwmcCodec::writeToMemory (document, rewritten, input.enciphered, ewmc::containerSeed, 7);

        // The writer may refuse a document; only output it accepted has to read back.
        if (written.wasOk())
        {
            ComboDocument readBack;
            // Both limits are sixteen times those of the first read, leaving room for a rewritten
            // container larger than the one read.
            const auto reread = WmcEwmcCodec::readFromData (
                rewritten.getData(), rewritten.getSize(), readBack, { 64u << 20, 1u << 30 }, ewmc::containerSeed);
            fuzz::require (reread.wasOk(), "a container the writer accepted did not read back");
        }
    }

    return 0;
}
