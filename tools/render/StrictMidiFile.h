#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace zep::render
{
/** The largest MIDI file readStrictMidiFile reads: a long song takes well under a megabyte, and
    even a file of a million events a few; a larger one is refused before it is read.
*/
constexpr std::uint64_t maximumMidiFileBytes = 64 << 20;

/** Reads a Standard MIDI File (format 0, 1 or 2; metrical or SMPTE time) into one sequence with
    time stamps in seconds, every track merged in time order (events at one time keep their file
    order). Refuses what cannot be timed or read exactly: time division 0, a tempo of 0, a track
    that begins without a status byte, a length that runs past its track or the file. The time
    taken grows linearly with the number of events (plus the sorting of the merge).
*/
juce::Result readStrictMidi (const void* data, std::size_t size, juce::MidiMessageSequence& sequence);

/** Reads a file; a refusal names the file and the reason. The header is checked first; a file
    larger than maximumMidiFileBytes is refused then, and otherwise only the header, each chunk's
    header and the tracks' bodies are read: chunks of other types are stepped over.
*/
juce::Result readStrictMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence);
} // namespace zep::render
