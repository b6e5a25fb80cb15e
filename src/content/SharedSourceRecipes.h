#pragma once

#include "engine/SampleBank.h"

#include <cstdint>
#include <juce_core/juce_core.h>

/** Rebuilds samples of a keyboard project from a few shared master recordings of its bank.

    A recipe names a master sample and says how to read it (rate, offset, loop, a short FIR, a
    gain curve), optionally through a second read stage with a crossfading loop (the gm stage),
    optionally from the master with its colouring removed, and optionally rendered into memory
    with a calibrated loop. Each recipe becomes one projected sample appended to the bank; the
    voices play it through its projection.
*/
namespace zep
{
/** The message of every failure of the recipe reader itself. */
inline constexpr const char* sharedSourceRecipeFailureMessage = "Invalid shared-source recipe";

/** Reads the "sourceRecipes" value of a project catalogue and appends one projected sample per
    recipe to the freshly decoded bank, in recipe order, then marks the masters whose loops the
    recipes prepared.

    Every byte the recipes add (projection and stage vectors, restored masters, in-memory frames)
    is charged, before it is stored, to one budget: maxDecodedBytes less the bank's own decoded
    size. A void value succeeds without changes. On failure the bank keeps exactly the samples
    and flags it had; the message is this reader's, the colour compensation's or the in-memory
    preparation's.
*/
juce::Result applySharedSourceRecipes (const juce::var& recipes, SampleBank& bank, std::uint64_t maxDecodedBytes);
} // namespace zep
