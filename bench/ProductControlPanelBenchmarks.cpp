#include "fixtures/ParameterTreeHost.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/ParameterPage.h"
#include "ui/panel/ProductControlPanel.h"

#include <benchmark/benchmark.h>

// The panel at the editor's default size: a full repaint (goal: well under 8 ms, half a tick), the
// 16 ms timer tick that copies a full 256-entry frame and refreshes the page, and the picture kept
// for the cross-fade between the basic page and a parameter page.
namespace
{
struct PanelFixture
{
    explicit PanelFixture (int language)
    {
        lookAndFeel.language = language;
        panel.setSize (1000, 380);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    zep::test::ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    zep::VoiceTelemetry telemetry;
    zep::ProductControlPanel panel{ host.getTree(), lookAndFeel, telemetry, [] {
                                       return std::vector<zep::SpeakerIrPair>{ { "Model X", 1, 2 } };
                                   } };

    void show (int page, int section)
    {
        panel.showPage (page);
        panel.setRevealProgress (1.0f);
        panel.setSize (1000, page == 0 ? 230 : 380);

        if (page > 0)
            dynamic_cast<zep::ProductControlPanel::ParameterPage&> (panel.getPage (page)).selectSection (section);
    }

    void publishFullFrame()
    {
        if (auto* slot = telemetry.startFrame (juce::Time::getMillisecondCounterHiRes(), 48000.0))
        {
            for (int i = 0; i < zep::VoiceTraceFrame::capacity; ++i)
            {
                auto& entry = slot->frame.entries[(std::size_t) i];
                entry.voiceId = (std::uint64_t) i;
                entry.amplitudePosition = (float) i / 256.0f;
                entry.amplitudeLevel = 0.5f;
                entry.amplitudeStage = 2;
                entry.keyHeld = true;
                entry.velocity = (float) (i % 128) / 127.0f;
            }

            slot->frame.count = zep::VoiceTraceFrame::capacity;
            telemetry.publishFrame();
        }
    }
};
} // namespace

static void paintWholePanel (benchmark::State& state)
{
    PanelFixture fixture ((int) state.range (2));
    fixture.show ((int) state.range (0), (int) state.range (1));
    fixture.publishFullFrame();
    fixture.panel.timerCallback();
    juce::Image image (juce::Image::ARGB, fixture.panel.getWidth(), fixture.panel.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        fixture.panel.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
// Page, section, language.
BENCHMARK (paintWholePanel)
    ->Args ({ 0, 0, 0 })
    ->Args ({ 1, 0, 0 })
    ->Args ({ 2, 0, 0 })
    ->Args ({ 3, 0, 0 })
    ->Args ({ 4, 0, 0 })
    ->Args ({ 4, 1, 0 })
    ->Args ({ 4, 1, 1 })
    ->Unit (benchmark::kMillisecond);

static void timerTickWithAFullFrame (benchmark::State& state)
{
    PanelFixture fixture (0);
    fixture.show (1, 0);
    auto& page = fixture.panel.getPage (1);

    for (auto _ : state)
    {
        fixture.publishFullFrame();
        fixture.panel.timerCallback();
        // The panel is on no screen, so its tick skips the page: refresh it as a showing panel does.
        page.refreshFromParameters();
        benchmark::DoNotOptimize (fixture.panel.getTraceFrame().frame.count);
    }
}
BENCHMARK (timerTickWithAFullFrame)->Unit (benchmark::kMicrosecond);

static void transitionSnapshot (benchmark::State& state)
{
    PanelFixture fixture (0);

    for (auto _ : state)
    {
        fixture.panel.showPage (0);
        fixture.panel.showPage (1); // two page changes, each keeping a picture of the page left
        benchmark::DoNotOptimize (fixture.panel.getTransitionSnapshot().getWidth());
    }
}
BENCHMARK (transitionSnapshot)->Unit (benchmark::kMillisecond);
