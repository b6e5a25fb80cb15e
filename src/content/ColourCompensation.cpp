/*
 * Recovers the uncoloured frames of a mono master from a description of how it was coloured. The
 * description is first turned from JSON into a checked SourceColour, whose limits depend on the
 * master's length. The stages are then undone in reverse: level and saturation frame by frame,
 * then the filter by iteration over all frames up to the loop end. Either stage can give up, and
 * every refusal ends in the same message. The caller's pointer is replaced only once the whole
 * result is ready.
 */
#include "content/ColourCompensation.h"

#include "content/RecipeJsonReaders.h"

#include <cmath>

namespace zep
{
namespace
{
// Together with the tap and pass limits this bounds the work: at most 20 x 1,000,000 x 257, about
// 5.1 billion multiply-adds.
constexpr std::size_t maximumMasterFrames = 1'000'000;
constexpr std::size_t maximumKernelTaps = 257;
constexpr int maximumPasses = 20;
constexpr double convergedChange = 1.0e-10;
constexpr double largestRestoredMagnitude = 2.0;
// atanh grows without bound as its argument nears 1, so samples this close to full saturation are
// refused; atanh (0.99) is about 2.65.
constexpr double largestSaturationArgument = 0.99;

juce::Result failure() { return juce::Result::fail (colourCompensationFailureMessage); }

bool masterCanBeRestored (const SampleAsset& master) noexcept
{
    return master.numChannels == 1 && master.channelData[1].empty()
           && master.channelData[0].size() <= maximumMasterFrames;
}

/** The target of the iteration: the master with the level and the saturation undone. */
std::optional<std::vector<double>> undoSaturation (const SourceColour& colour, const std::vector<float>& master)
{
    // Frames from the loop end onwards play no part. The caller has checked that loopEnd lies
    // within the master.
    const auto frames = static_cast<std::size_t> (colour.loopEnd);
    std::vector<double> target (frames);

    for (std::size_t i = 0; i < frames; ++i)
    {
        const auto x = static_cast<double> (master[i]) / colour.normalisationGain;

        if (colour.drive > 0.0)
        {
            // A NaN sample passes this test, but the finite test in invertFilter refuses it.
            if (std::abs (colour.drive * x) >= largestSaturationArgument)
                return std::nullopt;

            // Inverts x = tanh (drive * gain * y) / drive. With drive 0.3, gain 1 and x = 0.5,
            // atanh (0.15) is about 0.1511, giving y of about 0.5038.
            target[i] = std::atanh (colour.drive * x) / colour.drive / colour.gain;
        }
        else
        {
            // The limit of the formula above as drive goes to 0, where the formula itself would
            // divide zero by zero.
            target[i] = x / colour.gain;
        }
    }

    return target;
}

/** Solves u = y + a * (K applied to u) by fixed-point iteration; the kernel bound makes every
    pass shrink the change at least fourfold. Before the loop start the filter sees zeros before
    frame 0; inside the loop it sees the loop repeating.
*/
std::optional<std::vector<double>> invertFilter (const SourceColour& colour, const std::vector<double>& target)
{
    const auto& kernel = colour.kernel;
    const auto taps = kernel.size();
    const auto half = taps / 2;
    const auto loopStart = static_cast<std::size_t> (colour.loopStart);
    const auto frames = static_cast<std::size_t> (colour.loopEnd);
    const auto loopLength = frames - loopStart;

    auto restored = target;
    std::vector<double> next (frames);
    // The half-kernel of padding at each end makes a window that starts at index i centre on frame
    // i. The zeros at the far end are reached only when the loop is shorter than half.
    std::vector<double> linearView (frames + 2 * half, 0.0);
    std::vector<double> periodicView (loopLength + 2 * half);

    // Both views are rebuilt from the last pass's result, so every frame of a pass is computed
    // from the same earlier estimate.
    for (int pass = 0; pass < maximumPasses; ++pass)
    {
        std::copy (restored.begin(), restored.end(), linearView.begin() + static_cast<std::ptrdiff_t> (half));

        for (std::size_t j = 0; j < periodicView.size(); ++j)
        {
            const auto offset = static_cast<std::int64_t> (j) - static_cast<std::int64_t> (half);
            const auto length = static_cast<std::int64_t> (loopLength);
            // Wraps in both directions, also for a kernel longer than the loop. With half 2,
            // loopStart 10 and loopEnd 15, j = 0 has offset -2, which becomes 3 and reads frame
            // 13; j = 2 reads frame 10.
            periodicView[j] = restored[loopStart + static_cast<std::size_t> (((offset % length) + length) % length)];
        }

        auto largestChange = 0.0;

        for (std::size_t i = 0; i < frames; ++i)
        {
            // Frames just before the loop start still see the first loop frames to their right,
            // through the linear view.
            const auto* window = i < loopStart ? linearView.data() + i : periodicView.data() + (i - loopStart);
            auto filtered = 0.0;

            for (std::size_t m = 0; m < taps; ++m)
                filtered += kernel[m] * window[m];

            const auto value = target[i] + colour.amount * filtered;

            // Also stops an iteration that diverges, before its values can overflow.
            if (!std::isfinite (value) || std::abs (value) > largestRestoredMagnitude)
                return std::nullopt;

            largestChange = std::max (largestChange, std::abs (value - restored[i]));
            next[i] = value;
        }

        restored.swap (next);

        if (largestChange < convergedChange)
            return restored;
    }

    // With the kernel bound that readSourceColour enforces, 18 passes are enough to converge, so
    // this is reached only by a descriptor built without that bound.
    return std::nullopt;
}
} // namespace

std::optional<SourceColour> readSourceColour (const juce::var& sourceColor, const SampleAsset& master)
{
    if (!sourceColor.isObject() || !masterCanBeRestored (master))
        return std::nullopt;

    const auto frames = static_cast<std::int64_t> (master.channelData[0].size());
    const auto version = readRecipeWholeNumber (sourceColor["version"], 1, 1);
    const auto gain = readRecipeNumber (sourceColor["gain"], 0.8, 1.1);
    const auto amount = readRecipeNumber (sourceColor["amount"], 0.0, 0.2);
    const auto drive = readRecipeNumber (sourceColor["drive"], 0.0, 0.3);
    // Only an absent member means level 1; one that is present but refused fails the whole
    // descriptor.
    const auto& normalisationValue = sourceColor["normalisationGain"];
    const auto normalisationGain = isRecipeMemberAbsent (normalisationValue)
                                       ? std::optional (1.0)
                                       : readRecipeNumber (normalisationValue, 0.1, 100.0);
    const auto loopStart = readRecipeWholeNumber (sourceColor["loopStart"], 0, frames);
    const auto loopEnd = readRecipeWholeNumber (sourceColor["loopEnd"], 0, frames);
    auto kernel = readRecipeNumberArray (sourceColor["kernel"], 1, maximumKernelTaps);

    if (!version || !gain || !amount || !drive || !normalisationGain || !loopStart || !loopEnd || !kernel)
        return std::nullopt;

    // The loop needs two frames or more, and an odd kernel has a centre tap. A kernel sum of 1.2
    // with amount 0.2 gives 0.24 and is accepted; 1.3 gives 0.26 and is refused. Writing the test
    // as a negated "less than" refuses NaN too.
    if (*loopEnd <= *loopStart + 1 || kernel->size() % 2 == 0 || !(sumOfMagnitudes (*kernel) * *amount < 0.25))
        return std::nullopt;

    // The casts cannot overflow, as both loop points are at most the master's length, itself
    // capped at 1,000,000.
    return SourceColour{ *gain,
                         *amount,
                         *drive,
                         *normalisationGain,
                         static_cast<std::int32_t> (*loopStart),
                         static_cast<std::int32_t> (*loopEnd),
                         std::move (*kernel) };
}

juce::Result applyColourCompensation (const SourceColour& colour,
                                      const SampleAsset& master,
                                      std::shared_ptr<std::vector<float>>& restored)
{
    const auto& channel = master.channelData[0];

    // Checked again because a descriptor can also be handed in directly, perhaps with another
    // master. The sign tests come before the cast to an unsigned size. The kernel bound is not
    // repeated here; the pass limit covers it.
    if (!masterCanBeRestored (master) || colour.loopStart < 0 || colour.loopEnd <= colour.loopStart + 1
        || static_cast<std::size_t> (colour.loopEnd) > channel.size() || colour.kernel.size() % 2 == 0)
        return failure();

    const auto target = undoSaturation (colour, channel);

    if (!target.has_value())
        return failure();

    const auto frames = invertFilter (colour, *target);

    if (!frames.has_value())
        return failure();

    auto result = std::make_shared<std::vector<float>> (frames->size() + 1);

    for (std::size_t i = 0; i < frames->size(); ++i)
        (*result)[i] = static_cast<float> ((*frames)[i]);

    // Index loopEnd stands for the frame that follows the last one as the loop repeats. Copying
    // the narrowed float makes both values identical.
    result->back() = (*result)[static_cast<std::size_t> (colour.loopStart)];
    restored = std::move (result);
    return juce::Result::ok();
}

juce::Result applyColourCompensation (const juce::var& sourceColor,
                                      const SampleAsset& master,
                                      std::shared_ptr<std::vector<float>>& restored)
{
    const auto colour = readSourceColour (sourceColor, master);

    if (!colour.has_value())
        return failure();

    return applyColourCompensation (*colour, master, restored);
}
} // namespace zep
