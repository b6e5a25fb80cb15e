/*
 * Drives RateBitReducer from the outside and compares its output with predicted values, with a
 * second run, or with exact zeros. Most tests fill a ReducerSettings, change the fields under test
 * and call reduce(), which prepares a new reducer each time, so two results can differ only
 * through their settings or input. Tests of state carried between calls keep one reducer, prepare
 * it once and pass it to run() repeatedly; the buffer is processed in place. The post filter tests
 * divide two spectra, one with the filter and one without, so that the rest of the chain cancels.
 */
#include "engine/RateBitReducer.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <vector>

namespace zep
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float quietNan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

/** Every setting of one process() call, with neutral defaults: no headroom, 24 bits, no filters. */
struct ReducerSettings
{
    // Against the 48 kHz host used by most tests this default halves the rate. A test that wants
    // no rate reduction has to set the target to the host rate itself.
    float targetRateHz = 24000.0f;
    int bitDepth = 24;
    InterpolationMode mode = InterpolationMode::zeroOrderHold;
    bool postFilterOn = false;
    float postFilterPercent = 100.0f;
    ReconstructionFilterSlope slope = ReconstructionFilterSlope::db12;
    float analogCutoffHz = 0.0f;
    float headroomDb = 0.0f;
    bool filteredHold = false;
};

// Spells out the positional arguments of process() in one place, so a test names only the settings
// it changes. The reducer keeps its state from one call to the next, which the block and
// transition tests depend on.
void run (RateBitReducer& reducer, juce::AudioBuffer<float>& buffer, const ReducerSettings& s)
{
    reducer.process (buffer,
                     s.targetRateHz,
                     s.bitDepth,
                     s.mode,
                     s.postFilterOn,
                     s.postFilterPercent,
                     s.slope,
                     s.analogCutoffHz,
                     s.headroomDb,
                     s.filteredHold);
}

// The signal function is called once per channel and sample, so it must depend on the index alone:
// one that kept state would give the channels different content.
juce::AudioBuffer<float> makeSignal (int numSamples, const std::function<float (int)>& signal, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, signal (i));

    return buffer;
}

/** Runs a fresh reducer over the signal in one block and returns channel 0. */
std::vector<float>
    reduce (double hostRate, const ReducerSettings& settings, int numSamples, const std::function<float (int)>& signal)
{
    // A new reducer per call means equal settings and input start from equal state, which is what
    // lets tests compare two results with EXPECT_EQ.
    RateBitReducer reducer;
    reducer.prepare (hostRate);
    auto buffer = makeSignal (numSamples, signal);
    run (reducer, buffer, settings);
    // Two pointers select the iterator-range constructor of the vector, which copies the samples
    // out before the buffer is destroyed.
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples };
}

//==============================================================================
struct HoldCase
{
    // The expected run length is the host rate divided by the rate the DAC really runs at, for
    // example 48000 / 12000 = 4.
    const char* name;
    double hostRate;
    float targetRateHz;
    int expectedRunLength;
};

// A rising ramp makes every DAC sample different, so the length of each run of equal output
// samples is the number of host samples a DAC sample is held.
TEST (RateBitReducer, ZeroOrderHoldHoldsEachDacSampleForTheRatioOfTheRates)
{
    // The last two cases pin the limits of the target rate: 500 Hz gives runs of 32000 / 1000 = 32
    // rather than 64, and 96 kHz in a 48 kHz host gives runs of one sample.
    const HoldCase cases[] = {
        { "24 kHz DAC in a 48 kHz host: pairs", 48000.0, 24000.0f, 2 },
        { "12 kHz DAC in a 48 kHz host", 48000.0, 12000.0f, 4 },
        { "1 kHz DAC in a 32 kHz host", 32000.0, 1000.0f, 32 },
        { "a 500 Hz target runs at 1 kHz", 32000.0, 500.0f, 32 },
        { "a target above the host rate does not hold", 48000.0, 96000.0f, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReducerSettings settings;
        settings.targetRateHz = c.targetRateHz;
        // The ramp rises by 0.001 per sample while a 24-bit step is about 0.00000012, so
        // quantising cannot make two different DAC samples equal. The 640 samples divide evenly by
        // every run length in the table.
        const auto out = reduce (c.hostRate, settings, 640, [] (int i) { return 0.001f * (float) i; });

        // Walks from the start of one expected run to the start of the next. This also fixes the
        // phase: the first run has to begin at sample 0.
        for (size_t start = 0; start + (size_t) c.expectedRunLength <= out.size();
             start += (size_t) c.expectedRunLength)
        {
            // With a run length of 1 this loop has no passes, and only the comparison with the
            // following sample remains.
            for (int k = 1; k < c.expectedRunLength; ++k)
                ASSERT_EQ (out[start + (size_t) k], out[start]) << "sample " << start + (size_t) k;

            if (start + (size_t) c.expectedRunLength < out.size())
            {
                // Without this check a hold that lasts too long, or a constant output, would pass,
                // because equality inside each run would still be true.
                ASSERT_NE (out[start + (size_t) c.expectedRunLength], out[start])
                    << "sample " << start + (size_t) c.expectedRunLength;
            }
        }
    }
}

TEST (RateBitReducer, FirstOutputOfAFreshStateIsTheQuantisedFirstFilteredInput)
{
    ReducerSettings settings;
    // Eight bits give 127 steps per unit: 0.3 * 127 = 38.1 rounds to 38, hence the 38 / 127
    // expected below.
    settings.bitDepth = 8;
    const auto out = reduce (48000.0, settings, 4, [] (int i) { return i == 0 ? 0.3f : 0.9f; });

    // The FIR history starts full of the first sample and has unity gain at DC.
    EXPECT_FLOAT_EQ (out[0], 38.0f / 127.0f);
    // The default 24 kHz DAC holds each value for two host samples, so the second output repeats
    // the first although the input has already jumped to 0.9.
    EXPECT_FLOAT_EQ (out[1], out[0]);
}

// After the FIR has filled, a ramp c·n comes out of the linear-phase FIR as c·(n - 15). The DAC
// samples it at the exact instants 0, 2.5, 5, ... host samples (a 19.2 kHz DAC in a 48 kHz host),
// so every output value can be predicted from the instant of its DAC sample.
TEST (RateBitReducer, DacSamplesTheInputAtTheExactInstantOfItsClock)
{
    constexpr float slope = 0.0001f;
    const auto ramp = [] (int i) { return slope * (float) i; };

    struct ModeCase
    {
        // The expected function maps a host sample index to the ideal output, so each mode states
        // its delay as a formula rather than as a table of values.
        const char* name;
        InterpolationMode mode;
        std::function<double (int)> expected;
        double tolerance;
    };

    // At n = 101 the hold shows the tick at 40 * 2.5 = 100, so 0.0001 * (100 - 15) = 0.0085.
    // Linear output gives 0.0001 * 83.5 = 0.00835, and band-limited output 0.0001 * 66 = 0.0066.
    // Each tolerance equals 0.000002, a fiftieth of the ramp's rise per host sample, so even a
    // small timing error shows.
    const ModeCase cases[] = {
        { "zero-order hold: the value at the last clock instant",
          InterpolationMode::zeroOrderHold,
          [] (int n) { return slope * (2.5 * std::floor (n / 2.5) - 15.0); },
          2e-6 },
        { "linear: one DAC period late",
          InterpolationMode::linearFir,
          [] (int n) { return slope * (n - 15.0 - 2.5); },
          2e-6 },
        { "band-limited: eight DAC periods late",
          InterpolationMode::bandLimited,
          [] (int n) { return slope * (n - 15.0 - 8 * 2.5); },
          0.02 * slope },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReducerSettings settings;
        settings.targetRateHz = 19200.0f;
        settings.mode = c.mode;
        const auto out = reduce (48000.0, settings, 400, ramp);

        // The formulas hold only once the filters contain nothing but ramp. The longest delay in
        // the table is 15 + 20 = 35 samples, so starting at 100 leaves ample room.
        for (int n = 100; n < 400; ++n)
        {
            // Clock instants that fall on a host sample may tick one sample either way.
            if (n % 5 != 0)
            {
                // Ticks lie 2.5 samples apart and meet a whole sample at every multiple of 5.
                // Rounding in the clock could there select the previous DAC value, which lies
                // 0.00025 away and would fail the tolerance.
                ASSERT_NEAR (out[(size_t) n], c.expected (n), c.tolerance) << "sample " << n;
            }
        }
    }
}

//==============================================================================
struct ShapingCase
{
    // Each case is one constant input and the constant output it must give, since neither stage
    // under test depends on earlier samples.
    const char* name;
    int bitDepth;
    float headroomDb;
    float input;
    float expected;
};

// A target at the host rate does not reduce the rate: only the headroom limit and the quantiser run.
TEST (RateBitReducer, QuantiserAndHeadroomLimitAtTheHostRate)
{
    // From 4 bits up the quantiser has 2^(bits - 1) - 1 steps per unit: 4 bits give 7, so 0.3 * 7
    // = 2.1 becomes 2 and 0.5 * 7 = 3.5 becomes 4. One bit is expected to behave as a single step.
    // A headroom of -6 dB puts the ceiling at 10^(-6 / 20), about 0.5012; an input of 0.5 is below
    // that and still comes out lower, because the knee starts before the ceiling.
    const ShapingCase cases[] = {
        { "4 bits: 0.3 becomes 2/7", 4, 0.0f, 0.3f, 2.0f / 7.0f },
        { "4 bits: 0.5 becomes 4/7", 4, 0.0f, 0.5f, 4.0f / 7.0f },
        { "4 bits: halves round away from zero", 4, 0.0f, -0.5f, -4.0f / 7.0f },
        { "4 bits: no clipping", 4, 0.0f, 2.0f, 2.0f },
        { "4 bits: NaN becomes 0", 4, 0.0f, quietNan, 0.0f },
        { "4 bits: infinity becomes 0", 4, 0.0f, infinity, 0.0f },
        { "10 bits: 0.5 becomes 256/511", 10, 0.0f, 0.5f, 256.0f / 511.0f },
        { "16 bits: 0.5 becomes 16384/32767", 16, 0.0f, 0.5f, 16384.0f / 32767.0f },
        { "1 bit: 0.4 becomes 0", 1, 0.0f, 0.4f, 0.0f },
        { "1 bit: 0.6 becomes 1", 1, 0.0f, 0.6f, 1.0f },
        { "32 bits act as 24", 32, 0.0f, 0.1f, (float) (std::round (0.1f * 8388607.0) / 8388607.0) },
        { "-6 dB: 0.3 is below the knee", 24, -6.0f, 0.3f, 0.3f },
        { "-6 dB: 10 comes out just below the ceiling", 24, -6.0f, 10.0f, 0.4991735f },
        { "-6 dB: the limit is symmetric", 24, -6.0f, -10.0f, -0.4991735f },
        { "-6 dB: 0.5 is squeezed", 24, -6.0f, 0.5f, 0.4307230f },
        { "-0.01 dB is no headroom", 24, -0.01f, 10.0f, 10.0f },
        { "-120 dB is a ceiling of 0", 24, -120.0f, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReducerSettings settings;
        settings.targetRateHz = 48000.0f;
        settings.bitDepth = c.bitDepth;
        settings.headroomDb = c.headroomDb;
        const auto out = reduce (48000.0, settings, 8, [&] (int) { return c.input; });

        // A NaN in the output fails here too, because its distance from any expected value never
        // compares as within the tolerance.
        for (auto v : out)
            EXPECT_NEAR (v, c.expected, 2e-6);
    }
}

//==============================================================================
struct DcCase
{
    // The mode and the filtered hold are separate switches; the table sets the filtered hold
    // together with the zero-order hold mode.
    const char* name;
    double hostRate;
    float targetRateHz;
    InterpolationMode mode;
    bool filteredHold;
};

TEST (RateBitReducer, EveryOutputModePassesDirectCurrent)
{
    // The rates cover whole ratios such as 48000 / 24000 = 2, uneven ones such as 48000 / 11025 =
    // 4.35, and DAC rates above the host rate, which the filtered hold accepts.
    const DcCase cases[] = {
        { "zero-order hold", 48000.0, 24000.0f, InterpolationMode::zeroOrderHold, false },
        { "linear", 48000.0, 11025.0f, InterpolationMode::linearFir, false },
        { "band-limited", 48000.0, 11025.0f, InterpolationMode::bandLimited, false },
        { "filtered hold at half the host rate", 48000.0, 24000.0f, InterpolationMode::zeroOrderHold, true },
        { "filtered hold at the host rate", 48000.0, 48000.0f, InterpolationMode::zeroOrderHold, true },
        { "filtered hold at twice the host rate", 48000.0, 96000.0f, InterpolationMode::zeroOrderHold, true },
        { "filtered hold at 192 kHz into 44.1 kHz", 44100.0, 192000.0f, InterpolationMode::zeroOrderHold, true },
        { "filtered hold capped at 192 kHz", 44100.0, 400000.0f, InterpolationMode::zeroOrderHold, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReducerSettings settings;
        settings.targetRateHz = c.targetRateHz;
        settings.mode = c.mode;
        settings.filteredHold = c.filteredHold;
        const auto out = reduce (c.hostRate, settings, 600, [] (int) { return 0.5f; });

        // Checking starts at sample 0, so no fade-in is tolerated. The filter histories have to
        // start out filled with the first input sample; starting from zeros would make the early
        // outputs too small.
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], 0.5f, 2e-5) << "sample " << i;
    }
}

// The filtered hold resamples to the DAC rate with its kernel centred 11 host samples back and
// reconstructs twelve DAC samples late, so a step reaches half its height about
// 11 host samples + 12 DAC periods after it enters (plus the half-sample centre of the edge).
TEST (RateBitReducer, FilteredHoldSettlesToDirectCurrentTwelveDacSamplesLate)
{
    // The last field is the DAC rate divided by the 48 kHz host rate, and converts a delay counted
    // in DAC samples into host samples.
    struct LatencyCase
    {
        const char* name;
        float targetRateHz;
        double dacSamplesPerHostSample;
    };

    // The delay expected below is 11 + 12 / 0.5 = 35 host samples for the first case, then 23, 17
    // and 14 as the DAC gets faster.
    const LatencyCase cases[] = {
        { "DAC at half the host rate", 24000.0f, 0.5 },
        { "DAC at the host rate", 48000.0f, 1.0 },
        { "DAC at twice the host rate", 96000.0f, 2.0 },
        { "DAC at four times the host rate", 192000.0f, 4.0 },
    };

    // The long run of zeros before the step means the filters hold only silence when the edge
    // arrives.
    constexpr int stepAt = 200;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ReducerSettings settings;
        settings.targetRateHz = c.targetRateHz;
        settings.filteredHold = true;
        const auto out = reduce (48000.0, settings, 600, [] (int i) { return i < stepAt ? 0.0f : 0.5f; });

        // Stays at -1 if the output never reaches half of the 0.5 step. The measured delay is then
        // -201, which fails the comparison instead of passing unnoticed.
        int halfway = -1;
        for (int i = 0; i < (int) out.size() && halfway < 0; ++i)
            if (out[(size_t) i] >= 0.25f)
                halfway = i;

        const auto expectedDelay = 11.0 + 12.0 / c.dacSamplesPerHostSample;
        // The tolerance of 1.5 samples covers the half-sample position of the edge and the
        // rounding up to the first whole sample at or above half height.
        EXPECT_NEAR (halfway - stepAt, expectedDelay, 1.5);

        // The longest delay is 35 samples, so 150 samples after the step the ringing around the
        // edge must have ended and the level must be exact within the tolerance.
        for (size_t i = (size_t) stepAt + 150; i < out.size(); ++i)
            ASSERT_NEAR (out[i], 0.5f, 2e-5) << "sample " << i;
    }
}

//==============================================================================
double magnitudeAt (const std::vector<float>& signal, double frequency, double sampleRate)
{
    // Sums one term of a Fourier transform directly, so the frequency need not fall on a bin of an
    // FFT. The result is not scaled by the length; that factor cancels when postFilterGain()
    // divides two signals of equal length.
    std::complex<double> sum;

    for (size_t n = 0; n < signal.size(); ++n)
        sum += (double) signal[n] * std::polar (1.0, -2.0 * pi * frequency * (double) n / sampleRate);

    return std::abs (sum);
}

// The frequency is given as a ratio to the cutoff: at 1 the gain is 1 / sqrt (2), about 0.7071.
double analogOnePole (double omega) { return 1.0 / std::sqrt (1.0 + omega * omega); }

// At a ratio of 1 the first term under the root vanishes and the gain equals q. That is why the q
// values of cascaded sections can be multiplied to get the gain at the cutoff.
double analogSecondOrder (double omega, double q)
{
    return 1.0 / std::sqrt ((1.0 - omega * omega) * (1.0 - omega * omega) + (omega / q) * (omega / q));
}

// The post filter acts on whatever the DAC produced, so its gain at a frequency is the ratio of the
// spectra with and without it (probed where the DAC output has energy, away from the DAC's Nyquist
// frequency). A single impulse gives a DAC output of finite length, whose filtered version has died
// away well inside the buffer. The settings run a linear DAC in a 48 kHz host.
double postFilterGain (const ReducerSettings& settings, double frequency)
{
    constexpr double host = 48000.0;
    // The impulse must come after sample 0, because the FIR history is filled with the first input
    // sample: an impulse there would act like a long run of ones.
    const auto impulse = [] (int i) { return i == 40 ? 1.0f : 0.0f; };
    // Copies every other setting, so that the two runs differ in the post filter alone and the
    // DAC's own frequency response cancels in the quotient.
    auto unfilteredSettings = settings;
    unfilteredSettings.postFilterOn = false;
    return magnitudeAt (reduce (host, settings, 4096, impulse), frequency, host)
           / magnitudeAt (reduce (host, unfilteredSettings, 4096, impulse), frequency, host);
}

// The cutoff that results is the percentage of half the target rate: 24000 Hz at 150 % gives 12000
// * 1.5 = 18000 Hz.
ReducerSettings linearDacWithPostFilter (float targetRateHz, float percent, ReconstructionFilterSlope slope)
{
    ReducerSettings settings;
    settings.targetRateHz = targetRateHz;
    settings.mode = InterpolationMode::linearFir;
    settings.postFilterOn = true;
    settings.postFilterPercent = percent;
    settings.slope = slope;
    return settings;
}

// The expected values are the analog prototypes, warped by the bilinear transform (frequency
// ratio tan(pi f / fs) / tan(pi fc / fs)); every slope is 3 dB down at its cutoff.
TEST (RateBitReducer, PostFilterSlopesMeetTheirPrototypesAtAndBelowTheCutoff)
{
    constexpr double host = 48000.0;
    constexpr double cutoff = 18000.0; // 150 % of the 24 kHz DAC's Nyquist frequency
    // Gives 1 at the cutoff. At 9000 Hz it gives 0.6682 / 2.4142 = 0.277, for which the 6 dB
    // prototype predicts a gain of about 0.964.
    const auto warped = [] (double f) { return std::tan (pi * f / host) / std::tan (pi * cutoff / host); };

    struct SlopeCase
    {
        const char* name;
        ReconstructionFilterSlope slope;
        std::function<double (double)> prototype;
    };

    // The steeper slopes are products of first and second order sections whose gains at the cutoff
    // multiply to 0.7071: 0.7071 * 1 for 18 dB, and 0.5412 * 1.3066 for 24 dB.
    const SlopeCase cases[] = {
        { "6 dB", ReconstructionFilterSlope::db6, [] (double w) { return analogOnePole (w); } },
        { "12 dB", ReconstructionFilterSlope::db12, [] (double w) { return analogSecondOrder (w, 0.70710678); } },
        { "18 dB",
          ReconstructionFilterSlope::db18,
          [] (double w) { return analogOnePole (w) * analogSecondOrder (w, 1.0); } },
        { "24 dB",
          ReconstructionFilterSlope::db24,
          [] (double w) { return analogSecondOrder (w, 0.54119610) * analogSecondOrder (w, 1.30656296); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto settings = linearDacWithPostFilter (24000.0f, 150.0f, c.slope);

        // The probes skip 12 kHz, the Nyquist frequency of this DAC, where the quotient would have
        // too little energy to divide by.
        for (auto probe : { 4500.0, 9000.0, 15000.0, cutoff })
            EXPECT_NEAR (postFilterGain (settings, probe), c.prototype (warped (probe)), 2e-4) << probe << " Hz";

        // Checks the table rather than the reducer: a mistyped q would show up here as a prototype
        // that is not 3 dB down at its cutoff.
        EXPECT_NEAR (c.prototype (1.0), std::sqrt (0.5), 1e-6);
    }
}

TEST (RateBitReducer, PostFilterCutoffFollowsThePercentOfTheDacNyquistFrequency)
{
    struct PercentCase
    {
        const char* name;
        float percent;
        double expectedCutoff;
    };

    // A 12 kHz DAC has its Nyquist frequency at 6000 Hz. The 50 % case expects 6000 Hz as well,
    // not 3000 Hz, which shows the lower limit of the percentage.
    const PercentCase cases[] = {
        { "100 % is the DAC Nyquist frequency", 100.0f, 6000.0 },
        { "below 100 % acts as 100 %", 50.0f, 6000.0 },
        { "300 %", 300.0f, 18000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto settings = linearDacWithPostFilter (12000.0f, c.percent, ReconstructionFilterSlope::db6);
        // Probing exactly at the expected cutoff makes a wrong cutoff obvious. If 50 % were taken
        // literally, the gain at 6000 Hz would be about 0.433 instead of 0.707.
        EXPECT_NEAR (postFilterGain (settings, c.expectedCutoff), std::sqrt (0.5), 2e-4);
    }

    // Above 400 % acts as 400 %: 24 kHz, at or above 0.499 x the host rate, so nothing is filtered.
    const auto settings = linearDacWithPostFilter (12000.0f, 900.0f, ReconstructionFilterSlope::db24);
    // Four times 6000 Hz is 24000 Hz, above the limit of 0.499 * 48000 = 23952 Hz.
    auto unfilteredSettings = settings;
    unfilteredSettings.postFilterOn = false;
    const auto impulse = [] (int i) { return i == 40 ? 1.0f : 0.0f; };
    // Exact equality is meant: the filter has to be left out altogether, since one that merely had
    // little effect would still alter some samples.
    EXPECT_EQ (reduce (48000.0, settings, 512, impulse), reduce (48000.0, unfilteredSettings, 512, impulse));
}

TEST (RateBitReducer, AnalogOnePoleRunsOnlyBelowNyquistAndNotBelowTwentyHertz)
{
    // At the host rate there is no hold and no resampling, so the analog filter is the only stage
    // that differs between the runs below. Its default cutoff of 0 means off.
    ReducerSettings reference;
    reference.targetRateHz = 48000.0f;
    // The sine of a squared index sweeps through many frequencies, yet repeats exactly from call
    // to call. Multiplying by 0.37 first keeps the whole product in double, so the square cannot
    // overflow an int.
    const auto noise = [] (int i) { return (float) std::sin (0.37 * i * i) * 0.5f; };
    const auto unfiltered = reduce (48000.0, reference, 512, noise);

    auto at20 = reference;
    at20.analogCutoffHz = 20.0f;
    auto at5 = reference;
    at5.analogCutoffHz = 5.0f;
    // Equal output shows that 5 Hz is raised to 20 Hz. The next check is needed beside it, because
    // both runs would also be equal if the filter were skipped at such low cutoffs.
    EXPECT_EQ (reduce (48000.0, at5, 512, noise), reduce (48000.0, at20, 512, noise));
    EXPECT_NE (reduce (48000.0, at20, 512, noise), unfiltered);

    auto atNyquist = reference;
    // This is the limit itself, 23952 Hz, so the case also pins that the limit counts as off
    // rather than as the highest usable cutoff.
    atNyquist.analogCutoffHz = 0.499f * 48000.0f;
    EXPECT_EQ (reduce (48000.0, atNyquist, 512, noise), unfiltered);

    // A 1 kHz one-pole: -3 dB at its cutoff, a gain of 1 at DC (primed with the first sample).
    auto at1k = reference;
    at1k.analogCutoffHz = 1000.0f;
    const auto dc = reduce (48000.0, at1k, 64, [] (int) { return 0.25f; });
    // Each sample is checked from the first one on, so a filter that started from zero and crept
    // up to 0.25 would fail.
    for (auto v : dc)
        ASSERT_NEAR (v, 0.25f, 1e-6);
}

//==============================================================================
// A stage that starts again must not replay what it held before: after any of these transitions,
// silence in gives exactly silence out.
TEST (RateBitReducer, NoStaleStateSurvivesAClearingTransition)
{
    // The first run uses the settings in before. The change is then applied to a copy, with or
    // without a bypass() in between, and the second run uses the result.
    struct TransitionCase
    {
        const char* name;
        ReducerSettings before;
        bool bypassBetween;
        std::function<void (ReducerSettings&)> change;
    };

    // Both filters are switched on in every case, so what they remember is tested along with the
    // history of the DAC.
    ReducerSettings zeroOrder;
    zeroOrder.postFilterOn = true;
    zeroOrder.analogCutoffHz = 8000.0f;
    auto linear = zeroOrder;
    linear.mode = InterpolationMode::linearFir;
    auto bandLimited = zeroOrder;
    bandLimited.mode = InterpolationMode::bandLimited;
    auto filteredHold = zeroOrder;
    filteredHold.filteredHold = true;

    const auto unchanged = [] (ReducerSettings&) {};
    // The first four cases keep their settings and rely on bypass() to clear the state. The last
    // two make no such call, so switching the filtered hold on or off has to do the clearing by
    // itself.
    const TransitionCase cases[] = {
        { "zero-order hold, bypass, zero-order hold", zeroOrder, true, unchanged },
        { "linear, bypass, linear", linear, true, unchanged },
        { "band-limited, bypass, band-limited", bandLimited, true, unchanged },
        { "filtered hold, bypass, filtered hold", filteredHold, true, unchanged },
        { "filtered hold switched off", filteredHold, false, [] (ReducerSettings& s) { s.filteredHold = false; } },
        { "filtered hold switched on", zeroOrder, false, [] (ReducerSettings& s) { s.filteredHold = true; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RateBitReducer reducer;
        reducer.prepare (48000.0);
        // Leaves a signal of up to 0.8 in every delay line and filter that is running, so anything
        // that is not cleared becomes visible in the silence that follows.
        auto loud = makeSignal (256, [] (int i) { return (float) std::sin (0.05 * i) * 0.8f; });
        run (reducer, loud, c.before);

        if (c.bypassBetween)
            reducer.bypass();

        auto after = c.before;
        c.change (after);
        auto silence = makeSignal (256, [] (int) { return 0.0f; });
        run (reducer, silence, after);

        // The comparison is exact from the first sample, so even a faint filter tail that dies
        // away quickly counts as a failure.
        for (int i = 0; i < silence.getNumSamples(); ++i)
            ASSERT_EQ (silence.getSample (0, i), 0.0f) << "sample " << i;
    }
}

TEST (RateBitReducer, BlocksJoinSeamlessly)
{
    // The ratio 48000 / 11025 = 4.35 is not whole, so the edges of the 100-sample blocks fall
    // between DAC ticks. The clock phase has to be carried over, just like the histories of the
    // kernel and both filters.
    ReducerSettings settings;
    settings.targetRateHz = 11025.0f;
    settings.mode = InterpolationMode::bandLimited;
    settings.bitDepth = 12;
    settings.headroomDb = -3.0f;
    settings.postFilterOn = true;
    settings.analogCutoffHz = 9000.0f;
    const auto signal = [] (int i) { return (float) std::sin (0.031 * i) * 0.9f; };

    const auto whole = reduce (48000.0, settings, 300, signal);

    RateBitReducer reducer;
    reducer.prepare (48000.0);
    auto buffer = makeSignal (300, signal);
    for (int start = 0; start < 300; start += 100)
    {
        // The part refers to the memory of the large buffer instead of copying it, so the
        // processed blocks end up side by side there, ready to be compared with the single run.
        juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), 2, start, 100);
        run (reducer, part, settings);
    }

    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (buffer.getSample (0, i), whole[(size_t) i]) << "sample " << i;
}

TEST (RateBitReducer, ChannelsBeyondTheSecondPassUntouched)
{
    RateBitReducer reducer;
    reducer.prepare (48000.0);
    auto buffer = makeSignal (
        64, [] (int i) { return 0.01f * (float) i; }, 3);
    ReducerSettings settings;
    // Four bits would move most ramp values visibly: 0.1 is not a multiple of 1 / 7. An untouched
    // third channel therefore cannot be mistaken for one that was processed without much effect.
    settings.bitDepth = 4;
    run (reducer, buffer, settings);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (buffer.getSample (2, i), 0.01f * (float) i);
}

TEST (RateBitReducer, ProcessAndBypassAreRealtimeSafe)
{
    struct ModeCase
    {
        const char* name;
        InterpolationMode mode;
        bool filteredHold;
        float targetRateHz;
    };

    // Covers each interpolation mode, the filtered hold at its 192 kHz cap and the path without
    // rate reduction. Both filters and the headroom limit are on throughout, so their code runs
    // under the guard as well.
    const ModeCase cases[] = {
        { "zero-order hold", InterpolationMode::zeroOrderHold, false, 24000.0f },
        { "linear", InterpolationMode::linearFir, false, 24000.0f },
        { "band-limited", InterpolationMode::bandLimited, false, 24000.0f },
        { "filtered hold", InterpolationMode::zeroOrderHold, true, 192000.0f },
        { "no rate reduction", InterpolationMode::zeroOrderHold, false, 48000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RateBitReducer reducer;
        reducer.prepare (48000.0);
        auto buffer = makeSignal (512, [] (int i) { return (float) std::sin (0.1 * i); });
        ReducerSettings settings;
        settings.mode = c.mode;
        settings.filteredHold = c.filteredHold;
        settings.targetRateHz = c.targetRateHz;
        settings.postFilterOn = true;
        settings.slope = ReconstructionFilterSlope::db24;
        settings.analogCutoffHz = 10000.0f;
        settings.headroomDb = -6.0f;

        // Created only after prepare() and the buffer have done their allocating, so the counts
        // cover process() and bypass() alone.
        test::ScopedRealtimeGuard guard;
        run (reducer, buffer, settings);
        // The second run starts from cleared state, so refilling the histories after a bypass is
        // held to the same limits as normal running.
        reducer.bypass();
        run (reducer, buffer, settings);
        EXPECT_TRUE (guard.isRealtimeSafe());
        EXPECT_EQ (guard.getAllocationCount(), 0);
        EXPECT_EQ (guard.getBlockingLockCount(), 0);
    }
}
// Silence after the DAC has emptied costs no filtering, and must give exactly what the full
// computation gives: a twin fed the smallest non-zero number instead of silence (which always
// runs the full computation, and quantises to the same zeros) stays identical to the last sample,
// through the silence and after the sound returns.
TEST (RateBitReducer, SilenceAfterTheDacHasEmptiedGivesExactlyTheFullComputation)
{
    struct Case
    {
        const char* name;
        ReducerSettings settings;
    };

    // Builds the settings of one case. The 17 kHz rate gives an uneven 48000 / 17000 = 2.82 host
    // samples per DAC sample, so the clock phase differs from block to block and any drift during
    // silence would show.
    const auto with = [] (InterpolationMode mode, bool postFilter, float analogCutoffHz)
    {
        ReducerSettings settings;
        settings.targetRateHz = 17000.0f;
        settings.bitDepth = 12;
        settings.mode = mode;
        settings.postFilterOn = postFilter;
        settings.slope = ReconstructionFilterSlope::db24;
        settings.analogCutoffHz = analogCutoffHz;
        settings.headroomDb = -3.0f;
        return settings;
    };

    const Case cases[] = {
        { "zero-order hold", with (InterpolationMode::zeroOrderHold, false, 0.0f) },
        { "linear, with both filters", with (InterpolationMode::linearFir, true, 9000.0f) },
        { "band-limited, with the analog filter", with (InterpolationMode::bandLimited, false, 5000.0f) },
    };

    constexpr int blockSize = 64;
    // At 64 samples per block the silence lasts 25600 samples, about half a second, which leaves
    // time for the DAC and the filters to run empty before the sound returns.
    constexpr int soundBlocks = 40, silentBlocks = 400;
    // With 12 bits there are 2047 steps per unit, so this value, about 1.4e-45, rounds to 0 while
    // still not being equal to 0.
    const auto tiny = std::numeric_limits<float>::denorm_min();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RateBitReducer silent, twin;
        silent.prepare (48000.0);
        twin.prepare (48000.0);
        // The fixed seed makes every run of the test use the same sound.
        juce::Random random (17);

        for (int block = 0; block < 2 * soundBlocks + silentBlocks; ++block)
        {
            // Blocks 0 to 39 carry sound, 40 to 439 silence and 440 to 479 sound again. The last
            // part shows whether the clock and the filter state came through the silence
            // correctly.
            const auto sounding = block < soundBlocks || block >= soundBlocks + silentBlocks;
            juce::AudioBuffer<float> buffer (2, blockSize), twinBuffer (2, blockSize);

            for (int channel = 0; channel < 2; ++channel)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    // One value is drawn and written to both buffers, so that while there is sound
                    // the two reducers get identical input.
                    const auto value = sounding ? random.nextFloat() - 0.5f : 0.0f;
                    buffer.setSample (channel, i, value);
                    twinBuffer.setSample (channel, i, sounding ? value : tiny);
                }
            }

            {
                // The inner scope ends the guard before the twin runs, so only the reducer fed
                // with real silence is measured.
                const test::ScopedRealtimeGuard guard;
                run (silent, buffer, c.settings);
                EXPECT_EQ (guard.getAllocationCount(), 0);
            }

            run (twin, twinBuffer, c.settings);

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (buffer.getSample (channel, i), twinBuffer.getSample (channel, i))
                        << "block " << block << ", channel " << channel << ", sample " << i;
        }
    }
}
} // namespace
} // namespace zep
