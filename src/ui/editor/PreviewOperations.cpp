/*
 * Passes two editor actions to the processor: a preview note at a fixed velocity, and a demo-song
 * toggle that picks pause, resume or play from the request word.
 */
#include "ui/editor/PreviewOperations.h"

#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <cstdint>

namespace zep
{
void pushPreviewNoteOn (VelmoraPlinkettAudioProcessor& processor, int note) { processor.queuePreviewNote (note, 100); }

void toggleAboutDemoSong (VelmoraPlinkettAudioProcessor& processor)
{
    const auto songIndex = processor.getAboutPageSongIndex();
    const auto numSongs = (int) processor.getDemoSongs().size();

    if (songIndex < 0 || songIndex >= numSongs)
        return;

    auto& request = processor.getDemoSongRequest();
    // Read once, so the tests below all judge the same state.
    const auto w = request.getWord();
    const auto lowByte = w & 0xff;
    const auto active =
        (w & DemoSongRequest::protectedBit) != 0 || (lowByte & ~std::uint64_t (1)) == DemoSongRequest::pauseBits;

    // A word already acknowledged is not paused: it resumes if its low byte is pauseBits, else
    // plays anew.
    if (active && (w & 0xbf) != 0 && w != request.getAcknowledgedWord())
        request.pause();
    else if (lowByte == DemoSongRequest::pauseBits)
        request.resume();
    else
        request.playFromAboutPage (songIndex, numSongs);
}
} // namespace zep
