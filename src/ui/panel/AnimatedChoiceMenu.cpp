/*
 * Shows a list of choices that grows upwards from just above a control and shrinks back when
 * closed. openOrClose creates the menu in its owner's holder, showFor works out the geometry, and
 * advanceAnimation derives size and opacity from the time passed. A choice, Escape, lost focus or
 * a second openOrClose all lead to startClosing; when that animation ends, onDismiss is posted and
 * the holder lets the menu go. Mouse and arrow keys share hoveredIndex as the highlighted row.
 */
#include "ui/panel/AnimatedChoiceMenu.h"

#include "ui/panel/ControlLook.h"

namespace zep
{
namespace
{
constexpr int framePeriodMilliseconds = 16;
constexpr int gapAboveAnchor = 4;
constexpr int listPadding = 4;
} // namespace

// Without a clock the framework's millisecond counter is used. A clock passed in must count
// milliseconds as well, since its difference is divided by animationMilliseconds.
AnimatedChoiceMenu::AnimatedChoiceMenu (ZepLookAndFeel& sharedLookAndFeel,
                                        juce::StringArray menuItems,
                                        int selected,
                                        std::function<void (int)> selectionCallback,
                                        std::function<void()> dismissCallback,
                                        Clock clockToUse)
    : lookAndFeel (sharedLookAndFeel)
    , items (std::move (menuItems))
    , selectedIndex (selected)
    , onSelect (std::move (selectionCallback))
    , onDismiss (std::move (dismissCallback))
    , clock (clockToUse ? std::move (clockToUse) : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); }))
{
    setComponentID ("zep-custom-choice-menu");
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Acts as a toggle: an empty holder gets a new menu, an open menu starts to close, and one already
// closing is left to finish without reopening. The dismissal callback keeps the holder's address
// and checks only that the owner still exists, so the holder must live as long as the owner, best
// as its member.
void AnimatedChoiceMenu::openOrClose (std::unique_ptr<AnimatedChoiceMenu>& holder,
                                      juce::Component& owner,
                                      ZepLookAndFeel& lookAndFeel,
                                      juce::StringArray items,
                                      int selectedIndex,
                                      std::function<void (int)> onSelect,
                                      int minimumWidth)
{
    if (holder != nullptr)
    {
        if (!holder->isClosing())
            holder->startClosing();

        return;
    }

    const juce::Component::SafePointer<juce::Component> safeOwner (&owner);
    auto* holderOfOwner = &holder;

    holder = std::make_unique<AnimatedChoiceMenu> (
        lookAndFeel,
        std::move (items),
        selectedIndex,
        [safeOwner, select = std::move (onSelect)] (int index)
        {
            if (safeOwner != nullptr && select)
                select (index);
        },
        [safeOwner, holderOfOwner]
        {
            // A dismissal posted by an earlier menu must not delete a newer one.
            if (safeOwner != nullptr && *holderOfOwner != nullptr && (*holderOfOwner)->hasFinishedClosing())
                holderOfOwner->reset();
        });
    holder->showFor (owner, minimumWidth);
}

void AnimatedChoiceMenu::showFor (juce::Component& anchor, int minimumWidth)
{
    // The menu becomes a child of the top-level component, so the anchor's own parents do not clip
    // it; the anchor's area is converted to those coordinates.
    auto* top = anchor.getTopLevelComponent();
    anchorArea = top->getLocalArea (&anchor, anchor.getLocalBounds());
    // Anchors at least 28 high lend the rows their height, lower ones get 27. Five items at 30
    // make a full height of 5 * 30 + 8 = 158; an empty list still has the height of one row.
    rowHeight = anchor.getHeight() >= 28 ? anchor.getHeight() : 27;
    fullHeight = rowHeight * juce::jmax (1, items.size()) + 2 * listPadding;
    width = juce::jmax (minimumWidth, anchorArea.getWidth());

    setVisible (true);
    top->addAndMakeVisible (this);
    toFront (false);

    closing = false;
    progress = startProgress = 0.0f;
    startAnimation();
    // Comes last because a component can take the keyboard focus only once it is showing.
    grabKeyboardFocus();
}

// Starts from the current progress, so a half-open menu shrinks from where it is instead of
// jumping. Repeated calls are ignored; otherwise each would restart the animation and delay the
// dismissal.
void AnimatedChoiceMenu::startClosing()
{
    if (closing)
        return;

    closing = true;
    startProgress = progress;
    startAnimation();
}

void AnimatedChoiceMenu::startAnimation()
{
    startTime = clock();
    // Started before the first step, because the step that completes an animation stops the timer.
    startTimer (framePeriodMilliseconds);
    advanceAnimation();
}

// Progress follows the clock, not a count of frames, so late frames do not lengthen the animation.
// The cubic curve is quick at first: at half time eased is 1 - 0.125 = 0.875, so a menu of full
// height 158 opening from 0 is 138 high, and one closing from 1 has progress 0.125.
void AnimatedChoiceMenu::advanceAnimation()
{
    const auto t = juce::jlimit (0.0, 1.0, (clock() - startTime) / animationMilliseconds);
    const auto eased = 1.0 - std::pow (1.0 - t, 3.0);
    const auto goal = closing ? 0.0f : 1.0f;
    progress = startProgress + static_cast<float> (eased) * (goal - startProgress);

    const auto height = juce::jmax (1, juce::roundToInt (static_cast<float> (fullHeight) * progress));
    // The bottom edge stays gapAboveAnchor above the anchor while the top moves.
    setBounds (anchorArea.getX(), anchorArea.getY() - height - gapAboveAnchor, width, height);

    const auto alpha = juce::jlimit (0.0f, 1.0f, 0.45f + 0.55f * progress);

    // Compared in 255 steps, so setAlpha is called only when the opacity changes by a whole step.
    if (juce::roundToInt (alpha * 255.0f) != juce::roundToInt (getAlpha() * 255.0f))
        setAlpha (alpha);

    repaint();

    if (t < 1.0)
        return;

    stopTimer();

    if (closing)
    {
        setVisible (false);

        // Posted rather than called, since the callback may delete this menu while its own method
        // is still running.
        if (onDismiss)
            juce::MessageManager::callAsync (onDismiss);
    }
}

// Finds the row at a height within the component, or -1. The list is aligned to the bottom, so the
// hidden part is added first: with a full height of 158, a current height of 100 and rows of 30, y
// = 10 becomes 68 and gives row (68 - 4) / 30 = 2.
int AnimatedChoiceMenu::itemAt (float y) const
{
    const auto contentY = juce::roundToInt (y) + (fullHeight - getHeight());

    // Needed before the division, which rounds towards zero and would put the top padding in row
    // 0.
    if (contentY < listPadding)
        return -1;

    const auto index = (contentY - listPadding) / rowHeight;
    return index < items.size() ? index : -1;
}

void AnimatedChoiceMenu::mouseMove (const juce::MouseEvent& event)
{
    const auto hit = itemAt (event.position.y);

    if (hit != hoveredIndex)
    {
        hoveredIndex = hit;
        repaint();
    }
}

void AnimatedChoiceMenu::mouseExit (const juce::MouseEvent&)
{
    hoveredIndex = -1;
    repaint();
}

void AnimatedChoiceMenu::pick (int index)
{
    // Set before the callback, so the menu shows the new choice as selected while it closes.
    selectedIndex = index;
    const juce::Component::SafePointer<AnimatedChoiceMenu> self (this);

    if (onSelect)
        onSelect (index);

    // The owner may have deleted the menu while acting on the choice.
    if (self != nullptr)
        startClosing();
}

void AnimatedChoiceMenu::mouseUp (const juce::MouseEvent& event)
{
    // Applies while closing too: once the menu has shrunk below this progress, clicks choose
    // nothing.
    if (progress < clickableProgress)
        return;

    if (const auto hit = itemAt (event.position.y); hit >= 0)
        pick (hit);
}

bool AnimatedChoiceMenu::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    // Returning false leaves the key to the parent components, so shortcuts with modifiers still
    // reach them.
    if (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown())
        return false;

    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::returnKey)
    {
        // Return needs a highlighted row; the selected item alone does not count.
        if (hoveredIndex < 0 || hoveredIndex >= items.size())
            return false;

        pick (hoveredIndex);
        return true;
    }

    if (code == juce::KeyPress::escapeKey)
    {
        startClosing();
        return true;
    }

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (!items.isEmpty())
        {
            // The first arrow press starts from the selected item: with 2 selected and nothing
            // highlighted, Down goes to 3. The ends hold without wrapping round, and with neither
            // index set both arrows land on row 0.
            const auto from = hoveredIndex >= 0 ? hoveredIndex : selectedIndex;
            hoveredIndex = juce::jlimit (0, items.size() - 1, from + (code == juce::KeyPress::downKey ? 1 : -1));
            repaint();
        }

        return true;
    }

    return false;
}

void AnimatedChoiceMenu::focusLost (FocusChangeType) { startClosing(); }

// Draws the whole list at its full height and lets the component's bounds cut off the top. At
// height 100 of 158, yOffset is -58, the same shift itemAt undoes, so rows are hit where they are
// drawn.
void AnimatedChoiceMenu::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto row = static_cast<float> (rowHeight);
    const auto yOffset = static_cast<float> (getHeight() - fullHeight);
    const juce::Rectangle<float> panel (0.5f, yOffset + 0.5f, w - 1.0f, static_cast<float> (fullHeight) - 1.0f);

    g.setColour (juce::Colour (0xf514181d));
    g.fillRoundedRectangle (panel, 4.0f);
    g.setColour (juce::Colour (0xff454c55));
    g.drawRoundedRectangle (panel, 4.0f, 1.0f);
    // Rows of 30 give a font height of 11.7; rows of 27 would give 10.53 and are held at 11.
    g.setFont (makeControlFont (lookAndFeel, juce::jmax (11.0f, 0.39f * row)));

    for (int i = 0; i < items.size(); ++i)
    {
        const auto y = yOffset + static_cast<float> (listPadding) + row * static_cast<float> (i);
        const auto selected = i == selectedIndex;

        if (i == hoveredIndex)
        {
            g.setColour (juce::Colour (0xff282e35));
            g.fillRoundedRectangle ({ 5.0f, y + 1.0f, juce::jmax (0.0f, w - 10.0f), juce::jmax (0.0f, row - 2.0f) },
                                    2.5f);
        }

        if (selected)
        {
            g.setColour (ControlColours::accent);
            g.fillRoundedRectangle ({ 6.0f, y + 5.0f, 2.5f, row - 10.0f }, 1.2f);
        }

        g.setColour (selected ? ControlColours::mainText : ControlColours::secondaryText);
        g.drawFittedText (
            translateForLook (lookAndFeel, items[i]),
            juce::Rectangle<float> (16.0f, y + 3.0f, juce::jmax (0.0f, w - 32.0f), juce::jmax (0.0f, row - 6.0f))
                .toNearestInt(),
            juce::Justification::centredLeft,
            1,
            0.82f);

        if (selected)
        {
            g.setColour (ControlColours::accent);
            g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre ({ w - 14.0f, y + row / 2.0f }));
        }
    }
}
} // namespace zep
