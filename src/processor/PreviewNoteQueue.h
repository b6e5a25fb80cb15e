#pragma once

#include "processor/SingleReaderRing.h"

#include <atomic>

namespace zep
{
/** Preview notes from the editor (key audition) to the audio thread, which plays them on the main
    engine's audition channel.

    256 entries of which at most 255 wait at a time. The editor is the only writer: a full queue
    raises the drop counter instead of writing, and the audio thread, seeing the new counter,
    silences every preview note and ignores the entries written before the overflow. The audio
    thread is the only reader, except that prepareToPlay and releaseResources discard the pending
    entries while no callback runs.
*/
class PreviewNoteQueue
{
public:
    static constexpr int capacity = 256;

    struct Entry
    {
        /** 0..127 plays or ends that note; -1 ends every preview note. */
        int note = -1;
        /** 1 or more starts the note, below 1 ends it. */
        int velocity = 0;
        /** The queue's drop counter when the entry was written. */
        int dropCounter = 0;
    };

    //==============================================================================
    /** Editor: queues a note; a full queue raises the drop counter and returns false. */
    bool push (int note, int velocity) noexcept;

    int getDropCounter() const noexcept { return dropCounter.load(); }
    int getNumPending() const noexcept { return entries.getNumReady(); }

    //==============================================================================
    /** Audio thread: true once for each new value of the drop counter; the caller then silences
        every preview note.
    */
    bool takeNewDrop() noexcept;

    /** Audio thread: the next entry written since the last drop, skipping the older ones. */
    bool pop (Entry& entry) noexcept;

    /** While no callback runs: forgets every pending entry. */
    void discardPending() noexcept { entries.discardAll(); }

private:
    SingleReaderRing<Entry, capacity> entries;
    std::atomic<int> dropCounter{ 0 };
    int lastSeenDropCounter = 0;
};
} // namespace zep
