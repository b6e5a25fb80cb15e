/*
 * Keeps two fixed tables: which song file each key stands for, and which presets borrow a song
 * filed under a key other than their own id. demoSongKeyForPreset turns a preset id into a key,
 * which can then be sought among the registrations. Neither table changes at run time, so the two
 * functions share no mutable state.
 */
#include "processor/DemoSongTable.h"

namespace zep
{
const std::vector<DemoSongRegistration>& getDemoSongRegistrations()
{
    static const std::vector<DemoSongRegistration> registrations{
        { "preset.e7a5ea4522a8412d8623698f8ce5254a", "childhoodcore.mid" },
        { "preset.cf5fd40913e2424ba0cbdb26ab7ff9aa", "modelbshortvideos.mid" },
        { "preset.a17dcf26d0754812a70458006b84c790", "modelx2.mid" },
        { "preview.model-x", "modelx.mid" },
        { "preview.model-b", "modelb.mid" },
        { "preview.gorgeous-rack", "gorgeousrack.mid" },
        { "preset.tower-on-cat", "toweroncat.mid" },
        { "preview.bf528", "bf528.mid" },
        { "preview.26100", "golden26100.mid" },
        { "about.demo", "demo.mid" },
    };
    return registrations;
}

juce::String demoSongKeyForPreset (const juce::String& presetId)
{
    static const struct
    {
        const char* presetId;
        const char* key;
    } sharedSongs[] = {
        { "preset.bigfun-bf528a-piano-1", "preview.bf528" },
        { "preset.bf528-piano-1", "preview.bf528" },
        { "preset.golden26100-piano", "preview.26100" },
        { "preset.golden26100-line-out", "preview.26100" },
        { "preset.golden26100-vibraphone", "preview.26100" },
        { "preset.f45dfcc2e85c430c9fc876c0c80d0148", "preview.model-x" },
        { "preset.0e82b18e4a9145cb860aea3b2001a3b7", "preview.model-x" },
        { "preset.18003656c48542afbfdf947cd26bcbd2", "preview.model-x" },
        { "preset.d030c8c4f8df4c4b9a67b311e5e068b4", "preview.gorgeous-rack" },
        { "preset.3ef4acb96bc6438dae298b2335ccea2b", "preview.gorgeous-rack" },
        { "preset.12468ea2cd80462793cf6a791a539f1f", "preview.model-b" },
        { "preset.8e2cb0a6d80847228e456f55945f4bb6", "preview.model-b" },
        { "preset.0abbb1887b494934914914bd0b0b9d2b", "preset.a17dcf26d0754812a70458006b84c790" },
    };

    // Entries are resolved in a single step, so an entry must name a registered key directly:
    // preset.bf528-piano-1 gives preview.bf528, which is registered with bf528.mid. An alias
    // pointing at another alias would not be followed.
    for (const auto& entry : sharedSongs)
        if (presetId == entry.presetId)
            return entry.key;

    // The id comes back even when no song is registered under it.
    return presetId;
}
} // namespace zep
