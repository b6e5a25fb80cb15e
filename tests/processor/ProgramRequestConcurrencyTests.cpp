#include "fixtures/ProgramRequestTestAccess.h"
#include "fixtures/SimulatedAudioThread.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"
#include "support/MessageLoop.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace
{
using RequestAccess = ProgramRequestTestAccess;

// An audio thread renders block after block under the callback lock while this (message) thread
// pumps the timer and the asynchronous update and previews programs the way the editor does, and a
// host thread selects programs with setCurrentProgram as hosts do, from a thread of their own.
// The host's last request, placed once the previews have stopped, must be the program that plays.
TEST (ProgramRequestConcurrency, AudioThreadAgainstProgramSwitchesPreviewsAndHostRequests)
{
    constexpr int blockSize = 256;
    constexpr double rate = 48000.0;
    VelmoraPlinkettAudioProcessor p;
    p.setPlayConfigDetails (0, 2, rate, blockSize);
    p.prepareToPlay (rate, blockSize);
    ASSERT_TRUE (zep::test::pumpMessagesUntil ([&] { return RequestAccess::activeProjectId (p).isNotEmpty(); }, 60000));

    // The silent program and three presets of the playing project: every road, and a new speaker
    // stage after each return from the silent program.
    const auto first = p.getCurrentLibraryProgram();
    const std::vector<int> programs{ 0, first, first + 1, first + 2 };

    // What the host asks for: the host programs of those, and two indices that are no program.
    std::vector<int> hostRequests{ -1, p.getNumPrograms() };

    for (int hostProgram = 0; hostProgram < p.getNumPrograms(); ++hostProgram)
        if (std::find (programs.begin(), programs.end(), p.libraryProgramForHostProgram (hostProgram))
            != programs.end())
            hostRequests.push_back (hostProgram);

    ASSERT_GE (hostRequests.size(), 4u);
    const auto finalHostProgram = hostRequests.back();

    std::atomic<bool> previewsDone{ false }, hostDone{ false };
    zep::test::SimulatedAudioThread audio (
        p, blockSize, std::numeric_limits<int>::max(), std::chrono::microseconds (500));

    // Both loops end on the same clock. The host must not wait for the message thread to end its
    // requests: JUCE's queue dispatches until it is empty, so on a slow machine (every activation
    // slower than the host's pace) the message thread would be answering requests for ever.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 3000.0;

    std::thread host (
        [&]
        {
            for (int request = 0; !previewsDone && juce::Time::getMillisecondCounterHiRes() < deadline; ++request)
            {
                p.setCurrentProgram (hostRequests[(std::size_t) (request * 7) % hostRequests.size()]);
                [[maybe_unused]] const auto current = p.getCurrentProgram();
                std::this_thread::sleep_for (std::chrono::milliseconds (1 + request % 4));
            }

            while (!previewsDone)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            p.setCurrentProgram (finalHostProgram);
            hostDone = true;
        });

    auto previews = 0, previewFailures = 0;

    for (int step = 0; juce::Time::getMillisecondCounterHiRes() < deadline; ++step)
    {
        zep::test::pumpMessagesFor (10);

        const juce::ScopedLock lock (p.getStateLock());
        const auto program = programs[(std::size_t) (step * 5) % programs.size()];

        if (program != p.getCurrentLibraryProgram())
        {
            ++previews;
            previewFailures += p.activateProgram (program, true, nullptr, 0).failed() ? 1 : 0;
        }
    }

    previewsDone = true;
    host.join();
    ASSERT_TRUE (hostDone.load());
    const auto settled = zep::test::pumpMessagesUntil (
        [&] { return !p.isProgramRequestPending() && p.getCurrentProgram() == finalHostProgram; }, 60000);
    zep::test::pumpMessagesFor (50);

    audio.stop();
    p.releaseResources();
    RequestAccess::repository (p).collectRetiredBanks();

    EXPECT_TRUE (settled) << p.getLastActivationError();
    EXPECT_EQ (p.getCurrentProgram(), finalHostProgram) << "the last request wins";
    EXPECT_EQ (p.getCurrentLibraryProgram(), p.libraryProgramForHostProgram (finalHostProgram));
    EXPECT_GT (previews, 0);
    RecordProperty ("previews", previews);
    RecordProperty ("previewsSuperseded", previewFailures);
    EXPECT_GT (audio.blocks.load(), 10);
    EXPECT_EQ (audio.nonFiniteBlocks.load(), 0);
    EXPECT_EQ (audio.blocksOverFullScale.load(), 0) << "the limiter holds the default 0 dB threshold";
    EXPECT_EQ (RequestAccess::transactionFlag (p).load(), 0);
    EXPECT_EQ (RequestAccess::transactionCounter (p) % 2, 0u);

    auto* active = RequestAccess::repository (p).acquireActiveForRealtime();
    ASSERT_NE (active, nullptr);
    EXPECT_EQ (active->leaseCount.load(), 2) << "the repository's lease and this one: the engines hold none";
    active->releaseFromRealtimeUse();
}
} // namespace
