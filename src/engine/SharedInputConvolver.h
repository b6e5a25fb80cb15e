#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zep
{
/** Convolves one stream of one or two channels with any of a set of responses, without latency, at
    the cost of only the responses that are asked for.

    The input is cut into partitions of a fixed size and kept as the spectra of its recent
    partitions (uniformly partitioned overlap-save). That history is the whole state of a
    convolution, and every response shares it: a response's output for the current samples is a
    function of the history alone, so a response that nobody listens to needs no work, and when it
    is asked for it gives exactly what a convolver that had run all along would give. One forward
    transform per partition serves every response; each response asked for costs its products with
    the history and one inverse transform. A block shorter than a partition is answered at once
    from the partition as it stands.

    A response of a single sample per channel is a gain and is applied directly. Once the input has
    been exactly zero for longer than the longest response, every output is exactly zero and no
    transform runs until sound returns; the place in the partition grid moves on as it would have.

    Built by prepare() on the message thread; process() and reset() run on the audio thread and
    neither allocate nor lock.
*/
class SharedInputConvolver
{
public:
    static constexpr int maximumChannels = 2;

    /** One response asked for in a call to process(): its index, and where its output goes (one
        pointer per input channel, each taking the call's number of samples).
    */
    struct Output
    {
        int response = 0;
        float* const* channels = nullptr;
    };

    SharedInputConvolver() = default;

    /** Message thread: partitions every response (one or two channels; a single channel serves
        every input channel) and sizes all state for the given input channels. The partition size
        is rounded up to a power of two, at least 16.
    */
    void prepare (const std::vector<juce::AudioBuffer<float>>& responses, int partitionSize, int numChannels);

    /** Forgets the input heard so far, as if it had always been silent. */
    void reset() noexcept;

    /** Audio thread: takes the next numSamples of input and writes the output of each requested
        response. Input channels from numInputChannels up to the prepared count count as silent;
        with inputIsSilent set the input must be all zeros and may be null.
    */
    void process (const float* const* input,
                  int numInputChannels,
                  bool inputIsSilent,
                  int numSamples,
                  const Output* outputs,
                  int numOutputs) noexcept;

    int getNumResponses() const noexcept { return (int) responses.size(); }
    int getPartitionSize() const noexcept { return partitionSize; }
    int getNumChannels() const noexcept { return numChannels; }
    /** The input has been silent for so long that every output is exactly zero and no work runs. */
    bool isSkippingSilence() const noexcept { return skippingSilence; }

private:
    struct Response
    {
        int numPartitions = 0;
        int numResponseChannels = 1;
        bool isGain = false;
        float gains[maximumChannels]{};
        // Per partition, per response channel: the real parts of its bins, then the imaginary.
        std::vector<float> spectra;
        // The sum of the products of every partition but the first with the history, per input
        // channel, valid for the partition numbered tailPartition.
        std::vector<float> tail;
        std::int64_t tailPartition = -1;
    };

    void processPiece (const float* const* input,
                       int numInputChannels,
                       bool inputIsSilent,
                       int offset,
                       int length,
                       const Output* outputs,
                       int numOutputs) noexcept;
    void transformFrame() noexcept;
    void updateTail (Response& response) noexcept;
    void renderResponse (Response& response,
                         const float* const* input,
                         int numInputChannels,
                         bool inputIsSilent,
                         int offset,
                         int length,
                         float* const* output) noexcept;
    void advance (int length) noexcept;
    void forwardTransformPair (const float* first,
                               const float* second,
                               float* firstSpectrum,
                               float* secondSpectrum) const noexcept;

    float* historySlot (std::int64_t partition) noexcept;
    const float* responseSpectrum (const Response& response, int partition, int channel) const noexcept;

    //==============================================================================
    std::vector<Response> responses;
    std::unique_ptr<juce::dsp::FFT> fft;
    int partitionSize = 0, fftSize = 0, numBins = 0, binStride = 0, numChannels = 0;
    int historyLength = 0;
    // Per input channel: the previous partition's samples, then the current one's so far (zeros beyond).
    std::vector<float> frames;
    // historyLength slots, each per input channel the real parts of the bins, then the imaginary.
    std::vector<float> history;
    mutable std::vector<juce::dsp::Complex<float>> transformIn, transformOut;
    std::vector<float> accumulator;
    int position = 0;
    std::int64_t partition = 0;
    std::int64_t silentSamples = 0, silenceBeforeSkipping = 1;
    bool frameTransformed = false, skippingSilence = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedInputConvolver)
};
} // namespace zep
