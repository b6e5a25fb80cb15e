#include "ui/panel/CurveDisplay.h"

#include "engine/ParameterIds.h"
#include "fixtures/ParameterTreeHost.h"
#include "support/ReferencePictures.h"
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
    const char* name;
    int width, height;
};

constexpr PageSetting pageSettings[] = {
    { Mode::amplitudeEnvelope, "amplitude", 480, 117 }, { Mode::filterEnvelope, "filter", 480, 117 },
    { Mode::velocityCutoff, "velocity", 480, 144 },     { Mode::lfoCycle, "lfo", 530, 155 },
    { Mode::reverbDecay, "reverb", 348, 164 },          { Mode::saturationTransfer, "saturation", 380, 180 },
};

constexpr const char* languageCodes[] = { "en", "zh-CN", "ja" };

class CurveDisplayPictureTest : public ::testing::Test
{
protected:
    CurveDisplayPictureTest() { host.setRateAndBufferSizeDetails (48000.0, 512); }

    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    zep::VoiceTelemetry::Slot traceSlot;
    double nowMs = 100000.0;

    std::unique_ptr<zep::CurveDisplay> makeDisplay (const PageSetting& setting)
    {
        auto display = std::make_unique<zep::CurveDisplay> (host.getTree(), lookAndFeel, traceSlot);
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
        lookAndFeel.language = language;

        for (const auto& setting : pageSettings)
        {
            auto display = makeDisplay (setting);
            EXPECT_TRUE (matchesReferencePicture (
                paintComponent (*display), juce::String ("curve-") + setting.name + "-" + languageCodes[language]));
        }
    }
}
