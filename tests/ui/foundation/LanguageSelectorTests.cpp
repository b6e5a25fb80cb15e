/*
 * Tests the row of three language buttons. The selector shows the language held by its
 * look-and-feel, and only refresh brings the buttons up to date with it; a click does no more than
 * call onLanguageChosen. The tests therefore play the owner's part: they set the language, call
 * refresh and read the toggle states back. Layout, reference pictures and the background colours
 * of a single button are checked as well.
 */
#include "ui/foundation/LanguageSelector.h"

#include "support/ReferencePictures.h"
#include "support/SyntheticInput.h"

#include <gtest/gtest.h>

namespace
{
juce::Button& button (zep::LanguageSelector& selector, int index)
{
    auto* found = dynamic_cast<juce::Button*> (selector.findChildWithID ("zep-language-" + juce::String (index)));
    EXPECT_NE (found, nullptr) << index;
    return *found;
}

// A snapshot of which buttons are on, in language order, so one comparison also shows that the
// other two are off.
std::vector<bool> toggles (zep::LanguageSelector& selector)
{
    return { button (selector, 0).getToggleState(),
             button (selector, 1).getToggleState(),
             button (selector, 2).getToggleState() };
}

struct SelectorSetup
{
    SelectorSetup() { selector.setBounds (0, 0, 116, 25); }
    // Runs before either member is destroyed, so the selector lets go of the look-and-feel while
    // both still exist.
    ~SelectorSetup() { selector.setLookAndFeel (nullptr); }

    // Must stay above selector: it is then built before the selector that takes it by reference,
    // and destroyed after it.
    zep::ZepLookAndFeel lookAndFeel;
    zep::LanguageSelector selector{ lookAndFeel };
};
} // namespace

TEST (LanguageSelector, ButtonsCarryTheirLabelsAndIdsInLanguageOrder)
{
    SelectorSetup setup;
    const char* const labels[] = { "EN", "\xe4\xb8\xad", "\xe6\x97\xa5" };

    ASSERT_EQ (setup.selector.getNumChildComponents(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (setup.selector.getChildComponent (i)->getComponentID(), "zep-language-" + juce::String (i));
        EXPECT_EQ (button (setup.selector, i).getName(), juce::String::fromUTF8 (labels[i]));
        EXPECT_FALSE (button (setup.selector, i).getClickingTogglesState());
    }
    // Holds without a call to refresh, so the constructor already shows the starting language.
    EXPECT_EQ (toggles (setup.selector), (std::vector<bool>{ true, false, false }));
}

TEST (LanguageSelector, AClickOnlyReportsTheLanguageAndRefreshShowsIt)
{
    SelectorSetup setup;
    std::vector<zep::UiLanguage> reported;
    setup.selector.onLanguageChosen = [&] (zep::UiLanguage language) { reported.push_back (language); };

    zep::test::input::click (button (setup.selector, 1), { 10.0f, 10.0f });
    EXPECT_EQ (reported, (std::vector<zep::UiLanguage>{ zep::UiLanguage::chinese }));
    // The look-and-feel still has language 0, so the first button stays on until the owner acts on
    // the report.
    EXPECT_EQ (toggles (setup.selector), (std::vector<bool>{ true, false, false })) << "no toggle by itself";

    setup.lookAndFeel.language = 1;
    setup.selector.refresh();
    EXPECT_EQ (toggles (setup.selector), (std::vector<bool>{ false, true, false }));

    // A click on the button that is already on is reported too, which gives the second "chinese"
    // below.
    zep::test::input::click (button (setup.selector, 1), { 10.0f, 10.0f });
    zep::test::input::click (button (setup.selector, 2), { 10.0f, 10.0f });
    EXPECT_EQ (reported,
               (std::vector<zep::UiLanguage>{
                   zep::UiLanguage::chinese, zep::UiLanguage::chinese, zep::UiLanguage::japanese }));
    EXPECT_EQ (toggles (setup.selector), (std::vector<bool>{ false, true, false }));

    setup.selector.onLanguageChosen = nullptr;
    zep::test::input::click (button (setup.selector, 0), { 10.0f, 10.0f }); // nothing to report to
}

TEST (LanguageSelector, ALanguageOutsideTheThreeLeavesEveryButtonOff)
{
    SelectorSetup setup;

    // One value on each side of the valid range 0 to 2.
    for (int language : { 3, -1 })
    {
        setup.lookAndFeel.language = language;
        setup.selector.refresh();
        EXPECT_EQ (toggles (setup.selector), (std::vector<bool>{ false, false, false })) << language;
    }
}

TEST (LanguageSelector, ButtonsFillTheWidthWithoutGaps)
{
    SelectorSetup setup;

    // The expected widths follow from button edges at width * i / 3, rounded down. For 116 the
    // edges are 0, 38, 77 and 116, giving 38, 39 and 39; for 2 they are 0, 0, 1 and 2, so the
    // first button vanishes.
    const struct
    {
        int width;
        int widths[3];
    } cases[] = { { 116, { 38, 39, 39 } }, { 30, { 10, 10, 10 } }, { 2, { 0, 1, 1 } }, { 0, { 0, 0, 0 } } };

    for (const auto& c : cases)
    {
        setup.selector.setSize (c.width, 25);
        // Adds up the expected widths, so each button must start exactly where the one before it
        // ends.
        int x = 0;
        for (int i = 0; i < 3; ++i)
        {
            const auto bounds = button (setup.selector, i).getBounds();
            EXPECT_EQ (bounds, juce::Rectangle<int> (x, 0, c.widths[i], 25)) << c.width << " button " << i;
            x += c.widths[i];
        }
    }
}

TEST (LanguageSelector, PicturesInEachLanguage)
{
    SelectorSetup setup;
    setup.selector.setSize (116 * 4, 25 * 4);

    for (int language : { 0, 1, 2 })
    {
        setup.lookAndFeel.language = language;
        setup.selector.refresh();
        EXPECT_TRUE (
            zep::test::matchesReferencePicture (zep::test::paintComponent (setup.selector),
                                                "LanguageSelector-" + juce::String (zep::uiLanguageCode (language))));
    }
}

TEST (LanguageSelector, TheToggledButtonKeepsItsColoursUnderThePointer)
{
    zep::ZepLookAndFeel lookAndFeel;
    // A lone button, so that paintButton can be called with the highlight flag given directly and
    // no pointer has to be simulated.
    zep::LanguageSelector::Choice choice ("EN", lookAndFeel);
    choice.setSize (38, 25);

    const auto backgroundAt = [&] (bool toggled, bool highlighted)
    {
        choice.setToggleState (toggled, juce::dontSendNotification);
        // A new, cleared image for each call, so no colour is left over from the state painted
        // before.
        juce::Image image (juce::Image::ARGB, 38, 25, true);
        juce::Graphics g (image);
        choice.paintButton (g, highlighted, false);
        return image.getPixelAt (4, 4);
    };

    // The highlight must change nothing while the button is on; when it is off, the same flag
    // turns 0xff202327 into 0xff2b3036.
    EXPECT_EQ (backgroundAt (true, false), juce::Colour (0xff343a40));
    EXPECT_EQ (backgroundAt (true, true), juce::Colour (0xff343a40));
    EXPECT_EQ (backgroundAt (false, true), juce::Colour (0xff2b3036));
    EXPECT_EQ (backgroundAt (false, false), juce::Colour (0xff202327));
}
