/*
 * Checks the picture comparison, the component painter and the clearing of the result folder. Two
 * helpers draw the small pictures in memory: one paints a reference, the other shifts a chosen
 * number of its pixels by a chosen amount, so the cases sit exactly on and just past both default
 * tolerances. The last test reads a stored reference and writes into the real result folder, so it
 * needs that picture on disk.
 */
#include "support/ReferencePictures.h"

namespace
{
juce::Image pattern()
{
    juce::Image image (juce::Image::ARGB, 100, 50, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff202327));
    g.setColour (juce::Colour (0xffef5650));
    g.fillEllipse (10.0f, 5.0f, 40.0f, 40.0f);
    return image;
}

juce::Image withPixelsChanged (juce::Image image, int count, int by)
{
    // Copies of a juce::Image share their pixels; without this the changes would also reach the
    // caller's reference.
    image = image.createCopy();
    for (int i = 0; i < count; ++i)
    {
        const auto c = image.getPixelAt (i % 100, i / 100);
        // The clamp limits the change in bright pixels: the ellipse's red 239 plus 17 stops at
        // 255, only 16 off, while the background's 32 becomes 49 and exceeds the tolerance.
        const auto red = (juce::uint8) juce::jlimit (0, 255, c.getRed() + by);
        image.setPixelAt (i % 100, i / 100, juce::Colour (red, c.getGreen(), c.getBlue(), c.getAlpha()));
    }
    return image;
}
} // namespace

TEST (ReferencePictures, AllowOnlyAFewSlightlyDifferentPixels)
{
    const auto reference = pattern();

    // The picture has 100 x 50 = 5000 pixels and 0.005 of them is 25, so 25 strong differences
    // pass and 26 fail.
    const struct
    {
        const char* what;
        juce::Image picture;
        bool matches;
    } cases[] = {
        { "identical", pattern(), true },
        { "every pixel 16 levels off", withPixelsChanged (reference, 5000, 16), true },
        { "25 pixels (0.5 %) far off", withPixelsChanged (reference, 25, 100), true },
        { "26 pixels far off", withPixelsChanged (reference, 26, 100), false },
        { "every pixel 17 levels off", withPixelsChanged (reference, 5000, 17), false },
        { "another size", juce::Image (juce::Image::ARGB, 100, 51, true), false },
        { "nothing painted", juce::Image(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ ((bool) zep::test::picturesMatch (c.picture, reference), c.matches) << c.what;
}

TEST (ReferencePictures, PaintsAComponentWithItsChildren)
{
    struct Filled : juce::Component
    {
        explicit Filled (juce::Colour c) : colour (c) {}
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
        juce::Colour colour;
    };

    Filled parent (juce::Colours::black), child (juce::Colours::white);
    parent.setBounds (0, 0, 40, 20);
    parent.addAndMakeVisible (child);
    child.setBounds (20, 0, 20, 20);

    // At scale 2 the child's x range 20 to 40 becomes 40 to 80, so (70, 30) lies in the child and
    // (10, 10) in the bare parent.
    const auto twice = zep::test::paintComponent (parent, 2.0f);
    ASSERT_EQ (twice.getWidth(), 80);
    EXPECT_EQ (twice.getPixelAt (10, 10), juce::Colours::black);
    EXPECT_EQ (twice.getPixelAt (70, 30), juce::Colours::white);
}

TEST (ReferencePictures, AMatchRemovesWhatAnEarlierMismatchOfItsNameLeft)
{
    const juce::String name = "controls-choice-smallest-en";
    // The stored reference is compared with itself, which makes the match certain.
    const auto picture =
        juce::ImageFileFormat::loadFrom (zep::test::getReferencePictureFolder().getChildFile (name + ".png"));
    ASSERT_TRUE (picture.isValid());

    const auto folder = zep::test::getPictureResultFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto earlierPicture = folder.getChildFile (name + "-actual.png");
    const auto earlierDifferences = folder.getChildFile (name + "-difference.png");
    const auto otherNames = folder.getChildFile ("ReferencePicturesAnotherName-actual.png");
    for (const auto& file : { earlierPicture, earlierDifferences, otherNames })
        ASSERT_TRUE (file.replaceWithText ("left by an earlier mismatch"));

    EXPECT_TRUE (zep::test::matchesReferencePicture (picture, name));

    EXPECT_FALSE (earlierPicture.exists());
    EXPECT_FALSE (earlierDifferences.exists());
    EXPECT_TRUE (otherNames.existsAsFile()) << "another picture's result is not this comparison's to remove";
    otherNames.deleteFile();
}
