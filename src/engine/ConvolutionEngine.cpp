/*
 * Blends near and far speaker responses into the signal in place. A response list that is set
 * takes effect only at prepare(), which resamples the responses, loads the convolver and resets
 * all playing state. process() then picks a pair, cuts the buffer into chunks no longer than the
 * prepared block, has each distinct response convolved once and mixes the results with a copy of
 * the dry input. Two countdowns run side by side: fadeRemaining takes the whole wet signal out and
 * ends in reset(), while pairFadeRemaining crossfades from the previous pair to the new one.
 */
#include "engine/ConvolutionEngine.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace zep
{
namespace
{
const juce::String identityId{ "identity" };

/** The convolution's partition: the prepared block, within bounds. A block as long as the partition
    costs one forward transform and one inverse transform per heard response; a shorter block is
    answered from the partition as it stands, at the cost of the same transforms.
*/
int partitionSizeFor (int blockSize) noexcept
{
    // A block of 100 gives a partition of 128, a block of 16 gives 32 and a block of 1000 gives
    // 256.
    return std::clamp (juce::nextPowerOfTwo (std::max (blockSize, 1)), 32, 256);
}

/** A response as it plays at the given rate: at most two channels, resampled from its own rate by
    the framework's resampler when the rates differ, and scaled by the ratio of the rates so that
    its energy per second stays the same.
*/
juce::AudioBuffer<float> playedAtRate (const ImpulseResponseData& response, double rate)
{
    const auto numChannels = std::min (response.audio.getNumChannels(), 2);
    const auto numSamples = response.audio.getNumSamples();
    juce::AudioBuffer<float> played (std::max (numChannels, 1), std::max (numSamples, 1));
    played.clear();

    // A response without channels or samples becomes a single unit sample in the first channel, so
    // the convolver does not receive an empty buffer.
    if (numChannels < 1 || numSamples < 1)
    {
        played.setSample (0, 0, 1.0f);
        return played;
    }

    for (int channel = 0; channel < numChannels; ++channel)
        played.copyFrom (channel, 0, response.audio, channel, 0, numSamples);

    const auto sourceRate = response.sourceSampleRate;

    if (sourceRate != rate)
    {
        const auto ratio = sourceRate / rate;
        // The memory source reads from this copy without owning it, because played is resized and
        // overwritten while the resampler runs.
        juce::AudioBuffer<float> original (played);
        juce::MemoryAudioSource memorySource (original, false);
        juce::ResamplingAudioSource resampler (&memorySource, false, numChannels);
        const auto resampledLength = ConvolutionEngine::getPlayedLength (numSamples, sourceRate, rate);
        // The ratio has to be set before prepareToPlay(), which sizes the resampler's internal
        // buffer from it.
        resampler.setResamplingRatio (ratio);
        resampler.prepareToPlay (resampledLength, sourceRate);
        played.setSize (numChannels, resampledLength);
        resampler.getNextAudioBlock ({ &played, 0, resampledLength });
    }

    // From 96000 to 48000 Hz a response keeps half its samples, each doubled here, so their sum
    // and with it the level stay about the same. At equal rates the gain is 1.
    played.applyGain ((float) (sourceRate / rate));
    return played;
}

// A negative zero counts as silence. A NaN compares unequal to 0 and therefore counts as sound.
bool isSilent (const float* const* channels, int numChannels, int start, int length) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < length; ++i)
            if (channels[channel][start + i] != 0.0f)
                return false;

    return true;
}

// An infinite control value becomes 0 like a NaN; it is not clamped to 1.
float sanitiseControl (float value) noexcept { return std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : 0.0f; }

bool hasOnlySafeSamples (const juce::AudioBuffer<float>& audio) noexcept
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* samples = audio.getReadPointer (channel);

        // The comparison is negated so that a NaN, for which it is false, is refused together with
        // infinities and values beyond the limit.
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!(std::abs (samples[i]) <= ConvolutionEngine::maximumSampleMagnitude))
                return false;
    }

    return true;
}
} // namespace

//==============================================================================
ConvolutionEngine::ConvolutionEngine() { dryGain.setCurrentAndTarget (1.0f); }

ConvolutionEngine::~ConvolutionEngine() = default;

juce::Result ConvolutionEngine::validateImpulseResponses (const std::vector<ImpulseResponseData>& list)
{
    const auto count = list.size();

    // Sixteen entries pass only when the first is the unit response, which does not count as
    // external. The count is compared first, so front() is not called on an empty list.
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

        // The finite test is needed beside the range tests, as a NaN would be neither below the
        // minimum nor above the maximum.
        if (!std::isfinite (response.sourceSampleRate) || response.sourceSampleRate < minimumResponseSampleRate
            || response.sourceSampleRate > maximumResponseSampleRate || numChannels < 1 || numChannels > 2
            || numSamples < 1 || numSamples > maximumResponseSamples)
            return juce::Result::fail ("Impulse response has unsupported rate, channels, or length: "
                                       + response.displayName);

        totalBytes += (std::int64_t) numChannels * numSamples * (std::int64_t) sizeof (float);

        // Two channels of the maximum length take 8 MiB, so eight such responses alone reach
        // exactly 64 MiB and still pass. The total is checked before the samples are read, which
        // spares the scan for a list that is too large.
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

int ConvolutionEngine::getPlayedLength (int numSamples, double sourceSampleRate, double sampleRate) noexcept
{
    if (sourceSampleRate == sampleRate)
        return numSamples;

    // 1000 samples going from 44100 to 48000 Hz become 1088. The lower bound matters for tiny
    // responses: one sample at 768000 Hz would otherwise round to 0 at 48000 Hz.
    return juce::roundToInt (std::max (1.0, numSamples / (sourceSampleRate / sampleRate)));
}

ImpulseResponseData ConvolutionEngine::makeIdentityResponse (double rate)
{
    ImpulseResponseData identity;
    identity.id = identityId;
    identity.displayName = "Identity (no speaker colour)";
    identity.audio.setSize (2, 1);
    identity.audio.setSample (0, 0, 1.0f);
    identity.audio.setSample (1, 0, 1.0f);
    // Stating the playing rate as the source rate makes playedAtRate() skip the resampler and
    // apply a gain of 1.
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

    std::vector<juce::AudioBuffer<float>> played;
    played.reserve (responses.size());

    // The order is kept, so an index into the response list is also the convolver's index, with
    // the unit response at 0.
    for (const auto& response : responses)
        played.push_back (playedAtRate (response, newSampleRate));

    convolver.prepare (played, partitionSizeFor (preparedBlockSize), preparedChannels);

    dryBuffer.setSize (preparedChannels, preparedBlockSize);
    dryBuffer.clear();

    for (auto& heard : heardBuffers)
    {
        heard.setSize (preparedChannels, preparedBlockSize);
        heard.clear();
    }

    // At 48000 Hz this gives 960 samples for the controls and the pair crossfade, and 4800 for the
    // fade. The minimum of 1 on both countdown lengths keeps them usable as divisors in process().
    const auto rampSamples = (int) std::floor (0.02 * newSampleRate);
    wetGain.setLength (rampSamples);
    distance.setLength (rampSamples);
    dryGain.setLength (rampSamples);
    dryGain.setCurrentAndTarget (dryGain.getTarget());
    pairFadeLength = std::max (1, rampSamples);
    sampleRate = std::max (newSampleRate, 1.0);
    fadeLength = std::max (1, (int) std::lround (0.1 * newSampleRate));
    reset();
}

void ConvolutionEngine::reset() noexcept
{
    convolver.reset();
    pairFadeRemaining = 0;
    previousNear = previousFar = 0;
    wetGain.setCurrentAndTarget (0.0f);
    distance.setCurrentAndTarget (0.0f);
    dryGain.setCurrentAndTarget (1.0f);
    fadeRemaining = 0;
    nearInUse = farInUse = 0;
    frozenWetGain = frozenDistance = 0.0f;
    // While this is false, choosePair() takes the next pair without a crossfade, so the indices
    // zeroed above are replaced before anything is convolved.
    active = false;
}

void ConvolutionEngine::fadeOutForPresetChange() noexcept
{
    if (active && fadeRemaining == 0)
        startFade();
}

void ConvolutionEngine::startFade() noexcept
{
    // Wet level and distance are frozen where their ramps stand, so the fade starts without a jump
    // and the near/far blend holds still. A pair crossfade under way is not stopped and runs on
    // beneath the fade.
    fadeRemaining = fadeLength;
    frozenWetGain = wetGain.getCurrent();
    frozenDistance = distance.getCurrent();
    dryGain.setTarget (1.0f);
}

double ConvolutionEngine::getMaximumImpulseResponseSeconds() const
{
    double longest = 0.0;

    // Length over source rate is the duration before resampling, which bringing the response to
    // another rate leaves the same apart from rounding.
    for (const auto& response : responses)
        if (response.id != identityId && std::isfinite (response.sourceSampleRate) && response.sourceSampleRate > 0.0)
            longest = std::max (longest, response.audio.getNumSamples() / response.sourceSampleRate);

    return longest;
}

void ConvolutionEngine::resolvePair (int requestedNear, int requestedFar, int& nearOut, int& farOut) const noexcept
{
    // The limit comes from what the convolver has loaded, since the response list may have been
    // replaced after the last prepare().
    const auto last = convolver.getNumResponses() - 1;

    // One non-zero index is enough for the request to be taken literally: near 0 with far 3 blends
    // the unit response with response 3. Only 0 and 0 falls back to the default pair, and if
    // either default is unset both sides play the unit response.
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

// process() calls this for each chunk outside a fade, so a request turned away during a crossfade
// is simply offered again. Nothing is queued: of several changes made meanwhile, only the one
// still requested at the end is heard.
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

void ConvolutionEngine::convolveChunk (int numChannels,
                                       int length,
                                       bool silentInput,
                                       bool distanceHeard,
                                       const float* (&nearSamples)[2],
                                       const float* (&farSamples)[2],
                                       const float* (&previousNearSamples)[2],
                                       const float* (&previousFarSamples)[2]) noexcept
{
    // Only the responses heard in this chunk are computed; the shared input history keeps every
    // other one exactly where it would stand. The far response of a pair is not heard while the
    // distance stays at 0, where the blend gives the near response alone.
    SharedInputConvolver::Output outputs[4];
    int heardIndices[4]{};
    auto numHeard = 0;

    // Gives each distinct response one slot, however many roles it plays. Moving from pair 1 and 2
    // to pair 1 and 3 fills slots for 1, 3 and 2, so three responses are computed instead of four.
    // The sample pointers are handed out here but hold this chunk's output only after the
    // convolver has run.
    const auto heard = [&] (int index, const float*(&samples)[2])
    {
        auto slot = 0;

        while (slot < numHeard && heardIndices[slot] != index)
            ++slot;

        if (slot == numHeard)
        {
            heardIndices[slot] = index;
            outputs[slot] = { index, heardBuffers[slot].getArrayOfWritePointers() };
            ++numHeard;
        }

        for (int channel = 0; channel < numChannels; ++channel)
            samples[channel] = heardBuffers[slot].getReadPointer (channel);
    };

    heard (nearInUse, nearSamples);
    // Pointing the far samples at the near ones makes their difference 0 in the blend, so the
    // mixing loop needs no special case.
    heard (distanceHeard ? farInUse : nearInUse, farSamples);

    if (pairFadeRemaining > 0)
    {
        heard (previousNear, previousNearSamples);
        heard (distanceHeard ? previousFar : previousNear, previousFarSamples);
    }

    // During a fade dryBuffer still holds the live input, which the mix needs; it is the
    // silentInput flag that makes the convolver hear silence.
    convolver.process (dryBuffer.getArrayOfReadPointers(), numChannels, silentInput, length, outputs, numHeard);
}

void ConvolutionEngine::process (juce::AudioBuffer<float>& buffer,
                                 int nearIndex,
                                 int farIndex,
                                 float distanceMix,
                                 float wetMix) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();

    // Before the first prepare() the convolver holds no responses, and the buffer passes through
    // unchanged.
    if (convolver.getNumResponses() == 0 || numSamples <= 0 || buffer.getNumChannels() <= 0)
        return;

    int requestedNear = 0, requestedFar = 0;
    resolvePair (nearIndex, farIndex, requestedNear, requestedFar);
    const auto wet = sanitiseControl (wetMix);
    const auto distanceTarget = sanitiseControl (distanceMix);

    // The fade starts once and runs to its end even if the wet control rises again meanwhile; only
    // then does the engine start anew from a wet level of 0.
    if (wet == 0.0f && active && fadeRemaining == 0)
        startFade();

    // Channels beyond the prepared count are left untouched.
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
            // This has to precede setting active, by which choosePair() tells the first chunk,
            // where the pair is taken at once, from later ones that need a crossfade.
            choosePair (requestedNear, requestedFar);
            active = true;
            wetGain.setTarget (wet);
            dryGain.setTarget (1.0f - wet);
            distance.setTarget (distanceTarget);
        }

        const auto silentDry = isSilent (channels, numChannels, start, length);

        // While fading, the convolution hears silence.
        const auto silentInput = fading || silentDry;

        // This path steps neither the ramps nor the crossfade counter, so all of them must be at
        // rest or they would stall during silence.
        if (silentDry && !fading && pairFadeRemaining == 0 && convolver.isSkippingSilence() && !wetGain.isRamping()
            && !dryGain.isRamping() && !distance.isRamping())
        {
            // Silence in, silence out, and nothing that moves: the chunk stays as it is (zeros).
            convolver.process (nullptr, numChannels, true, length, nullptr, 0);
            start += length;
            continue;
        }

        // The channels are both input and output, so the dry signal is copied before the mix
        // overwrites it.
        for (int channel = 0; channel < numChannels; ++channel)
            juce::FloatVectorOperations::copy (dryBuffer.getWritePointer (channel), channels[channel] + start, length);

        const float* nearSamples[2]{};
        const float* farSamples[2]{};
        const float* previousNearSamples[2]{};
        const float* previousFarSamples[2]{};
        const float* drySamples[2]{};
        // Tested after the targets are set, so a ramp leaving 0 in this chunk already has its far
        // response computed. During a fade the frozen value decides, as the blend uses that one.
        const auto distanceHeard =
            fading ? frozenDistance != 0.0f : (distance.isRamping() || distance.getCurrent() != 0.0f);

        convolveChunk (numChannels,
                       length,
                       silentInput,
                       distanceHeard,
                       nearSamples,
                       farSamples,
                       previousNearSamples,
                       previousFarSamples);

        for (int channel = 0; channel < numChannels; ++channel)
            drySamples[channel] = dryBuffer.getReadPointer (channel);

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
                // The counter is lowered first, so over 960 samples this runs from 1/960 to
                // exactly 1, and the last sample is wholly the new pair.
                const auto incoming = 1.0f - (float) pairFadeRemaining / (float) pairFadeLength;

                for (int channel = 0; channel < numChannels; ++channel)
                {
                    const auto nearSample = nearSamples[channel][i];
                    const auto blended = nearSample + (farSamples[channel][i] - nearSample) * distanceValue;
                    const auto oldNear = previousNearSamples[channel][i];
                    const auto oldBlended = oldNear + (previousFarSamples[channel][i] - oldNear) * distanceValue;
                    // With the old pair at 0.2, the new one at 0.6 and incoming at 0.25, the
                    // result is 0.3. Both pairs are blended with the same distance value.
                    const auto crossfaded = oldBlended + (blended - oldBlended) * incoming;
                    channels[channel][start + i] = drySamples[channel][i] * dry + crossfaded * wetValue;
                }

                // The choice is made for each sample, because a crossfade can end inside a chunk;
                // the samples after it take the plain blend below.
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

        // The chunk was cut to end with the fade, so the convolver is cleared exactly here. If the
        // wet control is above 0, the rest of the buffer starts again with the requested pair;
        // otherwise the loop ends.
        if (fading && fadeRemaining == 0)
            reset();
    }
}
} // namespace zep
