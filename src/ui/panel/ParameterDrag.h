#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zep
{
/** One pointer drag of a control on a parameter: the pointer coordinate and the parameter's
    normalised value at the press, and the change gesture held open from the press until the drag
    ends (release, the control going away, or its destruction). */
class ParameterDrag final
{
public:
    explicit ParameterDrag (juce::AudioProcessorParameter& parameter) : parameter (parameter) {}
    ~ParameterDrag() { end(); }

    /** Opens the gesture and remembers where and at what value the drag starts. */
    void begin (float startCoordinate);

    /** Closes the gesture, if one is open. */
    void end();

    bool isActive() const noexcept { return active; }
    float getStartCoordinate() const noexcept { return startCoordinate; }
    float getStartValue() const noexcept { return startValue; }

private:
    juce::AudioProcessorParameter& parameter;
    float startCoordinate = 0.0f;
    float startValue = 0.0f;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE (ParameterDrag)
};
} // namespace zep
