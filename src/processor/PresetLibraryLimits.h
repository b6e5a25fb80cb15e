#pragma once

#include <cstdint>

namespace zep
{
/** The budgets of a PresetLibrary, given to its constructor by value. */
struct PresetLibraryLimits
{
    /** Resident bytes of all distinct project sources the programs refer to, each counted once. */
    std::uint64_t maxResidentSourceBytes = 0;
};
} // namespace zep
