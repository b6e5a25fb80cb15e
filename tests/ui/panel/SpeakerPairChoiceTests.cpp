/*
 * Exercises the choice of near and far speaker responses as pairs, where one pick sets two
 * parameters. The fixture connects the control to a parameter host and to a provider that looks
 * the pairs up in a replaceable list of responses. Wheel, mouse and key input then drive the
 * control, and the tests read back both indices and count the gestures recorded. A pair missing
 * either half can be neither reached by the wheel nor listed in the menu.
 */
#include "ui/panel/SpeakerPairChoice.h"

#include "engine/ConvolutionEngine.h"
#include "fixtures/ParameterTreeHost.h"
#include "support/GestureRecorder.h"
#include "support/SyntheticInput.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using namespace zep::test;

// Puts the identity response at position 0, so the first given name has index 1, the second 2 and
// so on. The index pairs expected in the tests rest on this.
std::vector<zep::ImpulseResponseData> responsesNamed (std::initializer_list<const char*> names)
{
    std::vector<zep::ImpulseResponseData> responses;
    responses.push_back ({ "identity", "Identity", {}, 48000.0 });

    for (const auto* name : names)
        responses.push_back ({ juce::String ("ir-") + name, name, {}, 48000.0 });

    return responses;
}

class SpeakerPairChoiceTest : public ::testing::Test
{
protected:
    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    std::vector<zep::ImpulseResponseData> responses = responsesNamed ({ "1", "1f", "2", "2f" });
    // Looks at the member on each call, so a test that assigns new responses changes what the
    // control finds next. The members are initialised in declaration order, which is why the host,
    // the list and the provider stand before the choice.
    zep::SpeakerPairProvider provider = [this] { return zep::findSpeakerPairs (responses); };
    zep::SpeakerPairChoice choice{ parameter ("irIndex"), parameter ("farIrIndex"), lookAndFeel, provider };

    juce::RangedAudioParameter& parameter (const char* id) { return host.getParameter (id); }

    std::pair<int, int> indices()
    {
        return { zep::speakerIndexOf (parameter ("irIndex")), zep::speakerIndexOf (parameter ("farIrIndex")) };
    }
};
} // namespace

TEST (SpeakerPairs, FindsTheModelsByTrimmedNameIgnoringCase)
{
    const auto pairs = zep::findSpeakerPairs (responsesNamed ({ "  bf-528 near ", "BF-528 FAR", "2", "Model X" }));
    ASSERT_EQ (pairs.size(), 4u);

    const struct
    {
        const char* label;
        // An index of -1 marks a half that was not found. "2" stands third in the list and so
        // gives Model B the near index 3, with no far half.
        int nearIndex, farIndex;
    } expected[] = { { "Model X", -1, -1 }, { "Model B", 3, -1 }, { "BF-528", 1, 2 }, { "GA-26100", -1, -1 } };

    for (std::size_t i = 0; i < pairs.size(); ++i)
    {
        EXPECT_EQ (pairs[i].label, expected[i].label);
        EXPECT_EQ (pairs[i].nearIndex, expected[i].nearIndex) << expected[i].label;
        EXPECT_EQ (pairs[i].farIndex, expected[i].farIndex) << expected[i].label;
    }
}

TEST_F (SpeakerPairChoiceTest, TheUnsetStateIsTheFirstPairAndOtherIndicesAreCustom)
{
    EXPECT_EQ (choice.findCurrentPair(), 0);

    host.setValue ("irIndex", 3.0f);
    host.setValue ("farIrIndex", 4.0f);
    EXPECT_EQ (choice.findCurrentPair(), 1);

    // Near 3 belongs to Model B and far 2 to Model X, so the mixture matches no pair.
    host.setValue ("farIrIndex", 2.0f);
    EXPECT_EQ (choice.findCurrentPair(), zep::SpeakerPairChoice::customPair);
}

TEST_F (SpeakerPairChoiceTest, WheelWalksToTheNextCompletePair)
{
    GestureRecorder recorder (host);
    input::wheelAt (choice, { 5.0f, 5.0f }, 0.1f);
    EXPECT_EQ (indices(), std::make_pair (3, 4)); // "Model B"
    EXPECT_EQ (recorder.countGesturesOf ("irIndex"), 1);
    EXPECT_EQ (recorder.countGesturesOf ("farIrIndex"), 1);

    input::wheelAt (choice, { 5.0f, 5.0f }, 0.1f); // past the last complete pair: nothing
    EXPECT_EQ (indices(), std::make_pair (3, 4));

    input::wheelAt (choice, { 5.0f, 5.0f }, -0.1f);
    EXPECT_EQ (indices(), std::make_pair (1, 2)); // "Model X"
    input::wheelAt (choice, { 5.0f, 5.0f }, -0.1f); // down from the first pair: nothing
    EXPECT_EQ (indices(), std::make_pair (1, 2));
    // Two successful moves with one gesture on each of two parameters make 4; the two ignored
    // wheel steps began none.
    EXPECT_EQ (recorder.countBegins(), 4);
}

TEST_F (SpeakerPairChoiceTest, TheMenuListsOnlyCompletePairsAndAPickSetsBoth)
{
    responses = responsesNamed ({ "BF-528 Near", "BF-528 Far" });
    TestWindow window (choice, 140, 28);
    GestureRecorder recorder (host);

    input::click (choice, { 20.0f, 10.0f });
    auto* menu = choice.getMenu();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menu->getSelectedIndex(), -1) << "the unset state's pair is not present";
    input::pressKey (*menu, juce::KeyPress::downKey);
    input::pressKey (*menu, juce::KeyPress::returnKey);
    EXPECT_EQ (indices(), std::make_pair (1, 2));
    EXPECT_EQ (recorder.countBegins(), 2);
}

TEST_F (SpeakerPairChoiceTest, NoMenuOpensWithoutACompletePair)
{
    responses = responsesNamed ({ "1" });
    TestWindow window (choice, 140, 28);
    input::click (choice, { 20.0f, 10.0f });
    EXPECT_EQ (choice.getMenu(), nullptr);
}

TEST_F (SpeakerPairChoiceTest, SwitchingOnChoosesTheFirstCompletePairOnlyWhenUnset)
{
    responses = responsesNamed ({ "GA-26100 Near", "GA-26100 Far", "2" });
    {
        GestureRecorder recorder (host);
        zep::selectDefaultSpeakerPair (host.getTree(), provider);
        EXPECT_EQ (indices(), std::make_pair (1, 2));
        EXPECT_EQ (recorder.countBegins(), 2);
    }

    // Index 3 counts as a choice although its pair has no far half, so the call leaves 3 and the
    // earlier far index 2 alone and begins no gesture.
    host.setValue ("irIndex", 3.0f);
    GestureRecorder recorder (host);
    zep::selectDefaultSpeakerPair (host.getTree(), provider);
    EXPECT_EQ (indices(), std::make_pair (3, 2));
    EXPECT_EQ (recorder.countBegins(), 0);
}
