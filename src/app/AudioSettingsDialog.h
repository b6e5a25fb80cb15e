#pragma once

#include "ui/foundation/ZepLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace zep
{

/** The title of the audio/MIDI settings dialog in a UI language (a zep::UiLanguage value):
    "音频 / MIDI 设置" for Chinese, "オーディオ / MIDI 設定" for Japanese, "Audio / MIDI Settings"
    for every other value. */
juce::String audioSettingsDialogTitle (int language);

/** The standalone application's audio/MIDI settings dialog: a device selector with no audio
    inputs, exactly two outputs shown as a stereo pair, MIDI inputs and no MIDI output, its
    advanced options in view.

    It is not modal: the main window stays usable while it is open. Its close button and the
    Escape key hide it and delete it once the event that closed it has been handled. Its title is
    fixed when it opens. Message thread only. */
class AudioSettingsDialog final : public juce::DialogWindow
{
public:
    /** Brings the dialog that `dialog` points to to the front with the keyboard focus when it is
        open; otherwise stores `language` as the look-and-feel's language, installs the framework's
        texts of that language (zep::installFrameworkTranslations) and opens a new dialog
        on the device manager, titled in `language`, drawn with `lookAndFeel` (which must outlive
        it), centred around `centreAround` (or the screen), and points `dialog` to it. */
    static void open (juce::Component::SafePointer<juce::DialogWindow>& dialog,
                      juce::AudioDeviceManager& deviceManager,
                      ZepLookAndFeel& lookAndFeel,
                      int language,
                      juce::Component* centreAround);

    AudioSettingsDialog (const juce::String& title,
                         juce::AudioDeviceManager& deviceManager,
                         juce::LookAndFeel& lookAndFeel,
                         juce::Component* centreAround);
    ~AudioSettingsDialog() override;

    void closeButtonPressed() override;
    bool escapeKeyPressed() override;

    static constexpr juce::uint32 backgroundArgb = 0xff24272b;
    static constexpr int contentWidth = 520;
    static constexpr int contentHeight = 550;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsDialog)
};

} // namespace zep
