#include "StrictMidiFile.h"

#include "RegularInputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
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
    const std::uint8_t* bytes = nullptr; // the message's bytes within its track
    std::uint32_t length = 0;
    bool isMeta = false;
    std::uint8_t status = 0; // a channel message's status, running status resolved
};

struct TempoChange
{
    std::uint64_t tick = 0;
    std::uint32_t microsecondsPerQuarter = 500000;
};

/** What the MThd chunk says. */
struct MidiHeader
{
    std::uint32_t format = 0, division = 0;
    /** Seconds per tick for SMPTE time (fixed), 0 for metrical time (which follows the tempo). */
    double smpteSecondsPerTick = 0.0;
    /** Where the first chunk after the header starts. */
    std::uint64_t chunksStart = 0;
};

/** Where a file's bytes come from: memory holding all of it, or a file read chunk by chunk. */
class ChunkSource
{
public:
    virtual ~ChunkSource() = default;

    /** The size of the whole file. */
    virtual std::uint64_t getSize() const = 0;

    /** Copies size bytes from position on; false when they cannot be read. */
    virtual bool copy (std::uint64_t position, std::uint8_t* destination, std::size_t size) = 0;

    /** The size bytes from position on, kept while the source lives; nullptr when they cannot be read. */
    virtual const std::uint8_t* view (std::uint64_t position, std::size_t size) = 0;
};

class MemoryChunkSource final : public ChunkSource
{
public:
    MemoryChunkSource (const void* data, std::size_t dataSize)
        : begin (static_cast<const std::uint8_t*> (data)), size (dataSize)
    {
    }

    std::uint64_t getSize() const override { return size; }

    bool copy (std::uint64_t position, std::uint8_t* destination, std::size_t count) override
    {
        std::memcpy (destination, begin + position, count);
        return true;
    }

    const std::uint8_t* view (std::uint64_t position, std::size_t) override { return begin + position; }

private:
    const std::uint8_t* begin;
    std::size_t size;
};

/** Reads a file only where its chunks lead: the header, each chunk's header, and the bodies of its
    tracks. Chunks of other types are stepped over unread.
*/
class FileChunkSource final : public ChunkSource
{
public:
    FileChunkSource (int fileDescriptor, std::uint64_t fileSize) : descriptor (fileDescriptor), size (fileSize) {}

    std::uint64_t getSize() const override { return size; }

    bool copy (std::uint64_t position, std::uint8_t* destination, std::size_t count) override
    {
        // Chunk headers are small and close together: they are read through a window of the file.
        if (position < windowStart || position + count > windowStart + window.size())
        {
            window.resize (std::max<std::size_t> (count, windowSize));
            windowStart = position;
            const auto got = readAt (position, window.data(), window.size());
            window.resize (got);
        }

        if (position + count > windowStart + window.size())
            return false;

        std::memcpy (destination, window.data() + (position - windowStart), count);
        return true;
    }

    const std::uint8_t* view (std::uint64_t position, std::size_t count) override
    {
        auto& block = blocks.emplace_back (std::max<std::size_t> (count, 1));
        return readAt (position, block.data(), count) == count ? block.data() : nullptr;
    }

private:
    static constexpr std::size_t windowSize = 64 * 1024;

    std::size_t readAt (std::uint64_t position, std::uint8_t* destination, std::size_t count) const
    {
        std::size_t done = 0;

        while (done < count)
        {
            const auto got = ::pread (descriptor, destination + done, count - done, (off_t) (position + done));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            done += (std::size_t) got;
        }

        return done;
    }

    int descriptor;
    std::uint64_t size;
    std::vector<std::uint8_t> window;
    std::uint64_t windowStart = 0;
    std::vector<std::vector<std::uint8_t>> blocks;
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

juce::String mebibytes (std::uint64_t bytes) { return juce::String ((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

/** Reads the MThd chunk: first whether it is there at all, then whether the file is small
    enough to be read, then its fields.
*/
juce::Result readHeader (ChunkSource& source, std::uint64_t maximumSize, MidiHeader& header)
{
    const auto size = source.getSize();
    std::uint8_t bytes[14] = {};

    if (size < 14 || !source.copy (0, bytes, sizeof (bytes)) || std::memcmp (bytes, "MThd", 4) != 0)
        return juce::Result::fail ("not a Standard MIDI File (no MThd header)");

    if (size > maximumSize)
        return juce::Result::fail ("the file is " + mebibytes (size) + ", more than the " + mebibytes (maximumSize)
                                   + " a MIDI file may take; it is not read");

    const auto headerLength = readBigEndian (bytes + 4, 4);

    if (headerLength < 6 || headerLength > size - 8)
        return juce::Result::fail ("the MThd header has a wrong length");

    header.format = readBigEndian (bytes + 8, 2);
    header.division = readBigEndian (bytes + 12, 2);
    header.chunksStart = 8 + (std::uint64_t) headerLength;

    if (header.format > 2)
        return juce::Result::fail ("unknown file format " + juce::String (header.format));

    if (header.division == 0)
        return juce::Result::fail ("the time division is 0 ticks per quarter note");

    if ((header.division & 0x8000u) != 0)
    {
        const auto framesPerSecond = -static_cast<int> (static_cast<std::int8_t> (header.division >> 8));
        const auto ticksPerFrame = static_cast<int> (header.division & 0xffu);

        if ((framesPerSecond != 24 && framesPerSecond != 25 && framesPerSecond != 29 && framesPerSecond != 30)
            || ticksPerFrame == 0)
            return juce::Result::fail ("the SMPTE time division " + hexByte ((int) (header.division >> 8)) + " "
                                       + hexByte ((int) (header.division & 0xffu)) + " is not valid");

        const auto frameRate = framesPerSecond == 29 ? 30000.0 / 1001.0 : static_cast<double> (framesPerSecond);
        header.smpteSecondsPerTick = 1.0 / (frameRate * ticksPerFrame);
    }

    return juce::Result::ok();
}

/** Reads the events of one track whose body of length bytes was at byte trackStart of the file. */
juce::Result readTrack (const std::uint8_t* const body,
                        std::uint32_t length,
                        std::uint64_t trackStart,
                        unsigned trackNumber,
                        std::vector<TimedEvent>& events,
                        std::vector<TempoChange>& tempos)
{
    // Room by the track's bytes (most events take at least four), but for at most a million
    // events at a time: a track may be one long event, so beyond that room grows with the
    // events read. Chunks of other types, however long, take none.
    if (const auto wanted = events.size() + std::min<std::size_t> (length / 4, maximumEventsReserved);
        wanted > events.capacity())
        events.reserve (std::max (wanted, 2 * events.capacity()));

    const auto where = [&] (const std::uint8_t* at)
    {
        return "track " + juce::String (trackNumber) + " (byte "
               + juce::String ((juce::int64) (trackStart + (std::uint64_t) (at - body))) + "): ";
    };

    const auto* cursor = body;
    const auto* const trackEnd = body + length;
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
                return juce::Result::fail (
                    where (cursor)
                    + (firstEvent ? "the track begins without a status byte" : "a data byte without a status byte"));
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
            const auto metaLength = readVariableLength (cursor, trackEnd);

            if (!metaLength || *metaLength > static_cast<std::size_t> (trackEnd - cursor))
                return juce::Result::fail (where (eventStart) + "a meta event's length runs past the end of the track");

            if (type == 0x51)
            {
                const auto value = *metaLength == 3 ? readBigEndian (cursor, 3) : 0u;

                if (value == 0)
                    return juce::Result::fail (where (eventStart)
                                               + "a tempo of 0 (or a tempo event of the wrong size)");

                tempos.push_back ({ tick, value });
            }

            cursor += *metaLength;
            events.push_back ({ tick, eventStart, static_cast<std::uint32_t> (cursor - eventStart), true });

            if (type == 0x2f)
                break; // end of track

            continue;
        }

        if (status == 0xf0 || status == 0xf7)
        {
            runningStatus = 0;
            const auto sysexLength = readVariableLength (cursor, trackEnd);

            if (!sysexLength || *sysexLength > static_cast<std::size_t> (trackEnd - cursor))
                return juce::Result::fail (where (eventStart)
                                           + "a system-exclusive length runs past the end of the track");

            cursor += *sysexLength;

            // A complete system-exclusive message (F0 ... F7) is passed on; escapes and
            // continuation packets are not played.
            if (status == 0xf0)
                events.push_back ({ tick, eventStart, static_cast<std::uint32_t> (cursor - eventStart), false });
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
        events.push_back ({ tick, eventStart, static_cast<std::uint32_t> (cursor - eventStart), false, status });
    }

    return juce::Result::ok();
}

/** Times the events of every track by the tempo map and hands them to the sequence in order. */
void makeSequence (const MidiHeader& header,
                   std::vector<TimedEvent>& events,
                   std::vector<TempoChange>& tempos,
                   juce::MidiMessageSequence& sequence)
{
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
    auto secondsPerTick = header.smpteSecondsPerTick > 0.0 ? header.smpteSecondsPerTick : 0.5 / header.division;
    for (const auto& event : events)
    {
        if (header.smpteSecondsPerTick == 0.0)
        {
            for (; nextTempo < tempos.size() && tempos[nextTempo].tick <= event.tick; ++nextTempo)
            {
                segmentSeconds += static_cast<double> (tempos[nextTempo].tick - segmentTick) * secondsPerTick;
                segmentTick = tempos[nextTempo].tick;
                secondsPerTick = tempos[nextTempo].microsecondsPerQuarter * 1.0e-6 / header.division;
            }
        }

        const auto seconds = segmentSeconds + static_cast<double> (event.tick - segmentTick) * secondsPerTick;
        const auto* bytes = event.bytes;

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
}

juce::Result readChunks (ChunkSource& source, std::uint64_t maximumSize, juce::MidiMessageSequence& sequence)
{
    MidiHeader header;

    if (const auto read = readHeader (source, maximumSize, header); read.failed())
        return read;

    const auto fileSize = source.getSize();
    std::vector<TimedEvent> events;
    std::vector<TempoChange> tempos;
    auto position = header.chunksStart;
    auto trackNumber = 0u;

    while (position < fileSize)
    {
        std::uint8_t chunkHeader[8];

        if (fileSize - position < 8)
            return juce::Result::fail ("the file ends inside a chunk header");

        if (!source.copy (position, chunkHeader, sizeof (chunkHeader)))
            return juce::Result::fail ("cannot read the chunk header at byte " + juce::String ((juce::int64) position));

        const auto chunkLength = readBigEndian (chunkHeader + 4, 4);
        const auto isTrack = std::memcmp (chunkHeader, "MTrk", 4) == 0;
        position += 8;

        if (chunkLength > fileSize - position)
            return juce::Result::fail ((isTrack ? "track " + juce::String (trackNumber + 1) : juce::String ("a chunk"))
                                       + " runs past the end of the file");

        const auto trackStart = position;
        position += chunkLength; // chunks of other types are skipped, as the format allows

        if (!isTrack)
            continue;

        ++trackNumber;
        const auto* const body = source.view (trackStart, chunkLength);

        if (body == nullptr)
            return juce::Result::fail ("cannot read track " + juce::String (trackNumber));

        if (const auto read = readTrack (body, chunkLength, trackStart, trackNumber, events, tempos); read.failed())
            return read;
    }

    if (trackNumber == 0)
        return juce::Result::fail ("the file holds no track");

    if (header.format == 0 && trackNumber > 1)
        return juce::Result::fail ("a format 0 file with " + juce::String (trackNumber) + " tracks");

    makeSequence (header, events, tempos, sequence);
    return juce::Result::ok();
}
} // namespace

juce::Result readStrictMidi (const void* data, std::size_t size, juce::MidiMessageSequence& sequence)
{
    MemoryChunkSource source (data, size);
    return readChunks (source, std::numeric_limits<std::uint64_t>::max(), sequence);
}

juce::Result readStrictMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence)
{
    if (const auto regular = checkRegularInputFile (file, "the MIDI file"); regular.failed())
        return regular;

    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    struct stat status
    {
    };

    if (descriptor < 0 || ::fstat (descriptor, &status) != 0 || !S_ISREG (status.st_mode))
    {
        if (descriptor >= 0)
            ::close (descriptor);

        return juce::Result::fail ("cannot read " + file.getFullPathName());
    }

    FileChunkSource source (descriptor, (std::uint64_t) status.st_size);
    const auto read = readChunks (source, maximumMidiFileBytes, sequence);
    ::close (descriptor);

    if (read.failed())
        return juce::Result::fail (file.getFullPathName() + ": " + read.getErrorMessage());

    return juce::Result::ok();
}
} // namespace zep::render
