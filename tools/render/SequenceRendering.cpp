#include "SequenceRendering.h"

#include "RenderLength.h"

#include <algorithm>
#include <cmath>

namespace zep::render
{
juce::Result renderSequence (const juce::MidiMessageSequence& sequence,
                             int sampleRate,
                             int blockSize,
                             BlockRenderer& renderer,
                             const std::function<juce::Result (const juce::AudioBuffer<float>&)>& consume,
                             RenderedSequence& rendered)
{
    const auto lastEventSample = static_cast<juce::int64> (std::ceil (sequence.getEndTime() * sampleRate));
    const auto stageTailSeconds = std::clamp (renderer.stageTailSeconds, 0.0, longestHeldSeconds);
    RenderLength length (lastEventSample,
                         static_cast<juce::int64> (longestHeldSeconds * sampleRate),
                         static_cast<juce::int64> (std::ceil (stageTailSeconds * sampleRate)),
                         static_cast<juce::int64> (quietSecondsToEnd * sampleRate));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    auto nextEvent = 0;
    auto previousPeak = 0.0f;
    rendered = {};

    while (length.renderBlock (rendered.samples, renderer.activeVoices(), previousPeak))
    {
        const juce::ScopedNoDenormals noDenormals;
        midi.clear();
        const auto blockStart = rendered.samples, blockEnd = blockStart + blockSize;

        for (; nextEvent < sequence.getNumEvents(); ++nextEvent)
        {
            const auto& message = sequence.getEventPointer (nextEvent)->message;
            const auto samplePosition = static_cast<juce::int64> (std::llround (message.getTimeStamp() * sampleRate));

            if (samplePosition >= blockEnd)
                break;

            if (!message.isMetaEvent())
                midi.addEvent (message, static_cast<int> (std::max<juce::int64> (0, samplePosition - blockStart)));
        }

        buffer.clear();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        renderer.render (buffer, midi);
        rendered.renderSeconds += (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
        rendered.voicesPeak = std::max (rendered.voicesPeak, renderer.activeVoices());
        previousPeak = buffer.getMagnitude (0, blockSize);

        if (const auto consumed = consume (buffer); consumed.failed())
            return consumed;

        rendered.samples = blockEnd;
    }

    rendered.voicesCut = length.getVoicesCut();
    return juce::Result::ok();
}

juce::MidiMessageSequence auditionPhrase()
{
    juce::MidiMessageSequence phrase;
    auto time = 0.0;

    for (const auto note : { 48, 52, 55, 60, 64, 67, 72 })
    {
        phrase.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 96), time);
        phrase.addEvent (juce::MidiMessage::noteOff (1, note), time + 0.22);
        time += 0.25;
    }

    for (const auto note : { 48, 60, 64, 67 })
    {
        phrase.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 88), time + 0.1);
        phrase.addEvent (juce::MidiMessage::noteOff (1, note), time + 2.1);
    }

    phrase.updateMatchedPairs();
    return phrase;
}
} // namespace zep::render
