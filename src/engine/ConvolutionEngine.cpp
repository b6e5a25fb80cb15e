#include "engine/ConvolutionEngine.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace zep
{
namespace
{
const juce::String identityId{ "identity" };

/** Partitioning of the convolutions: 0 runs each response in uniform partitions of the block size;
    a head size runs the first part so and the rest in partitions of the head size.
*/
constexpr int convolutionHeadSamples = 0;

bool isSilent (const float* const* channels, int numChannels, int start, int length) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < length; ++i)
            if (channels[channel][start + i] != 0.0f)
                return false;

    return true;
}

float sanitiseControl (float value) noexcept { return std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : 0.0f; }

bool hasOnlySafeSamples (const juce::AudioBuffer<float>& audio) noexcept
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* samples = audio.getReadPointer (channel);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!(std::abs (samples[i]) <= ConvolutionEngine::maximumSampleMagnitude))
                return false;
    }

    return true;
}
} // namespace

//==============================================================================
void ConvolutionEngine::WorkBuffer::clear (int numChannels, int numSamples) noexcept
{
    if (silent)
        return;

    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::clear (audio.getWritePointer (channel), numSamples);

    silent = numChannels >= audio.getNumChannels() && numSamples >= audio.getNumSamples();
}

void ConvolutionEngine::WorkBuffer::copyFrom (const WorkBuffer& source, int numChannels, int numSamples) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::copy (
            audio.getWritePointer (channel), source.audio.getReadPointer (channel), numSamples);

    silent = false;
}

//==============================================================================
ConvolutionEngine::ConvolutionEngine() : messageQueue (std::make_unique<juce::dsp::ConvolutionMessageQueue>())
{
    dryGain.setCurrentAndTarget (1.0f);
}

ConvolutionEngine::~ConvolutionEngine()
{
    // The convolvers post to the queue's thread, so they go first.
    convolvers.clear();
}

juce::Result ConvolutionEngine::validateImpulseResponses (const std::vector<ImpulseResponseData>& list)
{
    const auto count = list.size();

    if (count > (size_t) maximumExternalResponses + 1
        || (count == (size_t) maximumExternalResponses + 1 && list.front().id != identityId))
        return juce::Result::fail ("At most 15 external impulse responses are supported");

    std::set<juce::String> seenIds;
    std::int64_t totalBytes = 0;

    for (size_t index = 0; index < count; ++index)
    {
        const auto& response = list[index];

        if (response.id.isEmpty() || response.displayName.trim().isEmpty())
            return juce::Result::fail ("Every impulse response needs a non-empty id and name");

        if (response.id == identityId && index != 0)
            return juce::Result::fail ("The reserved identity response may only appear first");

        if (!seenIds.insert (response.id).second)
            return juce::Result::fail ("Impulse-response ids must be unique: " + response.id);

        const auto numChannels = response.audio.getNumChannels();
        const auto numSamples = response.audio.getNumSamples();

        if (!std::isfinite (response.sourceSampleRate) || response.sourceSampleRate < 1000.0
            || response.sourceSampleRate > 768000.0 || numChannels < 1 || numChannels > 2 || numSamples < 1
            || numSamples > maximumResponseSamples)
            return juce::Result::fail ("Impulse response has unsupported rate, channels, or length: "
                                       + response.displayName);

        totalBytes += (std::int64_t) numChannels * numSamples * (std::int64_t) sizeof (float);

        if (totalBytes > sampleBudgetBytes)
            return juce::Result::fail ("All impulse responses together exceed the 64 MiB sample budget");

        if (!hasOnlySafeSamples (response.audio))
            return juce::Result::fail ("Impulse response contains a non-finite or unsafe sample: "
                                       + response.displayName);
    }

    return juce::Result::ok();
}

void ConvolutionEngine::setImpulseResponses (std::vector<ImpulseResponseData> newResponses)
{
    if (validateImpulseResponses (newResponses).wasOk())
        responses = std::move (newResponses);
}

void ConvolutionEngine::setDefaultPair (int nearIndex, int farIndex) noexcept
{
    defaultNearIndex = std::max (nearIndex, 0);
    defaultFarIndex = std::max (farIndex, 0);
}

ImpulseResponseData ConvolutionEngine::makeIdentityResponse (double rate)
{
    ImpulseResponseData identity;
    identity.id = identityId;
    identity.displayName = "Identity (no speaker colour)";
    identity.audio.setSize (2, 1);
    identity.audio.setSample (0, 0, 1.0f);
    identity.audio.setSample (1, 0, 1.0f);
    identity.sourceSampleRate = rate;
    return identity;
}

void ConvolutionEngine::prepare (double newSampleRate, int blockSize, int numChannels)
{
    // The unit response is made at the rate being prepared: one left from an earlier rate would be
    // resampled by the convolver and colour the sound it should leave alone.
    if (!responses.empty() && responses.front().id == identityId)
        responses.front() = makeIdentityResponse (newSampleRate);
    else
        responses.insert (responses.begin(), makeIdentityResponse (newSampleRate));

    const auto spec = juce::dsp::ProcessSpec{ newSampleRate,
                                              (juce::uint32) std::max (blockSize, 1),
                                              (juce::uint32) std::clamp (numChannels, 1, 2) };
    preparedBlockSize = (int) spec.maximumBlockSize;
    preparedChannels = (int) spec.numChannels;

    convolvers.clear();
    convolvers.reserve (responses.size());

    for (const auto& response : responses)
    {
        auto convolver = std::make_unique<Convolver> (*messageQueue, convolutionHeadSamples);
        convolver->id = response.id;
        convolver->displayName = response.displayName;
        convolver->convolution.loadImpulseResponse (juce::AudioBuffer<float> (response.audio),
                                                    response.sourceSampleRate,
                                                    juce::dsp::Convolution::Stereo::yes,
                                                    juce::dsp::Convolution::Trim::no,
                                                    juce::dsp::Convolution::Normalise::no);
        convolver->convolution.prepare (spec);
        convolvers.push_back (std::move (convolver));
    }

    for (auto* work : { &dryBuffer, &nearBuffer, &scratchBuffer, &farBuffer, &previousNearBuffer, &previousFarBuffer })
    {
        work->audio.setSize (preparedChannels, preparedBlockSize);
        work->audio.clear();
        work->silent = true;
    }

    const auto rampSamples = (int) std::floor (0.02 * newSampleRate);
    wetGain.setLength (rampSamples);
    distance.setLength (rampSamples);
    dryGain.setLength (rampSamples);
    dryGain.setCurrentAndTarget (dryGain.getTarget());
    pairFadeLength = std::max (1, rampSamples);
    sampleRate = std::max (newSampleRate, 1.0);

    // The convolvers' output is exactly zero once silence has filled every partition of the longest
    // response, resampled to this rate, and the partitions that hold samples still to be added.
    auto longestResponse = 1.0;

    for (const auto& response : responses)
        longestResponse = std::max (
            longestResponse,
            std::ceil (response.audio.getNumSamples() * newSampleRate / std::max (response.sourceSampleRate, 1.0)));

    partitionPeriod = juce::nextPowerOfTwo (std::max ({ preparedBlockSize, convolutionHeadSamples, 64 }));
    silenceBeforeSkipping = (std::int64_t) longestResponse + 8 * (std::int64_t) partitionPeriod + rampSamples;
    fadeLength = std::max (1, (int) std::lround (0.1 * newSampleRate));
    reset();
}

void ConvolutionEngine::reset() noexcept
{
    for (auto& convolver : convolvers)
        convolver->convolution.reset();

    for (auto* work : { &dryBuffer, &nearBuffer, &scratchBuffer, &farBuffer, &previousNearBuffer, &previousFarBuffer })
        work->clear (work->audio.getNumChannels(), work->audio.getNumSamples());

    silentInputSamples = skippedSamples = 0;
    skippingSilence = false;
    pairFadeRemaining = 0;
    previousNear = previousFar = 0;
    wetGain.setCurrentAndTarget (0.0f);
    distance.setCurrentAndTarget (0.0f);
    dryGain.setCurrentAndTarget (1.0f);
    fadeRemaining = 0;
    nearInUse = farInUse = 0;
    frozenWetGain = frozenDistance = 0.0f;
    active = false;
}

void ConvolutionEngine::fadeOutForPresetChange() noexcept
{
    if (active && fadeRemaining == 0)
        startFade();
}

void ConvolutionEngine::startFade() noexcept
{
    fadeRemaining = fadeLength;
    frozenWetGain = wetGain.getCurrent();
    frozenDistance = distance.getCurrent();
    dryGain.setTarget (1.0f);
}

int ConvolutionEngine::getLatencySamples() const
{
    return convolvers.empty() ? 0 : convolvers.front()->convolution.getLatency();
}

double ConvolutionEngine::getMaximumImpulseResponseSeconds() const
{
    double longest = 0.0;

    for (const auto& response : responses)
        if (response.id != identityId && std::isfinite (response.sourceSampleRate) && response.sourceSampleRate > 0.0)
            longest = std::max (longest, response.audio.getNumSamples() / response.sourceSampleRate);

    return longest;
}

void ConvolutionEngine::resolvePair (int requestedNear, int requestedFar, int& nearOut, int& farOut) const noexcept
{
    const auto last = (int) convolvers.size() - 1;

    if (requestedNear != 0 || requestedFar != 0)
    {
        nearOut = std::clamp (requestedNear, 0, last);
        farOut = std::clamp (requestedFar, 0, last);
    }
    else if (defaultNearIndex >= 1 && defaultFarIndex >= 1)
    {
        nearOut = std::min (defaultNearIndex, last);
        farOut = std::min (defaultFarIndex, last);
    }
    else
    {
        nearOut = farOut = 0;
    }
}

void ConvolutionEngine::choosePair (int requestedNear, int requestedFar) noexcept
{
    if (!active)
    {
        // Nothing sounds through the pair yet: take the new one at once.
        nearInUse = requestedNear;
        farInUse = requestedFar;
        pairFadeRemaining = 0;
        return;
    }

    // A new choice waits for a crossfade still running, then crossfades in its turn.
    if (pairFadeRemaining > 0 || (requestedNear == nearInUse && requestedFar == farInUse))
        return;

    previousNear = nearInUse;
    previousFar = farInUse;
    nearInUse = requestedNear;
    farInUse = requestedFar;
    pairFadeRemaining = pairFadeLength;
}

void ConvolutionEngine::catchUpSilentConvolvers (int numChannels) noexcept
{
    // The skipped stretch left every convolver's state at zero, as the full computation would
    // have; only the place in their partitions has to move on by the samples they missed.
    auto missing = (int) (skippedSamples % partitionPeriod);
    scratchBuffer.clear (numChannels, scratchBuffer.audio.getNumSamples());

    while (missing > 0)
    {
        const auto length = std::min (missing, preparedBlockSize);
        auto block = juce::dsp::AudioBlock<float> (scratchBuffer.audio)
                         .getSubsetChannelBlock (0, (size_t) numChannels)
                         .getSubBlock (0, (size_t) length);

        for (auto& convolver : convolvers)
        {
            scratchBuffer.silent = false;
            scratchBuffer.clear (numChannels, length);
            convolver->convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        missing -= length;
    }

    scratchBuffer.silent = false;
    skippedSamples = 0;
    skippingSilence = false;
}

void ConvolutionEngine::runConvolvers (int numChannels, int length, bool feedSilence, bool silentInput) noexcept
{
    const auto crossfading = pairFadeRemaining > 0;

    if (silentInput && silentInputSamples >= silenceBeforeSkipping)
    {
        // Every convolver's output is exactly zero while the silence lasts.
        if (!skippingSilence)
        {
            for (auto* work : { &nearBuffer, &farBuffer, &previousNearBuffer, &previousFarBuffer })
                work->clear (work->audio.getNumChannels(), work->audio.getNumSamples());

            skippingSilence = true;
        }

        skippedSamples += length;
        silentInputSamples += length;
        return;
    }

    if (skippingSilence)
        catchUpSilentConvolvers (numChannels);

    silentInputSamples = silentInput ? silentInputSamples + length : 0;

    // Every convolver runs on every block, so that each response keeps its own state and a
    // change of the near or far choice finds it already ringing.
    for (int index = 0; index < (int) convolvers.size(); ++index)
    {
        if (feedSilence)
            scratchBuffer.clear (numChannels, length);
        else
            scratchBuffer.copyFrom (dryBuffer, numChannels, length);

        auto block = juce::dsp::AudioBlock<float> (scratchBuffer.audio)
                         .getSubsetChannelBlock (0, (size_t) numChannels)
                         .getSubBlock (0, (size_t) length);
        convolvers[(size_t) index]->convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
        scratchBuffer.silent = false;

        if (index == nearInUse)
            nearBuffer.copyFrom (scratchBuffer, numChannels, length);

        if (index == farInUse)
            farBuffer.copyFrom (scratchBuffer, numChannels, length);

        if (crossfading && index == previousNear)
            previousNearBuffer.copyFrom (scratchBuffer, numChannels, length);

        if (crossfading && index == previousFar)
            previousFarBuffer.copyFrom (scratchBuffer, numChannels, length);
    }
}

void ConvolutionEngine::process (juce::AudioBuffer<float>& buffer,
                                 int nearIndex,
                                 int farIndex,
                                 float distanceMix,
                                 float wetMix) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    if (convolvers.empty() || numSamples <= 0 || buffer.getNumChannels() <= 0)
        return;

    int requestedNear = 0, requestedFar = 0;
    resolvePair (nearIndex, farIndex, requestedNear, requestedFar);
    const auto wet = sanitiseControl (wetMix);
    const auto distanceTarget = sanitiseControl (distanceMix);

    if (wet == 0.0f && active && fadeRemaining == 0)
        startFade();

    const auto numChannels = std::min (buffer.getNumChannels(), preparedChannels);
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int start = 0; start < numSamples;)
    {
        const auto fading = fadeRemaining > 0;

        if (!fading && wet == 0.0f)
            break;

        auto length = std::min (preparedBlockSize, numSamples - start);

        if (fading)
        {
            length = std::min (length, fadeRemaining);
        }
        else
        {
            choosePair (requestedNear, requestedFar);
            active = true;
            wetGain.setTarget (wet);
            dryGain.setTarget (1.0f - wet);
            distance.setTarget (distanceTarget);
        }

        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::copy (
                dryBuffer.audio.getWritePointer (channel), channels[channel] + start, length);

        dryBuffer.silent = false;

        // While fading, the convolvers hear silence.
        runConvolvers (numChannels, length, fading, fading || isSilent (channels, numChannels, start, length));

        const float* nearSamples[2]{};
        const float* farSamples[2]{};
        const float* previousNearSamples[2]{};
        const float* previousFarSamples[2]{};
        const float* drySamples[2]{};

        for (int channel = 0; channel < numChannels; ++channel)
        {
            nearSamples[channel] = nearBuffer.audio.getReadPointer (channel);
            farSamples[channel] = farBuffer.audio.getReadPointer (channel);
            previousNearSamples[channel] = previousNearBuffer.audio.getReadPointer (channel);
            previousFarSamples[channel] = previousFarBuffer.audio.getReadPointer (channel);
            drySamples[channel] = dryBuffer.audio.getReadPointer (channel);
        }

        for (int i = 0; i < length; ++i)
        {
            const auto dry = dryGain.getNext();
            float wetValue, distanceValue;

            if (fading)
            {
                wetValue = frozenWetGain * smoothFadeGain ((float) fadeRemaining / (float) fadeLength);
                distanceValue = frozenDistance;
                --fadeRemaining;
            }
            else
            {
                wetValue = wetGain.getNext();
                distanceValue = distance.getNext();
            }

            if (pairFadeRemaining > 0)
            {
                // The new pair comes in along a straight line over the control ramp.
                --pairFadeRemaining;
                const auto incoming = 1.0f - (float) pairFadeRemaining / (float) pairFadeLength;

                for (int channel = 0; channel < numChannels; ++channel)
                {
                    const auto nearSample = nearSamples[channel][i];
                    const auto blended = nearSample + (farSamples[channel][i] - nearSample) * distanceValue;
                    const auto oldNear = previousNearSamples[channel][i];
                    const auto oldBlended = oldNear + (previousFarSamples[channel][i] - oldNear) * distanceValue;
                    const auto crossfaded = oldBlended + (blended - oldBlended) * incoming;
                    channels[channel][start + i] = drySamples[channel][i] * dry + crossfaded * wetValue;
                }

                continue;
            }

            for (int channel = 0; channel < numChannels; ++channel)
            {
                const auto nearSample = nearSamples[channel][i];
                const auto blended = nearSample + (farSamples[channel][i] - nearSample) * distanceValue;
                channels[channel][start + i] = drySamples[channel][i] * dry + blended * wetValue;
            }
        }

        start += length;

        if (fading && fadeRemaining == 0)
            reset();
    }
}
} // namespace zep
