/*
 * Plays two starts of the application on one settings file in a child process and reports the
 * outcome as flag bits.
 */
#include "support/SettingsStartAndClose.h"

#include "app/SettingsFileCheck.h"

namespace zep::test
{
ChildProcessRun startCloseAndStartAgain (const SettingsFolder& folder)
{
    return runInChildProcess (
        [&folder]
        {
            {
                // This block ends the life of the settings object before the file is checked
                // again.
                const auto settings = openSettingsFile (folder.options);

                if (folder.aside.exists())
                    return static_cast<int> (movedAsideAtStart);

                settings->setValue ("audioSetup", savedDeviceSetup);
                settings->setValue ("filterState", instrumentStateValue());
                settings->setValue ("shouldMuteInput", "1");
                settings->saveIfNeeded();
            }

            if (checkSettingsFile (folder.file) != SettingsFileState::usable)
                return 0;

            const juce::PropertiesFile saved (folder.file, folder.options);
            // An unusable file gave 0 above; a readable one gives 2, or 2 + 4 = 6 with the state
            // intact.
            return readAgain + (saved.getValue ("filterState") == instrumentStateValue() ? instrumentStateKept : 0);
        },
        120.0);
}
} // namespace zep::test
