/*
 * Exercises the ownership rules of a bank repository: a bank goes in by unique_ptr, either
 * published straight to active or staged and then committed, and stays owned until a collection
 * finds it without leases. The lease count ties the calls together. The repository holds one lease
 * on the active bank and one on a staged bank, an acquisition adds one, and releaseFromRealtimeUse
 * takes it back. Publishing and discarding collect by themselves, while a commit or a release
 * leaves the freeing to a later collectRetiredBanks. A reader in flight holds off freeing
 * altogether.
 */
#include "engine/SampleBankRepository.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <functional>

namespace zep
{
// Gives the tests direct access to the reader count and the bank container. The tests here run on
// one thread, so raising readersInFlight by hand is how they hold a reader in the middle of an
// acquisition.
struct SampleBankRepositoryTestAccess
{
    static void enterReader (SampleBankRepository& repository) { repository.readersInFlight.fetch_add (1); }
    static void leaveReader (SampleBankRepository& repository) { repository.readersInFlight.fetch_sub (1); }
    static int getReadersInFlight (SampleBankRepository& repository) { return repository.readersInFlight.load(); }

    // Counts retired and staged banks as well as the active one. The size is read under the
    // repository's own lock, which is released on return.
    static std::size_t getNumOwnedBanks (SampleBankRepository& repository)
    {
        const std::scoped_lock lock (repository.mutex);
        return repository.ownedBanks.size();
    }
};

namespace
{
using Access = SampleBankRepositoryTestAccess;

/** A small bank and a way to see whether it still exists: its projection lives only in it. */
struct TrackedBank
{
    std::unique_ptr<SampleBank> bank;
    // Weak, so that watching the bank does not prolong the projection's life.
    std::weak_ptr<SourcePlaybackProjection> alive;
    // Stays set after the bank is moved into a repository. Once isFreed() is true it may be
    // compared but not dereferenced.
    SampleBank* pointer = nullptr;

    // Works as long as nobody copies the bank or its second sample, since a copy would share the
    // projection and keep it alive.
    bool isFreed() const { return alive.expired(); }
};

// Returns a bank of two samples, a 256-frame master and a view projected from it, with one default
// region. With prepare false the bank skips prepareForRealtime, which the failure cases need to
// see it refused.
TrackedBank makeBank (const juce::String& id, bool prepare = true)
{
    auto bank = std::make_unique<SampleBank>();
    bank->bankId = id;
    bank->displayName = id;

    SampleAsset master;
    master.id = "master";
    master.channelData[0].assign (256, 0.25f);
    bank->samples.push_back (master);

    SampleAsset projected;
    projected.id = "projected";
    // The local sample holds a reference of its own until this function returns; after that the
    // copy inside the bank is the sole owner.
    projected.projection = std::make_shared<SourcePlaybackProjection>();
    projected.projection->masterSampleIndex = 0;
    projected.projection->frameCount = 128;
    projected.projection->legacyLoopEnd = 256.0;
    projected.projection->filter = { 1.0 };
    projected.projection->gainFrames = { 0.0 };
    projected.projection->gains = { 1.0 };
    bank->samples.push_back (projected);
    bank->regions.push_back (SampleRegion{});

    if (prepare)
    {
        juce::String error;
        EXPECT_TRUE (bank->prepareForRealtime (error)) << error;
    }

    TrackedBank tracked;
    // Both the weak reference and the address are taken before the unique_ptr moves, as bank is
    // null afterwards.
    tracked.alive = bank->samples[1].projection;
    tracked.pointer = bank.get();
    tracked.bank = std::move (bank);
    return tracked;
}

// Must be called before the bank is handed over: it reads through tracked.bank, which a move
// leaves null.
std::uint64_t residentSize (const TrackedBank& tracked) { return *tracked.bank->getResidentByteSize(); }

TEST (SampleBankRepository, StartsEmpty)
{
    SampleBankRepository repository;
    EXPECT_EQ (repository.acquireActiveForRealtime(), nullptr);
    EXPECT_EQ (Access::getReadersInFlight (repository), 0);
    EXPECT_EQ (repository.getActiveBankId(), juce::String());
    EXPECT_EQ (repository.getResidentBytes(), std::optional<std::uint64_t> (0));
    EXPECT_EQ (repository.getMaximumTailSeconds(), 0.0);
}

TEST (SampleBankRepository, PublishesTheSilentBank)
{
    SampleBankRepository repository;
    auto silent = createSilentSampleBank();
    auto* pointer = silent.get();
    const auto size = *silent->getResidentByteSize();

    EXPECT_TRUE (repository.publish (std::move (silent)).wasOk());
    EXPECT_EQ (repository.getActiveBankId(), "unassigned.silent");
    EXPECT_EQ (pointer->leaseCount.load(), 1) << "the repository's lease";
    EXPECT_EQ (repository.getResidentBytes(), std::optional<std::uint64_t> (size));

    auto* leased = repository.acquireActiveForRealtime();
    EXPECT_EQ (leased, pointer);
    EXPECT_EQ (pointer->leaseCount.load(), 2);
    leased->releaseFromRealtimeUse();
}

TEST (SampleBankRepository, APublishedBankReplacesTheActiveOneWhichIsFreedOnceNobodyHoldsIt)
{
    SampleBankRepository repository;
    auto a = makeBank ("a");
    auto b = makeBank ("b");
    auto c = makeBank ("c");
    ASSERT_TRUE (repository.publish (std::move (a.bank)).wasOk());
    // Takes the active lease from a and drops its count to 0, so the same call can free it.
    ASSERT_TRUE (repository.publish (std::move (b.bank)).wasOk());
    EXPECT_TRUE (a.isFreed()) << "the second pass of the publication frees a bank nobody holds";
    EXPECT_EQ (repository.getActiveBankId(), "b");

    auto* lease = repository.acquireActiveForRealtime();
    ASSERT_EQ (lease, b.pointer);
    ASSERT_TRUE (repository.publish (std::move (c.bank)).wasOk());
    EXPECT_FALSE (b.isFreed()) << "held by the audio thread";
    EXPECT_EQ (Access::getNumOwnedBanks (repository), 2u);

    lease->releaseFromRealtimeUse();
    EXPECT_FALSE (b.isFreed()) << "freed only by a collection";
    repository.collectRetiredBanks();
    EXPECT_TRUE (b.isFreed());
    EXPECT_FALSE (c.isFreed());
    EXPECT_EQ (Access::getNumOwnedBanks (repository), 1u);
}

/** Bank a active, bank b staged. */
class StagedOverActive : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (repository.publish (std::move (a.bank)).wasOk());
        ASSERT_TRUE (repository.stagePreparedForControlThread (std::move (b.bank), staged).wasOk());
        ASSERT_EQ (staged, b.pointer);
    }

    SampleBankRepository repository;
    TrackedBank a = makeBank ("a");
    TrackedBank b = makeBank ("b");
    SampleBank* staged = nullptr;
};

TEST_F (StagedOverActive, DiscardFreesTheStagedBankAndKeepsTheActiveOne)
{
    EXPECT_EQ (staged->leaseCount.load(), 1);
    EXPECT_EQ (repository.getActiveBankId(), "a") << "staging does not touch the active bank";

    repository.collectRetiredBanks();
    EXPECT_FALSE (b.isFreed()) << "a staged bank is held by its staged lease";

    // No reader is in flight, so the discard drops the staged lease and frees the bank in the same
    // call.
    EXPECT_TRUE (repository.discardStagedForControlThread (staged));
    EXPECT_TRUE (b.isFreed());
    EXPECT_EQ (repository.getActiveBankId(), "a");
    EXPECT_EQ (a.pointer->leaseCount.load(), 1);
}

TEST_F (StagedOverActive, CommitMakesTheStagedBankActiveAndRetiresThePreviousOne)
{
    // The lease changes its role, so b has a count of 1 before and after. a falls to 0 but is
    // still allocated, which is why its count can be read below.
    EXPECT_TRUE (repository.commitStagedForRealtime (staged));
    EXPECT_EQ (repository.getActiveBankId(), "b");
    EXPECT_EQ (staged->leaseCount.load(), 1) << "the staged lease became the active lease";
    EXPECT_EQ (a.pointer->leaseCount.load(), 0);

    repository.collectRetiredBanks();
    EXPECT_TRUE (a.isFreed());
    EXPECT_FALSE (b.isFreed());
}

TEST (SampleBankRepository, MisusedCommitsAndDiscardsAreRefusedWithoutTouchingLeases)
{
    SampleBankRepository repository;
    auto a = makeBank ("a");
    auto b = makeBank ("b");
    auto c = makeBank ("c");
    ASSERT_TRUE (repository.publish (std::move (a.bank)).wasOk());

    SampleBank* first = nullptr;
    SampleBank* second = nullptr;
    // Two banks may be staged at once, and each keeps its own lease until it is committed or
    // discarded.
    ASSERT_TRUE (repository.stagePreparedForControlThread (std::move (b.bank), first).wasOk());
    ASSERT_TRUE (repository.stagePreparedForControlThread (std::move (c.bank), second).wasOk());
    ASSERT_TRUE (repository.commitStagedForRealtime (first));

    // With a reader's lease on top of the active one the count is 2, so a refused call that
    // released one by mistake would show as 1.
    auto* lease = repository.acquireActiveForRealtime();
    ASSERT_EQ (lease, first);
    ASSERT_EQ (first->leaseCount.load(), 2);

    EXPECT_FALSE (repository.commitStagedForRealtime (first)) << "a second commit";
    EXPECT_FALSE (repository.discardStagedForControlThread (first)) << "a discard of the active bank";
    EXPECT_EQ (first->leaseCount.load(), 2);
    EXPECT_EQ (repository.getActiveBankId(), "b");

    SampleBank stranger;
    EXPECT_FALSE (repository.discardStagedForControlThread (&stranger)) << "a bank the repository does not own";
    EXPECT_EQ (stranger.leaseCount.load(), 0);
    EXPECT_FALSE (repository.commitStagedForRealtime (nullptr));
    EXPECT_FALSE (repository.discardStagedForControlThread (nullptr));

    ASSERT_TRUE (repository.discardStagedForControlThread (second));
    EXPECT_TRUE (c.isFreed());
    // second dangles here, so the refusal has to come from the address not being among the owned
    // banks, without reading the bank.
    EXPECT_FALSE (repository.discardStagedForControlThread (second)) << "a second discard of a freed bank";

    lease->releaseFromRealtimeUse();
    repository.collectRetiredBanks();
    EXPECT_FALSE (b.isFreed());
    EXPECT_EQ (first->leaseCount.load(), 1);
}

TEST_F (StagedOverActive, ADiscardedBankIsNotCommitted)
{
    Access::enterReader (repository); // keeps the discarded bank alive for a moment
    ASSERT_TRUE (repository.discardStagedForControlThread (staged));
    EXPECT_FALSE (b.isFreed());
    // The bank is still allocated and owned, so this tests that the discarded state refuses the
    // commit, not that the address is unknown.
    EXPECT_FALSE (repository.commitStagedForRealtime (staged));
    EXPECT_EQ (repository.getActiveBankId(), "a");
    Access::leaveReader (repository);

    repository.collectRetiredBanks();
    EXPECT_TRUE (b.isFreed());
}

// Leaves one bank in each owned state when the repository goes: retired without leases, staged and
// active.
TEST (SampleBankRepository, DestructionFreesEveryOwnedBank)
{
    auto retired = makeBank ("retired");
    auto staged = makeBank ("staged");
    auto active = makeBank ("active");
    {
        SampleBankRepository repository;
        ASSERT_TRUE (repository.publish (std::move (retired.bank)).wasOk());
        auto* lease = repository.acquireActiveForRealtime();
        ASSERT_TRUE (repository.publish (std::move (active.bank)).wasOk());
        lease->releaseFromRealtimeUse(); // retired, but not yet collected

        SampleBank* pointer = nullptr;
        ASSERT_TRUE (repository.stagePreparedForControlThread (std::move (staged.bank), pointer).wasOk());
        // Also shows that the staging above did not collect the retired bank.
        EXPECT_FALSE (retired.isFreed() || staged.isFreed() || active.isFreed());
    }

    EXPECT_TRUE (retired.isFreed());
    EXPECT_TRUE (staged.isFreed());
    EXPECT_TRUE (active.isFreed());
}

struct FailureCase
{
    const char* name;
    // May move the bank out of TrackedBank or leave it there; the null cases do the latter.
    std::function<juce::Result (SampleBankRepository&, TrackedBank&, SampleBank*& staged, bool& budgetFlag)> call;
    const char* expected;
    bool prepared = true;
    /** Starts true: publishValidated clears it first and sets it on a budget failure. */
    bool budgetFlagAfterwards = true;
};

TEST (SampleBankRepository, FailedPublicationsAndStagingsDestroyTheBankAndChangeNothing)
{
    const FailureCase cases[] = {
        { "null publish",
          [] (auto& r, auto&, auto&, auto&) { return r.publish (nullptr); },
          "cannot publish a null sample bank" },
        { "null publishValidated",
          [] (auto& r, auto&, auto&, auto& flag) { return r.publishValidated (nullptr, 1u, &flag); },
          "cannot publish a null sample bank",
          true,
          false },
        { "null stage",
          [] (auto& r, auto&, auto& staged, auto&) { return r.stagePreparedForControlThread (nullptr, staged); },
          "cannot stage a null sample bank" },
        { "invalid bank to publish",
          [] (auto& r, auto& t, auto&, auto&)
          {
              // The bank has two samples, so index 5 is out of range. It was valid when prepared,
              // so the refusal shows that publish checks the bank again.
              t.bank->regions[0].sampleIndex = 5;
              return r.publish (std::move (t.bank));
          },
          "invalid sample region" },
        { "unprepared bank to publishValidated",
          [] (auto& r, auto& t, auto&, auto& flag)
          { return r.publishValidated (std::move (t.bank), std::nullopt, &flag); },
          "sample bank was not prepared for realtime use",
          false,
          false },
        { "unprepared bank to stage",
          [] (auto& r, auto& t, auto& staged, auto&)
          { return r.stagePreparedForControlThread (std::move (t.bank), staged); },
          "sample bank was not prepared for realtime use",
          false },
        { "stage over budget",
          [] (auto& r, auto& t, auto& staged, auto&)
          {
              // One byte less than the new bank alone needs, so it fails even without counting the
              // active bank.
              const auto budget = residentSize (t) - 1;
              return r.stagePreparedForControlThread (std::move (t.bank), staged, budget);
          },
          "sample-bank instance resident memory budget exceeded" },
        { "publish over budget",
          [] (auto& r, auto& t, auto&, auto& flag)
          {
              // Exactly enough for the new bank alone; it fails because the active bank counts
              // against the same budget.
              const auto budget = residentSize (t);
              return r.publishValidated (std::move (t.bank), budget, &flag, true);
          },
          "sample-bank instance resident memory budget exceeded" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SampleBankRepository repository;
        auto active = makeBank ("active");
        ASSERT_TRUE (repository.publish (std::move (active.bank)).wasOk());
        const auto residentBefore = repository.getResidentBytes();

        auto tracked = makeBank ("new", c.prepared);
        // Starts as a known non-null address, so the check below accepts the value left alone or
        // set to null and catches a third.
        SampleBank* staged = active.pointer;
        bool budgetFlag = true;
        const auto result = c.call (repository, tracked, staged, budgetFlag);

        EXPECT_EQ (result.getErrorMessage(), juce::String (c.expected));
        // The null cases leave the bank with the test, where it is still alive.
        if (tracked.bank == nullptr)
        {
            EXPECT_TRUE (tracked.isFreed()) << "a bank handed over is destroyed";
        }

        EXPECT_TRUE (staged == nullptr || staged == active.pointer) << "a failed staging hands back no bank";
        EXPECT_EQ (budgetFlag, c.budgetFlagAfterwards);
        EXPECT_EQ (repository.getActiveBankId(), "active");
        EXPECT_EQ (active.pointer->leaseCount.load(), 1);
        EXPECT_EQ (repository.getResidentBytes(), residentBefore);
    }
}

TEST (SampleBankRepository, TheBudgetCountsEveryOwnedBankIncludingRetiredOnes)
{
    SampleBankRepository repository;
    auto a = makeBank ("a");
    auto b = makeBank ("b");
    auto c = makeBank ("c");
    auto d = makeBank ("d");
    const auto sizeA = residentSize (a);
    const auto sizeB = residentSize (b);
    const auto sizeC = residentSize (c);

    const auto sizeD = residentSize (d);

    ASSERT_TRUE (repository.publish (std::move (a.bank)).wasOk());
    auto* lease = repository.acquireActiveForRealtime(); // keeps a owned once retired
    SampleBank* staged = nullptr;
    ASSERT_TRUE (repository.stagePreparedForControlThread (std::move (b.bank), staged, sizeA + sizeB).wasOk());
    ASSERT_TRUE (repository.commitStagedForRealtime (staged));
    EXPECT_EQ (repository.getResidentBytes(), std::optional<std::uint64_t> (sizeA + sizeB));

    // a is retired but still owned, so three sizes count and the budget is one byte short. c is
    // destroyed by the failure, which is why a fourth bank is needed below.
    EXPECT_FALSE (
        repository.stagePreparedForControlThread (std::move (c.bank), staged, sizeA + sizeB + sizeC - 1).wasOk());
    EXPECT_EQ (staged, nullptr);

    lease->releaseFromRealtimeUse();
    repository.collectRetiredBanks();
    // Owned are b and the new d, exactly the budget; with a still counted the call would exceed it
    // by sizeA.
    EXPECT_TRUE (repository.stagePreparedForControlThread (std::move (d.bank), staged, sizeB + sizeD).wasOk())
        << "fits once the retired bank is freed";
    EXPECT_TRUE (a.isFreed());
}

TEST (SampleBankRepository, ACollectionWithAReaderInFlightFreesNothingAndKeepsTheTail)
{
    SampleBankRepository repository;
    auto a = makeBank ("a");
    auto b = makeBank ("b");
    a.bank->tailSeconds = 2.5; // no bank the system builds has a tail; set one to watch it move

    ASSERT_TRUE (repository.publishValidated (std::move (a.bank)).wasOk());
    EXPECT_EQ (repository.getMaximumTailSeconds(), 2.5);

    auto* lease = repository.acquireActiveForRealtime();
    ASSERT_TRUE (repository.publish (std::move (b.bank)).wasOk());
    EXPECT_EQ (repository.getMaximumTailSeconds(), 2.5) << "a is still leased";

    lease->releaseFromRealtimeUse();
    // a has no leases left, so the reader count alone now keeps it. The tail must not drop while a
    // bank that may still be read has one.
    Access::enterReader (repository);
    repository.collectRetiredBanks();
    EXPECT_FALSE (a.isFreed());
    EXPECT_EQ (repository.getMaximumTailSeconds(), 2.5);
    Access::leaveReader (repository);

    repository.collectRetiredBanks();
    EXPECT_TRUE (a.isFreed());
    EXPECT_EQ (repository.getMaximumTailSeconds(), 0.0);
}

TEST (SampleBankRepository, CommitRaisesTheTail)
{
    SampleBankRepository repository;
    auto a = makeBank ("a");
    a.bank->tailSeconds = 1.5;

    SampleBank* staged = nullptr;
    ASSERT_TRUE (repository.stagePreparedForControlThread (std::move (a.bank), staged).wasOk());
    EXPECT_EQ (repository.getMaximumTailSeconds(), 0.0) << "staging leaves it";
    ASSERT_TRUE (repository.commitStagedForRealtime (staged));
    EXPECT_EQ (repository.getMaximumTailSeconds(), 1.5);
}

TEST_F (StagedOverActive, AcquisitionAndCommitAreRealtimeSafe)
{
    SampleBank* first = nullptr;
    SampleBank* second = nullptr;
    {
        // Pointers are stored here and compared after the scope, so nothing but repository and
        // lease calls runs before the guard is asked. The guard must be asked inside the scope,
        // where it still exists.
        test::ScopedRealtimeGuard guard;
        first = repository.acquireActiveForRealtime();
        first->releaseFromRealtimeUse();
        repository.commitStagedForRealtime (staged);
        second = repository.acquireActiveForRealtime();
        EXPECT_TRUE (guard.isRealtimeSafe());
    }

    EXPECT_EQ (first, a.pointer);
    EXPECT_EQ (second, b.pointer);
    EXPECT_EQ (Access::getReadersInFlight (repository), 0);
    second->releaseFromRealtimeUse();
}
} // namespace
} // namespace zep
