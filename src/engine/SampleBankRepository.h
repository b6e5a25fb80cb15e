#pragma once

#include "engine/SampleBank.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

namespace zep
{
/** Owns every sample bank handed to the sound engine and hands the active one to the audio
    thread without a lock.

    The control side stages a prepared bank while the old one keeps playing and commits it with
    one exchange; the audio thread takes a counted lease on the active bank once per block. A bank
    that is neither active nor leased is freed by collectRetiredBanks, never on the audio thread.

    Every call that takes a bank takes ownership of it: when publishing or staging fails, the bank
    is destroyed.

    Threads: the message thread publishes, stages, commits, discards, collects and reads the active
    id; the loader thread collects, publishes and reads the resident total; the audio thread only
    acquires leases (and gives them back through SampleBank::releaseFromRealtimeUse).
*/
class SampleBankRepository
{
public:
    /** The resident budget of publish and of program activation: 512 MiB. */
    static constexpr std::uint64_t defaultResidentBudgetBytes = 536870912;

    SampleBankRepository() = default;
    /** Destroys every owned bank; every real-time lease must have been given back. */
    ~SampleBankRepository();

    //==============================================================================
    /** Prepares the bank for real-time use and makes it active, within the default budget and
        freeing retired banks.
    */
    juce::Result publish (std::unique_ptr<SampleBank> bank);

    /** Makes an already prepared bank active at once. With a budget, the bank is refused when it
        and every owned bank would exceed it; budgetExceeded (when given) then becomes true. With
        collect, retired banks are freed before and after the exchange.
    */
    juce::Result publishValidated (std::unique_ptr<SampleBank> bank,
                                   std::optional<std::uint64_t> residentBudgetBytes = std::nullopt,
                                   bool* budgetExceeded = nullptr,
                                   bool collect = true);

    /** Takes a prepared bank without making it active; stagedBank receives the pointer through
        which it is later committed or discarded (null on failure).
    */
    juce::Result stagePreparedForControlThread (std::unique_ptr<SampleBank> bank,
                                                SampleBank*& stagedBank,
                                                std::optional<std::uint64_t> residentBudgetBytes = std::nullopt);

    /** Makes a staged bank active. Takes no lock, and must be called only inside the processor's
        callback lock: the audio thread's acquisition then completes between two commits, which
        the collector's safety depends on.

        Returns false, changing nothing, for null or for a bank that is not staged (a second
        commit, or a bank already discarded). The pointer must come from this repository's
        staging and must not have been freed.
    */
    bool commitStagedForRealtime (SampleBank* stagedBank) noexcept;

    /** Gives up a staged bank and frees it unless a reader is in flight. Returns false, changing
        nothing, for null, for a pointer this repository does not own and for a bank that is not
        staged.
    */
    bool discardStagedForControlThread (SampleBank* stagedBank);

    /** Frees every owned bank that is neither active nor leased, unless an acquisition is in
        flight; recomputes the maximum tail.
    */
    void collectRetiredBanks();

    /** The active bank with one new lease for the caller, or null. Lock-free, allocation-free and
        wait-free: for the audio thread.
    */
    SampleBank* acquireActiveForRealtime() noexcept;

    /** The active bank's id, or an empty string when none is active. */
    juce::String getActiveBankId() const;

    /** The resident size of all owned banks; empty when any size or the sum overflows. */
    std::optional<std::uint64_t> getResidentBytes() const;

    /** The longest tail of the active bank and of every bank still leased. */
    double getMaximumTailSeconds() const noexcept { return maximumTailSeconds.load(); }

private:
    using OwnedBanks = std::vector<std::unique_ptr<SampleBank>>;

    /** Needs the mutex; moves the retired banks into retired, to be destroyed after unlocking. */
    void collectLocked (OwnedBanks& retired);
    /** Needs the mutex. */
    bool fitsBudget (const SampleBank& bank, std::optional<std::uint64_t> residentBudgetBytes) const;
    void raiseMaximumTailSeconds (double seconds) noexcept;

    std::atomic<SampleBank*> activeBank{ nullptr };
    std::atomic<std::int32_t> readersInFlight{ 0 };
    std::atomic<double> maximumTailSeconds{ 0.0 };
    mutable std::mutex mutex;
    OwnedBanks ownedBanks;

    friend struct SampleBankRepositoryTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleBankRepository)
};
} // namespace zep
