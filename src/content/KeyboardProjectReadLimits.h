#pragma once

#include <cstdint>

namespace zep
{
/** The bounds of every keyboard project read, write and validation, handed by reference. The
    member defaults are the values the preset library and the processor use.
*/
struct KeyboardProjectReadLimits
{
    /** Container size, read and written. */
    std::uint64_t maxFileBytes = 536870912;
    /** Catalogue section. */
    std::uint64_t maxCatalogBytes = 2097152;
    /** Embedded sample-bank container; also the container limit of the bank reader. */
    std::uint64_t maxComboBytes = 402653184;
    /** Resident size of the decoded bank; also the decoded limit of the bank reader and the recipes. */
    std::uint64_t maxDecodedBankBytes = 268435456;
    /** Impulse-response payload section. */
    std::uint64_t maxIrPayloadBytes = 67108864;
    /** Memory a read, a write or a validation may need at once. */
    std::uint64_t maxWorkingSetBytes = 805306368;
    std::uint64_t maxPresets = 256;
    std::uint64_t maxSampleGroups = 256;
    std::uint64_t maxModelResources = 256;
};
} // namespace zep
