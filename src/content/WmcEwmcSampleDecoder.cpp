/*
 * Turns a container file into a sample bank within the memory the request leaves free. The decoder
 * first works out that allowance from the request's budget figures and the file's size, then hands
 * the reader two limits and the cancellation flag. Reader failures come back as text, which is
 * mapped to a load status, and the bank is released only if its ID matches the request.
 */
#include "content/WmcEwmcSampleDecoder.h"

#include <new>

namespace zep
{
namespace
{
SampleBankLoadResult outcome (SampleBankLoadStatus status, const juce::String& message)
{
    SampleBankLoadResult result;
    result.status = status;
    result.message = message;
    return result;
}

// The reader's wording decides the status, so rewording its messages can change what callers see.
// The I/O prefix is tested first, so an I/O message that also mentions memory stays ioError.
SampleBankLoadStatus statusForReaderMessage (const juce::String& message)
{
    if (message.startsWithIgnoreCase ("I/O:"))
        return SampleBankLoadStatus::ioError;

    if (message.containsIgnoreCase ("memory") || message.containsIgnoreCase ("maximum file"))
        return SampleBankLoadStatus::overBudget;

    return SampleBankLoadStatus::invalidBank;
}
} // namespace

WmcEwmcSampleDecoder::WmcEwmcSampleDecoder (std::uint64_t containerSeed, WmcEwmcReadLimits readLimits)
    : seed (containerSeed), limits (readLimits)
{
}

std::uint32_t WmcEwmcSampleDecoder::getApiVersion() const { return 1u | (1u << 16); }

SampleBankLoadResult WmcEwmcSampleDecoder::decodeBank (const SampleBankLoadRequest& request,
                                                       const DecodeCancellationFlag& flag) const
{
    const auto cancelled = [] { return outcome (SampleBankLoadStatus::cancelled, "WMC/EWMC load was cancelled"); };

    try
    {
        if (flag.isSet())
            return cancelled();

        if (!request.file.existsAsFile())
            return outcome (SampleBankLoadStatus::ioError, "WMC/EWMC file does not exist");

        const auto budget = request.instanceMemoryBudgetBytes;
        const auto reserve = request.safetyReserveBytes;
        const auto resident = request.residentBytes;

        // Comparing before each subtraction keeps the unsigned arithmetic from wrapping. With
        // budget 100, reserve 20 and resident 80, nothing remains and the load is refused.
        if (budget < reserve || budget - reserve < resident || budget - reserve - resident == 0)
            return outcome (SampleBankLoadStatus::overBudget, "No decoded-memory budget remains");

        const auto available = budget - reserve - resident;
        const auto fileSize = request.file.getSize();

        if (fileSize < 0 || (std::uint64_t) fileSize >= available)
            return outcome (SampleBankLoadStatus::overBudget,
                            "WMC/EWMC file plus decoded bank exceed the remaining peak-memory budget");

        // File bytes and decoded bank are in memory together, so the file is charged first: 100
        // available, a 30-byte file and a limit of 50 give min(70, 50) = 50.
        const auto decodedBudget = std::min (available - (std::uint64_t) fileSize, limits.maxDecodedBytes);

        if (decodedBudget == 0)
            return outcome (SampleBankLoadStatus::overBudget,
                            "No decoded-memory budget remains after staging WMC/EWMC");

        ComboDocument document;
        juce::Result read = juce::Result::ok();

        // Caught separately so that running out of memory reports overBudget, not the outer
        // handler's unexpectedFailure.
        try
        {
            read = readWmcEwmcFile (request.file,
                                    document,
                                    std::min ((std::uint64_t) fileSize, limits.maxFileBytes),
                                    decodedBudget,
                                    seed,
                                    &flag);
        }
        catch (const std::bad_alloc&)
        {
            return outcome (SampleBankLoadStatus::overBudget, "Out of memory while decoding WMC/EWMC");
        }

        // Must precede the status mapping, which has no cancelled case and would return
        // invalidBank. A set flag also discards a finished read.
        if (flag.isSet() || (read.failed() && read.getErrorMessage().startsWithIgnoreCase ("Cancelled")))
            return cancelled();

        if (read.failed())
            return outcome (statusForReaderMessage (read.getErrorMessage()), read.getErrorMessage());

        if (document.bank == nullptr || document.bank->bankId != request.bankId)
            return outcome (SampleBankLoadStatus::invalidBank,
                            "Decoded WMC/EWMC bankId does not match the requested bankId");

        auto result = outcome (SampleBankLoadStatus::loaded, "WMC/EWMC bank decoded");
        result.bank = std::move (document.bank);
        return result;
    }
    catch (...)
    {
        return outcome (SampleBankLoadStatus::unexpectedFailure, "Unexpected WMC/EWMC decoder failure");
    }
}
} // namespace zep
