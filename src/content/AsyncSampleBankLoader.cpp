/*
 * Turns load requests into published sample banks on one background thread. A request is stored in
 * a single slot with a generation number; the thread takes it, decodes and validates it without
 * holding the lock, and compares the generation again under the lock before publishing. The lock
 * guards the slot, the generation, decodeInFlight and the last outcome. The cancel flag is shared
 * with the decoder and the validation so that outdated work can stop early, while the generation
 * decides whether a finished result still counts.
 */
#include "content/AsyncSampleBankLoader.h"

namespace zep
{
namespace
{
constexpr int wakeIntervalMilliseconds = 500;
constexpr std::uint64_t maximumBankIdBytes = 256;

SampleBankLoadResult outcome (SampleBankLoadStatus status, const juce::String& message)
{
    SampleBankLoadResult result;
    result.status = status;
    result.message = message;
    return result;
}
} // namespace

// The thread starts in the body, after the members are initialised, because run uses them at once.
AsyncSampleBankLoader::AsyncSampleBankLoader (std::shared_ptr<IEncryptedSampleDecoder> sampleDecoder,
                                              SampleBankRepository& bankRepository)
    : juce::Thread ("ZEP encrypted sample loader"), decoder (std::move (sampleDecoder)), repository (bankRepository)
{
    startThread (juce::Thread::Priority::normal);
}

AsyncSampleBankLoader::~AsyncSampleBankLoader()
{
    {
        const juce::ScopedLock scope (lock);
        // A decode that completes during shutdown now carries an old generation and is not
        // published.
        ++generation;
        pendingRequest.reset();

        if (decodeInFlight)
            cancelFlag.set();
    }

    signalThreadShouldExit();
    wakeEvent.signal();
    // Waits without a time limit, as the thread uses members that are destroyed next. The wait
    // lasts as long as the decoder takes to return after the cancel flag is set.
    stopThread (-1);
}

void AsyncSampleBankLoader::requestLoad (SampleBankLoadRequest request)
{
    {
        const juce::ScopedLock scope (lock);

        if (decodeInFlight)
            cancelFlag.set();

        // Outdates the running request even if its decoder misses the flag: if request 1 is being
        // decoded and this one becomes 2, finish compares 1 with 2 and reports cancelled. A
        // request replaced while still in the slot leaves no outcome.
        ++generation;
        pendingRequest.emplace (std::move (request), generation);
    }

    wakeEvent.signal();
}

void AsyncSampleBankLoader::cancelPendingLoad()
{
    const juce::ScopedLock scope (lock);
    ++generation;
    pendingRequest.reset();

    if (decodeInFlight)
        cancelFlag.set();
}

void AsyncSampleBankLoader::run()
{
    while (!threadShouldExit())
    {
        // The event resets itself after a wait. A signal given during a decode stays set, so the
        // next wait returns at once and the new request is not held up until the timeout.
        wakeEvent.wait (wakeIntervalMilliseconds);

        if (threadShouldExit())
            break;

        std::optional<std::pair<SampleBankLoadRequest, std::uint64_t>> taken;

        {
            const juce::ScopedLock scope (lock);

            if (pendingRequest.has_value())
            {
                taken = std::move (pendingRequest);
                // Moving from an optional leaves it engaged with a moved-from value; without the
                // reset the next wake would take that empty shell as a request.
                pendingRequest.reset();
                // Cleared under the same lock that takes the request. A later cancellation finds
                // decodeInFlight true and sets the flag again, so it cannot be wiped out here.
                cancelFlag.clear();
                decodeInFlight = true;
            }
        }

        if (!taken.has_value())
        {
            repository.collectRetiredBanks();
            continue;
        }

        auto& [request, requestGeneration] = *taken;

        try
        {
            auto result = workOn (request);
            finish (result, requestGeneration, request);
        }
        catch (...)
        {
            // Keeps the thread alive after an exception and clears decodeInFlight as finish would.
            // If finish itself threw, its lock was released during unwinding.
            const juce::ScopedLock scope (lock);
            const bool superseded = requestGeneration != generation || cancelFlag.isSet();
            lastOutcome = { superseded ? SampleBankLoadStatus::cancelled : SampleBankLoadStatus::unexpectedFailure,
                            {},
                            requestGeneration };
            decodeInFlight = false;
        }

        taken.reset();
        repository.collectRetiredBanks();
    }
}

// Runs the checks from cheap to costly and returns at the first failure. It publishes nothing; the
// bank stays in the result for finish.
SampleBankLoadResult AsyncSampleBankLoader::workOn (SampleBankLoadRequest& request)
{
    repository.collectRetiredBanks();
    const auto resident = repository.getResidentBytes();
    const auto budget = request.instanceMemoryBudgetBytes;
    const auto reserve = request.safetyReserveBytes;
    const auto idBytes = (std::uint64_t) request.bankId.getNumBytesAsUTF8();

    // The limit counts UTF-8 bytes, not characters: 100 Chinese characters of three bytes each
    // make 300 and are refused.
    if (idBytes == 0 || idBytes > maximumBankIdBytes)
        return outcome (SampleBankLoadStatus::invalidBank, "Requested bankId is empty or exceeds 256 UTF-8 bytes");

    // The reserve is compared first, so the subtraction cannot go below zero. With a budget of 500
    // and a reserve of 100, 400 resident bytes pass and 401 fail. An unknown resident size is
    // refused too.
    if (!resident.has_value() || budget < reserve || budget - reserve < *resident)
        return outcome (SampleBankLoadStatus::overBudget,
                        "Existing sample banks and the safety reserve exhaust the instance memory budget");

    // Only the low 16 bits hold the major version: 0x00020001 is accepted, 0x00010002 is not.
    if ((decoder->getApiVersion() & 0xffffu) != 1)
        return outcome (SampleBankLoadStatus::incompatibleDecoder,
                        "Encrypted-sample decoder major API version is incompatible");

    request.residentBytes = *resident;
    auto result = decoder->decodeBank (request, cancelFlag);

    // Tested before the decoder's status, since a cancelled decode may come back with any status.
    if (cancelFlag.isSet())
        return outcome (SampleBankLoadStatus::cancelled, "Sample-bank load was superseded or cancelled");

    if (result.status != SampleBankLoadStatus::loaded)
    {
        result.bank.reset();
        return result;
    }

    if (result.bank == nullptr)
        return outcome (SampleBankLoadStatus::invalidBank, "Decoder returned success without a sample bank");

    if (result.bank->bankId != request.bankId)
        return outcome (SampleBankLoadStatus::invalidBank, "Decoded bankId does not match the requested bankId");

    juce::String error;

    if (!result.bank->prepareForRealtime (error, &DecodeCancellationFlag::testForBank, &cancelFlag))
    {
        // Validation receives the cancel flag as well, so a failure may only mean that it was
        // stopped; that is not reported as an invalid bank.
        if (cancelFlag.isSet())
            return outcome (SampleBankLoadStatus::cancelled, "Sample-bank load was superseded during validation");

        return outcome (SampleBankLoadStatus::invalidBank, "Decoded bank failed validation: " + error);
    }

    const auto bankBytes = result.bank->getResidentByteSize();

    if (!bankBytes.has_value() || *bankBytes > budget - reserve)
        return outcome (SampleBankLoadStatus::overBudget, "Decoded bank exceeds the configured PCM memory budget");

    return result;
}

void AsyncSampleBankLoader::finish (SampleBankLoadResult& result,
                                    std::uint64_t requestGeneration,
                                    const SampleBankLoadRequest& request)
{
    // Held from the generation check to the end of publication, so no request or cancellation can
    // slip in between. Callers of requestLoad wait for that time.
    const juce::ScopedLock scope (lock);

    if (requestGeneration != generation || cancelFlag.isSet())
    {
        // A request already ended as cancelled keeps the message that says where it stopped.
        if (result.status != SampleBankLoadStatus::cancelled)
            result = outcome (SampleBankLoadStatus::cancelled,
                              "Sample-bank load was superseded or cancelled before publication");
    }
    else if (result.status == SampleBankLoadStatus::loaded)
    {
        bool budgetExceeded = false;
        const auto published =
            repository.publishValidated (std::move (result.bank),
                                         request.instanceMemoryBudgetBytes - request.safetyReserveBytes,
                                         &budgetExceeded,
                                         true);

        if (published.failed())
            result = outcome (budgetExceeded ? SampleBankLoadStatus::overBudget : SampleBankLoadStatus::invalidBank,
                              "Decoded bank publication failed: " + published.getErrorMessage());
    }

    lastOutcome = { result.status, result.message, requestGeneration };
    // Cleared in the same locked section as the outcome; from here on a new request does not set
    // the cancel flag.
    decodeInFlight = false;
}

AsyncSampleBankLoader::Outcome AsyncSampleBankLoader::getLastOutcome() const
{
    const juce::ScopedLock scope (lock);
    return lastOutcome;
}
} // namespace zep
