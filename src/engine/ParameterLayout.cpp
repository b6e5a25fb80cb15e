/*
 * Builds the complete set of automatable parameters, with the identifier, name, range, unit and
 * default that the host and the value tree state see. Small factories wrap the float parameters so
 * that they share one text format, while choices, switches and whole numbers are constructed in
 * place. One builder function adds them to a layout in a fixed order and returns it by value for
 * the value tree state to take over. Nothing here keeps state between calls. Identifiers, ranges,
 * skews and choice orders act as a contract with saved sessions and automation, so changing one
 * alters how stored values are read back.
 */
#include "engine/ParameterLayout.h"

#include "engine/OutputSampleRateParameter.h"
#include "engine/ParameterIds.h"
#include "engine/ToggleParameter.h"
#include "engine/WholeNumberParameter.h"

namespace zep
{
namespace
{
// Gives float parameters a fixed two-decimal text without the unit, which travels separately as
// the label. The maximum length that JUCE passes is ignored. A parameter with a finer step loses
// its third decimal in the text: 0.123 reads "0.12".
juce::String twoDecimalText (float value, int) { return juce::String (value, 2); }

// Does the same as makeFloat but creates the value tree state's own Parameter class, a subclass of
// AudioParameterFloat. Only the three master tuning values are built this way. The arguments are
// in the same order in both factories, so a call can be mistaken for the other kind without a
// compile error.
std::unique_ptr<juce::AudioProcessorValueTreeState::Parameter> makeTuningFloat (const juce::String& parameterId,
                                                                                const juce::String& displayName,
                                                                                juce::NormalisableRange<float> range,
                                                                                const juce::String& label,
                                                                                float defaultValue)
{
    return std::make_unique<juce::AudioProcessorValueTreeState::Parameter> (
        juce::ParameterID{ parameterId, 1 },
        displayName,
        range,
        defaultValue,
        juce::AudioProcessorValueTreeStateParameterAttributes().withLabel (label).withStringFromValueFunction (
            twoDecimalText));
}
} // namespace

// Builds a plain float parameter and hands ownership to the caller, who passes it on to the
// layout. The 1 in the ParameterID is JUCE's version hint, which matters for Audio Unit hosts. The
// default is given in real units and has to lie inside the range; JUCE derives the normalised
// default from it.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& parameterId,
                                                      const juce::String& displayName,
                                                      juce::NormalisableRange<float> range,
                                                      const juce::String& label,
                                                      float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{ parameterId, 1 },
        displayName,
        range,
        defaultValue,
        juce::AudioParameterFloatAttributes().withLabel (label).withStringFromValueFunction (twoDecimalText));
}

// Builds a two-segment decibel scale from a pair of functions that must stay exact inverses.
// Position 0 is -60 dB, 0.425 is -30 dB, 0.85 is 0 dB and 1 is +6 dB. The functions ignore the
// start and end they receive, so the limits are baked into the slopes: 70.588234 is 60 / 0.85, 40
// is 6 / 0.15, and 0.014166667 and 0.025 are their reciprocals. Moving either end or the unity
// point means recalculating all four. At 0 dB both branches give 0.85, so the scale has no jump.
juce::NormalisableRange<float> createMasterOutputRange()
{
    // Unity gain sits at 0.85 so that most of the travel is spent below 0 dB.
    juce::NormalisableRange<float> range (
        -60.0f,
        6.0f,
        [] (float, float, float normalised)
        { return normalised > 0.85f ? (normalised - 0.85f) * 40.0f : 70.588234f * normalised - 60.0f; },
        [] (float, float, float decibels)
        { return decibels > 0.0f ? 0.025f * decibels + 0.85f : (decibels + 60.0f) * 0.014166667f; });

    // Without a snapping function of its own the range snaps to this interval.
    range.interval = 0.01f;
    // With the interval set, 0.004 dB snaps to 0 and 0.006 dB to 0.01.
    return range;
}

// Creates each parameter once and moves it into the layout. The order of the add calls becomes the
// order in which the processor enumerates its parameters, so inserting one in the middle shifts
// the index of those after it. Related parameters are therefore not always next to each other: the
// curvature, knee and cutoff limit values for the envelopes and filter come near the end.
// Identifiers must be unique within the layout.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // In the ranges below the third argument is the step, where 0 means continuous, and the fourth
    // is the skew, where 1 means linear. A skew under 1 gives the low end more travel. Here the
    // default of -6 dB sits at 30 / 48, or 0.625 of the travel.
    layout.add (makeFloat (ParameterIds::masterGainDb,
                           "Preset Output Trim",
                           juce::NormalisableRange<float> (-36.0f, 12.0f, 0.0f, 1.0f),
                           "dB",
                           -6.0f));
    // The upper limit is a shared constant, so the default of 24 has to stay at or below it.
    layout.add (
        std::make_unique<WholeNumberParameter> (ParameterIds::polyphony, "Max Polyphony", 1, maximumPolyphony, 24));
    // The strings are listed in the order of StandardPitchInputMode, because the choice index is
    // what gets cast to that enumeration. Reordering them would change the meaning of the index
    // without any compile error.
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParameterIds::standardPitchInputMode, 1 },
                                                      "Tuning Mode",
                                                      juce::StringArray{ "Cents", "A4 Hz", "Crystal kHz" },
                                                      0));
    // The three tuning values cover the same span in different units, one octave either side of
    // the default: 1200 cents up or down, 220 to 880 around 440, and 16000 to 64000 around 32000.
    // They are separate parameters, and changing one does not update the others here.
    layout.add (makeTuningFloat (ParameterIds::standardPitchCents,
                                 "Master Tune (Cents)",
                                 juce::NormalisableRange<float> (-1200.0f, 1200.0f, 1.0f, 1.0f),
                                 "cent",
                                 0.0f));
    layout.add (makeTuningFloat (ParameterIds::standardPitchA4Hz,
                                 "Master Tune (A4 Hz)",
                                 juce::NormalisableRange<float> (220.0f, 880.0f, 0.01f, 1.0f),
                                 "Hz",
                                 440.0f));
    // The step of 0.001 is finer than the two-decimal text, so neighbouring values can read the
    // same.
    layout.add (makeTuningFloat (ParameterIds::standardPitchCrystalKHz,
                                 "Master Tune (Crystal kHz)",
                                 juce::NormalisableRange<float> (16000.0f, 64000.0f, 0.001f, 1.0f),
                                 "kHz",
                                 32000.0f));
    // The skew is chosen by its midpoint: JUCE computes start + span * position^(1 / skew), so 0.5
    // gives 0.1 + 4999.9 * 0.5^6.647, about 50 ms. A linear range would put 2500 ms there. The
    // range starts at 0.1, so an attack of exactly zero cannot be set.
    layout.add (makeFloat (ParameterIds::attackMs,
                           "Amp Attack",
                           juce::NormalisableRange<float> (0.1f, 5000.0f, 0.0f, 0.15045026f),
                           "ms",
                           5.0f));
    // This skew puts 500 ms at the middle of the travel, since 0.5^5.322 is 1 / 40 of 20000. The
    // filter envelope times further down reuse the same range and skew.
    layout.add (makeFloat (ParameterIds::decayMs,
                           "Amp Decay",
                           juce::NormalisableRange<float> (0.0f, 20000.0f, 0.0f, 0.18790182f),
                           "ms",
                           120.0f));
    layout.add (makeFloat (
        ParameterIds::sustain, "Amp Sustain", juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f), "", 0.8f));
    // The midpoint is again 500 ms, but the span is shorter and starts at 1, so the skew differs
    // from the decay's. The skew depends on both ends, and changing a limit alone would move the
    // midpoint.
    layout.add (makeFloat (ParameterIds::releaseMs,
                           "Amp Release",
                           juce::NormalisableRange<float> (1.0f, 10000.0f, 0.0f, 0.23123141f),
                           "ms",
                           250.0f));
    // The attack, decay and release curves share the order of EnvelopeCurve, with index 1,
    // Exponential, as the default. Each stage has its own parameter, so the curves can be mixed.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParameterIds::envelopeCurve, 1 },
                                                              "Amp Attack Curve",
                                                              juce::StringArray{ "Linear", "Exponential" },
                                                              1));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParameterIds::envelopeDecayCurve, 1 },
                                                              "Amp Decay Curve",
                                                              juce::StringArray{ "Linear", "Exponential" },
                                                              1));
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParameterIds::envelopeReleaseCurve, 1 },
                                                      "Amp Release Curve",
                                                      juce::StringArray{ "Linear", "Exponential" },
                                                      1));
    layout.add (makeFloat (ParameterIds::envelopeReleaseMinimumLevel,
                           "Amp Release Floor",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f),
                           "",
                           0.0f));
    // The lowest value, 0, is also the default, and the upper limit comes from a shared constant
    // instead of a literal.
    layout.add (std::make_unique<WholeNumberParameter> (
        ParameterIds::envelopeQuantizationLevels, "Amp Envelope Steps", 0, maximumEnvelopeQuantizationLevels, 0));
    // The switch is separate from the time below it, so turning it off keeps the time that was
    // set.
    layout.add (
        std::make_unique<ToggleParameter> (ParameterIds::retriggerCutoffEnabled, "Retrigger Cutoff Enable", false));
    // The stronger skew puts 100 ms at the middle of a 20-second range, since 0.5^7.644 is 1 /
    // 200. The note delay uses the same mapping.
    layout.add (makeFloat (ParameterIds::retriggerCutoffMs,
                           "Retrigger Cutoff Time",
                           juce::NormalisableRange<float> (0.0f, 20000.0f, 0.0f, 0.13082401f),
                           "ms",
                           0.0f));
    layout.add (makeFloat (ParameterIds::triggerDelayMs,
                           "Note Delay",
                           juce::NormalisableRange<float> (0.0f, 20000.0f, 0.0f, 0.13082401f),
                           "ms",
                           0.0f));
    layout.add (std::make_unique<ToggleParameter> (ParameterIds::lfoEnabled, "LFO Enable", true));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID{ ParameterIds::lfoWaveform, 1 }, "LFO Waveform", juce::StringArray{ "Sine", "Triangle" }, 0));
    // A whole number of cents from 0 to 1200, which is one octave; the last argument is the unit
    // label.
    layout.add (std::make_unique<WholeNumberParameter> (
        ParameterIds::lfoPitchQuantizationCents, "LFO Pitch Quantization", 0, 1200, 0, "cent"));
    // The skew places the default of 5 Hz at the middle of the travel: 0.01 + 29.99 / 6.01 is
    // about 5.
    layout.add (makeFloat (ParameterIds::lfoRateHz,
                           "LFO Rate",
                           juce::NormalisableRange<float> (0.01f, 30.0f, 0.0f, 0.38649288f),
                           "Hz",
                           5.0f));
    // Unlike the envelope times, this one is linear, so the middle of the travel is 5000 ms.
    layout.add (makeFloat (ParameterIds::lfoDelayMs,
                           "LFO Delay",
                           juce::NormalisableRange<float> (0.0f, 10000.0f, 0.0f, 1.0f),
                           "ms",
                           0.0f));
    layout.add (makeFloat (ParameterIds::lfoPmdCents,
                           "LFO Pitch Depth",
                           juce::NormalisableRange<float> (0.0f, 2400.0f, 0.0f, 1.0f),
                           "cent",
                           0.0f));
    layout.add (makeFloat (ParameterIds::lfoAmd,
                           "LFO Amplitude Depth",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
                           "depth",
                           0.0f));
    layout.add (std::make_unique<ToggleParameter> (ParameterIds::filterEnabled, "Filter Enable", true));
    // The index is the stored value, so Bypass has to stay first and Low-Pass, the default,
    // second. Choices are spread evenly over 0 to 1: with four entries the indices sit at 0, 1/3,
    // 2/3 and 1, and adding a fifth would move existing automation to other entries.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID{ ParameterIds::filterType, 1 },
        "Filter Type",
        juce::StringArray{ "Bypass", "Low-Pass", "High-Pass", "Band-Pass" },
        1));
    // The middle of the travel is about 2000 Hz, from 40 + 49960 / 25.5. The default of 9000 Hz
    // lies at roughly 0.69.
    layout.add (makeFloat (ParameterIds::filterCutoffHz,
                           "Filter Envelope Reference",
                           juce::NormalisableRange<float> (40.0f, 50000.0f, 0.0f, 0.21404807f),
                           "Hz",
                           9000.0f));
    layout.add (makeFloat (ParameterIds::filterVelocityMinimumPercent,
                           "Legacy Filter Velocity Minimum",
                           juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f, 1.0f),
                           "%",
                           100.0f));
    // Exponential is index 2 in this list, whereas it is index 1 in the envelope curve lists, so
    // the indices cannot be shared between them.
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParameterIds::filterVelocityMode, 1 },
                                                      "Filter Velocity Curve",
                                                      juce::StringArray{ "Linear", "Logarithmic", "Exponential" },
                                                      0));
    // The middle of the travel is about 0.8, close to the default of 0.7, which leaves fine
    // control at low resonance and compresses the values up to 12.
    layout.add (makeFloat (ParameterIds::filterQ,
                           "Filter Resonance",
                           juce::NormalisableRange<float> (0.2f, 12.0f, 0.0f, 0.23268364f),
                           "",
                           0.7f));
    layout.add (
        std::make_unique<ToggleParameter> (ParameterIds::filterEnvelopeEnabled, "Filter Envelope Enable", false));
    // The filter envelope times all start at 0, unlike the amp attack and release, so code that
    // reads them has to accept a zero duration.
    layout.add (makeFloat (ParameterIds::filterEnvelopeAttackMs,
                           "Filter Attack",
                           juce::NormalisableRange<float> (0.0f, 20000.0f, 0.0f, 0.18790182f),
                           "ms",
                           5.0f));
    layout.add (makeFloat (ParameterIds::filterEnvelopeDecayMs,
                           "Filter Decay",
                           juce::NormalisableRange<float> (0.0f, 20000.0f, 0.0f, 0.18790182f),
                           "ms",
                           120.0f));
    layout.add (makeFloat (ParameterIds::filterEnvelopeSustain,
                           "Filter Sustain",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f),
                           "",
                           0.0f));
    layout.add (makeFloat (ParameterIds::filterEnvelopeReleaseMs,
                           "Filter Release",
                           juce::NormalisableRange<float> (0.0f, 20000.0f, 0.0f, 0.18790182f),
                           "ms",
                           250.0f));
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParameterIds::filterEnvelopeCurve, 1 },
                                                              "Filter Attack Curve",
                                                              juce::StringArray{ "Linear", "Exponential" },
                                                              1));
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParameterIds::filterEnvelopeDecayCurve, 1 },
                                                      "Filter Decay Curve",
                                                      juce::StringArray{ "Linear", "Exponential" },
                                                      1));
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParameterIds::filterEnvelopeReleaseCurve, 1 },
                                                      "Filter Release Curve",
                                                      juce::StringArray{ "Linear", "Exponential" },
                                                      1));
    // Listed in the order of VelocityCurve. With five entries Hard, index 2, sits at 0.5; a sixth
    // entry would move it to 0.4 and change how stored normalised values are read.
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParameterIds::velocityCurve, 1 },
                                                      "Velocity Curve",
                                                      juce::StringArray{ "Linear", "Soft", "Hard", "Fixed", "Power" },
                                                      0));
    layout.add (makeFloat (ParameterIds::velocitySensitivity,
                           "Velocity Sensitivity",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f),
                           "",
                           0.75f));
    layout.add (std::make_unique<ToggleParameter> (ParameterIds::reverbEnabled, "Reverb Enable", false));
    layout.add (makeFloat (
        ParameterIds::reverbDryWet, "Reverb Mix", juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f), "", 0.25f));
    layout.add (makeFloat (ParameterIds::reverbRoomSize,
                           "Reverb Room Size",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f),
                           "",
                           0.5f));
    layout.add (makeFloat (ParameterIds::reverbDamping,
                           "Reverb Damping",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f),
                           "",
                           0.5f));
    layout.add (makeFloat (
        ParameterIds::reverbWidth, "Reverb Width", juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f), "", 1.0f));
    layout.add (std::make_unique<ToggleParameter> (ParameterIds::reverbFreeze, "Reverb Freeze", false));
    // Near and far take the same range of 16 indices, 0 to 15, and both default to 0.
    layout.add (std::make_unique<WholeNumberParameter> (ParameterIds::irIndex, "Speaker Near IR", 0, 15, 0));
    layout.add (std::make_unique<WholeNumberParameter> (ParameterIds::farIrIndex, "Speaker Far IR", 0, 15, 0));
    layout.add (makeFloat (ParameterIds::irDistanceMix,
                           "Speaker Distance",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f),
                           "",
                           0.0f));
    layout.add (makeFloat (
        ParameterIds::irWet, "Speaker Mix", juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f), "", 0.35f));
    layout.add (std::make_unique<ToggleParameter> (ParameterIds::irEnabled, "Speaker Enable", true));
    // The range ends at 16 bits, which is also the default, while the DAC depth further down
    // shares the limits but defaults to 10.
    layout.add (
        std::make_unique<WholeNumberParameter> (ParameterIds::sampleBitDepth, "Sample Bit Depth", 4, 16, 16, "bit"));
    // Listed in the order of InterpolationMode, using all four of its values, with linearFir as
    // the default.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID{ ParameterIds::sampleInterpolationMode, 1 },
        "Sample Interpolation",
        juce::StringArray{ "Zero-Order Hold", "Linear / FIR", "Band-Limited", "Hold + One-Pole" },
        1));
    layout.add (
        std::make_unique<WholeNumberParameter> (ParameterIds::sampleFirOrder, "Sample FIR Order", 0, 32, 0, "order"));
    layout.add (std::make_unique<ToggleParameter> (ParameterIds::reducerEnabled, "DAC Enable", true));
    // Takes only an identifier, because this class supplies its own name, limits, default and text
    // conversion. The control panel also recognises it by type, so a plain integer parameter would
    // not be a full replacement.
    layout.add (std::make_unique<OutputSampleRateParameter> (ParameterIds::reducerSampleRateHz));
    layout.add (std::make_unique<WholeNumberParameter> (ParameterIds::reducerBitDepth, "DAC Bit Depth", 4, 16, 10));
    // Offers only the first three values of InterpolationMode. The indices still match the
    // enumeration, because the omitted holdOnePole is its last value.
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParameterIds::reducerMode, 1 },
                                                      "DAC Interpolation",
                                                      juce::StringArray{ "Zero-Order Hold", "Linear", "Band-Limited" },
                                                      0));
    layout.add (
        std::make_unique<ToggleParameter> (ParameterIds::reducerPostFilterEnabled, "DAC Low-Pass Enable", false));
    // The default of 100 is also the minimum, so the cutoff can only be raised from there, up to
    // 400 percent in steps of 1.
    layout.add (makeFloat (ParameterIds::reducerPostFilterCutoffPercent,
                           "DAC Low-Pass Cutoff",
                           juce::NormalisableRange<float> (100.0f, 400.0f, 1.0f, 1.0f),
                           "%",
                           100.0f));
    // Listed in the order of ReconstructionFilterSlope, so the default index 1 is db12.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID{ ParameterIds::reducerPostFilterSlope, 1 },
        "DAC Low-Pass Slope",
        juce::StringArray{ "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct" },
        1));
    layout.add (std::make_unique<ToggleParameter> (ParameterIds::saturationEnabled, "Saturation Enable", true));
    layout.add (makeFloat (ParameterIds::saturationDriveDb,
                           "Saturation Drive",
                           juce::NormalisableRange<float> (0.0f, 30.0f, 0.0f, 1.0f),
                           "dB",
                           6.0f));
    layout.add (makeFloat (ParameterIds::saturationMix,
                           "Saturation Mix",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f),
                           "",
                           0.5f));
    // The range is uneven around zero: 0 dB sits at 24 / 30, or 0.8 of the travel, and the default
    // of -3 dB at 0.7.
    layout.add (makeFloat (ParameterIds::saturationOutputDb,
                           "Saturation Output",
                           juce::NormalisableRange<float> (-24.0f, 6.0f, 0.0f, 1.0f),
                           "dB",
                           -3.0f));
    // One amp curvature value, separate from the attack, decay, release and knee curvatures added
    // later. All of them use the range 0 to 20 in steps of 0.01, and the layout does not link
    // them.
    layout.add (makeFloat (ParameterIds::envelopeCurvature,
                           "Amp Envelope Curvature",
                           juce::NormalisableRange<float> (0.0f, 20.0f, 0.01f, 1.0f),
                           "",
                           5.0f));
    layout.add (makeFloat (ParameterIds::filterEnvelopeCurvature,
                           "Filter Envelope Curvature",
                           juce::NormalisableRange<float> (0.0f, 20.0f, 0.01f, 1.0f),
                           "",
                           5.0f));
    layout.add (std::make_unique<ToggleParameter> (ParameterIds::earlyCutoffEnabled, "Early Cutoff Enable", false));
    layout.add (makeFloat (ParameterIds::earlyCutoffMs,
                           "Early Cutoff Time",
                           juce::NormalisableRange<float> (0.0f, 1000.0f, 0.1f, 1.0f),
                           "ms",
                           0.0f));
    // As an ordinary member of the layout, this switch is stored and restored with the sound
    // parameters.
    layout.add (std::make_unique<ToggleParameter> (ParameterIds::aboutSecretEnabled, "About Toggle", false));
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParameterIds::envelopeReleaseTiming, 1 },
                                                      "Amp Release Timing",
                                                      juce::StringArray{ "Fixed time", "Fixed rate", "Envelope rate" },
                                                      0));
    // The step is 10 Hz, so a typed 1234 snaps to 1230. The default is the lower end of the range.
    layout.add (makeFloat (ParameterIds::dacAnalogCutoffHz,
                           "DAC Output Low-Pass",
                           juce::NormalisableRange<float> (0.0f, 30000.0f, 10.0f, 1.0f),
                           "Hz",
                           0.0f));
    // The range stops at 0 dB, which is also the default, so this value can be zero or negative
    // but not positive.
    layout.add (makeFloat (ParameterIds::dacHeadroomDb,
                           "DAC Headroom",
                           juce::NormalisableRange<float> (-24.0f, 0.0f, 0.1f, 1.0f),
                           "dB",
                           0.0f));
    layout.add (std::make_unique<ToggleParameter> (ParameterIds::dacFilteredHold, "DAC Filtered Hold", false));
    // A linear factor with no unit, not decibels. The step of 0.001 is finer than its two-decimal
    // text.
    layout.add (makeFloat (ParameterIds::preDacGain,
                           "Pre-DAC Volume",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f, 1.0f),
                           "",
                           1.0f));
    // The only parameter with the two-segment range, so its default of 0 dB sits at 0.85 instead
    // of 60 / 66, about 0.91, where a linear range would put it.
    layout.add (makeFloat (ParameterIds::masterOutputDb, "Master Volume", createMasterOutputRange(), "dB", 0.0f));
    layout.add (std::make_unique<ToggleParameter> (ParameterIds::outputLimiterEnabled, "Output Limiter", true));
    // The lower limit of 0.1 keeps the exponent above zero.
    layout.add (makeFloat (ParameterIds::velocityExponent,
                           "Velocity Power",
                           juce::NormalisableRange<float> (0.1f, 5.0f, 0.0f, 1.0f),
                           "",
                           2.0f));
    // Symmetrical and linear, so the default of 0 is exactly at the middle. The label is empty,
    // which means the host shows the number without a percent sign.
    layout.add (makeFloat (ParameterIds::filterKeyTrackingPercent,
                           "Filter Key Tracking",
                           juce::NormalisableRange<float> (-200.0f, 200.0f, 0.0f, 1.0f),
                           "",
                           0.0f));
    // Covers the MIDI note numbers 0 to 127, with 60, middle C, as the default.
    layout.add (std::make_unique<WholeNumberParameter> (
        ParameterIds::filterKeyTrackingRootNote, "Filter Reference Key", 0, 127, 60));
    layout.add (makeFloat (ParameterIds::filterEnvelopeReleaseMinimumLevel,
                           "Filter Release Floor",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
                           "",
                           0.0f));
    // The position stops at 0.95, so some of the remaining span is always left after the knee. The
    // filter's knee position has the same limit.
    layout.add (makeFloat (ParameterIds::envelopeDecayKneeRatio,
                           "Amp Decay Knee Position",
                           juce::NormalisableRange<float> (0.0f, 0.95f, 0.0f, 1.0f),
                           "",
                           0.0f));
    layout.add (makeFloat (ParameterIds::envelopeDecayKneeLevel,
                           "Amp Decay Knee Level",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
                           "",
                           1.0f));
    layout.add (makeFloat (ParameterIds::filterEnvelopeDecayKneeRatio,
                           "Filter Decay Knee Position",
                           juce::NormalisableRange<float> (0.0f, 0.95f, 0.0f, 1.0f),
                           "",
                           0.0f));
    layout.add (makeFloat (ParameterIds::filterEnvelopeDecayKneeLevel,
                           "Filter Decay Knee Level",
                           juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
                           "",
                           1.0f));
    // The upper end is 99, not 100, so the range is slightly lopsided: the default of 0 sits at
    // 100 / 199, about 0.503, and a control placed at exactly 0.5 gives -0.5. The filter's
    // counterpart uses the same limits.
    layout.add (makeFloat (ParameterIds::envelopeTimeVelocityPercent,
                           "Amp Envelope Velocity Time",
                           juce::NormalisableRange<float> (-100.0f, 99.0f, 0.0f, 1.0f),
                           "",
                           0.0f));
    layout.add (makeFloat (ParameterIds::filterEnvelopeTimeVelocityPercent,
                           "Filter Envelope Velocity Time",
                           juce::NormalisableRange<float> (-100.0f, 99.0f, 0.0f, 1.0f),
                           "",
                           0.0f));
    // The knee curve defaults to Linear, index 0, whereas the amp attack, decay and release curves
    // default to Exponential.
    layout.add (
        std::make_unique<juce::AudioParameterChoice> (juce::ParameterID{ ParameterIds::envelopeDecayKneeCurve, 1 },
                                                      "Amp Decay Knee Curve",
                                                      juce::StringArray{ "Linear", "Exponential" },
                                                      0));
    layout.add (
        std::make_unique<ToggleParameter> (ParameterIds::envelopeDecayKneeEnabled, "Amp Decay Knee Enabled", true));
    layout.add (std::make_unique<ToggleParameter> (
        ParameterIds::filterEnvelopeDecayKneeEnabled, "Filter Decay Knee Enabled", true));
    // The skew of 0.25 puts 20 + 49980 / 16, about 3144 Hz, at the middle of the travel. The
    // minimum and maximum cutoffs have identical ranges and defaults but are independent
    // parameters, so a host can set the minimum above the maximum.
    layout.add (makeFloat (ParameterIds::filterMinimumCutoffHz,
                           "Filter Minimum Cutoff",
                           juce::NormalisableRange<float> (20.0f, 50000.0f, 0.01f, 0.25f),
                           "",
                           9000.0f));
    layout.add (makeFloat (ParameterIds::filterMaximumCutoffHz,
                           "Filter Maximum Cutoff",
                           juce::NormalisableRange<float> (20.0f, 50000.0f, 0.01f, 0.25f),
                           "",
                           9000.0f));
    // The range begins at 0.001 instead of 0, so the reference cannot be zero. At that end the
    // two-decimal text reads "0.00", although the value is still positive.
    layout.add (makeFloat (ParameterIds::filterEnvelopeDepthReference,
                           "Filter Zone Depth Reference",
                           juce::NormalisableRange<float> (0.001f, 64.0f, 0.0f, 1.0f),
                           "",
                           1.0f));
    // The per-stage curvatures repeat the range and the default of 5 of the shared amp and filter
    // values; the knee is the exception.
    layout.add (makeFloat (ParameterIds::ampAttackCurvature,
                           "Amp Attack Curvature",
                           juce::NormalisableRange<float> (0.0f, 20.0f, 0.01f, 1.0f),
                           "",
                           5.0f));
    layout.add (makeFloat (ParameterIds::ampDecayCurvature,
                           "Amp Decay Curvature",
                           juce::NormalisableRange<float> (0.0f, 20.0f, 0.01f, 1.0f),
                           "",
                           5.0f));
    layout.add (makeFloat (ParameterIds::ampReleaseCurvature,
                           "Amp Release Curvature",
                           juce::NormalisableRange<float> (0.0f, 20.0f, 0.01f, 1.0f),
                           "",
                           5.0f));
    // Defaults to 0, in contrast to the 5 of the other curvatures.
    layout.add (makeFloat (ParameterIds::ampKneeCurvature,
                           "Amp Knee Curvature",
                           juce::NormalisableRange<float> (0.0f, 20.0f, 0.01f, 1.0f),
                           "",
                           0.0f));
    layout.add (makeFloat (ParameterIds::filterAttackCurvature,
                           "Filter Attack Curvature",
                           juce::NormalisableRange<float> (0.0f, 20.0f, 0.01f, 1.0f),
                           "",
                           5.0f));
    layout.add (makeFloat (ParameterIds::filterDecayCurvature,
                           "Filter Decay Curvature",
                           juce::NormalisableRange<float> (0.0f, 20.0f, 0.01f, 1.0f),
                           "",
                           5.0f));
    layout.add (makeFloat (ParameterIds::filterReleaseCurvature,
                           "Filter Release Curvature",
                           juce::NormalisableRange<float> (0.0f, 20.0f, 0.01f, 1.0f),
                           "",
                           5.0f));
    // Spans -24 to 6 dB, so the default threshold of 0 dB sits at 0.8 of the travel. The limiter's
    // on switch is a separate parameter, added earlier in the list.
    layout.add (makeFloat (ParameterIds::outputLimiterThresholdDb,
                           "Limiter Threshold",
                           juce::NormalisableRange<float> (-24.0f, 6.0f, 0.01f, 1.0f),
                           "dB",
                           0.0f));
    // The layout owns the parameters at this point, and returning it passes that ownership to the
    // caller.
    return layout;
}
} // namespace zep
