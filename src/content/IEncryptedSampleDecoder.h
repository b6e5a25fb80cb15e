#pragma once

#include "content/DecodeCancellationFlag.h"
#include "content/SampleMapping.h"
#include "engine/SampleBank.h"

#include <cstdint>
#include <juce_core/juce_core.h>
#include <memory>

namespace zep
{
/** How a sample-bank load ended. Values 3 and 7 are not used. */
enum class SampleBankLoadStatus : std::int32_t
{
    loaded = 0,
    cancelled = 1,
    incompatibleDecoder = 2,
    invalidBank = 4,
    overBudget = 5,
    ioError = 6,
    unexpectedFailure = 8
};

/** One request to load a sample bank from a container file. */
struct SampleBankLoadRequest
{
    juce::File file;
    /** The bank id the caller expects; 1 to 256 UTF-8 bytes. */
    juce::String bankId;
    /** Free text carried with the request; nothing reads it. */
    juce::String requestLabel;
    /** The memory budget of the whole instance for sample banks. */
    std::uint64_t instanceMemoryBudgetBytes = 0;
    /** The part of that budget that must stay free. */
    std::uint64_t safetyReserveBytes = 0;
    /** The bytes the repository already holds; the loader fills it in just before decoding. */
    std::uint64_t residentBytes = 0;
    /** The caller's sample mapping, carried along; neither the decoder nor the loader reads it. */
    SampleMappingConfiguration mapping;
};

struct SampleBankLoadResult
{
    SampleBankLoadStatus status = SampleBankLoadStatus::unexpectedFailure;
    juce::String message;
    /** Empty unless the status is loaded. */
    std::unique_ptr<SampleBank> bank;
};

/** Decodes a sample bank for the bank loader. The one interface of the system's own; its one
    implementation reads sample-bank containers (WmcEwmcSampleDecoder).
*/
class IEncryptedSampleDecoder
{
public:
    virtual ~IEncryptedSampleDecoder() = default;

    /** The major version in the low 16 bits, the minor version in the high 16 bits. */
    virtual std::uint32_t getApiVersion() const = 0;

    /** Decodes the request's file, polling the flag. Must not throw. */
    virtual SampleBankLoadResult decodeBank (const SampleBankLoadRequest& request,
                                             const DecodeCancellationFlag& flag) const = 0;
};
} // namespace zep
