/*
 * Vets serialized value trees before the framework's own reader gets to see them. A scanner walks
 * the bytes once with a single moving position, recursing through trees and arrays and testing
 * each count and size against the bytes that remain before relying on it. The item count is shared
 * by the whole walk, while the depth is passed down with each call. The first failure is recorded
 * with its byte offset and ends the walk. Only bytes that pass are read into a tree, and the
 * caller's tree is replaced only when that read succeeds.
 */
#include "processor/ValueTreeBlobReader.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <unordered_set>

namespace zep
{
namespace
{
// The variant kinds of the framework's binary form (juce_Variant.cpp).
enum VariantMarker : std::uint8_t
{
    // These numbers are part of the stored form, so they must not be renumbered.
    intMarker = 1,
    boolTrueMarker = 2,
    boolFalseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
    arrayMarker = 7,
    binaryMarker = 8
};

/** True for UTF-8 in its shortest form without surrogates, which the framework's strings read
    and write back byte for byte.
*/
bool isStrictUtf8 (const std::uint8_t* text, std::size_t numBytes) noexcept
{
    // Each round consumes one whole character: one byte for ASCII, otherwise the lead byte and its
    // continuation bytes.
    for (std::size_t i = 0; i < numBytes;)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int continuationBytes = 0;
        std::uint32_t codePoint = 0, smallest = 0;

        // The lead bytes 0xc0 and 0xc1 are left out because they could only start an overlong form
        // of an ASCII character. A stray continuation byte, 0x80 to 0xbf, matches no range either
        // and falls through to the refusal.
        if (lead >= 0xc2 && lead < 0xe0)
        {
            continuationBytes = 1;
            codePoint = lead & 0x1fu;
            smallest = 0x80;
        }
        else if (lead >= 0xe0 && lead < 0xf0)
        {
            continuationBytes = 2;
            codePoint = lead & 0x0fu;
            smallest = 0x800;
        }
        else if (lead >= 0xf0 && lead < 0xf5)
        {
            continuationBytes = 3;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        }
        else
        {
            return false;
        }

        // The bytes left include the lead itself, so a character with two continuation bytes needs
        // at least three; with only two left, 2 <= 2 refuses it before the loop could read past
        // the end.
        if (numBytes - i <= (std::size_t) continuationBytes)
            return false;

        for (int k = 1; k <= continuationBytes; ++k)
        {
            const auto next = text[i + (std::size_t) k];

            if ((next & 0xc0) != 0x80)
                return false;

            // Each continuation byte adds six bits. For e2 82 ac the value goes from 0x2 to 0x82
            // to 0x20ac.
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        // The smallest value for the length exposes overlong forms: e0 80 af decodes to 0x2f,
        // below 0x800, and is refused.
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += (std::size_t) continuationBytes + 1;
    }

    return true;
}

/** Walks the bytes as the framework's reader will, without building anything. */
class BlobScanner
{
public:
    BlobScanner (const void* data, std::size_t numBytes, const ValueTreeBlobLimits& limitsToUse)
        : start (static_cast<const std::uint8_t*> (data))
        , position (start)
        , end (start + numBytes)
        , limits (limitsToUse)
    {
    }

    // Reads type, property count, properties, child count and children in the order they are
    // stored. On success the position stands just behind this tree, where the next sibling or the
    // parent's end is expected.
    bool scanTree (int depth)
    {
        if (!enterLevel (depth) || !countItem())
            return false;

        std::string_view type;

        if (!readText (type, "tree type"))
            return false;

        int numProperties = 0;

        if (!readCount (numProperties, "property count"))
            return false;

        // The views point into the blob itself, so no name is copied; the blob has to outlive the
        // scan. The set is per tree, and the same name may occur again in a child.
        std::unordered_set<std::string_view> names;

        for (int i = 0; i < numProperties; ++i)
        {
            std::string_view name;

            if (!countItem() || !readText (name, "property name"))
                return false;

            if (!names.insert (name).second)
                return fail ("property name repeated");

            if (!scanValue (depth))
                return false;
        }

        int numChildren = 0;

        if (!readCount (numChildren, "child count"))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (!scanTree (depth + 1))
                return false;

        return true;
    }

    juce::String getError() const { return error; }

private:
    bool fail (const char* reason)
    {
        // Only the first reason is kept, since it was recorded where the trouble was found. It
        // returns false so that callers can write "return fail (...)".
        if (error.isEmpty())
            error = "Value tree data: " + juce::String (reason) + " at byte "
                    + juce::String ((juce::int64) (position - start));

        return false;
    }

    // Measured to the current end, which scanArray narrows, so inside an array this is what is
    // left of the array and not of the blob.
    std::size_t remaining() const noexcept { return (std::size_t) (end - position); }

    bool enterLevel (int depth) { return depth <= limits.maximumDepth || fail ("nested too deeply"); }

    // Counts first and compares afterwards: with the default limit, item 16384 still passes and
    // the next one is refused.
    bool countItem() { return ++items <= limits.maximumItems || fail ("too many items"); }

    /** A count or size as OutputStream::writeCompressedInt writes it: a length byte 1..4 and that
        many little-endian bytes, or a single 0. Negative values and longer forms are refused, and
        so is any count larger than the bytes that remain, each item taking at least one byte.
    */
    bool readCount (int& value, const char* what)
    {
        if (remaining() == 0)
            return fail ("data ends inside a count");

        const auto lengthByte = *position++;

        if (lengthByte == 0)
        {
            value = 0;
            return true;
        }

        // The writer marks a negative number by setting the top bit of the length byte, so this
        // one test catches negative values as well as lengths that do not fit an int.
        if (lengthByte > 4)
            return fail ("malformed or negative count");

        if (remaining() < lengthByte)
            return fail ("data ends inside a count");

        std::uint32_t number = 0;

        // Runs from the last byte down because the lowest byte is stored first: 02 2c 01 gives
        // 0x01, then 0x012c, which is 300.
        for (int i = lengthByte; --i >= 0;)
            number = (number << 8) | position[i];

        position += lengthByte;

        // position[-1] is the highest byte just read. If it is zero, a shorter form existed: 02 05
        // 00 is refused because 5 is written as 01 05.
        if (position[-1] == 0 || number > (std::uint32_t) std::numeric_limits<int>::max())
            return fail ("malformed count");

        // Keeps a tiny blob from announcing millions of items, and lets scanValue step over a size
        // without a further range test.
        if (number > remaining())
            return fail (what);

        value = (int) number;
        return true;
    }

    /** A non-empty zero-terminated UTF-8 text, as OutputStream::writeString writes it. */
    bool readText (std::string_view& text, const char* what)
    {
        const auto* terminator = static_cast<const std::uint8_t*> (std::memchr (position, 0, remaining()));

        if (terminator == nullptr)
            return fail ("data ends inside a text");

        const auto length = (std::size_t) (terminator - position);

        if (length == 0)
            return fail (what);

        if (!isStrictUtf8 (position, length))
            return fail ("text is not valid UTF-8");

        text = std::string_view (reinterpret_cast<const char*> (position), length);
        position = terminator + 1;
        return true;
    }

    // The stored size covers the kind byte as well as the payload, so an int has size 5. Size 0
    // has no kind byte at all and stands for a void value.
    bool scanValue (int depth)
    {
        int size = 0;

        if (!readCount (size, "value larger than the data"))
            return false;

        if (size == 0)
            return true;

        const auto marker = position[0];
        const auto* payload = position + 1;
        const auto payloadSize = (std::size_t) size - 1;
        const auto* valueEnd = payload + payloadSize;

        switch (marker)
        {
            case intMarker:
                if (payloadSize != 4)
                    return fail ("int of the wrong size");
                break;

            case int64Marker:
            case doubleMarker:
                if (payloadSize != 8)
                    return fail ("int64 or double of the wrong size");
                break;

            case boolTrueMarker:
            case boolFalseMarker:
                if (payloadSize != 0)
                    return fail ("bool of the wrong size");
                break;

            case stringMarker:
                // The payload must end in its only zero byte: "ab" takes three bytes. The test for
                // an empty payload comes first because payloadSize - 1 would wrap around
                // otherwise.
                if (payloadSize == 0 || payload[payloadSize - 1] != 0
                    || std::memchr (payload, 0, payloadSize - 1) != nullptr || !isStrictUtf8 (payload, payloadSize - 1))
                    return fail ("malformed string");
                break;

            // Any content and length will do, as readCount has already held the size to the bytes
            // that remain.
            case binaryMarker:
                break;

            case arrayMarker:
                // Returns directly because scanArray moves the position itself and, on success,
                // leaves it at valueEnd.
                return scanArray (depth + 1, payload, valueEnd);

            default:
                return fail ("unknown value kind");
        }

        position = valueEnd;
        return true;
    }

    /** The elements must fill the array's declared size exactly: the framework's reader does not
        look at that size and would otherwise read on into whatever follows.
    */
    bool scanArray (int depth, const std::uint8_t* payload, const std::uint8_t* arrayEnd)
    {
        if (!enterLevel (depth))
            return false;

        // The end is narrowed to this array while its elements are scanned, so no count or text
        // inside can reach beyond it. Nested arrays each save and restore the end of the one
        // around them.
        const auto* outerEnd = end;
        position = payload;
        end = arrayEnd;

        int numElements = 0;
        auto scanned = readCount (numElements, "element count");

        for (int i = 0; scanned && i < numElements; ++i)
            scanned = countItem() && scanValue (depth);

        // Left-over bytes are an error too: an array that declares 10 bytes but whose elements use
        // 8 is refused.
        if (scanned && position != end)
            scanned = fail ("array size does not match its elements");

        end = outerEnd;
        return scanned;
    }

    // Stays fixed so that fail can turn the position into an offset.
    const std::uint8_t* const start;
    const std::uint8_t* position;
    const std::uint8_t* end;
    const ValueTreeBlobLimits limits;
    // Runs over the entire blob and is not reset per tree or array, so many small trees cannot add
    // up to more than the limit.
    int items = 0;
    juce::String error;
};
} // namespace

// The scan itself allocates, for the name sets and the error text, which is why it needs handlers
// of its own.
juce::Result checkValueTreeBlob (const void* data, std::size_t numBytes, const ValueTreeBlobLimits& limits)
{
    if (data == nullptr || numBytes == 0)
        return juce::Result::fail ("Value tree data: no data");

    try
    {
        BlobScanner scanner (data, numBytes, limits);

        // The root counts as level 1, so a maximumDepth of 1 admits a root without children or
        // arrays.
        if (!scanner.scanTree (1))
            return juce::Result::fail (scanner.getError());

        return juce::Result::ok();
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("Value tree data: out of memory while checking");
    }
    catch (...)
    {
        return juce::Result::fail ("Value tree data: unexpected failure while checking");
    }
}

juce::Result readValueTreeBlob (const void* data,
                                std::size_t numBytes,
                                juce::ValueTree& result,
                                const ValueTreeBlobLimits& limits)
{
    const auto checked = checkValueTreeBlob (data, numBytes, limits);

    if (checked.failed())
        return checked;

    try
    {
        auto tree = juce::ValueTree::readFromData (data, numBytes);

        if (!tree.isValid())
            return juce::Result::fail ("Value tree data: the tree does not read");

        // Moved out only after the tree has proved valid; every earlier return leaves the caller's
        // tree alone.
        result = std::move (tree);
        return juce::Result::ok();
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("Value tree data: out of memory while reading");
    }
    catch (...)
    {
        return juce::Result::fail ("Value tree data: unexpected failure while reading");
    }
}
} // namespace zep
