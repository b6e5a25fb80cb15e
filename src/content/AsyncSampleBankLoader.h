#pragma once

#include "content/IEncryptedSampleDecoder.h"
#include "engine/SampleBankRepository.h"

#include <juce_core/juce_core.h>
#include <memory>
#include <optional>
#include <utility>

namespace zep
{
/** The thread "ZEP encrypted sample loader": works off one pending sample-bank request at a time,
    decoding away from the message and audio threads and publishing the bank to the repository
    only when no newer request or cancellation came meanwhile; on every wake (at least every
    500 ms) it frees the repository's retired banks.

    requestLoad and cancelPendingLoad may be called from any thread (the processor calls them on
    the message thread under its state lock). The loader must be destroyed before its repository.
*/
class AsyncSampleBankLoader : public juce::Thread
{
public:
    /** Starts the thread at once. */
    AsyncSampleBankLoader (std::shared_ptr<IEncryptedSampleDecoder> decoder, SampleBankRepository& repository);

    /** Cancels a running decode, wakes the thread and waits for it to end. */
    ~AsyncSampleBankLoader() override;

    /** Replaces any pending request with this one, stops a running one and wakes the thread. */
    void requestLoad (SampleBankLoadRequest request);

    /** Drops the pending request and stops a running one; does not wake the thread. */
    void cancelPendingLoad();

    void run() override;

    /** How the most recent request that the thread took ended, tagged with that request's
        generation (1 for the first request; 0 before any ended). Nothing in the system acts on
        it; it keeps failed loads visible to diagnostics and tests.
    */
    struct Outcome
    {
        SampleBankLoadStatus status = SampleBankLoadStatus::unexpectedFailure;
        juce::String message;
        std::uint64_t generation = 0;
    };

    Outcome getLastOutcome() const;

private:
    SampleBankLoadResult workOn (SampleBankLoadRequest& request);
    void finish (SampleBankLoadResult& result, std::uint64_t requestGeneration, const SampleBankLoadRequest& request);

    std::shared_ptr<IEncryptedSampleDecoder> decoder;
    SampleBankRepository& repository;
    juce::CriticalSection lock;
    juce::WaitableEvent wakeEvent{ false };
    std::optional<std::pair<SampleBankLoadRequest, std::uint64_t>> pendingRequest;
    DecodeCancellationFlag cancelFlag;
    bool decodeInFlight = false;
    std::uint64_t generation = 0;
    Outcome lastOutcome;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncSampleBankLoader)
};
} // namespace zep
