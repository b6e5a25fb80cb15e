/*
 * Turns a stream of input pieces into filtered output by multiplying spectra, with one ring of
 * input spectra shared by every response. prepare() sets the sizes and transforms the responses;
 * process() then cuts each block at partition boundaries and hands the pieces to processPiece().
 * That stores the samples in frames, has the running partition transformed into its history slot
 * when needed, renders each requested response and calls advance(). The counters position and
 * partition tie these steps together: they select the write place, the ring slot and whether a
 * stored tail still holds.
 */
#include "engine/SharedInputConvolver.h"

#include <algorithm>
#include <cmath>

namespace zep
{
namespace
{
/** accumulator += x * h over split complex bins (real parts, then imaginary ones, stride apart). */
void multiplyAccumulate (float* __restrict accumulator,
                         const float* __restrict x,
                         const float* __restrict h,
                         int stride) noexcept
{
    auto* __restrict accumulatorImaginary = accumulator + stride;
    const auto* __restrict xImaginary = x + stride;
    const auto* __restrict hImaginary = h + stride;

    // The loop covers the padding bins too. They hold zeros in every spectrum, so they add nothing
    // and the count stays a multiple of eight.
    for (int bin = 0; bin < stride; ++bin)
    {
        const auto xr = x[bin], xi = xImaginary[bin], hr = h[bin], hi = hImaginary[bin];
        // Complex product with the parts kept separate: (1 + 2i)(3 + 4i) adds -5 here and 10 to
        // the imaginary part.
        accumulator[bin] += xr * hr - xi * hi;
        accumulatorImaginary[bin] += xr * hi + xi * hr;
    }
}
} // namespace

void SharedInputConvolver::prepare (const std::vector<juce::AudioBuffer<float>>& newResponses,
                                    int newPartitionSize,
                                    int newNumChannels)
{
    partitionSize = juce::nextPowerOfTwo (std::max (newPartitionSize, 16));
    fftSize = 2 * partitionSize;
    // A real signal's remaining bins are conjugates of these, so bins 0 to partitionSize are
    // enough.
    numBins = partitionSize + 1;
    // Rounds up to a multiple of eight: a partition of 128 has 129 bins and a stride of 136.
    binStride = (numBins + 7) / 8 * 8;
    numChannels = std::clamp (newNumChannels, 1, maximumChannels);

    auto order = 0;
    while ((1 << order) < fftSize)
        ++order;

    fft = std::make_unique<juce::dsp::FFT> (order);
    transformIn.assign ((size_t) fftSize, {});
    transformOut.assign ((size_t) fftSize, {});
    accumulator.assign ((size_t) (numChannels * 2 * binStride), 0.0f);

    responses.clear();
    responses.resize (newResponses.size());
    // At least one slot is needed for the current partition, and historySlot() divides by this
    // even when every response is a gain.
    historyLength = 1;

    std::vector<float> first ((size_t) fftSize), second ((size_t) fftSize);

    for (size_t index = 0; index < newResponses.size(); ++index)
    {
        const auto& audio = newResponses[index];
        auto& response = responses[index];
        // An empty response counts as one zero sample, so it becomes a gain of zero.
        const auto length = std::max (audio.getNumSamples(), 1);
        response.numResponseChannels = std::clamp (audio.getNumChannels(), 1, maximumChannels);
        response.tail.assign ((size_t) (numChannels * 2 * binStride), 0.0f);
        // Partitions count from 0, so -1 matches none and forces the first updateTail() to
        // compute.
        response.tailPartition = -1;

        const auto sampleOf = [&] (int channel, int i)
        {
            // A mono response repeats its channel for channel 1, and reads past the end give the
            // zeros that pad the last partition.
            return audio.getNumChannels() > 0 && i < audio.getNumSamples()
                       ? audio.getSample (std::min (channel, audio.getNumChannels() - 1), i)
                       : 0.0f;
        };

        if (length == 1)
        {
            response.isGain = true;

            for (int channel = 0; channel < maximumChannels; ++channel)
                response.gains[channel] = sampleOf (channel, 0);

            // A gain keeps no spectra and does not lengthen the history.
            continue;
        }

        // Rounds up: 300 samples in partitions of 128 need 3, the last one padded with zeros.
        response.numPartitions = (length + partitionSize - 1) / partitionSize;
        historyLength = std::max (historyLength, response.numPartitions);
        const auto partitionFloats = (size_t) (response.numResponseChannels * 2 * binStride);
        response.spectra.assign ((size_t) response.numPartitions * partitionFloats, 0.0f);

        for (int part = 0; part < response.numPartitions; ++part)
        {
            // The second half of each frame stays zero. With that padding the circular product
            // equals the true convolution over the last partitionSize samples, the part
            // renderResponse() reads.
            std::fill (first.begin(), first.end(), 0.0f);
            std::fill (second.begin(), second.end(), 0.0f);

            for (int i = 0; i < partitionSize; ++i)
            {
                first[(size_t) i] = sampleOf (0, part * partitionSize + i);
                second[(size_t) i] = sampleOf (1, part * partitionSize + i);
            }

            auto* spectrum = response.spectra.data() + (size_t) part * partitionFloats;
            forwardTransformPair (first.data(),
                                  second.data(),
                                  spectrum,
                                  response.numResponseChannels > 1 ? spectrum + 2 * binStride : nullptr);
        }
    }

    frames.assign ((size_t) (numChannels * fftSize), 0.0f);
    history.assign ((size_t) historyLength * (size_t) (numChannels * 2 * binStride), 0.0f);
    // One partition more than the history, because each slot's spectrum also covers the partition
    // before its own. With 3 slots of 128 samples the wait is 512 samples.
    silenceBeforeSkipping = (std::int64_t) (historyLength + 1) * partitionSize;
    position = 0;
    partition = 0;
    // Starts as though the silence had already lasted long enough, which agrees with the zeroed
    // frames and history.
    silentSamples = silenceBeforeSkipping;
    skippingSilence = true;
    frameTransformed = false;
}

void SharedInputConvolver::reset() noexcept
{
    // While silence is being skipped both buffers are already zero and nothing writes to them, so
    // the fill can be left out.
    if (!skippingSilence)
    {
        std::fill (frames.begin(), frames.end(), 0.0f);
        std::fill (history.begin(), history.end(), 0.0f);
    }

    skippingSilence = true;

    // Partition numbers start again at 0, so an old tail could otherwise match a new partition of
    // the same number.
    for (auto& response : responses)
        response.tailPartition = -1;

    position = 0;
    partition = 0;
    silentSamples = silenceBeforeSkipping;
    frameTransformed = false;
}

void SharedInputConvolver::forwardTransformPair (const float* first,
                                                 const float* second,
                                                 float* firstSpectrum,
                                                 float* secondSpectrum) const noexcept
{
    // Two real signals share one complex transform: the first as the real part, the second as the
    // imaginary part, separated afterwards by the symmetry of real signals' spectra.
    for (int i = 0; i < fftSize; ++i)
        transformIn[(size_t) i] = { first[i], second != nullptr ? second[i] : 0.0f };

    fft->perform (transformIn.data(), transformOut.data(), false);

    for (int bin = 0; bin < numBins; ++bin)
    {
        const auto a = transformOut[(size_t) bin];
        // The modulo pairs bin 0 with itself. For a transform A + iB, this conjugate of the
        // mirrored bin is A - iB.
        const auto b = std::conj (transformOut[(size_t) ((fftSize - bin) % fftSize)]);
        // The sum is therefore 2A and the difference 2iB.
        const auto sum = a + b, difference = a - b;
        firstSpectrum[bin] = 0.5f * sum.real();
        firstSpectrum[binStride + bin] = 0.5f * sum.imag();

        if (secondSpectrum != nullptr)
        {
            // Dividing the difference by 2i swaps its parts and negates the new imaginary one.
            secondSpectrum[bin] = 0.5f * difference.imag();
            secondSpectrum[binStride + bin] = -0.5f * difference.real();
        }
    }
}

float* SharedInputConvolver::historySlot (std::int64_t partitionNumber) noexcept
{
    // The history is a ring: with 3 slots, partition 7 goes to slot 1 and replaces partition 4.
    // The number must not be negative.
    const auto slot = (size_t) (partitionNumber % historyLength);
    return history.data() + slot * (size_t) (numChannels * 2 * binStride);
}

const float* SharedInputConvolver::responseSpectrum (const Response& response, int part, int channel) const noexcept
{
    const auto partitionFloats = (size_t) (response.numResponseChannels * 2 * binStride);
    return response.spectra.data() + (size_t) part * partitionFloats
           + (size_t) (std::min (channel, response.numResponseChannels - 1) * 2 * binStride);
}

void SharedInputConvolver::process (const float* const* input,
                                    int numInputChannels,
                                    bool inputIsSilent,
                                    int numSamples,
                                    const Output* outputs,
                                    int numOutputs) noexcept
{
    // Until prepare() has run, the outputs are left unwritten.
    if (fft == nullptr)
        return;

    // A silent block counts as having no input channels, so the input pointers, which may be null,
    // are not read.
    numInputChannels = inputIsSilent ? 0 : std::clamp (numInputChannels, 0, numChannels);

    for (int offset = 0; offset < numSamples;)
    {
        // No piece crosses a partition boundary. With partitions of 128 and position 100, a block
        // of 64 becomes pieces of 28 and 36.
        const auto length = std::min (numSamples - offset, partitionSize - position);
        processPiece (input, numInputChannels, inputIsSilent, offset, length, outputs, numOutputs);
        offset += length;
    }
}

void SharedInputConvolver::processPiece (const float* const* input,
                                         int numInputChannels,
                                         bool inputIsSilent,
                                         int offset,
                                         int length,
                                         const Output* outputs,
                                         int numOutputs) noexcept
{
    // Silence that has lasted longer than the longest response before this piece began: every
    // frame of the history that any output can still reach holds only silence, so every output is
    // exactly zero, and the history is cleared once instead of being transformed partition by
    // partition.
    if (inputIsSilent && silentSamples >= silenceBeforeSkipping)
    {
        if (!skippingSilence)
        {
            std::fill (frames.begin(), frames.end(), 0.0f);
            std::fill (history.begin(), history.end(), 0.0f);
            skippingSilence = true;
        }

        silentSamples += length;

        for (int k = 0; k < numOutputs; ++k)
            for (int channel = 0; channel < numChannels; ++channel)
                juce::FloatVectorOperations::clear (outputs[k].channels[channel] + offset, length);

        // The grid position still moves, so the partition boundaries fall where they would have
        // without skipping.
        advance (length);
        return;
    }

    // This must be cleared before advance(), which shifts the frames only when silence is not
    // being skipped.
    skippingSilence = false;
    // Only the caller's flag counts as silence; a block of zeros without the flag starts the count
    // again.
    silentSamples = inputIsSilent ? silentSamples + length : 0;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // New samples go into the second half of the channel's frame. For channel 1, partitions of
        // 128 and position 100, the index is 256 + 128 + 100 = 484.
        auto* current = frames.data() + (size_t) (channel * fftSize + partitionSize + position);

        if (channel < numInputChannels)
            juce::FloatVectorOperations::copy (current, input[channel] + offset, length);
        else
            juce::FloatVectorOperations::clear (current, length);
    }

    // The frame has changed, so any spectrum made from an earlier piece of this partition is out
    // of date.
    frameTransformed = false;

    // Gain responses read the input directly, after earlier outputs have been written, so an
    // output that shares memory with the input would alter what a later gain reads.
    for (int k = 0; k < numOutputs; ++k)
        renderResponse (responses[(size_t) outputs[k].response],
                        input,
                        numInputChannels,
                        inputIsSilent,
                        offset,
                        length,
                        outputs[k].channels);

    // The partition's spectrum joins the history whether or not anybody listened.
    if (!frameTransformed && position + length == partitionSize)
        transformFrame();

    advance (length);
}

void SharedInputConvolver::transformFrame() noexcept
{
    // The same slot is rewritten for each piece that needs it while the partition fills. The
    // samples still to come are zeros and cannot affect earlier outputs, so a part-filled frame
    // already gives correct results up to the latest sample.
    auto* slot = historySlot (partition);
    forwardTransformPair (frames.data(),
                          numChannels > 1 ? frames.data() + fftSize : nullptr,
                          slot,
                          numChannels > 1 ? slot + 2 * binStride : nullptr);
    frameTransformed = true;
}

void SharedInputConvolver::updateTail (Response& response) noexcept
{
    // The tail depends only on finished partitions, so the later pieces of this partition can
    // reuse it.
    if (response.tailPartition == partition)
        return;

    std::fill (response.tail.begin(), response.tail.end(), 0.0f);

    // Part n of the response meets the input from n partitions ago: at partition 5, a response of
    // 3 parts uses partitions 4 and 3. The second condition stops at partition 0, before which
    // there is no input.
    for (int part = 1; part < response.numPartitions && part <= partition; ++part)
    {
        const auto* slot = historySlot (partition - part);

        for (int channel = 0; channel < numChannels; ++channel)
            multiplyAccumulate (response.tail.data() + channel * 2 * binStride,
                                slot + channel * 2 * binStride,
                                responseSpectrum (response, part, channel),
                                binStride);
    }

    response.tailPartition = partition;
}

void SharedInputConvolver::renderResponse (Response& response,
                                           const float* const* input,
                                           int numInputChannels,
                                           bool inputIsSilent,
                                           int offset,
                                           int length,
                                           float* const* output) noexcept
{
    if (response.isGain)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            if (inputIsSilent || channel >= numInputChannels)
                juce::FloatVectorOperations::clear (output[channel] + offset, length);
            else
                juce::FloatVectorOperations::multiply (
                    output[channel] + offset, input[channel] + offset, response.gains[channel], length);
        }

        return;
    }

    // The first response to need the spectrum makes it, and the others in this piece share it.
    if (!frameTransformed)
        transformFrame();

    updateTail (response);

    const auto* current = historySlot (partition);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* sum = accumulator.data() + channel * 2 * binStride;
        // Works on a copy, because the tail must stay intact for the partition's later pieces.
        std::copy_n (response.tail.data() + channel * 2 * binStride, 2 * binStride, sum);
        multiplyAccumulate (sum, current + channel * 2 * binStride, responseSpectrum (response, 0, channel), binStride);
    }

    // Both channels' spectra go back through one complex transform: the first channel comes out
    // as the real part, the second as the imaginary part.
    const auto* left = accumulator.data();
    const auto* right = numChannels > 1 ? accumulator.data() + 2 * binStride : nullptr;

    for (int bin = 0; bin < numBins; ++bin)
    {
        const auto lr = left[bin], li = left[binStride + bin];
        const auto rr = right != nullptr ? right[bin] : 0.0f;
        const auto ri = right != nullptr ? right[binStride + bin] : 0.0f;
        // This is L + iR written out in real and imaginary parts.
        transformIn[(size_t) bin] = { lr - ri, li + rr };

        // The upper bins take conj(L) + i conj(R), which makes each channel's result real. Bins 0
        // and partitionSize are their own mirrors and are skipped.
        if (bin > 0 && bin < partitionSize)
            transformIn[(size_t) (fftSize - bin)] = { lr + ri, rr - li };
    }

    fft->perform (transformIn.data(), transformOut.data(), true);

    // The first half of the result is spoiled by circular wrap-around; the second half holds this
    // partition's output, and position finds the piece within it.
    const auto* samples = transformOut.data() + partitionSize + position;

    for (int i = 0; i < length; ++i)
        output[0][offset + i] = samples[i].real();

    if (numChannels > 1)
        for (int i = 0; i < length; ++i)
            output[1][offset + i] = samples[i].imag();
}

void SharedInputConvolver::advance (int length) noexcept
{
    position += length;

    if (position < partitionSize)
        return;

    position = 0;
    ++partition;

    // The frames are all zero while silence is skipped, so there is nothing to shift.
    if (skippingSilence)
        return;

    // The current partition becomes the previous one of the next frame.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* frame = frames.data() + (size_t) (channel * fftSize);
        std::copy_n (frame + partitionSize, partitionSize, frame);
        // The new partition must start as zeros, since transformFrame() reads the whole frame
        // before it has been filled.
        std::fill_n (frame + partitionSize, partitionSize, 0.0f);
    }
}
} // namespace zep
