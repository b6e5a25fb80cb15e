/*
 * Drives the editor's about page by handing presses and releases straight to its handlers through
 * a test access class. Link positions come from the page's laid-out text blocks, so the clicks
 * follow the layout in the current language; the logos and the close cross are hit at fixed
 * points. Opened urls land in a string list, which the tests compare with what a click should have
 * opened. The demo link is followed through the processor's song request word, and the hidden
 * toggle through its parameter. The last test compares painted pages with reference pictures.
 */
#include "engine/ParameterIds.h"
#include "fixtures/EditorTestAccess.h"
#include "support/MessageLoop.h"
#include "support/ReferencePictures.h"
#include "support/SyntheticInput.h"

#include <gtest/gtest.h>

namespace
{
using Access = VelmoraPlinkettPluginEditorTestAccess;
namespace ids = zep::ParameterIds;
namespace input = zep::test::input;

// Both urls are compared as exact strings with the page's link areas and with what the launcher
// received, so they must match the page's own spelling.
const juce::String supportUrl = "https://example.com/orbelin/support/";
const juce::String makerUrl = "https://example.com/orbelin/";

/** A processor and its editor with the about page open; link openings are recorded, not made. */
struct AboutPage
{
    explicit AboutPage (zep::UiLanguage language = zep::UiLanguage::english)
    {
        // The clock stands still at 1000.0, so nothing the editor times by it moves on during a
        // test.
        editor = std::make_unique<VelmoraPlinkettPluginEditor> (processor, [] { return 1000.0; });
        Access::applyUiLanguage (*editor, language);
        // The launcher is replaced before the page is shown, so no click in a test can reach the
        // real one. It captures this, which is why the destructor has to clear it.
        Access::setAboutUrlLauncher (*editor, [this] (const juce::String& url) { opened.add (url); });
        Access::setAboutPageShown (*editor, true);
    }

    ~AboutPage()
    {
        // The launcher points into this object, so it goes first. Resetting the editor by hand
        // then destroys it while opened and processor are still alive; by member order alone,
        // opened would be destroyed before the editor.
        Access::setAboutUrlLauncher (*editor, {});
        editor.reset();
    }

    void press (juce::Point<float> p, juce::ModifierKeys modifiers = input::left)
    {
        Access::aboutPress (*editor, input::mouseEvent (*editor, p, modifiers), p);
    }

    void release (juce::Point<float> p) { Access::aboutRelease (*editor, p); }

    void click (juce::Point<float> p, juce::Point<float> releaseAt)
    {
        press (p);
        release (releaseAt);
    }

    /** The first area of a link's url, laid out in the current language. */
    juce::Rectangle<float> areaOf (const juce::String& url) const
    {
        for (const auto& block : Access::aboutBlocks (*editor))
            for (const auto& area : block.linkAreas)
                if (area.url == url)
                    return area.area;

        // The failure is recorded but the test runs on, with an empty rectangle whose centre is
        // (0, 0).
        ADD_FAILURE() << "no area for " << url;
        return {};
    }

    // getValue returns the normalised value, so the toggle reads as 0 or 1.
    float secret() { return processor.getParameterTree().getParameter (ids::aboutSecretEnabled)->getValue(); }

    VelmoraPlinkettAudioProcessor processor;
    std::unique_ptr<VelmoraPlinkettPluginEditor> editor;
    juce::StringArray opened;
};

juce::Point<float> versionPoint (AboutPage& page) { return Access::aboutVersionBounds (*page.editor).getCentre(); }
} // namespace

TEST (AboutPage, TheSeventhVersionClickTurnsTheHiddenToggleOn)
{
    AboutPage page;
    const auto p = versionPoint (page);
    ASSERT_FALSE (Access::aboutVersionBounds (*page.editor).isEmpty());

    // The release lies about 3.6 units from the press, under the limit of six, so these clicks
    // count in spite of the movement.
    for (int click = 1; click <= 6; ++click)
        page.click (p, p + juce::Point<float> (3.0f, 2.0f));

    EXPECT_EQ (page.secret(), 0.0f);
    EXPECT_FALSE (Access::aboutSecretVisible (*page.editor));

    // One more click makes seven. The six before it left both the parameter and the toggle's
    // visibility unchanged.
    page.click (p, p);
    EXPECT_EQ (page.secret(), 1.0f);
    EXPECT_TRUE (Access::aboutSecretVisible (*page.editor));

    // A version click neither opens a link nor closes the page.
    EXPECT_TRUE (page.opened.isEmpty());
    EXPECT_TRUE (Access::aboutPageShown (*page.editor));

    // Closing turns it off; reopening starts the count again.
    Access::setAboutPageShown (*page.editor, false);
    EXPECT_EQ (page.secret(), 0.0f);
    EXPECT_FALSE (Access::aboutSecretVisible (*page.editor));

    Access::setAboutPageShown (*page.editor, true);
    // The zero shows that the count does not survive closing. If it did, one of the six clicks
    // below could switch the toggle on again.
    EXPECT_EQ (Access::versionClickCount (*page.editor), 0);
    for (int click = 1; click <= 6; ++click)
        page.click (p, p);
    EXPECT_EQ (page.secret(), 0.0f);
}

TEST (AboutPage, VersionPressesThatMoveOrLeaveTheLineDoNotCount)
{
    AboutPage page;
    const auto bounds = Access::aboutVersionBounds (*page.editor);
    const auto p = bounds.getCentre();

    page.click (p, p + juce::Point<float> (6.0f, 0.0f)); // 6 units: not a click
    page.click (p, { p.x, bounds.getBottom() + 1.0f }); // released off the line
    // release passes no button, so it is the press that decides that a right click does not count.
    page.press (p, input::right);
    page.release (p);

    EXPECT_EQ (Access::versionClickCount (*page.editor), 0);
}

TEST (AboutPage, ALinkOpensOnlyWhenPressAndReleaseHitItWithinSixUnits)
{
    // The limit is strict: a movement of 5 units still opens the link, one of exactly 6 does not.
    const struct
    {
        const char* name;
        juce::Point<float> releaseOffset;
        bool onOtherLink;
        bool rightButton;
        bool opens;
    } rows[] = {
        { "still", { 0, 0 }, false, false, true },
        { "moved 5 units", { 5, 0 }, false, false, true },
        { "moved 6 units", { 6, 0 }, false, false, false },
        { "moved 9 units", { 9, 0 }, false, false, false },
        { "released on another link", { 0, 0 }, true, false, false },
        { "right button", { 0, 0 }, false, true, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        AboutPage page;
        const auto area = page.areaOf (supportUrl);
        // With the press 3 units inside the left edge, the largest offset of 9 ends 12 units in. A
        // width over 20 keeps those releases on the link, so the rows that must not open it fail
        // by distance and not by leaving its area.
        ASSERT_GT (area.getWidth(), 20.0f);
        const auto pressAt = juce::Point<float> (area.getX() + 3.0f, area.getCentreY());

        page.press (pressAt, row.rightButton ? input::right : input::left);
        const auto releaseAt =
            row.onOtherLink ? page.areaOf ("https://example.org/credits/1").getCentre() : pressAt + row.releaseOffset;
        page.release (releaseAt);

        EXPECT_EQ (page.opened, row.opens ? juce::StringArray (supportUrl) : juce::StringArray());
        // The remembered press is dropped after a refused release too, so it cannot pair with a
        // later one.
        EXPECT_TRUE (Access::pressedAboutLink (*page.editor).isEmpty());
        EXPECT_TRUE (Access::aboutPageShown (*page.editor));
    }
}

TEST (AboutPage, LogosOpenTheirPagesAndTheCloseCrossClosesThePage)
{
    AboutPage page;
    const juce::Point<float> makerLogo (264.0f, 566.0f);
    // Checked before the click, so a logo that has moved shows up here and is not mistaken for a
    // click that failed.
    EXPECT_EQ (Access::findAboutLinkAt (*page.editor, makerLogo), makerUrl);
    page.click (makerLogo, makerLogo);
    EXPECT_EQ (page.opened, juce::StringArray (makerUrl));

    const juce::Point<float> cross (967.0f, 29.0f);
    page.click (cross, cross);
    EXPECT_FALSE (Access::aboutPageShown (*page.editor));
    // Still the one url from the logo: the click on the cross closed the page and opened nothing.
    // The closed page then reports no link at the logo's point either.
    EXPECT_EQ (page.opened.size(), 1);
    EXPECT_TRUE (Access::findAboutLinkAt (*page.editor, makerLogo).isEmpty());
}

TEST (AboutPage, TheDemoLinkClosesThePageAndPlaysPausesAndResumesTheSong)
{
    AboutPage page;
    auto& request = page.processor.getDemoSongRequest();
    // Song numbers start at 1. An index of -1 would wrap to 0 here and stop the test at the
    // assertion.
    const auto song = (std::uint64_t) page.processor.getAboutPageSongIndex() + 1;
    ASSERT_GT (song, 0u);

    // The rows are one sequence on the same request word: the second press pauses because the
    // first one started the song, and the third resumes because the second paused it. Their order
    // matters.
    const struct
    {
        const char* name;
        std::uint64_t lowBits;
    } presses[] = {
        { "plays", song | zep::DemoSongRequest::protectedBit },
        { "pauses", zep::DemoSongRequest::pauseBits },
        { "resumes", zep::DemoSongRequest::resumeBits },
    };

    for (const auto& press : presses)
    {
        SCOPED_TRACE (press.name);
        // The demo link closed the page in the round before, so it is opened again and the link's
        // area looked up afresh.
        Access::setAboutPageShown (*page.editor, true);
        const auto demo = page.areaOf ("zep:demo").getCentre();
        page.click (demo, demo);

        EXPECT_FALSE (Access::aboutPageShown (*page.editor));
        // Only the low byte is compared, because the bits above the command change from one write
        // to the next.
        EXPECT_EQ (request.getWord() & 0xff, press.lowBits);
    }

    EXPECT_TRUE (page.opened.isEmpty());
}

TEST (AboutPage, OpeningOverAnUnconfirmedBrowserPickRestoresTheStateBefore)
{
    AboutPage page;
    Access::setAboutPageShown (*page.editor, false);

    // The first program loads before the values are read: a save carries out a program that still
    // waits, and the value read here would be the one it replaces.
    ASSERT_TRUE (zep::test::pumpMessagesUntil ([&page] { return !page.processor.isProgramRequestPending(); }, 5000));

    auto* cutoff = page.processor.getParameterTree().getParameter (ids::filterCutoffHz);
    ASSERT_NE (cutoff, nullptr);
    const auto before = cutoff->getValue();
    juce::MemoryBlock snapshot;
    page.processor.getStateInformation (snapshot);

    // The new value is at least 0.4 away from the old one: 0.5 goes to 0.9, and 0.51 goes to 0.1.
    // A restore that did not happen therefore cannot pass the tolerance below.
    cutoff->setValueNotifyingHost (before > 0.5f ? 0.1f : 0.9f);
    // Sets up a pick of program 1 that waits for confirmation, with the snapshot to return to,
    // without going through the browser.
    Access::setUnconfirmedBrowserChoice (*page.editor, snapshot, 1);

    // Showing the page has to act like a cancel: the parameter returns to the snapshot's value and
    // the browser is hidden.
    Access::setAboutPageShown (*page.editor, true);

    EXPECT_NEAR (cutoff->getValue(), before, 1e-6f);
    EXPECT_FALSE (Access::presetBrowser (*page.editor).isVisible());
}

TEST (AboutPage, HoverFollowsThePointerOverLinksAndLogos)
{
    AboutPage page;
    const auto support = page.areaOf (supportUrl).getCentre();

    EXPECT_TRUE (Access::updateAboutLinkHover (*page.editor, support));
    EXPECT_EQ (Access::hoveredAboutLink (*page.editor), supportUrl);
    // The update reports whether the hovered link changed, not whether there is one. One unit
    // further on the same link gives false, while moving off to empty space below gives true.
    EXPECT_FALSE (Access::updateAboutLinkHover (*page.editor, support + juce::Point<float> (1.0f, 0.0f)));

    EXPECT_TRUE (Access::updateAboutLinkHover (*page.editor, { 200.0f, 400.0f }));
    EXPECT_TRUE (Access::hoveredAboutLink (*page.editor).isEmpty());
}

TEST (AboutPage, ALanguageChosenOnThePageLaysItOutAgainAtOnce)
{
    AboutPage page;
    ASSERT_EQ (Access::aboutBlocksLanguage (*page.editor), 0);
    ASSERT_EQ (Access::aboutBlocks (*page.editor).size(), 2u);
    // A link is hovered before the language changes, so the check for an empty hover afterwards
    // proves that the old one was dropped with the old layout.
    Access::updateAboutLinkHover (*page.editor, page.areaOf (supportUrl).getCentre());

    Access::applyUiLanguage (*page.editor, zep::UiLanguage::japanese);

    EXPECT_EQ (Access::aboutBlocksLanguage (*page.editor), 2);
    EXPECT_TRUE (
        Access::aboutBlocks (*page.editor).front().text.contains (juce::String::fromUTF8 ("公式サポートページ")));
    EXPECT_TRUE (Access::hoveredAboutLink (*page.editor).isEmpty());

    // The Japanese link works at once.
    const auto area = page.areaOf (supportUrl);
    page.click (area.getCentre(), area.getCentre());
    EXPECT_EQ (page.opened, juce::StringArray (supportUrl));
}

TEST (AboutPagePicture, InThreeLanguagesAndWithAHoveredLink)
{
    const struct
    {
        const char* name;
        zep::UiLanguage language;
        bool hover;
        bool secret;
    } rows[] = {
        { "AboutPage_en", zep::UiLanguage::english, false, false },
        { "AboutPage_zh", zep::UiLanguage::chinese, false, true },
        { "AboutPage_ja", zep::UiLanguage::japanese, false, false },
        { "AboutPage_en_hoveredLinks", zep::UiLanguage::english, true, false },
    };

    // A fresh page for each picture keeps hover, language and the hidden toggle from leaking into
    // the next one.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        AboutPage page (row.language);

        // Seven clicks reach the threshold, so this picture includes the hidden toggle.
        if (row.secret)
            for (int click = 0; click < 7; ++click)
                page.click (versionPoint (page), versionPoint (page));

        if (row.hover)
            Access::updateAboutLinkHover (*page.editor, page.areaOf (supportUrl).getCentre());

        EXPECT_TRUE (zep::test::matchesReferencePicture (zep::test::paintComponent (*page.editor), row.name));

        // The hover row gives a second picture with the pointer on the demo link, stored under the
        // row's name plus "_demo".
        if (row.hover)
        {
            Access::updateAboutLinkHover (*page.editor, page.areaOf ("zep:demo").getCentre());
            EXPECT_TRUE (zep::test::matchesReferencePicture (zep::test::paintComponent (*page.editor),
                                                             juce::String (row.name) + "_demo"));
        }
    }
}
