#pragma once

#include "ui/foundation/ZepLookAndFeel.h"

#include <functional>
#include <memory>

namespace zep
{

/** The strip of three buttons "EN", "中" and "日" with which the user picks the UI language.

    It holds no language of its own: a click only reports the chosen language to the owner, which
    stores it in the look-and-feel and calls refresh. The buttons' component ids are
    "zep-language-0" to "zep-language-2". */
class LanguageSelector : public juce::Component
{
public:
    /** One language button; it never toggles itself, refresh sets its state. Its name is the
        label it draws. */
    class Choice : public juce::Button
    {
    public:
        Choice (const juce::String& label, ZepLookAndFeel& lookAndFeel);

        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        ZepLookAndFeel& lookAndFeel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Choice)
    };

    /** Builds the buttons and shows the look-and-feel's current language. */
    explicit LanguageSelector (ZepLookAndFeel& lookAndFeel);
    ~LanguageSelector() override;

    /** Called with the language of a clicked button, also when it is already the current one. */
    std::function<void (UiLanguage)> onLanguageChosen;

    /** Turns on the button of the look-and-feel's language (none for a value outside 0 to 2),
        without notifications, and repaints. */
    void refresh();

    void resized() override;

private:
    ZepLookAndFeel& lookAndFeel;
    std::unique_ptr<Choice> english, chinese, japanese;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LanguageSelector)
};

} // namespace zep
