/*
 * Runs a SampleBankRepository under three threads at once and counts every breach of its ownership
 * rules. The test thread publishes, stages, commits and discards numbered banks, one thread leases
 * the active bank as an audio callback would, and another keeps collecting retired banks. Each
 * bank reports its own destruction through the deleter of its projection, so the shared
 * Observations can show whether it was freed exactly once and never while leased. The counters are
 * atomic, and the totals are compared after both helper threads have been joined.
 */
#include "engine/SampleBankRepository.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace zep
{
namespace
{
// Must stay a multiple of 10: the totals at the end count whole rounds of the ten cases in the
// switch, and the last bank has to be one that gets committed.
constexpr int numBanks = 600;

/** What the three threads observe, checked once they have stopped. */
struct Observations
{
    // Written by whichever thread happens to drop the last reference to a bank, hence atomic.
    std::array<std::atomic<int>, numBanks> timesFreed{};
    /** Leases the simulated audio thread holds per bank. */
    std::array<std::atomic<int>, numBanks> leasesHeld{};
    // These error counters replace assertions inside the helper threads; the test expects each of
    // the three to be 0 at the end.
    std::atomic<int> freedWhileLeased{ 0 };
    std::atomic<int> leaseCountErrors{ 0 };
    std::atomic<int> missingRegions{ 0 };
    std::atomic<std::int64_t> blocks{ 0 };
    std::atomic<int> distinctBanksLeased{ 0 };
    std::array<std::atomic<bool>, numBanks> everLeased{};
};

/** Bank k carries its number in its master's sample rate; its projection's deleter reports
    when the bank is freed. */
std::unique_ptr<SampleBank> makeBank (int k, Observations& observations)
{
    auto bank = std::make_unique<SampleBank>();
    bank->bankId = "bank." + juce::String (k);
    bank->displayName = bank->bankId;

    SampleAsset master;
    master.id = "master";
    // Bank 17 gets a rate of 1017, which numberOf() turns back into 17. The master has to be the
    // first sample, both for that and because the projection refers to index 0.
    master.sourceSampleRate = 1000.0 + k;
    master.channelData[0].assign (64, 0.5f);
    bank->samples.push_back (master);

    auto* projection = new SourcePlaybackProjection();
    projection->masterSampleIndex = 0;
    projection->frameCount = 64;
    projection->legacyLoopEnd = 64.0;
    projection->filter = { 1.0 };
    projection->gainFrames = { 0.0 };
    projection->gains = { 1.0 };

    SampleAsset projected;
    projected.id = "projected";
    // The deleter runs when the last owner lets go, so it marks the moment the bank's contents are
    // destroyed. It keeps a reference to the observations, which must therefore outlive every
    // bank.
    projected.projection.reset (projection,
                                [k, &observations] (SourcePlaybackProjection* p)
                                {
                                    // At this point no voice may still count a lease on the bank;
                                    // a count other than 0 means that it was freed while in use.
                                    if (observations.leasesHeld[(std::size_t) k].load() != 0)
                                        observations.freedWhileLeased.fetch_add (1);

                                    observations.timesFreed[(std::size_t) k].fetch_add (1);
                                    delete p;
                                });
    bank->samples.push_back (std::move (projected));
    // The audio thread looks up key values 60 and 100 in every bank that has samples, and expects
    // this default region to match and to lead to a sample filled with 0.5.
    bank->regions.push_back (SampleRegion{});
    return bank;
}

std::unique_ptr<SampleBank> makePreparedBank (int k, Observations& observations)
{
    auto bank = makeBank (k, observations);
    juce::String error;
    // The calls that stage a bank or publish it as validated receive it already prepared, whereas
    // publish() is given the plain result of makeBank().
    EXPECT_TRUE (bank->prepareForRealtime (error)) << error;
    return bank;
}

int numberOf (const SampleBank& bank)
{
    // A bank without samples, which carries no number, gives -1; callers skip such banks in their
    // counts.
    return bank.samples.empty() ? -1 : static_cast<int> (bank.samples[0].sourceSampleRate) - 1000;
}

/** Stands for the audio thread: per block, under the callback lock, it takes a lease on the
    active bank and hands it to one of its "voices", whose previous lease it gives back; every
    voice reads its bank every block. */
void runAudioThread (SampleBankRepository& repository,
                     std::mutex& callbackLock,
                     std::atomic<bool>& stop,
                     Observations& observations)
{
    // The slots are refilled in turn, so a lease outlives the next five acquisitions and banks
    // stay in use well after they have been replaced.
    std::array<SampleBank*, 6> voices{};
    std::size_t nextVoice = 0;

    const auto release = [&observations] (SampleBank*& bank)
    {
        if (bank == nullptr)
            return;

        // The count goes down before the lease is given back. In the other order the collector
        // could free the bank in between, and the deleter would report a lease that no longer
        // exists.
        if (const auto k = numberOf (*bank); k >= 0)
            observations.leasesHeld[(std::size_t) k].fetch_sub (1);

        // Once this returns, another thread may free the bank, so nothing may read it afterwards;
        // clearing the slot makes sure of that.
        bank->releaseFromRealtimeUse();
        bank = nullptr;
    };

    while (!stop.load())
    {
        {
            // Held for the whole block, so a commit made under the same lock falls between two
            // blocks and never inside one.
            const std::scoped_lock callback (callbackLock);

            if (auto* bank = repository.acquireActiveForRealtime())
            {
                if (const auto k = numberOf (*bank); k >= 0)
                {
                    observations.leasesHeld[(std::size_t) k].fetch_add (1);

                    // The exchange returns the previous value, so a bank leased in many blocks is
                    // still counted once.
                    if (!observations.everLeased[(std::size_t) k].exchange (true))
                        observations.distinctBanksLeased.fetch_add (1);
                }

                // The new lease is taken before the old one is returned. If both are for the same
                // bank, its count goes from 1 to 2 and back to 1 and never touches 0.
                release (voices[nextVoice]);
                voices[nextVoice] = bank;
                nextVoice = (nextVoice + 1) % voices.size();
            }

            for (auto* bank : voices)
            {
                if (bank == nullptr)
                    continue;

                // Each filled slot holds a lease of its own, so the count must be at least 1; it
                // is higher when several voices share a bank.
                if (bank->leaseCount.load() < 1)
                    observations.leaseCountErrors.fetch_add (1);

                const auto* region = bank->findRegion (60, 100);

                // A missing region is accepted only in a bank without samples.
                if (region == nullptr && !bank->samples.empty())
                    observations.missingRegions.fetch_add (1);

                // Reads real sample data through the region and compares it with the 0.5 written
                // by makeBank().
                if (region != nullptr && bank->samples[(std::size_t) region->sampleIndex].channelData[0][10] != 0.5f)
                    observations.missingRegions.fetch_add (1);
            }
        }

        // Counted after the lock is released, so every increment stands for a finished block.
        observations.blocks.fetch_add (1);
        std::this_thread::yield();
    }

    // Returns the remaining leases before the thread ends; otherwise the final collection could
    // not free those banks.
    for (auto*& bank : voices)
        release (bank);
}

/** Stands for the loader thread, which frees retired banks whenever it wakes. */
void runCollectorThread (SampleBankRepository& repository, std::atomic<bool>& stop)
{
    for (int pass = 0; !stop.load(); ++pass)
    {
        repository.collectRetiredBanks();

        // Every fourth pass also calls two getters, so that they run alongside the changes made by
        // the other threads; their results do not matter.
        if (pass % 4 == 0)
        {
            [[maybe_unused]] const auto bytes = repository.getResidentBytes();
            [[maybe_unused]] const auto id = repository.getActiveBankId();
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

/** Returns once a whole audio block has run after the call began. */
void waitForAudioBlock (const Observations& observations)
{
    const auto seen = observations.blocks.load();

    // One more block is not enough, since it may have been past its acquisition when the call
    // began. If 10 was seen while the next block was running, that one brings 11, and only the one
    // bringing 12 is sure to have started later.
    while (observations.blocks.load() < seen + 2)
        std::this_thread::yield();
}

TEST (SampleBankRepositoryConcurrency, BanksChangingUnderTheAudioThreadAreFreedOnceAndNeverWhileLeased)
{
    // Declared outside the repository's scope because the deleters still write to it while the
    // repository is being destroyed.
    Observations observations;
    std::mutex callbackLock;
    std::atomic<bool> stop{ false };
    int refusedMisuses = 0;
    int budgetFailures = 0;

    {
        SampleBankRepository repository;
        // Gives the audio thread an active bank from its first block. ASSERT is fine here, but not
        // between the start of the threads and their joins: it would return from the test and
        // destroy a running std::thread, which ends the program.
        ASSERT_TRUE (repository.publish (createSilentSampleBank()).wasOk());

        std::thread audio (
            runAudioThread, std::ref (repository), std::ref (callbackLock), std::ref (stop), std::ref (observations));
        std::thread collector (runCollectorThread, std::ref (repository), std::ref (stop));

        for (int k = 0; k < numBanks; ++k)
        {
            // Lets the audio thread run a full block with the bank activated last before it is
            // replaced. The final count of leased banks depends on this.
            waitForAudioBlock (observations);

            // Of every ten banks, cases 0 and 1 are published, 2 and 3 are staged and discarded, 4
            // exceeds its budget and 5 to 9 are staged and committed. Seven of ten therefore
            // become active.
            switch (k % 10)
            {
                case 0:
                    EXPECT_TRUE (repository.publish (makeBank (k, observations)).wasOk());
                    break;

                case 1:
                    EXPECT_TRUE (repository
                                     .publishValidated (makePreparedBank (k, observations),
                                                        SampleBankRepository::defaultResidentBudgetBytes,
                                                        nullptr,
                                                        true)
                                     .wasOk());
                    break;

                case 2:
                case 3:
                {
                    SampleBank* staged = nullptr;
                    EXPECT_TRUE (
                        repository.stagePreparedForControlThread (makePreparedBank (k, observations), staged).wasOk());
                    EXPECT_TRUE (repository.discardStagedForControlThread (staged));
                    break;
                }

                case 4:
                {
                    SampleBank* staged = nullptr;
                    // A budget of 1 byte cannot hold the bank, so staging has to fail.
                    EXPECT_FALSE (
                        repository.stagePreparedForControlThread (makePreparedBank (k, observations), staged, 1)
                            .wasOk());
                    // The bank was never active and nothing can lease it, so it must be gone when
                    // the call returns, without waiting for a collection.
                    EXPECT_EQ (observations.timesFreed[(std::size_t) k].load(), 1)
                        << "a failed staging destroys the bank";
                    ++budgetFailures;
                    break;
                }

                default:
                {
                    SampleBank* staged = nullptr;
                    EXPECT_TRUE (repository
                                     .stagePreparedForControlThread (makePreparedBank (k, observations),
                                                                     staged,
                                                                     SampleBankRepository::defaultResidentBudgetBytes)
                                     .wasOk());

                    {
                        // The commit takes the same lock as an audio block, so the active bank
                        // changes only between blocks.
                        const std::scoped_lock callback (callbackLock);
                        EXPECT_TRUE (repository.commitStagedForRealtime (staged));

                        // The same pointer is no longer staged after its commit, so a second
                        // commit must be refused.
                        if (k % 10 == 9)
                            refusedMisuses += repository.commitStagedForRealtime (staged) ? 0 : 1;
                    }

                    // A bank that has become active must not be discarded through its old staging
                    // pointer. The pointer is still valid here, as only this thread replaces the
                    // active bank.
                    if (k % 10 == 8)
                        refusedMisuses += repository.discardStagedForControlThread (staged) ? 0 : 1;

                    // Collecting on this thread too makes it compete with the collector thread
                    // over the same retired banks, which is where a double free would show.
                    if (k % 3 == 0)
                        repository.collectRetiredBanks();

                    break;
                }
            }
        }

        // Without this wait the last bank could miss being leased, and the count of leased banks
        // would come out one short.
        waitForAudioBlock (observations);
        stop.store (true);
        audio.join();
        collector.join();

        // With both threads joined and all leases returned, this pass must free whatever is still
        // retired.
        repository.collectRetiredBanks();
        EXPECT_EQ (repository.getActiveBankId(), "bank." + juce::String (numBanks - 1));

        // Leaves out the last bank, which is still active and owned by the repository.
        for (int k = 0; k < numBanks - 1; ++k)
            ASSERT_EQ (observations.timesFreed[(std::size_t) k].load(), 1) << "bank " << k << " once nothing holds it";
    }

    // The repository has been destroyed by now, so the last active bank must have been freed as
    // well, and none of the others a second time.
    for (int k = 0; k < numBanks; ++k)
        ASSERT_EQ (observations.timesFreed[(std::size_t) k].load(), 1) << "bank " << k;

    EXPECT_EQ (observations.freedWhileLeased.load(), 0);
    EXPECT_EQ (observations.leaseCountErrors.load(), 0);
    EXPECT_EQ (observations.missingRegions.load(), 0);
    // Banks ending in 8 and 9 attempt one misuse each: 600 / 10 * 2 = 120 refusals.
    EXPECT_EQ (refusedMisuses, numBanks / 10 * 2);
    EXPECT_EQ (budgetFailures, numBanks / 10);
    // Seven of every ten banks become active, so 420 are expected. The silent bank published first
    // is not among them, because it has no number.
    EXPECT_EQ (observations.distinctBanksLeased.load(), numBanks / 10 * 7)
        << "every bank that became active was leased";
}
} // namespace
} // namespace zep
