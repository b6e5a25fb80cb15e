#include "support/DisplayAtoms.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    zep::test::internWindowManagerAtoms();

    // Timers, async updates and the message manager need JUCE running on this thread.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
