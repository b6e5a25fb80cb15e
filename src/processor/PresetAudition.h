#pragma once

#include "content/PresetProfile.h"
#include "engine/ConvolutionEngine.h"
#include "engine/OutputChain.h"
#include "engine/SampleBank.h"
#include "engine/VoiceEngine.h"
#include "engine/VoiceRenderParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <vector>

namespace zep
{
/** Plays one preset of a keyboard project offline: the project's bank voiced with the preset's
    mapping, the preset's tone, the project's speaker responses and the whole output chain, as the
    instrument plays it. The factory generator and its tests audition every preset with it, and
    zep_render renders presets and demo songs with it. Message thread (or any one thread); it
    allocates while it prepares, never while it renders.
*/
class OfflinePresetPlayer
{
public:
    OfflinePresetPlayer() = default;

    /** Copies the project bank, lays the preset's mapping over the copy, and prepares the voices,
        the speaker responses (numbered from 1 in list order, as the preset's indices count them)
        and the output chain for the rate and block size.
    */
    juce::Result prepare (const SampleBank& projectBank,
                          const PresetProfile& preset,
                          const std::vector<ImpulseResponseData>& responses,
                          double sampleRate,
                          int blockSize);

    /** Renders one block (at most the prepared block size) of the voices for the MIDI, then the
        output chain unless withOutputStages is false. Returns the peak of the voices before the
        output stages.
    */
    float renderBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, bool withOutputStages = true);

    int getActiveVoiceCount() const noexcept { return voices.getActiveVoiceCount(); }

    /** How long the output stages ring once the voices are silent. */
    double getStageTailSeconds() const;

    const SampleBank& getVoicedBank() const noexcept { return *bank; }
    const ParameterSnapshot& getTone() const noexcept { return tone; }

private:
    std::unique_ptr<SampleBank> bank;
    ParameterSnapshot tone;
    VoiceRenderParameters voiceParameters;
    VoiceEngine voices;
    ConvolutionEngine speaker;
    OutputChain outputChain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OfflinePresetPlayer)
};

/** A loop seam that clicks: a sample's stored channels, or its in-memory projection. */
struct ClickingLoopSeam
{
    juce::String sampleId;
    bool projected = false;
};

/** The looped samples of a voiced bank (and the in-memory projections with a loop) that click
    where the loop jumps back: across the wrap they move more abruptly than anywhere inside the
    loop.
*/
std::vector<ClickingLoopSeam> findClickingLoopSeams (const SampleBank& voicedBank);

/** Checks that every looped sample of a voiced bank, and every in-memory projection with a loop,
    continues across its loop wrap as smoothly as it moves inside the loop: no click where the
    loop jumps back.
*/
juce::Result checkLoopSeams (const SampleBank& voicedBank);

/** Auditions a preset: each region's root note (and the lowest and highest key) is held long
    enough to pass its loop several times and then released; the middle one of these notes also
    goes through the output stages. Fails, naming the preset and the note, when a rendering is not
    finite, is silent, reaches full scale before or after the output stages, or when a loop seam
    clicks.
*/
juce::Result auditionPreset (const SampleBank& projectBank,
                             const PresetProfile& preset,
                             const std::vector<ImpulseResponseData>& responses);
} // namespace zep
