#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zep::test
{
/** Synthetic pointer, wheel and key input for component tests: events built as the framework
    would deliver them and handed straight to the component's handlers, so a test acts on a
    control as a person does, without a real pointer. The pointer source needs a display (run the
    tests under xvfb-run).
*/
namespace input
{
inline const juce::ModifierKeys left{ juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys right{ juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys shift{ juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys ctrl{ juce::ModifierKeys::ctrlModifier };
inline const juce::ModifierKeys alt{ juce::ModifierKeys::altModifier };

/** A mouse event at a position in the component's coordinates. The press position defaults to
    the event position; a click count of 2 makes a double-click's events.
*/
juce::MouseEvent mouseEvent (juce::Component& component,
                             juce::Point<float> position,
                             juce::ModifierKeys modifiers = left,
                             int clickCount = 1,
                             std::optional<juce::Point<float>> pressPosition = {});

/** Wheel details of a vertical wheel movement. */
juce::MouseWheelDetails wheel (float deltaY, bool isInertial = false, float deltaX = 0.0f);

/** A press, a drag to each of the positions (measured from the press) and a release at the last. */
void drag (juce::Component& component,
           juce::Point<float> from,
           std::initializer_list<juce::Point<float>> through,
           juce::ModifierKeys modifiers = left);

/** A press and a release at one position. */
void click (juce::Component& component, juce::Point<float> at, juce::ModifierKeys modifiers = left);

/** Two clicks at one position with the double-click between the second press and release. */
void doubleClick (juce::Component& component, juce::Point<float> at, juce::ModifierKeys modifiers = left);

/** One wheel event at a position. */
void wheelAt (juce::Component& component,
              juce::Point<float> at,
              float deltaY,
              juce::ModifierKeys modifiers = {},
              bool isInertial = false);

/** Hands a key press to the component; returns whether it was used. */
bool pressKey (juce::Component& component, int keyCode, juce::ModifierKeys modifiers = {}, juce::juce_wchar text = 0);

/** Types the text into a text editor as key presses would. */
void typeText (juce::TextEditor& editor, const juce::String& text);
} // namespace input

/** A window on the test display holding one component at the given size, so the component
    shows, takes keyboard focus and gets a top-level parent as it would in the editor.
*/
class TestWindow final
{
public:
    TestWindow (juce::Component& content, int width, int height);
    ~TestWindow();

    juce::Component& getRoot() noexcept { return root; }

private:
    juce::Component root;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestWindow)
};
} // namespace zep::test
