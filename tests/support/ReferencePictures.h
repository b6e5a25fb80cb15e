#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace zep::test
{
/** How far a picture may stray from its reference: at most maxDifferingFraction of the pixels may
    differ by more than maxChannelDifference levels in any channel (alpha included). Text drawn by
    another FreeType or font version moves a few edge pixels; a wrong colour, shape or layout
    moves many. */
struct PictureTolerance
{
    int maxChannelDifference = 16;
    double maxDifferingFraction = 0.005;
};

/** The component painted into an image (createComponentSnapshot of its whole bounds, children
    included) at a scale. Needs no display. */
juce::Image paintComponent (juce::Component& component, float scale = 1.0f);

/** Compares a picture with the reference tests/ui/references/<name>.png.

    On failure the picture and a difference image (differing pixels red over a faded copy) go to
    the folder "picture-results" beside the test executable, and the message names them; a
    picture that matches removes what an earlier mismatch of its name left there. With the
    environment variable ZEP_UPDATE_REFERENCE_PICTURES=1 a missing or differing reference is
    (re)written from the picture instead and the comparison passes; look at every written picture
    before committing it. */
::testing::AssertionResult
    matchesReferencePicture (const juce::Image& picture, const juce::String& name, PictureTolerance tolerance = {});

/** The comparison alone: whether a picture is within the tolerance of a reference of its size. */
::testing::AssertionResult
    picturesMatch (const juce::Image& picture, const juce::Image& reference, PictureTolerance tolerance = {});

/** The folder of the reference pictures. */
juce::File getReferencePictureFolder();

/** The folder that mismatching pictures and their difference images are written to. */
juce::File getPictureResultFolder();
} // namespace zep::test
