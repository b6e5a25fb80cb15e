#include "engine/CurveEnvelope.h"
#include "engine/ParameterIds.h"
#include "fixtures/ParameterTreeHost.h"
#include "fixtures/TraceFrameFixtures.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/CurveDisplay.h"
#include "ui/panel/CurvePlotLaws.h"
#include "ui/panel/VelocityTraceSlots.h"

#include <benchmark/benchmark.h>

// The panel repaints the curve display every 16 ms: a paint on a cache hit must stay cheap, a
// rebuild (a plotted value changed) must still fit in a tick.
namespace
{
namespace ids = zep::ParameterIds;
using Mode = zep::CurveDisplay::Mode;

// Per mode: the parameter a rebuild changes, and the display's size on its page.
struct ModeSetting
{
    Mode mode;
    const char* changedParameter;
    float valueA, valueB;
    int width, height;
};

constexpr ModeSetting modeSettings[] = {
    { Mode::amplitudeEnvelope, ids::attackMs, 5.0f, 6.0f, 480, 117 },
    { Mode::filterEnvelope, ids::filterEnvelopeDecayMs, 100.0f, 110.0f, 480, 117 },
    { Mode::velocityCutoff, ids::filterCutoffHz, 5000.0f, 6000.0f, 480, 144 },
    { Mode::lfoCycle, ids::lfoRateHz, 2.0f, 3.0f, 530, 155 },
    { Mode::reverbDecay, ids::reverbDamping, 0.2f, 0.3f, 348, 164 },
    { Mode::saturationTransfer, ids::saturationDriveDb, 6.0f, 7.0f, 380, 180 },
};

struct CurveFixture
{
    // At a width other than the page's, the design space widens with it (scale 1).
    CurveFixture (const ModeSetting& setting, int width, int voices) : display (host.getTree(), lookAndFeel, traceSlot)
    {
        host.setRateAndBufferSizeDetails (48000.0, 512);
        host.setValue (ids::lfoEnabled, 1.0f);
        display.setClock ([] { return 100000.0; });
        display.setMode (setting.mode);
        display.setDesignWidth (static_cast<float> (width));
        display.setSize (width, setting.height);
        traceSlot.captureTimeMs = 100000.0 - 8.0;

        for (int i = 0; i < voices; ++i)
        {
            auto& entry = zep::test::addTraceVoice (traceSlot.frame);
            entry.amplitudeStage = entry.filterStage = 1 + i % 4;
            entry.amplitudeProgress = entry.filterProgress = static_cast<float> (i % 64) / 64.0f;
            entry.amplitudeSegmentLengthMs = entry.filterSegmentLengthMs = 120.0f;
            entry.amplitudeReleasing = entry.filterReleasing = i % 4 == 3;
            entry.velocity = static_cast<float> (1 + i % 127) / 127.0f;
            entry.timeSinceStartMs = 50.0f;
            entry.lfoPhase = static_cast<float> (i) / 256.0f;
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    zep::test::ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    zep::VoiceTelemetry::Slot traceSlot;
    zep::CurveDisplay display;
};

// Paints repeatedly; with rebuild set, a plotted parameter changes before every paint.
void paintDisplay (benchmark::State& state, const ModeSetting& setting, int width, int voices, bool rebuild)
{
    CurveFixture fixture (setting, width, voices);
    auto& raw = *fixture.host.getTree().getRawParameterValue (setting.changedParameter);
    juce::Image image (juce::Image::ARGB, fixture.display.getWidth(), fixture.display.getHeight(), true);
    bool flip = false;

    for (auto _ : state)
    {
        if (rebuild)
            raw.store ((flip = !flip) ? setting.valueA : setting.valueB);

        juce::Graphics g (image);
        fixture.display.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}
} // namespace

// 4097-point curves: a plot over 4096 pixels wide.
static void paintAt4097Points (benchmark::State& state)
{
    const auto& setting = modeSettings[state.range (0)];
    paintDisplay (state, setting, 4200, 0, state.range (1) != 0);
}
BENCHMARK (paintAt4097Points)
    ->ArgNames ({ "mode", "rebuild" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

// At the page's size with 256 traced voices (goals: under 2 ms cached, 8 ms rebuilt).
static void paintWithTracedVoices (benchmark::State& state)
{
    const auto& setting = modeSettings[state.range (0)];
    paintDisplay (state, setting, setting.width, static_cast<int> (state.range (1)), state.range (2) != 0);
}
BENCHMARK (paintWithTracedVoices)
    ->ArgNames ({ "mode", "voices", "rebuild" })
    ->ArgsProduct ({ { 0, 2, 3 }, { 0, 256 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

// The reverb decay model alone: 161 times 3 bands times 8 combs.
static void buildRoomModel (benchmark::State& state)
{
    zep::RoomSettings settings;

    for (auto _ : state)
    {
        settings.damping = settings.damping > 0.5f ? 0.2f : 0.7f;
        benchmark::DoNotOptimize (zep::buildRoomModel (settings));
    }
}
BENCHMARK (buildRoomModel)->Unit (benchmark::kMicrosecond);

// The velocity plot's slot matching: each of 256 voices looked up among 512 slots, every paint.
static void updateVelocityTraceSlots (benchmark::State& state)
{
    zep::VoiceTraceFrame frame;

    for (int i = 0; i < 256; ++i)
    {
        auto& entry = zep::test::addTraceVoice (frame);
        entry.velocity = static_cast<float> (1 + i % 127) / 127.0f;
        entry.timeSinceStartMs = 50.0f;
    }

    zep::VelocityTraceSlots slots{};
    auto now = 100000.0;

    for (auto _ : state)
    {
        now += 16.0;
        zep::updateVelocityTraceSlots (slots, frame, now, now);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (updateVelocityTraceSlots)->Unit (benchmark::kMicrosecond);
