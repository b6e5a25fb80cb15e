/*
 * Resamples up to two channels in place to a chosen DAC rate, limits and quantises them, and
 * rebuilds a signal at the host rate. process() picks one of three routes: plain quantising when
 * the DAC runs at the host rate, a held, linear or band-limited readout below it, or the filtered
 * hold, which models a smoothed staircase. The post-reconstruction and analog low-passes follow on
 * each route. Clock phase, input history, DAC samples and filter memory carry over between blocks,
 * so blocks must arrive in order and a break in the stream calls for reset() or bypass().
 * prepare() comes first, as it sets the sample rate and builds the shared tables.
 */
#include "engine/RateBitReducer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zep
{
namespace
{
// The sizes set the tables' reach: 5120 steps of 1/128 cover arguments up to 40, and 11520 steps
// of 1/64 cover arguments up to 180. The step sizes recur in the constructor and in the two table
// readers, and have to change in both places.
constexpr int sincTableSize = 5121;
constexpr int sincIntegralTableSize = 11521;
constexpr int bandLimitedTaps = 16;

/** Tables shared by every reducer: filled once on first use, read-only afterwards. */
struct SharedTables
{
    std::array<float, sincTableSize> sinc{};
    std::array<double, sincIntegralTableSize> sincIntegral{};
    std::array<double, bandLimitedTaps> bandLimitedWindow{};

    SharedTables()
    {
        // The limit of sin(x) / x at 0, set apart because the formula would divide zero by zero.
        sinc[0] = 1.0f;
        for (int i = 1; i < sincTableSize; ++i)
        {
            const auto x = (double) i / 128.0;
            sinc[(size_t) i] = (float) (std::sin (x) / x);
        }

        // Running integral of sin(t)/(pi t) by Simpson's rule; each entry is (1/pi) times the
        // integral of Si from 0 to x, written in closed form around the running integral.
        const auto integrand = [] (double t)
        { return t == 0.0 ? 1.0 / std::numbers::pi : std::sin (t) / (std::numbers::pi * t); };
        auto runningIntegral = 0.0;
        sincIntegral[0] = 0.0;
        for (int i = 1; i < sincIntegralTableSize; ++i)
        {
            const auto x = (double) i / 64.0;
            // Simpson's rule over one step of 1/64, with the midpoint 1/128 back. The divisor 384
            // is 6 * 64, a sixth of the step.
            runningIntegral += (integrand (x - 1.0 / 64.0) + 4.0 * integrand (x - 1.0 / 128.0) + integrand (x)) / 384.0;
            sincIntegral[(size_t) i] = x * runningIntegral + (std::cos (x) - 1.0) / std::numbers::pi;
        }

        // A Blackman window over 16 taps; the 15 in the cosines is the tap count minus one and
        // must follow it.
        for (int k = 0; k < bandLimitedTaps; ++k)
            bandLimitedWindow[(size_t) k] = 0.42 - 0.5 * std::cos (2.0 * std::numbers::pi * k / 15.0)
                                            + 0.08 * std::cos (4.0 * std::numbers::pi * k / 15.0);
    }
};

const SharedTables& getTables()
{
    // A function-local static is built by its first caller, and other threads wait for that.
    // prepare() calls this early so that the audio thread finds the tables ready.
    static const SharedTables tables;
    return tables;
}

template <typename Table>
auto readTable (const Table& table, double argument, double scale, double cap) noexcept
{
    // Both tabulated functions are even, so the absolute value serves negative arguments. The cap
    // is the table size minus two, which keeps index + 1 inside the table; arguments further out
    // read the entry at the cap.
    const auto a = std::min (std::abs (argument) * scale, cap);
    const auto index = (size_t) a;
    const auto fraction = a - (double) index;
    return table[index] + (table[index + 1] - table[index]) * fraction;
}

double tableSinc (const SharedTables& tables, double x) noexcept
{
    return readTable (tables.sinc, x, 128.0, (double) (sincTableSize - 2));
}

double tableSincIntegral (const SharedTables& tables, double x) noexcept
{
    // The filtered hold stays within this table: its furthest step, 13 periods back at the widest
    // bandwidth of 2 pi * 2.05, asks for an argument near 167, below the reach of 180.
    return readTable (tables.sincIntegral, x, 64.0, (double) (sincIntegralTableSize - 2));
}

bool isSilent (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        // Compared exactly with zero: a very quiet signal or a NaN is not silence, while negative
        // zero is. The shortcuts that use this may therefore leave the buffer untouched.
        for (int i = 0; i < numSamples; ++i)
            if (samples[i] != 0.0f)
                return false;
    }

    return true;
}

template <typename Array>
bool isAllZero (const Array& values) noexcept
{
    return std::all_of (values.begin(), values.end(), [] (float v) { return v == 0.0f; });
}

// A bell of (1 - u^2)^3, which is 1 at the centre, 0.421875 at u = 0.5 and 0 from |u| = 1
// outwards. The clamp keeps values beyond the edge from going negative.
double smoothWindow (double u) noexcept
{
    const auto v = std::max (0.0, 1.0 - u * u);
    return v * v * v;
}
} // namespace

//==============================================================================
float RateBitReducer::ChannelState::historyAt (int age) const noexcept
{
    // historyWrite is the next slot to fill, so the newest sample lies one behind it. Adding
    // historySize before the remainder keeps slot 0 from stepping below zero.
    const auto newest = (int) ((historyWrite + historySize - 1) % historySize);
    return history[(size_t) (newest + historySize - age)];
}

void RateBitReducer::ChannelState::pushHistory (float x) noexcept
{
    // Each sample is stored twice, historySize apart. A reader that starts in the upper copy can
    // walk back through the whole history without wrapping; dropping either write would break
    // historyAt and filterSample.
    history[(size_t) historyWrite] = x;
    history[(size_t) historyWrite + historySize] = x;
    historyWrite = (historyWrite + 1) % historySize;
}

void RateBitReducer::ChannelState::pushDacSample (float v) noexcept
{
    // The first value fills the ring, so kernels that reach behind the start see a constant level
    // instead of a jump from zero.
    if (dacSampleCount == 0)
    {
        dacRing.fill (v);
        firstDacSample = v;
    }

    dacRing[(size_t) dacRingWrite] = v;
    dacRingWrite = (dacRingWrite + 1) % dacRingSize;
    ++dacSampleCount;
}

// j is the absolute number of a DAC sample, counted from 0 since the state was cleared. Numbers
// before the start give the first sample.
float RateBitReducer::ChannelState::dacSample (std::int64_t j) const noexcept
{
    const auto count = (std::int64_t) dacSampleCount;

    if (count == 0 || j < 0)
        return firstDacSample;

    // The ring holds the last dacRingSize samples. With 64 slots and a count of 100, j is held to
    // 36..99.
    j = std::clamp (j, std::max<std::int64_t> (0, count - dacRingSize), count - 1);
    // The newest sample, count - 1, sits one slot before dacRingWrite. With count 100, write slot
    // 36 and 64 slots, j = 99 gives slot 35, and j = 36 gives -28, which wraps to slot 36. The
    // second remainder is needed because % keeps the sign of a negative operand.
    const auto index = ((j + (std::int64_t) dacRingWrite - count) % dacRingSize + dacRingSize) % dacRingSize;
    return dacRing[(size_t) index];
}

//==============================================================================
float RateBitReducer::Shaping::quantise (float v) const noexcept
{
    // NaN and infinity end here as silence, before they can enter the memory of the low-passes
    // that follow.
    if (!std::isfinite (v))
        return 0.0f;

    // Rounds to the nearest level without clipping: at 10 bits, 0.5 becomes 256 / 511, about
    // 0.501, and 1.2 becomes 613 / 511.
    return (float) (std::round ((double) v * quantiserScale) / quantiserScale);
}

float RateBitReducer::Shaping::limit (float v) const noexcept
{
    if (!headroomOn)
        return v;

    const auto magnitude = std::abs (v);

    // At or below the knee the signal passes unchanged. This also catches 0 when the ceiling is 0,
    // where the formula below would divide zero by zero.
    if (magnitude <= knee)
        return v;

    const auto over = magnitude - knee;
    // Leaves the knee with slope 1 and approaches the ceiling without passing it. At -6 dB the
    // ceiling is about 0.501 and the knee 0.361, so an input of 1.0 comes out near 0.476.
    const auto limited = knee + range * over / (over + range);
    return v < 0.0f ? -limited : limited;
}

RateBitReducer::Shaping RateBitReducer::makeShaping (int bitDepth, float headroomDb) noexcept
{
    Shaping shaping;
    // The highest positive level of a signed word: 511 for 10 bits, 32767 for 16, with depths
    // above 24 treated as 24. Depths below 2 use 1, since one bit would give a scale of 0 and a
    // division by zero in quantise.
    shaping.quantiserScale = bitDepth < 2 ? 1.0 : std::exp2 ((double) (std::min (bitDepth, 24) - 1)) - 1.0;
    shaping.headroomOn = headroomDb < -0.01f;

    if (shaping.headroomOn)
    {
        shaping.ceiling = headroomDb > -100.0f ? std::pow (10.0f, headroomDb / 20.0f) : 0.0f;
        shaping.knee = 0.72f * shaping.ceiling;
        shaping.range = shaping.ceiling - shaping.knee;
    }

    return shaping;
}

//==============================================================================
RateBitReducer::RateBitReducer() = default;

void RateBitReducer::prepare (double newSampleRate)
{
    // Called for its side effect of building the tables now, outside process().
    getTables();
    sampleRate = std::max (newSampleRate, 1.0);
    reset();
}

void RateBitReducer::reset() noexcept
{
    clearSignalState();
    clearAnalogState();
    filteredHoldActive = false;
}

void RateBitReducer::clearSignalState() noexcept
{
    // Forgetting the channel state also clears the started and primed flags, so the next sample
    // starts the hold again and refills the history.
    channels.fill (ChannelState{});
    postFilterState.fill (0.0f);
    postFilterActive = false;
}

void RateBitReducer::clearAnalogState() noexcept
{
    analogState.fill (0.0f);
    // An unprimed filter takes its memory from the next block's first sample instead of rising
    // from zero.
    analogPrimed = false;
}

void RateBitReducer::bypass() noexcept
{
    // Everything is forgotten, whichever path ran last: a stage switched back on must start from
    // silence rather than replay the FIR history, held DAC samples and filter memory of the last
    // block it processed.
    clearSignalState();
    clearAnalogState();
    filteredHoldActive = false;
}

//==============================================================================
void RateBitReducer::process (juce::AudioBuffer<float>& buffer,
                              float targetRateHz,
                              int bitDepth,
                              InterpolationMode mode,
                              bool postFilterOn,
                              float postFilterCutoffPercent,
                              ReconstructionFilterSlope slope,
                              float analogCutoffHz,
                              float headroomDb,
                              bool filteredHold) noexcept
{
    // The filtered hold applies to the zero-order hold mode; with another mode the flag has no
    // effect.
    const auto useFilteredHold = filteredHold && mode == InterpolationMode::zeroOrderHold;

    // A rate that is not a number follows the host, like the processor's own resolution.
    const auto target = std::isfinite (targetRateHz) ? (double) targetRateHz : sampleRate;
    // The ordinary routes cannot run faster than the host, whereas the filtered hold may go up to
    // 192000. At a host rate of 48000, a target of 192000 gives a ratio of 1 there and 4 in the
    // filtered hold.
    const auto dacRate = target < 1000.0 ? 1000.0 : std::min (target, useFilteredHold ? 192000.0 : sampleRate);
    const auto shaping = makeShaping (bitDepth, headroomDb);

    // The two kinds of route keep different things in the same state: the filtered hold stores DAC
    // samples already quantised, the others store them unquantised and quantise at the output.
    // Carrying them across a switch would mix both.
    if (useFilteredHold != filteredHoldActive)
    {
        clearSignalState();
        clearAnalogState();
        filteredHoldActive = useFilteredHold;
    }

    // The state covers two channels; further channels of the buffer pass through unchanged.
    const auto numChannels = std::min (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    if (useFilteredHold)
    {
        processFilteredHold (buffer, dacRate, shaping);
    }
    else
    {
        const auto ratio = dacRate / sampleRate;

        // The margin of a millionth treats a nearly equal rate as the host rate, so a rounding
        // error in the division does not start the resampler.
        if (ratio < 0.999999 && hasOnlyZeroSignalState (numChannels) && isSilent (buffer, numChannels, numSamples))
        {
            // Silence through a DAC that holds only zeros: every output sample is zero, as the
            // input already is; only the DAC clock and the history's place move on.
            for (int channel = 0; channel < numChannels; ++channel)
                advanceThroughSilence (channels[(size_t) channel], ratio, numSamples);
        }
        else if (ratio >= 0.999999)
        {
            // This route needs no clock or history. Clearing them makes a later drop of the rate
            // start from the signal at that moment rather than from old samples.
            channels.fill (ChannelState{});

            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto* samples = buffer.getWritePointer (channel);

                for (int i = 0; i < numSamples; ++i)
                    samples[i] = shaping.quantise (shaping.limit (samples[i]));
            }
        }
        else
        {
            std::array<float, historySize> coefficients;
            // Computed once per block from the current ratio, so a rate change takes effect at a
            // block boundary.
            makeAntiAliasCoefficients (ratio, coefficients);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto& state = channels[(size_t) channel];
                auto* samples = buffer.getWritePointer (channel);

                for (int i = 0; i < numSamples; ++i)
                {
                    const auto filtered = filterSample (state, samples[i], coefficients);

                    if (!state.holdStarted)
                    {
                        state.previousInput = filtered;
                        const auto v = shaping.limit (filtered);
                        // Limited but not quantised: quantising waits until after interpolation,
                        // so that interpolated values also land on the quantiser's levels.
                        state.previousHeld = state.held = v;
                        state.pushDacSample (v);
                        state.dacPhase = 0.0;
                        state.holdStarted = true;
                        samples[i] = shaping.quantise (v);
                        continue;
                    }

                    const auto startPhase = state.dacPhase;
                    state.dacPhase += ratio;

                    // A single test is enough because the ratio is below 1 here, so the clock
                    // ticks at most once per host sample.
                    if (state.dacPhase >= 1.0)
                    {
                        // The DAC samples the input at the exact instant its clock ticks.
                        const auto t = (float) std::clamp ((1.0 - startPhase) / ratio, 0.0, 1.0);
                        // Interpolates between the two host samples around the tick. With ratio
                        // 0.4 and start phase 0.8, the tick lies 0.2 / 0.4 = 0.5 of the way from
                        // the previous filtered input to the current one.
                        const auto v = shaping.limit (state.previousInput + t * (filtered - state.previousInput));
                        state.previousHeld = state.held;
                        state.held = v;
                        state.pushDacSample (v);
                        // Keeping the remainder, 0.2 in that case, holds the average DAC rate at
                        // the requested value even when the ratio does not divide evenly.
                        state.dacPhase -= 1.0;
                    }

                    const auto phase = std::clamp (state.dacPhase, 0.0, 1.0);
                    // The plain hold repeats the newest DAC value. The linear mode instead travels
                    // from the previous value to the newest during one period, so it arrives one
                    // period late.
                    float output = state.held;

                    if (mode == InterpolationMode::linearFir)
                        output = state.previousHeld + (state.held - state.previousHeld) * (float) phase;
                    else if (mode == InterpolationMode::bandLimited)
                        output = bandLimitedOutput (state, phase);

                    samples[i] = shaping.quantise (output);
                    state.previousInput = filtered;
                }
            }
        }
    }

    // Called even when switched off, because these methods clear their own memory in that case.
    // They run after quantising, so their output no longer sits on the quantiser's levels.
    applyPostReconstructionFilter (buffer, dacRate, postFilterOn, postFilterCutoffPercent, slope);
    applyAnalogFilter (buffer, analogCutoffHz);
}

// True when the ordinary route would turn silent input into silence. The started and primed flags
// must be set too, because the first sample takes a different path that the shortcut does not
// reproduce. The two low-passes check their own memory separately.
bool RateBitReducer::hasOnlyZeroSignalState (int numChannels) const noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto& state = channels[(size_t) channel];

        // Past its first 64 DAC samples the band-limited read never reaches back to the first one.
        if (!state.holdStarted || !state.historyPrimed || state.dacSampleCount < (std::uint64_t) dacRingSize
            || state.previousInput != 0.0f || state.held != 0.0f || state.previousHeld != 0.0f
            || !isAllZero (state.history) || !isAllZero (state.dacRing))
            return false;
    }

    return true;
}

void RateBitReducer::advanceThroughSilence (ChannelState& state, double ratio, int numSamples) noexcept
{
    // The history already holds zeros, so moving the write position has the same effect as storing
    // more of them.
    state.historyWrite = (state.historyWrite + (std::uint64_t) numSamples) % historySize;

    for (int i = 0; i < numSamples; ++i)
    {
        // Added step by step rather than multiplied out, so the phase gathers the same rounding as
        // in the normal loop and the ticks fall on the same samples.
        state.dacPhase += ratio;

        if (state.dacPhase >= 1.0)
        {
            state.pushDacSample (0.0f);
            state.dacPhase -= 1.0;
        }
    }
}

float RateBitReducer::bandLimitedOutput (const ChannelState& state, double phase) noexcept
{
    const auto& window = getTables().bandLimitedWindow;
    // Reads eight DAC samples behind the newest so that the kernel has samples on both sides. With
    // a count of 100 and phase 0.25 the position is 91.25, and the 16 taps cover samples 84 to 99.
    const auto position = phase + (double) state.dacSampleCount - 1.0 - 8.0;
    const auto base = std::floor (position);
    const auto fraction = position - base;

    // The taps sit at whole DAC samples, so sin(pi t) only changes sign from tap to tap.
    const auto sineOfFraction = std::sin (std::numbers::pi * fraction);
    auto weightedSum = 0.0, weightSum = 0.0;

    for (int k = 0; k < bandLimitedTaps; ++k)
    {
        const auto t = fraction + (double) (7 - k);
        // The value of the sinc at its centre, where the division below would be zero by zero.
        double s = 1.0;

        if (std::abs (t) >= 1e-12)
        {
            const auto sign = ((7 - k) & 1) != 0 ? -1.0 : 1.0;
            s = sign * sineOfFraction / (std::numbers::pi * t);
        }

        const auto weight = window[(size_t) k] * s;
        weightedSum += weight * (double) state.dacSample ((std::int64_t) base + k - 7);
        weightSum += weight;
    }

    if (std::abs (weightSum) <= 1e-12)
        return state.held;

    // Dividing by the sum of weights makes a constant level come out unchanged at each fraction,
    // free of ripple from the short kernel.
    return (float) (weightedSum / weightSum);
}

void RateBitReducer::makeAntiAliasCoefficients (double ratio, std::array<float, historySize>& coefficients) noexcept
{
    // In cycles per host sample, slightly below half the DAC rate. With a ratio of 0.5 at 48000
    // this is 0.235, or 11280 Hz, against the 12000 Hz above which sampling would fold.
    const auto cutoff = std::clamp (ratio, 0.0, 1.0) * 0.47;
    auto sum = 0.0;

    for (int i = 0; i < historySize; ++i)
    {
        // The centre 15 and the 30 in the window belong to a kernel of 31 coefficients, symmetric
        // about its middle, which delays the signal by 15 host samples. They must change together
        // with historySize.
        const auto n = (double) (i - 15);
        const auto h = std::abs (n) < 1e-12 ? 2.0 * cutoff
                                            : std::sin (2.0 * std::numbers::pi * cutoff * n) / (std::numbers::pi * n);
        const auto blackman = 0.42 - 0.5 * std::cos (2.0 * std::numbers::pi * i / 30.0)
                              + 0.08 * std::cos (4.0 * std::numbers::pi * i / 30.0);
        coefficients[(size_t) i] = (float) (blackman * h);
        // Sums the coefficients as stored in single precision, so that the scaling below gives a
        // gain of 1 at zero frequency.
        sum += (double) coefficients[(size_t) i];
    }

    if (std::abs (sum) > 1e-12)
        for (auto& c : coefficients)
            c = (float) ((double) c / sum);
}

float RateBitReducer::filterSample (ChannelState& state,
                                    float input,
                                    const std::array<float, historySize>& coefficients) noexcept
{
    if (!state.historyPrimed)
    {
        // Acts as if the input had held its first value before the start, which avoids a fade-in
        // from zero.
        state.history.fill (input);
        state.historyPrimed = true;
    }

    // Taken before pushHistory moves the write position. It points at the upper copy of the new
    // sample, which leaves room for the backward reads below.
    const auto newestIndex = (size_t) state.historyWrite + historySize;
    state.pushHistory (input);

    // Coefficient 0 applies to the newest sample.
    const auto* newest = state.history.data() + newestIndex;
    float sum = 0.0f;

    for (int k = 0; k < historySize; ++k)
        sum += coefficients[(size_t) k] * newest[-k];

    return sum;
}

//==============================================================================
void RateBitReducer::processFilteredHold (juce::AudioBuffer<float>& buffer,
                                          double dacRate,
                                          const Shaping& shaping) noexcept
{
    const auto& tables = getTables();
    const auto ratio = dacRate / sampleRate;
    // In radians per DAC period. At a ratio of 0.5 this is 2 pi * 0.95, or 0.475 of the host rate;
    // below a ratio of about 0.23 the cap of 2.05 takes over and bounds the table arguments.
    const auto bandwidth = 2.0 * std::numbers::pi * std::min (0.475 / ratio, 2.05);
    // Measured in DAC periods, an edge is dacRate * 0.000007 wide, 0.168 of a period at 24000. The
    // factor bandwidth brings it to the scale of the table's argument.
    const auto edgeWidth = dacRate * bandwidth * 0.000007;
    // Cuts at 0.475 of the lower of the two rates, since here the DAC may also run faster than the
    // host.
    const auto resamplerScale = 0.95 * std::numbers::pi * std::min (ratio, 1.0);

    // One step of the staircase, band-limited and smoothed over the edge width.
    const auto step = [&] (double u)
    {
        // The table holds an integral, so this difference divided by its width is the average of a
        // band-limited step across the edge. It runs from about -0.5 well before the edge to about
        // 0.5 well after it.
        return (tableSincIntegral (tables, bandwidth * u + edgeWidth * 0.5)
                - tableSincIntegral (tables, bandwidth * u - edgeWidth * 0.5))
               / edgeWidth;
    };

    const auto numChannels = std::min (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& state = channels[(size_t) channel];
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];

            if (!state.holdStarted)
            {
                state.history.fill (x);
                state.historyPrimed = true;
                state.pushHistory (x);
                // Quantised before it is held, unlike on the ordinary route: the staircase has
                // exact levels, and its smoothing below moves the output off them.
                state.pushDacSample (shaping.quantise (shaping.limit (x)));
                state.holdStarted = true;
            }
            else
            {
                state.pushHistory (x);
                const auto startPhase = state.dacPhase;
                state.dacPhase += ratio;
                auto fromPeriodStart = 1.0 - startPhase;

                // A loop, because several ticks can fall within one host sample. With ratio 4 and
                // start phase 0 there are four, at instants 0.25, 0.5, 0.75 and 1.
                while (state.dacPhase >= 1.0)
                {
                    const auto instant = std::min (fromPeriodStart / ratio, 1.0);
                    auto weightedSum = 0.0, weightSum = 0.0;

                    for (int n = 0; n < filteredHoldTaps; ++n)
                    {
                        // The distance in host samples from the read point, which lies 12 -
                        // instant samples behind the newest input so that the kernel has input on
                        // both sides.
                        const auto u = instant - 12.0 + n;
                        const auto weight = tableSinc (tables, resamplerScale * u) * smoothWindow (u / 12.0);
                        weightedSum += weight * (double) state.historyAt (n);
                        weightSum += weight;
                    }

                    // Normalises the gain; the floor of 0.01 keeps a vanishing sum of weights from
                    // blowing the value up.
                    const auto value = (float) (weightedSum / std::max (weightSum, 0.01));
                    state.pushDacSample (shaping.quantise (shaping.limit (value)));
                    state.dacPhase -= 1.0;
                    fromPeriodStart += 1.0;
                }
            }

            const auto phase = state.dacPhase;
            const auto newest = (std::int64_t) state.dacSampleCount - 1;
            // The edge before tap 0. Each tap then needs one new step and reuses the last one.
            auto previousStep = step (phase - 13.0);
            auto weightedSum = 0.0, weightSum = 0.0;

            for (int n = 0; n < filteredHoldTaps; ++n)
            {
                const auto u = phase - 12.0 + n;
                const auto currentStep = step (u);
                // A held sample is a pulse between two edges, so its weight is the difference of
                // two steps. The window is centred on the middle of the period, hence the 0.5.
                const auto weight = smoothWindow ((u - 0.5) / 12.0) * (currentStep - previousStep);
                weightedSum += weight * (double) state.dacSample (newest - n);
                weightSum += weight;
                previousStep = currentStep;
            }

            samples[i] = (float) (weightedSum / std::max (weightSum, 0.01));
        }
    }
}

//==============================================================================
void RateBitReducer::applyPostReconstructionFilter (juce::AudioBuffer<float>& buffer,
                                                    double dacRate,
                                                    bool on,
                                                    float percent,
                                                    ReconstructionFilterSlope slope) noexcept
{
    if (!on)
    {
        if (postFilterActive)
            postFilterState.fill (0.0f);

        postFilterActive = false;
        return;
    }

    if (!postFilterActive)
        postFilterState.fill (0.0f);

    postFilterActive = true;

    // Percentages below 100 act as 100 and those above 400 as 400. At a DAC rate of 24000, 150
    // percent sets the cutoff to 18000 Hz.
    const auto multiplier = percent >= 100.0f ? std::min ((double) percent, 400.0) / 100.0 : 1.0;
    auto cutoff = dacRate * 0.5 * multiplier;

    // Close to half the host rate there is nothing left to remove, and the tangent below would
    // grow without bound. The memory is cleared so that the filter starts at rest when the cutoff
    // comes back down.
    if (cutoff >= 0.499 * sampleRate)
    {
        postFilterState.fill (0.0f);
        return;
    }

    const auto numChannels = std::min (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    // Silence into filters at rest stays silence and leaves them at rest.
    if (isAllZero (postFilterState) && isSilent (buffer, numChannels, numSamples))
        return;

    cutoff = std::clamp (cutoff, 20.0, 0.475 * sampleRate);
    const auto omega = 2.0 * std::numbers::pi * cutoff / sampleRate;
    const auto k = std::tan (std::numbers::pi * cutoff / sampleRate);

    const auto onePoleGain = (float) (k / (k + 1.0));
    const auto onePoleFeedback = (float) ((1.0 - k) / (1.0 + k));

    struct Biquad
    {
        float b0, b1, b2, a1, a2;
    };

    // A second-order low-pass with unit gain at zero frequency. The coefficients are divided by 1
    // + alpha here, so the loop needs no division.
    const auto makeLowPass = [omega] (double q)
    {
        const auto alpha = std::sin (omega) / (2.0 * q);
        const auto norm = 1.0 + alpha;
        const auto cosine = std::cos (omega);
        return Biquad{ (float) ((1.0 - cosine) / 2.0 / norm),
                       (float) ((1.0 - cosine) / norm),
                       (float) ((1.0 - cosine) / 2.0 / norm),
                       (float) (-2.0 * cosine / norm),
                       (float) ((1.0 - alpha) / norm) };
    };

    const auto slopeIndex = (int) slope;
    // The slope index selects the order: 0 is the one-pole alone, 1 a biquad, 2 the one-pole with
    // a biquad, and 3 or more two biquads. The Q values below are those of Butterworth filters of
    // order two, three and four.
    const auto useOnePole = slopeIndex < 1 || slopeIndex == 2;
    int numBiquads = 0;
    std::array<Biquad, 2> biquads{};

    if (slopeIndex == 1)
    {
        biquads[0] = makeLowPass (0.70710678);
        numBiquads = 1;
    }
    else if (slopeIndex == 2)
    {
        biquads[0] = makeLowPass (1.0);
        numBiquads = 1;
    }
    else if (slopeIndex > 2)
    {
        biquads[0] = makeLowPass (0.54119610);
        biquads[1] = makeLowPass (1.30656296);
        numBiquads = 2;
    }

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // Per channel: one-pole x1, y1, then for each biquad x1, x2, y1, y2.
        auto* state = postFilterState.data() + channel * 10;
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            auto x = samples[i];

            if (useOnePole)
            {
                const auto y = onePoleGain * (x + state[0]) + onePoleFeedback * state[1];
                state[0] = x;
                state[1] = y;
                x = y;
            }

            for (int b = 0; b < numBiquads; ++b)
            {
                const auto& c = biquads[(size_t) b];
                auto* s = state + 2 + b * 4;
                // Direct form I: the memory holds past inputs and outputs rather than values
                // scaled by coefficients, so it keeps its meaning when the cutoff changes between
                // blocks.
                const auto y = c.b0 * x + c.b1 * s[0] + c.b2 * s[1] - c.a1 * s[2] - c.a2 * s[3];
                // The older value must move before the newer one overwrites it; the same holds for
                // the outputs below.
                s[1] = s[0];
                s[0] = x;
                s[3] = s[2];
                s[2] = y;
                x = y;
            }

            samples[i] = x;
        }
    }
}

void RateBitReducer::applyAnalogFilter (juce::AudioBuffer<float>& buffer, float cutoffHz) noexcept
{
    // Zero, negative, NaN and near-Nyquist cutoffs switch the filter off. Clearing its memory
    // makes it prime again when it returns.
    if (!(cutoffHz > 0.0f && (double) cutoffHz < 0.499 * sampleRate))
    {
        clearAnalogState();
        return;
    }

    const auto numChannels = std::min (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    if (isAllZero (analogState) && isSilent (buffer, numChannels, numSamples))
    {
        // Leaves the same state as filtering the zeros would: a primed filter whose memory is
        // zero.
        analogPrimed = true;
        return;
    }

    const auto k = std::tan (std::numbers::pi * std::max ((double) cutoffHz, 20.0) / sampleRate);
    const auto b = (float) (k / (k + 1.0));
    const auto c = (float) ((k - 1.0) / (k + 1.0));

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        auto& x1 = analogState[(size_t) channel * 2];
        auto& y1 = analogState[(size_t) channel * 2 + 1];

        // With both memories equal to the first sample, the first output equals that sample: b + b
        // - c is 1. The filter thus starts without a step.
        if (!analogPrimed && numSamples > 0)
            x1 = y1 = samples[0];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];
            const auto y = b * x + b * x1 - c * y1;
            x1 = x;
            y1 = y;
            samples[i] = y;
        }
    }

    // Set after the loop, because both channels have to see the same flag; setting it inside would
    // leave the second channel unprimed.
    analogPrimed = true;
}
} // namespace zep
