#include "ui/editor/KeyboardFocusReturn.h"

namespace zep
{

KeyboardFocusReturn::~KeyboardFocusReturn() { stopListening(); }

void KeyboardFocusReturn::remember (juce::Component& scope)
{
    stopListening();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    target = focused != nullptr && (focused == &scope || scope.isParentOf (focused)) ? focused : nullptr;
}

void KeyboardFocusReturn::giveBack()
{
    if (target == nullptr || !target->isShowing() || juce::Component::getCurrentlyModalComponent() != nullptr)
    {
        stopListening();
        target = nullptr;
        return;
    }

    target->grabKeyboardFocus();

    if (!listening)
    {
        juce::Desktop::getInstance().addFocusChangeListener (this);
        listening = true;
    }
}

void KeyboardFocusReturn::globalFocusChanged (juce::Component* focusedComponent)
{
    if (target == nullptr || !target->isShowing())
    {
        stopListening();
        target = nullptr;
        return;
    }

    // Away from the window (another application) the framework remembers the focus itself.
    if (focusedComponent == nullptr || focusedComponent == target.getComponent())
        return;

    if (focusedComponent == target->getTopLevelComponent())
    {
        target->grabKeyboardFocus();
        return;
    }

    stopListening();
    target = nullptr;
}

void KeyboardFocusReturn::stopListening()
{
    if (listening)
        juce::Desktop::getInstance().removeFocusChangeListener (this);

    listening = false;
}

} // namespace zep
