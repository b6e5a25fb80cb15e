/*
 * Drives a real processor through the editor's preview helpers and reads back what they leave
 * behind. The demo song tests look at the request word, whose low 16 bits carry the command and
 * whose upper bits advance with each write; the note test looks at the preview queue and the key
 * activity time.
 */
#include "ui/editor/PreviewOperations.h"

#include "fixtures/ProcessorTestAccess.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Request = zep::DemoSongRequest;
// The flags expected beside the song number whenever the toggle starts the song from its
// beginning.
constexpr std::uint64_t play = Request::protectedBit | Request::leadInBit;
} // namespace

TEST (PreviewOperations, TheAboutSongTogglePlaysPausesResumesAndStartsAFinishedSongAgain)
{
    VelmoraPlinkettAudioProcessor processor;
    const auto index = processor.getAboutPageSongIndex();
    ASSERT_GE (index, 0);
    ASSERT_LT (index, (int) processor.getDemoSongs().size());
    auto& request = processor.getDemoSongRequest();
    // The word holds the song number counted from one, so index 0 is written as 1.
    const auto song = (std::uint64_t) index + 1;

    const struct
    {
        const char* what;
        bool finishFirst;
        std::uint64_t low; // the low 16 bits written
    } rows[] = {
        { "idle: play with the about and lead-in flags", false, song | play },
        { "playing: pause", false, Request::pauseBits },
        { "paused: resume", false, Request::resumeBits },
        { "resumed: pause", false, Request::pauseBits },
        { "paused again: resume", false, Request::resumeBits },
        { "finished: play again", true, song | play },
        { "finished right after starting: play again", true, song | play },
    };

    // The rows are steps of one sequence on the same processor: each starts from the state the one
    // before left, so they cannot be reordered or run alone.
    for (const auto& row : rows)
    {
        const auto before = request.getWord();

        // Acknowledging the current word plays the part of the song's end, after which the toggle
        // must start it anew and not pause it.
        if (row.finishFirst)
            request.acknowledge (before);

        zep::toggleAboutDemoSong (processor);
        const auto after = request.getWord();
        EXPECT_EQ (after & Request::lowBitsMask, row.low) << row.what;
        // The upper bits rise by exactly one, so a toggle that wrote twice, say a stop and then a
        // play, would fail here.
        EXPECT_EQ (after >> 16, (before >> 16) + 1) << row.what << ": one write";
    }
}

TEST (PreviewOperations, TheAboutSongToggleStartsItsSongOverAPreviewSong)
{
    VelmoraPlinkettAudioProcessor processor;
    const auto numSongs = (int) processor.getDemoSongs().size();
    const auto index = processor.getAboutPageSongIndex();
    // With two songs or more, (index + 1) % numSongs is a different song: of two songs, index 1
    // gives 0.
    ASSERT_GE (numSongs, 2);
    auto& request = processor.getDemoSongRequest();

    request.playFromPreview ((index + 1) % numSongs, numSongs);
    zep::toggleAboutDemoSong (processor);
    EXPECT_EQ (request.getWord() & Request::lowBitsMask, (std::uint64_t) (index + 1) | play);

    request.stop();
    zep::toggleAboutDemoSong (processor);
    EXPECT_EQ (request.getWord() & Request::lowBitsMask, (std::uint64_t) (index + 1) | play) << "after a stop";
}

TEST (PreviewOperations, ANoteOnIsQueuedAtVelocity100AndMarksThePreviewTime)
{
    VelmoraPlinkettAudioProcessor processor;
    auto& queue = VelmoraPlinkettAudioProcessorTestAccess::previewNotes (processor);
    const auto before = processor.getKeyActivityFeed().getLastPreviewNoteOnTime();

    zep::pushPreviewNoteOn (processor, 67);
    zep::PreviewNoteQueue::Entry entry;
    ASSERT_TRUE (queue.pop (entry));
    EXPECT_EQ (entry.note, 67);
    EXPECT_EQ (entry.velocity, 100);
    // The comparison is strict against the time read before the push, so a time left unchanged
    // fails.
    EXPECT_GT (processor.getKeyActivityFeed().getLastPreviewNoteOnTime(), before);
    // A second pop finds nothing, which shows that one push queued one entry.
    EXPECT_FALSE (queue.pop (entry));
}
