#pragma once

#include "fixtures/SettingsFixtures.h"
#include "support/ChildProcessRun.h"

namespace zep::test
{
/** What a start and a close of the application made of a settings file. */
enum AtTheNextStart
{
    movedAsideAtStart = 1, ///< refused at the first start
    readAgain = 2, ///< read at the first start, saved at its close and read at the next start
    instrumentStateKept = 4, ///< and the state saved at the close is what the next start reads
};

/** In a child process: the application's start (the settings checked and opened), its close (the
    values it writes itself set, the settings saved) and its next start (the settings checked). */
ChildProcessRun startCloseAndStartAgain (const SettingsFolder& folder);
} // namespace zep::test
