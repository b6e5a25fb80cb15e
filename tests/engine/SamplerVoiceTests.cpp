/*
 * Checks a sampler voice end to end and part by part. Small in-memory banks are built from
 * generated samples, a voice is started on a region and rendered into a cleared stereo buffer, and
 * chosen output samples are compared with values worked out by hand or with a reference signal.
 * The sample readers, LFO functions, filter settings and projection readers are also called
 * directly, without rendering a note. A voice is normally prepared, started and then rendered, and
 * successive renders continue the same note, so expected values depend on how many samples were
 * rendered before. The table of reader cases is shared, so that playback tests cover the same set
 * of interpolation modes.
 */
#include "engine/SamplerVoice.h"
#include "engine/VoiceLfo.h"
#include "support/RealtimeGuard.h"
#include "support/VoiceFixtures.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zep
{
namespace
{
using test::makeBank;
using test::makeConstantSample;
using test::makeSample;
using test::plainVoiceParameters;

// Sample counts in the tests follow from this rate: 1 ms is 48 samples, so 240 samples are 5 ms
// and a 500 ms delay is 24000 samples. Changing it would invalidate those counts and the expected
// cutoff limit of 22800 Hz.
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

struct Output
{
    std::vector<float> left, right;
};

// Renders the next numSamples of the voice and returns both channels. The voice keeps its position
// between calls, so two calls in a row give consecutive parts of one note. The buffer is cleared
// first, so the result holds nothing but what this call produced.
Output render (SamplerVoice& voice,
               int numSamples,
               const VoiceRenderParameters& parameters,
               const PitchBendRamp& ramp = {})
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    voice.render (buffer, 0, numSamples, parameters, ramp);
    Output out;
    out.left.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples);
    out.right.assign (buffer.getReadPointer (1), buffer.getReadPointer (1) + numSamples);
    return out;
}

/** A voice prepared at 48 kHz playing note 60 of the bank's first region. */
struct PlayingVoice
{
    // Starts the note at once, so a test can render straight after construction. The bank must
    // have at least one region and must outlive the voice, which reads its samples and holds a
    // lease on it. The same parameters are normally passed again to render, because they are given
    // per call.
    explicit PlayingVoice (SampleBank& bank,
                           const VoiceRenderParameters& parameters,
                           int note = 60,
                           float velocity = 1.0f)
    {
        // Several tests render far more than 512 samples in one call, 23999 for instance, so
        // render has to cope with blocks longer than the size given here.
        voice.prepare (rate, 512);
        voice.start (bank, bank.regions[0], 1, note, velocity, 1, parameters);
    }

    SamplerVoice voice;
};

/** Share of a signal's power in a sinusoid of the given frequency (cycles per sample). */
double powerShareAt (const std::vector<float>& x, double frequency)
{
    // Correlating with both cosine and sine makes the result independent of phase. A pure sinusoid
    // of amplitude A over N samples gives re² + im² close to (A·N/2)², so the first quotient is
    // A²/2, which is also its mean power, and the share is 1. Silence gives 0/0, a NaN, which
    // fails a greater-than check as well as a less-than check.
    double re = 0.0, im = 0.0, power = 0.0;

    for (std::size_t n = 0; n < x.size(); ++n)
    {
        re += x[n] * std::cos (2.0 * pi * frequency * (double) n);
        im += x[n] * std::sin (2.0 * pi * frequency * (double) n);
        power += (double) x[n] * x[n];
    }

    const auto size = (double) x.size();
    return 2.0 * (re * re + im * im) / (size * size) / (power / size);
}

// One interpolation setting under test. The mode picks the reader; in mode 1 the order picks
// between linear reading (0) and a FIR of that order, while the cases for other modes pass 0.
struct ReaderCase
{
    std::string name;
    int mode;
    int order;
};

// Shared by the tests on direct current, pitch, loop wrapping, reads worked out ahead, projected
// samples and allocation. A reader added here has to meet the limits in all of them.
const std::vector<ReaderCase> readerCases{
    { "zero-order hold", 0, 0 }, { "linear", 1, 0 },          { "FIR order 1", 1, 1 },
    { "FIR order 2", 1, 2 },     { "FIR order 8", 1, 8 },     { "FIR order 32", 1, 32 },
    { "band-limited", 2, 0 },    { "hold + one-pole", 3, 0 }, { "third-order FIR", 4, 0 },
};
} // namespace

//==============================================================================
TEST (SamplerVoice, StartTakesALeaseAndResetGivesItBack)
{
    // The lease count tells how many voices hold the bank. It must go up by one on start and
    // return to zero on reset, or the bank would look in use after its last note.
    auto bank = makeBank ({ makeConstantSample (0.5f, 100) });
    ASSERT_NE (bank, nullptr);

    SamplerVoice voice;
    voice.prepare (rate, 64);
    voice.start (*bank, bank->regions[0], 1, 60, 1.0f, 7, plainVoiceParameters());
    EXPECT_TRUE (voice.isActive());
    EXPECT_EQ (bank->leaseCount.load(), 1);
    EXPECT_EQ (voice.getStartSerial(), 7u);

    voice.reset();
    EXPECT_FALSE (voice.isActive());
    EXPECT_EQ (bank->leaseCount.load(), 0);

    // The bank holds one sample, so index 3 points at nothing. Start must then leave the voice
    // idle and take no lease, since an idle voice would have no later point at which to give it
    // back.
    auto missing = bank->regions[0];
    missing.sampleIndex = 3;
    voice.start (*bank, missing, 1, 60, 1.0f, 8, plainVoiceParameters());
    EXPECT_FALSE (voice.isActive());
    EXPECT_EQ (bank->leaseCount.load(), 0);
}

TEST (SamplerVoice, PlaysAStereoSampleBeforeItIsPrepared)
{
    // The two channels get different constants with opposite signs, so a voice that copied left to
    // right or mixed the channels would fail.
    auto sample = makeConstantSample (0.5f, 100);
    sample.numChannels = 2;
    sample.channelData[1].assign (100, -0.25f);
    auto bank = makeBank ({ sample });
    ASSERT_NE (bank, nullptr);

    auto p = plainVoiceParameters();
    // With the filter on, start and render also have to set up the filter without an earlier
    // prepare call. Sample 40 is checked rather than the first, to give the filter time to settle
    // on the constant input.
    p.filterEnabled = true;
    SamplerVoice voice;
    voice.start (*bank, bank->regions[0], 1, 60, 1.0f, 1, p);
    const auto out = render (voice, 50, p);
    EXPECT_NEAR (out.left[40], 0.5f, 1.0e-3f);
    EXPECT_NEAR (out.right[40], -0.25f, 1.0e-3f);
}

TEST (SamplerVoice, EveryReaderKeepsDirectCurrent)
{
    // A constant input tests that the weights of each reader add up to one. Position 0.0 and
    // position 199.0, the last of the 200 frames, put taps outside the sample; the result must
    // still be 0.25, so missing frames may not simply count as zero without the weights being
    // rescaled. The step of 2.5 repeats this with the kernels used for reading faster than the
    // stored rate.
    const auto dc = makeConstantSample (0.25f, 200);
    SamplerVoice voice;

    for (const auto& c : readerCases)
        for (const auto position : { 0.0, 10.3, 57.77, 199.0 })
            for (const auto increment : { 1.0, 2.5 })
            {
                SCOPED_TRACE (c.name + " at " + std::to_string (position) + " step " + std::to_string (increment));
                EXPECT_NEAR (voice.readSample (dc, 0, position, c.mode, c.order, increment), 0.25f, 1.0e-6f);
            }
}

TEST (SamplerVoice, LinearReaderFollowsARampExactly)
{
    // Each frame holds its own index, so the value read is the position itself. At 12.25 the
    // reader mixes 0.75 · 12 + 0.25 · 13 = 12.25. Positions past the end hold the last frame, 99,
    // and negative ones hold frame 0.
    const auto ramp = makeSample (100, [] (int i) { return (float) i; });
    SamplerVoice voice;

    struct Case
    {
        double position;
        float expected;
    };

    for (const auto& c : std::vector<Case>{
             { 0.0, 0.0f }, { 12.25, 12.25f }, { 98.5, 98.5f }, { 99.0, 99.0f }, { 150.5, 99.0f }, { -3.0, 0.0f } })
    {
        SCOPED_TRACE (c.position);
        EXPECT_FLOAT_EQ (voice.readLinear (ramp, 0, c.position), c.expected);
    }
}

TEST (SamplerVoice, WindowedSincReadersAreExactOnWholeFrames)
{
    const auto signal =
        makeSample (200, [] (int i) { return (float) (std::sin (0.3 * i) + 0.5 * std::cos (1.7 * i)); });
    SamplerVoice voice;

    // A sinc is one at its centre and zero at every other whole offset, so on a whole frame just
    // the centre tap counts and the stored value must come back whatever the order. The step of
    // 1.0 matters: a larger step lowers the cutoff and the zeros no longer fall on whole frames.
    // The orders include odd ones and 40, which is above the largest in the shared table.
    for (const auto order : { 1, 2, 3, 8, 17, 31, 32, 40 })
        for (const auto frame : { 20, 77, 150 })
        {
            SCOPED_TRACE ("order " + std::to_string (order) + " frame " + std::to_string (frame));
            EXPECT_NEAR (
                voice.readVariableFir (signal, 0, frame, order, 1.0), signal.channelData[0][(size_t) frame], 2.0e-6f);
        }
}

TEST (SamplerVoice, SineBelowNyquistKeepsItsFrequency)
{
    const auto sineFrequency = 0.05; // cycles per stored frame
    auto bank =
        makeBank ({ makeSample (30000, [=] (int i) { return (float) std::sin (2.0 * pi * sineFrequency * i); }) });
    ASSERT_NE (bank, nullptr);

    const auto note = 67; // a fifth up
    // Seven semitones up multiply the read rate by about 1.498, so 0.05 cycles per frame become
    // about 0.0749 cycles per output sample. The 8392 samples rendered in all use about 12600 of
    // the 30000 frames, so the sample does not end during the measurement.
    const auto expected = sineFrequency * std::exp2 (7.0 / 12.0);

    for (const auto& c : readerCases)
    {
        SCOPED_TRACE (c.name);
        auto p = plainVoiceParameters();
        p.sampleInterpolationMode = c.mode;
        p.sampleFirOrder = c.order;
        PlayingVoice playing (*bank, p, note);
        // These first 200 samples are thrown away to keep the start of the note out of the
        // measurement.
        render (playing.voice, 200, p);
        const auto out = render (playing.voice, 8192, p).left;

        // The limit is below 1 because a crude reader such as the hold adds images of the sine.
        // The second check shows that the pitch is resolved: 2 % off is about 12 whole cycles over
        // 8192 samples, so the correlation there should nearly cancel.
        EXPECT_GT (powerShareAt (out, expected), 0.95);
        EXPECT_LT (powerShareAt (out, expected * 1.02), 0.05);
    }
}

TEST (SamplerVoice, SincReadersAttenuateWhatWouldAlias)
{
    // A signal at the Nyquist frequency of the sample, read two frames per output sample.
    const auto nyquist = makeSample (64, [] (int i) { return i % 2 == 0 ? 1.0f : -1.0f; });
    SamplerVoice voice;

    struct Case
    {
        std::string name;
        int mode, order;
        float largest;
    };

    for (const auto& c : std::vector<Case>{ { "linear passes it", 1, 0, 1.0f },
                                            { "band-limited", 2, 0, 0.05f },
                                            { "FIR order 32", 1, 32, 0.05f },
                                            { "FIR order 8", 1, 8, 0.2f } })
    {
        SCOPED_TRACE (c.name);
        auto largest = 0.0f;

        // Whole positions make linear reading return a single frame, so it passes the signal at
        // full size. A reader that lowers its cutoff for the step of 2.0 averages neighbours of
        // opposite sign and nearly cancels them. Frames 20 to 39 stay at least 20 frames away from
        // both ends of the sample, to limit the influence of the edges.
        for (int frame = 20; frame < 40; ++frame)
            largest = std::max (largest, std::abs (voice.readSample (nyquist, 0, frame, c.mode, c.order, 2.0)));

        EXPECT_LE (largest, c.largest + 1.0e-6f);

        // The upper limit alone would also accept silence. Requiring exactly 1 from the linear
        // reader shows that the test signal really arrives and that the small values of the other
        // readers come from their filtering.
        if (c.mode == 1 && c.order == 0)
        {
            EXPECT_FLOAT_EQ (largest, 1.0f);
        }
    }
}

TEST (SamplerVoice, BitDepthReductionSteps)
{
    struct Case
    {
        std::string name;
        int bitDepth, storageBits;
        float input, expected;
    };

    // With b bits the value is rounded to multiples of 1 / (2^(b-1) - 1). For 8 bits, 0.3 · 127 =
    // 38.1 gives 38/127; for 12 bits, 0.3 · 2047 = 614.1 gives 614/2047; for 4 bits, 0.5 · 7 = 3.5
    // rounds up to 4/7. Depths under 4 act as 4. Nothing is rounded when the depth is not below
    // the stored one, which is why 8 of 8 bits returns 0.3 although that is no multiple of 1/127.
    const std::vector<Case> cases{
        { "16 of 16 bits is untouched", 16, 16, 0.3f, 0.3f },
        { "8 bits: multiples of 1/127", 8, 16, 0.3f, 38.0f / 127.0f },
        { "4 bits: multiples of 1/7", 4, 16, 0.5f, 4.0f / 7.0f },
        { "2 bits: multiples of 1/7", 2, 16, 0.3f, 2.0f / 7.0f },
        { "12 of 24 bits", 12, 24, 0.3f, 614.0f / 2047.0f },
        { "8 of 8 bits is untouched", 8, 8, 0.3f, 0.3f },
        { "clamped to full scale", 8, 16, 1.5f, 1.0f },
        { "more bits than stored is untouched", 40, 16, 0.3f, 0.3f },
        { "below 4 bits: multiples of 1/7", -3, 16, 0.3f, 2.0f / 7.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto sample = makeConstantSample (c.input, 100);
        sample.storageBitDepth = c.storageBits;
        auto bank = makeBank ({ sample });
        ASSERT_NE (bank, nullptr);

        auto p = plainVoiceParameters();
        p.sampleBitDepth = c.bitDepth;
        PlayingVoice playing (*bank, p);
        EXPECT_NEAR (render (playing.voice, 4, p).left[2], c.expected, 1.0e-6f);
    }
}

TEST (SamplerVoice, AmplitudeQuantisationSteps)
{
    struct Case
    {
        int levels;
        float sustain, expected;
    };

    auto bank = makeBank ({ makeConstantSample (1.0f, 100) });
    ASSERT_NE (bank, nullptr);

    // With n levels the gain is rounded to multiples of 1 / (n - 1): 0.5 · 15 = 7.5 becomes 8/15
    // and 0.8 · 31 = 24.8 becomes 25/31. Two levels leave just on and off, so 0.6 gives 1 and 0.4
    // gives 0. Fewer than two levels would leave no step to divide by, and the gain passes
    // unchanged. The sample is a constant 1, so the output is the gain itself.
    for (const auto& c : std::vector<Case>{ { 2, 0.6f, 1.0f },
                                            { 2, 0.4f, 0.0f },
                                            { 16, 0.5f, 8.0f / 15.0f },
                                            { 32, 0.8f, 25.0f / 31.0f },
                                            { 1, 0.5f, 0.5f },
                                            { 0, 0.37f, 0.37f } })
    {
        SCOPED_TRACE ("levels " + std::to_string (c.levels) + " sustain " + std::to_string (c.sustain));
        auto p = plainVoiceParameters();
        p.envelopeQuantizationLevels = c.levels;
        p.amplitudeEnvelope.sustain = c.sustain;
        PlayingVoice playing (*bank, p);
        EXPECT_NEAR (render (playing.voice, 6, p).left[5], c.expected, 1.0e-6f);
        // Covers the case rounded to a gain of 0: a note whose level is rounded to silence is
        // still held and must not be taken for a finished one.
        EXPECT_TRUE (playing.voice.isActive());
    }
}

TEST (SamplerVoice, LfoWaveValuesAtGivenPhases)
{
    struct Case
    {
        int waveform;
        double phase;
        float expected;
    };

    // Waveform 0 is a sine and 1 a triangle, both starting at 0 and rising to 1 at a quarter
    // cycle. On the falling side the triangle at phase 0.6 is 4 · (0.5 - 0.6) = -0.4.
    for (const auto& c : std::vector<Case>{ { 0, 0.0, 0.0f },
                                            { 0, 0.25, 1.0f },
                                            { 0, 0.75, -1.0f },
                                            { 0, 1.0 / 12.0, 0.5f },
                                            { 1, 0.125, 0.5f },
                                            { 1, 0.25, 1.0f },
                                            { 1, 0.5, 0.0f },
                                            { 1, 0.875, -0.5f },
                                            { 1, 0.6, -0.4f } })
    {
        SCOPED_TRACE ("waveform " + std::to_string (c.waveform) + " phase " + std::to_string (c.phase));
        EXPECT_NEAR (lfoWaveValue (c.phase, c.waveform), c.expected, 1.0e-6f);

        if (c.waveform == 1) // the triangle is the arcsine of the sine
        {
            EXPECT_NEAR (lfoWaveValue (c.phase, 1), std::asin (std::sin (2.0 * pi * c.phase)) * 2.0 / pi, 1.0e-6);
        }
    }

    // The arguments are the wave value, the depth in cents and a step in cents, where a step of 0
    // means no snapping. A full wave at 100 cents is one semitone.
    EXPECT_NEAR (lfoPitchRatio (1.0f, 100.0f, 0), std::exp2 (1.0 / 12.0), 1.0e-12);
    EXPECT_NEAR (lfoPitchRatio (0.3f, 100.0f, 50), std::exp2 (50.0 / 1200.0), 1.0e-12); // 30 cents snap to 50
    EXPECT_NEAR (lfoPitchRatio (1.0f, 5000.0f, 0), 4.0, 1.0e-12); // depth at most 2400 cents
    EXPECT_FLOAT_EQ (lfoAmplitude (-1.0f, 1.0f), 0.0f);
    // A depth of 2 is limited to 1, so the gain is 1 + 0.5 · 1 = 1.5 and not 2. At depth 1 the
    // gain reaches 0 at the lowest point of the wave but never turns negative.
    EXPECT_FLOAT_EQ (lfoAmplitude (0.5f, 2.0f), 1.5f);
}

TEST (SamplerVoice, LfoPitchRatioIsTheLibraryPowerOfTwo)
{
    // Over the whole depth range, within a few units in the last place, and exact at whole octaves.
    auto worst = 0.0;

    // The step of 0.37 cents gives about 13000 points that mostly lie between whole cents, so the
    // error is measured all along the curve and not just at convenient values. The error is
    // relative, as the ratio itself runs from 0.25 to 4.
    for (auto cents = -2400.0; cents <= 2400.0; cents += 0.37)
    {
        const auto expected = std::exp2 (cents / 1200.0);
        worst = std::max (worst, std::abs (centsToPitchRatio (cents) - expected) / expected);
    }

    EXPECT_LT (worst, 1.0e-15);

    // Compared for equality, because a ratio slightly off at a whole octave would make the read
    // position drift away from whole frames over a long note.
    for (const auto octaves : { -2, -1, 0, 1, 2 })
        EXPECT_EQ (centsToPitchRatio (octaves * 1200.0), std::ldexp (1.0, octaves));
}

TEST (SamplerVoice, LfoDelayHoldsTheLfoAndItsPhase)
{
    auto sample = makeConstantSample (0.25f, 100);
    // The loop fields are on/off, start, end and crossfade length. Without the loop this 100-frame
    // sample would fall silent long before the LFO delay is over.
    sample.loop = { true, 0, 100, 0 };
    auto bank = makeBank ({ sample });
    ASSERT_NE (bank, nullptr);

    auto p = plainVoiceParameters();
    p.lfoEnabled = true;
    p.lfoAmd = 1.0f;
    p.lfoRateHz = 5.0f;
    p.lfoDelayMs = 500.0f;
    PlayingVoice playing (*bank, p);

    // The delay lasts 24000 samples, so this stops one sample short of its end. The gain must be
    // exactly 1 throughout and the phase must stay at 0; an LFO that ran silently during the delay
    // would start at an arbitrary point of its wave.
    const auto held = render (playing.voice, 23999, p).left;
    EXPECT_EQ (*std::min_element (held.begin(), held.end()), 0.25f);
    EXPECT_EQ (*std::max_element (held.begin(), held.end()), 0.25f);
    EXPECT_EQ (playing.voice.visualState (p).lfoPhase, 0.0f);
    EXPECT_FALSE (playing.voice.visualState (p).lfoActive);

    // Index 0 here is sample 23999, the last one of the delay. At 5 Hz a cycle is 9600 samples and
    // a quarter is 2400, so index 2401 is sample 26400, at the peak of the sine: 0.25 · (1 + 1) =
    // 0.5.
    const auto moving = render (playing.voice, 2402, p).left;
    EXPECT_NEAR (moving[1], 0.25f, 1.0e-6f); // sample 24000: the LFO starts at phase 0
    EXPECT_NEAR (moving[2401], 0.5f, 1.0e-5f); // a quarter cycle later, the gain is 1 + 1
    EXPECT_TRUE (playing.voice.visualState (p).lfoActive);
}

TEST (SamplerVoice, KeyGain)
{
    struct Case
    {
        std::string name;
        int note;
        float regionGainDb;
        float expected;
    };

    // With 3 dB per octave below the reference key 60, note 48 gets -3 dB, 10^(-3/20) = 0.7079,
    // and note 36 gets -6 dB, 0.5012. The region gain of -6 dB on the reference key must land on
    // the same 0.5012, which shows that both are decibels turned into one linear factor.
    for (const auto& c : std::vector<Case>{ { "reference key", 60, 0.0f, 1.0f },
                                            { "above the reference", 72, 0.0f, 1.0f },
                                            { "one octave below", 48, 0.0f, 0.7079458f },
                                            { "two octaves below", 36, 0.0f, 0.5011872f },
                                            { "region gain", 60, -6.0f, 0.5011872f },
                                            { "silenced below -100 dB", 60, -120.0f, 0.0f } })
    {
        SCOPED_TRACE (c.name);
        auto region = test::regionFor (0);
        region.gainDb = c.regionGainDb;
        auto bank = makeBank ({ makeConstantSample (0.5f, 100) }, { region });
        ASSERT_NE (bank, nullptr);
        // Set before the voice is started, so that the key response is in place when the note
        // works out its gain.
        bank->keyResponse = { 3.0f, 60, 0.0f };
        PlayingVoice playing (*bank, plainVoiceParameters(), c.note);
        EXPECT_NEAR (playing.voice.getKeyGain(), c.expected, 1.0e-6f);
    }
}

TEST (SamplerVoice, RetriggerFadeShape)
{
    struct Case
    {
        std::string name;
        float decayCurvature;
        std::int32_t releaseCurve;
        float gainAtHalf;
    };

    auto bank = makeBank ({ makeConstantSample (1.0f, 1000) });
    ASSERT_NE (bank, nullptr);

    // The fade follows (e^(-c·t) - e^(-c)) / (1 - e^(-c)), which runs from 1 to exactly 0. With c
    // = 5 and t = 0.5 that is (0.08208 - 0.00674) / 0.99326 = 0.07586. A release curve of 0 or a
    // negative curvature gives a straight line, 0.5 at half way, and a NaN is replaced by 5 so
    // that it cannot reach the output.
    for (const auto& c : std::vector<Case>{ { "curvature 5", 5.0f, 1, 0.0758582f },
                                            { "straight release curve", 5.0f, 0, 0.5f },
                                            { "negative curvature is straight", -1.0f, 1, 0.5f },
                                            { "NaN curvature acts as 5", std::nanf (""), 1, 0.0758582f } })
    {
        SCOPED_TRACE (c.name);
        const auto p = plainVoiceParameters();
        PlayingVoice playing (*bank, p);
        EnvelopeParameters amplitude;
        amplitude.decayCurvature = c.decayCurvature;
        amplitude.releaseCurve = c.releaseCurve;
        playing.voice.startRetriggerFade (100, amplitude);

        // The block is longer than the 100-sample fade, so the voice has to stop in the middle of
        // it. Index 49 is the 50th faded sample, half way, and index 99 the last one, already at
        // 0.
        const auto out = render (playing.voice, 120, p).left;
        EXPECT_NEAR (out[49], c.gainAtHalf, 1.0e-5f);
        EXPECT_EQ (out[99], 0.0f);
        EXPECT_FALSE (playing.voice.isActive());
    }
}

TEST (SamplerVoice, SampleWithoutLoopEndsInSilenceButKeepsSounding)
{
    auto bank = makeBank ({ makeConstantSample (0.5f, 100) });
    ASSERT_NE (bank, nullptr);
    const auto p = plainVoiceParameters();
    PlayingVoice playing (*bank, p);

    const auto out = render (playing.voice, 200, p).left;
    // Output 98 is the last frame checked before the end and output 100 lies past it. The end of
    // the data only sets the ended flag; the voice stays active because its key is still held and
    // its envelope has not finished.
    EXPECT_EQ (out[98], 0.5f);
    EXPECT_EQ (out[100], 0.0f);
    EXPECT_EQ (out[199], 0.0f);
    EXPECT_TRUE (playing.voice.isActive());
    EXPECT_TRUE (playing.voice.hasSampleEnded());
}

TEST (SamplerVoice, LoopCrossfadeBlendsTowardsTheLoopStartAndResumesAfterIt)
{
    auto sample = makeSample (1000, [] (int i) { return (float) i * 0.01f; });
    // The loop runs from frame 200 to 600 with a crossfade of 100, so frames 500 to 599 are
    // blended with frames 200 to 299. Those have then been heard already, so playback goes on at
    // frame 300, and every later pass is 300 samples long instead of 400.
    sample.loop = { true, 200, 600, 100 };
    auto bank = makeBank ({ sample });
    ASSERT_NE (bank, nullptr);
    ASSERT_TRUE (bank->samples[0].loopPreparedForRealtime);

    const auto p = plainVoiceParameters();
    PlayingVoice playing (*bank, p);
    const auto out = render (playing.voice, 1000, p).left;

    // Frame i holds i / 100.
    EXPECT_NEAR (out[499], 4.99f, 1.0e-5f);
    EXPECT_NEAR (out[550], 4.00f, 1.0e-5f); // half way: (5.50 + 2.50) / 2
    // At 0.99 of the crossfade: 0.01 · 5.99 + 0.99 · 2.99 = 3.02, one even step before the 3.00
    // that follows, so the loop point makes no jump.
    EXPECT_NEAR (out[599], 3.02f, 1.0e-5f);
    EXPECT_NEAR (out[600], 3.00f, 1.0e-5f); // resumes at loop start + crossfade
    EXPECT_NEAR (out[601], 3.01f, 1.0e-5f);
    // 250 samples after output 600, the read position is frame 300 + 250 = 550, the middle of the
    // crossfade again.
    EXPECT_NEAR (out[850], 4.00f, 1.0e-5f); // the next pass crossfades again
    EXPECT_NEAR (out[900], 3.00f, 1.0e-5f);
    EXPECT_FALSE (playing.voice.hasSampleEnded());
}

TEST (SamplerVoice, InterpolatorsWrapTapsIntoThePreparedLoop)
{
    // A loop of whole cycles: every reader must read across the loop end exactly as it reads the
    // same sine stored without a loop.
    const auto period = 40;
    const auto sine = [=] (int i) { return (float) std::sin (2.0 * pi * i / period); };
    auto looped = makeSample (400, sine);
    // The loop is 240 frames, six whole periods of 40, so jumping back leaves the phase of the
    // sine unchanged. A loop length that is no multiple of the period would make the two voices
    // differ even with correct wrapping.
    looped.loop = { true, 80, 320, 0 };
    auto loopedBank = makeBank ({ looped });
    auto straightBank = makeBank ({ makeSample (4000, sine) });
    ASSERT_NE (loopedBank, nullptr);
    ASSERT_NE (straightBank, nullptr);

    for (const auto& c : readerCases)
    {
        SCOPED_TRACE (c.name);
        auto p = plainVoiceParameters();
        p.sampleInterpolationMode = c.mode;
        p.sampleFirOrder = c.order;
        PlayingVoice loopedVoice (*loopedBank, p, 67);
        PlayingVoice straightVoice (*straightBank, p, 67);
        // At note 67 the 2000 samples cover about 3000 frames: the looped voice passes its loop
        // end about a dozen times, while the straight sample of 4000 frames never ends.
        const auto out = render (loopedVoice.voice, 2000, p).left;
        const auto expected = render (straightVoice.voice, 2000, p).left;

        for (int i = 100; i < 2000; i += 37)
            EXPECT_NEAR (out[(size_t) i], expected[(size_t) i], 1.0e-4f) << "at " << i;
    }
}

TEST (SamplerVoice, SincReadersWorkedOutAheadMatchReadsOneByOne)
{
    // A flat rate segment (the sample's own rate) makes the voice read one sample at a time; without
    // it, a stretch's kernels are worked out ahead. Both must give the same output to the last bit,
    // across the loop end and with a pitch LFO moving every read.
    const auto sine = [] (int i) { return (float) (std::sin (0.21 * i) + 0.3 * std::sin (1.3 * i)); };
    auto looped = makeSample (400, sine);
    looped.loop = { true, 80, 320, 0 };
    auto segmented = looped;
    // The segment spans the whole sample and its start and end rates equal the sample's own rate,
    // so it changes the path through the voice but not one read position.
    segmented.rateSegments = { { 0.0, 400.0, looped.sourceSampleRate, looped.sourceSampleRate, 0.0, 400.0 } };
    auto aheadBank = makeBank ({ looped });
    auto oneByOneBank = makeBank ({ segmented });
    ASSERT_NE (aheadBank, nullptr);
    ASSERT_NE (oneByOneBank, nullptr);

    for (const auto& c : readerCases)
    {
        SCOPED_TRACE (c.name);
        auto p = plainVoiceParameters();
        p.sampleInterpolationMode = c.mode;
        p.sampleFirOrder = c.order;
        p.lfoEnabled = true;
        p.lfoWaveform = 1;
        p.lfoRateHz = 30.0f;
        p.lfoPmdCents = 700.0f;
        PlayingVoice ahead (*aheadBank, p, 64);
        PlayingVoice oneByOne (*oneByOneBank, p, 64);
        auto differences = 0;

        // The uneven lengths, from a single sample to 1000, put the block borders at varied points
        // of a stretch. Work done ahead must not depend on where a block ends. Both voices get the
        // same lengths, 1721 samples in all, enough to cross the loop end several times.
        for (const auto length : { 1, 31, 100, 512, 77, 1000 })
        {
            const auto out = render (ahead.voice, length, p).left;
            const auto expected = render (oneByOne.voice, length, p).left;

            // Differences are counted and checked once, so that a failure gives one message per
            // reader instead of hundreds. The comparison has no tolerance on purpose.
            for (int i = 0; i < length; ++i)
                differences += out[(size_t) i] != expected[(size_t) i] ? 1 : 0;
        }

        EXPECT_EQ (differences, 0);
        // Equal positions show that the two paths also advance alike, and so would stay together
        // in later blocks.
        EXPECT_EQ (ahead.voice.getPosition(), oneByOne.voice.getPosition());
    }
}

TEST (SamplerVoice, RateSegmentsChangeTheReadRate)
{
    struct Case
    {
        std::string name;
        double rateStart, rateEnd;
        bool multiplier;
        std::vector<std::pair<int, double>> expected; // output sample, read position
    };

    // The segment covers frames 100 to 300 of a 48 kHz sample. At 96000 Hz it is read in steps of
    // 2, so its 200 frames take 100 outputs and output 200 is at frame 300. As a multiplier of 0.5
    // it takes 400 outputs and ends at output 500. In the glide the step at frame 100 is 1, and at
    // frame 101 it is 1 + 2 · 1/200 = 1.01, which gives 102.01.
    const std::vector<Case> cases{
        { "twice the rate in Hz",
          96000.0,
          96000.0,
          false,
          { { 100, 100.0 }, { 101, 102.0 }, { 150, 200.0 }, { 200, 300.0 }, { 201, 301.0 } } },
        { "half the rate as a multiplier",
          0.5,
          0.5,
          true,
          { { 100, 100.0 }, { 101, 100.5 }, { 500, 300.0 }, { 501, 301.0 } } },
        { "a glide from 1x to 3x", 48000.0, 144000.0, false, { { 100, 100.0 }, { 101, 101.0 }, { 102, 102.01 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto sample = makeSample (1000, [] (int i) { return (float) i * 0.01f; });
        // The frames hold a hundredth of their index, so an output divided by 0.01 is the read
        // position that the expected pairs are written in.
        sample.rateSegments.push_back ({ 100.0, 300.0, c.rateStart, c.rateEnd, 100.0, 200.0, c.multiplier });
        auto bank = makeBank ({ sample });
        ASSERT_NE (bank, nullptr);

        const auto p = plainVoiceParameters();
        PlayingVoice playing (*bank, p);
        const auto out = render (playing.voice, 600, p).left;

        for (const auto& [index, value] : c.expected)
            EXPECT_NEAR (out[(size_t) index], value * 0.01, 1.0e-5) << "at " << index;
    }
}

TEST (SamplerVoice, FilterTypeZeroLeavesTheSignalUnfiltered)
{
    // The alternating signal lies at half the sample rate, far above the 200 Hz cutoff used below,
    // so a working low-pass or band-pass filter removes it almost entirely.
    auto bank = makeBank ({ makeSample (2000, [] (int i) { return i % 2 == 0 ? 0.5f : -0.5f; }) });
    ASSERT_NE (bank, nullptr);

    struct Case
    {
        std::string name;
        bool enabled;
        int type;
        bool passes;
    };

    for (const auto& c : std::vector<Case>{ { "bypass type", true, 0, true },
                                            { "switched off", false, 1, true },
                                            { "low-pass", true, 1, false },
                                            { "band-pass", true, 3, false } })
    {
        SCOPED_TRACE (c.name);
        auto p = plainVoiceParameters();
        p.filterEnabled = c.enabled;
        p.filterType = c.type;
        p.filterCutoffHz = 200.0f;
        // Equal limits pin the cutoff at 200 Hz whatever the note's velocity.
        p.filterMinimumCutoffHz = p.filterMaximumCutoffHz = 200.0f;
        PlayingVoice playing (*bank, p);
        const auto out = render (playing.voice, 1000, p).left;
        // The sign alternates from sample to sample, so the size is compared. Sample 900 is late
        // enough for the filter's start-up response to have died away.
        const auto level = std::abs (out[900]);

        if (c.passes)
            EXPECT_FLOAT_EQ (level, 0.5f);
        else
            EXPECT_LT (level, 0.01f);
    }
}

TEST (SamplerVoice, TheFilterIsTheFrameworksStateVariableFilterWithinFloatRounding)
{
    // A dense test signal: three partials and a deterministic noise.
    std::uint32_t seed = 12345u;
    auto bank = makeBank ({ makeSample (6000,
                                        [&seed] (int i)
                                        {
                                            // A linear congruential generator; the unsigned
                                            // product wraps modulo 2^32 by definition, so the
                                            // noise is the same on every platform.
                                            seed = seed * 1664525u + 1013904223u;
                                            // The upper 24 bits fit a float exactly. Divided by
                                            // 2^24 they lie in [0, 1), and the subtraction centres
                                            // the noise around zero.
                                            const auto noise = (float) (seed >> 8) / 16777216.0f - 0.5f;
                                            return (float) (0.3 * std::sin (0.01 * i) + 0.2 * std::sin (0.37 * i)
                                                            + 0.1 * std::sin (2.9 * i))
                                                   + 0.4f * noise;
                                        }) });
    ASSERT_NE (bank, nullptr);

    struct Case
    {
        int type;
        float cutoffHz, q;
    };

    // Low-pass, high-pass and band-pass across the range, from flat to the highest resonance and
    // the highest cutoff the voice sets.
    for (const auto& c : std::vector<Case>{ { 1, 200.0f, 0.7071f },
                                            { 1, 9000.0f, 12.0f },
                                            { 1, 22800.0f, 12.0f },
                                            { 2, 1000.0f, 2.0f },
                                            { 2, 40.0f, 0.2f },
                                            { 3, 3000.0f, 6.0f },
                                            { 3, 15000.0f, 12.0f } })
    {
        SCOPED_TRACE (std::to_string (c.type) + " at " + std::to_string (c.cutoffHz) + " Hz, q "
                      + std::to_string (c.q));
        auto p = plainVoiceParameters();
        p.filterType = c.type;
        p.filterCutoffHz = p.filterMinimumCutoffHz = p.filterMaximumCutoffHz = c.cutoffHz;
        p.filterQ = c.q;

        // The dry voice plays the same note with the filter off, so its output already contains
        // what the reader and the gains do. Feeding it to the reference leaves the filter as the
        // one difference between the two signals.
        PlayingVoice dry (*bank, p);
        const auto input = render (dry.voice, 5000, p).left;

        p.filterEnabled = true;
        PlayingVoice filtered (*bank, p);
        const auto output = render (filtered.voice, 5000, p).left;

        // Note 60 and velocity 1 are the defaults of PlayingVoice and must match them. Taking
        // cutoff and resonance from the same function for the reference keeps the mapping of
        // parameters out of this comparison; the FilterSettings test covers that.
        const auto settings = computeVoiceFilterSettings (p, 60, 1.0f, {}, rate);
        juce::dsp::StateVariableTPTFilter<float> reference;
        reference.prepare ({ rate, 512, 1 });
        reference.setType (c.type == 2   ? juce::dsp::StateVariableTPTFilterType::highpass
                           : c.type == 3 ? juce::dsp::StateVariableTPTFilterType::bandpass
                                         : juce::dsp::StateVariableTPTFilterType::lowpass);
        reference.setCutoffFrequency (settings.cutoffHz);
        reference.setResonance (settings.resonance);

        auto peak = 0.0f, largest = 0.0f;

        for (size_t i = 0; i < input.size(); ++i)
        {
            const auto expected = reference.processSample (0, input[i]);
            peak = std::max (peak, std::abs (expected));
            largest = std::max (largest, std::abs (output[i] - expected));
        }

        // The error limit below is relative to the peak, so the peak must be large enough to mean
        // something: with a nearly silent reference the test would say little about the filter.
        EXPECT_GT (peak, 0.05f);
        EXPECT_LE (largest, 5.0e-5f * peak);
    }
}

TEST (SamplerVoice, FilterSettings)
{
    struct Case
    {
        std::string name;
        float minimumHz, maximumHz;
        int mode;
        float minimumPercent;
        float keyTracking;
        int note;
        float velocity;
        float expectedCutoff;
    };

    // Velocity is mapped so that 1/127 is 0 and 1 is 1. For 64/127 this gives (64 - 1) / 126 =
    // 0.5, which makes the half-way cutoffs below easy to work out.
    const auto v64 = 64.0f / 127.0f;
    // Limits of 0 select the legacy mapping, which scales the cutoff of 9000 Hz down to the
    // minimum percentage: at half velocity and 50 %, 9000 · 0.75 = 6750. With limits of 1000 and
    // 8000 the linear mode gives 1000 + 0.5 · 7000 = 4500, and the logarithmic one √(1000 · 8000)
    // = 2828.43. Full key tracking doubles 4500 an octave above key 60. Results stay between 20 Hz
    // and 0.475 · 48000 = 22800 Hz.
    const std::vector<Case> cases{
        { "legacy, full velocity", 0.0f, 0.0f, 0, 100.0f, 0.0f, 60, 1.0f, 9000.0f },
        { "legacy linear, softest, 0 %", 0.0f, 0.0f, 0, 0.0f, 0.0f, 60, 1.0f / 127.0f, 20.0f },
        { "legacy logarithmic, softest, 0 %", 0.0f, 0.0f, 1, 0.0f, 0.0f, 60, 1.0f / 127.0f, 20.0f },
        { "legacy linear, half velocity, 50 %", 0.0f, 0.0f, 0, 50.0f, 0.0f, 60, v64, 6750.0f },
        { "endpoints linear", 1000.0f, 8000.0f, 0, 100.0f, 0.0f, 60, v64, 4500.0f },
        { "endpoints logarithmic", 1000.0f, 8000.0f, 1, 100.0f, 0.0f, 60, v64, 2828.4271f },
        { "endpoints exponential below the base", 1000.0f, 8000.0f, 2, 100.0f, 0.0f, 60, v64, 2828.4271f },
        { "endpoints with key tracking an octave up", 1000.0f, 8000.0f, 0, 100.0f, 100.0f, 72, v64, 9000.0f },
        { "cutoff limited to 0.475 of the rate", 30000.0f, 40000.0f, 0, 100.0f, 0.0f, 60, 1.0f, 22800.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceRenderParameters p;
        p.filterCutoffHz = 9000.0f;
        p.filterMinimumCutoffHz = c.minimumHz;
        p.filterMaximumCutoffHz = c.maximumHz;
        p.filterVelocityMode = c.mode;
        p.filterVelocityMinimumPercent = c.minimumPercent;
        p.filterKeyTrackingPercent = c.keyTracking;
        const auto s = computeVoiceFilterSettings (p, c.note, c.velocity, {}, rate);
        EXPECT_NEAR (s.cutoffHz, c.expectedCutoff, c.expectedCutoff * 1.0e-5f);
    }

    VoiceRenderParameters p;
    p.filterMinimumCutoffHz = 1000.0f;
    p.filterMaximumCutoffHz = 8000.0f;
    p.filterEnvelopeDepthReference = 2.0f;
    // The second modifier scales the envelope depth: 3 over the reference of 2 gives 1.5, and
    // log2(8000 / 9000) · 1.5 is about -0.255 octaves. The sign is kept, so the envelope lowers
    // the cutoff here.
    const auto s = computeVoiceFilterSettings (p, 60, 1.0f, { 1.0f, 3.0f, 1.0f }, rate);
    EXPECT_NEAR (s.envelopeDepthOctaves, std::log2 (8000.0f / 9000.0f) * 3.0f / 2.0f, 1.0e-5f);

    p.filterQ = 0.1f;
    // Resonance is limited to 0.2 up to 12, also after the third modifier: 5 · 4 = 20 comes back
    // as 12. The limits themselves are returned, so the comparison can be exact.
    EXPECT_EQ (computeVoiceFilterSettings (p, 60, 1.0f, {}, rate).resonance, 0.2f);
    p.filterQ = 5.0f;
    EXPECT_EQ (computeVoiceFilterSettings (p, 60, 1.0f, { 1.0f, 1.0f, 4.0f }, rate).resonance, 12.0f);
}

TEST (SamplerVoice, VelocityScalesDecayAndReleaseButNotTheAttack)
{
    auto bank = makeBank ({ makeConstantSample (0.5f, 100) });
    ASSERT_NE (bank, nullptr);

    auto p = plainVoiceParameters();
    p.amplitudeEnvelope.attackMs = 10.0f;
    p.amplitudeEnvelope.decayMs = 100.0f;
    p.amplitudeEnvelope.releaseMs = 200.0f;
    p.amplitudeEnvelope.kneeRatio = 0.5f;
    p.envelopeTimeVelocityPercent = 100.0f;

    PlayingVoice playing (*bank, p, 60, 0.5f);
    render (playing.voice, 1, p);
    const auto& e = playing.voice.getAmplitudeEnvelope().getParameters();
    EXPECT_FLOAT_EQ (e.attackMs, 10.0f);
    // The knee splits the 100 ms decay in two parts of 50 ms. Velocity shortens just the part
    // after the knee, to 25 ms, for 75 ms in total. The knee ratio must then rise to 50/75, or 0.5
    // / 0.75, to keep the knee at 50 ms.
    EXPECT_FLOAT_EQ (e.decayMs, 75.0f); // h = 0.5 * 0.5 + 0.5
    EXPECT_FLOAT_EQ (e.releaseMs, 100.0f); // s = 0.5
    EXPECT_FLOAT_EQ (e.kneeRatio, 0.5f / 0.75f);
}

TEST (SamplerVoice, ProjectionReaders)
{
    const auto master = makeSample (400, [] (int i) { return (float) std::sin (0.05 * i) + 0.001f * (float) i; });
    const auto m = [&master] (int i) { return master.channelData[0][(size_t) i]; };

    SourcePlaybackProjection plain;
    plain.filter = { 1.0 };
    plain.frameCount = 300;

    // The default legacy loop (0, 0) must not wrap: each frame reads one frame back.
    for (const auto i : { 1, 10, 250 })
    {
        SCOPED_TRACE ("stageless frame " + std::to_string (i));
        EXPECT_FLOAT_EQ (readSourceProjectionFrame (plain, master, i, nullptr), m (i - 1));
    }

    EXPECT_EQ (readSourceProjectionFrame (plain, master, 0, nullptr), 0.0f); // before the master: silence

    auto looped = plain;
    looped.loopStart = 10;
    looped.loopEnd = 20;
    // Frame 25 less the one-frame delay is 24, which lies 14 frames past the loop start; modulo
    // the loop length of 10 that is 4, so frame 10 + 4 = 14 is read.
    EXPECT_FLOAT_EQ (readSourceProjectionFrame (looped, master, 25, nullptr), m (14));

    auto cycled = plain;
    cycled.cycleStart = 100.0;
    cycled.cycleLength = 10.0;
    cycled.cycleSourceStart = 50.0;
    cycled.cycleSourcePeriod = 10.0;
    // Frame 125 is 25 frames into the cycled part, 5 into its third cycle of 10. The source cycle
    // has the same length, so this maps to 50 + 5 = 55, and the one-frame delay makes it 54.
    EXPECT_FLOAT_EQ (readSourceProjectionFrame (cycled, master, 125, nullptr), m (54));

    auto staged = plain;
    auto stage = std::make_shared<SourceGmStage>();
    stage->filter = { 1.0 };
    stage->loopStart = 0;
    stage->loopEnd = 1000;
    staged.gmStage = stage;
    staged.gainFrames = { 0.0 };
    staged.gains = { 0.5 };

    SourceStageFrameCache cache;
    // The cache is emptied before its first use, so no entry is taken for a frame that was never
    // worked out.
    cache.clear();

    for (const auto i : { 0, 33, 200 })
    {
        SCOPED_TRACE ("staged frame " + std::to_string (i));
        EXPECT_FLOAT_EQ (readSourceProjectionFrame (staged, master, i, &cache), 0.5f * m (i));
        // The same cache serves both calls for the same frame, so it has to hold the stage's value
        // before the gain of 0.5 is applied. With a stage the one-frame delay of the plain
        // projection is gone.
        EXPECT_FLOAT_EQ (readSourceGmStageFrame (*stage, master, i, &cache), m (i));
    }

    // The calibrated loop rate blends in by a smoothstep over the min (loop start, 512) frames
    // before the loop start: fully at the loop start, half way 150 frames earlier.
    auto calibrated = staged;
    // Gain frames and gains belong together as pairs, so both lists are emptied, which leaves the
    // calibrated gain as the one in effect.
    calibrated.gainFrames.clear();
    calibrated.gains.clear();
    calibrated.loopStart = 300;
    calibrated.calibratedLoopRate = 2.0;
    calibrated.calibratedLoopGain = 3.0;
    EXPECT_FLOAT_EQ (readSourceProjectionFrame (calibrated, master, 300, nullptr), 3.0f * m (300));
    // The window is 300 frames, so frame 150 has a smoothstep weight of 0.5. At rate 2 it would
    // read 300 - 2 · 150 = 0 and at rate 1 frame 150; half way between is frame 75. The gain is
    // half way from 1 to 3, which is 2.
    EXPECT_FLOAT_EQ (readSourceProjectionFrame (calibrated, master, 150, nullptr), 2.0f * m (150 - 75));
    EXPECT_FLOAT_EQ (readSourceProjectionFrame (calibrated, master, 0, nullptr), m (0));

    // The projections copied above share this stage through their pointer, so changing it also
    // changes them. This therefore comes after their checks.
    stage->fadeShift = 10.0;
    stage->fadeStart = 100.0;
    stage->fadeLength = 1.0;
    // Frame 150 is well past the one-frame fade at 100, so the full shift of 10 applies. A frame
    // before the start reads as silence.
    EXPECT_FLOAT_EQ (readSourceGmStageFrame (*stage, master, 150, nullptr), m (140));
    EXPECT_EQ (readSourceGmStageFrame (*stage, master, -1, nullptr), 0.0f);
}

TEST (SamplerVoice, PlaysAProjectedSampleThroughItsMaster)
{
    auto master = makeSample (400, [] (int i) { return (float) std::sin (0.05 * i); });
    SampleAsset projected;
    projected.id = "projected";
    projected.sourceSampleRate = 48000.0;
    projected.rootMidiNote = 60;
    // The projected sample gets no audio data of its own; the projection names the sample in the
    // bank from which its frames are worked out.
    projected.projection = std::make_shared<SourcePlaybackProjection>();
    projected.projection->masterSampleIndex = 0;
    projected.projection->frameCount = 300;
    projected.projection->filter = { 1.0 };
    projected.projection->gainFrames = { 0.0 };
    projected.projection->gains = { 1.0 };
    // The legacy loop end lies far beyond the 300 frames, so no wrap interferes with the
    // comparison against the master.
    projected.projection->legacyLoopEnd = 100000.0;

    // The single region points at sample 1, the projection. The master at index 0 must still be in
    // the bank, although no region plays it directly.
    auto bank = makeBank ({ master, projected }, { test::regionFor (1) });
    ASSERT_NE (bank, nullptr);

    for (const auto& c : readerCases)
    {
        SCOPED_TRACE (c.name);
        auto p = plainVoiceParameters();
        p.sampleInterpolationMode = c.mode;
        p.sampleFirOrder = c.order;
        PlayingVoice playing (*bank, p);
        const auto out = render (playing.voice, 320, p).left;

        // The band-limited reader's cutoff and the one-pole's lag leave a small difference.
        const auto tolerance = c.mode == 2 ? 2.0e-3f : (c.mode == 3 ? 5.0e-3f : 1.0e-5f);

        // A projection without a stage reads one frame late, hence the frame before i.
        for (const auto i : { 50, 120, 250 })
            EXPECT_NEAR (out[(size_t) i], master.channelData[0][(size_t) i - 1], tolerance) << "at " << i;

        // The frame count of 300 ends the sound, although the master has 400 frames.
        EXPECT_NEAR (out[310], 0.0f, 1.0e-6f);
        EXPECT_TRUE (playing.voice.hasSampleEnded());
    }
}

TEST (SamplerVoice, TraceFollowsTheNote)
{
    auto bank = makeBank ({ makeConstantSample (0.5f, 48000) });
    ASSERT_NE (bank, nullptr);

    auto p = plainVoiceParameters();
    p.amplitudeEnvelope.attackMs = 10.0f;
    p.amplitudeEnvelope.decayMs = 30.0f;
    p.amplitudeEnvelope.releaseMs = 100.0f;
    PlayingVoice playing (*bank, p, 64, 0.5f);
    render (playing.voice, 240, p);

    auto trace = playing.voice.visualState (p);
    EXPECT_EQ (trace.note, 64);
    EXPECT_EQ (trace.amplitudeStage, 1);
    // 240 samples are 5 ms. Attack and decay together span 10 + 30 = 40 ms, so the position is 5 /
    // 40 = 0.125.
    EXPECT_NEAR (trace.amplitudePosition, 0.125f, 1.0e-6f); // half the attack of a 40 ms time line
    EXPECT_NEAR (trace.amplitudeSegmentLengthMs, 10.0f, 1.0e-4f);
    EXPECT_NEAR (trace.timeSinceStartMs, 5.0f, 1.0e-4f);
    EXPECT_TRUE (trace.keyHeld);
    EXPECT_FALSE (trace.filterActive);

    playing.voice.release();
    render (playing.voice, 480, p);
    // The trace is a snapshot, so it has to be taken again after the release.
    trace = playing.voice.visualState (p);
    EXPECT_TRUE (trace.amplitudeReleasing);
    EXPECT_EQ (trace.amplitudeStage, 4);
    // 480 samples are 10 ms of the 100 ms release. The release began in the middle of the attack,
    // and its progress still counts from the moment the key was let go.
    EXPECT_NEAR (trace.amplitudeProgress, 0.1f, 1.0e-3f);
    EXPECT_NEAR (trace.timeSinceReleaseMs, 10.0f, 1.0e-4f);
    EXPECT_FALSE (trace.keyHeld);
}

TEST (SamplerVoice, RenderingAllocatesNothing)
{
    auto master = makeSample (4000, [] (int i) { return (float) std::sin (0.05 * i); });
    master.loop = { true, 1000, 3000, 200 };
    SampleAsset projected;
    projected.id = "projected";
    projected.sourceSampleRate = 48000.0;
    projected.rootMidiNote = 60;
    projected.projection = std::make_shared<SourcePlaybackProjection>();
    projected.projection->masterSampleIndex = 0;
    projected.projection->frameCount = 3000;
    projected.projection->filter = { 0.25, 0.5, 0.25 };
    projected.projection->gainFrames = { 0.0 };
    projected.projection->gains = { 1.0 };
    projected.projection->legacyLoopEnd = 100000.0;
    // Notes up to 63 play the looped master and higher ones the projection, so notes 50 and 70
    // below take both paths. Together the regions cover all keys, so the region lookup finds one
    // for either note.
    auto bank = makeBank ({ master, projected }, { test::regionFor (0, 0, 63), test::regionFor (1, 64, 127) });
    ASSERT_NE (bank, nullptr);

    auto p = makeVoiceRenderParameters (ParameterSnapshot{});
    p.filterEnvelopeEnabled = true;
    p.lfoAmd = 0.5f;
    p.lfoPmdCents = 30.0f;
    p.sampleBitDepth = 8;
    p.envelopeQuantizationLevels = 16;
    juce::AudioBuffer<float> buffer (2, 256);
    SamplerVoice voice;
    voice.prepare (rate, 256);

    for (const auto& c : readerCases)
        for (const auto note : { 50, 70 })
        {
            SCOPED_TRACE (c.name + " note " + std::to_string (note));
            p.sampleInterpolationMode = c.mode;
            p.sampleFirOrder = c.order;
            PitchBendRamp ramp;
            // The ramp is longer than one block of 256, so the first block ends while the pitch is
            // still moving and the second contains the ramp's end.
            ramp.rampTo (1.1, 300);

            // The guard comes after the trace text and the ramp are set up, since building the
            // strings may allocate. From here on start, render, release and reset are all watched.
            test::ScopedRealtimeGuard guard;
            voice.start (*bank, *bank->findRegion (note, 100), 1, note, 0.8f, 1, p);

            // Twenty blocks are 5120 samples. Note 70 reads about 1.8 frames per sample and runs
            // past the projection's 3000 frames, so the silent end of a sample is covered too.
            for (int block = 0; block < 20; ++block)
            {
                voice.render (buffer, 0, 256, p, ramp);
                // The caller moves the ramp on after each block; without this every block would
                // begin again at the ramp's start.
                ramp.advance (256);
            }

            voice.release();
            voice.render (buffer, 0, 256, p, ramp);
            voice.reset();
            EXPECT_TRUE (guard.isRealtimeSafe());
        }
}
} // namespace zep
