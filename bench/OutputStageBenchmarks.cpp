#include "engine/AlgorithmicReverb.h"
#include "engine/ConvolutionEngine.h"
#include "engine/RateBitReducer.h"
#include "engine/SoftClipSaturator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;

/** CPU time of the calling thread: on a shared machine a block's own cost, without the time that
    other processes held the core.
*/
double threadSeconds() noexcept
{
    timespec now{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

juce::AudioBuffer<float> makeNoise (int numSamples, int seed = 1)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, (random.nextFloat() - 0.5f) * 0.8f);

    return buffer;
}

/** Runs one block per iteration and reports the time per stereo sample and the fraction of one
    core that the stage takes at 48 kHz (printed as a time: CPU seconds per second of audio), and
    the slowest block (in CPU time) as a share of its own real time. Silent input feeds zeros.
*/
void runBlocks (benchmark::State& state,
                int blockSize,
                const std::function<void (juce::AudioBuffer<float>&)>& processBlock,
                bool silentInput = false)
{
    auto source = makeNoise (blockSize);

    if (silentInput)
        source.clear();

    juce::AudioBuffer<float> buffer (2, blockSize);
    auto worstBlockSeconds = 0.0, stageSeconds = 0.0;
    std::vector<double> blockSeconds;
    blockSeconds.reserve (1 << 20);

    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.makeCopyOf (source, true);
        state.ResumeTiming();
        const auto started = threadSeconds();
        processBlock (buffer);
        const auto seconds = threadSeconds() - started;
        worstBlockSeconds = std::max (worstBlockSeconds, seconds);
        stageSeconds += seconds;

        if (blockSeconds.size() < blockSeconds.capacity())
            blockSeconds.push_back (seconds);

        benchmark::DoNotOptimize (buffer.getReadPointer (0)[0]);
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.counters["per_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_fraction_48k"] =
        benchmark::Counter (samples / hostRate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["worst_block_share"] = worstBlockSeconds * hostRate / blockSize;

    // The same from the stage's own blocks alone, without the cost of pausing the timer around
    // each block's copy (which dominates a stage that does next to nothing), and the block that
    // only one in a thousand exceeds, which the load of other processes leaves alone.
    state.counters["stage_core_fraction_48k"] = stageSeconds * hostRate / samples;

    if (!blockSeconds.empty())
    {
        auto rank = blockSeconds.begin() + (std::ptrdiff_t) (blockSeconds.size() * 999 / 1000);
        std::nth_element (blockSeconds.begin(), rank, blockSeconds.end());
        state.counters["p999_block_share"] = *rank * hostRate / blockSize;
    }
}

//==============================================================================
struct ReducerSetup
{
    double hostRate;
    float targetRateHz;
    zep::InterpolationMode mode;
    bool filteredHold;
};

void reducer (benchmark::State& state, ReducerSetup setup)
{
    const auto blockSize = (int) state.range (0);
    zep::RateBitReducer stage;
    stage.prepare (setup.hostRate);

    runBlocks (state,
               blockSize,
               [&] (juce::AudioBuffer<float>& buffer)
               {
                   stage.process (buffer,
                                  setup.targetRateHz,
                                  10,
                                  setup.mode,
                                  true,
                                  150.0f,
                                  zep::ReconstructionFilterSlope::db24,
                                  9000.0f,
                                  -3.0f,
                                  setup.filteredHold);
               });
}

BENCHMARK_CAPTURE (reducer,
                   zeroOrderHold_24k,
                   ReducerSetup{ hostRate, 24000.0f, zep::InterpolationMode::zeroOrderHold, false })
    ->Arg (64)
    ->Arg (512);
BENCHMARK_CAPTURE (reducer, linear_24k, ReducerSetup{ hostRate, 24000.0f, zep::InterpolationMode::linearFir, false })
    ->Arg (64)
    ->Arg (512);
BENCHMARK_CAPTURE (reducer,
                   bandLimited_24k,
                   ReducerSetup{ hostRate, 24000.0f, zep::InterpolationMode::bandLimited, false })
    ->Arg (64)
    ->Arg (512);
BENCHMARK_CAPTURE (reducer,
                   filteredHold_24k,
                   ReducerSetup{ hostRate, 24000.0f, zep::InterpolationMode::zeroOrderHold, true })
    ->Arg (64)
    ->Arg (512);
BENCHMARK_CAPTURE (reducer,
                   filteredHold_192k_into_44k1,
                   ReducerSetup{ 44100.0, 192000.0f, zep::InterpolationMode::zeroOrderHold, true })
    ->Arg (64)
    ->Arg (512);
BENCHMARK_CAPTURE (reducer,
                   noRateReduction,
                   ReducerSetup{ hostRate, 48000.0f, zep::InterpolationMode::zeroOrderHold, false })
    ->Arg (64)
    ->Arg (512);

void reverb (benchmark::State& state)
{
    zep::AlgorithmicReverb stage;
    stage.prepare (hostRate);
    runBlocks (state,
               (int) state.range (0),
               [&] (juce::AudioBuffer<float>& buffer) { stage.process (buffer, 0.3f, 0.6f, 0.4f, 1.0f, false); });
}

BENCHMARK (reverb)->Arg (64)->Arg (512);

/** The reverb fed silence long after its tail has died away. */
void reverbSilentAfterTail (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    zep::AlgorithmicReverb stage;
    stage.prepare (hostRate);
    auto buffer = makeNoise (blockSize);
    stage.process (buffer, 0.3f, 0.6f, 0.4f, 1.0f, false);

    for (int i = 0; i < (int) (60.0 * hostRate) / blockSize; ++i)
    {
        buffer.clear();
        stage.process (buffer, 0.3f, 0.6f, 0.4f, 1.0f, false);
    }

    runBlocks (
        state,
        blockSize,
        [&] (juce::AudioBuffer<float>& block) { stage.process (block, 0.3f, 0.6f, 0.4f, 1.0f, false); },
        true);
}

BENCHMARK (reverbSilentAfterTail)->Arg (64)->Arg (512);

void saturator (benchmark::State& state)
{
    zep::SoftClipSaturator stage;
    stage.prepare (hostRate);
    runBlocks (state,
               (int) state.range (0),
               [&] (juce::AudioBuffer<float>& buffer) { stage.process (buffer, 6.0f, 0.5f, -3.0f); });
}

BENCHMARK (saturator)->Arg (64)->Arg (512);

void saturatorSilent (benchmark::State& state)
{
    zep::SoftClipSaturator stage;
    stage.prepare (hostRate);
    runBlocks (
        state,
        (int) state.range (0),
        [&] (juce::AudioBuffer<float>& buffer) { stage.process (buffer, 6.0f, 0.5f, -3.0f); },
        true);
}

BENCHMARK (saturatorSilent)->Arg (64)->Arg (512);

/** The reducer fed silence long after its input stopped. */
void reducerSilent (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    zep::RateBitReducer stage;
    stage.prepare (hostRate);
    const auto run = [&] (juce::AudioBuffer<float>& buffer)
    {
        stage.process (buffer,
                       24000.0f,
                       10,
                       zep::InterpolationMode::linearFir,
                       true,
                       150.0f,
                       zep::ReconstructionFilterSlope::db24,
                       9000.0f,
                       -3.0f,
                       false);
    };
    auto buffer = makeNoise (blockSize);
    run (buffer);

    for (int i = 0; i < (int) (2.0 * hostRate) / blockSize; ++i)
    {
        buffer.clear();
        run (buffer);
    }

    runBlocks (state, blockSize, run, true);
}

BENCHMARK (reducerSilent)->Arg (64)->Arg (512);

//==============================================================================
/** Eight speaker responses of 0.22 s at 48 kHz, four mono and four stereo: decaying noise. */
std::vector<zep::ImpulseResponseData> makeSpeakerResponses()
{
    std::vector<zep::ImpulseResponseData> responses;
    const auto length = (int) std::lround (0.22 * hostRate);
    juce::Random random (5);

    for (int index = 0; index < 8; ++index)
    {
        zep::ImpulseResponseData response;
        response.id = "speaker" + juce::String (index);
        response.displayName = "Speaker " + juce::String (index);
        response.sourceSampleRate = hostRate;
        response.audio.setSize (index < 4 ? 1 : 2, length);

        for (int channel = 0; channel < response.audio.getNumChannels(); ++channel)
            for (int i = 0; i < length; ++i)
                response.audio.setSample (
                    channel, i, (random.nextFloat() - 0.5f) * std::exp (-8.0f * (float) i / (float) length));

        responses.push_back (std::move (response));
    }

    return responses;
}

void speaker (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    zep::ConvolutionEngine stage;
    stage.setImpulseResponses (makeSpeakerResponses());
    stage.prepare (hostRate, blockSize, 2);

    runBlocks (state, blockSize, [&] (juce::AudioBuffer<float>& buffer) { stage.process (buffer, 2, 6, 0.4f, 0.5f); });
    state.counters["convolvers"] = stage.getNumConvolvers();
}

BENCHMARK (speaker)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);

/** The speaker stage fed silence once the tails of its responses have died away. */
void speakerSilentAfterTail (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    zep::ConvolutionEngine stage;
    stage.setImpulseResponses (makeSpeakerResponses());
    stage.prepare (hostRate, blockSize, 2);
    auto buffer = makeNoise (blockSize);
    stage.process (buffer, 2, 6, 0.4f, 0.5f);

    for (int i = 0; i < (int) (1.0 * hostRate) / blockSize; ++i)
    {
        buffer.clear();
        stage.process (buffer, 2, 6, 0.4f, 0.5f);
    }

    runBlocks (
        state, blockSize, [&] (juce::AudioBuffer<float>& block) { stage.process (block, 2, 6, 0.4f, 0.5f); }, true);
}

BENCHMARK (speakerSilentAfterTail)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);

/** The reset at the end of every fade clears every convolver's state on the audio thread, within
    the block in which the fade ends. Each reset follows a processed block, so there is state to
    clear.
*/
void speakerResetAfterFade (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    zep::ConvolutionEngine stage;
    stage.setImpulseResponses (makeSpeakerResponses());
    stage.prepare (hostRate, blockSize, 2);
    auto buffer = makeNoise (blockSize);

    for (auto _ : state)
    {
        state.PauseTiming();
        stage.process (buffer, 2, 6, 0.4f, 0.5f);
        state.ResumeTiming();
        stage.reset();
    }
}

BENCHMARK (speakerResetAfterFade)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
} // namespace
