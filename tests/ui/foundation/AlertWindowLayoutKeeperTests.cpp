#include "ui/foundation/AlertWindowLayoutKeeper.h"

#include "support/ReferencePictures.h"

#include <gtest/gtest.h>

#include <memory>

TEST (AlertWindowLayoutKeeper, AMessageBoxKeepsTheLayoutItWasMadeWithWhenTheDefaultLookAndFeelChanges)
{
    // A box as the framework shows one, made and measured by the default look-and-feel.
    const std::unique_ptr<juce::AlertWindow> box (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        "Preset file", "A message of a few words.", "OK", {}, {}, juce::MessageBoxIconType::InfoIcon, 1, nullptr));
    box->setVisible (true);
    const zep::AlertWindowLayoutKeeper keeper (*box);
    const auto madeBounds = box->getBounds();
    const auto madePicture = zep::test::paintComponent (*box);

    // To another default look-and-feel of the same fonts, and back to the framework's own (with
    // which the tests start).
    juce::LookAndFeel_V4 another;

    for (auto* lookAndFeel : { static_cast<juce::LookAndFeel*> (&another), static_cast<juce::LookAndFeel*> (nullptr) })
    {
        SCOPED_TRACE (lookAndFeel != nullptr ? "another default" : "the framework's own again");
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel);
        EXPECT_EQ (box->getBounds(), madeBounds);
        EXPECT_TRUE (zep::test::picturesMatch (zep::test::paintComponent (*box), madePicture));
    }
}
