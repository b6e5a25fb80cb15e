#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

namespace zep::test
{
/** Listens to parameters as a host does and checks the user interface's change gestures while a
    test drives it: a test fails at once when a gesture begins twice, ends without a begin, or a
    value changes outside a gesture, and at the recorder's destruction when a gesture is left open.
    Tests then count what one action sent (one begin, one end, the values in between).

    Construct it after the test has set its starting values, since a host's own writes come
    without gestures.
*/
class GestureRecorder final : private juce::AudioProcessorParameter::Listener
{
public:
    enum class Kind
    {
        begin,
        end,
        value
    };

    struct Event
    {
        Kind kind;
        juce::String parameterId;
        float value; // the normalised value of a value event
    };

    /** Listens to every parameter of the processor. */
    explicit GestureRecorder (juce::AudioProcessor& processor);
    ~GestureRecorder() override;

    const std::vector<Event>& getEvents() const noexcept { return events; }

    /** Forgets what was recorded (open gestures stay open). */
    void clear() { events.clear(); }

    int countBegins() const { return count (Kind::begin); }
    int countEnds() const { return count (Kind::end); }
    int countValues() const { return count (Kind::value); }

    /** The number of gestures that began on the parameter. */
    int countGesturesOf (const juce::String& parameterId) const;

    /** True while some parameter's gesture has begun and not ended. */
    bool anyGestureOpen() const;

    /** The last value event's normalised value of the parameter, NaN when it has none. */
    float lastValueOf (const juce::String& parameterId) const;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    int count (Kind kind) const;
    juce::String idOf (int parameterIndex) const;

    juce::Array<juce::AudioProcessorParameter*> parameters;
    std::vector<bool> open;
    std::vector<Event> events;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GestureRecorder)
};
} // namespace zep::test
