/*
 * Presents two index parameters as one choice of speaker. Painting, clicking and wheeling each
 * fetch the pairs afresh and find the current one by comparing it with the parameter values, so no
 * selection is stored here. Menu and wheel choices both end in selectPair, which checks the pair
 * again before writing. The open menu is the only changing state the box owns, and it is dropped
 * when the box stops showing.
 */
#include "ui/panel/SpeakerPairChoice.h"

#include "ui/panel/ControlActions.h"
#include "ui/panel/ControlLook.h"

namespace zep
{
SpeakerPairChoice::SpeakerPairChoice (juce::RangedAudioParameter& nearIndexParameter,
                                      juce::RangedAudioParameter& farIndexParameter,
                                      ZepLookAndFeel& sharedLookAndFeel,
                                      SpeakerPairProvider pairProvider)
    : nearParameter (nearIndexParameter)
    , farParameter (farIndexParameter)
    , lookAndFeel (sharedLookAndFeel)
    , provider (std::move (pairProvider))
    , showingWatcher (*this, [this] { menu.reset(); })
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// The menu was given this component and a callback into it, so it goes first, while the box is
// still whole.
SpeakerPairChoice::~SpeakerPairChoice() { menu.reset(); }

int SpeakerPairChoice::findCurrentPair() const
{
    const auto nearIndex = speakerIndexOf (nearParameter);
    const auto farIndex = speakerIndexOf (farParameter);

    if (nearIndex == 0 && farIndex == 0)
        return 0; // the first pair stands for the unset state

    const auto pairs = provider ? provider() : std::vector<SpeakerIrPair>();

    // Requiring a near index above 0 keeps a missing response (-1) or the reserved entry 0 from
    // matching.
    for (std::size_t index = 0; index < pairs.size(); ++index)
        if (pairs[index].nearIndex > 0 && pairs[index].nearIndex == nearIndex && pairs[index].farIndex == farIndex)
            return static_cast<int> (index);

    return customPair;
}

void SpeakerPairChoice::selectPair (int pairIndex)
{
    const auto pairs = provider ? provider() : std::vector<SpeakerIrPair>();

    // The provider may return a different list from the one the caller saw, so the index is
    // checked here; customPair (-2) also ends here.
    if (pairIndex < 0 || pairIndex >= static_cast<int> (pairs.size()))
        return;

    const auto& pair = pairs[static_cast<std::size_t> (pairIndex)];

    if (!pair.isComplete())
        return;

    setInsideGesture (nearParameter, nearParameter.convertTo0to1 (static_cast<float> (pair.nearIndex)));
    setInsideGesture (farParameter, farParameter.convertTo0to1 (static_cast<float> (pair.farIndex)));
    repaint();
}

void SpeakerPairChoice::mouseUp (const juce::MouseEvent&)
{
    // While a menu exists a click only closes it. The return also covers a menu already closing,
    // so that click does not open a second one.
    if (menu != nullptr)
    {
        if (!menu->isClosing())
            menu->startClosing();

        return;
    }

    const auto pairs = provider ? provider() : std::vector<SpeakerIrPair>();
    const auto current = findCurrentPair();
    juce::StringArray labels;
    // Incomplete pairs get no menu row, so rows and pair indices can differ. With pairs 0 and 2
    // complete this holds 0 and 2, and choosing row 1 selects pair 2.
    std::vector<int> pairOfItem;
    auto selectedItem = -1;

    for (std::size_t index = 0; index < pairs.size(); ++index)
        if (pairs[index].isComplete())
        {
            if (static_cast<int> (index) == current)
                selectedItem = labels.size();

            labels.add (pairs[index].label);
            pairOfItem.push_back (static_cast<int> (index));
        }

    if (labels.isEmpty())
        return;

    AnimatedChoiceMenu::openOrClose (
        menu,
        *this,
        lookAndFeel,
        labels,
        selectedItem,
        [this, pairOfItem] (int item)
        {
            if (item >= 0 && item < static_cast<int> (pairOfItem.size()))
                selectPair (pairOfItem[static_cast<std::size_t> (item)]);
        },
        menuMinimumWidth);
}

void SpeakerPairChoice::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto direction = wheel.deltaY > 0.0f ? 1 : -1;
    const auto pairs = provider ? provider() : std::vector<SpeakerIrPair>();
    const auto count = static_cast<int> (pairs.size());

    // Steps over incomplete pairs and stops at either end without wrapping: with only 0 and 3
    // complete, wheeling up from 0 selects 3. The custom state starts the search from 0.
    for (auto index = juce::jmax (findCurrentPair(), 0) + direction; index >= 0 && index < count; index += direction)
        if (pairs[static_cast<std::size_t> (index)].isComplete())
        {
            selectPair (index);
            return;
        }
}

void SpeakerPairChoice::paint (juce::Graphics& g)
{
    const auto pairs = provider ? provider() : std::vector<SpeakerIrPair>();
    const auto index = findCurrentPair();
    // False for customPair and also for an empty list, where the unset state still reports index
    // 0.
    const auto known = index >= 0 && index < static_cast<int> (pairs.size());
    const auto text = translateForLook (lookAndFeel, known ? pairs[static_cast<std::size_t> (index)].label : "Custom");

    // The same face, text size and fitting as the page's other choice boxes at every size.
    paintControlChoiceBox (g, getLocalBounds().toFloat(), text, lookAndFeel);
}
} // namespace zep
