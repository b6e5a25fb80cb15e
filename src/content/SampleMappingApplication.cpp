#include "content/SampleMappingApplication.h"

#include "content/ProjectChecks.h"

#include <unordered_map>

namespace zep
{
namespace
{
/** What the first region naming a sample gave it; later regions must agree. */
struct SampleClaim
{
    bool claimed = false;
    std::int32_t rootMidiNote = 0;
    SampleLoop loop;
};

bool hasMigratedLoopShape (const SampleAsset& sample) noexcept
{
    return sample.rateSegments.size() == 2 && sample.rateSegments[1].multiplierMode;
}

/** The index of the first sample of each id. Replaces a scan of the bank per region, which for
    the largest mappings costs tens of millions of text comparisons on the message thread.
*/
std::unordered_map<juce::String, int> indexSamplesById (const SampleBank& bank)
{
    std::unordered_map<juce::String, int> firstIndexById;
    firstIndexById.reserve (bank.samples.size());

    for (std::size_t i = 0; i < bank.samples.size(); ++i)
        firstIndexById.emplace (bank.samples[i].id, (int) i);

    return firstIndexById;
}

/** Which samples other samples project from. Preparation keeps all frames of these. */
std::vector<bool> findProjectionMasters (const SampleBank& bank)
{
    std::vector<bool> masters (bank.samples.size(), false);

    for (const auto& sample : bank.samples)
        if (sample.projection != nullptr && sample.projection->masterSampleIndex >= 0
            && (std::size_t) sample.projection->masterSampleIndex < masters.size())
            masters[(std::size_t) sample.projection->masterSampleIndex] = true;

    return masters;
}

/** Preparing a bank cuts a looped sample at its loop end for good, and every read of a stored
    bank prepares it. A sample whose stored loop is on therefore holds no more than the frames up
    to that loop's end once it has been read back, and a bank copied for another preset cannot
    get the rest back. A region that would need more (its loop off, or ending later) would fail
    or play cut short after the next read, so it is refused whether or not the cut has happened
    yet: when the content is written just as when it is read back.
*/
bool needsFramesBeyondStoredLoop (const SampleAsset& sample, const SampleLoop& effectiveLoop, bool isMaster) noexcept
{
    const auto& stored = sample.loop;

    if (isMaster || !stored.enabled || stored.startFrame < 0 || stored.startFrame >= stored.endFrame)
        return false;

    return !effectiveLoop.enabled || effectiveLoop.endFrame > stored.endFrame;
}

/** What a region resolves to in the bank: the sample it names and the loop it gives it. */
struct ResolvedRegion
{
    int sampleIndex;
    SampleLoop loop;
};

juce::Result resolveAgainstBank (const SampleMappingConfiguration& mapping,
                                 const SampleBank& bank,
                                 std::vector<ResolvedRegion>& resolved)
{
    if (const auto result = validateSampleMapping (mapping); result.failed())
        return result;

    if (mapping.encryptedBankId != bank.bankId)
        return failWithProjectPrefix ("sample mapping bank id does not match the shared sample library");

    const auto firstIndexById = indexSamplesById (bank);
    const auto masters = findProjectionMasters (bank);
    std::vector<SampleClaim> claims (bank.samples.size());
    resolved.clear();
    resolved.reserve (mapping.regions.size());

    for (const auto& region : mapping.regions)
    {
        const auto found = firstIndexById.find (region.encryptedObjectId);

        if (found == firstIndexById.end())
            return failWithProjectPrefix ("mapping references a sample that is not present in the shared library: "
                                          + region.encryptedObjectId);

        const auto index = (std::size_t) found->second;
        const auto& sample = bank.samples[index];
        const auto loop = getEffectiveLoop (region, sample);

        if (loop.enabled && sample.getFrameCount() < (std::int64_t) loop.endFrame)
            return failWithProjectPrefix ("mapping sustain loop exceeds sample length: " + region.encryptedObjectId);

        if (needsFramesBeyondStoredLoop (sample, loop, masters[index]))
            return failWithProjectPrefix ("mapping needs sample frames beyond the loop end stored with the sample: "
                                          + region.encryptedObjectId);

        auto& claim = claims[index];

        if (claim.claimed && (claim.rootMidiNote != region.rootMidiNote || !(claim.loop == loop)))
            return failWithProjectPrefix ("one sample cannot use conflicting root/loop metadata within one preset: "
                                          + region.encryptedObjectId);

        claim = { true, region.rootMidiNote, loop };
        resolved.push_back ({ found->second, loop });
    }

    return juce::Result::ok();
}

SampleRegion makeBankRegion (const SampleMappingRegion& region, int sampleIndex) noexcept
{
    SampleRegion result;
    result.keyLow = region.keyLow;
    result.keyHigh = region.keyHigh;
    result.velocityLow = region.velocityLow;
    result.velocityHigh = region.velocityHigh;
    result.sampleIndex = sampleIndex;
    result.releaseSampleIndex = -1;
    result.coarseTuneSemitones = region.coarseTuneSemitones;
    result.tuneCents = region.tuneCents;
    result.gainDb = region.gainDb;
    result.volumeEnvelopeAttackMultiplier = region.volumeEnvelopeAttackMultiplier;
    result.volumeEnvelopeDecayMultiplier = region.volumeEnvelopeDecayMultiplier;
    result.volumeEnvelopeSustainMultiplier = region.volumeEnvelopeSustainMultiplier;
    result.volumeEnvelopeReleaseMultiplier = region.volumeEnvelopeReleaseMultiplier;
    result.filterEnvelopeAttackMultiplier = region.filterEnvelopeAttackMultiplier;
    result.filterEnvelopeDecayMultiplier = region.filterEnvelopeDecayMultiplier;
    result.filterEnvelopeSustainMultiplier = region.filterEnvelopeSustainMultiplier;
    result.filterEnvelopeReleaseMultiplier = region.filterEnvelopeReleaseMultiplier;
    result.filterCutoffMultiplier = region.filterCutoffMultiplier;
    result.filterEnvelopeDepthMultiplier = region.filterEnvelopeDepthMultiplier;
    result.filterResonanceMultiplier = region.filterResonanceMultiplier;
    return result;
}

juce::Result applyUnguarded (const SampleMappingConfiguration& mapping, SampleBank& bank)
{
    std::vector<ResolvedRegion> resolved;

    if (const auto result = resolveAgainstBank (mapping, bank, resolved); result.failed())
        return result;

    std::vector<SampleRegion> regions;
    regions.reserve (mapping.regions.size());

    for (std::size_t i = 0; i < mapping.regions.size(); ++i)
    {
        const auto& region = mapping.regions[i];
        auto& sample = bank.samples[(std::size_t) resolved[i].sampleIndex];
        sample.rootMidiNote = region.rootMidiNote;
        sample.loop = resolved[i].loop;
        regions.push_back (makeBankRegion (region, resolved[i].sampleIndex));
    }

    bank.regions = std::move (regions);
    bank.amplitudeEnvelopeModel = mapping.amplitudeEnvelopeModel;
    bank.keyResponse = mapping.keyResponse;

    if (juce::String error; !bank.prepareForRealtime (error))
        return failWithProjectPrefix ("mapped sample bank is not realtime-valid: " + error);

    return juce::Result::ok();
}
} // namespace

SampleLoop getEffectiveLoop (const SampleMappingRegion& region, const SampleAsset& sample) noexcept
{
    if (region.loopEnabled && hasMigratedLoopShape (sample) && sample.loop.startFrame == region.loopEndFrame
        && region.loopStartFrame < region.loopEndFrame)
        return sample.loop;

    SampleLoop loop;
    loop.enabled = region.loopEnabled;
    loop.startFrame = region.loopStartFrame;
    loop.endFrame = region.loopEndFrame;
    loop.crossfadeFrames = region.loopCrossfadeFrames;
    return loop;
}

juce::Result validateSampleMappingAgainstBank (const SampleMappingConfiguration& mapping, const SampleBank& bank)
{
    return runWithProjectFailures (
        [&]
        {
            std::vector<ResolvedRegion> resolved;
            return resolveAgainstBank (mapping, bank, resolved);
        },
        "out of memory while resolving preset sample mapping",
        "unexpected failure while resolving preset sample mapping");
}

juce::Result applySampleMappingToBank (const SampleMappingConfiguration& mapping, SampleBank& bank)
{
    return runWithProjectFailures ([&] { return applyUnguarded (mapping, bank); },
                                   "out of memory while applying preset sample mapping",
                                   "unexpected failure while applying preset sample mapping");
}
} // namespace zep
