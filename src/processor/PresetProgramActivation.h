#pragma once

#include "content/KeyboardProject.h"
#include "content/PresetProfile.h"

#include <cstdint>
#include <juce_core/juce_core.h>
#include <memory>

namespace zep
{
/** One library program made ready to be applied: its preset profile and, when the program needs
    a project other than the one that is playing (or the playing one with another sample mapping),
    a private deep copy of that project whose bank is already voiced with the preset's mapping.

    Filled by PresetLibrary::createActivation on the message thread; the processor takes the bank
    and the speaker responses out of the project and then destroys the activation, which deletes
    whatever it still owns. A move-only value.
*/
struct PresetProgramActivation
{
    /** For an activation that carries a project, the preset as stored in that project, with the
        origin of the library's program.
    */
    PresetProfile profile;
    /** Empty for a program that belongs to no project. */
    juce::String projectId;
    /** The program belongs to the project the caller named as active, with the same revision
        (and mapping, when one was given): nothing needs to be decoded or copied.
    */
    bool usesActiveProject = false;
    /** Owned by the activation; null for a program without a project and when usesActiveProject. */
    std::unique_ptr<KeyboardProject> project;
    /** The revision of the program's project source when the activation was made. */
    std::uint64_t sourceRevision = 0;
};
} // namespace zep
