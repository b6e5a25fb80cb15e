/*
 * Holds the checker and the reader of tree blobs against each other: both get the same bytes, and
 * the checker's verdict decides what the reader must have done. A refusal is judged by the tree
 * handle passed in, an acceptance by serialising the result again. One helper does that
 * serialising and also makes the seed files, so the seeds start out in the very form the
 * comparison expects.
 */
#include "FuzzInvariants.h"
#include "SeedWriting.h"
#include "fixtures/ParameterTreeHost.h"
#include "processor/ValueTreeBlobReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Host state arrives as a value tree in the framework's binary form from hosts and from the
// standalone settings file. Whatever the bytes, the checked reader must not crash or exhaust
// memory, must leave its output alone when it refuses, and must accept only what the framework
// reads exactly as the check walked it: the tree it reads writes back to the same bytes.

namespace
{
juce::MemoryBlock written (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    // Declared before the host, so the framework is set up first and shut down only after the host
    // is gone.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    zep::test::ParameterTreeHost host;
    const auto parameters = host.getTree().copyState();

    juce::ValueTree state ("ZEP_STATE");
    state.setProperty ("schemaVersion", 32, nullptr);
    state.setProperty ("currentProgram", 3, nullptr);
    state.setProperty ("currentProgramId", "preset.example", nullptr);
    // This is 2^64 - 1, beyond what a signed 64-bit integer holds, so it is stored as text.
    state.setProperty ("activeProjectSourceRevision", "18446744073709551615", nullptr);
    state.setProperty ("requestedMappingJson", "{\n  \"encryptedBankId\": \"bank\",\n  \"regions\": []\n}", nullptr);
    // A tree has at most one parent, so the state and the edit below each get a copy of their own.
    state.appendChild (parameters.createCopy(), nullptr);
    juce::ValueTree edit ("PRESET_EDIT");
    edit.appendChild (parameters.createCopy(), nullptr);
    state.appendChild (edit, nullptr);
    const auto stateBytes = written (state);
    folder.getChildFile ("state.bin").replaceWithData (stateBytes.getData(), stateBytes.getSize());

    juce::ValueTree kinds ("KINDS");
    kinds.setProperty ("int64", (juce::int64) -5000000000LL, nullptr);
    kinds.setProperty ("double", 0.125, nullptr);
    kinds.setProperty ("bool", true, nullptr);
    kinds.setProperty ("void", juce::var(), nullptr);
    // The length is given because the bytes include a zero, which would end a C string early.
    kinds.setProperty ("binary", juce::var (juce::MemoryBlock ("\x01\x02\x00\x03", 4)), nullptr);
    const juce::Array<juce::var> inner{ juce::var ("x"), juce::var (2.5) };
    kinds.setProperty ("array", juce::Array<juce::var>{ juce::var (1), juce::var (inner), juce::var (false) }, nullptr);
    kinds.appendChild (
        juce::ValueTree ("CHILD", { { "text", juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x82\xac")) } }),
        nullptr);
    const auto kindsBytes = written (kinds);
    folder.getChildFile ("kinds.bin").replaceWithData (kindsBytes.getData(), kindsBytes.getSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    zep::fuzz::writeSeedsIfAsked (*argc, *argv, writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const zep::fuzz::PooledStringRelease poolRelease;
    using zep::fuzz::require;

    // Trees compare by the shared object they refer to, not by content, so even a look-alike put
    // in the output's place would be noticed.
    static const juce::ValueTree sentinel ("SENTINEL");
    auto read = sentinel;

    const auto checked = zep::checkValueTreeBlob (data, size);
    const auto result = zep::readValueTreeBlob (data, size, read);

    if (checked.failed())
    {
        require (result.failed(), "a refused blob was read");
        require (read == sentinel, "a refused blob changed the output");
        return 0;
    }

    require (result.wasOk(), "a checked blob did not read");
    require (read.isValid(), "a checked blob gave no tree");

    const auto rewritten = written (read);
    // The size is compared first, so memcmp stays within the input. Bytes after the tree are
    // allowed: a 40-byte tree read from 43 bytes passes when the first 40 match.
    require (rewritten.getSize() <= size && std::memcmp (rewritten.getData(), data, rewritten.getSize()) == 0,
             "the tree read does not write back to the bytes it was read from");
    return 0;
}
