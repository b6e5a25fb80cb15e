#include "fixtures/EditorTestAccess.h"
#include "fixtures/RepaintRecorder.h"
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

        // The framework's badge fades out by wall-clock time: with it the figures would depend on
        // when each benchmark ran.
        for (auto* child : editor->getChildren())
            if (dynamic_cast<juce::JUCESplashScreen*> (child) != nullptr)
                child->setVisible (false);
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

} // namespace

// One timer tick: peaks, the walk over the parameter baseline under the state lock, the rack
// meter and the key lights, with a key event to drain every tick.
static void editorTick (benchmark::State& state)
{
    auto& s = setup();
    Access::showArtwork (*s.editor, "Sound Module Piano S");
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

// A whole page at 1000 x 660 and at the largest size, 2000 x 1320, for each artwork, with the
// background and the body of the artwork kept in images (1) and drawn anew on every paint (0), at rest
// (0) and with every key lit (1).
static void fullPaint (benchmark::State& state)
{
    auto& s = setup();
    const auto* artwork = artworks[state.range (0)];
    const auto width = (int) state.range (1);
    Access::setLayerCaching (*s.editor, state.range (2) != 0);
    Access::showArtwork (*s.editor, artwork);
    // At rest: no key the tick benchmark left lit.
    Access::keyLights (*s.editor).displayLevel.fill (state.range (3) != 0 ? 1.0f : 0.0f);
    Access::keyLights (*s.editor).midiLight = 0.0f;
    s.editor->setSize (width, width * 66 / 100);
    juce::Image image (juce::Image::ARGB, s.editor->getWidth(), s.editor->getHeight(), true);
    state.SetLabel (artwork);

    const auto rendersBefore = Access::layerRenders (*s.editor);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        s.editor->paintEntireComponent (g, true);
    }

    state.counters["layerRenders"] = Access::layerRenders (*s.editor) - rendersBefore;
    s.editor->setSize (1000, 660);
    Access::setLayerCaching (*s.editor, true);
    Access::keyLights (*s.editor).displayLevel.fill (0.0f);
}
BENCHMARK (fullPaint)
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, 7, 1), { 1000, 2000 }, { 0, 1 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);

// A tick of the editor and its control panel with nothing to show (no output, no key event,
// no rack level, no voice) on the basic page (0) and each parameter page (1 to 4), followed by the
// paint of whatever the ticks asked to repaint, as a window would paint it.
static void idleTick (benchmark::State& state)
{
    auto& s = setup();
    auto& editor = *s.editor;
    auto& panel = Access::controlPanel (editor);
    const auto page = (int) state.range (0);
    Access::showArtwork (editor, "Model X");
    panel.showPage (page);
    Access::setReveal (editor, page == 0 ? 0.0f : 1.0f, false);

    std::vector<juce::Rectangle<int>> areas;
    juce::Component window;
    window.setBounds (editor.getBounds());
    window.addAndMakeVisible (editor);
    window.setVisible (true);
    window.setCachedComponentImage (new zep::test::RepaintRecorder (window, areas));
    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
    auto paints = 0;

    const auto tick = [&]
    {
        s.now += 16.0;
        Access::tick (editor);
        // What the panel's tick (run in the editor's) does while it shows; off the display it skips it.
        panel.getPage (page).refreshFromParameters();

        if (!areas.empty())
        {
            juce::RectangleList<int> dirty;

            for (const auto& area : areas)
                dirty.add (area);

            areas.clear();
            ++paints;
            juce::Graphics g (image);
            g.reduceClipRegion (dirty);
            editor.paintEntireComponent (g, true);
        }
    };

    // The first refresh of the page and the peaks' fall are not idle.
    for (int i = 0; i < 100; ++i)
        tick();

    paints = 0;

    for (auto _ : state)
        tick();

    state.counters["paints"] = benchmark::Counter ((double) paints, benchmark::Counter::kAvgIterations);
    window.setCachedComponentImage (nullptr);
    window.removeChildComponent (&editor);
    panel.showPage (0);
    Access::setReveal (editor, 0.0f, false);
}
BENCHMARK (idleTick)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);

// The partial repaint of the key lights: the instrument area widened by 3 units, clipped.
static void keyLightRepaint (benchmark::State& state)
{
    auto& s = setup();
    Access::showArtwork (*s.editor, "Model X");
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
