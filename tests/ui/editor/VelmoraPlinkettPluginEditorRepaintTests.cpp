/*
 * Checks which parts of the editor ask to be repainted, and that artwork kept in a layer looks the
 * same as artwork painted directly. WatchedEditor puts the editor in a real window whose repaint
 * requests land in a shared list of areas. A test first settles the editor on a page and artwork,
 * which empties that list, then makes a change, ticks, and looks at what the list holds. The order
 * matters: areas left from opening or sliding would otherwise count as the result of the change.
 */
#include "ui/editor/VelmoraPlinkettPluginEditor.h"

#include "engine/ParameterIds.h"
#include "fixtures/EditorTestAccess.h"
#include "fixtures/RepaintRecorder.h"
#include "fixtures/ScopedHome.h"
#include "support/ReferencePictures.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{
using Access = VelmoraPlinkettPluginEditorTestAccess;
namespace ids = zep::ParameterIds;

/** An editor in a window on the display, on a clock the test moves, with every repaint it and
    its children ask for recorded. A tick is one of the editor's timer, which ticks its panel. */
struct WatchedEditor
{
    // The recorder goes in last, so the repaints of opening the window are not recorded. The
    // window owns it from then on, and it writes into areas.
    WatchedEditor()
    {
        editor = std::make_unique<VelmoraPlinkettPluginEditor> (processor, [this] { return now; });
        window.setBounds (editor->getBounds());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
        window.setCachedComponentImage (new zep::test::RepaintRecorder (window, areas));
    }

    // Takes the recorder out first, so removing the editor records nothing. The window is
    // destroyed before the editor, so the editor is detached here.
    ~WatchedEditor()
    {
        window.setCachedComponentImage (nullptr);
        window.removeChildComponent (editor.get());
    }

    // The clock moves 16 ms before the tick, so the editor sees the new time in that same tick.
    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            now += 16.0;
            Access::tick (*editor);
        }
    }

    /** Shows a page and lets the reveal and the first refreshes run out, then forgets their
        repaints. */
    void settleOn (int page, const juce::String& artwork)
    {
        Access::showArtwork (*editor, artwork);
        Access::controlPanel (*editor).showPage (page);
        // 40 ticks of 16 ms are 640 ms, well past the 280 ms a panel slide takes.
        tick (40);
        areas.clear();
    }

    // Takes the value in the parameter's own unit; the host call wants it normalised to 0 to 1.
    void setParameter (const char* id, float realValue)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    // A partial overlap is enough. Callers must rule out an empty region first, since nothing
    // overlaps it.
    bool repainted (juce::Rectangle<int> region) const
    {
        for (const auto& area : areas)
            if (area.intersects (region))
                return true;

        return false;
    }

    juce::Rectangle<int> instrumentPixels() const
    {
        // The area is in design units of a 1000 by 660 page, while recorded areas are whole
        // pixels. Rounding outwards keeps edge pixels: at full size 267.25 to 732.75 becomes 267
        // to 733.
        const auto sx = (float) editor->getWidth() / 1000.0f, sy = (float) editor->getHeight() / 660.0f;
        return Access::displayedInstrumentArea (*editor)
            .transformedBy (juce::AffineTransform::scale (sx, sy))
            .getSmallestIntegerContainer();
    }

    // Member order matters. The home is in place before the processor and editor are built, the
    // processor outlives its editor, and areas outlives the window whose recorder writes to it.
    zep::test::ScopedHome home;
    double now = 1000.0;
    VelmoraPlinkettAudioProcessor processor;
    std::unique_ptr<VelmoraPlinkettPluginEditor> editor;
    std::vector<juce::Rectangle<int>> areas;
    juce::Component window;
};

/** The editor area of the first showing component with that id, empty when none shows. */
juce::Rectangle<int> showingArea (juce::Component& editor, juce::Component& root, const juce::String& id)
{
    // Tests the component itself before its children. isShowing also needs every parent to be
    // visible, so a match on a hidden page is passed over.
    if (root.getComponentID() == id && root.isShowing())
        return editor.getLocalArea (&root, root.getLocalBounds());

    // An empty result means no match in this branch, and the search goes on with the next child.
    for (auto* child : root.getChildren())
        if (const auto area = showingArea (editor, *child, id); !area.isEmpty())
            return area;

    return {};
}

juce::String describe (const std::vector<juce::Rectangle<int>>& areas)
{
    juce::StringArray text;

    for (const auto& area : areas)
        text.add (area.toString());

    return text.joinIntoString ("; ");
}
} // namespace

TEST (VelmoraPlinkettPluginEditorRepaint, TicksWithNothingChangedRepaintNothingOnAnyPage)
{
    // The last row has the artwork that runs the rack meter, which must also stay still while its
    // level does not change.
    const struct
    {
        int page;
        const char* artwork;
    } rows[] = {
        { 0, "Model X" }, { 1, "Model X" }, { 2, "Model X" },
        { 3, "Model X" }, { 4, "Model X" }, { 0, "Sound Module Piano S" },
    };

    for (const auto& row : rows)
    {
        WatchedEditor watched;
        watched.settleOn (row.page, row.artwork);
        watched.tick (20);
        EXPECT_TRUE (watched.areas.empty())
            << "page " << row.page << ", " << row.artwork << ": " << describe (watched.areas);
    }
}

TEST (VelmoraPlinkettPluginEditorRepaint, ThePanelTicksInTheEditorsTickWithNoTimerOfItsOwn)
{
    WatchedEditor watched;
    auto& panel = Access::controlPanel (*watched.editor);
    EXPECT_FALSE (panel.isTimerRunning());
    EXPECT_TRUE (Access::isTimerRunning (*watched.editor));

    // The amplitude page's curve shows voice traces: the panel's tick asks the telemetry for them.
    watched.settleOn (1, "Model X");
    auto& telemetry = watched.processor.getVoiceTelemetry();
    // Cleared by hand, so a true afterwards can only come from the tick below.
    telemetry.setTracesWanted (false);
    Access::tick (*watched.editor);
    EXPECT_TRUE (telemetry.areTracesWanted());
}

TEST (VelmoraPlinkettPluginEditorRepaint, WhatChangedIsRepaintedOnTheNextTick)
{
    using Region = std::function<juce::Rectangle<int> (WatchedEditor&)>;
    // These are functions because the areas belong to the row's own editor and are read after its
    // tick.
    const Region masterSlider = [] (WatchedEditor& w) { return Access::masterOutputSlider (*w.editor).getBounds(); };
    const Region instrument = [] (WatchedEditor& w) { return w.instrumentPixels(); };
    const Region curve = [] (WatchedEditor& w) { return showingArea (*w.editor, *w.editor, "zep-live-curve"); };
    const Region fader = [] (WatchedEditor& w)
    { return showingArea (*w.editor, *w.editor, "zep-advanced-value-ampAttackCurvature"); };

    const struct
    {
        const char* name;
        int page;
        const char* artwork;
        std::function<void (WatchedEditor&)> change;
        Region region;
    } rows[] = {
        { "output peak",
          0,
          "Model X",
          [] (WatchedEditor& w) { w.processor.getVoiceTelemetry().raisePeaks (0.5f, 0.0f); },
          masterSlider },
        { "key down",
          0,
          "Model X",
          [] (WatchedEditor& w) { w.processor.getKeyActivityFeed().changeKey (60, 1u, true, w.now); },
          instrument },
        { "rack level",
          0,
          "Sound Module Piano S",
          [] (WatchedEditor& w) { w.processor.getVoiceTelemetry().setRackLevel (1.0f); },
          instrument },
        { "attack on the amplitude page",
          1,
          "Model X",
          [] (WatchedEditor& w) { w.setParameter (ids::attackMs, 250.0f); },
          curve },
        // The second change: the first also marks the program modified, which repaints it all.
        { "pre-DAC level on the rack display",
          0,
          "Sound Module Piano S",
          [] (WatchedEditor& w)
          {
              w.setParameter (ids::preDacGain, 0.5f);
              // Lets the first change finish its full repaint, so that only the step from 0.5 to
              // 0.7 is judged.
              w.tick();
              w.areas.clear();
              w.setParameter (ids::preDacGain, 0.7f);
          },
          instrument },
        { "master volume on the rack knob",
          0,
          "Sound Module Piano S",
          [] (WatchedEditor& w) { w.setParameter (ids::masterOutputDb, -20.0f); },
          instrument },
        { "master volume on the artwork's indicator",
          0,
          "Classic Rack Piano",
          [] (WatchedEditor& w) { w.setParameter (ids::masterOutputDb, -20.0f); },
          instrument },
        { "fader on the amplitude page",
          1,
          "Model X",
          [] (WatchedEditor& w) { w.setParameter (ids::ampAttackCurvature, 0.5f); },
          fader },
    };

    for (const auto& row : rows)
    {
        WatchedEditor watched;
        watched.settleOn (row.page, row.artwork);
        row.change (watched);
        watched.tick();
        const auto region = row.region (watched);
        // An empty region would make the next check fail for the wrong reason, for instance when
        // no component with the wanted id is showing.
        ASSERT_FALSE (region.isEmpty()) << row.name;
        EXPECT_TRUE (watched.repainted (region)) << row.name << ": " << describe (watched.areas);
    }
}

// The steps run on one editor and build on each other: the lit key is painted in Japanese at the
// largest size. Each state is painted with and without the layer.
TEST (VelmoraPlinkettPluginEditorRepaint, TheKeptLayersPaintWhatADirectPaintPaints)
{
    WatchedEditor watched;
    auto& editor = *watched.editor;
    watched.settleOn (0, "Model X");

    const struct
    {
        const char* name;
        std::function<void()> change;
        // Whether the step must make the editor render its layer anew.
        bool newLayer;
    } steps[] = {
        { "at rest", [] {}, false },
        { "largest size", [&] { editor.setSize (2000, 1320); }, true },
        { "Japanese", [&] { Access::applyUiLanguage (editor, zep::UiLanguage::japanese); }, true },
        { "another artwork", [&] { watched.settleOn (0, "BF-528"); }, true },
        { "master volume", [&] { watched.setParameter (ids::masterOutputDb, -20.0f); }, true },
        // Keys and lights are drawn over the kept artwork.
        { "a lit key", [&] { Access::keyLights (editor).displayLevel[64] = 1.0f; }, false },
        { "the MIDI light", [&] { Access::keyLights (editor).midiLight = 0.6f; }, false },
        { "dark again", [&] { Access::keyLights (editor) = {}; }, false },
        { "smallest size", [&] { editor.setSize (500, 330); }, true },
        // The raised panel leaves less than half the page to paint: drawn directly, not kept.
        { "a parameter page", [&] { Access::setReveal (editor, 1.0f, false); }, false },
    };

    // Fills the layer once, so the first step, which changes nothing, can expect no new render.
    zep::test::paintComponent (editor);

    for (const auto& step : steps)
    {
        step.change();
        const auto rendersBefore = Access::layerRenders (editor);
        const auto kept = zep::test::paintComponent (editor);
        EXPECT_EQ (Access::layerRenders (editor) > rendersBefore, step.newLayer) << step.name;

        // Turning caching off and on must not drop the kept layer, or the next step that expects
        // no new render would fail.
        Access::setLayerCaching (editor, false);
        const auto direct = zep::test::paintComponent (editor);
        Access::setLayerCaching (editor, true);
        EXPECT_TRUE (zep::test::picturesMatch (kept, direct, { 0, 0.0 })) << step.name;
    }
}
