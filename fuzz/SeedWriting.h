#pragma once

#include <cstdlib>
#include <juce_core/juce_core.h>

/** The seed set-up shared by the fuzz targets: each target writes its own seeds with the
    system's writers when its seed script (fuzz/seeds/zep_fuzz_<name>.sh) runs it as
    `zep_fuzz_<name> -zep_write_seeds=FOLDER`.
*/
namespace zep::fuzz
{
/** Call from LLVMFuzzerInitialize: when the arguments ask for seeds, writes them into the folder
    and ends the process; otherwise returns.
*/
template <typename SeedWriter>
void writeSeedsIfAsked (int argc, char** argv, SeedWriter&& writeSeeds)
{
    const juce::String flag ("-zep_write_seeds=");

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument.startsWith (flag))
        {
            writeSeeds (juce::File (argument.substring (flag.length())));
            std::exit (0);
        }
    }
}
} // namespace zep::fuzz
