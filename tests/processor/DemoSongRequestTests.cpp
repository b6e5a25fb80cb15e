/*
 * Checks the single word that carries a song request: the low bits say what to play, and the part
 * from 0x10000 up counts the writes. The cases put a word in place with write or with the play,
 * pause, resume and stop calls, then read it back with getWord. Several calls decide from the word
 * already there, so the order within a case matters. Acknowledging a word marks it as finished,
 * which changes what the next preview request writes.
 */
#include "processor/DemoSongRequest.h"

#include <gtest/gtest.h>

namespace
{
using Request = zep::DemoSongRequest;

TEST (DemoSongRequest, EveryWriteReplacesTheLowBitsAndRaisesTheSequence)
{
    Request request;
    const auto first = request.write (0x03);
    const auto second = request.write (0x03);

    EXPECT_EQ (first, 0x10003u);
    EXPECT_EQ (second, 0x20003u);
    EXPECT_NE (first, second) << "two requests for the same song differ";

    // Pausing, resuming and stopping are writes as well, so the count goes on from 2 to 3, 4 and 5
    // while the low bits become 0x40, 0x41 and 0.
    request.pause();
    EXPECT_EQ (request.getWord(), 0x30040u);
    request.resume();
    EXPECT_EQ (request.getWord(), 0x40041u);
    request.stop();
    EXPECT_EQ (request.getWord(), 0x50000u);
}

TEST (DemoSongRequest, StopUnlessProtectedLeavesAboutPageWordsAlone)
{
    const struct
    {
        const char* name;
        std::uint64_t lowBits;
        bool stops;
    } cases[] = {
        { "nothing playing", 0x00, true },       { "preview song", 0x03, true }, { "about-page song", 0x83, false },
        { "about-page start", 0x183, false },    { "pause", 0x40, false },       { "resume", 0x41, false },
        { "preview with lead-in", 0x103, true },
    };

    for (const auto& c : cases)
    {
        Request request;
        const auto before = request.write (c.lowBits);
        request.stopUnlessProtected();

        // A stop clears the low bits and still counts as a write: 0x10003 becomes 0x20000, and so
        // does 0x10000, although nothing was playing.
        if (c.stops)
            EXPECT_EQ (request.getWord(), before + Request::sequenceStep - c.lowBits) << c.name;
        else
            EXPECT_EQ (request.getWord(), before) << c.name;
    }
}

TEST (DemoSongRequest, PreviewWaitsForALeadInOnlyWhileAnAboutPageSongRuns)
{
    const struct
    {
        const char* name;
        std::uint64_t before;
        bool acknowledged;
        std::uint64_t expectedLowBits;
    } cases[] = {
        { "nothing before", 0x00, false, 0x05 },
        { "preview song before", 0x02, false, 0x05 },
        { "about-page song running", 0x182, false, 0x105 },
        { "about-page song finished", 0x182, true, 0x05 },
        { "paused", 0x40, false, 0x05 },
        { "resumed", 0x41, false, 0x105 },
    };

    for (const auto& c : cases)
    {
        Request request;
        const auto before = request.write (c.before);

        // Acknowledging the word ends the about-page song. After that 0x182 gives 0x05, which is
        // index 4 stored as 4 + 1, while the same word still running gives 0x105 with the lead-in
        // bit 0x100.
        if (c.acknowledged)
            request.acknowledge (before);

        request.playFromPreview (4, 10);
        EXPECT_EQ (request.getWord() & Request::lowBitsMask, c.expectedLowBits) << c.name;
    }
}

TEST (DemoSongRequest, AboutPageSongsAreProtectedAndWaitForALeadIn)
{
    Request request;
    request.playFromAboutPage (9, 10);
    // 0x18a is the lead-in bit 0x100, the protection bit 0x80 and index 9 stored as 10 (0x0a).
    // Storing index + 1 leaves 0 free to mean no song.
    EXPECT_EQ (request.getWord() & Request::lowBitsMask, 0x18au);
    EXPECT_TRUE (Request::isProtected (request.getWord()));
}

TEST (DemoSongRequest, IndicesOutsideTheListStop)
{
    for (const auto index : { -1, 10, 63 })
    {
        Request request;
        // A song is requested first, so that low bits of 0 show a stop and not a request that was
        // never touched.
        request.write (0x02);
        request.playFromPreview (index, 10);
        EXPECT_EQ (request.getWord() & Request::lowBitsMask, 0u) << index;
        request.playFromAboutPage (index, 10);
        EXPECT_EQ (request.getWord() & Request::lowBitsMask, 0u) << index;
    }
}

TEST (DemoSongRequest, AWordHasFinishedWhenItIsAcknowledged)
{
    Request request;
    request.playFromPreview (0, 1);
    const auto started = request.getWord();
    EXPECT_FALSE (request.hasFinished (started));
    request.acknowledge (started);
    EXPECT_TRUE (request.hasFinished (started));

    request.setProgress (0.25f);
    EXPECT_EQ (request.getProgress(), 0.25f);
}
} // namespace
