/*
 * Paints the whole control panel, and one navigation button by itself, and compares the results
 * with reference pictures in three languages. The fixture builds a panel from fixed data with a
 * clock that stands still. Its show() brings a page and section to a finished, refreshed state, so
 * one panel can serve a series of pictures. The cross-fade test leaves out show() because it needs
 * a reveal that is still under way.
 */
#include "ui/panel/ProductControlPanel.h"

#include "fixtures/ParameterTreeHost.h"
#include "support/ReferencePictures.h"
#include "ui/foundation/UiLanguage.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/NavigationButton.h"
#include "ui/panel/ParameterPage.h"

#include <gtest/gtest.h>

namespace
{
using namespace zep::test;

/** The panel 1000 pixels wide in each UI language, pictured as the editor shows it: 230 pixels
    tall on the basic page, 380 on a parameter page. */
class PanelPictureTest : public ::testing::TestWithParam<int>
{
protected:
    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    zep::VoiceTelemetry telemetry;
    std::unique_ptr<zep::ProductControlPanel> panel;

    void SetUp() override
    {
        // Set before the panel is built, so that its controls are created with the language
        // already in place.
        lookAndFeel.language = GetParam();
        // Two fixed pairs keep whatever the panel draws from this list the same in each run.
        panel = std::make_unique<zep::ProductControlPanel> (
            host.getTree(),
            lookAndFeel,
            telemetry,
            [] {
                return std::vector<zep::SpeakerIrPair>{ { "Model X", 1, 2 }, { "Model B", 3, 4 } };
            });
        panel->setClock ([] { return 0.0; });
        panel->setSize (1000, 380);
    }

    // The panel was given the tree, the look and feel and the telemetry, so it goes while they
    // still exist.
    void TearDown() override { panel.reset(); }

    juce::String named (const juce::String& picture) const
    {
        return "panel-" + picture + "-" + zep::uiLanguageCode (GetParam());
    }

    zep::ProductControlPanel::ParameterPage& page (int index)
    {
        return dynamic_cast<zep::ProductControlPanel::ParameterPage&> (panel->getPage (index));
    }

    void show (int pageIndex, int section)
    {
        panel->showPage (pageIndex);
        // Moving between the basic page and a parameter page starts from a snapshot. Full progress
        // ends that reveal, so nothing of the page just left remains in the picture.
        panel->setRevealProgress (1.0f);
        panel->setSize (1000, pageIndex == 0 ? 230 : 380);

        // Page 0 has no sections and is not cast to a ParameterPage; its shot passes 0 as a
        // filler.
        if (pageIndex > 0)
            page (pageIndex).selectSection (section);

        // No timer tick happens in these tests, so values set on the host reach the controls
        // through this call. It follows the section choice so that the section pictured is up to
        // date.
        panel->getPage (pageIndex).refreshFromParameters();
    }
};
} // namespace

TEST_P (PanelPictureTest, EveryPageAndSection)
{
    const struct
    {
        int page, section;
        const char* name;
    } shots[] = {
        { 0, 0, "basic" },           { 1, 0, "amp-envelope" },    { 1, 1, "amp-voice" },
        { 2, 0, "filter-response" }, { 2, 1, "filter-envelope" }, { 3, 0, "lfo" },
        { 4, 0, "fx-reverb" },       { 4, 1, "fx-source-dac" },   { 4, 2, "fx-saturation" },
    };

    for (const auto& shot : shots)
    {
        show (shot.page, shot.section);
        EXPECT_TRUE (matchesReferencePicture (paintComponent (*panel), named (shot.name)));
    }
}

TEST_P (PanelPictureTest, GreyedRows)
{
    // Parameters are changed before show(), whose refresh turns them into greyed rows.
    host.setValue ("envelopeDecayKneeEnabled", 0.0f);
    host.setValue ("envelopeReleaseTiming", 2.0f);
    show (1, 0);
    EXPECT_TRUE (matchesReferencePicture (paintComponent (*panel), named ("amp-envelope-greyed")));

    host.setValue ("reducerMode", 1.0f);
    show (4, 1);
    const auto picture = paintComponent (*panel);
    EXPECT_TRUE (matchesReferencePicture (picture, named ("fx-source-dac-greyed")));

    // The disabled "Filtered hold" keeps a full-alpha dot: only its label turns secondary grey.
    const auto& hold = *page (4).findRow ("dacFilteredHold")->control;
    EXPECT_FALSE (hold.isEnabled());
    EXPECT_FLOAT_EQ (hold.getAlpha(), 1.0f);
}

TEST_P (PanelPictureTest, NavigationButtonStates)
{
    auto& button = panel->getNavigationButton (1);
    // Replaces the size from the panel's layout, so that four buttons fill the 800 pixel strip
    // exactly.
    button.setSize (200, 30);
    juce::Image picture (juce::Image::ARGB, 800, 30, true);

    const struct
    {
        bool on, highlighted, down;
    } states[] = { { false, false, false }, { false, true, false }, { false, true, true }, { true, false, false } };

    for (int i = 0; i < 4; ++i)
    {
        // A new Graphics in each pass starts again at the picture's corner, so the offsets 0, 200,
        // 400 and 600 do not add up. The clip keeps a button out of its neighbour's cell.
        juce::Graphics g (picture);
        g.setOrigin ({ 200 * i, 0 });
        g.reduceClipRegion (0, 0, 200, 30);
        // Without a notification the toggle changes how the button looks and does not act as a
        // click that could switch pages.
        button.setToggleState (states[i].on, juce::dontSendNotification);
        button.paintButton (g, states[i].highlighted, states[i].down);
    }

    EXPECT_TRUE (matchesReferencePicture (picture, named ("navigation-normal-hovered-down-on")));
}

TEST_P (PanelPictureTest, CrossFadeHalfway)
{
    // 305 is midway between the 230 of the basic page and the 380 of a parameter page, matching
    // the progress of 0.5 below.
    panel->setSize (1000, 305);
    // Leaves the basic page, which takes the snapshot that the new page fades over. Progress is
    // set afterwards because it applies to this reveal.
    panel->showPage (1);
    panel->setRevealProgress (0.0f);
    panel->setRevealProgress (0.5f);
    EXPECT_TRUE (matchesReferencePicture (paintComponent (*panel), named ("crossfade-half")));
}

// The values are language indices, passed to the look and feel and to uiLanguageCode.
INSTANTIATE_TEST_SUITE_P (Languages, PanelPictureTest, ::testing::Values (0, 1, 2));
