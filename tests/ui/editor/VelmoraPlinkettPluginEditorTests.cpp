/*
 * Checks the editor as a whole: layout, visibility, the panel slide, following programs, language,
 * meters, closing and painted pictures. Most tests use EditorFixture, which joins a real processor
 * to an editor whose time stands still until the test moves it. Parameters and feeds are set on
 * the processor, a tick or a paint carries them into the editor, and the test access reads the
 * result. Loads, clicks and state restores arrive through the message loop, so those tests pump
 * messages before they look. Tests of closing destroy the editor and then inspect the processor,
 * which outlives it.
 */
#include "ui/editor/VelmoraPlinkettPluginEditor.h"

#include "engine/ParameterIds.h"
#include "fixtures/EditorTestAccess.h"
#include "fixtures/ParameterTreeHost.h"
#include "fixtures/ScopedHome.h"
#include "support/MessageLoop.h"
#include "support/ReferencePictures.h"
#include "ui/editor/Easing.h"
#include "ui/editor/UiLanguageSetting.h"
#include "ui/panel/BasicPage.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace
{
using Access = VelmoraPlinkettPluginEditorTestAccess;
using zep::test::ScopedHome;
namespace ids = zep::ParameterIds;

// Literals with Chinese or Japanese text must be read as UTF-8; the plain String constructor
// expects ASCII.
juce::String editorText (const char* text) { return juce::String::fromUTF8 (text); }

/** A real processor and its editor on a clock the test moves. */
struct EditorFixture
{
    // The editor is in no window here, so tests ask isVisible, which needs no parent on the
    // display, rather than isShowing.
    EditorFixture()
    {
        editor = std::make_unique<VelmoraPlinkettPluginEditor> (processor, [this] { return now; });
    }

    // Converts from the parameter's own unit to the normalised 0 to 1 that the host call takes.
    void setParameter (const char* id, float realValue)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
    }

    // Sets an absolute time, so a test can place a tick exactly on the edge of an animation.
    void tickAt (double timeMs)
    {
        now = timeMs;
        Access::tick (*editor);
    }

    /** Makes the followed program one of the given artwork. */
    void showArtwork (const juce::String& artwork)
    {
        zep::PresetCategory category;
        category.nameEn = "Test";
        // The category names a different artwork from the entry in most rows, which shows that the
        // entry's own artwork wins.
        category.artwork = "Model X";
        zep::PresetCategoryEntry entry;
        // The entry must point at the program the processor is on, or the sync would find no
        // preset to follow and could request another program.
        entry.programIndex = processor.getCurrentProgram();
        entry.nameEn = "Test preset";
        entry.artwork = artwork;
        category.entries.push_back (entry);
        // Replaces the shipped categories, so the one entry is at the front of both lists
        // afterwards.
        Access::categories (*editor) = { category };
        Access::syncWithProcessorProgram (*editor, true);
    }

    // Built first and destroyed last, so the processor and editor live entirely within it. The
    // processor is declared before the editor because the editor refers to it.
    ScopedHome home;
    double now = 1000.0;
    VelmoraPlinkettAudioProcessor processor;
    std::unique_ptr<VelmoraPlinkettPluginEditor> editor;
};

// A name that childNamed knows, with the place expected for it in the editor's pixels.
struct ExpectedBounds
{
    const char* child;
    juce::Rectangle<int> bounds;
};

// Any name not listed gives the preset browser, so a new child in the tables needs a branch of its
// own here.
juce::Component& childNamed (VelmoraPlinkettPluginEditor& editor, const juce::String& name)
{
    if (name == "languageSelector")
        return Access::languageSelector (editor);
    if (name == "masterOutputSlider")
        return Access::masterOutputSlider (editor);
    if (name == "deviceSettingsButton")
        return Access::deviceSettingsButton (editor);
    if (name == "controlPanel")
        return Access::controlPanel (editor);
    if (name == "distanceSlider")
        return Access::distanceSlider (editor);

    return Access::presetBrowser (editor);
}
} // namespace

TEST (VelmoraPlinkettPluginEditor, IsTheProcessorsEditorAt1000By660WithinItsLimitsAndRatio)
{
    ScopedHome home;
    VelmoraPlinkettAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto* editor = dynamic_cast<VelmoraPlinkettPluginEditor*> (created.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 1000, 660));
    EXPECT_TRUE (editor->isResizable());
    EXPECT_TRUE (editor->isOpaque());
    EXPECT_FALSE (editor->getWantsKeyboardFocus());
    EXPECT_TRUE (Access::isTimerRunning (*editor));
    EXPECT_EQ (editor->getUiLanguage(), 0);

    // The resize limits are tried through the constrainer, as a dragged window edge would.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);

    // 300 by 198 grows to the smallest size and 5000 by 3300 shrinks to the largest. 1500 by 800
    // is too flat for 1000:660, so the width stays and the height becomes 1500 * 0.66 = 990.
    const struct
    {
        juce::Rectangle<int> proposed, result;
    } rows[] = {
        { { 0, 0, 300, 198 }, { 0, 0, 500, 330 } },
        { { 0, 0, 5000, 3300 }, { 0, 0, 2000, 1320 } },
        { { 0, 0, 1500, 800 }, { 0, 0, 1500, 990 } },
        { { 0, 0, 1500, 990 }, { 0, 0, 1500, 990 } },
    };

    for (const auto& row : rows)
    {
        // The flags are top, left, bottom and right: the lower right corner is dragged, so the
        // origin stays at 0, 0.
        constrainer->setBoundsForComponent (editor, row.proposed, false, false, true, true);
        EXPECT_EQ (editor->getBounds(), row.result) << row.proposed.toString();
    }
}

TEST (VelmoraPlinkettPluginEditor, OpensWithoutTheFrameworksSplashBadge)
{
    // The badge would cover the lower right corner (the last tab and the Mix value) for seconds.
    ScopedHome home;
    VelmoraPlinkettAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);

    for (auto* child : editor->getChildren())
        EXPECT_EQ (dynamic_cast<juce::JUCESplashScreen*> (child), nullptr);
}

TEST (VelmoraPlinkettPluginEditor, WithoutAnAudioDeviceShowsTheFirstProgramsSpeakerOnceItLoaded)
{
    // The fixture's processor is never prepared, as in the application without an audio device.
    EditorFixture fixture;
    auto& processor = fixture.processor;
    const auto first = processor.libraryProgramForHostProgram (0);
    // The first program loads in the background and finishes through the message loop. Without
    // this wait the speaker would be read before the program had set it.
    ASSERT_TRUE (zep::test::pumpMessagesUntil ([&] { return processor.getCurrentLibraryProgram() == first; }));
    // One tick after the load lets the editor take over what the program changed.
    fixture.tickAt (2000.0);

    // The cast to a reference throws when page 0 is another type, which fails the test at once.
    auto& basic =
        dynamic_cast<zep::ProductControlPanel::BasicPage&> (Access::controlPanel (*fixture.editor).getPage (0));
    auto& speaker = basic.getSpeakerPairChoice();
    // The raw value is in the parameter's own unit, not normalised, so an index can be compared
    // directly.
    const auto* irIndex = processor.getParameterTree().getRawParameterValue (ids::irIndex);
    ASSERT_NE (irIndex, nullptr);
    EXPECT_GT (irIndex->load(), 0.0f) << "the first program names its speaker responses";
    EXPECT_EQ (speaker.findCurrentPair(), 0) << "its speaker is the first listed model, not a custom pair";
}

TEST (VelmoraPlinkettPluginEditor, PlacesItsChildrenInDesignUnitsRoundingHalvesAwayFromZero)
{
    EditorFixture fixture;
    auto& editor = *fixture.editor;

    // Position and size are rounded separately, not as edges. At half size the language selector
    // has y 17 / 2 = 8.5, so 9, and height 25 / 2 = 12.5, so 13; rounding its bottom edge of 21
    // instead would give a height of 12.
    const struct
    {
        int width, height;
        std::vector<ExpectedBounds> children;
    } rows[] = {
        { 1000,
          660,
          { { "languageSelector", { 804, 17, 116, 25 } },
            { "masterOutputSlider", { 842, 11, 142, 34 } },
            { "deviceSettingsButton", { 738, 16, 86, 26 } },
            { "controlPanel", { 0, 430, 1000, 230 } },
            { "distanceSlider", { 355, 345, 290, 24 } },
            { "presetBrowser", { 0, 0, 1000, 660 } } } },
        { 500,
          330,
          { { "languageSelector", { 402, 9, 58, 13 } }, // 8.5 and 12.5 round up
            { "masterOutputSlider", { 421, 6, 71, 17 } }, // 5.5 rounds up
            { "deviceSettingsButton", { 369, 8, 43, 13 } },
            { "controlPanel", { 0, 215, 500, 115 } },
            { "distanceSlider", { 178, 173, 145, 12 } }, // 177.5 and 172.55
            { "presetBrowser", { 0, 0, 500, 330 } } } },
        { 2000,
          1320,
          { { "languageSelector", { 1608, 34, 232, 50 } },
            { "masterOutputSlider", { 1684, 22, 284, 68 } },
            { "deviceSettingsButton", { 1476, 32, 172, 52 } },
            { "controlPanel", { 0, 860, 2000, 460 } },
            { "distanceSlider", { 710, 690, 580, 48 } },
            { "presetBrowser", { 0, 0, 2000, 1320 } } } },
    };

    for (const auto& row : rows)
    {
        // One editor goes through the sizes in turn, so a layout must not depend on the size
        // before it.
        editor.setSize (row.width, row.height);

        for (const auto& child : row.children)
            EXPECT_EQ (childNamed (editor, child.child).getBounds(), child.bounds) << row.width << " " << child.child;
    }

    // A parameter page revealed: the panel's top moves up by 150 units; the about page moves the
    // settings button.
    editor.setSize (1000, 660);
    // The bottom edge stays at 660, so the height grows as the top rises. At half reveal the top
    // is 430 - 0.5 * 150 = 355 and the height 660 - 355 = 305.
    Access::setReveal (editor, 1.0f, false);
    EXPECT_EQ (Access::controlPanel (editor).getBounds(), juce::Rectangle<int> (0, 280, 1000, 380));
    Access::setReveal (editor, 0.5f, true);
    EXPECT_EQ (Access::controlPanel (editor).getBounds(), juce::Rectangle<int> (0, 355, 1000, 305));
    // Lowers the panel again, so the about page is checked from the plain main page.
    Access::setReveal (editor, 0.0f, false);
    Access::showAboutPage (editor, true);
    EXPECT_EQ (Access::deviceSettingsButton (editor).getBounds(), juce::Rectangle<int> (704, 16, 86, 26));
}

// The table amounts to four rules. Settings needs a callback and no browser. The language selector
// shows exactly on the about page. The master slider needs neither about page nor browser. The
// distance slider needs that too, and also a panel fully down and at rest.
TEST (VelmoraPlinkettPluginEditor, ChildVisibilityFollowsAboutPageBrowserAndReveal)
{
    EditorFixture fixture;
    auto& editor = *fixture.editor;

    const struct
    {
        // At the end of a slide the reveal can already be 0 while the animation still runs; the
        // distance slider waits for the animation as well.
        const char* name;
        bool callback, about, browser;
        float reveal;
        bool animating;
        bool settings, language, master, distance;
    } rows[] = {
        { "instrument page", true, false, false, 0.0f, false, true, false, true, true },
        { "about page", true, true, false, 0.0f, false, true, true, false, false },
        { "browser", true, false, true, 0.0f, false, false, false, false, false },
        { "about page and browser", true, true, true, 0.0f, false, false, true, false, false },
        { "sliding", true, false, false, 0.3f, true, true, false, true, false },
        { "slide ending at 0", true, false, false, 0.0f, true, true, false, true, false },
        { "page revealed", true, false, false, 1.0f, false, true, false, true, false },
        { "no settings callback", false, false, false, 0.0f, false, false, false, true, true },
        { "no settings callback, about page", false, true, false, 0.0f, false, false, true, false, false },
    };

    // The rows share one editor, so each row sets all its inputs and leaves nothing over from the
    // row before.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // An empty function stands for a host that offers no settings window.
        editor.setDeviceSettingsCallback (row.callback ? std::function<void()> ([] {}) : std::function<void()>());
        Access::presetBrowser (editor).setVisible (row.browser);
        Access::setReveal (editor, row.reveal, row.animating);
        Access::showAboutPage (editor, row.about);

        EXPECT_EQ (Access::deviceSettingsButton (editor).isVisible(), row.settings);
        EXPECT_EQ (Access::languageSelector (editor).isVisible(), row.language);
        EXPECT_EQ (Access::masterOutputSlider (editor).isVisible(), row.master);
        EXPECT_EQ (Access::distanceSlider (editor).isVisible(), row.distance);
    }
}

TEST (VelmoraPlinkettPluginEditor, APageChangeSlidesThePanelUpOver280Milliseconds)
{
    EditorFixture fixture;
    auto& editor = *fixture.editor;
    auto& panel = Access::controlPanel (editor);

    // The slide takes its start time from the clock when the page changes, so the clock is set
    // before showPage.
    fixture.now = 5000.0;
    panel.showPage (2);
    EXPECT_TRUE (Access::revealAnimating (editor));
    EXPECT_EQ (panel.getRevealProgress(), 0.0f);
    EXPECT_FALSE (Access::distanceSlider (editor).isVisible());

    // Half of the 280 ms gives half the reveal and a top of 430 - 75 = 355. The tick at exactly
    // 280 ms ends the slide, and later ticks leave it at 1.
    const struct
    {
        double time;
        float reveal;
        int panelTop;
        bool animating;
    } rows[] = {
        { 5000.0, 0.0f, 430, true },
        { 5140.0, 0.5f, 355, true },
        { 5280.0, 1.0f, 280, false },
        { 5400.0, 1.0f, 280, false },
    };

    for (const auto& row : rows)
    {
        fixture.tickAt (row.time);
        EXPECT_NEAR (Access::revealValue (editor), row.reveal, 1.0e-5f) << row.time;
        EXPECT_EQ (panel.getY(), row.panelTop) << row.time;
        EXPECT_EQ (Access::revealAnimating (editor), row.animating) << row.time;
        EXPECT_NEAR (panel.getRevealProgress(), row.reveal, 1.0e-5f) << row.time;
        EXPECT_FALSE (Access::distanceSlider (editor).isVisible());
    }

    // Between two parameter pages nothing slides; back to the basic page it slides down.
    panel.showPage (3);
    // Both pages use the raised panel, so the reveal is already where it has to be.
    EXPECT_FALSE (Access::revealAnimating (editor));
    panel.showPage (0);
    EXPECT_TRUE (Access::revealAnimating (editor));
    // The clock still stands at 5400 from the last row, so the slide down starts there and ends at
    // 5680. Only then does the distance slider come back.
    fixture.tickAt (5400.0 + 280.0);
    EXPECT_EQ (Access::revealValue (editor), 0.0f);
    EXPECT_EQ (panel.getY(), 430);
    EXPECT_TRUE (Access::distanceSlider (editor).isVisible());
}

TEST (VelmoraPlinkettPluginEditor, TheSettingsButtonCallsTheWindowsHandler)
{
    EditorFixture fixture;
    auto& editor = *fixture.editor;
    auto& button = Access::deviceSettingsButton (editor);
    EXPECT_FALSE (button.isVisible()) << "a plug-in host gives no callback";
    EXPECT_EQ (button.getComponentID(), "zep-device-settings");
    EXPECT_EQ (button.getName(), "Settings");

    int calls = 0;
    editor.setDeviceSettingsCallback ([&calls] { ++calls; });
    EXPECT_TRUE (button.isVisible());
    // triggerClick posts a message instead of calling the handler, so the count rises while
    // messages are pumped. The wait ends early once the call has come.
    button.triggerClick();
    zep::test::pumpMessagesUntil ([&calls] { return calls == 1; }, 1000);
    // An exact count also catches a handler that was called twice.
    EXPECT_EQ (calls, 1);

    // Setting an empty callback hides the button again at once, without a tick.
    editor.setDeviceSettingsCallback ({});
    EXPECT_FALSE (button.isVisible());
}

TEST (VelmoraPlinkettPluginEditor, TheMarkerComparesOnlyThePresetsOwnParameters)
{
    zep::test::ParameterTreeHost host;
    auto& tree = host.getTree();

    // Holds each ranged parameter with its normalised value from before any change, as a freshly
    // loaded preset would leave them.
    std::vector<VelmoraPlinkettPluginEditor::BaselineValue> baseline;

    for (auto* parameter : host.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            baseline.push_back ({ ranged, ranged->getValue() });

    // The mode decides which of the three pitch parameters counts: cents in 0, hertz in 1, crystal
    // in 2. The other two may differ without marking the preset, and in the unknown mode 7 a
    // changed crystal value does not count either. Volume, limiter and the about toggle are not
    // part of the preset.
    const struct
    {
        const char* name;
        const char* id;
        int mode;
        bool modified;
    } rows[] = {
        { "A4 in cents mode", ids::standardPitchA4Hz, 0, false },
        { "cents in cents mode", ids::standardPitchCents, 0, true },
        { "A4 in hertz mode", ids::standardPitchA4Hz, 1, true },
        { "cents in hertz mode", ids::standardPitchCents, 1, false },
        { "crystal in crystal mode", ids::standardPitchCrystalKHz, 2, true },
        { "crystal in an unknown mode", ids::standardPitchCrystalKHz, 7, false },
        { "master volume", ids::masterOutputDb, 0, false },
        { "limiter", ids::outputLimiterEnabled, 0, false },
        { "limiter threshold", ids::outputLimiterThresholdDb, 0, false },
        { "about toggle", ids::aboutSecretEnabled, 0, false },
        { "level", ids::preDacGain, 0, true },
        { "distance", ids::irDistanceMix, 0, true },
    };

    // The untouched tree must equal its baseline; otherwise the rows expecting a difference would
    // prove nothing.
    ASSERT_FALSE (VelmoraPlinkettPluginEditor::differsFromBaseline (baseline, 0));

    for (const auto& row : rows)
    {
        auto* parameter = tree.getParameter (row.id);
        const auto before = parameter->getValue();
        // Moves by a quarter of the range towards the middle or past it, so the result stays
        // within 0 to 1: 0.8 becomes 0.55 and 0.5 becomes 0.75.
        parameter->setValueNotifyingHost (before > 0.5f ? before - 0.25f : before + 0.25f);
        EXPECT_EQ (VelmoraPlinkettPluginEditor::differsFromBaseline (baseline, row.mode), row.modified) << row.name;
        // Puts the value back, so that the next row differs from the baseline in its own parameter
        // alone.
        parameter->setValueNotifyingHost (before);
    }

    EXPECT_FALSE (VelmoraPlinkettPluginEditor::differsFromBaseline ({}, 0)) << "an empty baseline";
}

TEST (VelmoraPlinkettPluginEditor, ChoosesTheFirstPresetOnceWhenNoCategoryListsTheProgram)
{
    EditorFixture fixture;
    auto& editor = *fixture.editor;
    auto& processor = fixture.processor;
    ASSERT_GT (processor.getNumPrograms(), 1);
    // Any request made while opening must be finished before the test looks for one of its own.
    zep::test::pumpMessagesUntil ([&processor] { return !processor.isProgramRequestPending(); }, 5000);
    // Taking a new serial leaves no request pending, as the assertion further down confirms after
    // the same call.
    processor.nextRequestSerial();

    const auto current = processor.getCurrentProgram();
    zep::PresetCategory category;
    zep::PresetCategoryEntry other;
    // The only listed preset is deliberately not the current program, so the editor finds no entry
    // to follow.
    other.programIndex = current == 0 ? 1 : 0;
    other.nameEn = "Other";
    category.entries.push_back (other);
    Access::categories (editor) = { category };

    // The editor may have used up its one automatic choice while it opened. The first half of the
    // check then has nothing to show and is left out.
    const auto autoBefore = Access::autoSelectedFirstProgram (editor);
    Access::syncWithProcessorProgram (editor, true);

    if (!autoBefore)
    {
        EXPECT_TRUE (Access::autoSelectedFirstProgram (editor));
        EXPECT_TRUE (processor.isProgramRequestPending());
    }

    // Drops the request from the first sync before it is carried out, so the current program stays
    // the same and the second sync meets the same situation again.
    processor.nextRequestSerial();
    ASSERT_FALSE (processor.isProgramRequestPending());
    Access::syncWithProcessorProgram (editor, true);
    EXPECT_FALSE (processor.isProgramRequestPending()) << "at most once in an editor's life";
    EXPECT_EQ (Access::followedProgram (editor), current);
}

TEST (VelmoraPlinkettPluginEditor, FollowsThePresetOfTheShippedTranslations)
{
    EditorFixture fixture;
    auto& editor = *fixture.editor;
    const auto& categories = Access::categories (editor);

    // Stops the test when the count is off, since the loop indexes the expected names and the
    // lines below read category 5 directly.
    ASSERT_EQ (categories.size(), 6u);
    const char* expected[] = { "Model X", "Model X2", "Model B", "BF-528", "GA-26100", "Other" };

    for (size_t index = 0; index < categories.size(); ++index)
    {
        EXPECT_EQ (categories[index].nameEn, expected[index]);
        EXPECT_FALSE (categories[index].entries.empty()) << expected[index];
    }

    EXPECT_EQ (categories[5].nameZh, editorText ("其他"));
    EXPECT_EQ (categories[5].nameJa, editorText ("その他"));

    const auto followed = Access::followedProgram (editor);
    EXPECT_EQ (followed, fixture.processor.getCurrentProgram());
    EXPECT_NE (Access::presetDisplayName (editor), "Unavailable");
    // A new home has no saved language, so the editor starts in English and the instrument name
    // can be compared with the English text.
    EXPECT_EQ (categories[(size_t) Access::programCategory (editor)].nameEn, Access::instrumentName (editor));
}

TEST (VelmoraPlinkettPluginEditor, KeyLightsFollowTheFeedOnTheEditorsClock)
{
    EditorFixture fixture;
    auto& editor = *fixture.editor;
    auto& feed = fixture.processor.getKeyActivityFeed();

    // Both events are queued before any tick, with times of their own. The light must follow those
    // times and not the moment the events were queued.
    feed.changeKey (60, 1u, true, 2000.0);
    feed.changeKey (60, 1u, false, 2010.0);

    // The light rises over 5 ms and falls over 20 ms: 2.5 ms after the press it is at 2.5 / 5 =
    // 0.5, and 10 ms after the release at 1 - 10 / 20 = 0.5. At 1990 the press is still ahead, so
    // the key stays dark.
    const struct
    {
        double time;
        float level;
    } rows[] = { { 1990.0, 0.0f }, { 2002.5, 0.5f }, { 2005.0, 1.0f }, { 2020.0, 0.5f }, { 2030.0, 0.0f } };

    for (const auto& row : rows)
    {
        fixture.tickAt (row.time);
        EXPECT_NEAR (Access::keyLights (editor).displayLevel[60], row.level, 1.0e-5f) << row.time;
    }
}

TEST (VelmoraPlinkettPluginEditor, RackMeterRunsOnlyForTheSoundModuleAndNotUnderTheAboutPage)
{
    EditorFixture fixture;
    auto& editor = *fixture.editor;
    auto& telemetry = fixture.processor.getVoiceTelemetry();

    // The opening artwork has no rack meter, so the editor must not ask for levels yet.
    fixture.tickAt (1000.0);
    EXPECT_FALSE (telemetry.isRackMeterWanted());

    fixture.showArtwork ("Sound Module Piano S");
    double time = 1000.0;

    // 30 ticks of 16 ms make 480 ms of full level, given anew before each tick. The smoothed value
    // climbs towards it gradually and stands near 6.244 bars at the end.
    for (int tick = 0; tick < 30; ++tick)
    {
        telemetry.setRackLevel (1.0f);
        fixture.tickAt (time += 16.0);
    }

    EXPECT_TRUE (telemetry.isRackMeterWanted());
    EXPECT_NEAR (Access::rackMeter (editor).smoothedBars, 6.244f, 0.01f);
    // The property holds whole bars, so 6.244 appears as 6.
    EXPECT_EQ ((int) editor.getProperties()["zepRackMeterBars"], 6);

    Access::showAboutPage (editor, true);
    // The first tick under the about page both withdraws the request for levels and empties the
    // meter, so no old bars are left when the page closes.
    fixture.tickAt (time += 16.0);
    EXPECT_FALSE (telemetry.isRackMeterWanted());
    EXPECT_EQ (Access::rackMeter (editor).smoothedBars, 0.0f);
    EXPECT_EQ ((int) editor.getProperties()["zepRackMeterBars"], 0);
}

TEST (VelmoraPlinkettPluginEditor, TheLcdShowsTheLevelInPercent)
{
    EditorFixture fixture;
    auto& editor = *fixture.editor;
    fixture.showArtwork ("Sound Module Piano S");

    // The gain passes through the normalised range and back, so 0.42 may come out a hair lower and
    // must still show as 42.
    const struct
    {
        float gain;
        int level;
    } rows[] = { { 0.07f, 7 }, { 0.42f, 42 }, { 1.0f, 100 }, { 0.0f, 0 } };

    for (const auto& row : rows)
    {
        fixture.setParameter (ids::preDacGain, row.gain);
        // The level property is written while painting, so it is read after a paint, and no tick
        // is needed.
        zep::test::paintComponent (editor);
        EXPECT_EQ ((int) editor.getProperties()["zepLcdLevel"], row.level) << row.gain;
    }
}

// Checks the fade formula alone, without an editor. At 0.275 the curve's input is 0.275 / 0.55 =
// 0.5, giving an alpha of 0.5. The inputs 0.8 / 0.55 and -0.1 / 0.55 fall outside 0 to 1, so the
// curve has to hold its end values there.
TEST (VelmoraPlinkettPluginEditor, TheSwitcherFadesOutOverTheFirstFiftyFivePercentOfTheReveal)
{
    const struct
    {
        float reveal, alpha;
    } rows[] = { { 0.0f, 1.0f }, { 0.275f, 0.5f }, { 0.55f, 0.0f }, { 0.8f, 0.0f }, { -0.1f, 1.0f } };

    for (const auto& row : rows)
        EXPECT_NEAR (1.0f - zep::smootherstep (row.reveal / 0.55f), row.alpha, 1.0e-5f) << row.reveal;
}

TEST (VelmoraPlinkettPluginEditor, ArtworkAndNamesFollowTheFollowedProgram)
{
    EditorFixture fixture;
    auto& editor = *fixture.editor;

    // The areas are in design units, and all are centred on x = 500. An artwork name without a
    // layout of its own gets the area in the last row.
    const struct
    {
        const char* artwork;
        juce::Rectangle<float> area;
    } rows[] = {
        { "BF-528", { 267.25f, 154.5f, 465.5f, 171.0f } },
        { "26100", { 245.0f, 144.0f, 510.0f, 188.0f } },
        { "Model B", { 260.0f, 142.0f, 480.0f, 192.0f } },
        { "Sound Module Piano S", { 230.0f, 185.5f, 540.0f, 109.0f } },
        { "Classic Rack Piano", { 193.0f, 184.0f, 614.0f, 113.0f } },
        { "Unknown", { 255.0f, 150.0f, 490.0f, 180.0f } },
    };

    for (const auto& row : rows)
    {
        fixture.showArtwork (row.artwork);
        EXPECT_EQ (Access::currentArtworkName (editor), row.artwork);
        EXPECT_EQ (Access::displayedInstrumentArea (editor), row.area) << row.artwork;
    }

    // The last row's artwork is still showing: 490 by 180 times 0.9 is 441 by 162, so the left
    // edge is 500 - 220.5 = 279.5 and the top 169 - 81 = 88.
    Access::setReveal (editor, 1.0f, false);
    EXPECT_EQ (Access::displayedInstrumentArea (editor), juce::Rectangle<float> (279.5f, 88.0f, 441.0f, 162.0f))
        << "shrunk to 90 % around (500, 169)";
    Access::setReveal (editor, 0.0f, false);

    // The preset and instrument names in the UI language, English where a text is empty.
    auto& category = Access::categories (editor).front();
    category.nameEn = "Rack";
    category.nameZh = editorText ("音源");
    category.entries.front().nameEn = "Piano";
    category.entries.front().nameJa = editorText ("ピアノ");

    const struct
    {
        zep::UiLanguage language;
        const char *preset, *instrument;
    } names[] = {
        { zep::UiLanguage::english, "Piano", "Rack" },
        { zep::UiLanguage::chinese, "Piano", "音源" },
        { zep::UiLanguage::japanese, "ピアノ", "Rack" },
    };

    for (const auto& row : names)
    {
        Access::applyUiLanguage (editor, row.language);
        EXPECT_EQ (Access::presetDisplayName (editor), editorText (row.preset));
        EXPECT_EQ (Access::instrumentName (editor), editorText (row.instrument));
    }
}

TEST (VelmoraPlinkettPluginEditor, StartsInTheSavedLanguageAndSavesEveryChoice)
{
    ScopedHome home;
    // The home is created first because this path depends on it.
    const auto file = zep::getUiLanguageSettingFile();
    ASSERT_TRUE (file.getFullPathName().endsWith ("/.config/ORBELIN Tonmere/Velmora Plinkett/ui-settings.json"));
    file.getParentDirectory().createDirectory();
    // The extra key must survive a save: choosing a language rewrites its own value and keeps the
    // rest of the file.
    file.replaceWithText ("{\"language\": \"ja\", \"other\": 5}");

    VelmoraPlinkettAudioProcessor processor;
    auto editor = std::make_unique<VelmoraPlinkettPluginEditor> (processor);
    // The index follows the order English, Chinese, Japanese, so the saved "ja" is 2.
    EXPECT_EQ (editor->getUiLanguage(), 2);
    // The framework's own widgets (the audio/MIDI dialog) follow the language too.
    EXPECT_EQ (TRANS ("Sample rate:"), editorText ("サンプルレート："));

    editor->setUiLanguage (zep::UiLanguage::chinese);
    EXPECT_EQ (editor->getUiLanguage(), 1);
    // The file is written at once, not on closing. The comparison is exact and includes the line
    // ends that the JSON writer uses.
    EXPECT_EQ (file.loadFileAsString(), "{\r\n  \"language\": \"zh-CN\",\r\n  \"other\": 5\r\n}");
    EXPECT_EQ (TRANS ("Sample rate:"), editorText ("采样率："));

    // Closes the old editor before opening another, so the language of the new one can only come
    // from the file.
    editor.reset();
    editor = std::make_unique<VelmoraPlinkettPluginEditor> (processor);
    EXPECT_EQ (editor->getUiLanguage(), 1);

    editor->setUiLanguage (zep::UiLanguage::english);
    // English needs no translation, so TRANS gives back its key. The table behind TRANS is shared
    // by the whole process, not kept per editor.
    EXPECT_EQ (TRANS ("Sample rate:"), "Sample rate:");
}

TEST (VelmoraPlinkettPluginEditor, ClosingStopsABrowserSongButNotAnAboutPageSong)
{
    const struct
    {
        const char* name;
        bool fromAboutPage;
        bool keepsPlaying;
    } rows[] = { { "browser song", false, false }, { "about-page song", true, true } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EditorFixture fixture;
        // The request belongs to the processor, so it can still be read after the editor is gone.
        auto& request = fixture.processor.getDemoSongRequest();
        const auto numSongs = (int) fixture.processor.getDemoSongs().size();
        ASSERT_GT (numSongs, 0);

        if (row.fromAboutPage)
            request.playFromAboutPage (0, numSongs);
        else
            request.playFromPreview (0, numSongs);

        // An about-page song must leave the whole word as it was. For a browser song only the low
        // bits have to be zero, and the other bits may change.
        const auto before = request.getWord();
        fixture.editor.reset();

        if (row.keepsPlaying)
            EXPECT_EQ (request.getWord(), before);
        else
            EXPECT_EQ (request.getWord() & zep::DemoSongRequest::lowBitsMask, 0u);
    }
}

TEST (VelmoraPlinkettPluginEditor, ClosingUnderTheAboutPageTurnsTheHiddenToggleOff)
{
    EditorFixture fixture;
    // The toggle is turned on first, then the about page is opened; the tick publishes the visible
    // state that the next check reads.
    fixture.setParameter (ids::aboutSecretEnabled, 1.0f);
    Access::showAboutPage (*fixture.editor, true);
    fixture.tickAt (1016.0);
    EXPECT_TRUE ((bool) fixture.editor->getProperties()["zepAboutSecretVisible"]);

    fixture.editor.reset();
    // The processor keeps its parameters after the editor closes, so without this reset the toggle
    // would still be on for the next editor.
    EXPECT_EQ (fixture.processor.getParameterTree().getParameter (ids::aboutSecretEnabled)->getValue(), 0.0f);
}

TEST (VelmoraPlinkettPluginEditor, AfterClosingNothingTakesPeaksKeyEventsOrRackLevels)
{
    EditorFixture fixture;
    fixture.showArtwork ("Sound Module Piano S");
    fixture.tickAt (1016.0);
    auto& telemetry = fixture.processor.getVoiceTelemetry();
    auto& feed = fixture.processor.getKeyActivityFeed();
    // Makes sure the meter was running, so that the false after closing is an effect of closing.
    ASSERT_TRUE (telemetry.isRackMeterWanted());

    fixture.editor.reset();
    EXPECT_FALSE (telemetry.isRackMeterWanted());

    // Uses the real clock, and the pumping below gives anything still running real time in which
    // to take the values.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    telemetry.raisePeaks (0.5f, 0.25f);
    feed.changeKey (64, 1u, true, now);
    zep::test::pumpMessagesFor (200);

    // Finding both peaks and the key event still there shows that nobody took them in the
    // meantime.
    EXPECT_EQ (telemetry.takePeak (0), 0.5f);
    EXPECT_EQ (telemetry.takePeak (1), 0.25f);
    zep::KeyActivityFeed::Event event;
    // The limit lies a second past the event's time, so the event is due and would be missing only
    // if something had taken it.
    EXPECT_TRUE (feed.takeEventUpTo (now + 1000.0, event));
    EXPECT_EQ (event.note, 64);
}

TEST (VelmoraPlinkettPluginEditor, ClosingRestoresAnUnconfirmedBrowserChoice)
{
    EditorFixture fixture;
    auto& processor = fixture.processor;
    // The first program loads before the edit: a save carries out a program that still waits, and
    // that program would replace the edit.
    ASSERT_TRUE (zep::test::pumpMessagesUntil ([&processor] { return !processor.isProgramRequestPending(); }, 5000));
    fixture.setParameter (ids::preDacGain, 0.3f);
    juce::MemoryBlock snapshot;
    processor.getStateInformation (snapshot);

    auto* gain = processor.getParameterTree().getParameter (ids::preDacGain);
    // Restoring finishes through the message loop, so this polls up to a limit. The small
    // tolerance covers the way through the normalised range.
    const auto restoredTo = [gain] (float value)
    {
        return zep::test::pumpMessagesUntil (
            [gain, value] { return std::abs (gain->convertFrom0to1 (gain->getValue()) - value) < 1.0e-4f; }, 3000);
    };

    // Moves away from 0.3 before restoring, so the wait cannot succeed on the old value. This
    // trial run shows that the processor restores at all; if it does not, the test is skipped.
    fixture.setParameter (ids::preDacGain, 0.5f);
    processor.setStateInformation (snapshot.getData(), (int) snapshot.getSize());

    if (!restoredTo (0.3f))
        GTEST_SKIP() << "the processor restores no host state yet";

    // The edit stands for a preset tried in the browser, and the snapshot for the state to go back
    // to when the choice was never confirmed.
    fixture.setParameter (ids::preDacGain, 0.9f);
    Access::setUnconfirmedBrowserChoice (*fixture.editor, snapshot, 1);
    fixture.editor.reset();
    EXPECT_TRUE (restoredTo (0.3f));
}

//==============================================================================
TEST (VelmoraPlinkettPluginEditorPicture, MainPageInThreeLanguages)
{
    // No tick runs and the clock stands still, so no animation moves between the three pictures.
    EditorFixture fixture;
    auto& editor = *fixture.editor;

    const struct
    {
        zep::UiLanguage language;
        const char* name;
    } rows[] = {
        { zep::UiLanguage::english, "EditorMainPage_en" },
        { zep::UiLanguage::chinese, "EditorMainPage_zh" },
        { zep::UiLanguage::japanese, "EditorMainPage_ja" },
    };

    for (const auto& row : rows)
    {
        Access::applyUiLanguage (editor, row.language);
        EXPECT_TRUE (zep::test::matchesReferencePicture (zep::test::paintComponent (editor), row.name));
    }
}

TEST (VelmoraPlinkettPluginEditorPicture, SoundModuleWithMeterLcdAndPointer)
{
    EditorFixture fixture;
    auto& editor = *fixture.editor;
    fixture.showArtwork ("Sound Module Piano S");
    fixture.setParameter (ids::preDacGain, 0.42f);
    fixture.setParameter (ids::masterOutputDb, 6.0f);
    // The bars are written straight into the meter, and no tick follows: a tick would work them
    // out again from the telemetry and change the picture.
    Access::rackMeter (editor).smoothedBars = 3.9f;
    Access::rackMeter (editor).peakBars = 6.2f;

    EXPECT_TRUE (zep::test::matchesReferencePicture (zep::test::paintComponent (editor), "EditorSoundModule"));
}

// One thread renders audio without a break while this one opens, ticks, paints and closes editors
// on the same processor. It is a stress test: what counts is that it gets through, with blocks
// rendered and no meter request left behind.
TEST (VelmoraPlinkettPluginEditor, OpensAndClosesFiftyTimesWhileTheAudioThreadRenders)
{
    ScopedHome home;
    VelmoraPlinkettAudioProcessor processor;
    processor.setPlayConfigDetails (0, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running{ true };
    std::atomic<int> blocks{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            auto note = 48;

            while (running.load())
            {
                midi.clear();
                // Each block starts a note and ends it halfway, at sample 128 of 256. The notes
                // run from 48 to 72 and start over, so key events and peaks keep coming.
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 128);
                note = note == 72 ? 48 : note + 1;
                buffer.clear();
                // A host holds this lock around its audio callback, and the thread does the same
                // so the processor can keep its own changes out of a block.
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
                ++blocks;
            }
        });

    // Read and moved on this thread alone; the audio thread never touches it.
    double now = 1000.0;

    for (int cycle = 0; cycle < 50; ++cycle)
    {
        auto editor = std::make_unique<VelmoraPlinkettPluginEditor> (processor, [&now] { return now; });

        for (int tick = 0; tick < 3; ++tick)
        {
            now += 16.0;
            Access::tick (*editor);
        }

        // Even cycles close during a slide, odd ones just after a program request: cycle 1 asks
        // for program 0, cycle 3 for program 1. The lower limit of 1 avoids a division by zero
        // when there are no programs.
        if (cycle % 2 == 0)
            Access::setReveal (*editor, 0.4f, true); // closed in the middle of a slide
        else
            processor.setCurrentProgram ((cycle / 2) % juce::jmax (1, processor.getNumPrograms())); // request pending

        zep::test::paintComponent (*editor, 0.5f);
        editor.reset();
        // Delivers messages that the editor or the request left in the queue, now that the editor
        // is gone.
        zep::test::pumpMessagesFor (1);
    }

    // The thread must have ended before the resources are released and the processor is destroyed.
    // The checks before this use no assertion that returns early, since destroying a thread that
    // was not joined ends the program.
    running = false;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_FALSE (processor.getVoiceTelemetry().isRackMeterWanted());
    processor.releaseResources();
}
