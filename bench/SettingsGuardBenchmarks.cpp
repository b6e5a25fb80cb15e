#include "app/CheckedSettingsFile.h"
#include "app/SettingsFileCheck.h"
#include "fixtures/SettingsFixtures.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

// The save guard of the standalone application's settings at its close, on the largest settings
// file it reads (16 MiB of 1000 values): every change of the settings is checked as it would be
// saved, and the application sets its three values at its close.

namespace
{
using zep::test::SettingsFolder;

/** The settings of a full file in the guard, not saved to disk (only the guard is measured). */
struct GuardedSettings
{
    SettingsFolder folder;
    juce::StringPairArray held;
    std::unique_ptr<zep::CheckedSettingsFile> settings;

    explicit GuardedSettings (int stateBytes)
        : held (zep::test::settingsFillingAFile (zep::maximumSettingsValues,
                                                 (size_t) zep::maximumSettingsFileBytes,
                                                 stateBytes))
    {
        auto options = folder.options;
        options.millisecondsBeforeSaving = -1;
        settings = std::make_unique<zep::CheckedSettingsFile> (folder.file, options);
    }

    void restore() { settings->getAllProperties() = held; }
};

/** Sends the standard error stream to nowhere while it lives: the guard names every value it
    leaves out there, at every iteration. */
struct QuietStandardError
{
    int kept = ::dup (STDERR_FILENO);

    QuietStandardError()
    {
        const auto nowhere = ::open ("/dev/null", O_WRONLY);
        ::dup2 (nowhere, STDERR_FILENO);
        ::close (nowhere);
    }

    ~QuietStandardError()
    {
        ::dup2 (kept, STDERR_FILENO);
        ::close (kept);
    }
};

void guardedChange (benchmark::State& state, int stateBytes, int grownStateBytes)
{
    GuardedSettings guarded (stateBytes);
    const auto grown = zep::test::instrumentStateValue (grownStateBytes);
    const QuietStandardError quiet;

    for (auto _ : state)
    {
        state.PauseTiming();
        guarded.restore();
        state.ResumeTiming();

        guarded.settings->setValue ("filterState", grown);
    }

    state.counters["values saved"] = guarded.settings->getAllProperties().size();
}

/** The instrument's state grows by a few bytes: one value no longer fits in the file. */
void BM_GuardedChangeOfAFullFile (benchmark::State& state) { guardedChange (state, 31995, 32000); }
BENCHMARK (BM_GuardedChangeOfAFullFile)->Unit (benchmark::kMillisecond);

/** The state shrinks by a few bytes: everything is saved (the usual close). */
void BM_GuardedChangeThatFits (benchmark::State& state) { guardedChange (state, 32000, 31995); }
BENCHMARK (BM_GuardedChangeThatFits)->Unit (benchmark::kMillisecond);
} // namespace
