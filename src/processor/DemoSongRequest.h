#pragma once

#include <atomic>
#include <cstdint>

namespace zep
{
/** The demo-song request word from the editor, the processor and the audio thread's own
    transport handling to the demo-song player, with what the audio thread publishes back: the word
    of the last song that ended by itself and the playing song's progress.

    Word layout: bits 0..5 the song number (list position + 1, 0 = none); low byte 0x40 pause,
    0x41 resume; bit 7 (0x80) started from the about page, protected from the stops of program
    changes; bit 8 (0x100) start after a lead-in of half a second; bits 16..63 a sequence number
    that every write raises by one, so two requests for the same song differ and the reader
    notices any new request by comparing whole words.

    Any number of threads may write (each write is a compare-exchange loop); only the audio thread
    reads the word and writes the acknowledged word and the progress.
*/
class DemoSongRequest
{
public:
    static constexpr std::uint64_t songNumberMask = 0x3f;
    static constexpr std::uint64_t pauseBits = 0x40;
    static constexpr std::uint64_t resumeBits = 0x41;
    static constexpr std::uint64_t protectedBit = 0x80;
    static constexpr std::uint64_t leadInBit = 0x100;
    static constexpr std::uint64_t lowBitsMask = 0xffff;
    static constexpr std::uint64_t sequenceStep = 0x10000;

    /** Stops whatever plays. */
    void stop() noexcept { write (0); }

    /** Stops the song unless it was started from the about page or is paused or resumed there. */
    void stopUnlessProtected() noexcept;

    /** Plays song index (0-based) for a preview. The song waits half a second first when an
        about-page song is still running, so the two do not collide. An index outside 0..numSongs-1
        stops.
    */
    void playFromPreview (int songIndex, int numSongs) noexcept;

    /** Plays song index from the about page, protected from program changes; an index outside
        0..numSongs-1 stops.
    */
    void playFromAboutPage (int songIndex, int numSongs) noexcept;

    void pause() noexcept { write (pauseBits); }
    void resume() noexcept { write (resumeBits); }

    /** Replaces the low 16 bits and raises the sequence; returns the word written. */
    std::uint64_t write (std::uint64_t lowBits) noexcept;

    std::uint64_t getWord() const noexcept { return word.load(); }

    //==============================================================================
    /** The word of the last song that ended by itself; a song started by word W has finished when
        this equals W.
    */
    std::uint64_t getAcknowledgedWord() const noexcept { return acknowledgedWord.load(); }
    bool hasFinished (std::uint64_t startedWord) const noexcept { return getAcknowledgedWord() == startedWord; }
    void acknowledge (std::uint64_t finishedWord) noexcept { acknowledgedWord.store (finishedWord); }

    /** 0..1 through the playing song. */
    float getProgress() const noexcept { return progress.load(); }
    void setProgress (float newProgress) noexcept { progress.store (newProgress); }

    //==============================================================================
    static bool isProtected (std::uint64_t w) noexcept
    {
        const auto lowByte = w & 0xff;
        return (w & protectedBit) != 0 || lowByte == pauseBits || lowByte == resumeBits;
    }

    /** Whether the word asks for a song (its low byte without the pause bit is non-zero). */
    static bool carriesSong (std::uint64_t w) noexcept { return (w & 0xff & ~pauseBits) != 0; }

    static int songNumberOf (std::uint64_t w) noexcept { return (int) (w & songNumberMask); }

    /** Whether a word is a preview's song still sounding: not started from the about page, not a
        pause or resume, holding a song number, and not the word the audio thread reported
        finished. */
    static bool isPreviewSongBusy (std::uint64_t w, std::uint64_t finishedWord) noexcept
    {
        return !isProtected (w) && songNumberOf (w) != 0 && w != finishedWord;
    }

private:
    static bool isValidIndex (int songIndex, int numSongs) noexcept
    {
        return songIndex >= 0 && songIndex < numSongs && songIndex < (int) songNumberMask;
    }

    std::atomic<std::uint64_t> word{ 0 }, acknowledgedWord{ 0 };
    std::atomic<float> progress{ 0.0f };

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert (std::atomic<float>::is_always_lock_free);
};
} // namespace zep
