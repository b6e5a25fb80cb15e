#pragma once

#include "content/WmcEwmcCodec.h"

#include <cstdint>
#include <cstring>
#include <vector>

/** The input format of the structured container fuzz target, shared with the seed writer:

        [flags: 1 byte, bit 0 = enciphered] [nonce: 8 bytes LE]
        [catalogue length: 4 bytes LE] [catalogue] [block count: 1 byte]
        [block sizes: 4 bytes LE each] [payload: the rest]

    The target wraps catalogue and payload in a correct header (sizes, seed identifier and all
    CRCs) and enciphers each block for EWMC, so that the fuzzer gets past the CRCs into the
    catalogue and DPCM code.
*/
namespace zep::fuzz
{
struct StructuredContainerInput
{
    bool enciphered = false;
    std::uint64_t nonce = 0;
    std::vector<std::uint8_t> catalogue;
    std::vector<std::uint64_t> blockSizes;
    std::vector<std::uint8_t> payload;
};

inline std::uint64_t readLittleEndian (const std::uint8_t*& data, std::size_t& size, int numBytes)
{
    std::uint64_t value = 0;

    for (int i = 0; i < numBytes && size > 0; ++i, --size)
        value |= (std::uint64_t) *data++ << (8 * i);

    return value;
}

/** Splits fuzz input into its parts; lengths that run past the end are cut, and block sizes are
    cut so that they cover the payload exactly (the last block takes what is left).
*/
inline StructuredContainerInput decodeStructuredInput (const std::uint8_t* data, std::size_t size)
{
    StructuredContainerInput input;
    input.enciphered = (readLittleEndian (data, size, 1) & 1) != 0;
    input.nonce = readLittleEndian (data, size, 8);
    const auto catalogueLength = std::min<std::uint64_t> (readLittleEndian (data, size, 4), size);
    input.catalogue.assign (data, data + catalogueLength);
    data += catalogueLength;
    size -= (std::size_t) catalogueLength;
    const auto blockCount = readLittleEndian (data, size, 1);
    std::vector<std::uint64_t> declared;

    for (std::uint64_t i = 0; i < blockCount && size > 0; ++i)
        declared.push_back (readLittleEndian (data, size, 4));

    input.payload.assign (data, data + size);
    std::uint64_t remaining = input.payload.size();

    for (std::size_t i = 0; i < declared.size() && remaining > 0; ++i)
    {
        const auto block = i + 1 == declared.size() ? remaining : std::min (declared[i], remaining);
        input.blockSizes.push_back (block);
        remaining -= block;
    }

    if (remaining > 0)
        input.blockSizes.push_back (remaining);

    return input;
}

inline void appendLittleEndian (std::vector<std::uint8_t>& out, std::uint64_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        out.push_back ((std::uint8_t) (value >> (8 * i)));
}

inline std::vector<std::uint8_t> encodeStructuredInput (const StructuredContainerInput& input)
{
    std::vector<std::uint8_t> out;
    appendLittleEndian (out, input.enciphered ? 1 : 0, 1);
    appendLittleEndian (out, input.nonce, 8);
    appendLittleEndian (out, input.catalogue.size(), 4);
    out.insert (out.end(), input.catalogue.begin(), input.catalogue.end());
    appendLittleEndian (out, input.blockSizes.size(), 1);

    for (const auto size : input.blockSizes)
        appendLittleEndian (out, size, 4);

    out.insert (out.end(), input.payload.begin(), input.payload.end());
    return out;
}
} // namespace zep::fuzz
