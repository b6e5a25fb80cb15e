/*
 * Paints the panel's controls in known states and compares each picture with a stored reference,
 * once per interface language. A test sets parameters on the fixture's host, builds a control
 * bound to them and hands it to expectPicture, which lays it on a Backdrop, paints that and looks
 * up the reference by name. The menu test also paints a larger Backdrop of its own, to leave room
 * for the open menu. SetUp stores the language in the look-and-feel before a test builds its first
 * control.
 */
#include "fixtures/ParameterTreeHost.h"
#include "support/ReferencePictures.h"
#include "support/SyntheticInput.h"
#include "ui/foundation/UiLanguage.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/AdvancedKnob.h"
#include "ui/panel/AnimatedChoiceMenu.h"
#include "ui/panel/DotToggle.h"
#include "ui/panel/ParameterFader.h"
#include "ui/panel/ParameterReadout.h"
#include "ui/panel/PrecisionChoice.h"
#include "ui/panel/PrecisionKnob.h"
#include "ui/panel/SpeakerPairChoice.h"

#include <gtest/gtest.h>

namespace
{
using namespace zep::test;

// Indexed by the test parameter, so the order has to match the language numbers 0, 1 and 2 passed
// to INSTANTIATE_TEST_SUITE_P.
const char* const languageNames[] = { "en", "zh", "ja" };

/** The panel's background behind a control, as the control is seen on a page. */
class Backdrop final : public juce::Component
{
public:
    // The content becomes a child but is not owned: when the backdrop goes, the control survives
    // without a parent and can be placed on another one.
    Backdrop (juce::Component& content, int width, int height)
    {
        setSize (width, height);
        addAndMakeVisible (content);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b1f25)); }
};

class ControlPictureTest : public ::testing::TestWithParam<int>
{
protected:
    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;

    void SetUp() override { lookAndFeel.language = GetParam(); }

    juce::String named (const juce::String& picture) const
    {
        return juce::String ("controls-") + picture + "-" + zep::uiLanguageCode (GetParam());
    }

    // Gives the control the full width and height before painting. The backdrop lives just for
    // this call, so a test may change the control's state and call this again with the same object
    // under another picture name.
    void expectPicture (juce::Component& control, int width, int height, const juce::String& picture)
    {
        Backdrop backdrop (control, width, height);
        control.setBounds (backdrop.getLocalBounds());
        EXPECT_TRUE (matchesReferencePicture (paintComponent (backdrop), named (picture)));
    }
};
} // namespace

TEST_P (ControlPictureTest, KnobsPlainFormattedAndCompactAtBothEnds)
{
    for (const auto normalised : { 0.0f, 1.0f })
    {
        const auto end = normalised == 0.0f ? "0" : "full";
        // The parameters are set before the knobs are built, so no refresh is needed. 0 and 1 are
        // the normalised ends of the range, whatever the real units are.
        host.getParameter ("standardPitchA4Hz").setValueNotifyingHost (normalised);
        host.getParameter ("filterCutoffHz").setValueNotifyingHost (normalised);
        host.getParameter ("attackMs").setValueNotifyingHost (normalised);

        zep::PrecisionKnob plain (host.getParameter ("standardPitchA4Hz"), lookAndFeel, "standardPitchA4Hz", "Tune");
        expectPicture (plain, 86, 129, (juce::String ("knob-plain-") + end).toRawUTF8());

        zep::AdvancedKnob formatted (host.getParameter ("filterCutoffHz"), lookAndFeel, "filterCutoffHz", "Cutoff");
        expectPicture (formatted, 120, 129, (juce::String ("knob-formatted-") + end).toRawUTF8());

        zep::AdvancedKnob compact (host.getParameter ("attackMs"), lookAndFeel, "attackMs", "Attack");
        expectPicture (compact, 82, 98, (juce::String ("knob-compact-") + end).toRawUTF8());
    }
}

TEST_P (ControlPictureTest, FaderAtZeroAndMidRange)
{
    for (const auto normalised : { 0.0f, 0.5f })
    {
        host.getParameter ("irDistanceMix").setValueNotifyingHost (normalised);
        zep::ParameterFader fader (host.getParameter ("irDistanceMix"), lookAndFeel, "irDistanceMix", "Distance");
        expectPicture (fader, 300, 54, normalised == 0.0f ? "fader-0" : "fader-mid");
    }
}

TEST_P (ControlPictureTest, ReadoutShowingAndWhileTyping)
{
    zep::ParameterReadout readout (
        host.getParameter ("reducerSampleRateHz"), lookAndFeel, "reducerSampleRateHz", "DAC rate");
    // The readout already exists when the value changes, so its text is brought up to date by
    // hand.
    host.setValue ("reducerSampleRateHz", 192000.0f);
    readout.refreshText();
    expectPicture (readout, 150, 51, "readout-showing");

    input::doubleClick (readout.getValueEditor(), { 5.0f, 5.0f });
    // The text is set without a change message and Return is not pressed, so the picture shows an
    // edit in progress.
    readout.getValueEditor().setText ("22.05k", false);
    readout.getValueEditor().setCaretVisible (false); // the caret blinks
    expectPicture (readout, 150, 51, "readout-typing");
    readout.getValueEditor().setCaretVisible (true);
}

TEST_P (ControlPictureTest, ToggleOnAndOff)
{
    for (const auto on : { true, false })
    {
        host.setValue ("irEnabled", on ? 1.0f : 0.0f);
        zep::DotToggle toggle (host.getParameter ("irEnabled"), 0);
        expectPicture (toggle, 24, 24, on ? "toggle-on" : "toggle-off");
    }
}

TEST_P (ControlPictureTest, ChoiceClosedOpeningAndOpenWithAHoveredRow)
{
    host.setValue ("velocityCurve", 4.0f); // "Power"
    zep::PrecisionChoice choice (host.getParameter ("velocityCurve"), lookAndFeel, "velocityCurve");
    expectPicture (choice, 120, 28, "choice-closed");

    // The same choice moves from expectPicture's backdrop, which is gone by now, to a page that
    // lives through the animation. 184 pixels are free above it.
    Backdrop page (choice, 160, 220);
    choice.setBounds (20, 184, 120, 28);
    // The menu reads this variable as its clock. It is captured by reference, so it is declared
    // before the menu, and setting it by hand makes the animation frames repeatable.
    double now = 0.0;
    zep::AnimatedChoiceMenu menu (
        lookAndFeel, choice.getChoiceNames(), choice.readIndex(), {}, {}, [&] { return now; });
    menu.showFor (choice, 118);

    now = 50.0;
    menu.advanceAnimation();
    EXPECT_TRUE (matchesReferencePicture (paintComponent (page), named ("choice-menu-opening")));

    now = 150.0;
    menu.advanceAnimation();
    // Rows start at y 4 and are 29 high, so y 47.5 is the middle of the second row (33 to 62),
    // index 1.
    menu.mouseMove (input::mouseEvent (menu, { 30.0f, 4.0f + 29.0f * 1.5f }));
    EXPECT_EQ (menu.getHoveredIndex(), 1);
    EXPECT_TRUE (matchesReferencePicture (paintComponent (page), named ("choice-menu-open")));
}

TEST_P (ControlPictureTest, SpeakerBoxWithAModelAndCustom)
{
    // Also at 62 x 16, the size the basic page of a 500 x 330 editor gives each of its choice
    // boxes: the longest model name and "Custom" fit whole, at the size of the neighbouring boxes'
    // text (pictured beside them).
    const struct
    {
        int width, height;
        const char* model;
        juce::String picture;
    } sizes[] = { { 140, 28, "BF-528", "speaker" }, { 62, 16, "GA-26100", "speaker-smallest" } };

    for (const auto& size : sizes)
    {
        // The list holds one pair, 1 and 2. Indices 1 and 2 match it and give the model picture;
        // far index 5 matches no pair and gives the custom one.
        zep::SpeakerPairChoice speaker (host.getParameter ("irIndex"),
                                        host.getParameter ("farIrIndex"),
                                        lookAndFeel,
                                        [model = juce::String (size.model)] {
                                            return std::vector<zep::SpeakerIrPair>{ { model, 1, 2 } };
                                        });
        host.setValue ("irIndex", 1.0f);
        host.setValue ("farIrIndex", 2.0f);
        expectPicture (speaker, size.width, size.height, size.picture + "-model");

        host.setValue ("farIrIndex", 5.0f);
        expectPicture (speaker, size.width, size.height, size.picture + "-custom");
    }

    zep::PrecisionChoice neighbour (host.getParameter ("velocityCurve"), lookAndFeel, "velocityCurve");
    expectPicture (neighbour, 62, 16, "choice-smallest");
}

INSTANTIATE_TEST_SUITE_P (Languages,
                          ControlPictureTest,
                          ::testing::Values (0, 1, 2),
                          [] (const auto& info) { return std::string (languageNames[info.param]); });
