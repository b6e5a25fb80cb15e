#pragma once

#include "ui/panel/AnimatedChoiceMenu.h"
#include "ui/panel/ShowingWatcher.h"
#include "ui/panel/SpeakerIrPair.h"

#include <memory>

namespace zep
{
class ZepLookAndFeel;

/** The basic page's speaker box: shows the speaker model whose near and far responses are chosen
    ("Custom" for any other combination), opens a menu of the models present in the active
    project, and steps through them with the wheel. It keeps no copy of the pairs: the provider is
    asked again each time, so the names follow a program change.
*/
class SpeakerPairChoice final : public juce::Component
{
public:
    SpeakerPairChoice (juce::RangedAudioParameter& nearParameter,
                       juce::RangedAudioParameter& farParameter,
                       ZepLookAndFeel& lookAndFeel,
                       SpeakerPairProvider provider);
    ~SpeakerPairChoice() override;

    /** The index of the pair the parameters hold: 0 for the unset state (both 0), -2 for none. */
    int findCurrentPair() const;

    /** Sets both indices of a complete pair (near, then far, each in its own gesture). */
    void selectPair (int pairIndex);

    /** The open menu, or null. */
    AnimatedChoiceMenu* getMenu() const noexcept { return menu.get(); }

    static constexpr int customPair = -2;
    static constexpr int menuMinimumWidth = 118;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    juce::RangedAudioParameter& nearParameter;
    juce::RangedAudioParameter& farParameter;
    ZepLookAndFeel& lookAndFeel;
    SpeakerPairProvider provider;
    std::unique_ptr<AnimatedChoiceMenu> menu;
    ShowingWatcher showingWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpeakerPairChoice)
};
} // namespace zep
