/*
 * Checks both ways out of the message pump: the condition coming true and the time-out passing.
 */
#include "support/MessageLoop.h"

#include <atomic>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

TEST (MessageLoop, PumpsTimersAndAsyncCallsUntilTheConditionHolds)
{
    struct CountingTimer : juce::Timer
    {
        int ticks = 0;
        void timerCallback() override { ++ticks; }
    } timer;

    bool asyncRan = false;
    // This only posts the call; the flag changes when the pump dispatches it.
    juce::MessageManager::callAsync ([&asyncRan] { asyncRan = true; });
    timer.startTimer (5);

    EXPECT_TRUE (zep::test::pumpMessagesUntil ([&] { return asyncRan && timer.ticks >= 3; }, 5000));
    timer.stopTimer();
}

TEST (MessageLoop, GivesUpAfterTheTimeOut)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (zep::test::pumpMessagesUntil ([] { return false; }, 50));
    // Only a lower bound, since a busy machine may take longer.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 50.0);
}
