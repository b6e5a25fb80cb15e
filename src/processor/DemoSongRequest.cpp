/*
 * Writes play and stop requests into one atomic word that the player polls. Each write replaces
 * the low bits and advances a sequence, so repeating the same request still reads as a new one.
 */
#include "processor/DemoSongRequest.h"

namespace zep
{
namespace
{
template <typename LowBitsFor>
std::uint64_t replaceLowBits (std::atomic<std::uint64_t>& word, LowBitsFor&& lowBitsFor) noexcept
{
    auto old = word.load();

    for (;;)
    {
        const auto next = (old & ~DemoSongRequest::lowBitsMask) + DemoSongRequest::sequenceStep
                          + (lowBitsFor (old) & DemoSongRequest::lowBitsMask);

        // On failure old receives the current word, so the low bits are worked out again from what
        // is really there.
        if (word.compare_exchange_weak (old, next))
            return next;
    }
}
} // namespace

std::uint64_t DemoSongRequest::write (std::uint64_t lowBits) noexcept
{
    return replaceLowBits (word, [lowBits] (std::uint64_t) { return lowBits; });
}

void DemoSongRequest::stopUnlessProtected() noexcept
{
    if (!isProtected (word.load()))
        stop();
}

void DemoSongRequest::playFromPreview (int songIndex, int numSongs) noexcept
{
    if (!isValidIndex (songIndex, numSongs))
    {
        stop();
        return;
    }

    const auto acknowledged = acknowledgedWord.load();

    replaceLowBits (word,
                    [songIndex, acknowledged] (std::uint64_t old)
                    {
                        // An about page song counts as running until its word is acknowledged;
                        // replacing it then adds a lead-in.
                        const auto aboutPageSongRunning = isProtected (old) && carriesSong (old) && old != acknowledged;
                        return (std::uint64_t) (songIndex + 1) | (aboutPageSongRunning ? leadInBit : 0);
                    });
}

void DemoSongRequest::playFromAboutPage (int songIndex, int numSongs) noexcept
{
    if (isValidIndex (songIndex, numSongs))
        write ((std::uint64_t) (songIndex + 1) | protectedBit | leadInBit);
    else
        stop();
}
} // namespace zep
