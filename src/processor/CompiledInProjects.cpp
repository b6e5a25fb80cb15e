/*
 * Builds the project table from data linked into the binary; entries point at that data without
 * copying it.
 */
#include "processor/CompiledInProjects.h"

#include <ZepBuiltInData.h>

namespace zep
{
std::vector<BuiltInProjectResource> getCompiledInProjectResources()
{
    return { { "dorvik_first_release_zepproj",
               ZepBuiltInData::dorvik_first_release_zepproj,
               (std::uint64_t) ZepBuiltInData::dorvik_first_release_zepprojSize } };
}
} // namespace zep
