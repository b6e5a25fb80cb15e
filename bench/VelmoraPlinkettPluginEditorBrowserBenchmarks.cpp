#include "fixtures/EditorTestAccess.h"
#include "fixtures/PresetLibraryTestAccess.h"
#include "fixtures/ProgramRequestTestAccess.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <benchmark/benchmark.h>

// The browser's audition road: the press that starts a preset's demo song. For the program that
// plays it only takes a request serial and writes the song word; for a program of a project that
// is not active it first activates that program synchronously on the message thread, decoding
// the project and building its speaker stage, and the editor stalls for that long.

namespace
{
using Access = VelmoraPlinkettPluginEditorTestAccess;
using Requests = ProgramRequestTestAccess;

/** One processor and its editor with the browser open, kept alive until the process ends
    (framework objects must not outlive the framework during static destruction). */
struct Setup
{
    Setup()
    {
        processor = new VelmoraPlinkettAudioProcessor();
        Requests::dropRequest (*processor);
        editor = new VelmoraPlinkettPluginEditor (*processor);

        for (int program = 0; program < processor->getNumPrograms(); ++program)
        {
            if (!processor->hasDemoSong (program))
                continue;

            if (first < 0)
                first = program;
            else if (other < 0
                     && processor->libraryProgramForHostProgram (program)
                            != processor->libraryProgramForHostProgram (first))
                other = program;
        }

        activate (first);
        Access::openPresetBrowser (*editor);
    }

    void activate (int hostProgram)
    {
        const juce::ScopedLock lock (processor->getStateLock());
        [[maybe_unused]] const auto activated =
            processor->activateProgram (processor->libraryProgramForHostProgram (hostProgram), false, nullptr, 0);
    }

    void press (int hostProgram) { Access::presetBrowser (*editor).onAudition (hostProgram); }

    VelmoraPlinkettAudioProcessor* processor = nullptr;
    VelmoraPlinkettPluginEditor* editor = nullptr;
    int first = -1, other = -1;
};

Setup& setup()
{
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* shared = new Setup();
    juce::ignoreUnused (juce);
    return *shared;
}
} // namespace

// Start and stop the demo song of the program that plays: two presses.
static void auditionCurrentProgram (benchmark::State& state)
{
    auto& s = setup();
    s.activate (s.first);

    for (auto _ : state)
    {
        s.press (s.first);
        s.press (s.first);
    }
}
BENCHMARK (auditionCurrentProgram)->Unit (benchmark::kMicrosecond);

// Start the demo song of a program whose project is not active and not cached: the message thread
// decodes the project and activates the program before the song word is written.
static void auditionProgramOfAnotherProject (benchmark::State& state)
{
    auto& s = setup();

    if (s.other < 0)
    {
        state.SkipWithError ("no second program with a demo song");
        return;
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        s.processor->getDemoSongRequest().stop();
        s.activate (s.first);
        zep::PresetLibraryTestAccess::dropCachedProject (s.processor->getPresetLibrary());
        Requests::forgetActiveProject (*s.processor);
        state.ResumeTiming();

        s.press (s.other);
    }

    state.counters["decodes"] = (double) zep::PresetLibraryTestAccess::projectDecodes (s.processor->getPresetLibrary());
}
BENCHMARK (auditionProgramOfAnotherProject)->Unit (benchmark::kMillisecond)->Iterations (10);
