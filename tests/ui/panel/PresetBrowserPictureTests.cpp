/*
 * Puts the preset browser into a chosen state, paints it over a light page and compares the result
 * with a reference picture, in most tests once per UI language. The fixture's paint() does the
 * shared work: it sets the language and size, opens the browser on a program, lets a test adjust
 * it, then moves the mouse and draws. State that paint() does not set, such as the modified
 * marker, the playback state and auditionAvailable, has to be set by the test first. Exact pixel
 * and hover checks beside the pictures tie the drawing and the hit areas to known positions.
 */
#include "ui/panel/PresetBrowserComponent.h"

#include "fixtures/PresetBrowserFixtures.h"
#include "support/ReferencePictures.h"
#include "support/SyntheticInput.h"
#include "ui/foundation/UiLanguage.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace zep::test;
using Browser = zep::PresetBrowserComponent;

const juce::Colour accent{ 0xffee514c };

/** The browser over a light page, so the dimming shows, in one state. */
class PresetBrowserPictureTest : public ::testing::Test
{
protected:
    zep::ZepLookAndFeel lookAndFeel;
    juce::Component page;
    // The callback set in SetUp reads this flag when it is called, so a test can change it at any
    // time before painting.
    bool auditionAvailable = false;
    // Both callbacks return constants, so nothing derived from them varies between runs. The point
    // lies outside the page, and the hover comes from the mouse event that paint() sends.
    Browser browser{ lookAndFeel, [] { return 0.0; }, [] { return juce::Point<float> (-100.0f, -100.0f); } };

    void SetUp() override
    {
        browser.isAuditionable = [this] (int program) { return auditionAvailable && program >= 0; };
        browser.setCategories (makeBrowserCategories());
    }

    // Detaches the browser while both it and the page still exist.
    void TearDown() override { page.removeAllChildren(); }

    /** Opens the browser on a program in a language, hovers a point (design units) and paints the
        page with the browser over it at a size. */
    juce::Image paint (int program,
                       zep::UiLanguage language,
                       juce::Point<float> hover,
                       int width = 1000,
                       int height = 660,
                       const std::function<void()>& afterOpening = {})
    {
        lookAndFeel.language = (int) language;
        page.setBounds (0, 0, width, height);
        browser.setBounds (page.getLocalBounds());
        // The page only serves as parent. Its background is filled by hand below, and the browser
        // is painted on its own.
        page.addChildComponent (browser);
        browser.setSelection (program, 0);
        // Runs after setSelection so that a test can move the picked row away from the program
        // just opened, and before the hover so that the mouse meets the final state.
        if (afterOpening)
            afterOpening();

        // Converts from the 1000 x 660 design to the real size: at 500 x 330 both factors are 0.5,
        // so a hover at (50, 600) is sent as (25, 300).
        const auto scale = juce::Point<float> ((float) width / 1000.0f, (float) height / 660.0f);
        browser.mouseMove (input::mouseEvent (browser, { hover.x * scale.x, hover.y * scale.y }));

        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        // An opaque fill has to come first, because the browser's translucent parts blend with
        // whatever lies beneath them.
        g.fillAll (juce::Colour (0xffd8d2c4));
        g.drawImageAt (paintComponent (browser), 0, 0);
        return image;
    }

    static const char* suffix (zep::UiLanguage language) { return zep::uiLanguageCode ((int) language); }
};

const zep::UiLanguage languages[] = { zep::UiLanguage::english, zep::UiLanguage::chinese, zep::UiLanguage::japanese };
const juce::Point<float> nowhere{ 50.0f, 600.0f };

TEST_F (PresetBrowserPictureTest, SelectionMarkersAndAnInactiveAudition)
{
    for (const auto language : languages)
    {
        // Program 1 is current (its dot shows); the linked preset is picked, with a tab hovered.
        const auto image = paint (1, language, { 185.0f, 251.0f }, 1000, 660, [this] { browser.selectRow (4); });

        // The sum gives y = 190, the same bar that OtherSizesScaleTheDesign samples at (107.5,
        // 190).
        EXPECT_EQ (image.getPixelAt (107, 98 + 62 + 30), accent); // the shown tab's bar
        // Rows are 51 apart from y = 99, and 24 reaches about the middle of one. Row 3, counted
        // from 0, gives 153 + 99 + 24 = 276.
        EXPECT_EQ (image.getPixelAt (287, 3 * 51 + 99 + 24), accent); // the current program's dot
        EXPECT_TRUE (matchesReferencePicture (image, juce::String ("PresetBrowser-selection-") + suffix (language)));
    }
}

TEST_F (PresetBrowserPictureTest, ModifiedMarkerAndAnActiveAuditionWithAHoveredRow)
{
    auditionAvailable = true;
    for (const auto language : languages)
    {
        browser.setModifiedMarker (true);
        const auto image = paint (2, language, { 400.0f, 5.0f * 51.0f + 99.0f + 24.0f });
        // The hover's y is 255 + 99 + 24 = 378, which falls in row 5 counted from 0.
        EXPECT_EQ (browser.getHover(), (Browser::Hit{ Browser::presetRow, 5 }));
        EXPECT_TRUE (matchesReferencePicture (image, juce::String ("PresetBrowser-modified-") + suffix (language)));
    }
}

TEST_F (PresetBrowserPictureTest, BusyAuditionAtAQuarterWithCancelHovered)
{
    auditionAvailable = true;
    for (const auto language : languages)
    {
        browser.setDemoPlaybackState (true, 0.25f);
        const auto image = paint (13, language, { 651.0f, 515.0f });
        EXPECT_EQ (image.getPixelAt (575, 515), accent); // the stop square
        EXPECT_TRUE (matchesReferencePicture (image, juce::String ("PresetBrowser-busy-") + suffix (language)));
        // The same browser serves the next language, so the playback state is put back to idle
        // between passes.
        browser.setDemoPlaybackState (false, 0.0f);
    }
}

TEST_F (PresetBrowserPictureTest, HoveredLink)
{
    for (const auto language : languages)
    {
        // This first painting lays out the description so that the link areas exist for this
        // language. Its picture is dropped.
        paint (2, language, nowhere);
        ASSERT_FALSE (browser.getLinkAreas().empty());
        // At the default 1000 x 660 the scale is 1, so a link's centre in browser coordinates can
        // be passed directly as a design point.
        const auto image = paint (2, language, browser.getLinkAreas().front().getCentre());
        EXPECT_EQ (browser.getHover().zone, Browser::descriptionLink);
        EXPECT_TRUE (matchesReferencePicture (image, juce::String ("PresetBrowser-link-") + suffix (language)));
    }
}

TEST_F (PresetBrowserPictureTest, ChineseAndJapaneseParagraphsWrapBetweenCharacters)
{
    for (const auto language : { zep::UiLanguage::chinese, zep::UiLanguage::japanese })
    {
        const auto image = paint (4, language, nowhere);
        // Three lines show that the paragraph really wrapped; a picture alone would not say why it
        // differs.
        EXPECT_GE (browser.getDescriptionLayout().getNumLines(), 3);
        EXPECT_TRUE (matchesReferencePicture (image, juce::String ("PresetBrowser-wrapped-") + suffix (language)));
    }
}

TEST_F (PresetBrowserPictureTest, HoveredControls)
{
    auditionAvailable = true;
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        int zone;
    };

    const Case cases[] = {
        { "confirm", { 793.0f, 515.0f }, Browser::confirmButton },
        { "save", { 815.0f, 115.0f }, Browser::saveIcon },
        { "open", { 857.0f, 115.0f }, Browser::openIcon },
        { "audition", { 575.0f, 515.0f }, Browser::auditionControl },
    };

    for (const auto& c : cases)
    {
        // Program 0 is the lowest number that isAuditionable accepts, so the audition control can
        // be hovered here too.
        const auto image = paint (0, zep::UiLanguage::english, c.at);
        EXPECT_EQ (browser.getHover().zone, c.zone) << c.name;
        EXPECT_TRUE (matchesReferencePicture (image, juce::String ("PresetBrowser-hover-") + c.name + "-en"));
    }
}

TEST_F (PresetBrowserPictureTest, OtherSizesScaleTheDesign)
{
    struct Case
    {
        int width, height;
    };

    // Both sizes keep the 1000:660 ratio, so one factor taken from the width serves x and y. The
    // bar is sampled at (53, 95) for 500 and at (215, 380) for 2000.
    for (const auto size : { Case{ 500, 330 }, Case{ 2000, 1320 } })
    {
        const auto image = paint (4, zep::UiLanguage::english, nowhere, size.width, size.height);
        const auto scale = (float) size.width / 1000.0f;
        EXPECT_EQ (image.getPixelAt ((int) (107.5f * scale), (int) (190.0f * scale)), accent); // the shown tab's bar
        EXPECT_TRUE (matchesReferencePicture (
            image, "PresetBrowser-size-" + juce::String (size.width) + "x" + juce::String (size.height) + "-en"));
    }
}
} // namespace
