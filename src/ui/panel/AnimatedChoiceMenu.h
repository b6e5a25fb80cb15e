#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace zep
{
class ZepLookAndFeel;

/** The pop-up list of the panel's choice controls. It sits on its anchor's top-level component,
    grows upward out of the anchor over 150 ms, takes a pick by mouse (once it is 92 % open) or by
    keyboard, shrinks back and then asks its owner, asynchronously, to delete it.
*/
class AnimatedChoiceMenu final : public juce::Component, private juce::Timer
{
public:
    /** The milliseconds the animation reads; tests give their own clock. */
    using Clock = std::function<double()>;

    AnimatedChoiceMenu (ZepLookAndFeel& lookAndFeel,
                        juce::StringArray items,
                        int selectedIndex,
                        std::function<void (int)> onSelect,
                        std::function<void()> onDismiss,
                        Clock clock = {});

    /** An owner's click on its choice box: opens a new menu over the owner when it has none, or
        starts closing the open one. The owner keeps the menu in the given holder; the menu's
        callbacks do nothing once the owner is gone, and the dismissal deletes the menu.
    */
    static void openOrClose (std::unique_ptr<AnimatedChoiceMenu>& holder,
                             juce::Component& owner,
                             ZepLookAndFeel& lookAndFeel,
                             juce::StringArray items,
                             int selectedIndex,
                             std::function<void (int)> onSelect,
                             int minimumWidth);

    /** Opens the menu above the anchor, at least the given width wide, and takes keyboard focus. */
    void showFor (juce::Component& anchor, int minimumWidth);

    /** Starts the closing animation from the current height, unless it is closing already. */
    void startClosing();

    /** Runs one step of the animation at the clock's current time (the timer does so every 16 ms). */
    void advanceAnimation();

    bool isClosing() const noexcept { return closing; }
    bool hasFinishedClosing() const noexcept { return closing && progress <= 0.0f && !isTimerRunning(); }
    float getProgress() const noexcept { return progress; }
    int getHoveredIndex() const noexcept { return hoveredIndex; }
    int getSelectedIndex() const noexcept { return selectedIndex; }
    int getRowHeight() const noexcept { return rowHeight; }
    int getFullHeight() const noexcept { return fullHeight; }

    /** Clicks count only once the menu is this far open. */
    static constexpr float clickableProgress = 0.92f;
    static constexpr double animationMilliseconds = 150.0;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusLost (FocusChangeType cause) override;

private:
    void timerCallback() override { advanceAnimation(); }
    void startAnimation();
    int itemAt (float y) const;
    void pick (int index);

    ZepLookAndFeel& lookAndFeel;
    juce::StringArray items;
    int selectedIndex;
    int hoveredIndex = -1;
    int rowHeight = 29;
    int fullHeight = 1;
    int width = 118;
    juce::Rectangle<int> anchorArea;
    float progress = 0.0f;
    float startProgress = 0.0f;
    double startTime = 0.0;
    bool closing = false;
    std::function<void (int)> onSelect;
    std::function<void()> onDismiss;
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnimatedChoiceMenu)
};
} // namespace zep
