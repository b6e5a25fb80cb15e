#pragma once

#include <algorithm>
#include <array>
#include <atomic>

namespace zep
{
/** A ring of fixed capacity between one writer thread and one reader thread, the form of the
    preview-note queue, the key-activity events and the voice telemetry.

    A ring of N slots holds at most N - 1 items. The writer fills the slot at the write index and
    then publishes it by storing the next write index; the reader copies the slot at the read index
    and then hands it back by storing the next read index. The index stores and loads are
    sequentially consistent, so an item's bytes are visible before the index that publishes them.
    No operation allocates, locks or waits.
*/
template <typename Item, int capacity>
class SingleReaderRing
{
public:
    static_assert (capacity >= 2);

    /** Items ready for the reader. */
    int getNumReady() const noexcept { return readyBetween (readIndex.load(), writeIndex.load()); }

    /** Slots the writer may still fill. */
    int getFreeSpace() const noexcept { return capacity - 1 - getNumReady(); }

    //==============================================================================
    /** Writer: the slot to fill next, or null when the ring is full. Publish it with finishWrite. */
    Item* startWrite() noexcept
    {
        const auto write = writeIndex.load();

        if (write < 0 || write >= capacity || capacity - 1 - readyBetween (readIndex.load(), write) < 1)
            return nullptr;

        return &items[(std::size_t) write];
    }

    /** Writer: publishes the slot that startWrite returned. */
    void finishWrite() noexcept { writeIndex.store (next (writeIndex.load())); }

    /** Writer: copies one item in; false when the ring is full. */
    bool push (const Item& item) noexcept
    {
        auto* slot = startWrite();

        if (slot == nullptr)
            return false;

        *slot = item;
        finishWrite();
        return true;
    }

    //==============================================================================
    /** Reader: the ready item at the given distance from the oldest, or null when there is none. */
    const Item* peek (int offset = 0) const noexcept
    {
        const auto read = readIndex.load();

        if (read < 0 || read >= capacity || offset < 0 || offset >= readyBetween (read, writeIndex.load()))
            return nullptr;

        return &items[(std::size_t) ((read + offset) % capacity)];
    }

    /** Reader: hands back the given number of the oldest items (at most the ready ones). */
    void advanceRead (int count) noexcept
    {
        const auto read = readIndex.load();
        const auto taken = std::clamp (count, 0, readyBetween (read, writeIndex.load()));
        readIndex.store ((read + taken) % capacity);
    }

    /** Reader: copies the oldest item out; false when none is ready. */
    bool pop (Item& item) noexcept
    {
        const auto* oldest = peek();

        if (oldest == nullptr)
            return false;

        item = *oldest;
        readIndex.store (next (readIndex.load()));
        return true;
    }

    /** Reader: hands back every ready item. */
    void discardAll() noexcept { advanceRead (getNumReady()); }

private:
    static int readyBetween (int read, int write) noexcept { return write - read + (write < read ? capacity : 0); }
    static int next (int index) noexcept { return index + 1 >= capacity ? 0 : index + 1; }

    std::array<Item, (std::size_t) capacity> items{};
    std::atomic<int> readIndex{ 0 }, writeIndex{ 0 };
};
} // namespace zep
