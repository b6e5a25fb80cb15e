/*
 * Drives faders and readouts with synthetic mouse, wheel, key and typed input, then checks the
 * real parameter value and how many change gestures the host saw. The usual path is to set a start
 * value, build the control, attach a GestureRecorder and send the input, so the recorder counts
 * just what the input caused. Typed values go through typeAndCommit into the control's value
 * editor. Later tests cover translated value text, gestures cut off by hiding or destroying the
 * fader, and the editor's place in the layout.
 */
#include "ui/panel/ParameterFader.h"

#include "engine/OutputSampleRateParameter.h"
#include "fixtures/ParameterTreeHost.h"
#include "support/GestureRecorder.h"
#include "support/SyntheticInput.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/ParameterReadout.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
using namespace zep::test;

class ParameterFaderTest : public ::testing::Test
{
protected:
    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;

    juce::RangedAudioParameter& parameter (const char* id) { return host.getParameter (id); }

    float realOf (const char* id) { return host.getRealValue (id); }

    // A fader 208 x 54: track from x 4 to 204, 200 pixels wide.
    std::unique_ptr<zep::ParameterFader> makeFader (const char* id)
    {
        auto fader = std::make_unique<zep::ParameterFader> (parameter (id), lookAndFeel, id, "Mix");
        fader->setSize (208, 54);
        return fader;
    }

    template <typename Control>
    static void typeAndCommit (Control& control, const juce::String& text)
    {
        // The double click opens the editor. The text is then set without a change message, so it
        // takes Return to commit it.
        auto& editor = control.getValueEditor();
        input::doubleClick (editor, { 5.0f, 5.0f });
        editor.setText (text, false);
        input::pressKey (editor, juce::KeyPress::returnKey);
    }
};
} // namespace

TEST_F (ParameterFaderTest, AClickJumpsToThePointerAndAShiftDragIsFine)
{
    // The value is (x - 4) / 200, held within 0 and 1: x 104 gives 0.5 and x 154 gives 0.75. With
    // Shift the drag counts a tenth, so 200 pixels move the value by 0.1 and 2000 pixels by 1.0.
    const struct
    {
        const char* name;
        // Differs from the expected value in each case, so an input that did nothing would fail.
        float start;
        juce::ModifierKeys modifiers;
        float pressX;
        std::initializer_list<float> dragX;
        float expected;
    } cases[] = {
        { "click at the left end", 0.7f, input::left, 4.0f, {}, 0.0f },
        { "click left of the track", 0.7f, input::left, 0.0f, {}, 0.0f },
        { "click in the middle", 0.0f, input::left, 104.0f, {}, 0.5f },
        { "drag to three quarters", 0.0f, input::left, 104.0f, { 120.0f, 154.0f }, 0.75f },
        { "Shift drag over ten track widths",
          0.0f,
          input::left.withFlags (juce::ModifierKeys::shiftModifier),
          4.0f,
          { 2004.0f },
          1.0f },
        { "Shift drag over one track width",
          0.0f,
          input::left.withFlags (juce::ModifierKeys::shiftModifier),
          4.0f,
          { 204.0f },
          0.1f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        host.setValue ("lfoAmd", testCase.start);
        auto fader = makeFader ("lfoAmd");
        GestureRecorder recorder (host);
        std::vector<juce::Point<float>> through;

        for (auto x : testCase.dragX)
            through.push_back ({ x, 39.0f });

        fader->mouseDown (input::mouseEvent (*fader, { testCase.pressX, 39.0f }, testCase.modifiers));

        for (auto position : through)
            fader->mouseDrag (input::mouseEvent (
                *fader, position, testCase.modifiers, 1, juce::Point<float> (testCase.pressX, 39.0f)));

        // The release is reported at the press position, not at the last drag point, so the
        // expected 0.75 also shows that letting go sets no value of its own.
        fader->mouseUp (input::mouseEvent (*fader, { testCase.pressX, 39.0f }, testCase.modifiers));

        EXPECT_NEAR (realOf ("lfoAmd"), testCase.expected, 1.0e-5f);
        // Press, drags and release form one gesture, however many drag steps lie between.
        EXPECT_EQ (recorder.countBegins(), 1);
        EXPECT_EQ (recorder.countEnds(), 1);
    }
}

TEST_F (ParameterFaderTest, ArrowKeysStepAndAStepBelowTheIntervalMovesOneInterval)
{
    // A plain step on lfoAmd is 0.002, and Shift makes it a tenth, 0.0002. On envelopeCurvature
    // the plain step is 0.04, but a tenth of it, 0.004, is less than the interval, so Shift moves
    // 0.01 instead. The cases that start at 1.0 and 0.0 push against the end of the range and stay
    // there.
    const struct
    {
        const char* id;
        float start;
        int key;
        bool shift;
        float expected;
    } cases[] = {
        { "lfoAmd", 0.5f, juce::KeyPress::rightKey, false, 0.502f },
        { "lfoAmd", 0.5f, juce::KeyPress::leftKey, false, 0.498f },
        { "lfoAmd", 0.5f, juce::KeyPress::rightKey, true, 0.5002f },
        { "lfoAmd", 1.0f, juce::KeyPress::rightKey, false, 1.0f },
        { "envelopeCurvature", 5.0f, juce::KeyPress::rightKey, false, 5.04f },
        { "envelopeCurvature", 5.0f, juce::KeyPress::rightKey, true, 5.01f },
        { "envelopeCurvature", 5.0f, juce::KeyPress::leftKey, true, 4.99f },
        { "envelopeCurvature", 0.0f, juce::KeyPress::leftKey, true, 0.0f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.id) + (testCase.shift ? " with Shift" : ""));
        host.setValue (testCase.id, testCase.start);
        auto fader = makeFader (testCase.id);
        GestureRecorder recorder (host);

        EXPECT_TRUE (input::pressKey (*fader, testCase.key, testCase.shift ? input::shift : juce::ModifierKeys()));
        EXPECT_NEAR (realOf (testCase.id), testCase.expected, 1.0e-4f);
        // A gesture is also expected when the value cannot move, as at the range ends.
        EXPECT_EQ (recorder.countBegins(), 1);
    }

    auto fader = makeFader ("lfoAmd");
    EXPECT_FALSE (input::pressKey (*fader, juce::KeyPress::upKey));
}

TEST_F (ParameterFaderTest, TheFaderWheelSetsEvenAtTheRangeEndButTheReadoutDoesNot)
{
    host.setValue ("sustain", 1.0f);
    auto fader = makeFader ("sustain");
    zep::ParameterReadout readout (parameter ("sustain"), lookAndFeel, "sustain", "Sustain");
    readout.setSize (120, 51);
    GestureRecorder recorder (host);

    // The value is already 1.0, yet the fader still opens a gesture and sends it.
    input::wheelAt (*fader, { 50.0f, 30.0f }, 0.1f);
    EXPECT_EQ (recorder.countBegins(), 1);
    EXPECT_EQ (recorder.countValues(), 1);

    // The readout drops a step that changes nothing, so the count stays at 1.
    input::wheelAt (readout, { 50.0f, 30.0f }, 0.1f);
    EXPECT_EQ (recorder.countBegins(), 1);

    // Downward there is room: one step of 0.01, from 1.0 to 0.99.
    input::wheelAt (readout, { 50.0f, 30.0f }, -0.1f);
    EXPECT_EQ (recorder.countBegins(), 2);
    EXPECT_NEAR (realOf ("sustain"), 0.99f, 1.0e-6f);

    // Neither event may open a gesture: the first has the final flag set, the second has no
    // movement.
    input::wheelAt (*fader, { 50.0f, 30.0f }, -0.1f, {}, true);
    input::wheelAt (readout, { 50.0f, 30.0f }, 0.0f);
    EXPECT_EQ (recorder.countBegins(), 2);
}

TEST_F (ParameterFaderTest, FadersAndReadoutsTakeWordsAsTypedValues)
{
    // Bytes written as escapes are UTF-8, so the text is passed on through CharPointer_UTF8;
    // juce::String expects ASCII from a plain char pointer. "abc" is not accepted as a value, and
    // the cutoff stays at the 5000 set beforehand.
    const struct
    {
        const char* id;
        const char* text;
        float expected;
    } cases[] = {
        { "dacHeadroomDb", "off", 0.0f },
        { "dacHeadroomDb", "-6", -6.0f },
        { "reducerSampleRateHz", "follow", 192000.0f },
        { "reducerSampleRateHz", "\xe8\xb7\x9f\xe9\x9a\x8f\xe5\xb7\xa5\xe7\xa8\x8b", 192000.0f },
        { "reducerSampleRateHz", "22.05k", 22050.0f },
        { "lfoPitchQuantizationCents", "\xe8\xbf\x9e\xe7\xbb\xad", 0.0f },
        { "dacAnalogCutoffHz", "abc", 5000.0f },
    };

    for (const auto& testCase : cases)
    {
        for (const auto readout : { false, true })
        {
            SCOPED_TRACE (juce::String (testCase.id) + (readout ? " readout" : " fader"));
            // A new host per run keeps a value typed in one case from reaching the next.
            // Quantization and headroom start away from the expected results; the cutoff starts on
            // its own, since it must not change.
            ParameterTreeHost freshHost;
            freshHost.setValue ("dacAnalogCutoffHz", 5000.0f);
            freshHost.setValue ("lfoPitchQuantizationCents", 50.0f);
            freshHost.setValue ("dacHeadroomDb", -12.0f);
            dynamic_cast<zep::OutputSampleRateParameter&> (freshHost.getParameter ("reducerSampleRateHz"))
                .hostSampleRate = 48000.0;
            auto& p = freshHost.getParameter (testCase.id);
            GestureRecorder recorder (freshHost);

            if (readout)
            {
                zep::ParameterReadout control (p, lookAndFeel, testCase.id, "Value");
                TestWindow window (control, 120, 51);
                typeAndCommit (control, juce::CharPointer_UTF8 (testCase.text));
            }
            else
            {
                zep::ParameterFader control (p, lookAndFeel, testCase.id, "Value");
                TestWindow window (control, 208, 54);
                typeAndCommit (control, juce::CharPointer_UTF8 (testCase.text));
            }

            EXPECT_NEAR (p.convertFrom0to1 (p.getValue()), testCase.expected, 1.0e-3f);
            // At most one, since text that is refused need not open a gesture.
            EXPECT_LE (recorder.countBegins(), 1);
        }
    }
}

TEST_F (ParameterFaderTest, TheValueTextFollowsTheLanguage)
{
    host.setValue ("dacHeadroomDb", 0.0f);
    zep::ParameterReadout readout (parameter ("dacHeadroomDb"), lookAndFeel, "dacHeadroomDb", "Headroom");
    const char* expected[] = { "Off", "\xe5\x85\xb3\xe9\x97\xad", "\xe3\x82\xaa\xe3\x83\x95" };

    // The parameter stays at 0.0 and the same readout is used throughout: a change of language
    // reaches the text at refreshText.
    for (int language = 0; language < 3; ++language)
    {
        lookAndFeel.language = language;
        readout.refreshText();
        EXPECT_EQ (readout.getValueEditor().getText(), juce::String (juce::CharPointer_UTF8 (expected[language])));
    }
}

TEST_F (ParameterFaderTest, ADragGestureEndsWhenTheFaderStopsShowingOrIsDestroyed)
{
    for (const auto destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "destroyed" : "page hidden");
        juce::Component page;
        auto fader = makeFader ("lfoAmd");
        page.addAndMakeVisible (*fader);
        TestWindow window (page, 208, 54);
        GestureRecorder recorder (host);

        // No mouseUp follows, so the gesture has to be ended by the fader itself.
        fader->mouseDown (input::mouseEvent (*fader, { 50.0f, 39.0f }));

        // Hiding the page leaves the fader's own visible flag set, so the fader has to notice
        // through its parent that it no longer shows.
        if (destroy)
            fader.reset();
        else
            page.setVisible (false);

        EXPECT_FALSE (recorder.anyGestureOpen());
        EXPECT_EQ (recorder.countEnds(), 1);
    }
}

TEST_F (ParameterFaderTest, PlacesItsValueTextAtTheRightEdge)
{
    auto fader = makeFader ("lfoAmd");
    // makeFader has already laid the fader out; a second pass must give the same place, the right
    // half of the 208 pixels.
    fader->resized();
    EXPECT_EQ (fader->getValueEditor().getBounds(), juce::Rectangle<int> (104, 0, 104, 23));

    zep::ParameterReadout readout (parameter ("lfoAmd"), lookAndFeel, "lfoAmd", "Depth");
    readout.setSize (120, 102);
    EXPECT_EQ (readout.getValueEditor().getBounds(), juce::Rectangle<int> (0, 36, 120, 58));
}
