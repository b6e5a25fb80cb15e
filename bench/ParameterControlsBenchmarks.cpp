/*
 * Times one off-screen paint of each of six panel controls, and separately the building of one
 * value text. Every benchmark makes its own fixture, binds a control to parameters of that
 * fixture's tree, and sizes it before handing it to the shared paint loop, which takes the image
 * size from the control. Construction and sizing stay outside the measured loop.
 */
#include "fixtures/ParameterTreeHost.h"
#include "ui/foundation/UiLanguage.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/DotToggle.h"
#include "ui/panel/ParameterFader.h"
#include "ui/panel/ParameterReadout.h"
#include "ui/panel/ParameterValueText.h"
#include "ui/panel/PrecisionChoice.h"
#include "ui/panel/PrecisionKnob.h"
#include "ui/panel/SpeakerPairChoice.h"

#include <benchmark/benchmark.h>

// Every control paints its whole area each time the panel's 16 ms refresh finds a change: these
// are the costs of one paint at the basic page's sizes, in Chinese (the font fallback's path).
namespace
{
struct ControlsFixture
{
    ControlsFixture() { lookAndFeel.language = 1; }

    // Declared first so that JUCE is initialised before the other members are built and shut down
    // only after they are destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    zep::test::ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;

    // The id must exist in the tree, because the lookup result is dereferenced directly. The
    // reference must not outlive the fixture.
    juce::RangedAudioParameter& parameter (const char* id) { return *host.getTree().getParameter (id); }
};

void paintRepeatedly (benchmark::State& state, juce::Component& component)
{
    // Cleared once, before timing: the knob gets 86 x 129 transparent pixels, and later paints
    // draw over earlier ones.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);

    for (auto _ : state)
    {
        // A new context for each paint, so no clip, colour or font state carries over; its set-up
        // counts in the time.
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        // Makes the compiler treat the pixel writes as observed, so they cannot be dropped.
        benchmark::ClobberMemory();
    }
}
} // namespace

static void paintKnob (benchmark::State& state)
{
    ControlsFixture fixture;
    zep::PrecisionKnob knob (fixture.parameter ("sustain"), fixture.lookAndFeel, "sustain", "Sustain");
    knob.setFormatted (true);
    knob.setSize (86, 129);
    paintRepeatedly (state, knob);
}
BENCHMARK (paintKnob);

static void paintFader (benchmark::State& state)
{
    ControlsFixture fixture;
    zep::ParameterFader fader (fixture.parameter ("irDistanceMix"), fixture.lookAndFeel, "irDistanceMix", "Distance");
    fader.setSize (300, 54);
    paintRepeatedly (state, fader);
}
BENCHMARK (paintFader);

static void paintReadout (benchmark::State& state)
{
    ControlsFixture fixture;
    zep::ParameterReadout readout (
        fixture.parameter ("reducerSampleRateHz"), fixture.lookAndFeel, "reducerSampleRateHz", "Sample rate");
    readout.setSize (140, 51);
    paintRepeatedly (state, readout);
}
BENCHMARK (paintReadout);

static void paintToggle (benchmark::State& state)
{
    ControlsFixture fixture;
    zep::DotToggle toggle (fixture.parameter ("irEnabled"), 0);
    toggle.setSize (20, 20);
    paintRepeatedly (state, toggle);
}
BENCHMARK (paintToggle);

static void paintChoice (benchmark::State& state)
{
    ControlsFixture fixture;
    zep::PrecisionChoice choice (fixture.parameter ("velocityCurve"), fixture.lookAndFeel, "velocityCurve");
    choice.setSize (120, 28);
    paintRepeatedly (state, choice);
}
BENCHMARK (paintChoice);

static void paintSpeakerChoice (benchmark::State& state)
{
    ControlsFixture fixture;
    zep::SpeakerPairChoice choice (
        fixture.parameter ("irIndex"),
        fixture.parameter ("farIrIndex"),
        fixture.lookAndFeel,
        [] {
            // Builds a new vector on each call, so any call made during a paint is part of its
            // cost.
            return std::vector<zep::SpeakerIrPair>{ { "Model X", 1, 2 }, { "Model B", 3, 4 } };
        });
    choice.setSize (140, 28);
    paintRepeatedly (state, choice);
}
BENCHMARK (paintSpeakerChoice);

// One value text as every control builds it on a refresh: format, then translate.
static void formatAndTranslate (benchmark::State& state)
{
    ControlsFixture fixture;
    // Looked up once, so the loop measures no search by id.
    auto& quantisation = fixture.parameter ("envelopeQuantizationLevels");

    for (auto _ : state)
    {
        auto text = zep::translateUiText (zep::formatParameterValue (quantisation, "envelopeQuantizationLevels"), 1);
        benchmark::DoNotOptimize (text);
    }
}
BENCHMARK (formatAndTranslate);
