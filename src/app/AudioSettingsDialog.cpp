#include "app/AudioSettingsDialog.h"

#include "ui/foundation/FrameworkTranslations.h"
#include "ui/foundation/UiLanguage.h"

namespace zep
{

juce::String audioSettingsDialogTitle (int language)
{
    switch (language)
    {
        case static_cast<int> (UiLanguage::chinese):
            return juce::String (juce::CharPointer_UTF8 ("\xe9\x9f\xb3\xe9\xa2\x91 / MIDI \xe8\xae\xbe\xe7\xbd\xae"));
        case static_cast<int> (UiLanguage::japanese):
            return juce::String (juce::CharPointer_UTF8 (
                "\xe3\x82\xaa\xe3\x83\xbc\xe3\x83\x87\xe3\x82\xa3\xe3\x82\xaa / MIDI \xe8\xa8\xad\xe5\xae\x9a"));
        default:
            return "Audio / MIDI Settings";
    }
}

void AudioSettingsDialog::open (juce::Component::SafePointer<juce::DialogWindow>& dialog,
                                juce::AudioDeviceManager& deviceManager,
                                ZepLookAndFeel& lookAndFeel,
                                int language,
                                juce::Component* centreAround)
{
    if (dialog != nullptr && dialog->isVisible())
    {
        dialog->toFront (true);
        return;
    }

    // A dialog closed a moment ago waits hidden for its deletion; it goes now.
    delete dialog.getComponent();

    lookAndFeel.language = language;
    // The selector takes its labels from the framework's translation when it is built.
    installFrameworkTranslations (language);

    dialog = new AudioSettingsDialog (audioSettingsDialogTitle (language), deviceManager, lookAndFeel, centreAround);
}

AudioSettingsDialog::AudioSettingsDialog (const juce::String& title,
                                          juce::AudioDeviceManager& deviceManager,
                                          juce::LookAndFeel& lookAndFeel,
                                          juce::Component* centreAround)
    : juce::DialogWindow (title, juce::Colour (backgroundArgb), true, false)
{
    setLookAndFeel (&lookAndFeel);

    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (deviceManager,
                                                                          0, // audio inputs: none
                                                                          0,
                                                                          2, // outputs: exactly two
                                                                          2,
                                                                          true, // MIDI inputs
                                                                          false, // no MIDI output
                                                                          true, // stereo pairs
                                                                          false); // advanced in view
    selector->setLookAndFeel (&lookAndFeel);
    selector->setSize (contentWidth, contentHeight);

    setContentOwned (selector.release(), true);
    setResizable (false, false);
    setUsingNativeTitleBar (true);

    // The window goes on the screen only now, in its final frame: shown first with the framework's
    // own title bar and then changed, it now and then kept that frame's two pixels more width (the
    // window manager's answer to the first size arrived last), and the selector widened with it.
    // The content keeps its width (the selector then fits its height to its controls).
    setContentComponentSize (contentWidth, getContentComponent()->getHeight());
    addToDesktop();
    centreAroundComponent (centreAround, getWidth(), getHeight());
    setVisible (true);
    toFront (true);
}

AudioSettingsDialog::~AudioSettingsDialog()
{
    if (auto* content = getContentComponent())
        content->setLookAndFeel (nullptr);

    clearContentComponent();
    setLookAndFeel (nullptr);
}

void AudioSettingsDialog::closeButtonPressed()
{
    setVisible (false);

    juce::MessageManager::callAsync ([self = juce::Component::SafePointer<juce::Component> (this)]
                                     { delete self.getComponent(); });
}

bool AudioSettingsDialog::escapeKeyPressed()
{
    closeButtonPressed();
    return true;
}

} // namespace zep
