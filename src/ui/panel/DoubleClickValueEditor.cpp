/*
 * Turns mouse, wheel and key events on a value text into either a relative drag of a parameter or
 * text editing. While editing is set, mouse events go to the base text field; otherwise a press
 * arms a drag, movement past the threshold opens a host change gesture, and the release closes it.
 * Leaving a drag goes through endOpenGesture, which keeps begin and end calls to the host paired.
 * Leaving text editing goes through leaveTextEditing, which hands the text to the owner by
 * onEditEnd.
 */
#include "ui/panel/DoubleClickValueEditor.h"

#include "engine/OutputSampleRateParameter.h"
#include "engine/ParameterSnapshot.h"
#include "ui/panel/ParameterValueText.h"

#include <cmath>

namespace zep
{
namespace
{
constexpr double lowestRate = OutputSampleRateParameter::minimumRate;

float dragSensitivity (const juce::ModifierKeys& modifiers)
{
    if (modifiers.isShiftDown())
        return 0.1f;

    return modifiers.isCtrlDown() || modifiers.isCommandDown() ? 4.0f : 1.0f;
}
} // namespace

DoubleClickValueEditor::DoubleClickValueEditor()
    : showingWatcher (*this,
                      [this]
                      {
                          // The gesture closes before text editing ends, so the owner's onEditEnd
                          // code never runs inside an open drag gesture.
                          endOpenGesture();
                          pressed = false;
                          leaveTextEditing();
                      })
{
    setPasswordCharacter (0);
    setReadOnly (true);
    setWantsKeyboardFocus (false);
    setCaretVisible (false);
}

// Destruction in mid-drag would otherwise leave the host with a begun gesture that never ends. The
// attached parameter must still be alive here.
DoubleClickValueEditor::~DoubleClickValueEditor() { endOpenGesture(); }

void DoubleClickValueEditor::attachParameter (juce::RangedAudioParameter& parameterToDrag,
                                              const juce::String& id,
                                              std::function<void()> callback)
{
    parameter = &parameterToDrag;
    parameterId = id;
    onValueChanged = std::move (callback);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void DoubleClickValueEditor::endOpenGesture()
{
    // The flag makes repeated calls harmless, so event handlers can call this without knowing
    // whether a drag is running.
    if (gestureOpen && parameter != nullptr)
        parameter->endChangeGesture();

    gestureOpen = false;
}

float DoubleClickValueEditor::dragStartPosition() const
{
    if (auto* rate = dynamic_cast<OutputSampleRateParameter*> (parameter))
    {
        // The rate is dragged on a logarithmic scale from the lowest rate up to the host rate.
        const auto host = clampedHostRate (*rate);
        const auto current = static_cast<double> (parameter->convertFrom0to1 (parameter->getValue()));

        if (current >= host)
            return 1.0f;

        // Equal ratios cover equal distances: a rate at the geometric mean of lowestRate and host
        // gives 0.5.
        return static_cast<float> (std::log (current / lowestRate) / std::log (host / lowestRate));
    }

    return parameter->getValue();
}

float DoubleClickValueEditor::normalisedForDragPosition (bool movedUp) const
{
    if (auto* rate = dynamic_cast<OutputSampleRateParameter*> (parameter))
    {
        // The top end returns exactly 1 and skips the conversion through whole hertz below.
        if (dragPosition >= 1.0f)
            return 1.0f;

        const auto host = clampedHostRate (*rate);
        const auto hertz = lowestRate * std::pow (host / lowestRate, static_cast<double> (dragPosition));
        return rate->convertTo0to1 (static_cast<float> (roundHalfAwayFromZero (hertz)));
    }

    const auto real = skipSingleQuantizationLevel (
        parameterId, static_cast<double> (parameter->convertFrom0to1 (dragPosition)), movedUp);
    return parameter->convertTo0to1 (snapToParameterRange (*parameter, real));
}

void DoubleClickValueEditor::mouseDown (const juce::MouseEvent& event)
{
    if (editing)
    {
        WheelValueEditor::mouseDown (event);
        return;
    }

    if (!event.mods.isLeftButtonDown() || parameter == nullptr)
        return;

    // A press only arms the drag; no gesture opens until the pointer has moved far enough, so a
    // plain click sends nothing to the host.
    pressed = true;
    dragStartY = lastDragY = event.position.y;
    dragPosition = dragStartPosition();
}

void DoubleClickValueEditor::mouseDrag (const juce::MouseEvent& event)
{
    if (editing)
    {
        WheelValueEditor::mouseDrag (event);
        return;
    }

    if (!pressed || parameter == nullptr)
        return;

    const auto y = event.position.y;

    if (!gestureOpen)
    {
        // lastDragY still holds the press position, so the first accepted move applies its whole
        // distance: from y 100 to 97 counts as 3 pixels, or 3 / 240 = 0.0125 of the range.
        if (std::abs (y - dragStartY) < dragThreshold)
            return;

        parameter->beginChangeGesture();
        gestureOpen = true;
    }

    const auto movedUpBy = lastDragY - y;
    lastDragY = y;
    // Moving 24 pixels up adds 0.1 normally, 0.01 with Shift and 0.4 with Ctrl or Command.
    // Clamping on each event discards overshoot, so reversing at an end moves the position at
    // once.
    dragPosition =
        juce::jlimit (0.0f, 1.0f, dragPosition + dragSensitivity (event.mods) * movedUpBy / pixelsForFullRange);

    // The position stays unsnapped so that slow drags add up until the snapped value moves.
    const auto result = normalisedForDragPosition (movedUpBy > 0.0f);

    if (result != parameter->getValue())
    {
        parameter->setValueNotifyingHost (result);

        if (onValueChanged)
            onValueChanged();
    }
}

void DoubleClickValueEditor::mouseUp (const juce::MouseEvent& event)
{
    endOpenGesture();
    pressed = false;

    if (editing)
        WheelValueEditor::mouseUp (event);
}

void DoubleClickValueEditor::mouseDoubleClick (const juce::MouseEvent&)
{
    endOpenGesture();
    pressed = false;

    if (!editing)
        enterTextEditing();
}

void DoubleClickValueEditor::enterTextEditing()
{
    editing = true;
    setReadOnly (false);
    // This must come before grabKeyboardFocus, as JUCE gives focus only to a component that wants
    // it.
    setWantsKeyboardFocus (true);
    setCaretVisible (true);
    setMouseCursor (juce::MouseCursor::IBeamCursor);
    grabKeyboardFocus();
    selectAll();
    repaint();
}

void DoubleClickValueEditor::leaveTextEditing()
{
    if (!editing)
        return;

    // Cleared first because giving away focus below can call focusLost, which calls this method
    // again; the early return then stops a second commit.
    editing = false;
    setReadOnly (true);
    setCaretVisible (false);
    setWantsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setHighlightedRegion ({ 0, 0 });

    if (onEditEnd)
        onEditEnd();

    giveAwayKeyboardFocus();
    repaint();
}

void DoubleClickValueEditor::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Inertial scrolling is dropped before anything else, so leftover momentum cannot end text
    // editing.
    if (wheel.deltaY == 0.0f || wheel.isInertial)
        return;

    endOpenGesture();
    pressed = false;
    // Typed text is committed before the base class handles the wheel.
    leaveTextEditing();
    WheelValueEditor::mouseWheelMove (event, wheel);
}

bool DoubleClickValueEditor::keyPressed (const juce::KeyPress& key)
{
    // An unhandled key travels on to the parent components.
    if (!editing)
        return false;

    if (key.getKeyCode() == juce::KeyPress::returnKey && !key.getModifiers().isAnyModifierKeyDown())
    {
        leaveTextEditing();
        return true;
    }

    return WheelValueEditor::keyPressed (key);
}

void DoubleClickValueEditor::focusLost (FocusChangeType cause)
{
    endOpenGesture();
    pressed = false;
    WheelValueEditor::focusLost (cause);
    leaveTextEditing();
}
} // namespace zep
