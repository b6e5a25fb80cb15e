#include "fixtures/ParameterTreeHost.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/ParameterFader.h"
#include "ui/panel/PrecisionKnob.h"

#include <gtest/gtest.h>
#include <limits>

namespace
{
juce::Image paintArea (juce::Component& component, juce::Rectangle<int> area)
{
    return component.createComponentSnapshot (area, true, 1.0f);
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

// A host can store a value that is not a number (the framework's range clamps let it through):
// the dial's arc and pointer and the fader's thumb then draw as at 0 instead of at coordinates
// that are not numbers.
TEST (ControlPainting, AValueThatIsNotANumberPaintsAsZero)
{
    zep::test::ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    auto& depth = host.getParameter ("lfoAmd");

    const auto paintDialAndTrack = [&] (float normalised)
    {
        depth.setValue (normalised);
        zep::PrecisionKnob knob (depth, lookAndFeel, "lfoAmd", "Depth");
        knob.setSize (86, 129);
        zep::ParameterFader fader (depth, lookAndFeel, "lfoAmd", "Depth");
        fader.setSize (300, 54);
        return std::pair (paintArea (knob, knob.getDial().getBounds()), paintArea (fader, { 0, 30, 300, 24 }));
    };

    const auto [zeroDial, zeroTrack] = paintDialAndTrack (0.0f);
    const auto [nanDial, nanTrack] = paintDialAndTrack (std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE (std::isnan (depth.getValue()));
    EXPECT_TRUE (samePixels (nanDial, zeroDial));
    EXPECT_TRUE (samePixels (nanTrack, zeroTrack));

    const auto [fullDial, fullTrack] = paintDialAndTrack (1.0f);
    EXPECT_FALSE (samePixels (fullDial, zeroDial));
    EXPECT_FALSE (samePixels (fullTrack, zeroTrack));
}
