#pragma once

#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <functional>

namespace zep::bench
{
/** A processor for stereo output at 48 kHz with the given block size, and the buffers to render it
    with: one block at a time under the callback lock, as the framework calls it. prepare() prepares
    it (after whatever set-up must come first).
*/
struct ProcessorBlockRig
{
    static constexpr double hostRate = 48000.0;

    explicit ProcessorBlockRig (int blockSize) : buffer (2, blockSize) {}

    void prepare()
    {
        const auto blockSize = buffer.getNumSamples();
        p.setPlayConfigDetails (0, 2, hostRate, blockSize);
        p.prepareToPlay (hostRate, blockSize);
    }

    void render()
    {
        const juce::ScopedLock lock (p.getCallbackLock());
        p.processBlock (buffer, midi);
    }

    /** Starts the given number of voices in one block (voice v on MIDI channel 1 + v % 16 with the
        note it is given), then renders some blocks so that their attacks have passed.
    */
    void holdVoices (int voices, const std::function<int (int)>& noteOfVoice)
    {
        midi.ensureSize (8192);

        for (int v = 0; v < voices; ++v)
            midi.addEvent (juce::MidiMessage::noteOn (1 + v % 16, noteOfVoice (v), (juce::uint8) 100), 0);

        render();
        midi.clear();

        for (int i = 0; i < 20; ++i)
            render();
    }

    VelmoraPlinkettAudioProcessor p;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace zep::bench
