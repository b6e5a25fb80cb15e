/*
 * Turns a timed MIDI sequence into stereo audio in blocks of one size: each pass collects the
 * block's events, renders them and hands the buffer to a consumer, until RenderLength says to
 * stop. The check made beforehand and the rendering loop derive their limits from the same
 * helpers, so a change to one of those moves both. renderSequence does not run the check itself; a
 * caller with a maximum length calls checkRenderLength first.
 */
#include "SequenceRendering.h"

#include "RenderLength.h"

#include <algorithm>
#include <cmath>

namespace zep::render
{
namespace
{
std::int64_t heldLimitSamples (int sampleRate) { return RenderLength::sampleAt (longestHeldSeconds, sampleRate); }

std::int64_t stageTailSamples (const BlockRenderer& renderer, int sampleRate)
{
    // A negative tail counts as none and one of 45 s as 30 s, which is 1440000 samples at 48 kHz.
    return RenderLength::sampleAt (std::clamp (renderer.stageTailSeconds, 0.0, longestHeldSeconds), sampleRate, true);
}

/** Adds an event after every event the buffer holds (its sample position is not before theirs).
    MidiBuffer::addEvent searches from the buffer's start for where an event goes, so adding n
    events at one sample would cost n squared; here each event is encoded alone, exactly as
    addEvent encodes it, and its bytes are appended.
*/
void appendEvent (juce::MidiBuffer& midi, juce::MidiBuffer& single, const juce::MidiMessage& message, int position)
{
    // The scratch buffer must hold this event alone; whatever was left in it would be appended a
    // second time.
    single.clear();
    single.addEvent (message, position);
    midi.data.addArray (single.data);
}
} // namespace

double lastPlayedEventSeconds (const juce::MidiMessageSequence& sequence)
{
    // Searches from the end, so the first event found that is not a meta event is the last one
    // played. This relies on the sequence being in time order.
    for (auto i = sequence.getNumEvents(); --i >= 0;)
        if (const auto& message = sequence.getEventPointer (i)->message; !message.isMetaEvent())
            return message.getTimeStamp();

    return 0.0;
}

std::int64_t
    lastActedEventSample (const juce::MidiMessageSequence& sequence, int sampleRate, const BlockRenderer& renderer)
{
    auto sample = RenderLength::sampleAt (lastPlayedEventSeconds (sequence), sampleRate, true);

    // A sum too large for 64 bits becomes the largest count instead of wrapping to a negative one,
    // which would pass for a short render. A negative delay counts as zero.
    if (__builtin_add_overflow (sample, std::max<std::int64_t> (0, renderer.eventDelaySamples), &sample))
        return RenderLength::largestCount;

    return sample;
}

std::int64_t longestRender (const juce::MidiMessageSequence& sequence,
                            int sampleRate,
                            int blockSize,
                            const BlockRenderer& renderer)
{
    return RenderLength::longestRender (lastActedEventSample (sequence, sampleRate, renderer),
                                        heldLimitSamples (sampleRate),
                                        stageTailSamples (renderer, sampleRate),
                                        blockSize);
}

juce::Result checkRenderLength (const juce::MidiMessageSequence& sequence,
                                int sampleRate,
                                int blockSize,
                                const BlockRenderer& renderer,
                                std::int64_t maximumSamples)
{
    // Compares the upper bound, not the likely length, so a sequence whose sound would die away
    // early can still be refused.
    if (longestRender (sequence, sampleRate, blockSize, renderer) <= maximumSamples)
        return juce::Result::ok();

    const auto delay = renderer.eventDelaySamples > 0
                           ? juce::String::formatted (" and acted on %.3f s later (the note delay)",
                                                      static_cast<double> (renderer.eventDelaySamples) / sampleRate)
                           : juce::String();

    return juce::Result::fail (juce::String::formatted (
        "the last event played is at %.0f s%s; with the voices and tail that may follow it, the render could be "
        "longer than the %.0f s a WAV file holds at %d Hz; nothing was rendered",
        lastPlayedEventSeconds (sequence),
        delay.toRawUTF8(),
        static_cast<double> (maximumSamples) / sampleRate,
        sampleRate));
}

juce::Result renderSequence (const juce::MidiMessageSequence& sequence,
                             int sampleRate,
                             int blockSize,
                             BlockRenderer& renderer,
                             const std::function<juce::Result (const juce::AudioBuffer<float>&)>& consume,
                             RenderedSequence& rendered)
{
    RenderLength length (lastActedEventSample (sequence, sampleRate, renderer),
                         heldLimitSamples (sampleRate),
                         stageTailSamples (renderer, sampleRate),
                         RenderLength::sampleAt (quietSecondsToEnd, sampleRate));

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi, single;
    midi.ensureSize (4096);

    auto nextEvent = 0;
    auto previousPeak = 0.0f;
    // Clears an earlier render's totals. If the consumer fails, the counts gathered up to then
    // remain for the caller.
    rendered = {};

    // Decides from the state the previous block left, so a render ends only between blocks and its
    // length is a multiple of blockSize.
    while (length.renderBlock (rendered.samples, renderer.activeVoices(), previousPeak))
    {
        // Decaying tails can reach denormal numbers, which many processors handle very slowly;
        // they are flushed to zero during the block.
        const juce::ScopedNoDenormals noDenormals;
        midi.clear();
        const auto blockStart = rendered.samples, blockEnd = blockStart + blockSize;

        // The sequence is in time order, so the block's events are too.
        for (; nextEvent < sequence.getNumEvents(); ++nextEvent)
        {
            const auto& message = sequence.getEventPointer (nextEvent)->message;
            const auto samplePosition = RenderLength::sampleAt (message.getTimeStamp(), sampleRate);

            // An event exactly on the boundary belongs to the next block: with blocks of 512,
            // sample 512 becomes position 0 of the second. nextEvent stays on it for the next
            // pass.
            if (samplePosition >= blockEnd)
                break;

            // Meta events are stepped over without being sent. The lower bound puts an event with
            // a negative time at the block's first sample.
            if (!message.isMetaEvent())
                appendEvent (
                    midi, single, message, static_cast<int> (std::max<juce::int64> (0, samplePosition - blockStart)));
        }

        buffer.clear();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        renderer.render (buffer, midi);
        rendered.renderSeconds += (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
        rendered.voicesPeak = std::max (rendered.voicesPeak, renderer.activeVoices());
        previousPeak = buffer.getMagnitude (0, blockSize);

        if (const auto consumed = consume (buffer); consumed.failed())
            return consumed;

        // Advanced only after the consumer has accepted the block, so a refused block is not
        // counted.
        rendered.samples = blockEnd;
    }

    rendered.voicesCut = length.getVoicesCut();
    return juce::Result::ok();
}

juce::MidiMessageSequence auditionPhrase()
{
    juce::MidiMessageSequence phrase;
    auto time = 0.0;

    // Each note lasts 0.22 s of its 0.25 s step, leaving a short gap; after seven notes the time
    // stands at 1.75 s.
    for (const auto note : { 48, 52, 55, 60, 64, 67, 72 })
    {
        phrase.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 96), time);
        phrase.addEvent (juce::MidiMessage::noteOff (1, note), time + 0.22);
        time += 0.25;
    }

    // The chord's four notes share one start and end, 1.85 s and 3.85 s, because time no longer
    // advances.
    for (const auto note : { 48, 60, 64, 67 })
    {
        phrase.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 88), time + 0.1);
        phrase.addEvent (juce::MidiMessage::noteOff (1, note), time + 2.1);
    }

    // Links each note-on to its note-off, which needs all the events in place.
    phrase.updateMatchedPairs();
    return phrase;
}
} // namespace zep::render
