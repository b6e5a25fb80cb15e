#include "app/CheckedSettingsFile.h"
#include "app/SettingsFileCheck.h"
#include "fixtures/SettingsFixtures.h"

#include <benchmark/benchmark.h>
#include <cstdlib>

// The settings check runs on the settings file at every start of the standalone application, and
// reads, saves and reads again what it checks. On the largest file its bounds accept it must
// leave the start within a second or two; beside it, what the framework itself then spends on the
// same file: reading it as settings, and saving them; and the same with the application's settings
// file, which writes it whole or not at all.

namespace
{
const juce::MemoryBlock& largest()
{
    static const auto bytes = []
    {
        auto made = zep::test::largestAcceptedSettings();

        if (zep::findSettingsDamage (made.getData(), made.getSize()).isNotEmpty())
            std::abort();

        return made;
    }();

    return bytes;
}

void BM_CheckLargestAcceptedSettings (benchmark::State& state)
{
    const auto& bytes = largest();

    for (auto _ : state)
        benchmark::DoNotOptimize (zep::findSettingsDamage (bytes.getData(), bytes.getSize()));

    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (bytes.getSize()));
}
BENCHMARK (BM_CheckLargestAcceptedSettings)->Unit (benchmark::kMillisecond)->Iterations (3);

/** The work of a settings file of this class on that file at a start and a close: reading it,
    saving it. */
template <typename SettingsFile>
void readAndSaveLargestAcceptedSettings (benchmark::State& state)
{
    const auto& bytes = largest();
    const juce::TemporaryFile temporary (".settings");
    temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize());

    for (auto _ : state)
    {
        SettingsFile settings (temporary.getFile(), {});
        settings.setNeedsToBeSaved (true);
        benchmark::DoNotOptimize (settings.save());
    }
}

/** The framework's own. */
void BM_FrameworkReadsAndSavesLargestAcceptedSettings (benchmark::State& state)
{
    readAndSaveLargestAcceptedSettings<juce::PropertiesFile> (state);
}
BENCHMARK (BM_FrameworkReadsAndSavesLargestAcceptedSettings)->Unit (benchmark::kMillisecond)->Iterations (3);

/** The application's, which writes the file whole or not at all. */
void BM_ApplicationReadsAndSavesLargestAcceptedSettings (benchmark::State& state)
{
    readAndSaveLargestAcceptedSettings<zep::CheckedSettingsFile> (state);
}
BENCHMARK (BM_ApplicationReadsAndSavesLargestAcceptedSettings)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
