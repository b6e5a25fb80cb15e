/*
 * Holds at most one component between remember() and giveBack(), in a SafePointer that turns null
 * if the component is deleted while the dialog is up.
 */
#include "ui/editor/KeyboardFocusReturn.h"

namespace zep
{

void KeyboardFocusReturn::remember (juce::Component& scope)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    target = focused != nullptr && (focused == &scope || scope.isParentOf (focused)) ? focused : nullptr;

    if (target != nullptr)
        if (auto* peer = target->getPeer())
            peer->handleFocusLoss();
}

void KeyboardFocusReturn::giveBack()
{
    // Forgotten before the focus moves, so a second call does nothing.
    const auto component = target;
    target = nullptr;

    if (component != nullptr && component->isShowing() && juce::Component::getCurrentlyModalComponent() == nullptr)
        component->grabKeyboardFocus();
}

} // namespace zep
