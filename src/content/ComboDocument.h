#pragma once

#include "engine/ParameterSnapshot.h"
#include "engine/SampleBank.h"

#include <memory>

namespace zep
{
/** What one sample-bank container holds: a decoded bank and the tone it was voiced with. A
    default document has no bank and the snapshot's member defaults as its tone.
*/
struct ComboDocument
{
    std::unique_ptr<SampleBank> bank;
    ParameterSnapshot tone;
};
} // namespace zep
