#include "support/DisplayAtoms.h"
#include "support/SanitizedBuild.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#if ZEP_TEST_SANITIZED
/** What the leak checker of the address-sanitizer build passes over. fontconfig, which the fonts
    drawn from installed fonts are found with, keeps its configuration and caches for the process's
    lifetime, a few of their blocks where the checker cannot see them; the process may not free
    them itself (a host's other plug-ins may share them). */
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    zep::test::internWindowManagerAtoms();

    // Timers, async updates and the message manager need JUCE running on this thread.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
