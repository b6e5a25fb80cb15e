#include "ui/editor/VelmoraPlinkettPluginEditor.h"

// The about page: a layer of the editor drawn over the instrument page, with its own presses,
// releases and link hover. Until its texts and links are laid out it only opens and closes.

void VelmoraPlinkettPluginEditor::refreshAboutTextBlocks() { aboutCacheLanguage = lookAndFeel.language; }

void VelmoraPlinkettPluginEditor::setAboutPageShown (bool open)
{
    releaseAuditionNote();

    if (open == aboutPageShown)
        return;

    aboutPageShown = open;
    syncAboutSecretVisibility();

    if (open)
        refreshAboutTextBlocks();

    updateChildVisibility();
    repaint();
}

juce::String VelmoraPlinkettPluginEditor::findAboutLinkAt (juce::Point<float>) const { return {}; }

void VelmoraPlinkettPluginEditor::handleAboutPress (const juce::MouseEvent&, juce::Point<float>)
{
    refreshAboutTextBlocks();
}

void VelmoraPlinkettPluginEditor::handleAboutRelease (juce::Point<float>) {}

bool VelmoraPlinkettPluginEditor::updateAboutLinkHover (juce::Point<float>) { return false; }

bool VelmoraPlinkettPluginEditor::clearAboutLinkHover() { return false; }

void VelmoraPlinkettPluginEditor::clearAboutPressedLink() {}
