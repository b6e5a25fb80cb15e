/*
 * Owns the sample banks and hands the active one to the audio thread through an atomic pointer,
 * with lease counts deciding how long each bank lives. A bank becomes active either by being
 * published in one step or by being staged and then committed without the mutex. Replacing a bank
 * only drops the repository's lease on it; it stays in ownedBanks until a collection, run under
 * the mutex, finds it inactive, without leases, and no reader halfway through acquiring.
 */
#include "engine/SampleBankRepository.h"

#include <algorithm>

namespace zep
{
namespace
{
constexpr const char* budgetExceededMessage = "sample-bank instance resident memory budget exceeded";
constexpr const char* notPreparedMessage = "sample bank was not prepared for realtime use";
} // namespace

// Frees the banks whatever their lease counts, so no holder may use a bank once destruction
// begins.
SampleBankRepository::~SampleBankRepository()
{
    const std::scoped_lock lock (mutex);
    activeBank.store (nullptr);
    ownedBanks.clear();
}

//==============================================================================
juce::Result SampleBankRepository::publish (std::unique_ptr<SampleBank> bank)
{
    if (bank == nullptr)
        return juce::Result::fail ("cannot publish a null sample bank");

    juce::String error;

    if (!bank->prepareForRealtime (error))
        return juce::Result::fail (error);

    return publishValidated (std::move (bank), defaultResidentBudgetBytes, nullptr, true);
}

// budgetExceeded, which may be null, lets the caller tell a budget refusal from every other
// failure. Without collect, replaced banks remain owned and keep counting against the budget.
juce::Result SampleBankRepository::publishValidated (std::unique_ptr<SampleBank> bank,
                                                     std::optional<std::uint64_t> residentBudgetBytes,
                                                     bool* budgetExceeded,
                                                     bool collect)
{
    if (budgetExceeded != nullptr)
        *budgetExceeded = false;

    if (bank == nullptr)
        return juce::Result::fail ("cannot publish a null sample bank");

    // The audio thread reads the lookup at once, so an unprepared bank must never become active.
    if (!bank->preparedForRealtime)
        return juce::Result::fail (notPreparedMessage);

    // Declared before the lock so that it is destroyed after it: the retired banks are freed once
    // the mutex is released.
    OwnedBanks retired;
    const std::scoped_lock lock (mutex);

    // Collecting before the budget check keeps banks that can already go from counting against the
    // new one.
    if (collect)
        collectLocked (retired);

    if (!fitsBudget (*bank, residentBudgetBytes))
    {
        if (budgetExceeded != nullptr)
            *budgetExceeded = true;

        return juce::Result::fail (budgetExceededMessage);
    }

    // Growing the list first means a failed allocation leaves the repository as it was.
    ownedBanks.reserve (ownedBanks.size() + 1);

    auto* published = bank.get();
    // The repository's own lease, taken before the bank becomes visible. With one real-time holder
    // the count is 2; replacement makes it 1, and the holder's release makes it 0, ready for
    // collection.
    published->leaseCount.fetch_add (1);
    published->stagingState.store (SampleBankStagingState::committed);
    ownedBanks.push_back (std::move (bank));
    // Raised before the exchange, so the reported maximum already covers the new bank when readers
    // first see it.
    raiseMaximumTailSeconds (published->tailSeconds);

    if (auto* previous = activeBank.exchange (published))
        previous->leaseCount.fetch_sub (1);

    // The second pass can retire the bank just replaced, if nobody else holds a lease on it.
    if (collect)
        collectLocked (retired);

    return juce::Result::ok();
}

juce::Result SampleBankRepository::stagePreparedForControlThread (std::unique_ptr<SampleBank> bank,
                                                                  SampleBank*& stagedBank,
                                                                  std::optional<std::uint64_t> residentBudgetBytes)
{
    stagedBank = nullptr;

    if (bank == nullptr)
        return juce::Result::fail ("cannot stage a null sample bank");

    if (!bank->preparedForRealtime)
        return juce::Result::fail (notPreparedMessage);

    // This lease keeps a collection from retiring the bank between staging and its commit or
    // discard.
    bank->leaseCount.fetch_add (1);
    const std::scoped_lock lock (mutex);

    if (!fitsBudget (*bank, residentBudgetBytes))
    {
        bank->leaseCount.fetch_sub (1);
        return juce::Result::fail (budgetExceededMessage);
    }

    try
    {
        ownedBanks.push_back (std::move (bank));
    }
    catch (const std::bad_alloc&)
    {
        // A push_back that fails to allocate has not moved from bank, so the pointer is still
        // valid here and the lease can be undone.
        bank->leaseCount.fetch_sub (1);
        return juce::Result::fail ("out of memory while staging the sample bank");
    }

    stagedBank = ownedBanks.back().get();
    stagedBank->stagingState.store (SampleBankStagingState::staged);
    return juce::Result::ok();
}

// Takes no lock and frees nothing: the replaced bank stays in ownedBanks until a later collection.
bool SampleBankRepository::commitStagedForRealtime (SampleBank* stagedBank) noexcept
{
    if (stagedBank == nullptr)
        return false;

    auto expected = SampleBankStagingState::staged;

    if (!stagedBank->stagingState.compare_exchange_strong (expected, SampleBankStagingState::committed))
        return false;

    raiseMaximumTailSeconds (stagedBank->tailSeconds);

    // The staged lease becomes the repository's lease on the active bank.
    if (auto* previous = activeBank.exchange (stagedBank))
        previous->leaseCount.fetch_sub (1);

    return true;
}

bool SampleBankRepository::discardStagedForControlThread (SampleBank* stagedBank)
{
    if (stagedBank == nullptr)
        return false;

    OwnedBanks retired;
    const std::scoped_lock lock (mutex);

    // Looked up before it is touched, so that a stray pointer is refused rather than followed.
    const auto owned = std::any_of (
        ownedBanks.begin(), ownedBanks.end(), [stagedBank] (const auto& bank) { return bank.get() == stagedBank; });

    if (!owned)
        return false;

    auto expected = SampleBankStagingState::staged;

    // Fails if a commit got there first, so the lease that now belongs to the active bank is not
    // dropped.
    if (!stagedBank->stagingState.compare_exchange_strong (expected, SampleBankStagingState::discarded))
        return false;

    // The caller must not use stagedBank after success, as the collection that follows may retire
    // it.
    stagedBank->leaseCount.fetch_sub (1);
    collectLocked (retired);
    return true;
}

void SampleBankRepository::collectRetiredBanks()
{
    OwnedBanks retired;
    const std::scoped_lock lock (mutex);
    collectLocked (retired);
}

// The caller must hold the mutex and should let retired outlive the lock.
void SampleBankRepository::collectLocked (OwnedBanks& retired)
{
    // The active pointer is loaded before the reader count, and banks are compared with this very
    // pointer: a reader that saw a bank before it left activeBank is either still counted in
    // readersInFlight or has already taken its lease.
    auto* const active = activeBank.load();

    // Leaves everything, the maximum tail included, to a later collection rather than waiting for
    // the reader.
    if (readersInFlight.load() != 0)
        return;

    const auto firstRetired = std::stable_partition (ownedBanks.begin(),
                                                     ownedBanks.end(),
                                                     [active] (const auto& bank)
                                                     { return bank.get() == active || bank->leaseCount.load() != 0; });

    retired.insert (retired.end(), std::make_move_iterator (firstRetired), std::make_move_iterator (ownedBanks.end()));
    ownedBanks.erase (firstRetired, ownedBanks.end());

    // Recomputed from the remaining banks, since this is where the maximum can fall. Staged banks
    // hold a lease and so count too, which keeps a concurrent commit's tail from being lost.
    auto tail = 0.0;

    for (const auto& bank : ownedBanks)
        if (bank.get() == active || bank->leaseCount.load() != 0)
            tail = std::max (tail, bank->tailSeconds);

    maximumTailSeconds.store (tail);
}

SampleBank* SampleBankRepository::acquireActiveForRealtime() noexcept
{
    // Counted before the pointer is loaded and until the lease is taken, so a collection cannot
    // free the bank in between. The caller gives the lease back with releaseFromRealtimeUse.
    readersInFlight.fetch_add (1);
    auto* bank = activeBank.load();

    if (bank != nullptr)
        bank->leaseCount.fetch_add (1);

    readersInFlight.fetch_sub (1);
    return bank;
}

//==============================================================================
juce::String SampleBankRepository::getActiveBankId() const
{
    const std::scoped_lock lock (mutex);

    if (const auto* bank = activeBank.load())
        return bank->bankId;

    return {};
}

// Counts every owned bank, including staged ones and replaced ones not yet collected; empty if a
// size or the sum overflows.
std::optional<std::uint64_t> SampleBankRepository::getResidentBytes() const
{
    const std::scoped_lock lock (mutex);
    std::uint64_t total = 0;

    for (const auto& bank : ownedBanks)
    {
        const auto size = bank->getResidentByteSize();

        if (!size.has_value() || __builtin_add_overflow (total, *size, &total))
            return std::nullopt;
    }

    return total;
}

// Expects a bank not yet in ownedBanks, or it would count twice. With 60 bytes owned and a budget
// of 100, a bank of 40 fits and one of 41 does not. No budget means no limit, and an overflow
// counts as not fitting.
bool SampleBankRepository::fitsBudget (const SampleBank& bank, std::optional<std::uint64_t> residentBudgetBytes) const
{
    if (!residentBudgetBytes.has_value())
        return true;

    auto total = bank.getResidentByteSize();

    for (const auto& owned : ownedBanks)
    {
        if (!total.has_value())
            return false;

        const auto size = owned->getResidentByteSize();

        if (!size.has_value() || __builtin_add_overflow (*total, *size, &*total))
            return false;
    }

    return total.has_value() && *total <= *residentBudgetBytes;
}

void SampleBankRepository::raiseMaximumTailSeconds (double seconds) noexcept
{
    auto current = maximumTailSeconds.load();

    // A failed exchange reloads current: raising 1.5 to 2.0 while another thread stores 3.0 ends
    // the loop and keeps 3.0.
    while (seconds > current && !maximumTailSeconds.compare_exchange_weak (current, seconds))
    {
    }
}
} // namespace zep
