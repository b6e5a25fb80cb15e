// Feeds arbitrary JSON to the shared-source recipe reader over a small bank of two masters and
// checks the transaction: a failure leaves the bank exactly as it was, a success only appends.

#include "FuzzInvariants.h"
#include "content/SharedSourceRecipes.h"
#include "content/StrictJson.h"

#include <cmath>
#include <cstdlib>

namespace
{
zep::SampleBank makeBank()
{
    zep::SampleBank bank;
    bank.bankId = "fuzz.recipes";
    bank.displayName = "Recipes";

    for (int m = 0; m < 2; ++m)
    {
        zep::SampleAsset master;
        master.id = "master." + juce::String (m);
        master.channelData[0].resize (2000);

        for (std::size_t i = 0; i < master.channelData[0].size(); ++i)
            master.channelData[0][i] = static_cast<float> (0.5 * std::sin (0.01 * (m + 1) * static_cast<double> (i)));

        bank.samples.push_back (std::move (master));
    }

    return bank;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const zep::fuzz::PooledStringRelease poolRelease;
    juce::var recipes;

    if (zep::parseStrictJson (data, size, recipes).failed())
        return 0;

    static const auto pristine = makeBank();
    zep::SampleBank bank (pristine);
    const auto result = zep::applySharedSourceRecipes (recipes, bank, std::uint64_t{ 1 } << 20);

    if (result.failed() && bank.samples.size() != pristine.samples.size())
        std::abort();

    for (std::size_t i = 0; i < pristine.samples.size(); ++i)
        if (bank.samples[i].id != pristine.samples[i].id
            || (result.failed() && bank.samples[i].loopPreparedForRealtime))
            std::abort();

    return 0;
}
