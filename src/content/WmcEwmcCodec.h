#pragma once

#include "content/ComboDocument.h"
#include "content/DecodeCancellationFlag.h"

#include <cstdint>
#include <juce_core/juce_core.h>
#include <vector>

namespace zep
{
/** Limits handed by value to every sample-bank container read. */
struct WmcEwmcReadLimits
{
    /** Largest container accepted, in bytes; below 64 every read fails. */
    std::uint64_t maxFileBytes = 0;
    /** Memory the catalogue's declared contents may claim once decoded; 0 makes every read fail. */
    std::uint64_t maxDecodedBytes = 0;
};

/** The sample-bank container: a 64-byte header, a JSON catalogue and a "modular-dpcm-le-v1"
    payload, stored plain ("WMC") or XOR-enciphered ("EWMC"), checked by CRC-32 throughout.

    Static operations only. Nothing throws out of them: each returns a result and leaves its
    output untouched on failure. The project container writes and reads its embedded bank
    through them; the sample decoder reads files through readWmcEwmcFile.
*/
class WmcEwmcCodec
{
public:
    WmcEwmcCodec() = delete;

    /** The checks that writing makes first. */
    static juce::Result validateForWrite (const ComboDocument& document);

    /** Writes an "EWMC" container when encipher is set (with the seed and the nonce; a nonce of
        0 draws a fresh one), else a "WMC" container. The destination receives the whole
        container on success and is unchanged on failure.
    */
    static juce::Result writeToMemory (const ComboDocument& document,
                                       juce::MemoryBlock& destination,
                                       bool encipher,
                                       std::uint64_t seed,
                                       std::uint64_t nonce);

    /** Reads a container without cancellation. On success the document's bank and tone are
        replaced; on failure the document is unchanged.
    */
    static juce::Result readFromData (const void* data,
                                      std::size_t numBytes,
                                      ComboDocument& document,
                                      WmcEwmcReadLimits limits,
                                      std::uint64_t seed);
};

/** Builds a container around a catalogue text and a plain payload made of blocks of the given
    sizes (one per sample, in catalogue order), filling in every size, the seed identifier, the
    nonce (0 draws one) and all CRCs, and enciphering the blocks when asked. The writer's last
    step, also used by tests and fuzz targets to wrap hand-made catalogues and payloads.
*/
juce::Result assembleWmcEwmcContainer (const void* catalogText,
                                       std::size_t catalogSize,
                                       const void* plainPayload,
                                       std::size_t payloadSize,
                                       const std::vector<std::uint64_t>& blockSizes,
                                       bool encipher,
                                       std::uint64_t seed,
                                       std::uint64_t nonce,
                                       juce::MemoryBlock& destination);

/** The reader behind both reading entries; the flag may be null. Lets exceptions pass. */
juce::Result readWmcEwmcView (const void* data,
                              std::size_t numBytes,
                              ComboDocument& document,
                              std::uint64_t maxFileBytes,
                              std::uint64_t maxDecodedBytes,
                              std::uint64_t seed,
                              const DecodeCancellationFlag* flag);

/** Reads a container file into memory and reads it with readWmcEwmcView. Its own I/O failures
    begin with "I/O: ". Lets exceptions pass.
*/
juce::Result readWmcEwmcFile (const juce::File& file,
                              ComboDocument& document,
                              std::uint64_t maxFileBytes,
                              std::uint64_t maxDecodedBytes,
                              std::uint64_t seed,
                              const DecodeCancellationFlag* flag);
} // namespace zep
