/*
 * Stamps each note with the drop count, so an overflow invalidates those already queued.
 */
#include "processor/PreviewNoteQueue.h"

namespace zep
{
bool PreviewNoteQueue::push (int note, int velocity) noexcept
{
    if (entries.push ({ note, velocity, dropCounter.load() }))
        return true;

    dropCounter.fetch_add (1);
    return false;
}

bool PreviewNoteQueue::takeNewDrop() noexcept
{
    const auto current = dropCounter.load();

    if (current == lastSeenDropCounter)
        return false;

    lastSeenDropCounter = current;
    return true;
}

bool PreviewNoteQueue::pop (Entry& entry) noexcept
{
    // Needs takeNewDrop called first: while lastSeenDropCounter is still 0, entries stamped 1 are
    // consumed and lost.
    while (entries.pop (entry))
        if (entry.dropCounter == lastSeenDropCounter)
            return true;

    return false;
}
} // namespace zep
