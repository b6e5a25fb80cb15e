/*
 * Compares painted pictures with references pixel by pixel and turns the outcome into test
 * results. Both public checks convert their pictures to ARGB and pass them to findDifference,
 * whose empty description means a match. The check against a stored reference also handles files:
 * a match removes old result files, a mismatch writes the painted picture and, where there is one,
 * a picture of the differences, and in update mode the mismatch rewrites the reference instead.
 */
#include "support/ReferencePictures.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zep::test
{
namespace
{
bool updatingReferences()
{
    // Only the exact value "1" turns updating on; an unset variable or "0" leaves the references
    // alone.
    const auto* value = std::getenv ("ZEP_UPDATE_REFERENCE_PICTURES");
    return value != nullptr && std::strcmp (value, "1") == 0;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // A JUCE file stream appends to an existing file, so the old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}

int channelDifference (juce::Colour a, juce::Colour b)
{
    const auto difference = [] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y); };
    // The largest of the four differences decides, so a pixel that is off by 6 in green alone
    // differs by 6.
    return std::max ({ difference (a.getRed(), b.getRed()),
                       difference (a.getGreen(), b.getGreen()),
                       difference (a.getBlue(), b.getBlue()),
                       difference (a.getAlpha(), b.getAlpha()) });
}

struct Comparison
{
    int differingPixels = 0;
    juce::Image differences;
};

struct Difference
{
    juce::String description; // empty: within the tolerance
    // Valid only when the sizes agreed and too many pixels differed.
    juce::Image differences;
};

// Both pictures must be valid and of the same size, which findDifference checks first: the loops
// take their bounds from the picture and read the reference at the same positions.
Comparison compare (const juce::Image& picture, const juce::Image& reference, int maxChannelDifference)
{
    Comparison result{ 0, juce::Image (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true) };
    const juce::Image::BitmapData pictureData (picture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData referenceData (reference, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData differenceData (result.differences, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < picture.getHeight(); ++y)
    {
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto actual = pictureData.getPixelColour (x, y);
            // The limit itself is still accepted: with a limit of 2, a difference of 2 passes and
            // 3 counts.
            const bool differs = channelDifference (actual, referenceData.getPixelColour (x, y)) > maxChannelDifference;
            result.differingPixels += differs ? 1 : 0;
            // Differing pixels turn red; the others keep a quarter of their colour over white, so
            // the picture stays recognisable behind the red.
            differenceData.setPixelColour (
                x, y, differs ? juce::Colours::red : juce::Colours::white.interpolatedWith (actual, 0.25f));
        }
    }

    return result;
}
// The checks run from the most basic to the most detailed, and the first that fails gives the
// description. It completes a sentence that the callers begin with the picture.
Difference findDifference (const juce::Image& image, const juce::Image& reference, PictureTolerance tolerance)
{
    if (!image.isValid())
        return { "is empty", {} };

    if (!reference.isValid())
        return { "has no reference", {} };

    if (reference.getBounds() != image.getBounds())
        return { "is " + juce::String (image.getWidth()) + " x " + juce::String (image.getHeight())
                     + " pixels, its reference " + juce::String (reference.getWidth()) + " x "
                     + juce::String (reference.getHeight()),
                 {} };

    auto comparison = compare (image, reference, tolerance.maxChannelDifference);
    // The cast rounds down: a fraction of 0.001 on 110 x 70 pixels gives 7.7, so 7 pixels may
    // differ. A fraction of 0 allows none.
    const auto allowed = (int) (tolerance.maxDifferingFraction * image.getWidth() * image.getHeight());

    if (comparison.differingPixels <= allowed)
        return {};

    return { juce::String (comparison.differingPixels) + " pixels differ by more than "
                 + juce::String (tolerance.maxChannelDifference) + " levels (" + juce::String (allowed) + " allowed)",
             comparison.differences };
}
} // namespace

::testing::AssertionResult
    picturesMatch (const juce::Image& picture, const juce::Image& reference, PictureTolerance tolerance)
{
    // Converting both sides keeps a mere difference in pixel format from counting. An invalid
    // picture is passed on as it is, for findDifference to report.
    const auto difference =
        findDifference (picture.isValid() ? picture.convertedToFormat (juce::Image::ARGB) : picture,
                        reference.isValid() ? reference.convertedToFormat (juce::Image::ARGB) : reference,
                        tolerance);
    if (difference.description.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the picture " << difference.description;
}

// The folder is fixed when the tests are compiled, through a macro that must expand to a path
// string.
juce::File getReferencePictureFolder() { return juce::File (ZEP_REFERENCE_PICTURE_FOLDER); }

juce::File getPictureResultFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile ("picture-results");
}

juce::Image paintComponent (juce::Component& component, float scale)
{
    // The scale multiplies the pixel size: a component of 100 x 50 painted at 2 gives 200 x 100
    // pixels.
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale)
        .convertedToFormat (juce::Image::ARGB);
}

::testing::AssertionResult
    matchesReferencePicture (const juce::Image& picture, const juce::String& name, PictureTolerance tolerance)
{
    const auto referenceFile = getReferencePictureFolder().getChildFile (name + ".png");
    const auto actualFile = getPictureResultFolder().getChildFile (name + "-actual.png");
    const auto differenceFile = getPictureResultFolder().getChildFile (name + "-difference.png");

    const auto image = picture.isValid() ? picture.convertedToFormat (juce::Image::ARGB) : picture;
    // Without a file the reference stays an invalid image, which findDifference reports as having
    // no reference.
    const auto reference = referenceFile.existsAsFile()
                               ? juce::ImageFileFormat::loadFrom (referenceFile).convertedToFormat (juce::Image::ARGB)
                               : juce::Image();

    // A picture that matches leaves nothing of an earlier mismatch behind (a run that failed
    // before, or a caller that retries until a window has settled), so that the result folder
    // lists only the pictures that differ now.
    const auto forgetEarlierMismatch = [&]
    {
        actualFile.deleteFile();
        differenceFile.deleteFile();
    };

    const auto difference = findDifference (image, reference, tolerance);
    if (difference.description.isEmpty())
    {
        forgetEarlierMismatch();
        return ::testing::AssertionSuccess();
    }

    const auto& problem = difference.description;
    const auto& differences = difference.differences;

    // Reached only after a mismatch, so updating leaves references that are still within the
    // tolerance untouched and creates those that do not exist yet. An empty picture is not
    // written; it fails below even in this mode.
    if (updatingReferences() && image.isValid())
    {
        if (!writePng (image, referenceFile))
            return ::testing::AssertionFailure() << "cannot write " << referenceFile.getFullPathName();

        std::cout << "reference picture written: " << referenceFile.getFullPathName() << " (" << name << " " << problem
                  << ")" << std::endl;
        forgetEarlierMismatch();
        return ::testing::AssertionSuccess();
    }

    writePng (image, actualFile);
    auto failure = ::testing::AssertionFailure();
    failure << "picture " << name << " " << problem << "; reference: " << referenceFile.getFullPathName()
            << ", painted: " << actualFile.getFullPathName();

    // There is a difference picture only when the pixels were compared, so a missing reference or
    // another size adds nothing here.
    if (differences.isValid() && writePng (differences, differenceFile))
        failure << ", differences: " << differenceFile.getFullPathName();

    return failure << " (ZEP_UPDATE_REFERENCE_PICTURES=1 rewrites the reference)";
}
} // namespace zep::test
