#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace zep::test
{
/** A Standard MIDI File: a conductor track with one tempo, then one track per list of events
    (timestamps in ticks).
*/
inline juce::MemoryBlock makeMidiFile (int ticksPerQuarterNote,
                                       int microsecondsPerQuarterNote,
                                       const std::vector<std::vector<juce::MidiMessage>>& tracks)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);

    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarterNote), 0.0);
    file.addTrack (conductor);

    for (const auto& events : tracks)
    {
        juce::MidiMessageSequence track;

        for (const auto& event : events)
            track.addEvent (event);

        file.addTrack (track);
    }

    juce::MemoryOutputStream output;
    file.writeTo (output);
    return output.getMemoryBlock();
}

/** A song file whose ticks are milliseconds (1000 ticks a quarter at 60 bpm). */
inline juce::MemoryBlock makeMillisecondSong (const std::vector<std::vector<juce::MidiMessage>>& tracks)
{
    return makeMidiFile (1000, 1000000, tracks);
}

inline juce::MidiMessage at (juce::MidiMessage message, double ticks) { return message.withTimeStamp (ticks); }
} // namespace zep::test
