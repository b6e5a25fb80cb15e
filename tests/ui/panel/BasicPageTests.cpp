/*
 * Runs the basic page against a parameter tree and checks that values travel both ways. Values set
 * on the host reach the controls through refreshFromParameters; a synthetic click goes the other
 * way, and a recorder counts the gestures it causes. Which pitch knob is visible also serves as a
 * probe: a test changes it from outside and sees whether a refresh puts it back. The layout tests
 * check exact pixel positions at several page sizes.
 */
#include "ui/panel/BasicPage.h"

#include "fixtures/ParameterTreeHost.h"
#include "support/GestureRecorder.h"
#include "support/SyntheticInput.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace zep::test;

// googletest builds a new fixture for each test, so values and pairs changed by one do not reach
// the next. The page comes last because it is built from the members above it and must be
// destroyed before them.
struct BasicPageTest : public ::testing::Test
{
    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    // A name, then the near and the far index. Only First and Next have both above 0, which makes
    // First, with 3 and 4, the pair to pick.
    std::vector<zep::SpeakerIrPair> pairs{ { "Missing", -1, -1 },
                                           { "Half", 0, 2 },
                                           { "First", 3, 4 },
                                           { "Next", 5, 6 } };
    int providerCalls = 0;
    zep::ProductControlPanel::BasicPage page{ host.getTree(),
                                              lookAndFeel,
                                              [this]
                                              {
                                                  ++providerCalls;
                                                  // The list is read at the time of the call, so a
                                                  // test can replace pairs after the page is built.
                                                  return pairs;
                                              } };

    void SetUp() override { page.setSize (1000, 200); }

    // Returns -1 when no knob shows; with more than one it records a failure and returns the last.
    int visiblePitchKnob()
    {
        auto& tune = page.getPitchTuneKnob();
        int visible = -1;

        for (int i = 0; i < tune.getNumKnobs(); ++i)
            if (tune.getKnob (i).isVisible())
            {
                EXPECT_EQ (visible, -1) << "more than one pitch knob shows";
                visible = i;
            }

        return visible;
    }
};
} // namespace

TEST_F (BasicPageTest, ControlsCarryTheirIdsAndTags)
{
    const struct
    {
        juce::Component& control;
        const char* id;
        const char* type;
        const char* name;
        const char* parameterId;
    } expected[] = {
        { page.getPitchModeChoice(), "zep-basic-pitch-mode", "button", "Pitch mode", "standardPitchInputMode" },
        { page.getPitchTuneKnob(), "zep-basic-pitch-tune", "knob", "Pitch tune", "standardPitchCents" },
        { page.getVelocityToggle(), "zep-basic-velocity-enable", "button", "Velocity enable", "velocityCurve" },
        { page.getVelocityCurveChoice(), "zep-basic-velocity-curve", "button", "Velocity curve", "velocityCurve" },
        { page.getVelocitySensitivityKnob(),
          "zep-basic-velocity-sensitivity",
          "knob",
          "Velocity sensitivity",
          "velocitySensitivity" },
        { page.getSpeakerToggle(), "zep-basic-speaker-enable", "button", "Speaker enable", "irEnabled" },
        { page.getSpeakerPairChoice(), "zep-basic-speaker-type", "button", "Speaker IR type", "irIndex" },
        { page.getSpeakerMixKnob(), "zep-basic-speaker-mix", "knob", "Speaker mix", "irWet" },
    };

    for (const auto& e : expected)
    {
        EXPECT_EQ (e.control.getComponentID(), e.id);
        EXPECT_EQ (e.control.getParentComponent(), &page) << e.id;
        EXPECT_TRUE (e.control.isVisible()) << e.id;
        const auto& properties = e.control.getProperties();
        EXPECT_EQ (properties["zepEditorType"].toString(), e.type) << e.id;
        EXPECT_EQ (properties["zepEditorName"].toString(), e.name) << e.id;
        EXPECT_EQ (properties["zepParameterId"].toString(), e.parameterId) << e.id;
    }

    EXPECT_EQ (page.getPitchTuneKnob().getKnob (1).getDial().getComponentID(), "zep-basic-pitch-tune-hz-face");
    EXPECT_EQ (page.getSpeakerMixKnob().getValueEditor().getComponentID(), "zep-basic-speaker-mix-value");
    EXPECT_FALSE (page.wantsVoiceTraces());
}

TEST_F (BasicPageTest, ThePitchKnobFollowsTheInputModeOnTheNextRefresh)
{
    host.setValue ("standardPitchInputMode", 1.0f); // "A4 Hz"
    page.refreshFromParameters();
    EXPECT_EQ (visiblePitchKnob(), 1);
    EXPECT_TRUE (page.getPitchTuneKnob().getKnob (1).getValueEditor().getText().endsWith (" Hz"));

    host.setValue ("standardPitchInputMode", 2.0f); // "Crystal kHz"
    // The host's change alone does not switch the knob; knob 1 stays until the refresh.
    EXPECT_EQ (visiblePitchKnob(), 1);
    page.refreshFromParameters();
    EXPECT_EQ (visiblePitchKnob(), 2);
}

TEST_F (BasicPageTest, ARefreshWithNothingChangedLeavesTheControlsAlone)
{
    page.refreshFromParameters();
    EXPECT_EQ (visiblePitchKnob(), 0);

    // Something outside the page shows another knob; an unchanged refresh does not undo it.
    page.getPitchTuneKnob().getKnob (0).setVisible (false);
    page.getPitchTuneKnob().getKnob (2).setVisible (true);
    // The page finds the same values as at its last refresh and leaves knob 2 showing, although
    // the input mode calls for knob 0.
    page.refreshFromParameters();
    EXPECT_EQ (visiblePitchKnob(), 2);

    // Any of the ten values changing does.
    host.setValue ("irWet", 0.25f);
    // irWet has nothing to do with pitch, yet one changed value brings the whole page up to date,
    // so the pitch knobs are put right too.
    page.refreshFromParameters();
    EXPECT_EQ (visiblePitchKnob(), 0);
}

TEST_F (BasicPageTest, ARefreshShowsValuesTheHostSet)
{
    page.refreshFromParameters();
    host.setValue ("irWet", 0.5f);
    const auto before = page.getSpeakerMixKnob().getValueEditor().getText();
    page.refreshFromParameters();
    EXPECT_NE (page.getSpeakerMixKnob().getValueEditor().getText(), before);
}

TEST_F (BasicPageTest, SwitchingTheSpeakerOnPicksTheFirstCompletePairWhenNoneIsChosen)
{
    const struct
    {
        float nearIndex, farIndex;
        int expectedNear, expectedFar;
        // Gestures counted on each of the two indices: 1 when the page writes a pair, 0 when it
        // keeps what is there.
        int indexGestures;
    } cases[] = {
        { 0, 0, 3, 4, 1 }, // none chosen: the first pair with both responses
        { 5, 6, 5, 6, 0 }, // a pair chosen: kept
        { 0, 2, 0, 2, 0 }, // one side chosen: kept as it is
    };

    for (const auto& c : cases)
    {
        host.setValue ("irEnabled", 0.0f);
        host.setValue ("irIndex", c.nearIndex);
        host.setValue ("farIrIndex", c.farIndex);
        // Created after the values are set, so it counts just what the click causes.
        GestureRecorder recorder (host);

        auto& toggle = page.getSpeakerToggle();
        input::click (toggle, toggle.getLocalBounds().getCentre().toFloat());

        EXPECT_EQ (host.getRealValue ("irEnabled"), 1.0f);
        EXPECT_EQ ((int) host.getRealValue ("irIndex"), c.expectedNear);
        EXPECT_EQ ((int) host.getRealValue ("farIrIndex"), c.expectedFar);
        EXPECT_EQ (recorder.countGesturesOf ("irEnabled"), 1);
        EXPECT_EQ (recorder.countGesturesOf ("irIndex"), c.indexGestures);
        EXPECT_EQ (recorder.countGesturesOf ("farIrIndex"), c.indexGestures);
        EXPECT_FALSE (recorder.anyGestureOpen());
    }

    // Switching off asks for no pair.
    const auto calls = providerCalls;
    GestureRecorder recorder (host);
    // The loop leaves the speaker on, so this click switches it off.
    input::click (page.getSpeakerToggle(), { 5.0f, 5.0f });
    EXPECT_EQ (host.getRealValue ("irEnabled"), 0.0f);
    EXPECT_EQ (providerCalls, calls);
}

TEST_F (BasicPageTest, NoCompletePairLeavesTheIndicesAtZero)
{
    pairs = { { "Missing", -1, -1 }, { "Half", 0, 2 } };
    host.setValue ("irEnabled", 0.0f);
    GestureRecorder recorder (host);
    input::click (page.getSpeakerToggle(), { 5.0f, 5.0f });
    EXPECT_EQ (host.getRealValue ("irEnabled"), 1.0f);
    EXPECT_EQ (host.getRealValue ("irIndex"), 0.0f);
    // The speaker comes on without a pair, and the index is not even rewritten with the 0 it
    // already holds.
    EXPECT_EQ (recorder.countGesturesOf ("irIndex"), 0);
}

TEST_F (BasicPageTest, BoxesAndControlsAt1000Pixels)
{
    const auto boxes = page.boxBounds();
    // The boxes leave 16 pixels at the sides and 18 between them: 16 + 310 + 18 is 344. The last
    // box is 2 pixels wider, so that it ends at 984, 16 short of the page's edge.
    EXPECT_EQ (boxes[0], juce::Rectangle<int> (16, 10, 310, 180));
    EXPECT_EQ (boxes[1], juce::Rectangle<int> (344, 10, 310, 180));
    EXPECT_EQ (boxes[2], juce::Rectangle<int> (672, 10, 312, 180));

    // Choices keep 27 pixels from the left edge of their box, knobs 34 and toggles 15 from the
    // right edge: the speaker mix knob ends at 864 + 86 = 950, its box at 984.
    EXPECT_EQ (page.getPitchModeChoice().getBounds(), juce::Rectangle<int> (43, 81, 125, 31));
    EXPECT_EQ (page.getPitchTuneKnob().getBounds(), juce::Rectangle<int> (206, 50, 86, 129));
    EXPECT_EQ (page.getVelocityCurveChoice().getBounds(), juce::Rectangle<int> (371, 81, 125, 31));
    EXPECT_EQ (page.getVelocityToggle().getBounds(), juce::Rectangle<int> (619, 17, 20, 20));
    EXPECT_EQ (page.getSpeakerPairChoice().getBounds(), juce::Rectangle<int> (699, 81, 125, 31));
    EXPECT_EQ (page.getSpeakerMixKnob().getBounds(), juce::Rectangle<int> (864, 50, 86, 129));
    EXPECT_EQ (page.getSpeakerToggle().getBounds(), juce::Rectangle<int> (949, 17, 20, 20));
}

TEST_F (BasicPageTest, HalfwayPositionsRoundToEven)
{
    // 1500 pixels: 27 units are 40.5 pixels, rounded to 40.
    page.setSize (1500, 300);
    EXPECT_EQ (page.getPitchModeChoice().getX(), 24 + 40);

    // 250 pixels: 10 units are 2.5 (to 2), 18 are 4.5 (to 4); 27 are 6.75 (to 7), 71 are 17.75 (to 18).
    page.setSize (250, 50);
    const auto boxes = page.boxBounds();
    // The height is 50 less a margin of 2 above and below. The next box starts at 4 + 78 + 4 = 86,
    // and the choice in it at 86 + 7 = 93 and 2 + 18 = 20.
    EXPECT_EQ (boxes[0], juce::Rectangle<int> (4, 2, 78, 46));
    EXPECT_EQ (boxes[1].getX(), 86);
    EXPECT_EQ (page.getVelocityCurveChoice().getPosition(), juce::Point<int> (93, 20));
}

TEST_F (BasicPageTest, ANotANumberValueCountsAsAChangeOnEveryRefresh)
{
    page.refreshFromParameters();
    host.getTree().getRawParameterValue ("irWet")->store (std::numeric_limits<float>::quiet_NaN());
    page.refreshFromParameters();

    page.getPitchTuneKnob().getKnob (0).setVisible (false);
    page.getPitchTuneKnob().getKnob (2).setVisible (true);
    // Nothing was set since the last refresh, but a NaN is unequal even to itself, so the page
    // sees a change and knob 0 comes back.
    page.refreshFromParameters();
    EXPECT_EQ (visiblePitchKnob(), 0);
}
