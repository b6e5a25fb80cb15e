#pragma once

#include <functional>
#include <juce_audio_basics/juce_audio_basics.h>

namespace zep::render
{
/** What renders the blocks of one sequence: the voices and stages of a preset or of the tone bank. */
struct BlockRenderer
{
    std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)> render;
    std::function<int()> activeVoices;
    double stageTailSeconds = 0.0;
    /** How many samples after its event the instrument may first act on it (a note delay): a
        delayed note starts that much later, and the render waits for it as for any other.
    */
    std::int64_t eventDelaySamples = 0;
};

/** How a sequence's rendering went. */
struct RenderedSequence
{
    std::int64_t samples = 0;
    double renderSeconds = 0.0;
    int voicesPeak = 0;
    int voicesCut = 0;
};

/** The longest a render waits for voices after the last event, and the longest tail it plays. */
constexpr double longestHeldSeconds = 30.0;
/** How long the output stays below -90 dBFS, once every note is off, before a render ends. */
constexpr double quietSecondsToEnd = 1.0;

/** The time of the last event the instrument receives: meta events (a track's end, a tempo, a
    text) are not sent and so do not lengthen a render. 0 when there is none.
*/
double lastPlayedEventSeconds (const juce::MidiMessageSequence& sequence);

/** The sample at which the instrument acts on the last event it receives: its time (rounded up)
    plus the renderer's event delay. The render's length counts from there.
*/
std::int64_t
    lastActedEventSample (const juce::MidiMessageSequence& sequence, int sampleRate, const BlockRenderer& renderer);

/** The most samples renderSequence can render for the sequence (see RenderLength::longestRender). */
std::int64_t longestRender (const juce::MidiMessageSequence& sequence,
                            int sampleRate,
                            int blockSize,
                            const BlockRenderer& renderer);

/** Fails, saying why, when the longest render of the sequence could take more than
    maximumSamples, so that what cannot be completed is refused before any of it is rendered.
*/
juce::Result checkRenderLength (const juce::MidiMessageSequence& sequence,
                                int sampleRate,
                                int blockSize,
                                const BlockRenderer& renderer,
                                std::int64_t maximumSamples);

/** Renders the sequence block by block and hands every block to the consumer (a failure from it
    ends the render and is returned). The render stops as RenderLength rules: the last played event
    (delayed by the renderer's event delay), then at most 30 s of voices still sounding, then the stages' tail for at
   most 30 s, and no longer once the output has stayed below -90 dBFS for a second.
*/
juce::Result renderSequence (const juce::MidiMessageSequence& sequence,
                             int sampleRate,
                             int blockSize,
                             BlockRenderer& renderer,
                             const std::function<juce::Result (const juce::AudioBuffer<float>&)>& consume,
                             RenderedSequence& rendered);

/** A short phrase that shows a preset: a rising arpeggio over two octaves, then a held chord. */
juce::MidiMessageSequence auditionPhrase();
} // namespace zep::render
