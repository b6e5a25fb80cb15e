/*
 * Checks the master output slider both through its static helpers, which turn decibels into text
 * and a peak into a bar length, and as a live control. The live tests build an AttachedSlider,
 * which ties the slider to a parameter tree, then change one side and read the other. Further
 * tests compare painted pictures with references and check that a slider without height leaves the
 * canvas untouched.
 */
#include "ui/foundation/MasterOutputSlider.h"

#include "fixtures/ParameterTreeHost.h"
#include "support/ReferencePictures.h"
#include "support/SyntheticInput.h"

#include <gtest/gtest.h>

namespace
{
// Member order matters here: the slider takes the look-and-feel, and the attachment takes the tree
// and the slider. Destruction runs in reverse, so the attachment lets go before the objects it
// refers to are gone.
struct AttachedSlider
{
    AttachedSlider() { slider.setBounds (0, 0, 142, 34); }

    zep::test::ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    zep::MasterOutputSlider slider{ lookAndFeel };
    juce::AudioProcessorValueTreeState::SliderAttachment attachment{ host.getTree(), "masterOutputDb", slider };

    // Reads the parameter in decibels rather than as a normalised 0 to 1 value, so it compares
    // directly with the slider's value.
    float parameterDb() { return host.getTree().getRawParameterValue ("masterOutputDb")->load(); }
};
} // namespace

TEST (MasterOutputSlider, ReadoutShowsOneDecimalAndMinusInfinityAtTheBottom)
{
    // -59.96 rounds to -60.0 in the text but lies above the bottom of the range, so it must still
    // read as a number. Only values at or below -60 show minus infinity.
    const struct
    {
        double decibels;
        const char* text;
    } cases[] = {
        { -60.0, "\xe2\x88\x92\xe2\x88\x9e dB" },
        { -75.0, "\xe2\x88\x92\xe2\x88\x9e dB" },
        { -59.96, "-60.0 dB" },
        { -12.5, "-12.5 dB" },
        { 0.0, "0.0 dB" },
        { 6.0, "6.0 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zep::MasterOutputSlider::readoutText (c.decibels), juce::String::fromUTF8 (c.text)) << c.decibels;
}

TEST (MasterOutputSlider, LevelBarsShowTheTopFortyEightDecibels)
{
    // A peak of 0.5 is 20 * log10 (0.5) = -6.02 dB, and (48 - 6.02) / 48 gives about 0.8746. 0.001
    // is -60 dB, below the 48 dB shown, so its bar is empty. Zero, negative and NaN peaks have no
    // usable logarithm and must give an empty bar too.
    const struct
    {
        float peak, fraction;
    } cases[] = {
        { 1.0f, 1.0f },
        { 2.0f, 1.0f },
        { 0.5f, 0.8745f },
        { 0.001f, 0.0f },
        { 0.0f, 0.0f },
        { -1.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (zep::MasterOutputSlider::levelBarFraction (c.peak), c.fraction, 0.001f) << c.peak;
}

TEST (MasterOutputSlider, FollowsTheMasterParameterWithZeroDecibelsAtEightyFivePercent)
{
    AttachedSlider setup;
    auto& slider = setup.slider;

    EXPECT_EQ (slider.getComponentID(), "zep-master-volume");
    EXPECT_EQ (slider.getName(), "Master Volume");
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_DOUBLE_EQ (slider.getMinimum(), -60.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 6.0);

    const auto start = slider.getPositionOfValue (-60.0), end = slider.getPositionOfValue (6.0);
    // Subtracting the start and dividing by the travel removes the slider's size and end margins
    // from the comparison. -30 dB is halfway from -60 to 0, so it belongs at 0.85 / 2 = 0.425.
    EXPECT_NEAR ((slider.getPositionOfValue (0.0) - start) / (end - start), 0.85, 1.0e-4);
    EXPECT_NEAR ((slider.getPositionOfValue (-30.0) - start) / (end - start), 0.425, 1.0e-3);

    setup.host.setValue ("masterOutputDb", -12.0f);
    EXPECT_NEAR (slider.getValue(), -12.0, 1.0e-4);
}

TEST (MasterOutputSlider, DoubleClickReturnsToZeroDecibels)
{
    AttachedSlider setup;
    // Moves the parameter off zero first, and the next line proves that it moved; otherwise the
    // checks after the double click could pass without any reset.
    setup.host.setValue ("masterOutputDb", -24.0f);
    ASSERT_NEAR (setup.parameterDb(), -24.0f, 1.0e-3f);

    zep::test::input::doubleClick (setup.slider, { 20.0f, 25.0f });
    EXPECT_NEAR (setup.parameterDb(), 0.0f, 1.0e-4f);
    EXPECT_NEAR (setup.slider.getValue(), 0.0, 1.0e-4);
}

TEST (MasterOutputSlider, PicturesInEachLanguage)
{
    AttachedSlider setup;
    setup.slider.setSize (142 * 4, 34 * 4);
    // The peaks are set directly, so the pictures need no running audio. The two values differ,
    // which makes swapped channels visible.
    setup.slider.displayedPeaks[0] = 0.5f;
    setup.slider.displayedPeaks[1] = 0.05f;

    const struct
    {
        int language;
        float decibels;
    } cases[] = { { 0, -6.5f }, { 1, 0.0f }, { 2, -60.0f } };

    for (const auto& c : cases)
    {
        // Language and level are both set before painting because one slider serves all three
        // cases and would otherwise keep the previous case's state.
        setup.lookAndFeel.language = c.language;
        setup.host.setValue ("masterOutputDb", c.decibels);
        // On the top bar's colour, as the page shows it.
        juce::Image picture (juce::Image::ARGB, setup.slider.getWidth(), setup.slider.getHeight(), true);
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xff1f1f23));
        g.drawImageAt (zep::test::paintComponent (setup.slider), 0, 0);
        EXPECT_TRUE (zep::test::matchesReferencePicture (
            picture, "MasterOutputSlider-" + juce::String (zep::uiLanguageCode (c.language))));
    }
}

TEST (MasterOutputSlider, NoHeightDrawsNothing)
{
    AttachedSlider setup;
    setup.slider.setSize (142, 0);
    // The image is one pixel high, since it needs some height to be drawn on, and starts out
    // transparent. Any pixel with alpha therefore comes from paint.
    juce::Image image (juce::Image::ARGB, 142, 1, true);
    juce::Graphics g (image);
    setup.slider.paint (g);

    for (int x = 0; x < 142; ++x)
        EXPECT_EQ (image.getPixelAt (x, 0).getAlpha(), 0) << x;
}
