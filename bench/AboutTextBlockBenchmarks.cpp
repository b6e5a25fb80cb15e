#include "fixtures/EditorTestAccess.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using Access = VelmoraPlinkettPluginEditorTestAccess;

/** One processor and editor kept alive until the process ends (framework objects must not outlive
    the framework during static destruction). */
VelmoraPlinkettPluginEditor& editor()
{
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* processor = new VelmoraPlinkettAudioProcessor();
    static auto* shared = new VelmoraPlinkettPluginEditor (*processor, [] { return 1000.0; });
    juce::ignoreUnused (juce);
    return *shared;
}
} // namespace

// The about page's paragraphs laid out afresh in one language (0 English, 1 Chinese, 2 Japanese):
// what a language change or the first opening costs.
static void refreshAboutTextBlocks (benchmark::State& state)
{
    auto& e = editor();
    Access::applyUiLanguage (e, static_cast<zep::UiLanguage> (state.range (0)));

    for (auto _ : state)
    {
        Access::relayoutAboutPage (e);
        benchmark::DoNotOptimize (Access::aboutBlocks (e).data());
    }
}
BENCHMARK (refreshAboutTextBlocks)->DenseRange (0, 2)->Unit (benchmark::kMillisecond);
