/*
 * Checks a reader for JUCE's binary value-tree form from two sides. Trees saved by the framework's
 * own writer must come back equivalent and save to the same bytes again, while hand-built
 * sequences supply damage and extreme sizes. In those bytes a tree is a zero-terminated type, a
 * property count with names and values, then a child count with children in the same form; a value
 * is its size, a kind byte and a payload. Refused input must leave the caller's tree untouched and
 * yield an error that names the problem.
 */
#include "processor/ValueTreeBlobReader.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <vector>

namespace
{
/** Bytes of the framework's binary value-tree form, written piece by piece. */
class BlobBytes
{
public:
    // The terminating zero belongs to the format, hence the + 1.
    BlobBytes& text (const char* value)
    {
        data.insert (data.end(), value, value + std::strlen (value) + 1);
        return *this;
    }

    // Uses the framework's compressed form: a length byte, then that many bytes, lowest first. 300
    // becomes 2, 0x2c, 0x01; zero is the single byte 0; a negative number sets the top bit of the
    // length byte.
    BlobBytes& count (int value)
    {
        juce::MemoryOutputStream stream;
        stream.writeCompressedInt (value);
        const auto* written = static_cast<const std::uint8_t*> (stream.getData());
        data.insert (data.end(), written, written + stream.getDataSize());
        return *this;
    }

    // Takes ints so that characters and values such as 0xff can share a list; each is cut to its
    // low eight bits.
    BlobBytes& bytes (std::initializer_list<int> values)
    {
        for (const auto value : values)
            data.push_back ((std::uint8_t) value);

        return *this;
    }

    // The piece must be another object, since a vector's own range may not be inserted into
    // itself. With times at 1 this simply appends another sequence.
    BlobBytes& repeat (int times, const BlobBytes& piece)
    {
        for (int i = 0; i < times; ++i)
            data.insert (data.end(), piece.data.begin(), piece.data.end());

        return *this;
    }

    juce::MemoryBlock block() const { return juce::MemoryBlock (data.data(), data.size()); }

private:
    std::vector<std::uint8_t> data;
};

juce::MemoryBlock written (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

/** A state-like tree with a value of every kind the writer emits. */
juce::ValueTree makeStateTree()
{
    juce::ValueTree root ("ZEP_STATE");
    root.setProperty ("schemaVersion", 32, nullptr);
    // Needs more than 32 bits, so a reader that narrowed it would be noticed.
    root.setProperty ("activeProjectSourceRevision", (juce::int64) 1234567890123LL, nullptr);
    root.setProperty ("gain", -3.25, nullptr);
    root.setProperty ("enabled", true, nullptr);
    root.setProperty ("off", false, nullptr);
    // Holds a three-byte and a four-byte UTF-8 character, so multi-byte text is covered too.
    root.setProperty (
        "activePresetId", juce::String (juce::CharPointer_UTF8 ("preset.\xe9\x9f\xb3\xf0\x9f\x8e\xb9")), nullptr);
    // An empty string still has a kind byte and a terminator, while the void value below is
    // written as size 0 with nothing after it. The reader has to keep the two apart.
    root.setProperty ("empty", "", nullptr);
    root.setProperty ("nothing", juce::var(), nullptr);
    const std::uint8_t binary[] = { 0, 1, 2, 255 };
    root.setProperty ("binary", juce::var (juce::MemoryBlock (binary, sizeof (binary))), nullptr);
    juce::Array<juce::var> inner{ 1, "two" };
    root.setProperty ("list", juce::Array<juce::var>{ juce::var (inner), 3.5, juce::var() }, nullptr);

    juce::ValueTree parameters ("PARAMETERS");
    for (int i = 0; i < 5; ++i)
        parameters.appendChild (juce::ValueTree ("PARAM", { { "id", "p" + juce::String (i) }, { "value", i * 0.5 } }),
                                nullptr);

    juce::ValueTree edit ("PRESET_EDIT");
    // A value tree can have one parent at a time, so the second place needs its own copy. This
    // branch is the deepest, with four levels: ZEP_STATE, PRESET_EDIT, PARAMETERS, PARAM.
    edit.appendChild (parameters.createCopy(), nullptr);
    root.appendChild (parameters, nullptr);
    root.appendChild (edit, nullptr);
    return root;
}

// The root counts as level 1: nestedTrees (1) is a lone root, nestedTrees (3) has two descendants.
juce::ValueTree nestedTrees (int levels)
{
    juce::ValueTree root ("LEVEL");
    auto innermost = root;

    for (int level = 1; level < levels; ++level)
    {
        juce::ValueTree child ("LEVEL");
        innermost.appendChild (child, nullptr);
        // ValueTree is a handle to shared data, so this moves the handle one level down and leaves
        // the tree itself alone.
        innermost = child;
    }

    return root;
}

TEST (ValueTreeBlobReader, ReadsWhatTheWriterWrote)
{
    const auto tree = makeStateTree();
    const auto blob = written (tree);

    juce::ValueTree read;
    const auto result = zep::readValueTreeBlob (blob.getData(), blob.getSize(), read);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (read.isEquivalentTo (tree));
    // Equal bytes also pin down the kind of each value and the order, where an equivalence check
    // may be looser.
    EXPECT_EQ (written (read), blob);
}

TEST (ValueTreeBlobReader, EveryShorterPrefixIsRefused)
{
    const auto blob = written (makeStateTree());
    const auto sentinel = juce::ValueTree ("SENTINEL");

    // Runs from no bytes at all to one byte short, so a cut inside any field is covered.
    for (std::size_t size = 0; size < blob.getSize(); ++size)
    {
        auto read = sentinel;
        EXPECT_TRUE (zep::readValueTreeBlob (blob.getData(), size, read).failed()) << size;
        // Comparing two handles asks whether they refer to the same node, so this shows that a
        // failed read did not assign its output.
        EXPECT_EQ (read, sentinel);
    }
}

/** A tree with one property whose value is an array nested the given number of levels, each
    array's declared size exactly its content.
*/
juce::MemoryBlock nestedArrays (int levels)
{
    // Sizes are worked out from the innermost array outwards, because a declared size includes the
    // size field and content of the array within. At least one level is required.
    std::vector<int> contentSizes ((std::size_t) levels);
    // The length byte plus one to four value bytes: 255 takes 2, 256 takes 3. Zero would take one
    // byte, but no size here is below 2.
    const auto compressedSize = [] (int value) {
        return value < 0x100 ? 2 : value < 0x10000 ? 3 : value < 0x1000000 ? 4 : 5;
    };

    // The innermost array is its kind byte 7 and a count of zero.
    contentSizes.back() = 2;
    for (auto level = levels - 1; --level >= 0;)
    {
        const auto inner = contentSizes[(std::size_t) level + 1];
        // The kind byte, two bytes for a count of one, then the inner size field and content. With
        // two levels the inner size is 2 and the outer one 3 + 2 + 2 = 7.
        contentSizes[(std::size_t) level] = 3 + compressedSize (inner) + inner;
    }

    BlobBytes bytes;
    bytes.text ("ZEP_STATE").count (1).text ("p");

    for (int level = 0; level < levels; ++level)
        bytes.count (contentSizes[(std::size_t) level]).bytes ({ 7 }).count (level + 1 < levels ? 1 : 0);

    // The last zero is the root's child count.
    return bytes.count (0).block();
}

TEST (ValueTreeBlobReader, DepthAndItemLimits)
{
    const zep::ValueTreeBlobLimits limits;

    for (const auto& [levels, accepted] :
         { std::pair{ limits.maximumDepth, true }, std::pair{ limits.maximumDepth + 1, false } })
    {
        const auto blob = written (nestedTrees (levels));
        EXPECT_EQ (zep::checkValueTreeBlob (blob.getData(), blob.getSize()).wasOk(), accepted) << levels;
    }

    juce::ValueTree wide ("WIDE");
    // Starts at 1 because the root is an item itself, which brings the total to exactly
    // maximumItems.
    for (int i = 1; i < limits.maximumItems; ++i)
        wide.appendChild (juce::ValueTree ("C"), nullptr);

    const auto atLimit = written (wide);
    EXPECT_TRUE (zep::checkValueTreeBlob (atLimit.getData(), atLimit.getSize()).wasOk());

    // Properties count towards the same limit, so a single one goes over it.
    wide.setProperty ("one", 1, nullptr);
    const auto overLimit = written (wide);
    EXPECT_TRUE (zep::checkValueTreeBlob (overLimit.getData(), overLimit.getSize()).failed());

    // The tree that holds the property uses up one level, so arrays may nest one level less than
    // trees.
    for (const auto& [levels, accepted] :
         { std::pair{ limits.maximumDepth - 1, true }, std::pair{ limits.maximumDepth, false } })
    {
        const auto blob = nestedArrays (levels);
        juce::ValueTree read;
        ASSERT_EQ (zep::readValueTreeBlob (blob.getData(), blob.getSize(), read).wasOk(), accepted) << levels;

        if (accepted)
        {
            // Also confirms the sizes nestedArrays computed, since the writer works them out
            // independently.
            EXPECT_EQ (written (read), blob);
        }
    }

    // The tree has four levels, and its root with ten properties already makes eleven items. Both
    // tighter settings therefore refuse a blob that the default limits accept.
    const auto small = written (makeStateTree());
    EXPECT_TRUE (zep::checkValueTreeBlob (small.getData(), small.getSize(), { 2, 1000 }).failed());
    EXPECT_TRUE (zep::checkValueTreeBlob (small.getData(), small.getSize(), { 16, 10 }).failed());
}

struct AdversarialCase
{
    const char* name;
    juce::MemoryBlock blob;
    // Part of the expected message, so that a blob refused by the wrong check still fails the
    // test.
    const char* reason;
};

std::vector<AdversarialCase> adversarialCases()
{
    const auto leafEnd = BlobBytes().count (0).count (0);
    // Wraps a value as the one property of a childless root. The value brings its own size field,
    // so a case can declare a size that does not fit its bytes.
    const auto oneProperty = [] (const BlobBytes& value)
    {
        BlobBytes bytes;
        bytes.text ("ZEP_STATE").count (1).text ("p");
        bytes.repeat (1, value);
        bytes.count (0);
        return bytes.block();
    };

    // Five bytes per level, written without building a real tree, as recursion that deep could
    // exhaust the stack. The reader has to stop at its depth limit.
    BlobBytes deepTrees;
    deepTrees.repeat (200000, BlobBytes().text ("a").count (0).count (1)).text ("a").count (0).count (0);

    // Cases differ from valid data in one respect where possible. In the array whose element runs
    // past its size, the five declared bytes are used up by the kind, the count and the element's
    // size field; the next five would form a valid int, so a check against the whole blob alone
    // would accept it. The array with bytes left declares three bytes but needs two. The longer
    // count spells zero as 2, 0, 0 instead of a single 0.
    return {
        { "200000 nested trees", deepTrees.block(), "nested too deeply" },
        { "200000 nested arrays", nestedArrays (200000), "nested too deeply" },
        { "a child count of 2^31 - 1",
          BlobBytes().text ("ZEP_STATE").count (0).count (0x7fffffff).block(),
          "child count" },
        { "a child count above the remaining bytes",
          BlobBytes().text ("ZEP_STATE").count (0).count (3).text ("C").block(),
          "child count" },
        { "a property count of 2^31 - 1", BlobBytes().text ("ZEP_STATE").count (0x7fffffff).block(), "property count" },
        { "a binary value of 2 GiB",
          oneProperty (BlobBytes().count (0x7fffffff).bytes ({ 8, 1, 2, 3 })),
          "value larger than the data" },
        { "a string value of 2 GiB",
          oneProperty (BlobBytes().count (0x7fffffff).bytes ({ 5, 'a', 0 })),
          "value larger than the data" },
        { "an array of 2^31 - 1 elements",
          oneProperty (BlobBytes().count (6).bytes ({ 7, 4, 0xff, 0xff, 0xff, 0x7f })),
          "element count" },
        { "an array whose element runs past its size",
          oneProperty (BlobBytes().count (5).bytes ({ 7, 1, 1, 1, 5, 1, 0, 0, 0, 0 })),
          "value larger than the data" },
        { "an array with bytes left after its elements",
          oneProperty (BlobBytes().count (3).bytes ({ 7, 0, 9 })),
          "array size does not match" },
        { "a negative child count", BlobBytes().text ("ZEP_STATE").count (0).count (-1).block(), "malformed" },
        { "a count of five bytes",
          BlobBytes().text ("ZEP_STATE").bytes ({ 5, 1, 0, 0, 0, 0 }).count (0).block(),
          "malformed" },
        { "a count in a longer form than needed",
          BlobBytes().text ("ZEP_STATE").bytes ({ 2, 0, 0 }).count (0).block(),
          "malformed" },
        { "an empty tree type", BlobBytes().bytes ({ 0 }).count (0).count (0).block(), "tree type" },
        { "an empty child type",
          BlobBytes().text ("ZEP_STATE").count (0).count (1).bytes ({ 0 }).repeat (1, leafEnd).block(),
          "tree type" },
        { "an empty property name",
          BlobBytes().text ("ZEP_STATE").count (1).bytes ({ 0 }).count (0).count (0).block(),
          "property name" },
        { "a property name twice",
          BlobBytes().text ("ZEP_STATE").count (2).text ("p").count (0).text ("p").count (0).count (0).block(),
          "repeated" },
        { "a type without its terminator", BlobBytes().bytes ({ 'Z', 'E', 'P' }).block(), "inside a text" },
        { "a type that is not UTF-8", BlobBytes().bytes ({ 0xc0, 0xaf, 0 }).repeat (1, leafEnd).block(), "UTF-8" },
        { "a surrogate in a string",
          oneProperty (BlobBytes().count (5).bytes ({ 5, 0xed, 0xa0, 0x80, 0 })),
          "malformed string" },
        { "a string with a zero inside",
          oneProperty (BlobBytes().count (4).bytes ({ 5, 'a', 0, 0 })),
          "malformed string" },
        { "a string without its terminator",
          oneProperty (BlobBytes().count (3).bytes ({ 5, 'a', 'b' })),
          "malformed string" },
        { "an int of three bytes", oneProperty (BlobBytes().count (4).bytes ({ 1, 1, 2, 3 })), "wrong size" },
        { "a double of four bytes", oneProperty (BlobBytes().count (5).bytes ({ 4, 1, 2, 3, 4 })), "wrong size" },
        { "a bool with a payload", oneProperty (BlobBytes().count (2).bytes ({ 2, 1 })), "wrong size" },
        { "an undefined value", oneProperty (BlobBytes().count (1).bytes ({ 9 })), "unknown value kind" },
        { "an unknown value kind", oneProperty (BlobBytes().count (3).bytes ({ 42, 1, 2 })), "unknown value kind" },
        { "a tree that ends after its properties", BlobBytes().text ("ZEP_STATE").count (0).block(), "inside a count" },
    };
}

TEST (ValueTreeBlobReader, RefusesAdversarialAndMalformedBlobs)
{
    const auto sentinel = juce::ValueTree ("SENTINEL");

    for (const auto& testCase : adversarialCases())
    {
        SCOPED_TRACE (testCase.name);
        auto read = sentinel;
        const auto result = zep::readValueTreeBlob (testCase.blob.getData(), testCase.blob.getSize(), read);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith ("Value tree data: ")) << result.getErrorMessage();
        EXPECT_TRUE (result.getErrorMessage().contains (testCase.reason)) << result.getErrorMessage();
        EXPECT_EQ (read, sentinel);
    }

    // A null pointer is refused even when the size claims ten bytes.
    juce::ValueTree read;
    EXPECT_TRUE (zep::readValueTreeBlob (nullptr, 10, read).failed());
}

TEST (ValueTreeBlobReader, LeavesBytesAfterTheTreeUnread)
{
    auto blob = written (makeStateTree());
    // Four extra bytes must neither cause a refusal nor reach the tree; the reader stops where the
    // root's last child ends.
    blob.append ("tail", 4);

    juce::ValueTree read;
    ASSERT_TRUE (zep::readValueTreeBlob (blob.getData(), blob.getSize(), read).wasOk());
    EXPECT_TRUE (read.isEquivalentTo (makeStateTree()));
}
} // namespace
