/*
 * Processes each block in place through a fixed series of stages, with gain and limiter state
 * carried from block to block. prepare must come first, because it derives the ramp lengths and
 * limiter timing from the sample rate. In process, parameters only set new targets for the gain
 * ramps, which then advance once per sample whether or not there is sound. A silence flag, taken
 * after the saturator, lets the last two stages move their state on without touching samples. The
 * limiter threshold is the one ramp that prepare leaves unset; limiterThresholdReset makes the
 * next block jump to it.
 */
#include "engine/OutputChain.h"

#include "engine/BufferSilence.h"
#include "engine/ConvolutionEngine.h"

#include <algorithm>
#include <cmath>

namespace zep
{
namespace
{
void silenceNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    // Read first: asking for a write pointer would unmark a buffer that is still marked clear.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (samples[i]))
                buffer.setSample (channel, i, 0.0f);
    }
}

// At -100 dB and below the gain is exactly 0 rather than a tiny remainder; -20 dB gives 0.1.
float trimGainFor (float decibels) noexcept { return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f; }

float masterGainFor (float decibels) noexcept
{
    // The bottom of the master control is silence, not -60 dB.
    return decibels > -60.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}

float limiterThresholdFor (float decibels) noexcept
{
    // The clamp keeps the threshold between about 0.063 and 1.995. It must stay above zero: the
    // limiter divides by it and MultiplicativeRamp takes its logarithm.
    return std::pow (10.0f, std::clamp (decibels, -24.0f, 6.0f) / 20.0f);
}

/** The gain the limiter aims at for a peak x times the threshold: a soft knee 3 dB wide centred
    on the threshold, an infinite ratio above it.
*/
float limiterTargetGain (float x) noexcept
{
    // The two bounds are +1.5 dB and -1.5 dB as factors. Above the knee, 1 / x brings the peak
    // exactly to the threshold: a peak at 4 times the threshold gets a gain of 0.25.
    if (x >= 1.1885023f)
        return 1.0f / x;

    if (x > 0.8413951f)
    {
        // overDb runs from 0 at the knee's lower edge to 3 at its upper edge. There the exponent
        // is -9 / 120 = -0.075, a gain of 0.8414, which meets 1 / 1.1885 without a jump. At the
        // threshold itself overDb is 1.5 and the gain about 0.958.
        const auto overDb = 20.0f * std::log10 (x) + 1.5f;
        return std::pow (10.0f, -(overDb * overDb) / 120.0f);
    }

    return 1.0f;
}

float channelPeak (const juce::AudioBuffer<float>& buffer, int channel) noexcept
{
    // A mono buffer has no channel 1, so its right peak reads as 0.
    if (channel >= buffer.getNumChannels() || buffer.hasBeenCleared())
        return 0.0f;

    return buffer.getMagnitude (channel, 0, buffer.getNumSamples());
}
} // namespace

//==============================================================================
void OutputChain::MultiplicativeRamp::jumpTo (float value) noexcept
{
    current = target = value;
    stepsLeft = 0;
    factor = 1.0f;
}

void OutputChain::MultiplicativeRamp::setTarget (float value) noexcept
{
    if (rampTargetsEqual (value, target))
        return;

    if (length < 1)
    {
        jumpTo (value);
        return;
    }

    target = value;
    stepsLeft = length;
    // The factor is the length-th root of target / current: from 1.0 to 0.5 in 960 steps it is
    // about 0.99928. Both values must be nonzero for the logarithms.
    factor =
        (float) std::exp ((std::log (std::abs ((double) target)) - std::log (std::abs ((double) current))) / length);
}

float OutputChain::MultiplicativeRamp::getNext() noexcept
{
    if (stepsLeft > 0)
    {
        --stepsLeft;
        // The last step assigns the target, so rounding gathered over hundreds of multiplications
        // does not remain in the value.
        current = stepsLeft == 0 ? target : current * factor;
    }

    return current;
}

//==============================================================================
double OutputChain::resolveDacRateHz (float reducerSampleRateHz, double hostSampleRate) noexcept
{
    if (std::isfinite (reducerSampleRateHz) && reducerSampleRateHz < 192000.0f)
        return std::clamp ((double) reducerSampleRateHz, 4000.0, 191999.0);

    return std::isfinite (hostSampleRate) && hostSampleRate >= 4000.0 ? hostSampleRate : 44100.0;
}

void OutputChain::prepare (double newSampleRate, const ParameterSnapshot& snapshot)
{
    sampleRate = newSampleRate;
    reducer.prepare (newSampleRate);
    reverb.prepare (newSampleRate);
    saturator.prepare (newSampleRate);

    // Gain and threshold ramps share a length of 20 ms, 960 samples at 48 kHz.
    const auto rampLength = (int) std::floor (0.02 * newSampleRate);
    preDacGain.setLength (rampLength);
    trimGain.setLength (rampLength);
    masterGain.setLength (rampLength);
    limiterThreshold.length = rampLength;
    preDacGain.setCurrentAndTarget (snapshot.preDacGain);
    trimGain.setCurrentAndTarget (trimGainFor (snapshot.masterGainDb));
    masterGain.setCurrentAndTarget (masterGainFor (snapshot.masterOutputDb));

    // Per-sample decay with a time constant of 150 ms: at 48 kHz the limiter's distance from a
    // gain of 1 falls to about 37% after 7200 samples.
    limiterRelease = (float) std::exp (-1.0 / (0.15 * newSampleRate));
    // The hold lasts 5 ms, 240 samples at 48 kHz, and at least one sample at very low rates.
    limiterHoldLength = std::max (1, (int) std::nearbyint (0.005 * newSampleRate));
    limiterGain = 1.0f;
    limiterHoldCounter = 0;
    limiterThresholdReset = true;
    reverbTailSeconds = 0.0;
}

void OutputChain::reset() noexcept
{
    reducer.reset();
    reverb.reset();
    saturator.reset();
    limiterGain = 1.0f;
    limiterHoldCounter = 0;
    limiterThresholdReset = true;
    reverbTailSeconds = 0.0;
}

void OutputChain::startPresetChangeFades (ConvolutionEngine* speaker) noexcept
{
    reverb.fadeOutForPresetChange();

    if (speaker != nullptr)
        speaker->fadeOutForPresetChange();
}

OutputChain::Peaks OutputChain::process (juce::AudioBuffer<float>& buffer,
                                         const ParameterSnapshot& s,
                                         ConvolutionEngine* speaker) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    // The reverb and the speaker keep what they are fed in their feedback and overlap state, so a
    // single non-finite sample would silence the output for good: it becomes silence here.
    silenceNonFiniteSamples (buffer);
    applyPreDacGain (buffer, s.preDacGain);

    if (s.reducerEnabled)
        reducer.process (buffer,
                         (float) resolveDacRateHz (s.reducerSampleRateHz, sampleRate),
                         s.reducerBitDepth,
                         (InterpolationMode) s.reducerMode,
                         s.reducerPostFilterEnabled,
                         s.reducerPostFilterCutoffPercent,
                         (ReconstructionFilterSlope) s.reducerPostFilterSlope,
                         s.dacAnalogCutoffHz,
                         s.dacHeadroomDb,
                         s.dacFilteredHold);
    else
        reducer.bypass();

    // Switching the reverb off is expressed as a mix of 0 and the stage still runs, so its
    // remaining fade can be read afterwards. A mix that is not a number fails the comparison and
    // also counts as off.
    const auto reverbMix = s.reverbEnabled && s.reverbDryWet > 0.0f ? s.reverbDryWet : 0.0f;
    reverb.process (buffer, reverbMix, s.reverbRoomSize, s.reverbDamping, s.reverbWidth, s.reverbFreeze);
    reverbTailSeconds = (double) reverb.getFadeRemaining() / reverb.getSampleRate();

    if (reverbMix > 0.0f)
        reverbTailSeconds =
            std::max (reverbTailSeconds, AlgorithmicReverb::estimatedTailSeconds (s.reverbRoomSize, s.reverbFreeze));

    if (speaker != nullptr)
        speaker->process (buffer, s.irIndex, s.farIrIndex, s.irDistanceMix, s.irEnabled ? s.irWet : 0.0f);

    if (s.saturationEnabled)
        saturator.process (buffer, s.saturationDriveDb, s.saturationMix, s.saturationOutputDb);

    // An idle instrument reaches the last two steps with silence, which they leave as it is.
    const auto silent = isSilent (buffer);
    // The flag stays true for the limiter as well, since a gain turns zeros into zeros.
    applyOutputGains (buffer, s, silent);
    return applyLimiter (buffer, s, silent);
}

void OutputChain::applyPreDacGain (juce::AudioBuffer<float>& buffer, float gain) noexcept
{
    // The target is set before the ramp is queried, so a change takes the per-sample path in this
    // very block.
    preDacGain.setTarget (gain);

    if (!preDacGain.isRamping())
    {
        buffer.applyGain (preDacGain.getTarget()); // leaves a buffer marked clear untouched
        return;
    }

    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // The ramp advances once per sample, outside the channel loop; advancing per channel would
        // shorten the glide and give the channels different gains.
        const auto g = preDacGain.getNext();

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            channels[channel][i] *= g;
    }
}

void OutputChain::applyOutputGains (juce::AudioBuffer<float>& buffer, const ParameterSnapshot& s, bool silent) noexcept
{
    trimGain.setTarget (trimGainFor (s.masterGainDb));
    masterGain.setTarget (masterGainFor (s.masterOutputDb));

    if (silent)
    {
        // The ramps keep time through silence: with 882 steps left, a block of 512 samples leaves
        // 370, and sound that returns meets the gain it would have had.
        trimGain.skip (buffer.getNumSamples());
        masterGain.skip (buffer.getNumSamples());
        return;
    }

    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto g = trimGain.getNext() * masterGain.getNext();

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            channels[channel][i] *= g;
    }
}

OutputChain::Peaks
    OutputChain::applyLimiter (juce::AudioBuffer<float>& buffer, const ParameterSnapshot& s, bool silent) noexcept
{
    const auto threshold = limiterThresholdFor (s.outputLimiterThresholdDb);

    if (!s.outputLimiterEnabled)
    {
        limiterGain = 1.0f;
        limiterHoldCounter = 0;
        // While the limiter is off its threshold follows the parameter directly, so switching it
        // on starts at the current value and not with a glide from an old one.
        limiterThreshold.jumpTo (threshold);
        limiterThresholdReset = false;
        return { channelPeak (buffer, 0), channelPeak (buffer, 1) };
    }

    if (limiterThresholdReset)
        limiterThreshold.jumpTo (threshold);
    else
        limiterThreshold.setTarget (threshold);

    limiterThresholdReset = false;

    if (silent)
    {
        // No peak anywhere: the gain recovers towards no reduction as it would over these samples.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            limiterThreshold.getNext();
            followLimiterTarget (1.0f);
        }

        return {};
    }

    auto* const* channels = buffer.getArrayOfWritePointers();
    const auto numChannels = buffer.getNumChannels();
    Peaks peaks;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto theta = limiterThreshold.getNext();
        auto peak = 0.0f;

        for (int channel = 0; channel < numChannels; ++channel)
            peak = std::max (peak, std::abs (channels[channel][i]));

        // The loudest channel sets one gain for all of them, which keeps the stereo balance. The
        // gain is updated before it is applied, so a sudden peak is already reduced on its own
        // sample.
        followLimiterTarget (limiterTargetGain (peak / theta));

        // limiterGain never exceeds the target for this peak, so for finite samples the product
        // passes theta by rounding at most, which the clamp removes.
        for (int channel = 0; channel < numChannels; ++channel)
            channels[channel][i] = std::clamp (channels[channel][i] * limiterGain, -theta, theta);

        peaks.left = std::max (peaks.left, numChannels > 0 ? std::abs (channels[0][i]) : 0.0f);
        peaks.right = std::max (peaks.right, numChannels > 1 ? std::abs (channels[1][i]) : 0.0f);
    }

    return peaks;
}

void OutputChain::followLimiterTarget (float target) noexcept
{
    // Equality counts too, so a steady peak reloads the hold on every sample and release starts
    // only once the level has dropped for the whole hold time.
    if (limiterGain >= target)
    {
        limiterGain = target;
        limiterHoldCounter = limiterHoldLength;
    }
    else if (limiterHoldCounter > 0)
    {
        --limiterHoldCounter;
    }
    else
    {
        // The distance to 1 shrinks by a constant factor: at 48 kHz a gain of 0.5 moves to about
        // 0.50007. The minimum stops the release at the target, which may lie below 1 while the
        // signal is still loud.
        limiterGain = std::min (1.0f - (1.0f - limiterGain) * limiterRelease, target);
    }
}
} // namespace zep
