#include "engine/ParameterLayout.h"
#include "fixtures/ProcessorTestAccess.h"
#include "fixtures/SimulatedAudioThread.h"
#include "processor/HostStateIds.h"
#include "processor/ValueTreeBlobReader.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace
{
using Access = VelmoraPlinkettAudioProcessorTestAccess;
using Processor = VelmoraPlinkettAudioProcessor;

bool playsProject (Processor& p) { return Access::record (p).activeProjectId.isNotEmpty(); }

/** Waits until the host program plays with its project and no request waits. */
bool settleOn (Processor& p, int hostProgram)
{
    return zep::test::pumpMessagesUntil (
        [&] { return p.getCurrentProgram() == hostProgram && !p.isProgramRequestPending() && playsProject (p); },
        60000);
}

// An audio thread renders block after block; a host thread saves the state, restores saved states
// and selects programs, as hosts do from their own threads; the message thread selects programs,
// restores states (the browser's Cancel) and runs the updates that load them. Every saved state
// must be a whole state, the output must stay finite and the last request must win.
TEST (HostStateConcurrency, SavingAndRestoringWhileProgramsSwitchAndAudioRenders)
{
    constexpr int blockSize = 256;
    Processor p;
    p.setPlayConfigDetails (0, 2, 48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);
    const auto numPrograms = p.getNumPrograms();
    ASSERT_GE (numPrograms, 3);

    ASSERT_TRUE (settleOn (p, 0));
    juce::MemoryBlock firstState, secondState;
    p.getStateInformation (firstState);
    p.setCurrentProgram (2);
    ASSERT_TRUE (settleOn (p, 2));
    p.getStateInformation (secondState);

    std::atomic<bool> finished{ false };
    std::atomic<int> brokenStates{ 0 }, savedStates{ 0 };

    zep::test::SimulatedAudioThread audio (
        p, blockSize, std::numeric_limits<int>::max(), std::chrono::microseconds (500));

    // The host stops asking on its own clock: JUCE's queue dispatches until it is empty, so a host
    // asking faster than a slow machine activates would keep the message thread from ever returning.
    const auto hostDeadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;

    std::thread host (
        [&]
        {
            for (int step = 0; !finished && juce::Time::getMillisecondCounterHiRes() < hostDeadline; ++step)
            {
                juce::MemoryBlock saved;
                p.getStateInformation (saved);
                juce::ValueTree state;
                const auto read = zep::readValueTreeBlob (saved.getData(), saved.getSize(), state);

                if (read.failed() || !state.hasType (zep::HostStateIds::stateType)
                    || state.getChildWithName (zep::HostStateIds::parametersType).getNumChildren()
                           != zep::numberOfParameters)
                    ++brokenStates;

                ++savedStates;

                if (step % 7 == 3)
                    p.setCurrentProgram (step % numPrograms);

                if (step % 11 == 5)
                {
                    const auto& restored = step % 2 == 0 ? firstState : secondState;
                    p.setStateInformation (restored.getData(), (int) restored.getSize());
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    for (int round = 0; round < 30; ++round)
    {
        p.setCurrentProgram ((round * 5) % numPrograms);
        zep::test::pumpMessagesFor (15);
        const auto& restored = round % 2 == 0 ? secondState : firstState;
        p.setStateInformation (restored.getData(), (int) restored.getSize());
        zep::test::pumpMessagesFor (15);
    }

    finished = true;
    host.join();

    constexpr int lastProgram = 1;
    p.setCurrentProgram (lastProgram);
    EXPECT_TRUE (settleOn (p, lastProgram)) << "the last request wins";
    audio.stop();
    p.releaseResources();

    EXPECT_EQ (audio.nonFiniteBlocks.load(), 0);
    EXPECT_EQ (brokenStates.load(), 0);
    EXPECT_GT (savedStates.load(), 0);
}
} // namespace
