/*
 * Pins down the parameter list as a host sees it, so that stored automation keeps its meaning. One
 * table holds a row for each parameter in host order; the first test compares the whole live list
 * with it, and the step-count test walks it again. The other tests pick single parameters by id
 * and check what the table cannot express: skew, the bend in the master volume, text conversion
 * and clamping. The fixture gives each test its own host, so values set in one never reach
 * another. A change to the layout has to be made in the table as well.
 */
#include "engine/OutputSampleRateParameter.h"
#include "engine/ParameterIds.h"
#include "engine/ParameterLayout.h"
#include "fixtures/ParameterTreeHost.h"

#include <gtest/gtest.h>
#include <set>

namespace
{
// One row of the expected list. Range and default are in the parameter's own units, not on the
// host's 0 to 1 scale. For a choice they are indices, so filterType with the range 0 to 3 has four
// entries, and its default 1 shows as Low-Pass.
struct ExpectedParameter
{
    // Position in the host's list counted from 1, so the tests read parameters[row - 1].
    int row;
    const char* id;
    const char* displayName;
    // Compared with the letter from kindOf; it also decides whether the step test expects a
    // discrete or a continuous control.
    char kind; // F float, T tuning float, I integer, C choice, B bool, S sample rate
    float minimum;
    float maximum;
    float defaultValue;
    // For float and integer rows this is the bare number, since the unit travels in label. The S
    // row writes the unit into the text itself.
    const char* defaultText;
    const char* label;
};

// Host automation depends on every row: order, id, range, default and text.
const ExpectedParameter expectedParameters[] = {
    { 1, "masterGainDb", "Preset Output Trim", 'F', -36.0f, 12.0f, -6.0f, "-6.00", "dB" },
    { 2, "polyphony", "Max Polyphony", 'I', 1.0f, 256.0f, 24.0f, "24", "" },
    { 3, "standardPitchInputMode", "Tuning Mode", 'C', 0.0f, 2.0f, 0.0f, "Cents", "" },
    { 4, "standardPitchCents", "Master Tune (Cents)", 'T', -1200.0f, 1200.0f, 0.0f, "0.00", "cent" },
    { 5, "standardPitchA4Hz", "Master Tune (A4 Hz)", 'T', 220.0f, 880.0f, 440.0f, "440.00", "Hz" },
    { 6, "standardPitchCrystalKHz", "Master Tune (Crystal kHz)", 'T', 16000.0f, 64000.0f, 32000.0f, "32000.00", "kHz" },
    { 7, "attackMs", "Amp Attack", 'F', 0.1f, 5000.0f, 5.0f, "5.00", "ms" },
    { 8, "decayMs", "Amp Decay", 'F', 0.0f, 20000.0f, 120.0f, "120.00", "ms" },
    { 9, "sustain", "Amp Sustain", 'F', 0.0f, 1.0f, 0.8f, "0.80", "" },
    { 10, "releaseMs", "Amp Release", 'F', 1.0f, 10000.0f, 250.0f, "250.00", "ms" },
    { 11, "envelopeCurve", "Amp Attack Curve", 'C', 0.0f, 1.0f, 1.0f, "Exponential", "" },
    { 12, "envelopeDecayCurve", "Amp Decay Curve", 'C', 0.0f, 1.0f, 1.0f, "Exponential", "" },
    { 13, "envelopeReleaseCurve", "Amp Release Curve", 'C', 0.0f, 1.0f, 1.0f, "Exponential", "" },
    { 14, "envelopeReleaseMinimumLevel", "Amp Release Floor", 'F', 0.0f, 1.0f, 0.0f, "0.00", "" },
    { 15, "envelopeQuantizationLevels", "Amp Envelope Steps", 'I', 0.0f, 512.0f, 0.0f, "0", "" },
    { 16, "retriggerCutoffEnabled", "Retrigger Cutoff Enable", 'B', 0.0f, 1.0f, 0.0f, "Off", "" },
    { 17, "retriggerCutoffMs", "Retrigger Cutoff Time", 'F', 0.0f, 20000.0f, 0.0f, "0.00", "ms" },
    { 18, "triggerDelayMs", "Note Delay", 'F', 0.0f, 20000.0f, 0.0f, "0.00", "ms" },
    { 19, "lfoEnabled", "LFO Enable", 'B', 0.0f, 1.0f, 1.0f, "On", "" },
    { 20, "lfoWaveform", "LFO Waveform", 'C', 0.0f, 1.0f, 0.0f, "Sine", "" },
    { 21, "lfoPitchQuantizationCents", "LFO Pitch Quantization", 'I', 0.0f, 1200.0f, 0.0f, "0", "cent" },
    { 22, "lfoRateHz", "LFO Rate", 'F', 0.01f, 30.0f, 5.0f, "5.00", "Hz" },
    { 23, "lfoDelayMs", "LFO Delay", 'F', 0.0f, 10000.0f, 0.0f, "0.00", "ms" },
    { 24, "lfoPmdCents", "LFO Pitch Depth", 'F', 0.0f, 2400.0f, 0.0f, "0.00", "cent" },
    { 25, "lfoAmd", "LFO Amplitude Depth", 'F', 0.0f, 1.0f, 0.0f, "0.00", "depth" },
    { 26, "filterEnabled", "Filter Enable", 'B', 0.0f, 1.0f, 1.0f, "On", "" },
    { 27, "filterType", "Filter Type", 'C', 0.0f, 3.0f, 1.0f, "Low-Pass", "" },
    { 28, "filterCutoffHz", "Filter Envelope Reference", 'F', 40.0f, 50000.0f, 9000.0f, "9000.00", "Hz" },
    { 29, "filterVelocityMinimumPercent", "Legacy Filter Velocity Minimum", 'F', 0.0f, 100.0f, 100.0f, "100.00", "%" },
    { 30, "filterVelocityMode", "Filter Velocity Curve", 'C', 0.0f, 2.0f, 0.0f, "Linear", "" },
    { 31, "filterQ", "Filter Resonance", 'F', 0.2f, 12.0f, 0.7f, "0.70", "" },
    { 32, "filterEnvelopeEnabled", "Filter Envelope Enable", 'B', 0.0f, 1.0f, 0.0f, "Off", "" },
    { 33, "filterEnvelopeAttackMs", "Filter Attack", 'F', 0.0f, 20000.0f, 5.0f, "5.00", "ms" },
    { 34, "filterEnvelopeDecayMs", "Filter Decay", 'F', 0.0f, 20000.0f, 120.0f, "120.00", "ms" },
    { 35, "filterEnvelopeSustain", "Filter Sustain", 'F', 0.0f, 1.0f, 0.0f, "0.00", "" },
    { 36, "filterEnvelopeReleaseMs", "Filter Release", 'F', 0.0f, 20000.0f, 250.0f, "250.00", "ms" },
    { 37, "filterEnvelopeCurve", "Filter Attack Curve", 'C', 0.0f, 1.0f, 1.0f, "Exponential", "" },
    { 38, "filterEnvelopeDecayCurve", "Filter Decay Curve", 'C', 0.0f, 1.0f, 1.0f, "Exponential", "" },
    { 39, "filterEnvelopeReleaseCurve", "Filter Release Curve", 'C', 0.0f, 1.0f, 1.0f, "Exponential", "" },
    { 40, "velocityCurve", "Velocity Curve", 'C', 0.0f, 4.0f, 0.0f, "Linear", "" },
    { 41, "velocitySensitivity", "Velocity Sensitivity", 'F', 0.0f, 1.0f, 0.75f, "0.75", "" },
    { 42, "reverbEnabled", "Reverb Enable", 'B', 0.0f, 1.0f, 0.0f, "Off", "" },
    { 43, "reverbDryWet", "Reverb Mix", 'F', 0.0f, 1.0f, 0.25f, "0.25", "" },
    { 44, "reverbRoomSize", "Reverb Room Size", 'F', 0.0f, 1.0f, 0.5f, "0.50", "" },
    { 45, "reverbDamping", "Reverb Damping", 'F', 0.0f, 1.0f, 0.5f, "0.50", "" },
    { 46, "reverbWidth", "Reverb Width", 'F', 0.0f, 1.0f, 1.0f, "1.00", "" },
    { 47, "reverbFreeze", "Reverb Freeze", 'B', 0.0f, 1.0f, 0.0f, "Off", "" },
    { 48, "irIndex", "Speaker Near IR", 'I', 0.0f, 15.0f, 0.0f, "0", "" },
    { 49, "farIrIndex", "Speaker Far IR", 'I', 0.0f, 15.0f, 0.0f, "0", "" },
    { 50, "irDistanceMix", "Speaker Distance", 'F', 0.0f, 1.0f, 0.0f, "0.00", "" },
    { 51, "irWet", "Speaker Mix", 'F', 0.0f, 1.0f, 0.35f, "0.35", "" },
    { 52, "irEnabled", "Speaker Enable", 'B', 0.0f, 1.0f, 1.0f, "On", "" },
    { 53, "sampleBitDepth", "Sample Bit Depth", 'I', 4.0f, 16.0f, 16.0f, "16", "bit" },
    { 54, "sampleInterpolationMode", "Sample Interpolation", 'C', 0.0f, 3.0f, 1.0f, "Linear / FIR", "" },
    { 55, "sampleFirOrder", "Sample FIR Order", 'I', 0.0f, 32.0f, 0.0f, "0", "order" },
    { 56, "reducerEnabled", "DAC Enable", 'B', 0.0f, 1.0f, 1.0f, "On", "" },
    { 57, "reducerSampleRateHz", "DAC Sample Rate", 'S', 4000.0f, 192000.0f, 24000.0f, "24000 Hz", "" },
    { 58, "reducerBitDepth", "DAC Bit Depth", 'I', 4.0f, 16.0f, 10.0f, "10", "" },
    { 59, "reducerMode", "DAC Interpolation", 'C', 0.0f, 2.0f, 0.0f, "Zero-Order Hold", "" },
    { 60, "reducerPostFilterEnabled", "DAC Low-Pass Enable", 'B', 0.0f, 1.0f, 0.0f, "Off", "" },
    { 61, "reducerPostFilterCutoffPercent", "DAC Low-Pass Cutoff", 'F', 100.0f, 400.0f, 100.0f, "100.00", "%" },
    { 62, "reducerPostFilterSlope", "DAC Low-Pass Slope", 'C', 0.0f, 3.0f, 1.0f, "12 dB/oct", "" },
    { 63, "saturationEnabled", "Saturation Enable", 'B', 0.0f, 1.0f, 1.0f, "On", "" },
    { 64, "saturationDriveDb", "Saturation Drive", 'F', 0.0f, 30.0f, 6.0f, "6.00", "dB" },
    { 65, "saturationMix", "Saturation Mix", 'F', 0.0f, 1.0f, 0.5f, "0.50", "" },
    { 66, "saturationOutputDb", "Saturation Output", 'F', -24.0f, 6.0f, -3.0f, "-3.00", "dB" },
    { 67, "envelopeCurvature", "Amp Envelope Curvature", 'F', 0.0f, 20.0f, 5.0f, "5.00", "" },
    { 68, "filterEnvelopeCurvature", "Filter Envelope Curvature", 'F', 0.0f, 20.0f, 5.0f, "5.00", "" },
    { 69, "earlyCutoffEnabled", "Early Cutoff Enable", 'B', 0.0f, 1.0f, 0.0f, "Off", "" },
    { 70, "earlyCutoffMs", "Early Cutoff Time", 'F', 0.0f, 1000.0f, 0.0f, "0.00", "ms" },
    { 71, "aboutSecretEnabled", "About Toggle", 'B', 0.0f, 1.0f, 0.0f, "Off", "" },
    { 72, "envelopeReleaseTiming", "Amp Release Timing", 'C', 0.0f, 2.0f, 0.0f, "Fixed time", "" },
    { 73, "dacAnalogCutoffHz", "DAC Output Low-Pass", 'F', 0.0f, 30000.0f, 0.0f, "0.00", "Hz" },
    { 74, "dacHeadroomDb", "DAC Headroom", 'F', -24.0f, 0.0f, 0.0f, "0.00", "dB" },
    { 75, "dacFilteredHold", "DAC Filtered Hold", 'B', 0.0f, 1.0f, 0.0f, "Off", "" },
    { 76, "preDacGain", "Pre-DAC Volume", 'F', 0.0f, 1.0f, 1.0f, "1.00", "" },
    { 77, "masterOutputDb", "Master Volume", 'F', -60.0f, 6.0f, 0.0f, "0.00", "dB" },
    { 78, "outputLimiterEnabled", "Output Limiter", 'B', 0.0f, 1.0f, 1.0f, "On", "" },
    { 79, "velocityExponent", "Velocity Power", 'F', 0.1f, 5.0f, 2.0f, "2.00", "" },
    { 80, "filterKeyTrackingPercent", "Filter Key Tracking", 'F', -200.0f, 200.0f, 0.0f, "0.00", "" },
    { 81, "filterKeyTrackingRootNote", "Filter Reference Key", 'I', 0.0f, 127.0f, 60.0f, "60", "" },
    { 82, "filterEnvelopeReleaseMinimumLevel", "Filter Release Floor", 'F', 0.0f, 1.0f, 0.0f, "0.00", "" },
    { 83, "envelopeDecayKneeRatio", "Amp Decay Knee Position", 'F', 0.0f, 0.95f, 0.0f, "0.00", "" },
    { 84, "envelopeDecayKneeLevel", "Amp Decay Knee Level", 'F', 0.0f, 1.0f, 1.0f, "1.00", "" },
    { 85, "filterEnvelopeDecayKneeRatio", "Filter Decay Knee Position", 'F', 0.0f, 0.95f, 0.0f, "0.00", "" },
    { 86, "filterEnvelopeDecayKneeLevel", "Filter Decay Knee Level", 'F', 0.0f, 1.0f, 1.0f, "1.00", "" },
    { 87, "envelopeTimeVelocityPercent", "Amp Envelope Velocity Time", 'F', -100.0f, 99.0f, 0.0f, "0.00", "" },
    { 88, "filterEnvelopeTimeVelocityPercent", "Filter Envelope Velocity Time", 'F', -100.0f, 99.0f, 0.0f, "0.00", "" },
    { 89, "envelopeDecayKneeCurve", "Amp Decay Knee Curve", 'C', 0.0f, 1.0f, 0.0f, "Linear", "" },
    { 90, "envelopeDecayKneeEnabled", "Amp Decay Knee Enabled", 'B', 0.0f, 1.0f, 1.0f, "On", "" },
    { 91, "filterEnvelopeDecayKneeEnabled", "Filter Decay Knee Enabled", 'B', 0.0f, 1.0f, 1.0f, "On", "" },
    { 92, "filterMinimumCutoffHz", "Filter Minimum Cutoff", 'F', 20.0f, 50000.0f, 9000.0f, "9000.00", "" },
    { 93, "filterMaximumCutoffHz", "Filter Maximum Cutoff", 'F', 20.0f, 50000.0f, 9000.0f, "9000.00", "" },
    { 94, "filterEnvelopeDepthReference", "Filter Zone Depth Reference", 'F', 0.001f, 64.0f, 1.0f, "1.00", "" },
    { 95, "ampAttackCurvature", "Amp Attack Curvature", 'F', 0.0f, 20.0f, 5.0f, "5.00", "" },
    { 96, "ampDecayCurvature", "Amp Decay Curvature", 'F', 0.0f, 20.0f, 5.0f, "5.00", "" },
    { 97, "ampReleaseCurvature", "Amp Release Curvature", 'F', 0.0f, 20.0f, 5.0f, "5.00", "" },
    { 98, "ampKneeCurvature", "Amp Knee Curvature", 'F', 0.0f, 20.0f, 0.0f, "0.00", "" },
    { 99, "filterAttackCurvature", "Filter Attack Curvature", 'F', 0.0f, 20.0f, 5.0f, "5.00", "" },
    { 100, "filterDecayCurvature", "Filter Decay Curvature", 'F', 0.0f, 20.0f, 5.0f, "5.00", "" },
    { 101, "filterReleaseCurvature", "Filter Release Curvature", 'F', 0.0f, 20.0f, 5.0f, "5.00", "" },
    { 102, "outputLimiterThresholdDb", "Limiter Threshold", 'F', -24.0f, 6.0f, 0.0f, "0.00", "dB" },
};

// Names the concrete class behind a parameter with the letters of the table, by trying one
// dynamic_cast after another. The first match wins, so a derived class has to be tried before its
// base.
char kindOf (juce::AudioProcessorParameter& parameter)
{
    // Tried first, so the sample rate parameter reports S whichever JUCE parameter class it builds
    // on.
    if (dynamic_cast<zep::OutputSampleRateParameter*> (&parameter) != nullptr)
        return 'S';
    // Has to come before the AudioParameterFloat test: JUCE derives this class from
    // AudioParameterFloat, so in the other order the tuning rows would report F instead of T.
    if (dynamic_cast<juce::AudioProcessorValueTreeState::Parameter*> (&parameter) != nullptr)
        return 'T';
    if (dynamic_cast<juce::AudioParameterFloat*> (&parameter) != nullptr)
        return 'F';
    if (dynamic_cast<juce::AudioParameterInt*> (&parameter) != nullptr)
        return 'I';
    if (dynamic_cast<juce::AudioParameterChoice*> (&parameter) != nullptr)
        return 'C';
    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
        return 'B';
    // No row uses this letter, so a parameter of any other class fails the kind comparison.
    return '?';
}

// googletest builds a new fixture object for each test, so each one starts from a host whose
// parameters still hold their defaults. The check of the default text relies on that, because it
// reads the current value.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    zep::test::ParameterTreeHost host;

    // Finds a parameter by id in the host's tree. The host keeps ownership, so the reference is
    // good only as long as the fixture lives. The id must exist in the layout; an unknown one is
    // reported by name.
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* found = host.getTree().getParameter (id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }
};
} // namespace

TEST_F (ParameterLayoutTest, HoldsEveryParameterInHostOrderWithRangeDefaultAndText)
{
    const auto& parameters = host.getParameters();
    // Both counts are asserted before the loop, since the rows index straight into the host's
    // list. A parameter added to the layout but not to the table stops the test here, before
    // shifted rows produce a long run of misleading mismatches.
    ASSERT_EQ (parameters.size(), zep::numberOfParameters);
    ASSERT_EQ (std::size (expectedParameters), static_cast<size_t> (zep::numberOfParameters));

    // A set drops repeats, so its final size falls short of the parameter count if two parameters
    // share an id.
    std::set<juce::String> ids;

    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE (expected.id);
        // The host's list holds the base type, while ids, version hints and ranges belong to
        // RangedAudioParameter. A failed cast ends the test, because the lines below use the
        // pointer.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[expected.row - 1]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), expected.id);
        // JUCE takes the version hint into account when it orders parameters for Audio Units, so a
        // differing hint could move a parameter there even with this list unchanged.
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // 100 is the maximum length asked for, longer than any name in the table, so nothing is
        // cut off.
        EXPECT_EQ (ranged->getName (100), expected.displayName);
        EXPECT_EQ (kindOf (*ranged), expected.kind);
        EXPECT_EQ (ranged->getLabel(), expected.label);
        EXPECT_FLOAT_EQ (ranged->getNormalisableRange().start, expected.minimum);
        EXPECT_FLOAT_EQ (ranged->getNormalisableRange().end, expected.maximum);
        // getDefaultValue is normalised and has to be converted back, which costs a little float
        // precision. For masterGainDb, -6 lies 30 dB above the minimum of a 48 dB span, so an
        // unskewed range holds it as 0.625.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected.defaultValue, 1.0e-4f);
        EXPECT_EQ (ranged->getCurrentValueAsText(), expected.defaultText);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        ids.insert (ranged->getParameterID());
    }

    EXPECT_EQ (ids.size(), static_cast<size_t> (zep::numberOfParameters));
    // Index 56 is row 57. This ties the named constant to the position; the table ties only a
    // literal id to it.
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (parameters[56])->getParameterID(),
               zep::ParameterIds::reducerSampleRateHz);
}

// Checks each skew by its effect, the value at half travel. lfoRateHz runs from 0.01 to 30 and has
// to give 5 there, where an unskewed range would give 15.005.
TEST_F (ParameterLayoutTest, SkewedRangesPutTheirCentreAtHalfTravel)
{
    const struct
    {
        const char* id;
        float centre;
    } cases[] = {
        { "attackMs", 50.0f },
        { "decayMs", 500.0f },
        { "releaseMs", 500.0f },
        { "retriggerCutoffMs", 100.0f },
        { "triggerDelayMs", 100.0f },
        { "lfoRateHz", 5.0f },
        { "filterCutoffHz", 2000.0f },
        { "filterQ", 0.8f },
        { "filterEnvelopeAttackMs", 500.0f },
        { "filterEnvelopeDecayMs", 500.0f },
        { "filterEnvelopeReleaseMs", 500.0f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.id);
        // The tolerance grows with the centre, 0.005 ms for attackMs at 50 and 0.2 Hz for
        // filterCutoffHz at 2000, because float error grows with the size of the value.
        EXPECT_NEAR (parameter (testCase.id).convertFrom0to1 (0.5f), testCase.centre, testCase.centre * 1.0e-4f);
    }

    // The two cutoff endpoints carry the skew 0.25 itself: p^(1/0.25) of the span.
    EXPECT_NEAR (parameter ("filterMinimumCutoffHz").convertFrom0to1 (0.5f), 20.0f + 49980.0f * 0.0625f, 0.01f);
    // The maximum is checked by its skew alone. Its range is the same 20 to 50000 Hz as the
    // minimum's, so half travel works out to the same 20 + 3123.75 = 3143.75 Hz.
    EXPECT_FLOAT_EQ (parameter ("filterMaximumCutoffHz").getNormalisableRange().skew, 0.25f);
}

// The travel bends at 0.85, which is 0 dB. Below it 60 dB are spread over 0.85, above it 6 dB over
// the remaining 0.15, so 0.925 is halfway through the upper part and gives 3 dB. At 0.5 a straight
// line gives -60 + 60 * 0.5 / 0.85 = -24.706; the expected -24.71 requires the result to be
// snapped to 0.01 dB.
TEST_F (ParameterLayoutTest, MasterVolumeMapsItsTravelPiecewise)
{
    const struct
    {
        float normalised;
        float decibels;
    } cases[] = { { 0.0f, -60.0f }, { 0.5f, -24.71f }, { 0.85f, 0.0f }, { 0.925f, 3.0f }, { 1.0f, 6.0f } };

    auto& masterOutput = parameter ("masterOutputDb");

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.normalised);
        EXPECT_NEAR (masterOutput.convertFrom0to1 (testCase.normalised), testCase.decibels, 1.0e-4f);
        // Snapping makes the way back inexact: -24.71 returns to about 0.49994, still within
        // 0.0001 of 0.5.
        EXPECT_NEAR (masterOutput.convertTo0to1 (testCase.decibels), testCase.normalised, 1.0e-4f);
    }

    EXPECT_EQ (masterOutput.getText (0.5f, 100), "-24.71");
}

// Checks both directions between value and text. getText and getValueForText work on the
// normalised scale, so each check converts through the parameter's range and any skew takes part.
// Two decimals hide the small float error of that round trip, and 1234.567 shows as 1234.57.
TEST_F (ParameterLayoutTest, FloatTextHasTwoDecimalsAndNoLabel)
{
    const struct
    {
        const char* id;
        float value;
        const char* text;
    } cases[] = {
        { "attackMs", 5.0f, "5.00" },
        { "masterGainDb", -6.0f, "-6.00" },
        { "irWet", 0.35f, "0.35" },
        { "standardPitchA4Hz", 432.5f, "432.50" },
        { "filterCutoffHz", 1234.567f, "1234.57" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.id);
        auto& ranged = parameter (testCase.id);
        EXPECT_EQ (ranged.getText (ranged.convertTo0to1 (testCase.value), 100), testCase.text);
    }

    // Typed text is read as the number at its start, then snapped into the range.
    auto& attack = parameter ("attackMs");
    // The unit behind the number is ignored. The tolerance covers the skewed conversion to 0 to 1
    // and back.
    EXPECT_NEAR (attack.convertFrom0to1 (attack.getValueForText ("250 ms")), 250.0f, 0.01f);
    // 99999 lies above the range and ends at its maximum, 5000 ms.
    EXPECT_FLOAT_EQ (attack.convertFrom0to1 (attack.getValueForText ("99999")), 5000.0f);
}

TEST_F (ParameterLayoutTest, ChoiceIndexOutsideItsListIsClamped)
{
    // Assigning an index and getIndex belong to AudioParameterChoice, so the fixture's base
    // reference is cast down first. The slope has the indices 0 to 3 and starts at 1, so both
    // clamped results differ from the starting value.
    auto* slope = dynamic_cast<juce::AudioParameterChoice*> (&parameter ("reducerPostFilterSlope"));
    ASSERT_NE (slope, nullptr);

    *slope = 9;
    EXPECT_EQ (slope->getIndex(), 3);
    *slope = -4;
    EXPECT_EQ (slope->getIndex(), 0);
}

TEST_F (ParameterLayoutTest, WholeNumbersAndTogglesShowTheirStepsAndReadOnThem)
{
    const auto& parameters = host.getParameters();

    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE (expected.id);
        auto& ranged = *dynamic_cast<juce::RangedAudioParameter*> (parameters[expected.row - 1]);
        // Both ends count, hence the 1: sampleBitDepth from 4 to 16 gives 13 steps and a switch
        // gives 2. For continuous kinds the number is not compared.
        const auto steps = (int) (expected.maximum - expected.minimum) + 1;

        switch (expected.kind)
        {
            case 'I':
            case 'C':
            case 'B':
                // A VST3 host takes the step count of a discrete parameter only.
                EXPECT_TRUE (ranged.isDiscrete());
                EXPECT_EQ (ranged.getNumSteps(), steps);
                break;
            default:
                // The DAC rate's 188001 values and the floats stay continuous controls.
                EXPECT_FALSE (ranged.isDiscrete());
                break;
        }

        // A switch flips at 0.5, with 0.5 itself counted as on. getValue has to return exactly 0
        // or 1 and not the value that was set, so that it agrees with the text: 0.468 reads back
        // as 0 and Off.
        if (expected.kind == 'B')
        {
            // A host may set any normalised value; the switch reads the step it takes.
            for (const auto& [set, read] :
                 { std::pair{ 0.468f, 0.0f }, { 0.72f, 1.0f }, { 0.5f, 1.0f }, { 0.0f, 0.0f } })
            {
                ranged.setValueNotifyingHost (set);
                EXPECT_EQ (ranged.getValue(), read) << set;
                EXPECT_EQ (ranged.getCurrentValueAsText(), read > 0.5f ? "On" : "Off") << set;
            }
        }
    }
}
