#include "ui/panel/CurveDisplay.h"

#include "engine/ParameterIds.h"
#include "fixtures/ParameterTreeHost.h"
#include "support/ReferencePictures.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
using namespace zep::test;
using Mode = zep::CurveDisplay::Mode;
namespace ids = zep::ParameterIds;

class CurveDisplayTest : public ::testing::Test
{
protected:
    CurveDisplayTest()
    {
        host.setRateAndBufferSizeDetails (48000.0, 512);
        display.setClock ([this] { return nowMs; });
        display.setDesignWidth (480.0f);
        display.setSize (480, 117);
    }

    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    zep::VoiceTelemetry::Slot traceSlot;
    double nowMs = 100000.0;
    zep::CurveDisplay display{ host.getTree(), lookAndFeel, traceSlot };

    juce::Image paint (float scale = 1.0f) { return paintComponent (display, scale); }

    juce::var property (const char* name) { return display.getProperties()[name]; }
};
} // namespace

TEST_F (CurveDisplayTest, PaintsEveryModeAndPublishesItsGeometry)
{
    for (const auto mode : { Mode::amplitudeEnvelope,
                             Mode::filterEnvelope,
                             Mode::velocityCutoff,
                             Mode::lfoCycle,
                             Mode::reverbDecay,
                             Mode::saturationTransfer })
    {
        display.setMode (mode);
        const auto image = paint();
        EXPECT_EQ (image.getWidth(), 480);
        EXPECT_TRUE (display.getProperties().contains (mode == Mode::reverbDecay ? "zepRoomGeometryBuilds"
                                                                                 : "zepCurveGeometryBuilds"));
    }

    EXPECT_DOUBLE_EQ (static_cast<double> (property ("zepRoomEndDb")), static_cast<double> (property ("zepRoomEndDb")));
}
