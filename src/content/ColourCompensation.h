#pragma once

#include "engine/SampleBank.h"

#include <cstdint>
#include <juce_core/juce_core.h>
#include <memory>
#include <optional>
#include <vector>

/** Removal of a master recording's colouring (a short filter followed by a gentle saturation),
    so that the second read stage of the shared-source recipes reads the master as it was before
    it was coloured. The recipe reader computes it once per master and shares the result.
*/
namespace zep
{
/** The message of every failure of the colour compensation. */
inline constexpr const char* colourCompensationFailureMessage = "Invalid shared-master color compensation";

/** A checked "sourceColor" descriptor. Two descriptors describe the same colouring exactly when
    they compare equal, however their JSON was written.
*/
struct SourceColour
{
    double gain = 1.0;
    double amount = 0.0;
    /** 0 means no saturation. */
    double drive = 0.0;
    /** The master was recorded at this level; it is divided by it first. */
    double normalisationGain = 1.0;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    /** Odd length; applied without reversal, periodically inside the loop. */
    std::vector<double> kernel;

    bool operator== (const SourceColour&) const = default;
};

/** Reads a "sourceColor" object and checks it, and the master it colours; nothing when any rule
    fails.
*/
std::optional<SourceColour> readSourceColour (const juce::var& sourceColor, const SampleAsset& master);

/** The restored master of a checked descriptor: loopEnd restored frames followed by one guard
    value equal to the restored frame at loopStart. On failure `restored` is untouched.
*/
juce::Result applyColourCompensation (const SourceColour& colour,
                                      const SampleAsset& master,
                                      std::shared_ptr<std::vector<float>>& restored);

/** Reads and checks the descriptor, then computes the restored master as above. */
juce::Result applyColourCompensation (const juce::var& sourceColor,
                                      const SampleAsset& master,
                                      std::shared_ptr<std::vector<float>>& restored);
} // namespace zep
