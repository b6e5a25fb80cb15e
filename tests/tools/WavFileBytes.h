#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zep::test
{
/** Builds WAV file bytes for tests, field by field, so that a header may claim what the file does
    not hold: a RIFF header, then chunks whose declared length and following bytes are given apart.
*/
struct WavFileBytes
{
    std::vector<std::uint8_t> bytes;

    WavFileBytes()
    {
        append ("RIFF", 4);
        appendNumber (4, 4);
        append ("WAVE", 4);
    }

    /** Adds a 16-byte format chunk (tag 1 integer PCM, 3 floating point). */
    WavFileBytes& format (std::uint16_t tag, std::uint16_t numChannels, std::uint32_t sampleRate, std::uint16_t bits)
    {
        const auto blockAlign = static_cast<std::uint16_t> (numChannels * bits / 8);
        append ("fmt ", 4);
        appendNumber (16, 4);
        appendNumber (tag, 2);
        appendNumber (numChannels, 2);
        appendNumber (sampleRate, 4);
        appendNumber (sampleRate * blockAlign, 4);
        appendNumber (blockAlign, 2);
        appendNumber (bits, 2);
        return finish();
    }

    /** Adds a chunk that declares declaredLength bytes and is followed by numBytes zero bytes. */
    WavFileBytes& chunk (const char* id, std::uint32_t declaredLength, std::size_t numBytes)
    {
        append (id, 4);
        appendNumber (declaredLength, 4);
        bytes.resize (bytes.size() + numBytes);
        return finish();
    }

    void append (const char* text, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            bytes.push_back (static_cast<std::uint8_t> (text[i]));
    }

    void appendNumber (std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
    }

private:
    WavFileBytes& finish()
    {
        const auto riffLength = static_cast<std::uint32_t> (bytes.size() - 8);

        for (int i = 0; i < 4; ++i)
            bytes[4 + (std::size_t) i] = static_cast<std::uint8_t> (riffLength >> (8 * i));

        return *this;
    }
};
} // namespace zep::test
