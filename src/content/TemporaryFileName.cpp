/*
 * Builds the name pattern for a temporary file next to its target and asks the file system how
 * long such a name may be.
 */
#include "content/TemporaryFileName.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <unistd.h>

namespace zep
{
std::string temporaryNamePattern (const std::string& targetName, std::size_t longestName)
{
    static constexpr std::string_view suffix = "-XXXXXX";
    // Eight bytes go to the dot and the suffix, so a limit of 255 leaves 247 for the target's
    // name.
    const auto room = longestName > suffix.size() + 1 ? longestName - suffix.size() - 1 : 0;
    auto kept = std::min (targetName.size(), room);

    // Back to the start of a character: UTF-8 continuation bytes are 10xxxxxx.
    if (kept < targetName.size())
        while (kept > 0 && (static_cast<unsigned char> (targetName[kept]) & 0xc0u) == 0x80u)
            --kept;

    return "." + targetName.substr (0, kept) + std::string (suffix);
}

std::size_t longestNameIn (const std::string& folderPath)
{
    const auto longest = ::pathconf (folderPath.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t> (longest) : NAME_MAX;
}
} // namespace zep
