#include "engine/ConvolutionEngine.h"

#include <gtest/gtest.h>

#include <thread>

namespace zep
{
namespace
{
ImpulseResponseData echo (const juce::String& id, int delay)
{
    ImpulseResponseData response;
    response.id = id;
    response.displayName = id;
    response.sourceSampleRate = 48000.0;
    response.audio.setSize (2, delay + 1);
    response.audio.clear();
    response.audio.setSample (0, delay, 0.5f);
    response.audio.setSample (1, delay, 0.5f);
    return response;
}

// The engine is built and prepared on one thread and then played on another, as the processor
// hands it from the message thread to the audio thread, through fades and the resets after them.
TEST (ConvolutionEngineConcurrency, PlaysOnAnotherThreadWhileItsLoaderThreadWorks)
{
    ConvolutionEngine engine;
    engine.setImpulseResponses ({ echo ("a", 100), echo ("b", 300), echo ("c", 2000) });
    engine.prepare (48000.0, 128, 2);

    float loudestEcho = 0.0f;

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 128);

            for (int block = 0; block < 600; ++block)
            {
                buffer.clear();

                if (block % 40 == 0)
                    buffer.setSample (0, 0, 1.0f);

                // Every 100 blocks the wet mix drops to 0 for a while: a fade, then a reset.
                const auto wet = (block / 50) % 2 == 0 ? 1.0f : 0.0f;
                engine.process (buffer, 1 + (block / 100) % 3, 2, 0.5f, wet);

                if (wet > 0.0f && block % 40 == 0)
                    loudestEcho = std::max (loudestEcho, std::abs (buffer.getSample (0, 100)));
            }
        });
    audio.join();

    EXPECT_GT (loudestEcho, 0.0f);
    EXPECT_FALSE (engine.isActive());
}
} // namespace
} // namespace zep
