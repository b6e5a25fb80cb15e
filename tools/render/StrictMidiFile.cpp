#include "StrictMidiFile.h"

#include "RegularInputFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace zep::render
{
namespace
{
/** The most events a track's length makes room for before they are read. */
constexpr std::size_t maximumEventsReserved = 1 << 20;

struct TimedEvent
{
    std::uint64_t tick = 0;
    std::uint32_t offset = 0, length = 0; // the message's bytes within the file
    bool isMeta = false;
    std::uint8_t status = 0; // a channel message's status, running status resolved
};

struct TempoChange
{
    std::uint64_t tick = 0;
    std::uint32_t microsecondsPerQuarter = 500000;
};

std::uint32_t readBigEndian (const std::uint8_t* bytes, int count)
{
    std::uint32_t value = 0;

    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];

    return value;
}

/** Reads a variable-length quantity of at most four bytes; nullopt when it runs past end. */
std::optional<std::uint32_t> readVariableLength (const std::uint8_t*& cursor, const std::uint8_t* end)
{
    std::uint32_t value = 0;

    for (int i = 0; i < 4; ++i)
    {
        if (cursor >= end)
            return std::nullopt;

        const auto byte = *cursor++;
        value = (value << 7) | (byte & 0x7fu);

        if ((byte & 0x80u) == 0)
            return value;
    }

    return std::nullopt;
}

juce::String hexByte (int value) { return "0x" + juce::String::toHexString (value).paddedLeft ('0', 2); }
} // namespace

juce::Result readStrictMidi (const void* data, std::size_t size, juce::MidiMessageSequence& sequence)
{
    const auto* const begin = static_cast<const std::uint8_t*> (data);
    const auto* const fileEnd = begin + size;

    if (size > 0xffffffffu)
        return juce::Result::fail ("the file is larger than 4 GiB");

    if (size < 14 || std::memcmp (begin, "MThd", 4) != 0)
        return juce::Result::fail ("not a Standard MIDI File (no MThd header)");

    const auto headerLength = readBigEndian (begin + 4, 4);

    if (headerLength < 6 || headerLength > size - 8)
        return juce::Result::fail ("the MThd header has a wrong length");

    const auto format = readBigEndian (begin + 8, 2);
    const auto declaredTracks = readBigEndian (begin + 10, 2);
    const auto division = readBigEndian (begin + 12, 2);

    if (format > 2)
        return juce::Result::fail ("unknown file format " + juce::String (format));

    if (division == 0)
        return juce::Result::fail ("the time division is 0 ticks per quarter note");

    // Seconds per tick: metrical time follows the tempo; SMPTE time is fixed.
    auto smpteSecondsPerTick = 0.0;

    if ((division & 0x8000u) != 0)
    {
        const auto framesPerSecond = -static_cast<int> (static_cast<std::int8_t> (division >> 8));
        const auto ticksPerFrame = static_cast<int> (division & 0xffu);

        if ((framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
            || ticksPerFrame == 0)
            return juce::Result::fail ("the SMPTE time division " + hexByte ((int) (division >> 8)) + " "
                                       + hexByte ((int) (division & 0xffu)) + " is not valid");

        const auto frameRate = framesPerSecond == 29 ? 30000.0 / 1001.0 : static_cast<double> (framesPerSecond);
        smpteSecondsPerTick = 1.0 / (frameRate * ticksPerFrame);
    }

    std::vector<TimedEvent> events;
    std::vector<TempoChange> tempos;
    const auto* cursor = begin + 8 + headerLength;
    auto trackNumber = 0u;

    while (cursor < fileEnd)
    {
        if (fileEnd - cursor < 8)
            return juce::Result::fail ("the file ends inside a chunk header");

        const auto chunkLength = readBigEndian (cursor + 4, 4);
        const auto isTrack = std::memcmp (cursor, "MTrk", 4) == 0;
        cursor += 8;

        if (chunkLength > static_cast<std::size_t> (fileEnd - cursor))
            return juce::Result::fail ((isTrack ? "track " + juce::String (trackNumber + 1) : juce::String ("a chunk"))
                                       + " runs past the end of the file");

        const auto* const trackEnd = cursor + chunkLength;

        if (!isTrack)
        {
            cursor = trackEnd; // other chunk types are skipped, as the format allows
            continue;
        }

        ++trackNumber;

        // Room by the track's bytes (most events take at least four), but for at most a million
        // events at a time: a track may be one long event, so beyond that room grows with the
        // events read. Chunks of other types, however long, take none.
        if (const auto wanted = events.size() + std::min<std::size_t> (chunkLength / 4, maximumEventsReserved);
            wanted > events.capacity())
            events.reserve (std::max (wanted, 2 * events.capacity()));

        const auto where = [&] (const std::uint8_t* at) {
            return "track " + juce::String (trackNumber) + " (byte " + juce::String ((juce::int64) (at - begin))
                   + "): ";
        };

        std::uint64_t tick = 0;
        std::uint8_t runningStatus = 0;
        auto firstEvent = true;

        while (cursor < trackEnd)
        {
            const auto delta = readVariableLength (cursor, trackEnd);

            if (!delta)
                return juce::Result::fail (where (cursor) + "a delta time runs past the end of the track");

            tick += *delta;

            if (cursor >= trackEnd)
                return juce::Result::fail (where (cursor) + "the track ends after a delta time");

            const auto* const eventStart = cursor;
            auto status = *cursor;

            if (status < 0x80)
            {
                if (runningStatus == 0)
                    return juce::Result::fail (where (cursor)
                                               + (firstEvent ? "the track begins without a status byte"
                                                             : "a data byte without a status byte"));
                status = runningStatus;
            }
            else
            {
                ++cursor;
            }

            firstEvent = false;

            if (status == 0xff)
            {
                if (cursor >= trackEnd)
                    return juce::Result::fail (where (eventStart) + "a meta event runs past the end of the track");

                const auto type = *cursor++;
                const auto length = readVariableLength (cursor, trackEnd);

                if (!length || *length > static_cast<std::size_t> (trackEnd - cursor))
                    return juce::Result::fail (where (eventStart)
                                               + "a meta event's length runs past the end of the track");

                if (type == 0x51)
                {
                    const auto value = *length == 3 ? readBigEndian (cursor, 3) : 0u;

                    if (value == 0)
                        return juce::Result::fail (where (eventStart)
                                                   + "a tempo of 0 (or a tempo event of the wrong size)");

                    tempos.push_back ({ tick, value });
                }

                cursor += *length;
                events.push_back ({ tick,
                                    static_cast<std::uint32_t> (eventStart - begin),
                                    static_cast<std::uint32_t> (cursor - eventStart),
                                    true });

                if (type == 0x2f)
                    break; // end of track

                continue;
            }

            if (status == 0xf0 || status == 0xf7)
            {
                runningStatus = 0;
                const auto length = readVariableLength (cursor, trackEnd);

                if (!length || *length > static_cast<std::size_t> (trackEnd - cursor))
                    return juce::Result::fail (where (eventStart)
                                               + "a system-exclusive length runs past the end of the track");

                cursor += *length;

                // A complete system-exclusive message (F0 ... F7) is passed on; escapes and
                // continuation packets are not played.
                if (status == 0xf0)
                    events.push_back ({ tick,
                                        static_cast<std::uint32_t> (eventStart - begin),
                                        static_cast<std::uint32_t> (cursor - eventStart),
                                        false });
                continue;
            }

            if (status >= 0xf0)
                return juce::Result::fail (where (eventStart) + "status byte " + hexByte (status)
                                           + " does not belong in a MIDI file");

            runningStatus = status;
            const auto dataBytes = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;

            if (trackEnd - cursor < dataBytes)
                return juce::Result::fail (where (eventStart) + "a channel message runs past the end of the track");

            for (int i = 0; i < dataBytes; ++i)
                if (cursor[i] >= 0x80)
                    return juce::Result::fail (where (eventStart) + "a channel message holds the status byte "
                                               + hexByte (cursor[i]) + " as data");

            cursor += dataBytes;
            events.push_back ({ tick,
                                static_cast<std::uint32_t> (eventStart - begin),
                                static_cast<std::uint32_t> (cursor - eventStart),
                                false,
                                status });
        }

        cursor = trackEnd;
    }

    if (trackNumber == 0)
        return juce::Result::fail ("the file holds no track");

    if (format == 0 && trackNumber > 1)
        return juce::Result::fail ("a format 0 file with " + juce::String (trackNumber) + " tracks");

    juce::ignoreUnused (declaredTracks);

    // Tracks are merged by tick; events at one tick keep the order of the file.
    // (A single track is in order already.)
    const auto byTick = [] (const auto& a, const auto& b) { return a.tick < b.tick; };

    if (!std::is_sorted (events.begin(), events.end(), byTick))
        std::stable_sort (events.begin(), events.end(), byTick);

    if (!std::is_sorted (tempos.begin(), tempos.end(), byTick))
        std::stable_sort (tempos.begin(), tempos.end(), byTick);

    sequence.clear();
    std::size_t nextTempo = 0;
    std::uint64_t segmentTick = 0;
    auto segmentSeconds = 0.0;
    auto secondsPerTick = smpteSecondsPerTick > 0.0 ? smpteSecondsPerTick : 0.5 / division;
    for (const auto& event : events)
    {
        if (smpteSecondsPerTick == 0.0)
        {
            for (; nextTempo < tempos.size() && tempos[nextTempo].tick <= event.tick; ++nextTempo)
            {
                segmentSeconds += static_cast<double> (tempos[nextTempo].tick - segmentTick) * secondsPerTick;
                segmentTick = tempos[nextTempo].tick;
                secondsPerTick = tempos[nextTempo].microsecondsPerQuarter * 1.0e-6 / division;
            }
        }

        const auto seconds = segmentSeconds + static_cast<double> (event.tick - segmentTick) * secondsPerTick;
        const auto* bytes = begin + event.offset;

        if (event.isMeta)
        {
            // A meta message as JUCE holds it: FF, type, length, data.
            sequence.addEvent (juce::MidiMessage (bytes, static_cast<int> (event.length), seconds));
            continue;
        }

        if (bytes[0] == 0xf0)
        {
            auto* cursor = bytes + 1;
            const auto length = readVariableLength (cursor, bytes + event.length);
            juce::HeapBlock<std::uint8_t> message (*length + 1);
            message[0] = 0xf0;
            std::memcpy (message + 1, cursor, *length);
            sequence.addEvent (juce::MidiMessage (message, static_cast<int> (*length + 1), seconds));
            continue;
        }

        // A channel message whose bytes lack the status (running status) takes the one its track
        // had at that point.
        std::uint8_t message[3];
        message[0] = event.status;
        const auto* dataStart = bytes[0] < 0x80 ? bytes : bytes + 1;
        const auto dataLength = static_cast<int> (event.length) - static_cast<int> (dataStart - bytes);
        std::memcpy (message + 1, dataStart, static_cast<std::size_t> (dataLength));
        const auto length = dataLength + 1;
        sequence.addEvent (juce::MidiMessage (message, length, seconds));
    }

    return juce::Result::ok();
}

juce::Result readStrictMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence)
{
    if (const auto regular = checkRegularInputFile (file, "the MIDI file"); regular.failed())
        return regular;

    juce::MemoryBlock data;

    if (file.getSize() > 0xffffffff)
        return juce::Result::fail (file.getFullPathName() + ": the file is larger than 4 GiB");

    if (!file.existsAsFile() || !file.loadFileAsData (data))
        return juce::Result::fail ("cannot read " + file.getFullPathName());

    if (const auto read = readStrictMidi (data.getData(), data.getSize(), sequence); read.failed())
        return juce::Result::fail (file.getFullPathName() + ": " + read.getErrorMessage());

    return juce::Result::ok();
}
} // namespace zep::render
