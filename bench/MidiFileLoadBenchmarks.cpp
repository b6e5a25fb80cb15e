// Loading Standard MIDI Files: the time grows linearly with the number of events, also when they
// all fall on one tick (the file of a stuck sequencer or a fuzzer). So does handing those events
// to the instrument in the render tool's blocks.

#include "render/SequenceRendering.h"
#include "render/StrictMidiFile.h"

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace
{
/** A one-track file of count note-ons, all at tick 1, then the end of the track. */
std::vector<std::uint8_t> noteOnsAtOneTick (int count)
{
    const auto trackLength = static_cast<std::uint32_t> (count * 4 + 4);
    std::vector<std::uint8_t> file;
    file.reserve (trackLength + 22);
    const auto add = [&file] (std::initializer_list<int> bytes)
    {
        for (const auto byte : bytes)
            file.push_back (static_cast<std::uint8_t> (byte));
    };

    add ({ 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k' });
    add ({ (int) (trackLength >> 24),
           (int) (trackLength >> 16) & 0xff,
           (int) (trackLength >> 8) & 0xff,
           (int) trackLength & 0xff });

    for (int i = 0; i < count; ++i)
        add ({ i == 0 ? 1 : 0, 0x90, i % 128, 100 });

    add ({ 0x00, 0xff, 0x2f, 0x00 });
    return file;
}

void strictMidiLoad (benchmark::State& state)
{
    const auto file = noteOnsAtOneTick ((int) state.range (0));

    for (auto _ : state)
    {
        juce::MidiMessageSequence sequence;
        const auto result = zep::render::readStrictMidi (file.data(), file.size(), sequence);
        benchmark::DoNotOptimize (result.wasOk());
        benchmark::DoNotOptimize (sequence.getNumEvents());
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}

/** The framework's reader, merged as the render tool used to do it, for comparison. */
void frameworkMidiLoad (benchmark::State& state)
{
    const auto file = noteOnsAtOneTick ((int) state.range (0));

    for (auto _ : state)
    {
        juce::MemoryInputStream input (file.data(), file.size(), false);
        juce::MidiFile midiFile;
        benchmark::DoNotOptimize (midiFile.readFrom (input));
        midiFile.convertTimestampTicksToSeconds();
        juce::MidiMessageSequence merged;

        for (int track = 0; track < midiFile.getNumTracks(); ++track)
            merged.addSequence (*midiFile.getTrack (track), 0.0);

        merged.sort();
        benchmark::DoNotOptimize (merged.getNumEvents());
    }

    state.SetItemsProcessed (state.iterations() * state.range (0));
}

/** The render tool's block loop over the notes at one tick, with a renderer that sounds nothing:
    the cost of filling the blocks' MIDI buffers.
*/
void oneTickBlocks (benchmark::State& state)
{
    const auto file = noteOnsAtOneTick ((int) state.range (0));
    juce::MidiMessageSequence sequence;
    zep::render::readStrictMidi (file.data(), file.size(), sequence);
    std::size_t bytes = 0;
    zep::render::BlockRenderer renderer{ [&] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
                                         { bytes += (std::size_t) midi.data.size(); },
                                         [] { return 0; },
                                         0.0 };

    for (auto _ : state)
    {
        zep::render::RenderedSequence rendered;
        const auto result = zep::render::renderSequence (
            sequence,
            48000,
            512,
            renderer,
            [] (const juce::AudioBuffer<float>&) { return juce::Result::ok(); },
            rendered);
        benchmark::DoNotOptimize (result.wasOk());
    }

    benchmark::DoNotOptimize (bytes);
    state.SetItemsProcessed (state.iterations() * state.range (0));
}

BENCHMARK (frameworkMidiLoad)->Arg (5000)->Arg (10000)->Arg (20000)->Unit (benchmark::kMillisecond);
BENCHMARK (strictMidiLoad)->Arg (25000)->Arg (100000)->Arg (1000000)->Unit (benchmark::kMillisecond);
BENCHMARK (oneTickBlocks)->Arg (10000)->Arg (100000)->Arg (1000000)->Unit (benchmark::kMillisecond);
} // namespace
