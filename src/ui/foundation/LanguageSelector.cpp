/*
 * Shows three language buttons and keeps their lit state in step with the look-and-feel's
 * language. A click travels from the button's onClick to onLanguageChosen and changes nothing
 * here; the strip looks different only once the owner has stored the language and called refresh.
 * Sizes follow the component's height, so the strip scales as a whole.
 */
#include "ui/foundation/LanguageSelector.h"

namespace zep
{

namespace
{
const juce::Colour toggledBackground{ 0xff343a40 }, hoveredBackground{ 0xff2b3036 }, background{ 0xff202327 };
const juce::Colour toggledLabel{ 0xffef5650 }, label{ 0xffbdc4ca };
} // namespace

LanguageSelector::Choice::Choice (const juce::String& labelText, ZepLookAndFeel& lf)
    : juce::Button (labelText), lookAndFeel (lf)
{
}

void LanguageSelector::Choice::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    // One design unit: at a height of 25 the margin is 1, the corner radius 3 and the text 13
    // high; at 50 each doubles.
    const auto m = (float) getHeight() / 25.0f;
    const auto toggled = getToggleState();

    g.setColour (toggled ? toggledBackground : highlighted ? hoveredBackground : background);
    g.fillRoundedRectangle (m,
                            m,
                            std::max ((float) getWidth() - 2.0f * m, 0.0f),
                            std::max ((float) getHeight() - 2.0f * m, 0.0f),
                            3.0f * m);

    g.setColour (toggled ? toggledLabel : label);
    g.setFont (lookAndFeel.makeFont (ZepLookAndFeel::buttonLabel, false, false, 13.0f * m));
    g.drawText (getName(), getLocalBounds().toFloat(), juce::Justification::centred, true);
}

LanguageSelector::LanguageSelector (ZepLookAndFeel& lf) : lookAndFeel (lf)
{
    const char* const labels[] = { "EN", "\xe4\xb8\xad", "\xe6\x97\xa5" }; // EN, 中, 日
    std::unique_ptr<Choice>* const buttons[] = { &english, &chinese, &japanese };

    // The index is the position in both arrays, the end of the component id and the UiLanguage
    // value reported, so the arrays must keep the enum's order.
    for (int index = 0; index < 3; ++index)
    {
        auto& button = *buttons[index];
        button = std::make_unique<Choice> (juce::String::fromUTF8 (labels[index]), lookAndFeel);
        button->setComponentID ("zep-language-" + juce::String (index));
        // The index is captured by value because the loop variable is gone by the time of a click.
        // The callback is looked up at each click, so the owner can set it after construction.
        button->onClick = [this, index]
        {
            if (onLanguageChosen)
                onLanguageChosen (static_cast<UiLanguage> (index));
        };
        addAndMakeVisible (*button);
    }

    // Needs all three buttons to exist, as refresh dereferences each of them.
    refresh();
}

LanguageSelector::~LanguageSelector()
{
    japanese.reset();
    chinese.reset();
    english.reset();
}

void LanguageSelector::refresh()
{
    // With a notification the framework would treat the change as a click, and refreshing would
    // report a language choice back to the owner.
    english->setToggleState (lookAndFeel.language == static_cast<int> (UiLanguage::english),
                             juce::dontSendNotification);
    chinese->setToggleState (lookAndFeel.language == static_cast<int> (UiLanguage::chinese),
                             juce::dontSendNotification);
    japanese->setToggleState (lookAndFeel.language == static_cast<int> (UiLanguage::japanese),
                              juce::dontSendNotification);
    repaint();
}

void LanguageSelector::resized()
{
    const auto width = getWidth(), height = getHeight();
    // Each button starts at the rounded edge where the one before ends, so no gap or overlap
    // appears: a width of 100 gives 33, 33 and 34.
    english->setBounds (0, 0, width / 3, height);
    chinese->setBounds (width / 3, 0, 2 * width / 3 - width / 3, height);
    japanese->setBounds (2 * width / 3, 0, width - 2 * width / 3, height);
}

} // namespace zep
