#pragma once

#include <cstdint>
#include <vector>

namespace zep
{
/** One keyboard project compiled into the program: the bytes of its "DEZU" container. */
struct BuiltInProjectResource
{
    /** The resource's name in the table, null-terminated. */
    const char* name = nullptr;
    const void* data = nullptr;
    std::uint64_t size = 0;
};

/** The compiled-in projects, in a new list on every call: the factory project
    "dorvik_first_release_zepproj". The bytes live as long as the program.
*/
std::vector<BuiltInProjectResource> getCompiledInProjectResources();
} // namespace zep
