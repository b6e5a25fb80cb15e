#include "fixtures/EditorTestAccess.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
using Access = VelmoraPlinkettPluginEditorTestAccess;

/** One processor with its first program loaded and one editor, kept alive until the process ends
    (framework objects must not outlive the framework during static destruction). */
struct Setup
{
    Setup()
    {
        processor = new VelmoraPlinkettAudioProcessor();
        // A full baseline, so each tick walks all parameters under the state lock.
        processor->storeParameterBaseline (processor->getParameterTree().copyState());

        editor = new VelmoraPlinkettPluginEditor (*processor, [this] { return now; });
    }

    double now = 1000.0;
    VelmoraPlinkettAudioProcessor* processor = nullptr;
    VelmoraPlinkettPluginEditor* editor = nullptr;
};

Setup& setup()
{
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    static auto* shared = new Setup();
    juce::ignoreUnused (juce);
    return *shared;
}

const char* const artworks[] = {
    "Model X",         "Model X2", "Model B", "BF-528", "26100", "Classic Rack Piano", "Sound Module Piano S",
    "SorvelleWordmark"
};

void showArtwork (VelmoraPlinkettPluginEditor& editor, VelmoraPlinkettAudioProcessor& processor, const char* artwork)
{
    zep::PresetCategory category;
    category.artwork = artwork;
    zep::PresetCategoryEntry entry;
    entry.programIndex = processor.getCurrentProgram();
    entry.nameEn = "Benchmark";
    category.entries.push_back (entry);
    Access::categories (editor) = { category };
    Access::syncWithProcessorProgram (editor, true);
}
} // namespace

// One timer tick: peaks, the walk over the parameter baseline under the state lock, the rack
// meter and the key lights, with a key event to drain every tick.
static void editorTick (benchmark::State& state)
{
    auto& s = setup();
    showArtwork (*s.editor, *s.processor, "Sound Module Piano S");
    auto& feed = s.processor->getKeyActivityFeed();
    auto on = false;

    for (auto _ : state)
    {
        s.now += 16.0;
        feed.changeKey (60, 1u, on = !on, s.now - 1.0);
        s.processor->getVoiceTelemetry().setRackLevel (0.5f);
        Access::tick (*s.editor);
    }
}
BENCHMARK (editorTick)->Unit (benchmark::kMicrosecond);

// A whole page at 1000 x 660 and 2000 x 1320 for each artwork.
static void fullPaint (benchmark::State& state)
{
    auto& s = setup();
    const auto* artwork = artworks[state.range (0)];
    const auto width = (int) state.range (1);
    showArtwork (*s.editor, *s.processor, artwork);
    s.editor->setSize (width, width * 66 / 100);
    juce::Image image (juce::Image::ARGB, s.editor->getWidth(), s.editor->getHeight(), true);
    state.SetLabel (artwork);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        s.editor->paintEntireComponent (g, true);
    }

    s.editor->setSize (1000, 660);
}
BENCHMARK (fullPaint)
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, 7, 1), { 1000, 2000 } })
    ->Unit (benchmark::kMillisecond);

// The partial repaint of the key lights: the instrument area widened by 3 units, clipped.
static void keyLightRepaint (benchmark::State& state)
{
    auto& s = setup();
    showArtwork (*s.editor, *s.processor, "Model X");
    juce::Image image (juce::Image::ARGB, 1000, 660, true);
    const auto area = Access::displayedInstrumentArea (*s.editor).expanded (3.0f).getSmallestIntegerContainer();
    Access::keyLights (*s.editor).displayLevel.fill (0.5f);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        s.editor->paintEntireComponent (g, true);
    }
}
BENCHMARK (keyLightRepaint)->Unit (benchmark::kMillisecond);

// Opening the editor: the documents are unpacked and parsed, the categories built.
static void construction (benchmark::State& state)
{
    auto& s = setup();

    for (auto _ : state)
    {
        VelmoraPlinkettPluginEditor editor (*s.processor);
        benchmark::DoNotOptimize (&editor);
    }
}
BENCHMARK (construction)->Unit (benchmark::kMillisecond);
