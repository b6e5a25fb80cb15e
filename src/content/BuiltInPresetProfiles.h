#pragma once

#include "content/PresetProfile.h"

#include <vector>

namespace zep
{
/** The three profiles of the library's programs that belong to no project, in program order:
    "builtin.classic-plastic", "builtin.entry-keyboard" and "builtin.modern-online". Each plays a
    single looped sample of its factory bank over the whole keyboard.
*/
std::vector<PresetProfile> createBuiltInPresetProfiles();
} // namespace zep
