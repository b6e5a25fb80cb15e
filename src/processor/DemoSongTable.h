#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace zep
{
/** One embedded demo song as the processor registers it: the key it is found under (a preset id,
    a "preview." key of a keyboard model, or "about.demo") and its file in the resource table.
*/
struct DemoSongRegistration
{
    const char* key;
    const char* resourceFileName;
};

/** The ten songs in registration order. */
const std::vector<DemoSongRegistration>& getDemoSongRegistrations();

/** The key of the song that belongs to a preset: the model's preview key for the presets that
    share one, another preset's song for a few, otherwise the id itself. Exact comparison; any
    thread.
*/
juce::String demoSongKeyForPreset (const juce::String& presetId);
} // namespace zep
