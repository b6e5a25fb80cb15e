/*
 * Turns the callbacks of a processor's parameters into a list of begin, value and end events, and
 * checks their order on the way. One flag per parameter, addressed by the parameter's index, says
 * whether its gesture is open. The callbacks test that flag, report a breach as a test failure and
 * record the event all the same; the counting methods read the list afterwards.
 */
#include "support/GestureRecorder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

namespace zep::test
{
// The flags take their size from the parameter list, which works because the header declares that
// list first.
GestureRecorder::GestureRecorder (juce::AudioProcessor& processor)
    : parameters (processor.getParameters()), open (static_cast<std::size_t> (parameters.size()), false)
{
    for (auto* parameter : parameters)
        parameter->addListener (this);
}

GestureRecorder::~GestureRecorder()
{
    for (auto* parameter : parameters)
        parameter->removeListener (this);

    // These failures do not stop the loop, so several open gestures are all reported.
    for (int index = 0; index < parameters.size(); ++index)
        if (open[static_cast<std::size_t> (index)])
            ADD_FAILURE() << "the change gesture of " << idOf (index) << " was left open";
}

juce::String GestureRecorder::idOf (int parameterIndex) const
{
    // A parameter without an ID goes by its index, so the one at index 3 is recorded as "3".
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[parameterIndex]))
        return withId->paramID;

    return juce::String (parameterIndex);
}

void GestureRecorder::parameterValueChanged (int parameterIndex, float newValue)
{
    if (!open[static_cast<std::size_t> (parameterIndex)])
        ADD_FAILURE() << idOf (parameterIndex) << " changed to " << newValue << " outside a change gesture";

    events.push_back ({ Kind::value, idOf (parameterIndex), newValue });
}

void GestureRecorder::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // A vector of bool hands out a proxy object, not a bool reference; auto&& keeps it, so the
    // assignment below reaches the vector.
    auto&& isOpen = open[static_cast<std::size_t> (parameterIndex)];

    if (gestureIsStarting && isOpen)
        ADD_FAILURE() << "a change gesture of " << idOf (parameterIndex) << " began while one was open";

    if (!gestureIsStarting && !isOpen)
        ADD_FAILURE() << "a change gesture of " << idOf (parameterIndex) << " ended without a begin";

    // The flag follows the latest callback even after a failure: begin, begin, end leaves the
    // gesture closed.
    isOpen = gestureIsStarting;
    events.push_back ({ gestureIsStarting ? Kind::begin : Kind::end, idOf (parameterIndex), 0.0f });
}

int GestureRecorder::count (Kind kind) const
{
    return static_cast<int> (
        std::count_if (events.begin(), events.end(), [kind] (const Event& event) { return event.kind == kind; }));
}

int GestureRecorder::countGesturesOf (const juce::String& parameterId) const
{
    return static_cast<int> (std::count_if (events.begin(),
                                            events.end(),
                                            [&] (const Event& event)
                                            { return event.kind == Kind::begin && event.parameterId == parameterId; }));
}

bool GestureRecorder::anyGestureOpen() const { return std::find (open.begin(), open.end(), true) != open.end(); }

float GestureRecorder::lastValueOf (const juce::String& parameterId) const
{
    // Searched from the back, so the first hit is the newest value.
    for (auto event = events.rbegin(); event != events.rend(); ++event)
        if (event->kind == Kind::value && event->parameterId == parameterId)
            return event->value;

    return std::numeric_limits<float>::quiet_NaN();
}
} // namespace zep::test
