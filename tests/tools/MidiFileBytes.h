#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zep::test
{
/** Builds Standard MIDI File bytes for tests: a header, then tracks given as raw event bytes. */
struct MidiFileBytes
{
    std::vector<std::uint8_t> bytes;

    explicit MidiFileBytes (int division, int format = 1, int numTracks = 1)
    {
        append ({ 'M', 'T', 'h', 'd', 0, 0, 0, 6 });
        append ({ 0, static_cast<std::uint8_t> (format) });
        append ({ static_cast<std::uint8_t> (numTracks >> 8), static_cast<std::uint8_t> (numTracks) });
        append ({ static_cast<std::uint8_t> (division >> 8), static_cast<std::uint8_t> (division) });
    }

    /** Adds a track chunk whose length is that of the events (or declaredLength when given). */
    MidiFileBytes& track (const std::vector<std::uint8_t>& events, long long declaredLength = -1)
    {
        const auto length = declaredLength >= 0 ? static_cast<std::uint32_t> (declaredLength)
                                                : static_cast<std::uint32_t> (events.size());
        append ({ 'M', 'T', 'r', 'k' });
        append ({ static_cast<std::uint8_t> (length >> 24),
                  static_cast<std::uint8_t> (length >> 16),
                  static_cast<std::uint8_t> (length >> 8),
                  static_cast<std::uint8_t> (length) });
        for (const auto byte : events)
            bytes.push_back (byte);

        return *this;
    }

    void append (std::initializer_list<std::uint8_t> more)
    {
        for (const auto byte : more)
            bytes.push_back (byte);
    }
};

/** The end-of-track meta event after a delta of 0. */
inline const std::vector<std::uint8_t> endOfTrack{ 0x00, 0xff, 0x2f, 0x00 };

inline std::vector<std::uint8_t> operator+ (std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    for (const auto byte : b)
        a.push_back (byte);

    return a;
}
} // namespace zep::test
