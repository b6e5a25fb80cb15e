/*
 * Runs an AsyncSampleBankLoader on its own thread against a scripted decoder and a real
 * SampleBankRepository, and checks which bank ends active and which outcome is reported. A test
 * scripts the decoder, starts the loader, sends requests or cancellations, then polls for the
 * outcome with the expected generation number. Requests and cancellations share that numbering, so
 * a test has to count both to know what to wait for. The repository starts with the silent bank
 * active, so finding its id at the end proves that a refused or dropped decode published nothing.
 */
#include "content/AsyncSampleBankLoader.h"
#include "content/ContentFixtures.h"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <thread>

namespace zep::test
{
namespace
{
using Status = SampleBankLoadStatus;

/** A decoder that counts its calls, records the ids it decoded and, when told to, holds a
    decode until the loader's flag asks it to stop. By default it returns a small valid bank with
    the requested id, even when it was stopped, so the loader has to be the one to drop it.
*/
class FakeDecoder : public IEncryptedSampleDecoder
{
public:
    std::uint32_t getApiVersion() const override { return apiVersion.load(); }

    // Runs on the loader's thread while the test thread watches. The call is recorded, counted and
    // signalled before the hold, so a test woken by the signal finds the decode already in the
    // records and still running.
    SampleBankLoadResult decodeBank (const SampleBankLoadRequest& request,
                                     const DecodeCancellationFlag& flag) const override
    {
        {
            const std::scoped_lock scope (mutex);
            decodedIds.push_back (request.bankId);
            residentSeen = request.residentBytes;
        }

        ++calls;
        entered.signal();

        // The exchange makes the hold one-shot: the decode that takes it clears it, so the next
        // request runs through without being armed again. The loop has no timeout; nothing but the
        // loader's flag ends it.
        if (holdNextUntilCancelled.exchange (false))
            while (!flag.isSet())
                std::this_thread::yield();

        // Consulted after the hold, so a stopped decode still returns whatever the test scripted,
        // including a complete bank.
        if (behaviour)
            return behaviour (request);

        SampleBankLoadResult result;
        result.status = Status::loaded;
        result.bank = makeBank ({ makeSample ("s", 16, { { 0.0f, 0.5f, -0.5f } }) }, request.bankId);
        return result;
    }

    // Copies the list under the lock, because the loader's thread may be appending to it.
    std::vector<juce::String> getDecodedIds() const
    {
        const std::scoped_lock scope (mutex);
        return decodedIds;
    }

    // The low 16 bits carry the major version and the high 16 bits the minor one: 0x00010001 is
    // major 1, minor 1. The tests expect 0x00010002 to be refused as major 2 and 0x00070001 to be
    // accepted as major 1, minor 7.
    std::atomic<std::uint32_t> apiVersion{ 0x00010001 };
    /** The next decode holds until the loader's flag asks it to stop. */
    mutable std::atomic<bool> holdNextUntilCancelled{ false };
    mutable std::atomic<int> calls{ 0 };
    // Resets itself when a wait succeeds, so one wait consumes one signal.
    mutable juce::WaitableEvent entered;
    /** Set before the loader may call the decoder. */
    std::function<SampleBankLoadResult (const SampleBankLoadRequest&)> behaviour;
    // Resident bytes the latest request carried when it reached the decoder; tests read it after
    // that request's outcome has arrived.
    mutable std::uint64_t residentSeen = 0;

private:
    mutable std::mutex mutex;
    mutable std::vector<juce::String> decodedIds;
};

// The default budget of 2^30 bytes (1 GiB) with no reserve keeps memory limits out of tests that
// aren't about them. The resident byte count is left unset here.
SampleBankLoadRequest
    requestFor (const juce::String& bankId, std::uint64_t budget = 1ull << 30, std::uint64_t reserve = 0)
{
    SampleBankLoadRequest request;
    request.bankId = bankId;
    request.requestLabel = bankId;
    request.instanceMemoryBudgetBytes = budget;
    request.safetyReserveBytes = reserve;
    return request;
}

// Waits until the condition holds; fails the test (rather than hanging) after a generous time.
bool eventually (const std::function<bool()>& condition)
{
    // At least 20 seconds of 1 ms sleeps before giving up, with one last check after the final
    // sleep.
    for (int i = 0; i < 20000; ++i)
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return condition();
}

std::uint64_t residentSizeOf (const SampleBank& bank) { return bank.getResidentByteSize().value_or (0); }

// Starts each test with the silent bank published and no loader running. The loader is created by
// the test itself, so the decoder can be set up first.
class AsyncSampleBankLoaderTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (repository.publish (createSilentSampleBank()).wasOk()); }

    // Call it after scripting the decoder: its behaviour is a plain std::function that the
    // loader's thread reads without a lock.
    void startLoader() { loader = std::make_unique<AsyncSampleBankLoader> (decoder, repository); }

    // Compares for equality, so pass the number of the request whose outcome will stay the latest.
    // If a newer outcome replaces it between two polls, this waits until the timeout and fails.
    bool outcomeArrives (std::uint64_t generation)
    {
        return eventually ([&] { return loader->getLastOutcome().generation == generation; });
    }

    SampleBankRepository repository;
    std::shared_ptr<FakeDecoder> decoder = std::make_shared<FakeDecoder>();
    // Declared last and so destroyed first: its thread ends while the repository it publishes to
    // still exists.
    std::unique_ptr<AsyncSampleBankLoader> loader;
};

TEST_F (AsyncSampleBankLoaderTest, NamesItsThread)
{
    startLoader();
    EXPECT_EQ (loader->getThreadName(), "ZEP encrypted sample loader");
    EXPECT_TRUE (loader->isThreadRunning());
}

TEST_F (AsyncSampleBankLoaderTest, DecodesAndPublishesARequest)
{
    startLoader();
    loader->requestLoad (requestFor ("bank.a"));
    ASSERT_TRUE (outcomeArrives (1));
    EXPECT_EQ (loader->getLastOutcome().status, Status::loaded);
    EXPECT_EQ (repository.getActiveBankId(), "bank.a");
    // The request didn't set this figure, so the match shows that the loader filled in the
    // repository's resident size before decoding.
    EXPECT_EQ (decoder->residentSeen, residentSizeOf (*createSilentSampleBank()));
}

TEST_F (AsyncSampleBankLoaderTest, FreesRetiredBanksWithoutRequests)
{
    // Publishing a second bank retires the silent one, but its memory still counts: the resident
    // total stays above the new bank's own size until something frees the old one. No request is
    // sent, so the loader's thread has to do that unprompted.
    auto next = makeBank ({ makeSample ("s", 16, { { 0.0f, 0.25f } }) }, "next");
    juce::String error;
    ASSERT_TRUE (next->prepareForRealtime (error));
    const auto nextSize = residentSizeOf (*next);
    ASSERT_TRUE (repository.publishValidated (std::move (next), std::nullopt, nullptr, false).wasOk());
    ASSERT_GT (repository.getResidentBytes().value_or (0), nextSize);

    startLoader();
    EXPECT_TRUE (eventually ([&] { return repository.getResidentBytes() == nextSize; }));
    EXPECT_EQ (decoder->calls.load(), 0);
}

TEST_F (AsyncSampleBankLoaderTest, OnlyTheNewestOfTwoWaitingRequestsIsWorkedOn)
{
    decoder->holdNextUntilCancelled = true;
    startLoader();
    loader->requestLoad (requestFor ("blocker"));
    // Without this wait the blocker could be superseded before it reached the decoder, and its id
    // would be missing from the list below. The blocker is generation 1, "first" 2 and "second" 3.
    ASSERT_TRUE (decoder->entered.wait (20000));

    loader->requestLoad (requestFor ("first"));
    loader->requestLoad (requestFor ("second"));
    ASSERT_TRUE (outcomeArrives (3));

    EXPECT_EQ (decoder->getDecodedIds(), (std::vector<juce::String>{ "blocker", "second" }));
    EXPECT_EQ (repository.getActiveBankId(), "second");
}

TEST_F (AsyncSampleBankLoaderTest, ARequestDuringADecodeCancelsItAndItIsNeverPublished)
{
    // The second request is scripted to fail so that it can't hide a leak: had it published a
    // bank, that would have replaced a wrongly published "first" and the final check would have
    // passed anyway.
    decoder->behaviour = [] (const SampleBankLoadRequest& request)
    {
        SampleBankLoadResult result;

        if (request.bankId == "refused")
            return SampleBankLoadResult{ Status::invalidBank, "refused", nullptr };

        result.status = Status::loaded;
        result.bank = makeBank ({ makeSample ("s", 8, { { 0.0f, 0.5f } }) }, request.bankId);
        return result;
    };
    decoder->holdNextUntilCancelled = true;
    startLoader();
    loader->requestLoad (requestFor ("first"));
    ASSERT_TRUE (decoder->entered.wait (20000));
    loader->requestLoad (requestFor ("refused"));
    ASSERT_TRUE (outcomeArrives (2));

    EXPECT_EQ (decoder->getDecodedIds(), (std::vector<juce::String>{ "first", "refused" }));
    EXPECT_EQ (loader->getLastOutcome().status, Status::invalidBank);
    // The first decode returned a bank although it was stopped; the loader dropped it.
    EXPECT_EQ (repository.getActiveBankId(), "unassigned.silent");
}

TEST_F (AsyncSampleBankLoaderTest, CancellingARunningDecodeDropsItsBank)
{
    decoder->holdNextUntilCancelled = true;
    startLoader();
    loader->requestLoad (requestFor ("first"));
    ASSERT_TRUE (decoder->entered.wait (20000));
    loader->cancelPendingLoad();
    // The outcome carries the cancelled request's generation, 1, not the number the cancellation
    // itself took.
    ASSERT_TRUE (outcomeArrives (1));

    EXPECT_EQ (loader->getLastOutcome().status, Status::cancelled);
    EXPECT_EQ (loader->getLastOutcome().message, "Sample-bank load was superseded or cancelled");
    EXPECT_EQ (repository.getActiveBankId(), "unassigned.silent");
}

TEST_F (AsyncSampleBankLoaderTest, CancellingWhileIdleOnlyAdvancesTheGeneration)
{
    startLoader();
    // Takes generation 1 although nothing is pending, so the request after it is number 2.
    loader->cancelPendingLoad();
    loader->requestLoad (requestFor ("bank.a"));
    ASSERT_TRUE (outcomeArrives (2));
    EXPECT_EQ (loader->getLastOutcome().status, Status::loaded);
    EXPECT_EQ (decoder->calls.load(), 1);
}

TEST_F (AsyncSampleBankLoaderTest, DestructionWhileDecodingStopsTheDecodeAndReturns)
{
    decoder->holdNextUntilCancelled = true;
    startLoader();
    loader->requestLoad (requestFor ("first"));
    ASSERT_TRUE (decoder->entered.wait (20000));
    // The held decode returns only when its flag is set, so a destructor that joined the thread
    // without setting it would hang here.
    loader.reset();
    EXPECT_EQ (repository.getActiveBankId(), "unassigned.silent");
}

// One way for a request to fail. The setUp function changes the decoder or the request before the
// loader starts, and decoderCalled tells refusals made up front from those that need a decode
// result.
struct RefusalCase
{
    const char* name;
    std::function<void (FakeDecoder&, SampleBankLoadRequest&)> setUp;
    Status status;
    const char* message;
    bool decoderCalled;
};

class AsyncSampleBankLoaderRefusals : public AsyncSampleBankLoaderTest, public testing::WithParamInterface<RefusalCase>
{
};

TEST_P (AsyncSampleBankLoaderRefusals, EndWithTheirStatusAndLeaveTheActiveBank)
{
    auto request = requestFor ("bank.a");
    GetParam().setUp (*decoder, request);
    startLoader();
    loader->requestLoad (request);
    ASSERT_TRUE (outcomeArrives (1));

    EXPECT_EQ (loader->getLastOutcome().status, GetParam().status);
    EXPECT_EQ (loader->getLastOutcome().message, GetParam().message);
    EXPECT_EQ (decoder->calls.load() > 0, GetParam().decoderCalled);
    EXPECT_EQ (repository.getActiveBankId(), "unassigned.silent");
}

const auto silentSize = [] { return residentSizeOf (*createSilentSampleBank()); };
// Builds the same bank as the decoder's default result, with the id the refusal tests request.
// Keep the two in step, or the budget rows that are one byte short stop testing the exact limit.
// Being a lambda, it is evaluated when a test runs, not while the rows are built.
const auto fakeBankSize = []
{
    auto bank = makeBank ({ makeSample ("s", 16, { { 0.0f, 0.5f, -0.5f } }) }, "bank.a");
    juce::String error;
    bank->prepareForRealtime (error);
    return residentSizeOf (*bank);
};

// The rows sit just past each limit: 257 bytes of id against 256, and budgets one byte short. If
// the silent bank took 100 bytes and the decoded one 400, the three size-based budgets would be 99
// (already full before decoding), 399 (the decoded bank alone is too big) and 499 (each fits, but
// not both together while the old bank is resident).
INSTANTIATE_TEST_SUITE_P (
    Requests,
    AsyncSampleBankLoaderRefusals,
    testing::Values (
        RefusalCase{ "EmptyBankId",
                     [] (auto&, auto& r) { r.bankId = ""; },
                     Status::invalidBank,
                     "Requested bankId is empty or exceeds 256 UTF-8 bytes",
                     false },
        RefusalCase{ "LongBankId",
                     [] (auto&, auto& r) { r.bankId = juce::String::repeatedString ("x", 257); },
                     Status::invalidBank,
                     "Requested bankId is empty or exceeds 256 UTF-8 bytes",
                     false },
        RefusalCase{ "BudgetBelowReserve",
                     [] (auto&, auto& r)
                     {
                         // The reserve exceeds the budget by one. In unsigned arithmetic 10 - 11
                         // wraps to a huge number, so a check that merely subtracted would find
                         // plenty of room.
                         r.instanceMemoryBudgetBytes = 10;
                         r.safetyReserveBytes = 11;
                     },
                     Status::overBudget,
                     "Existing sample banks and the safety reserve exhaust the instance memory budget",
                     false },
        RefusalCase{ "ResidentBanksFillTheBudget",
                     [] (auto&, auto& r) { r.instanceMemoryBudgetBytes = silentSize() - 1; },
                     Status::overBudget,
                     "Existing sample banks and the safety reserve exhaust the instance memory budget",
                     false },
        RefusalCase{ "MajorVersionTwo",
                     [] (auto& d, auto&) { d.apiVersion = 0x00010002; },
                     Status::incompatibleDecoder,
                     "Encrypted-sample decoder major API version is incompatible",
                     false },
        RefusalCase{ "DecoderFailure",
                     [] (auto& d, auto&) {
                         d.behaviour = [] (auto&) {
                             return SampleBankLoadResult{ Status::ioError, "I/O: gone", nullptr };
                         };
                     },
                     Status::ioError,
                     "I/O: gone",
                     true },
        RefusalCase{ "SuccessWithoutBank",
                     [] (auto& d, auto&) {
                         d.behaviour = [] (auto&) { return SampleBankLoadResult{ Status::loaded, "", nullptr }; };
                     },
                     Status::invalidBank,
                     "Decoder returned success without a sample bank",
                     true },
        RefusalCase{ "OtherBankId",
                     [] (auto& d, auto&)
                     {
                         d.behaviour = [] (auto&) {
                             return SampleBankLoadResult{
                                 Status::loaded, "", makeBank ({ makeSample ("s", 8, { { 0.0f, 0.0f } }) }, "other")
                             };
                         };
                     },
                     Status::invalidBank,
                     "Decoded bankId does not match the requested bankId",
                     true },
        RefusalCase{ "InvalidBank",
                     [] (auto& d, auto&)
                     {
                         d.behaviour = [] (auto& r)
                         {
                             auto bank = makeBank ({ makeSample ("s", 8, { { 0.0f, 0.0f } }) }, r.bankId);
                             // Beyond 127, the highest MIDI key. The bank keeps the requested id,
                             // so it gets past the id comparison and fails on this region.
                             bank->regions[0].keyLow = 300;
                             return SampleBankLoadResult{ Status::loaded, "", std::move (bank) };
                         };
                     },
                     Status::invalidBank,
                     "Decoded bank failed validation: invalid sample region",
                     true },
        RefusalCase{ "BankAboveTheBudget",
                     [] (auto&, auto& r) { r.instanceMemoryBudgetBytes = fakeBankSize() - 1; },
                     Status::overBudget,
                     "Decoded bank exceeds the configured PCM memory budget",
                     true },
        RefusalCase{ "PublicationOverTheBudget",
                     [] (auto&, auto& r) { r.instanceMemoryBudgetBytes = fakeBankSize() + silentSize() - 1; },
                     Status::overBudget,
                     "Decoded bank publication failed: sample-bank instance resident memory budget exceeded",
                     true },
        RefusalCase{ "DecoderThrows",
                     [] (auto& d, auto&)
                     { d.behaviour = [] (auto&) -> SampleBankLoadResult { throw std::runtime_error ("boom"); }; },
                     Status::unexpectedFailure,
                     "",
                     true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (AsyncSampleBankLoaderTest, AcceptsAnyMinorVersionOfMajorOne)
{
    decoder->apiVersion = 0x00070001;
    startLoader();
    loader->requestLoad (requestFor ("bank.a"));
    ASSERT_TRUE (outcomeArrives (1));
    EXPECT_EQ (loader->getLastOutcome().status, Status::loaded);
}

TEST_F (AsyncSampleBankLoaderTest, StressOfRequestsAndCancellationsEndsWithTheNewestBank)
{
    decoder->behaviour = [] (const SampleBankLoadRequest& request)
    {
        // Makes a decode last long enough for requests and cancellations to land in the middle of
        // it.
        std::this_thread::sleep_for (std::chrono::microseconds (200));
        SampleBankLoadResult result;
        result.status = Status::loaded;
        result.bank = makeBank ({ makeSample ("s", 8, { { 0.0f, 0.5f } }) }, request.bankId);
        return result;
    };
    startLoader();

    std::atomic<bool> stop{ false };
    std::thread canceller (
        [&]
        {
            while (!stop.load())
            {
                loader->cancelPendingLoad();
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });

    // The fixed seed repeats the same sequence of actions and pauses on each run; how the threads
    // interleave still varies.
    std::mt19937 random (42);

    for (int i = 0; i < 300; ++i)
    {
        // About one step in four cancels; the others request a bank with a new id.
        if (random() % 4 == 0)
            loader->cancelPendingLoad();
        else
            loader->requestLoad (requestFor ("bank." + juce::String (i)));

        std::this_thread::sleep_for (std::chrono::microseconds (random() % 400));
    }

    stop = true;
    // Joined before the last request, since a late cancellation could drop "final" and leave the
    // wait below to time out.
    canceller.join();

    // With everything quiet, the newest request is the one that ends published.
    const auto before = loader->getLastOutcome().generation;
    loader->requestLoad (requestFor ("final"));
    EXPECT_TRUE (eventually ([&] { return repository.getActiveBankId() == "final"; }));
    EXPECT_GT (loader->getLastOutcome().generation, before);
    EXPECT_EQ (loader->getLastOutcome().status, Status::loaded);
}
} // namespace
} // namespace zep::test
