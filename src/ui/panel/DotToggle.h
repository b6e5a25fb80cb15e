#pragma once

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
/** A round on/off lamp. In choice mode 0 it switches an on/off parameter; in choice mode 1 it
    switches a choice parameter between its choice 3 (off) and the choice it last had before
    (the velocity curve: fixed versus the curve the player chose).
*/
class DotToggle final : public juce::Component
{
public:
    DotToggle (juce::RangedAudioParameter& parameter, int choiceMode);

    /** Runs before the toggle switches on (the speaker page picks a first speaker pair here). */
    std::function<void()> onSwitchOn;

    bool isOn() const;

    /** The choice that counts as off in choice mode 1. */
    static constexpr int offChoice = 3;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    int choiceCount() const;

    juce::RangedAudioParameter& parameter;
    int choiceMode;
    int lastOnIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DotToggle)
};
} // namespace zep
