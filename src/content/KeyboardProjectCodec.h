#pragma once

#include "content/KeyboardProject.h"
#include "content/KeyboardProjectCatalog.h"
#include "content/KeyboardProjectReadLimits.h"

#include <cstdint>
#include <juce_core/juce_core.h>

namespace zep
{
/** The keyboard project container "DEZU": a 64-byte little-endian header, the JSON catalogue,
    the embedded enciphered sample-bank container ("EWMC") and the speaker responses as float32
    samples, each section and the header checked by CRC-32.

    Static operations only; none throws and every message starts "ZEP project: ". Readers build
    the result privately and move it into the caller's object only when everything succeeded, so a
    failed read or write leaves the caller's project, catalogue or block as it was. The writer is
    deterministic but for the nonce of the embedded container, which it draws from the framework's
    shared system random generator. Message thread in practice; no shared state.
*/
class KeyboardProjectCodec
{
public:
    KeyboardProjectCodec() = delete;

    static constexpr std::size_t headerBytes = 64;
    static constexpr std::uint16_t majorVersion = 1;
    static constexpr std::uint16_t writtenMinorVersion = 2;

    /** Checks that a decoded project is consistent and within the limits. */
    static juce::Result validate (const KeyboardProject& project, const KeyboardProjectReadLimits& limits);

    /** Resolves every preset's speaker ids into its irIndex and farIrIndex and copies the current
        preset's audio values into the bank's tone; changes nothing when it fails.
    */
    static juce::Result synchroniseSpeakerIrIndices (KeyboardProject& project);

    /** Validates and encodes the project; the destination is replaced only on success. The
        embedded container is enciphered with embeddedNonce, or with a fresh random nonce when it
        is 0.
    */
    static juce::Result writeToMemory (const KeyboardProject& project,
                                       juce::MemoryBlock& destination,
                                       const KeyboardProjectReadLimits& limits,
                                       std::uint64_t embeddedNonce = 0);

    static juce::Result readFromMemory (const juce::MemoryBlock& source,
                                        KeyboardProject& project,
                                        const KeyboardProjectReadLimits& limits);

    /** Reads a whole project from a byte range that stays valid during the call. */
    static juce::Result readFromData (const void* data,
                                      std::size_t numBytes,
                                      KeyboardProject& project,
                                      const KeyboardProjectReadLimits& limits);

    /** Checks the header and the catalogue and reads the catalogue only; the other two sections
        are neither checked nor decoded.
    */
    static juce::Result readCatalogFromData (const void* data,
                                             std::size_t numBytes,
                                             KeyboardProjectCatalog& catalog,
                                             const KeyboardProjectReadLimits& limits);
};

/** The checks of validate and synchroniseSpeakerIrIndices without their own exception handling,
    for the readers and the writer, which report exceptions with their own messages.
*/
juce::Result validateKeyboardProjectUnguarded (const KeyboardProject& project, const KeyboardProjectReadLimits& limits);
juce::Result synchroniseSpeakerIrIndicesUnguarded (KeyboardProject& project);

/** 64-bit FNV-1a (offset basis 0xcbf29ce484222325, prime 0x100000001b3). */
std::uint64_t fnv1a64 (const void* data, std::size_t numBytes) noexcept;

/** The source revision of a project from the FNV-1a hash of its header: the hash, with 0 (which
    means "no revision" to the library) replaced by 1.
*/
constexpr std::uint64_t sourceRevisionFromHash (std::uint64_t hash) noexcept { return hash == 0 ? 1 : hash; }
} // namespace zep
