/*
 * Holds the static layout tables of the four parameter pages: rows, section names, curves,
 * captions and dividers, placed in design units. A section number is an index into the page's
 * section names and ties the entries of the different tables together. contentsOf() hands out one
 * page's tables and enablementRules() the rules shared by the pages; ParameterPage builds its
 * controls from them and reads the page tables again on layout and paint. The tables are static,
 * so references and pointers into them stay valid while the program runs.
 */
#include "ui/panel/ParameterPageContents.h"

#include <array>

namespace zep::pagecontents
{
namespace
{
// Only row placements honour this value; curves, captions and dividers are compared with the
// selected section directly, so they need an entry per section.
constexpr int all = allSections;

constexpr RowSpec row (const char* id, Style style, const char* label, int section, DesignRect bounds)
{
    // One of the two placement slots is used, and the count of 1 keeps the empty one from being
    // read. Rows shown in all sections go in the pass before the curve.
    return { id, style, label, { Placement{ section, bounds }, Placement{} }, 1, section == all };
}

constexpr RowSpec rowBeforeCurve (const char* id, Style style, const char* label, int section, DesignRect bounds)
{
    // Same as row() but with the flag forced on, so a row of a single section is also placed
    // before the curve.
    return { id, style, label, { Placement{ section, bounds }, Placement{} }, 1, true };
}

// Curve display modes, as CurveDisplay numbers them.
constexpr int amplitudeEnvelope = 0, filterEnvelope = 1, velocityCutoff = 2, lfoCycle = 3, reverbDecay = 4,
              saturationTransfer = 5;

//==============================================================================
// AMP / VOICE
constexpr std::array ampVoiceRows{
    row ("envelopeDecayKneeEnabled", toggle, "Decay knee", 0, { 764, 350, 202, 30 }),
    rowBeforeCurve ("masterGainDb", knob, "Preset level", 0, { 48, 342, 128, 102 }),
    rowBeforeCurve ("polyphony", readout, "Polyphony", 0, { 28, 453, 174, 51 }),
    row ("attackMs", knob, "Attack", 0, { 236, 466, 104, 98 }),
    row ("decayMs", knob, "Decay", 0, { 356, 466, 104, 98 }),
    row ("sustain", knob, "Sustain", 0, { 476, 466, 104, 98 }),
    row ("releaseMs", knob, "Release", 0, { 596, 466, 104, 98 }),
    row ("ampAttackCurvature", fader, "Attack curve", 0, { 236, 572, 144, 54 }),
    row ("ampDecayCurvature", fader, "Decay curve", 0, { 404, 572, 144, 54 }),
    row ("ampReleaseCurvature", fader, "Release curve", 0, { 572, 572, 144, 54 }),
    row ("envelopeReleaseTiming", choice, "Release timing", 0, { 764, 571, 202, 51 }),
    row ("envelopeDecayKneeRatio", fader, "Decay knee", 0, { 764, 385, 202, 54 }),
    row ("envelopeDecayKneeLevel", fader, "Knee level", 0, { 764, 442, 202, 54 }),
    row ("ampKneeCurvature", fader, "Knee curve", 0, { 764, 499, 202, 54 }),
    rowBeforeCurve ("velocityExponent", readout, "Velocity exponent", 0, { 28, 571, 174, 51 }),
    row ("envelopeTimeVelocityPercent", readout, "Velocity time", 1, { 34, 502, 300, 51 }),
    rowBeforeCurve ("envelopeQuantizationLevels", readout, "Volume steps", 0, { 28, 512, 174, 51 }),
    row ("envelopeReleaseMinimumLevel", readout, "Release floor", 1, { 34, 571, 300, 51 }),
    row ("retriggerCutoffEnabled", toggle, "Repeated-note cutoff", 1, { 492, 354, 458, 30 }),
    row ("retriggerCutoffMs", readout, "Cutoff time", 1, { 502, 430, 178, 51 }),
    row ("triggerDelayMs", readout, "Trigger delay", 1, { 34, 430, 300, 51 }),
    row ("earlyCutoffEnabled", toggle, "Early cutoff", 1, { 492, 510, 220, 30 }),
    row ("earlyCutoffMs", readout, "Advance time", 1, { 745, 509, 216, 51 }),
};

// Position is the section number: rows with section 0 appear under the first name, those with
// section 1 under the second. Reordering the names without renumbering the tables would put
// controls under the wrong tab.
constexpr std::array<const char*, 2> ampVoiceSections{ "Envelope / Dynamics", "Voice / Trigger" };

// The curve spans design y 343 to 460 and so ends 6 units above the knobs at 466. Section 1 has no
// curve, and its area goes to rows instead.
constexpr std::array ampVoiceCurves{
    CurveSetup{ 0, amplitudeEnvelope, 480, { 236, 343, 480, 117 } },
    CurveSetup{ 1, hiddenCurve, 0, {} },
};

// The title is listed twice because a caption belongs to one section. The flag picks the brighter
// heading colour.
constexpr std::array ampVoiceCaptions{
    PaintedCaption{ 0, "Amplitude", true, 30, 306, 18 },
    PaintedCaption{ 1, "Amplitude", true, 30, 306, 18 },
    PaintedCaption{ 1, "Note behavior", true, 34, 366, 20 },
    PaintedCaption{ 1, "Control how each new note starts.", false, 34, 393, 13 },
};

// In section 0 the line falls between the left column, which ends at 202, and the curve, which
// starts at 236.
constexpr std::array ampVoiceDividers{ Divider{ 0, 218 }, Divider{ 1, 461 } };

//==============================================================================
// FILTER
constexpr std::array filterRows{
    row ("filterEnabled", toggle, "Filter", all, { 28, 291, 170, 30 }),
    row ("filterType", choice, "", all, { 28, 461, 174, 31 }),
    row ("filterMinimumCutoffHz", fader, "Minimum cutoff", 0, { 236, 504, 480, 54 }),
    row ("filterMaximumCutoffHz", fader, "Maximum cutoff", 0, { 236, 566, 480, 54 }),
    row ("filterQ", knob, "Resonance", all, { 48, 342, 128, 102 }),
    row ("filterEnvelopeDecayKneeEnabled", toggle, "Decay knee", 1, { 764, 350, 202, 30 }),
    row ("filterEnvelopeEnabled", toggle, "Filter envelope", all, { 28, 520, 174, 30 }),
    row ("filterVelocityMode", choice, "Velocity response", 0, { 764, 376, 202, 51 }),
    row ("filterEnvelopeAttackMs", knob, "Attack", 1, { 236, 466, 104, 98 }),
    row ("filterEnvelopeDecayMs", knob, "Decay", 1, { 356, 466, 104, 98 }),
    row ("filterEnvelopeSustain", knob, "Sustain", 1, { 476, 466, 104, 98 }),
    row ("filterEnvelopeReleaseMs", knob, "Release", 1, { 596, 466, 104, 98 }),
    row ("filterAttackCurvature", fader, "Attack curve", 1, { 236, 572, 144, 54 }),
    row ("filterDecayCurvature", fader, "Decay curve", 1, { 404, 572, 144, 54 }),
    row ("filterReleaseCurvature", fader, "Release curve", 1, { 572, 572, 144, 54 }),
    row ("filterEnvelopeDecayKneeRatio", fader, "Decay knee", 1, { 764, 385, 202, 54 }),
    row ("filterEnvelopeDecayKneeLevel", fader, "Knee level", 1, { 764, 442, 202, 54 }),
    row ("filterEnvelopeReleaseMinimumLevel", fader, "Release floor", 1, { 764, 499, 202, 54 }),
    row ("filterEnvelopeTimeVelocityPercent", readout, "Velocity time", 1, { 764, 571, 202, 51 }),
    RowSpec{ "filterKeyTrackingPercent",
             readout,
             "Key tracking",
             { Placement{ 0, { 764, 460, 202, 51 } }, Placement{ 1, { 28, 571, 174, 51 } } },
             2 },
    row ("filterKeyTrackingRootNote", readout, "Reference key", 0, { 764, 548, 202, 51 }),
};

// Rows marked all show under both names. Key tracking has two placements instead, so one control
// moves from (764, 460) in section 0 to (28, 571) in section 1.
constexpr std::array<const char*, 2> filterSections{ "Response / Velocity", "Envelope" };

// The taller curve ends at 487, above the cutoff faders that start at 504. The envelope curve ends
// at 460 to leave room for the knobs at 466.
constexpr std::array filterCurves{
    CurveSetup{ 0, velocityCutoff, 480, { 236, 343, 480, 144 } },
    CurveSetup{ 1, filterEnvelope, 480, { 236, 343, 480, 117 } },
};

constexpr std::array filterDividers{ Divider{ 0, 218 }, Divider{ 0, 740 }, Divider{ 1, 218 } };

//==============================================================================
// LFO
constexpr std::array lfoRows{
    row ("lfoEnabled", toggle, "LFO", all, { 20, 291, 95, 30 }),
    row ("lfoWaveform", choice, "", all, { 121, 291, 156, 31 }),
    row ("lfoPmdCents", knob, "Pitch depth", all, { 594, 348, 162, 129 }),
    row ("lfoAmd", knob, "Amplitude depth", all, { 789, 348, 162, 129 }),
    row ("lfoRateHz", readout, "Speed", all, { 36, 523, 174, 51 }),
    row ("lfoDelayMs", readout, "Delay", all, { 291, 523, 200, 51 }),
    row ("lfoPitchQuantizationCents", readout, "Pitch quantization", all, { 632, 523, 294, 51 }),
};

// This page has no section names, so its selected section stays 0 and this single entry is always
// the one used.
constexpr std::array lfoCurves{ CurveSetup{ 0, lfoCycle, 530, { 30, 343, 530, 155 } } };

constexpr std::array lfoDividers{ Divider{ 0, 595 } };

//==============================================================================
// FX / OUTPUT
constexpr std::array fxOutputRows{
    row ("reverbEnabled", toggle, "Reverb", 0, { 26, 343, 170, 30 }),
    row ("reverbDryWet", knob, "Dry / Wet", 0, { 415, 353, 162, 129 }),
    row ("reverbRoomSize", knob, "Room size", 0, { 595, 353, 162, 129 }),
    row ("reverbDamping", knob, "Damping", 0, { 775, 353, 162, 129 }),
    row ("reverbWidth", readout, "Stereo width", 0, { 457, 515, 216, 51 }),
    row ("reverbFreeze", toggle, "Freeze", 0, { 760, 535, 180, 30 }),
    row ("preDacGain", readout, "Pre-DAC Volume", 1, { 34, 541, 269, 51 }),
    row ("sampleBitDepth", readout, "Bit depth", 1, { 34, 402, 122, 51 }),
    row ("sampleInterpolationMode", choice, "Source transition", 1, { 34, 478, 269, 51 }),
    row ("sampleFirOrder", readout, "FIR order", 1, { 181, 402, 122, 51 }),
    row ("reducerEnabled", toggle, "DAC degradation", 1, { 369, 367, 270, 27 }),
    row ("reducerSampleRateHz", readout, "Output rate", 1, { 369, 419, 129, 51 }),
    row ("reducerBitDepth", readout, "Bit depth", 1, { 523, 419, 111, 51 }),
    row ("reducerMode", choice, "Output transition", 1, { 369, 489, 265, 51 }),
    row ("dacFilteredHold", toggle, "Filtered hold", 1, { 369, 552, 265, 27 }),
    row ("reducerPostFilterEnabled", toggle, "Nyquist filter", 1, { 689, 476, 272, 30 }),
    row ("reducerPostFilterCutoffPercent", readout, "Start above Nyquist", 1, { 689, 541, 121, 51 }),
    row ("reducerPostFilterSlope", choice, "Slope", 1, { 837, 541, 124, 51 }),
    row ("dacAnalogCutoffHz", readout, "Output low-pass", 1, { 689, 402, 121, 51 }),
    row ("dacHeadroomDb", readout, "Overload ceiling", 1, { 837, 402, 124, 51 }),
    row ("saturationEnabled", toggle, "Saturation", 2, { 27, 343, 235, 30 }),
    row ("saturationDriveDb", knob, "Drive", 2, { 454, 372, 162, 129 }),
    row ("saturationMix", knob, "Mix", 2, { 632, 372, 162, 129 }),
    row ("saturationOutputDb", knob, "Output", 2, { 809, 372, 162, 129 }),
    row ("outputLimiterEnabled", toggle, "Output limiter", 2, { 27, 590, 260, 30 }),
    row ("outputLimiterThresholdDb", knob, "Limiter threshold", 2, { 654, 510, 128, 114 }),
};

// Three tabs share 940 units, about 313.3 each, so they start near 30, 343 and 657.
constexpr std::array<const char*, 3> fxOutputSections{ "Reverb", "Source / DAC", "Saturation / Output" };

// The middle section shows no curve. In the others the curve ends before the first knob: 31 + 348
// = 379 against 415, and 34 + 380 = 414 against 454.
constexpr std::array fxOutputCurves{
    CurveSetup{ 0, reverbDecay, 348, { 31, 410, 348, 164 } },
    CurveSetup{ 1, hiddenCurve, 0, {} },
    CurveSetup{ 2, saturationTransfer, 380, { 34, 394, 380, 180 } },
};

constexpr std::array fxOutputCaptions{
    PaintedCaption{ 0, "Before the speaker", false, 36, 386, 13 },
    PaintedCaption{ 0, "DAC -> Reverb -> Speaker IR -> Saturation", false, 35, 603, 12 },
    PaintedCaption{ 1, "Source sample", true, 34, 353, 18 },
    PaintedCaption{ 1, "DAC clock", true, 369, 353, 18 },
    PaintedCaption{ 1, "DAC output stage", true, 689, 353, 18 },
};

// These lines fall in the gaps of section 1: between 303 and 369, and between 639 and 689.
constexpr std::array fxOutputDividers{ Divider{ 1, 337 }, Divider{ 1, 659 } };

//==============================================================================
constexpr std::array<EnablementRule, 7> rules{ {
    { "envelopeDecayKneeRatio", "envelopeDecayKneeEnabled", 0.5f, true, true },
    { "envelopeDecayKneeLevel", "envelopeDecayKneeEnabled", 0.5f, true, true },
    { "ampKneeCurvature", "envelopeDecayKneeEnabled", 0.5f, true, true },
    { "filterEnvelopeDecayKneeRatio", "filterEnvelopeDecayKneeEnabled", 0.5f, true, true },
    { "filterEnvelopeDecayKneeLevel", "filterEnvelopeDecayKneeEnabled", 0.5f, true, true },
    { "ampReleaseCurvature", "envelopeReleaseTiming", 1.5f, false, true },
    { "dacFilteredHold", "reducerMode", 0.5f, false, false },
} };

// Indexed by layout variant minus 1. The number after the sections says where ParameterPage adds
// the section captions: the row count means after all rows, 24 means before the row at index 24 of
// 26. The last two numbers are the tab strip's left edge and width, which add up to 970. The LFO
// page creates no tabs, so its pair has no effect.
const std::array<PageContents, 4> pages{ {
    { 1,
      ampVoiceRows,
      ampVoiceSections,
      (int) ampVoiceRows.size(),
      ampVoiceCurves,
      ampVoiceCaptions,
      ampVoiceDividers,
      222,
      748 },
    { 2, filterRows, filterSections, (int) filterRows.size(), filterCurves, {}, filterDividers, 222, 748 },
    { 3, lfoRows, {}, (int) lfoRows.size(), lfoCurves, {}, lfoDividers, 30, 940 },
    { 4, fxOutputRows, fxOutputSections, 24, fxOutputCurves, fxOutputCaptions, fxOutputDividers, 30, 940 },
} };
} // namespace

const PageContents& contentsOf (int layoutVariant)
{
    // Clamps instead of failing: 0 gives the first page, 3 the third and 9 the fourth.
    return pages[(std::size_t) (layoutVariant < 1 ? 0 : layoutVariant > 4 ? 3 : layoutVariant - 1)];
}

// For example, envelopeDecayKneeRatio is enabled while envelopeDecayKneeEnabled is at least 0.5,
// and dacFilteredHold while reducerMode is below 0.5, without fading when disabled. ParameterPage
// keeps pointers to single rules, which the static array allows.
std::span<const EnablementRule> enablementRules() { return rules; }
} // namespace zep::pagecontents
