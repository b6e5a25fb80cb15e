/*
 * Builds the built-in preset profiles from a constant table with one row per preset. For each row,
 * in table order, the values are copied into a fresh profile and joined with settings shared by
 * all rows and a mapping that spreads one sample over the whole keyboard. Whatever neither the row
 * nor the shared code sets keeps the default of the profile type. A further preset needs only a
 * new row.
 */
#include "content/BuiltInPresetProfiles.h"

namespace zep
{
namespace
{
/** The values in which a built-in profile differs from a default profile. */
struct BuiltInVoicing
{
    // The rows below are filled by position, so the order of these fields is part of the table's
    // format. Two neighbouring floats exchanged here would still compile and silently swap their
    // values in each preset.
    const char* id;
    const char* displayName;
    const char* bankId;
    const char* sampleId;
    float attackMs;
    float decayMs;
    float sustain;
    float releaseMs;
    std::int32_t envelopeQuantizationLevels;
    std::int32_t lfoWaveform;
    std::int32_t lfoPitchQuantizationCents;
    float lfoRateHz;
    float lfoDelayMs;
    float lfoPmdCents;
    float lfoAmd;
    float filterCutoffHz;
    float filterQ;
    VelocityCurve velocityCurve;
    float velocitySensitivity;
    float irWet;
    float reducerSampleRateHz;
    std::int32_t reducerBitDepth;
    float saturationDriveDb;
    float saturationMix;
};

// clang-format off
const BuiltInVoicing builtInVoicings[] = {
    { "builtin.classic-plastic", "经典塑料电子琴", "factory.classic-toy.v1", "classic-key-c4",
      2.0f, 90.0f, 0.72f, 110.0f, 16, 0, 25, 5.5f, 180.0f, 12.0f, 0.05f, 6200.0f, 0.65f,
      VelocityCurve::fixed, 0.15f, 0.72f, 16000.0f, 8, 10.0f, 0.7f },
    { "builtin.entry-keyboard", "入门电子琴", "factory.entry-keyboard.v1", "entry-key-c4",
      5.0f, 180.0f, 0.82f, 360.0f, 32, 1, 0, 5.0f, 250.0f, 5.0f, 0.03f, 9800.0f, 0.65f,
      VelocityCurve::linear, 0.65f, 0.48f, 32000.0f, 12, 5.0f, 0.35f },
    { "builtin.modern-online", "现代网络电子琴", "factory.modern-online.v1", "modern-key-c4",
      8.0f, 240.0f, 0.88f, 520.0f, 0, 0, 0, 5.0f, 0.0f, 0.0f, 0.0f, 13200.0f, 0.65f,
      VelocityCurve::linear, 0.85f, 0.3f, 44100.0f, 16, 2.5f, 0.2f },
};
// clang-format on

SampleMappingConfiguration makeSingleSampleMapping (const char* bankId, const char* sampleId)
{
    // One region answers every key, so the same sample serves the full range.
    SampleMappingRegion region;
    region.encryptedObjectId = juce::String::fromUTF8 (sampleId);
    region.keyLow = 0;
    region.keyHigh = 127;
    // Starts at 1 because a MIDI note-on with velocity 0 means note-off.
    region.velocityLow = 1;
    region.velocityHigh = 127;
    region.rootMidiNote = 60;
    region.coarseTuneSemitones = 0;
    region.tuneCents = 0.0f;
    // About 0.71 times the amplitude, as 10^(-3/20) is 0.708.
    region.gainDb = -3.0f;
    region.loopEnabled = true;
    // The loop is 42000 - 12000 = 30000 frames long. These positions are the same for each bank in
    // the table, so a sample used with this mapping has to reach past them; the crossfade of 256
    // frames is far shorter than the loop.
    region.loopStartFrame = 12000;
    region.loopEndFrame = 42000;
    region.loopCrossfadeFrames = 256;

    SampleMappingConfiguration mapping;
    mapping.encryptedBankId = juce::String::fromUTF8 (bankId);
    mapping.amplitudeEnvelopeModel = AmplitudeEnvelopeModel::standard;
    mapping.keyResponse = KeyResponse{};
    mapping.regions.push_back (region);
    return mapping;
}

// Copies field by field: a field added to BuiltInVoicing has no effect until it is also assigned
// here.
PresetProfile makeBuiltInProfile (const BuiltInVoicing& voicing)
{
    PresetProfile profile;
    profile.schemaVersion = PresetProfile::currentSchemaVersion;
    profile.id = juce::String::fromUTF8 (voicing.id);
    // The display names contain Chinese text; the plain juce::String constructor for char pointers
    // expects ASCII, so the bytes are decoded explicitly.
    profile.displayName = juce::String::fromUTF8 (voicing.displayName);
    profile.origin = PresetProfile::builtInOrigin;
    profile.speakerIrId = "identity";
    profile.farSpeakerIrId = "identity";
    profile.reducerSampleRateFollowsHost = false;
    profile.sampleMapping = makeSingleSampleMapping (voicing.bankId, voicing.sampleId);

    auto& audio = profile.audio;
    audio.attackMs = voicing.attackMs;
    audio.decayMs = voicing.decayMs;
    audio.sustain = voicing.sustain;
    audio.releaseMs = voicing.releaseMs;
    audio.envelopeQuantizationLevels = voicing.envelopeQuantizationLevels;
    audio.lfoWaveform = voicing.lfoWaveform;
    audio.lfoPitchQuantizationCents = voicing.lfoPitchQuantizationCents;
    audio.lfoRateHz = voicing.lfoRateHz;
    audio.lfoDelayMs = voicing.lfoDelayMs;
    audio.lfoPmdCents = voicing.lfoPmdCents;
    audio.lfoAmd = voicing.lfoAmd;
    audio.filterCutoffHz = voicing.filterCutoffHz;
    audio.filterQ = voicing.filterQ;
    // The profile holds the curve as an integer, so renumbering the enumerators changes the value
    // it carries.
    audio.velocityCurve = (std::int32_t) voicing.velocityCurve;
    audio.velocitySensitivity = voicing.velocitySensitivity;
    audio.irWet = voicing.irWet;
    audio.reducerSampleRateHz = voicing.reducerSampleRateHz;
    audio.reducerBitDepth = voicing.reducerBitDepth;
    audio.saturationDriveDb = voicing.saturationDriveDb;
    audio.saturationMix = voicing.saturationMix;
    return profile;
}
} // namespace

// Builds new profiles at each call; the caller owns them and may change them without touching the
// table.
std::vector<PresetProfile> createBuiltInPresetProfiles()
{
    std::vector<PresetProfile> profiles;
    profiles.reserve (std::size (builtInVoicings));

    for (const auto& voicing : builtInVoicings)
        profiles.push_back (makeBuiltInProfile (voicing));

    return profiles;
}
} // namespace zep
