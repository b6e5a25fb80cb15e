#pragma once

#include "ui/panel/AnimatedChoiceMenu.h"
#include "ui/panel/ShowingWatcher.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace zep
{
class ZepLookAndFeel;

/** A box showing a choice parameter's current choice; a click opens an animated menu of the
    choices, the wheel steps one choice per event. The velocity curve's menu lists "Power" before
    "Fixed", unlike the parameter.
*/
class PrecisionChoice final : public juce::Component
{
public:
    PrecisionChoice (juce::RangedAudioParameter& parameter,
                     ZepLookAndFeel& lookAndFeel,
                     const juce::String& parameterId);
    ~PrecisionChoice() override;

    /** The menu's names of a parameter's choices, in menu order. */
    static juce::StringArray choiceNamesFor (const juce::String& parameterId,
                                             const juce::RangedAudioParameter& parameter);

    /** The menu index of the current choice; 0 with fewer than two names. */
    int readIndex() const { return indexReader(); }

    /** Sets the choice at a menu index, inside one change gesture. */
    void writeIndex (int menuIndex) { indexWriter (menuIndex); }

    const juce::StringArray& getChoiceNames() const noexcept { return choiceNames; }

    /** The open menu, or null. */
    AnimatedChoiceMenu* getMenu() const noexcept { return menu.get(); }

    static constexpr int menuMinimumWidth = 118;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    int clampedIndex() const;

    ZepLookAndFeel& lookAndFeel;
    juce::StringArray choiceNames;
    std::function<int()> indexReader;
    std::function<void (int)> indexWriter;
    int minimumMenuWidth = menuMinimumWidth;
    std::unique_ptr<AnimatedChoiceMenu> menu;
    ShowingWatcher showingWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PrecisionChoice)
};
} // namespace zep
