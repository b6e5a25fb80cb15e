/*
 * Decides whether a project is consistent and resolves the speaker ids of its presets to indices.
 * Validation changes nothing and stops at the first failure; it goes from the project's parts,
 * through memory estimates, to the presets, and ends by comparing the current preset with the bank
 * and its tone. Synchronising resolves everything in a first pass and writes in a second. It sets
 * the very indices and tone that validation then demands, so after a change to speaker ids,
 * responses or the current preset it has to run before validating or writing.
 */
#include "content/KeyboardProjectCodec.h"
#include "content/ProjectChecks.h"
#include "content/SampleMappingApplication.h"
#include "content/ToneCatalog.h"
#include "content/WmcEwmcCodec.h"

#include <cmath>
#include <limits>
#include <unordered_set>

// The consistency checks of a decoded project and the resolution of its speaker indices.

namespace zep
{
namespace
{
// Inclusive bound on the absolute sample value, about 24 dB above full scale.
constexpr float maximumImpulseResponseMagnitude = 16.0f;
/** What the estimate of an embedded container adds to its PCM: 1 MiB of catalogue and the header. */
constexpr std::uint64_t embeddedContainerOverhead = 1048640;

// Held as member pointers because tonesMatch passes them to resolvedStageCurvature and compares
// what comes back, not the raw fields. Naming one of them in comparedToneFields as well would make
// its raw value count too.
constexpr float ParameterSnapshot::*stageCurvatures[] = {
    &ParameterSnapshot::ampAttackCurvature,     &ParameterSnapshot::ampDecayCurvature,
    &ParameterSnapshot::ampReleaseCurvature,    &ParameterSnapshot::ampKneeCurvature,
    &ParameterSnapshot::filterAttackCurvature,  &ParameterSnapshot::filterDecayCurvature,
    &ParameterSnapshot::filterReleaseCurvature,
};

/** The snapshot fields that the bank's tone must share with the current preset, besides the seven
    stage curvatures (compared resolved). The others (velocity shaping, key tracking, the knee
    shape, the output stage, the reverb and the tuning) are voiced by the preset alone.
*/
constexpr const char* comparedToneFields[] = {
    "masterGainDb",
    "preDacGain",
    "polyphony",
    "standardPitchInputMode",
    "standardPitchCents",
    "standardPitchA4Hz",
    "standardPitchCrystalKHz",
    "attackMs",
    "decayMs",
    "sustain",
    "releaseMs",
    "envelopeCurve",
    "envelopeDecayCurve",
    "envelopeReleaseCurve",
    "envelopeReleaseMinimumLevel",
    "envelopeCurvature",
    "envelopeReleaseTiming",
    "dacAnalogCutoffHz",
    "dacHeadroomDb",
    "dacFilteredHold",
    "filterEnvelopeCurvature",
    "envelopeQuantizationLevels",
    "retriggerCutoffEnabled",
    "retriggerCutoffMs",
    "triggerDelayMs",
    "envelopeDecayKneeEnabled",
    "filterEnvelopeDecayKneeEnabled",
    "filterEnvelopeDepthReference",
    "filterMinimumCutoffHz",
    "filterMaximumCutoffHz",
    "earlyCutoffEnabled",
    "earlyCutoffMs",
    "lfoEnabled",
    "lfoWaveform",
    "lfoPitchQuantizationCents",
    "lfoRateHz",
    "lfoDelayMs",
    "lfoPmdCents",
    "lfoAmd",
    "filterEnabled",
    "filterType",
    "filterCutoffHz",
    "filterVelocityMinimumPercent",
    "filterVelocityMode",
    "filterQ",
    "filterEnvelopeEnabled",
    "filterEnvelopeAttackMs",
    "filterEnvelopeDecayMs",
    "filterEnvelopeSustain",
    "filterEnvelopeReleaseMs",
    "filterEnvelopeCurve",
    "filterEnvelopeDecayCurve",
    "filterEnvelopeReleaseCurve",
    "velocityCurve",
    "velocitySensitivity",
    "irIndex",
    "farIrIndex",
    "irDistanceMix",
    "irWet",
    "irEnabled",
    "sampleBitDepth",
    "sampleInterpolationMode",
    "sampleFirOrder",
    "reducerEnabled",
    "reducerSampleRateHz",
    "reducerBitDepth",
    "reducerMode",
    "reducerPostFilterEnabled",
    "reducerPostFilterCutoffPercent",
    "reducerPostFilterSlope",
    "saturationEnabled",
    "saturationDriveDb",
    "saturationMix",
    "saturationOutputDb",
};

// The field's kind tells which of the member pointers applies. Values are compared exactly, and a
// NaN is unequal even to itself, so a tone containing one does not match.
bool sameToneField (const ParameterSnapshot& a, const ParameterSnapshot& b, const SnapshotField& field) noexcept
{
    switch (field.kind)
    {
        case SnapshotFieldKind::floatValue:
            return a.*(field.floatMember) == b.*(field.floatMember);
        case SnapshotFieldKind::integerValue:
            return a.*(field.integerMember) == b.*(field.integerMember);
        case SnapshotFieldKind::boolValue:
            return a.*(field.boolMember) == b.*(field.boolMember);
    }

    // Reached for a kind outside the cases above, which counts as a difference.
    return false;
}

bool tonesMatch (const ParameterSnapshot& a, const ParameterSnapshot& b) noexcept
{
    for (const auto member : stageCurvatures)
        if (resolvedStageCurvature (a, member) != resolvedStageCurvature (b, member))
            return false;

    for (const auto* id : comparedToneFields)
    {
        const auto* field = findSnapshotField (id);

        // An id that the snapshot table does not know makes the whole comparison fail. Renaming a
        // snapshot field without changing the list above would therefore refuse every project at
        // this point.
        if (field == nullptr || !sameToneField (a, b, *field))
            return false;
    }

    return true;
}

// Compares one mapping region with the bank, where the same facts are split: key range, velocity
// range, tuning, gain and multipliers are in the region, root note and loop in its sample. Floats
// are compared exactly, so code that lays a mapping over the bank must copy the values and not
// recompute them. A mapping region with a release object does not match.
bool regionMatches (const SampleMappingRegion& mapped, const SampleRegion& region, const SampleAsset& sample) noexcept
{
    // A sample that the legacy loop-tuning migration reshaped keeps its moved loop, which the
    // region still describes by the loop it had before.
    return mapped.encryptedObjectId == sample.id && mapped.releaseObjectId.isEmpty() && mapped.keyLow == region.keyLow
           && mapped.keyHigh == region.keyHigh && mapped.velocityLow == region.velocityLow
           && mapped.velocityHigh == region.velocityHigh && mapped.coarseTuneSemitones == region.coarseTuneSemitones
           && mapped.tuneCents == region.tuneCents && mapped.gainDb == region.gainDb
           && mapped.volumeEnvelopeAttackMultiplier == region.volumeEnvelopeAttackMultiplier
           && mapped.volumeEnvelopeDecayMultiplier == region.volumeEnvelopeDecayMultiplier
           && mapped.volumeEnvelopeSustainMultiplier == region.volumeEnvelopeSustainMultiplier
           && mapped.volumeEnvelopeReleaseMultiplier == region.volumeEnvelopeReleaseMultiplier
           && mapped.filterEnvelopeAttackMultiplier == region.filterEnvelopeAttackMultiplier
           && mapped.filterEnvelopeDecayMultiplier == region.filterEnvelopeDecayMultiplier
           && mapped.filterEnvelopeSustainMultiplier == region.filterEnvelopeSustainMultiplier
           && mapped.filterEnvelopeReleaseMultiplier == region.filterEnvelopeReleaseMultiplier
           && mapped.filterCutoffMultiplier == region.filterCutoffMultiplier
           && mapped.filterEnvelopeDepthMultiplier == region.filterEnvelopeDepthMultiplier
           && mapped.filterResonanceMultiplier == region.filterResonanceMultiplier
           && mapped.rootMidiNote == sample.rootMidiNote && getEffectiveLoop (mapped, sample) == sample.loop;
}

bool mappingMatchesBank (const SampleMappingConfiguration& mapping, const SampleBank& bank) noexcept
{
    // Settings of the whole bank are compared first, and the equal region counts let the loop
    // below use one index for both lists.
    if (mapping.encryptedBankId != bank.bankId || mapping.regions.size() != bank.regions.size()
        || mapping.amplitudeEnvelopeModel != bank.amplitudeEnvelopeModel
        || mapping.keyResponse.lowKeyDbPerOctave != bank.keyResponse.lowKeyDbPerOctave
        || mapping.keyResponse.referenceMidi != bank.keyResponse.referenceMidi
        || mapping.keyResponse.highPassHz != bank.keyResponse.highPassHz)
        return false;

    // Regions are matched by position: the same regions in a different order do not match.
    for (std::size_t i = 0; i < mapping.regions.size(); ++i)
    {
        const auto& region = bank.regions[i];

        // The index is checked before it is used, and the || chain makes sure that regionMatches
        // runs only with a sample that exists.
        if (region.sampleIndex < 0 || (std::size_t) region.sampleIndex >= bank.samples.size()
            || !regionMatches (mapping.regions[i], region, bank.samples[(std::size_t) region.sampleIndex]))
            return false;
    }

    return true;
}

bool isValidImpulseResponseAsset (const ProjectImpulseResponse& response) noexcept
{
    const auto channels = response.audio.getNumChannels();
    const auto frames = response.audio.getNumSamples();
    // The id "identity" is reserved and may not belong to a stored response. The limits are
    // inclusive: 1000 to 768000 Hz, one or two channels, at least one frame. The name must contain
    // more than white space, and text lengths count UTF-8 bytes, so an accented letter such as é
    // takes two.
    return isBoundedStableId (response.id) && response.id != "identity" && response.displayName.trim().isNotEmpty()
           && response.displayName.getNumBytesAsUTF8() <= maximumProjectNameBytes
           && std::isfinite (response.sourceSampleRate) && response.sourceSampleRate >= 1000.0
           && response.sourceSampleRate <= 768000.0 && channels >= 1 && channels <= 2 && frames >= 1
           && frames <= maximumImpulseResponseFrames && response.sourceUri.getNumBytesAsUTF8() <= maximumProjectUriBytes
           && response.licenseSpdx.getNumBytesAsUTF8() <= maximumProjectNameBytes
           && response.copyrightNotice.getNumBytesAsUTF8() <= maximumProjectCopyrightBytes;
}

bool hasBoundedSamples (const juce::AudioBuffer<float>& audio) noexcept
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* samples = audio.getReadPointer (channel);

        // Written as a negated <= so that NaN is refused too: a comparison with NaN is false,
        // whereas a plain > would let it through. Infinity fails as well, and exactly 16.0 passes.
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!(std::abs (samples[i]) <= maximumImpulseResponseMagnitude))
                return false;
    }

    return true;
}

juce::Result validateImpulseResponses (const KeyboardProject& project,
                                       const KeyboardProjectReadLimits& limits,
                                       std::uint64_t& payloadBytes)
{
    // payloadBytes returns the total size of the responses and is meaningful to the caller only
    // when the function succeeds.
    if (project.impulseResponses.size() > KeyboardProject::maximumImpulseResponses)
        return failWithProjectPrefix ("project contains more than 15 non-identity IR assets");

    std::unordered_set<juce::String> ids;
    payloadBytes = 0;

    for (const auto& response : project.impulseResponses)
    {
        if (!isValidImpulseResponseAsset (response))
            return failWithProjectPrefix ("project contains an invalid IR asset");

        // insert reports false for an id seen before. Presets refer to responses by id, so a
        // duplicate would make the reference ambiguous.
        if (!ids.insert (response.id).second)
            return failWithProjectPrefix ("IR ids must be unique");

        // The check above has bounded channels and frames, so this product cannot wrap. A stereo
        // response of 48000 frames takes 2 * 48000 * 4 = 384000 bytes, the same four bytes per
        // sample that writeProject stores.
        const auto bytes =
            (std::uint64_t) response.audio.getNumChannels() * (std::uint64_t) response.audio.getNumSamples() * 4u;

        if (__builtin_add_overflow (payloadBytes, bytes, &payloadBytes) || payloadBytes > limits.maxIrPayloadBytes)
            return failWithProjectPrefix ("IR payload exceeds the configured size limit");

        // Goes through each sample, and therefore comes after the size limits have passed.
        if (!hasBoundedSamples (response.audio))
            return failWithProjectPrefix ("IR PCM contains a non-finite or unbounded value");
    }

    return juce::Result::ok();
}

/** The PCM bytes the bank would take in a sample-bank container, or nothing on overflow. */
std::optional<std::uint64_t> estimateEncodedPcm (const SampleBank& bank) noexcept
{
    // Counts frames * channels * bytes per stored sample: 48000 stereo frames at 24 bits give
    // 48000 * 2 * 3 = 288000 bytes.
    std::uint64_t total = 0;

    for (const auto& sample : bank.samples)
    {
        const auto frames = sample.getFrameCount();
        std::uint64_t bytes = 0;

        // Negative values are refused before the casts, because -1 would turn into 2^64 - 1. The
        // || chain stops at the first overflow, so a wrapped product is not used any further.
        if (frames < 0 || sample.numChannels < 0 || sample.storageBitDepth < 0
            || __builtin_mul_overflow ((std::uint64_t) frames, (std::uint64_t) sample.numChannels, &bytes)
            || __builtin_mul_overflow (bytes, (std::uint64_t) (sample.storageBitDepth / 8), &bytes)
            || __builtin_add_overflow (total, bytes, &total))
            return std::nullopt;
    }

    return total;
}

/** Sums the terms; nothing when the sum overflows. */
std::optional<std::uint64_t> sumOf (std::initializer_list<std::uint64_t> terms) noexcept
{
    std::uint64_t total = 0;

    // The builtin leaves a wrapped sum in total, so the function returns without a value at the
    // first overflow instead of a number that looks small.
    for (const auto term : terms)
        if (__builtin_add_overflow (total, term, &total))
            return std::nullopt;

    return total;
}

juce::Result validateWorkingSets (const SampleBank& bank,
                                  std::uint64_t resident,
                                  std::uint64_t irBytes,
                                  const KeyboardProjectReadLimits& limits)
{
    // Works on the complete bank. For a project with recipes this includes samples that
    // makeReducedDocument leaves out, so the estimate can be above what the writer really embeds.
    const auto pcm = estimateEncodedPcm (bank);

    if (!pcm.has_value())
        return failWithProjectPrefix ("encoded Combo PCM size overflows");

    // The first comparison keeps the addition in the second from wrapping. With the default limit
    // of 402653184, up to 401604544 bytes of PCM pass.
    if (*pcm > std::numeric_limits<std::uint64_t>::max() - embeddedContainerOverhead
        || *pcm + embeddedContainerOverhead > limits.maxComboBytes)
        return failWithProjectPrefix ("estimated embedded Combo size exceeds its configured limit");

    const auto embedded = *pcm + embeddedContainerOverhead;
    std::uint64_t doublePcm = 0, doubleIr = 0, doubleEmbedded = 0;
    // The && chain stops at the first overflow and leaves later results at 0. Both sums below
    // therefore depend on doublesFit, as they would otherwise come out too small and pass.
    const bool doublesFit = !__builtin_mul_overflow (*pcm, 2u, &doublePcm)
                            && !__builtin_mul_overflow (irBytes, 2u, &doubleIr)
                            && !__builtin_mul_overflow (embedded, 2u, &doubleEmbedded);

    // Memory estimated for serialising the bank. With 200000000 bytes resident, 100000000 of PCM
    // and 1000000 of responses, embedded is 101048640 and the sum is 200000000 + 1000000 +
    // 200000000 + 101048640 = 502048640.
    const auto serialisation = doublesFit ? sumOf ({ resident, irBytes, doublePcm, embedded }) : std::nullopt;

    if (!serialisation.has_value() || *serialisation > limits.maxWorkingSetBytes)
        return failWithProjectPrefix ("project exceeds the configured serialization working-set limit");

    // Memory estimated for putting the container together. The embedded bank counts twice, since
    // writeProject holds it in its own block and again in the container. The numbers of the
    // example above give 200000000 + 2000000 + 202097280 + 1048640 = 405145920. Both sums must
    // stay within the limit on their own.
    const auto container =
        doublesFit ? sumOf ({ resident, doubleIr, doubleEmbedded, embeddedContainerOverhead }) : std::nullopt;

    if (!container.has_value() || *container > limits.maxWorkingSetBytes)
        return failWithProjectPrefix ("project exceeds the configured container working-set limit");

    return juce::Result::ok();
}

} // namespace

juce::Result validateKeyboardProjectUnguarded (const KeyboardProject& project, const KeyboardProjectReadLimits& limits)
{
    if (project.schemaVersion != KeyboardProject::currentSchemaVersion)
        return failWithProjectPrefix ("unsupported project schema version");

    if (auto result = validateModelMetadata (project.model, limits); result.failed())
        return result;

    // Must come before the bank is used below, both by the write check and by the reference taken
    // from the pointer.
    if (project.combo.bank == nullptr)
        return failWithProjectPrefix ("project has no Combo bank");

    // Anything else would be written, then refused by every read.
    if (!project.sourceRecipes.isVoid() && !project.sourceRecipes.isArray())
        return failWithProjectPrefix ("sourceRecipes must be an array");

    // Applies to banks that are embedded whole. With recipes, the writer embeds a reduced document
    // instead, so the complete bank need not be representable in that format.
    if (project.sourceRecipes.isVoid())
        if (auto result = WmcEwmcCodec::validateForWrite (project.combo); result.failed())
            return failWithProjectPrefix ("Combo bank cannot be represented as WMC/EWMC v1: "
                                          + result.getErrorMessage());

    const auto& bank = *project.combo.bank;

    if (juce::String error; !bank.validate (error))
        return failWithProjectPrefix ("Combo bank is invalid: " + error);

    const auto resident = bank.getResidentByteSize();

    // A resident size without a value is treated like one above the limit. The size found here
    // also feeds the working-set estimates further down.
    if (!resident.has_value() || *resident > limits.maxDecodedBankBytes)
        return failWithProjectPrefix ("decoded Combo bank exceeds the configured memory limit");

    if (project.presets.empty() || (std::uint64_t) project.presets.size() > limits.maxPresets)
        return failWithProjectPrefix ("project preset count is invalid");

    // An empty list is allowed, because the writer classifies the groups itself in that case.
    if (!project.sampleGroups.empty())
        if (auto result = validateSampleGroups (project.sampleGroups, project.presets, limits.maxSampleGroups);
            result.failed())
            return result;

    std::uint64_t irBytes = 0;

    if (auto result = validateImpulseResponses (project, limits, irBytes); result.failed())
        return result;

    // Needs irBytes from the response check above, so the two cannot change places.
    if (auto result = validateWorkingSets (bank, *resident, irBytes, limits); result.failed())
        return result;

    std::unordered_set<juce::String> presetIds;
    const PresetProfile* current = nullptr;

    for (const auto& preset : project.presets)
    {
        if (auto result = preset.validate(); result.failed())
            return failWithProjectPrefix ("preset is invalid: " + result.getErrorMessage());

        // Unique ids also guarantee that currentPresetId can match just one preset in this loop.
        if (!presetIds.insert (preset.id).second)
            return failWithProjectPrefix ("preset ids must be unique within a project");

        // Each preset must resolve against the shared bank, but this is weaker than the comparison
        // after the loop, which requires the bank's regions to equal the mapping of the current
        // preset.
        if (auto result = validateSampleMappingAgainstBank (preset.sampleMapping, bank); result.failed())
            return failWithProjectPrefix ("preset sampleMapping does not resolve against the shared Combo assets: "
                                          + result.getErrorMessage());

        // The index stored in the preset must equal the one its id resolves to now. Adding,
        // removing or reordering responses can shift the indices, and the project then fails here
        // until synchroniseSpeakerIrIndices has run.
        const auto nearIndex = findImpulseResponseIndex (project.impulseResponses, preset.speakerIrId);
        const auto farIndex = findImpulseResponseIndex (project.impulseResponses, preset.farSpeakerIrId);

        if (nearIndex < 0 || nearIndex != preset.audio.irIndex)
            return failWithProjectPrefix ("preset speakerIrId is unresolved or disagrees with irIndex");

        if (farIndex < 0 || farIndex != preset.audio.farIrIndex)
            return failWithProjectPrefix ("preset farSpeakerIrId is unresolved or disagrees with farIrIndex");

        if (preset.id == project.currentPresetId)
            current = &preset;
    }

    if (current == nullptr)
        return failWithProjectPrefix ("currentPresetId does not resolve to a project preset");

    // The bank has a single set of regions and loops, so it can mirror one preset at a time.
    // Changing currentPresetId without laying the new mapping over the bank fails here, unless the
    // two mappings agree.
    if (!mappingMatchesBank (current->sampleMapping, bank))
        return failWithProjectPrefix ("current preset sampleMapping must match the embedded Combo projection");

    // The compared fields include irIndex and farIrIndex, so the tone has to be copied again after
    // the indices have changed.
    if (!tonesMatch (current->audio, project.combo.tone))
        return failWithProjectPrefix ("Combo tone must equal the current preset tone");

    return juce::Result::ok();
}

juce::Result synchroniseSpeakerIrIndicesUnguarded (KeyboardProject& project)
{
    // Checks the ids alone, not the audio or the other fields of a response, which are left to
    // validation. Unique ids are needed here because the lookups below must have one answer.
    std::unordered_set<juce::String> ids;

    for (const auto& response : project.impulseResponses)
        if (!isBoundedStableId (response.id) || response.id == "identity" || !ids.insert (response.id).second)
            return failWithProjectPrefix ("speaker IR ids are invalid or duplicated");

    // Near and far index of each preset, in preset order. They are collected here and not yet
    // written, so an unknown id in the last preset leaves the earlier ones as they were.
    std::vector<std::pair<int, int>> indices;
    indices.reserve (project.presets.size());
    const PresetProfile* current = nullptr;

    for (const auto& preset : project.presets)
    {
        const auto nearIndex = findImpulseResponseIndex (project.impulseResponses, preset.speakerIrId);

        // A negative result means that the id was not found. The message names both the preset and
        // the id, as several presets may refer to the same response.
        if (nearIndex < 0)
            return failWithProjectPrefix ("preset " + preset.id + " references unknown speakerIrId "
                                          + preset.speakerIrId);

        const auto farIndex = findImpulseResponseIndex (project.impulseResponses, preset.farSpeakerIrId);

        if (farIndex < 0)
            return failWithProjectPrefix ("preset " + preset.id + " references unknown farSpeakerIrId "
                                          + preset.farSpeakerIrId);

        indices.emplace_back (nearIndex, farIndex);

        if (preset.id == project.currentPresetId)
            current = &preset;
    }

    if (current == nullptr)
        return failWithProjectPrefix ("currentPresetId does not resolve to a project preset");

    // Turns the const pointer into a position, which gives access to the preset through the
    // mutable project: for the third preset the difference is 2. This works because a vector
    // stores its elements contiguously and presets has not been resized since.
    const auto currentIndex = (std::size_t) (current - project.presets.data());

    // The checks are done at this point, so the changes to the project begin here.
    for (std::size_t i = 0; i < project.presets.size(); ++i)
    {
        project.presets[i].audio.irIndex = indices[i].first;
        project.presets[i].audio.farIrIndex = indices[i].second;
    }

    // Must follow the loop, so that the tone receives the new indices. Copied earlier, it could
    // keep old ones, and tonesMatch would then refuse the project.
    project.combo.tone = project.presets[currentIndex].audio;
    return juce::Result::ok();
}

juce::Result KeyboardProjectCodec::validate (const KeyboardProject& project, const KeyboardProjectReadLimits& limits)
{
    // Adds the exception handling that the unguarded form leaves out. The readers and the writer
    // call that form directly, so an exception there is reported as a reading or writing failure
    // and not as one of validation.
    return runWithProjectFailures ([&] { return validateKeyboardProjectUnguarded (project, limits); },
                                   "out of memory while validating the project",
                                   "unexpected exception while validating the project");
}

juce::Result KeyboardProjectCodec::synchroniseSpeakerIrIndices (KeyboardProject& project)
{
    // An exception while the ids are being resolved also leaves the project unchanged, because the
    // first pass works on local containers.
    return runWithProjectFailures ([&] { return synchroniseSpeakerIrIndicesUnguarded (project); },
                                   "out of memory while resolving speaker IR ids",
                                   "unexpected exception while resolving speaker IR ids");
}
} // namespace zep
