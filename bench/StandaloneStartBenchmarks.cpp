#include "app/WindowConstrainer.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
void initialiseFramework()
{
    // Kept alive until the process ends: framework objects must not outlive the framework during
    // static destruction.
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
}
} // namespace

// What the standalone window does from its construction to its first picture: the processor
// (program library, first program), its editor (every vector document, the 4.9 MB artwork
// included), the window around it and one paint of the whole window. The audio device is left
// out: opening one is the device's time, not the application's.
static void startToFirstPaint (benchmark::State& state)
{
    initialiseFramework();

    for (auto _ : state)
    {
        auto processor = std::make_unique<VelmoraPlinkettAudioProcessor>();
        juce::DocumentWindow window ("Velmora Plinkett",
                                     juce::Colour (0xff202327),
                                     juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                                     false);
        zep::DocumentWindowConstrainer constrainer (window);
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (26);
        window.setContentOwned (processor->createEditorIfNeeded(), true);
        window.setResizable (true, false);
        window.setConstrainer (&constrainer);

        const auto picture = window.createComponentSnapshot (window.getLocalBounds());
        benchmark::DoNotOptimize (picture.getPixelData());

        window.setConstrainer (nullptr);
        window.clearContentComponent();
    }
}
BENCHMARK (startToFirstPaint)->Unit (benchmark::kMillisecond)->Iterations (5);
