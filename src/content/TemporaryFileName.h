#pragma once

#include <cstddef>
#include <string>

namespace zep
{
/** The name of a temporary file made beside a target before it replaces it, with "XXXXXX" where
    its random suffix goes: the target's name after a dot (so the temporary is hidden), shortened
    so that the whole name takes at most longestName bytes (a folder's limit), a UTF-8 character
    of it never cut in two. Used by every writer that replaces a file whole. */
std::string temporaryNamePattern (const std::string& targetName, std::size_t longestName);

/** The number of bytes the folder's file system allows in a name (255 where it cannot be asked). */
std::size_t longestNameIn (const std::string& folderPath);
} // namespace zep
