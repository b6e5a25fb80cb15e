#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce
{
// The Linux message queue's single-step dispatcher (defined by juce_events). Using it here
// avoids building the whole product with modal loops enabled just for the tests.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace zep::test
{
namespace
{
bool dispatchOne() { return juce::dispatchNextMessageOnSystemQueue (true); }
} // namespace

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return condition();

        if (!dispatchOne())
            juce::Thread::sleep (1);
    }

    return true;
}

void pumpMessagesFor (int milliseconds)
{
    pumpMessagesUntil ([] { return false; }, milliseconds);
}
} // namespace zep::test
