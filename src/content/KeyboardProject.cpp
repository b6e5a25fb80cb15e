#include "content/KeyboardProject.h"

namespace zep
{
namespace
{
std::unique_ptr<SampleBank> copyBank (const SampleBank* bank)
{
    if (bank == nullptr)
        return nullptr;

    auto copy = std::make_unique<SampleBank> (*bank);

    // The copy holds the same (already cut) samples and regions, so the original's lookup holds
    // for it; preparing it again would only repeat the whole bank's checks.
    if (bank->preparedForRealtime)
    {
        copy->regionLookup = bank->regionLookup;
        copy->tailSeconds = bank->tailSeconds;
        copy->preparedForRealtime = true;
    }

    return copy;
}
} // namespace

KeyboardProject::KeyboardProject (const KeyboardProject& other)
    : schemaVersion (other.schemaVersion)
    , model (other.model)
    , combo{ copyBank (other.combo.bank.get()), other.combo.tone }
    , impulseResponses (other.impulseResponses)
    , presets (other.presets)
    , sampleGroups (other.sampleGroups)
    , currentPresetId (other.currentPresetId)
    , sourceRecipes (other.sourceRecipes.clone())
{
}

KeyboardProject& KeyboardProject::operator= (const KeyboardProject& other)
{
    if (this != &other)
        *this = KeyboardProject (other);

    return *this;
}
} // namespace zep
