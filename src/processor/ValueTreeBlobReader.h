#pragma once

#include <cstddef>
#include <juce_data_structures/juce_data_structures.h>

namespace zep
{
/** Bounds on a value tree read from outside bytes (host state, the standalone settings file). */
struct ValueTreeBlobLimits
{
    /** Trees and arrays nested in each other, the root tree counting as one level. */
    int maximumDepth = 16;

    /** Trees, properties and array elements together. Each becomes an object of its own, and
        every property name and tree type a pooled identifier, so the count bounds the memory and
        time the framework's reader spends on a blob of a few bytes per item.
    */
    int maximumItems = 16384;
};

/** Checks that bytes hold one value tree in the framework's binary form (ValueTree::writeToStream)
    that the framework's reader can take without harm, before it is handed to it: that reader
    recurses once per level with no limit, reserves space from unchecked child counts and
    allocates binary values from their declared size.

    Accepted are exactly the trees the framework's writer emits, bounded by the limits: tree
    types, property names and strings in valid UTF-8, counts and sizes in their shortest form and
    within the remaining bytes, values of the writer's kinds (int, int64, double, bool, string,
    binary, array, void) with their exact sizes, arrays that fill their declared size, no property
    name twice in one tree. Bytes after the root tree are not read, as the framework's reader
    leaves them too. The message names the byte offset and the reason.
*/
juce::Result checkValueTreeBlob (const void* data, std::size_t numBytes, const ValueTreeBlobLimits& limits = {});

/** Checks the bytes with checkValueTreeBlob and reads them with the framework's reader, catching
    everything it throws. On failure the result is left unchanged. Any thread.
*/
juce::Result readValueTreeBlob (const void* data,
                                std::size_t numBytes,
                                juce::ValueTree& result,
                                const ValueTreeBlobLimits& limits = {});
} // namespace zep
