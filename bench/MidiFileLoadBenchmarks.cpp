// Loading Standard MIDI Files: the time grows linearly with the number of events, also when they
// all fall on one tick (the file of a stuck sequencer or a fuzzer).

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
    std::vector<std::uint8_t> track;
    track.reserve ((std::size_t) count * 4 + 8);

    for (int i = 0; i < count; ++i)
    {
        track.insert (track.end(),
                      { static_cast<std::uint8_t> (i == 0 ? 1 : 0), 0x90, static_cast<std::uint8_t> (i % 128), 100 });
    }

    track.insert (track.end(), { 0x00, 0xff, 0x2f, 0x00 });
    std::vector<std::uint8_t> file{ 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k' };
    const auto length = static_cast<std::uint32_t> (track.size());
    file.insert (file.end(),
                 { static_cast<std::uint8_t> (length >> 24),
                   static_cast<std::uint8_t> (length >> 16),
                   static_cast<std::uint8_t> (length >> 8),
                   static_cast<std::uint8_t> (length) });
    file.insert (file.end(), track.begin(), track.end());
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

BENCHMARK (frameworkMidiLoad)->Arg (5000)->Arg (10000)->Arg (20000)->Unit (benchmark::kMillisecond);
BENCHMARK (strictMidiLoad)->Arg (25000)->Arg (100000)->Arg (1000000)->Unit (benchmark::kMillisecond);
} // namespace
