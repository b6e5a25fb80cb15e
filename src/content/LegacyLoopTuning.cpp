/*
 * Rewrites decoded samples so that a loop detuned by a number of cents plays from an appended copy
 * of its body at another rate. Work on a bank runs in three passes: gather one cents value per
 * sample from the regions, add up the memory the copies need, then change the samples. The first
 * two passes only read, so a malformed region or an exceeded budget leaves the bank as it was. The
 * rate segments left on a sample double as the mark that it is done, which lets a later run skip
 * it.
 */
#include "content/LegacyLoopTuning.h"

#include <cmath>
#include <map>
#include <optional>

namespace zep
{
namespace
{
// The size is tested first so that index 1 exists when it is read. No separate flag is consulted:
// a sample that arrives with two segments, the second in multiplier mode, counts as done.
bool isAlreadyMigrated (const SampleAsset& sample) noexcept
{
    return sample.rateSegments.size() == 2 && sample.rateSegments[1].multiplierMode;
}

// JSON null parses to a void var and a missing property reads as one too, so both count as absent.
bool isAbsent (const juce::var& value) noexcept { return value.isVoid() || value.isUndefined(); }
} // namespace

juce::Result migrateLegacyLoopRate (SampleAsset& sample,
                                    std::int32_t loopStart,
                                    std::int32_t loopEnd,
                                    std::int32_t crossfade,
                                    double ratio)
{
    // A migrated loop starts at the old loop end, so a repeated call with the same frames is
    // recognised here and succeeds without touching the data.
    if (sample.loop.startFrame == loopEnd && isAlreadyMigrated (sample))
        return juce::Result::ok();

    const auto s = (std::int64_t) loopStart;
    const auto e = (std::int64_t) loopEnd;
    const auto x = (std::int64_t) crossfade;

    // The sum is taken in 64 bits, so large 32-bit frames cannot overflow it. At least one frame
    // must remain between s + x and e. The ratio limits are one octave either way, matching the
    // caller's 1200 cents: 2^(-1) = 0.5 and 2^1 = 2.0.
    if (s + x >= e || s < 0 || x < 0 || sample.projection != nullptr || e > 1000000
        || (std::int64_t) sample.channelData[0].size() < e || !std::isfinite (ratio) || ratio < 0.5 || ratio > 2.0)
        return juce::Result::fail ("Invalid legacy sample-rate migration");

    const auto bodyLength = e - s - x;

    // Every channel is checked before any is changed, so a refusal leaves the sample as it was.
    for (int channel = 0; channel < sample.numChannels && channel < 2; ++channel)
        if ((std::int64_t) sample.channelData[(std::size_t) channel].size() < e)
            return juce::Result::fail ("Invalid legacy sample-rate migration");

    for (int channel = 0; channel < sample.numChannels && channel < 2; ++channel)
    {
        auto& data = sample.channelData[(std::size_t) channel];
        // The body is copied out first because resizing and inserting can invalidate iterators
        // into data. Frames past the old loop end are dropped, so the copy starts exactly at e.
        // With s = 100, e = 1000 and x = 50, frames 150 to 999 are appended, 850 in all, and the
        // loop becomes 1000 to 1850 without a crossfade.
        const std::vector<float> body (data.begin() + (std::ptrdiff_t) (s + x), data.begin() + (std::ptrdiff_t) e);
        data.resize ((std::size_t) e);
        data.insert (data.end(), body.begin(), body.end());
    }

    sample.loop = { true, (std::int32_t) e, (std::int32_t) (e + bodyLength), 0 };

    RateSegment steady;
    steady.storedStartFrame = 0.0;
    steady.storedEndFrame = (double) e;
    steady.rateStartHz = steady.rateEndHz = 1.0;
    steady.originalStartFrame = 0.0;
    steady.originalFrameCount = (double) e;
    steady.multiplierMode = true;

    // Begins where the steady segment ends, so the first pass up to e keeps its rate and the
    // detune applies from the appended copy on. The rate fields carry a factor here, not a
    // frequency.
    RateSegment detuned;
    detuned.storedStartFrame = (double) e;
    detuned.storedEndFrame = (double) (e + bodyLength);
    detuned.rateStartHz = detuned.rateEndHz = ratio;
    detuned.originalStartFrame = (double) e;
    detuned.originalFrameCount = (double) bodyLength;
    detuned.multiplierMode = true;

    sample.rateSegments = { steady, detuned };
    sample.loopPreparedForRealtime = true;
    return juce::Result::ok();
}

juce::Result applyLegacyLoopTuning (const juce::var& regions, SampleBank& bank, std::uint64_t growthBudgetBytes)
{
    const auto* entries = regions.getArray();

    if (entries == nullptr)
        return juce::Result::ok();

    static const juce::Identifier centsKey ("loopTuneCents");
    static const juce::Identifier objectIdKey ("encryptedObjectId");
    static const juce::Identifier sampleIndexKey ("sampleIndex");
    std::map<std::size_t, double> centsBySample;

    for (const auto& entry : *entries)
    {
        const auto* region = entry.getDynamicObject();

        if (region == nullptr || !region->hasProperty (centsKey))
            continue;

        const auto cents = (double) region->getProperty (centsKey);

        if (!std::isfinite (cents) || std::abs (cents) > 1200.0)
            return juce::Result::fail ("Invalid legacy rate adjustment");

        // Zero is dropped before the conflict check, so one region at 0 and another at 25 cents on
        // the same sample agree on 25.
        if (cents == 0.0)
            continue;

        std::optional<std::size_t> target;
        const auto objectId = isAbsent (region->getProperty (objectIdKey))
                                  ? juce::String()
                                  : region->getProperty (objectIdKey).toString();

        // A region's object id takes precedence: when it matches no sample, the index is not tried
        // and the target stays empty. With duplicate ids the first sample wins.
        if (objectId.isNotEmpty())
        {
            for (std::size_t i = 0; i < bank.samples.size(); ++i)
            {
                if (bank.samples[i].id == objectId)
                {
                    target = i;
                    break;
                }
            }
        }
        else if (const auto& index = region->getProperty (sampleIndexKey); !isAbsent (index))
        {
            const auto value = (double) index;

            // The range is tested as a double before the cast, since converting a NaN or an
            // out-of-range value to an integer is undefined. A fraction is cut off, so 2.7 selects
            // sample 2.
            if (std::isfinite (value) && value >= 0.0 && value < (double) bank.samples.size())
                target = (std::size_t) value;
        }

        if (!target.has_value())
            return juce::Result::fail ("Missing legacy sample");

        const auto [position, inserted] = centsBySample.emplace (*target, cents);

        if (!inserted && position->second != cents)
            return juce::Result::fail ("Conflicting legacy sample rate adjustments");
    }

    std::uint64_t growth = 0;

    for (const auto& [index, cents] : centsBySample)
    {
        const auto& sample = bank.samples[index];
        const auto bodyLength =
            (std::int64_t) sample.loop.endFrame - sample.loop.startFrame - sample.loop.crossfadeFrames;

        // A body length of zero or less would wrap to a huge number as unsigned; it is left out
        // here and refused by migrateLegacyLoopRate later. A stereo body of 850 frames counts 850
        // * 2 * 4 = 6800 bytes plus its two segments.
        if (!isAlreadyMigrated (sample) && bodyLength > 0)
            growth += (std::uint64_t) bodyLength * (std::uint64_t) sample.numChannels * sizeof (float)
                      + 2 * sizeof (RateSegment);
    }

    if (growth > growthBudgetBytes)
        return juce::Result::fail ("Decoded PCM exceeds the configured memory budget");

    for (const auto& [index, cents] : centsBySample)
    {
        auto& sample = bank.samples[index];

        if (isAlreadyMigrated (sample))
            continue;

        const auto result = migrateLegacyLoopRate (sample,
                                                   sample.loop.startFrame,
                                                   sample.loop.endFrame,
                                                   sample.loop.crossfadeFrames,
                                                   std::pow (2.0, cents / 1200.0));

        if (result.failed())
            return result;
    }

    return juce::Result::ok();
}
} // namespace zep
