/*
 * Paints CurveDisplay in its six modes from fixed parameters and hand-filled voice frames, and
 * compares the results with reference pictures found by name. The fixture owns the parameter host,
 * the look-and-feel and the trace slot; a test changes these and has makeDisplay build a display
 * of one page's size over them. The clock returns a stored number, and tests with voices set the
 * frame's capture time to the same number, so that no elapsed time moves the dots. Some tests also
 * read figures that the paint leaves in the component's properties.
 */
#include "ui/panel/CurveDisplay.h"

#include "engine/CurveEnvelope.h"
#include "engine/ParameterIds.h"
#include "fixtures/ParameterTreeHost.h"
#include "fixtures/TraceFrameFixtures.h"
#include "support/ReferencePictures.h"
#include "support/SyntheticInput.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using namespace zep::test;
using Mode = zep::CurveDisplay::Mode;
namespace ids = zep::ParameterIds;

// The display's design size on each page, drawn at design scale.
struct PageSetting
{
    Mode mode;
    // Becomes part of the picture name, as in "curve-lfo-ja".
    const char* name;
    int width, height;
};

// The order matters: the named pages below pick their entries by index, so a moved or inserted
// entry would give them another mode and size.
constexpr PageSetting pageSettings[] = {
    { Mode::amplitudeEnvelope, "amplitude", 480, 117 }, { Mode::filterEnvelope, "filter", 480, 117 },
    { Mode::velocityCutoff, "velocity", 480, 144 },     { Mode::lfoCycle, "lfo", 530, 155 },
    { Mode::reverbDecay, "reverb", 348, 164 },          { Mode::saturationTransfer, "saturation", 380, 180 },
};

constexpr PageSetting amplitudePage = pageSettings[0];
constexpr PageSetting velocityPage = pageSettings[2];
constexpr PageSetting lfoPage = pageSettings[3];
constexpr PageSetting reverbPage = pageSettings[4];

// The position is the number stored in lookAndFeel.language, so 2 stands for "ja". The loops over
// three languages rely on this order for the picture names.
constexpr const char* languageCodes[] = { "en", "zh-CN", "ja" };

class CurveDisplayPictureTest : public ::testing::Test
{
protected:
    // The sample rate is fixed because the velocity plot is computed from it.
    CurveDisplayPictureTest() { host.setRateAndBufferSizeDetails (48000.0, 512); }

    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    zep::VoiceTelemetry::Slot traceSlot;
    double nowMs = 100000.0;

    zep::VoiceTraceEntry& addVoice() { return addTraceVoice (traceSlot.frame); }

    // Makes the segments wide enough to see: on a 10 s axis the default attack of 5 ms would take
    // less than a pixel.
    void setLongEnvelope()
    {
        host.setValue (ids::attackMs, 600.0f);
        host.setValue (ids::decayMs, 2500.0f);
        host.setValue (ids::sustain, 0.45f);
        host.setValue (ids::releaseMs, 4000.0f);
    }

    std::unique_ptr<zep::CurveDisplay> makeDisplay (const PageSetting& setting)
    {
        auto display = std::make_unique<zep::CurveDisplay> (host.getTree(), lookAndFeel, traceSlot);
        // Reads the member at each call, so a later change of nowMs reaches displays that already
        // exist. It captures the fixture, which therefore has to outlive the display.
        display->setClock ([this] { return nowMs; });
        display->setMode (setting.mode);
        display->setDesignWidth (static_cast<float> (setting.width));
        display->setSize (setting.width, setting.height);
        return display;
    }
};
} // namespace

TEST_F (CurveDisplayPictureTest, EveryModeWithDefaultValuesInEveryLanguage)
{
    for (int language = 0; language < 3; ++language)
    {
        // The look-and-feel is shared, so the language is set before the six displays of this pass
        // are built and painted.
        lookAndFeel.language = language;

        for (const auto& setting : pageSettings)
        {
            auto display = makeDisplay (setting);
            EXPECT_TRUE (matchesReferencePicture (
                paintComponent (*display), juce::String ("curve-") + setting.name + "-" + languageCodes[language]));
        }
    }
}

TEST_F (CurveDisplayPictureTest, EnvelopeWithKneeAndQuantisation)
{
    setLongEnvelope();
    host.setValue (ids::envelopeDecayKneeEnabled, 1.0f);
    // The knee lies at 600 + 0.3 * 2500 = 1350 ms, and its level of 0.8 is above the sustain of
    // 0.45, so the decay visibly bends.
    host.setValue (ids::envelopeDecayKneeRatio, 0.3f);
    host.setValue (ids::envelopeDecayKneeLevel, 0.8f);
    host.setValue (ids::envelopeQuantizationLevels, 9.0f);
    host.setValue (ids::envelopeReleaseMinimumLevel, 0.2f);
    auto display = makeDisplay (amplitudePage);
    EXPECT_TRUE (matchesReferencePicture (paintComponent (*display), "curve-amplitude-knee-quantised"));
}

TEST_F (CurveDisplayPictureTest, HoveredAndDraggedHandles)
{
    setLongEnvelope();
    auto display = makeDisplay (amplitudePage);
    // This paint is made for its side effect: it stores the node coordinates read below.
    paintComponent (*display);
    const auto& properties = display->getProperties();
    const juce::Point<float> decay{ static_cast<float> (properties["zepEnvelopeNode-Decay-x"]),
                                    static_cast<float> (properties["zepEnvelopeNode-Decay-y"]) };
    const juce::Point<float> attack{ static_cast<float> (properties["zepEnvelopeNode-Attack-x"]),
                                     static_cast<float> (properties["zepEnvelopeNode-Attack-y"]) };

    display->mouseMove (input::mouseEvent (*display, attack, {}));
    EXPECT_TRUE (matchesReferencePicture (paintComponent (*display), "curve-amplitude-hovered-attack"));

    display->mouseDown (input::mouseEvent (*display, decay));
    display->mouseDrag (input::mouseEvent (*display, decay + juce::Point<float> (40.0f, 20.0f), input::left, 1, decay));
    // Taken while the button is still down, because the release would end the dragged state.
    EXPECT_TRUE (matchesReferencePicture (paintComponent (*display), "curve-amplitude-dragged-decay"));
    display->mouseUp (input::mouseEvent (*display, decay + juce::Point<float> (40.0f, 20.0f), input::left, 1, decay));
}

TEST_F (CurveDisplayPictureTest, TwoHundredFiftySixTracedVoicesHeldAndReleased)
{
    using State = zep::CurveEnvelope::State;
    setLongEnvelope();

    for (int i = 0; i < 256; ++i)
    {
        auto& entry = addVoice();
        // The four states take turns, so each gets 64 of the 256 voices.
        const auto state = std::array{ State::attack, State::decay, State::sustain, State::release }[i % 4];
        // 37 is odd, so the products run through all 64 remainders before repeating: i = 1 gives
        // 37 / 64, and so does i = 65. Each state gets 16 different positions, each shared by four
        // voices.
        const auto progress = static_cast<float> ((i * 37) % 64) / 64.0f;
        // The same lengths as in setLongEnvelope, in the order of the states above. The sustain
        // has no length of its own.
        const auto segmentMs = std::array{ 600.0f, 2500.0f, 0.0f, 4000.0f }[i % 4];
        entry.amplitudeStage = static_cast<std::int32_t> (state);
        entry.amplitudeProgress = progress;
        entry.amplitudeSegmentLengthMs = segmentMs;
        entry.amplitudeReleasing = state == State::release;
        entry.keyHeld = state != State::release;
    }

    // A frame as old as the clock's present is drawn as it stands, without moving the dots on.
    traceSlot.captureTimeMs = nowMs;

    for (int language = 0; language < 3; ++language)
    {
        lookAndFeel.language = language;
        auto display = makeDisplay (amplitudePage);
        EXPECT_TRUE (matchesReferencePicture (paintComponent (*display),
                                              juce::String ("curve-amplitude-256-voices-") + languageCodes[language]));
        // Voices that share a position are still counted one by one.
        EXPECT_EQ (static_cast<int> (display->getProperties()["zepVisibleTraceCount"]), 256);
    }
}

TEST_F (CurveDisplayPictureTest, VelocityDotsAndLfoDots)
{
    host.setValue (ids::filterMinimumCutoffHz, 150.0f);
    host.setValue (ids::filterMaximumCutoffHz, 16000.0f);
    host.setValue (ids::filterVelocityMode, 1.0f);
    host.setValue (ids::lfoEnabled, 1.0f);
    host.setValue (ids::lfoWaveform, 1.0f);

    for (int i = 0; i < 12; ++i)
    {
        auto& entry = addVoice();
        // Twelve velocities from 10 / 127 to 120 / 127, and below them twelve phases spread evenly
        // over one cycle.
        entry.velocity = static_cast<float> (10 + i * 10) / 127.0f;
        entry.timeSinceStartMs = 200.0f;
        entry.lfoPhase = static_cast<float> (i) / 12.0f;
    }

    traceSlot.captureTimeMs = nowMs;
    auto velocity = makeDisplay (velocityPage);
    // The display keeps velocity dots from one paint to the next, so this paint lets it see the
    // twelve voices held before some are released.
    paintComponent (*velocity);

    // Half of them released 10 ms ago: halfway through their fade.
    for (int i = 0; i < 12; i += 2)
    {
        traceSlot.frame.entries[static_cast<size_t> (i)].keyHeld = false;
        traceSlot.frame.entries[static_cast<size_t> (i)].timeSinceReleaseMs = 10.0f;
    }

    EXPECT_TRUE (matchesReferencePicture (paintComponent (*velocity), "curve-velocity-dots"));
    // The six released voices still count, because their dots have not finished fading.
    EXPECT_EQ (static_cast<int> (velocity->getProperties()["zepVisibleTraceCount"]), 12);

    // A new display has no dots from earlier paints, but it reads the same frame, in which six
    // voices are already released.
    auto lfo = makeDisplay (lfoPage);
    EXPECT_TRUE (matchesReferencePicture (paintComponent (*lfo), "curve-lfo-triangle-dots"));
}

TEST_F (CurveDisplayPictureTest, FrozenReverb)
{
    host.setValue (ids::reverbFreeze, 1.0f);
    auto display = makeDisplay (reverbPage);
    EXPECT_TRUE (matchesReferencePicture (paintComponent (*display), "curve-reverb-freeze"));
    // A frozen room does not decay, so its curve ends at the level where it began.
    EXPECT_NEAR (static_cast<double> (display->getProperties()["zepRoomEndDb"]), 0.0, 1.0e-4);
}
