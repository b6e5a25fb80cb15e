#pragma once

#include "engine/CurveEnvelope.h"
#include "engine/InterpolationKernel.h"
#include "engine/PitchBendRamp.h"
#include "engine/SampleBank.h"
#include "engine/SourceProjectionReader.h"
#include "engine/VoiceFilterSettings.h"
#include "engine/VoiceRenderParameters.h"
#include "engine/VoiceTraceFrame.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <vector>

namespace zep
{
/** One note of the sampler: reads a sample of a leased bank at a pitch-dependent rate with one
    of four interpolation modes, shapes it with an amplitude and a filter envelope, a
    state-variable filter, an LFO, velocity and key gains, a high-pass, an optional bit-depth
    reduction and a retrigger fade, and adds it into a stereo buffer.

    The voice engine owns 256 of them and drives their note-off, pedal and fade logic. Everything
    but prepare runs on the audio thread and allocates nothing; the voice holds one lease on its
    bank while it sounds.
*/
class SamplerVoice
{
public:
    /** Set up for 44.1 kHz. Allocates. */
    SamplerVoice();
    ~SamplerVoice();

    /** Takes the output rate and prepares the envelopes and the filter. Allocates: call it while
        audio is stopped.
    */
    void prepare (double newSampleRate, int maximumBlockSize);

    /** Returns to idle and gives back the bank lease. */
    void reset() noexcept;

    /** Starts a note of a region of a bank (ending whatever the voice played). A region whose
        sample does not exist leaves the voice idle.
    */
    void start (SampleBank& bank,
                const SampleRegion& region,
                int midiChannel,
                int midiNote,
                float noteVelocity,
                std::uint64_t serial,
                const VoiceRenderParameters& parameters) noexcept;

    /** Recomputes the filter settings (every block, and when a note starts). */
    void updateFilter (const VoiceRenderParameters& parameters) noexcept;

    /** Adds numSamples of the voice into the buffer from startSample on. The envelopes and the
        filter take the parameters first, unless settingsUnchanged says that they are the ones of
        the voice's previous render call (a later MIDI sub-range of the same block) and nothing
        since has made them stale.
    */
    void render (juce::AudioBuffer<float>& buffer,
                 int startSample,
                 int numSamples,
                 const VoiceRenderParameters& blockParameters,
                 const PitchBendRamp& pitchBend,
                 bool settingsUnchanged = false) noexcept;

    /** The pitch-bend ratio of every sample of a render call: one per sample, or one for all. */
    struct BendRatios
    {
        const double* perSample = nullptr;
        double constant = 1.0;

        double at (int sampleIndex) const noexcept { return perSample != nullptr ? perSample[sampleIndex] : constant; }
    };

    enum class StateVariableFilterType
    {
        lowpass,
        bandpass,
        highpass
    };

    /** Where a render call can leave its signal just before the state-variable filter, with the
        filter's coefficients of every sample and its state, so that the filter work of two voices
        runs in one loop: a lone voice's filter is a chain of dependent operations that leaves the
        processor waiting, and two independent chains overlap. The buffers belong to the caller.
    */
    struct FilterHandOff
    {
        /** Prepares buffers for ranges of up to capacity samples. Allocates. */
        void allocate (int newCapacity);

        /** What the filter loop works with: set by the render call that hands its work over. */
        struct Chain
        {
            const float* input[2]{};
            const float* g = nullptr;
            const float* h = nullptr;
            float* outputs[2]{};
            int numOutputs = 0;
            float R2 = 0.0f, highPassCoefficient = 0.0f;
            StateVariableFilterType type = StateVariableFilterType::lowpass;
            float s1[2]{}, s2[2]{}, highPassInput[2]{}, highPassOutput[2]{};
        };

        std::vector<float> storage;
        float* input[2]{};
        float* g = nullptr;
        float* h = nullptr;
        int capacity = 0;

        Chain chain;
        /** The voice whose filter state continues from the chain's (null once it has ended). */
        SamplerVoice* voice = nullptr;
        int channels = 1, count = 0;
        bool highPassOn = false;
    };

    /** Whether a render call with these block settings runs the state-variable filter (and so can
        hand its filter work over).
    */
    bool filtersItsSignal (const VoiceRenderParameters& blockParameters) const noexcept;

    /** Like the render above, with the bend ratios of the range's samples given directly. With a
        hand-off whose capacity holds the range, a voice that filters its signal leaves it there
        instead of adding it to the buffer: filterHandedOff then completes the work.
    */
    void render (juce::AudioBuffer<float>& buffer,
                 int startSample,
                 int numSamples,
                 const VoiceRenderParameters& blockParameters,
                 const BendRatios& pitchBend,
                 bool settingsUnchanged,
                 FilterHandOff* handOff = nullptr) noexcept;

    /** The most hand-offs whose filter work runs in one loop. */
    static constexpr int maximumHandOffs = 4;

    /** Runs the filter and high-pass of the signal that 1 to maximumHandOffs render calls handed
        over and adds the results to their buffers, exactly as the calls themselves would have:
        sample by sample in the order of the hand-offs.
    */
    static void filterHandedOff (FilterHandOff* const* handOffs, int count) noexcept;

    //==============================================================================
    /** One value of an output channel at the read position, with the loop crossfade. */
    float readMain (int outputChannel, int interpolationMode, int firOrder, double increment) noexcept;

    /** Moves the read position on by one output sample at the given extra pitch factor. */
    void advanceMain (double pitchFactor) noexcept;

    /** One value of a sample at a position with an interpolation mode. */
    float readSample (const SampleAsset& asset,
                      int outputChannel,
                      double readPosition,
                      int interpolationMode,
                      int firOrder,
                      double increment) noexcept;
    float readLinear (const SampleAsset& asset, int outputChannel, double readPosition) noexcept;
    float readBandLimited (const SampleAsset& asset, int outputChannel, double readPosition, double increment) noexcept;
    float readVariableFir (const SampleAsset& asset,
                           int outputChannel,
                           double readPosition,
                           int order,
                           double increment) noexcept;

    /** One stored frame, wrapped into the loop the way the voice's position allows. */
    float readFrame (const SampleAsset& asset, int outputChannel, std::int64_t frameIndex) noexcept;

    /** The voice as the curve display draws it. */
    VoiceTraceEntry visualState (const VoiceRenderParameters& blockParameters) const noexcept;

    //==============================================================================
    // Note state, driven by the voice engine.

    bool isActive() const noexcept { return active; }
    int getNote() const noexcept { return note; }
    int getChannel() const noexcept { return channel; }
    std::uint64_t getStartSerial() const noexcept { return startSerial; }
    bool isKeyHeld() const noexcept { return keyHeld; }
    bool isGateOpen() const noexcept { return gateOpen; }
    bool isSustainedByPedal() const noexcept { return sustainedByPedal; }
    bool isRetriggerFading() const noexcept { return retriggerFading; }
    bool hasSampleEnded() const noexcept { return sampleEnded; }
    bool usesOwnParameters() const noexcept { return ownParametersInUse; }
    float getVelocityGain() const noexcept { return velocityGain; }
    float getKeyGain() const noexcept { return keyGain; }
    float getFadeGain() const noexcept { return fadeGain; }
    double getPosition() const noexcept { return position; }
    const CurveEnvelope& getAmplitudeEnvelope() const noexcept { return amplitudeEnvelope; }
    const CurveEnvelope& getFilterEnvelope() const noexcept { return filterEnvelope; }
    const SampleBank* getBank() const noexcept { return bank; }

    /** The amplitude envelope is releasing or fading out. */
    bool isAmplitudeReleasing() const noexcept { return amplitudeEnvelope.isReleasing(); }

    /** The key went up: keyHeld cleared and the time since release restarted. */
    void releaseKey() noexcept;

    /** The key went up while the pedal was down: the gate stays open. */
    void holdByPedal() noexcept;

    /** Key, gate and pedal marks cleared and both envelopes into release. */
    void release() noexcept;

    /** Key, gate and pedal marks cleared, nothing else. */
    void clearNoteMarks() noexcept;

    /** Fades the voice out over the given number of samples (at least 1), shaped like the given
        amplitude envelope's decay when its release is curved; the envelopes keep running under it.
    */
    void startRetriggerFade (int lengthInSamples, const EnvelopeParameters& amplitude) noexcept;

    /** Renders from here on with a private copy of the given settings. */
    void freezeParameters (const VoiceRenderParameters& parameters) noexcept;

private:
    //==============================================================================
    /** What the readers need to know about the sample being read, fixed while it plays. */
    struct SourceView
    {
        const float* channels[2]{ nullptr, nullptr };
        std::int64_t frames = 0;
        /** For the end-of-sample test: the projection's frame count for a projection read through
            its recipe, else the stored length.
        */
        std::int64_t endFrame = 0;
        SampleLoop loop;
        /** Reads may wrap forward into the loop. */
        bool wrapsIntoLoop = false;
        /** Reads may wrap backwards before the loop start without the loop having wrapped. */
        bool repeatsBeforeLoop = false;
        bool computed = false;
        /** The frames are a projection's in-memory rendering. */
        bool prepared = false;
        bool stereo = false;
    };

    struct TapRange
    {
        std::int64_t indices[InterpolationKernel::maximumTaps];
        int count = 0;
    };

    SourceView makeSourceView (const SampleAsset& asset) const noexcept;
    std::uint64_t lfoDelaySamples (const VoiceRenderParameters& parameters) const noexcept;
    double sourceRateAt (double readPosition) noexcept;
    void moveBy (double increment) noexcept;
    void settlePosition() noexcept;
    bool needsTapMapping (const SourceView& view,
                          double readPosition,
                          std::int64_t first,
                          std::int64_t last) const noexcept;
    void mapTaps (const SourceView& view,
                  double readPosition,
                  std::int64_t first,
                  int count,
                  TapRange& taps) const noexcept;
    void gatherTaps (const SourceView& view,
                     const SampleAsset& asset,
                     const TapRange& taps,
                     float* left,
                     float* right) noexcept;
    void readStereo (const SourceView& view,
                     const SampleAsset& asset,
                     double readPosition,
                     int interpolationMode,
                     int firOrder,
                     double increment,
                     float& left,
                     float& right) noexcept;
    void readLinearStereo (const SourceView& view,
                           const SampleAsset& asset,
                           double readPosition,
                           float& left,
                           float& right) noexcept;
    void readMainStereo (int interpolationMode, int firOrder, double increment, float& left, float& right) noexcept;
    float readStoredFrame (const SourceView& view,
                           const SampleAsset& asset,
                           int outputChannel,
                           std::int64_t frameIndex) noexcept;
    float readProjectedFrame (const SampleAsset& asset, std::int64_t frameIndex) noexcept;

    /** What changes from sample to sample in a render call's loop. The loop works on a copy of
        its own, so that the values stay in registers instead of being reloaded after every store
        into the output buffer.
    */
    struct RunState
    {
        double position = 0.0;
        float cutoff = 0.0f, g = 0.0f, h = 0.0f, R2 = 0.0f;
        float s1[2]{}, s2[2]{};
        float highPassInput[2]{}, highPassOutput[2]{};
        bool ended = false;
    };

    /** What stays fixed for the whole render call. */
    struct RunSetup
    {
        float* outputs[2]{};
        const float* frames[2]{};
        int numOutputs = 0;
        int mode = 0, firOrder = 0;
        StateVariableFilterType filterType = StateVariableFilterType::lowpass;
        bool filterFollowsEnvelope = false;
        bool reduceBits = false;
        float bitSteps = 7.0f;
        float highPassCoefficient = 0.0f;
        bool linearInPlace = false;
        /** Linear reading in place at a constant source rate, without bit reduction. */
        bool plainReading = false;
        bool constantSourceRate = true;
        double sourceRate = 1.0, rateScale = 1.0, standardPitch = 1.0;
        std::int64_t lastInPlacePair = 0;
        double crossfadeStart = 0.0, settleLimit = 0.0;
        BendRatios pitchBend;
        /** Windowed-sinc reading whose kernels a stretch works out ahead, with its taps and order. */
        bool kernelsAhead = false;
        int kernelTaps = 0, kernelOrder = 0;
        /** The filter work goes to this hand-off rather than the loop doing it: the signal before
            the filter into handOffInput.
        */
        FilterHandOff* handOff = nullptr;
        float* handOffInput[2]{};
    };

    /** The per-sample values of a stretch that are worked out ahead of the loop: the gains of
        the envelope, fade and quantisation, the filter coefficients and the LFO's pitch and gain.
    */
    struct RunValues
    {
        const float* gains = nullptr;
        const float* g = nullptr;
        const float* h = nullptr;
        const double* lfoPitches = nullptr;
        const float* lfoGains = nullptr;
        int offset = 0;
        /** The first kernelReads samples read in place with these kernels: the weights of sample i
            at kernelWeights + i * InterpolationKernel::maximumTaps, their scale and first frame.
        */
        int kernelReads = 0;
        const float* kernelWeights = nullptr;
        const float* kernelScales = nullptr;
        const std::int64_t* kernelFirstFrames = nullptr;
    };

    /** The kernels of a stretch's reads, worked out ahead. */
    struct KernelStretch
    {
        static constexpr int length = InterpolationKernel::maximumRun;
        float weights[length * InterpolationKernel::maximumTaps];
        float scales[length];
        std::int64_t firstFrames[length];
        double fractions[length], increments[length];
    };

    template <bool lfoOn>
    int workOutKernels (const RunState& state,
                        const RunSetup& setup,
                        const RunValues& values,
                        int count,
                        KernelStretch& kernels) noexcept;

    void renderRun (bool stereo,
                    bool filterOn,
                    bool highPassOn,
                    bool lfoOn,
                    RunState& state,
                    const RunSetup& setup,
                    const RunValues& values,
                    int count) noexcept;
    template <int channels, bool filterOn, bool highPassOn, bool lfoOn, bool handOff>
    void renderRun (RunState& state, const RunSetup& setup, const RunValues& values, int count) noexcept;
    template <int channels, bool filterOn, bool highPassOn, bool lfoOn, bool handOff>
    int renderPlainSamples (RunState& state,
                            const RunSetup& setup,
                            const RunValues& values,
                            int begin,
                            int end) noexcept;
    template <int channels, bool filterOn, bool highPassOn, bool lfoOn, bool handOff>
    int renderKernelSamples (RunState& state,
                             const RunSetup& setup,
                             const RunValues& values,
                             int begin,
                             int end) noexcept;

    /** How a sample of the signal loop reads: linearly in place at a constant rate without bit
        reduction, with a kernel worked out ahead, or whichever way the settings and the read
        position ask for.
    */
    enum class ReadKind
    {
        plainLinear,
        kernelAhead,
        general
    };

    template <int channels, bool filterOn, bool highPassOn, bool lfoOn, bool handOff, ReadKind kind>
    void renderSample (RunState& state, const RunSetup& setup, const RunValues& values, int i) noexcept;
    void handOverFilterWork (FilterHandOff& handOff, RunSetup& setup, const RunState& state, bool stereo) noexcept;
    template <int firstChannels, bool firstHighPass, int secondChannels, bool secondHighPass>
    static void filterHandedOffPair (FilterHandOff& first, FilterHandOff& second, int begin, int end) noexcept;
    static void filterHandedOffTwo (FilterHandOff& first, FilterHandOff* second) noexcept;
    template <int channels, bool highPassOn>
    static void filterHandedOffFour (FilterHandOff* const* handOffs, int end) noexcept;
    template <int channels, bool highPassOn>
    static void filterHandedOffSample (FilterHandOff::Chain& chain, int i) noexcept;
    template <bool lfoOn>
    static double incrementAt (const RunSetup& setup, const RunValues& values, int i, double rate) noexcept;

    EnvelopeParameters voiceEnvelope (const EnvelopeParameters& source,
                                      float timeVelocityPercent,
                                      float attackMultiplier,
                                      float decayMultiplier,
                                      float sustainMultiplier,
                                      float releaseMultiplier) const noexcept;
    EnvelopeParameters amplitudeEnvelopeFor (const VoiceRenderParameters& parameters) const noexcept;
    EnvelopeParameters filterEnvelopeFor (const VoiceRenderParameters& parameters) const noexcept;
    void setFilterCutoff (float cutoffHz) noexcept;
    void setFilterType (std::int32_t type) noexcept;

    //==============================================================================
    struct ProjectionCacheEntry
    {
        const SampleAsset* sample = nullptr;
        std::int64_t frame = -1;
        float value = 0.0f;
    };

    std::array<ProjectionCacheEntry, 64> projectionCache;
    SourceStageFrameCache stageCache;

    SampleBank* bank = nullptr;
    const SampleAsset* sample = nullptr;
    const SampleRegion* region = nullptr;
    SourceView source;

    /** The topology-preserving state-variable filter (low-pass, band-pass or high-pass) of the
        framework, for two channels, with its arithmetic step for step, so that the voice's loop
        computes it in place instead of calling out for every sample.
    */
    struct StateVariableFilter
    {
        using Type = StateVariableFilterType;

        void prepare (double newSampleRate) noexcept
        {
            sampleRate = newSampleRate;
            reset();
            update();
        }

        void reset() noexcept { s1[0] = s1[1] = s2[0] = s2[1] = 0.0f; }

        void setCutoffFrequency (float hz) noexcept
        {
            cutoffFrequency = hz;
            update();
        }

        void setResonance (float newResonance) noexcept
        {
            resonance = newResonance;
            update();
        }

        float getCutoffFrequency() const noexcept { return cutoffFrequency; }

        float processSample (int channel, float input) noexcept
        {
            return step (input, g, h, R2, type, s1[channel], s2[channel]);
        }

        /** One sample through a filter of the given coefficients and type, with its state.

            The outputs are the filter's own (high-pass h*u, band-pass s1 + g*h*u, low-pass
            s2 + g*band-pass); the new states s1 + 2*g*h*u and s2 + 2*g*band-pass are expanded so
            that a state reaches its next value through four dependent operations instead of seven:
            the same filter, its values equal to within float rounding.
        */
        static float step (float input, float g, float h, float R2, Type type, float& ls1, float& ls2) noexcept
        {
            const auto gh = g * h;
            const auto twoG = g + g;
            const auto u = (input - ls2) - ls1 * (g + R2);
            const auto yHP = h * u;
            const auto yBP = gh * u + ls1;
            const auto yLP = yBP * g + ls2;
            const auto next1 = ls1 + (gh + gh) * u;
            const auto next2 = (ls2 + twoG * ls1) + (twoG * gh) * u;
            ls1 = next1;
            ls2 = next2;
            return type == Type::lowpass ? yLP : (type == Type::bandpass ? yBP : yHP);
        }

        void update() noexcept
        {
            g = gainFor (cutoffFrequency, sampleRate);
            R2 = static_cast<float> (1.0 / resonance);
            h = normaliserFor (g, R2);
        }

        static float gainFor (float cutoffHz, double rate) noexcept
        {
            return static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / rate));
        }

        static float normaliserFor (float gain, float r2) noexcept
        {
            return static_cast<float> (1.0 / (1.0 + r2 * gain + gain * gain));
        }

        float g = 0.0f, h = 0.0f, R2 = 0.0f;
        float s1[2]{}, s2[2]{};
        double sampleRate = 44100.0;
        Type type = Type::lowpass;
        float cutoffFrequency = 1000.0f, resonance = static_cast<float> (1.0 / std::sqrt (2.0));
    };

    CurveEnvelope amplitudeEnvelope, filterEnvelope;
    StateVariableFilter filter;
    InterpolationKernel kernel;

    double sampleRate = 44100.0;
    double position = 0.0;
    double pitchRatio = 1.0;
    double lfoPhase = 0.0;
    std::uint64_t lfoSampleCount = 0;
    std::uint64_t samplesRendered = 0;
    std::uint64_t samplesSinceRelease = 0;
    std::size_t rateSegmentCursor = 0;
    float velocityGain = 0.0f;
    float velocity = 1.0f;
    float keyGain = 1.0f;
    float highPassCoefficient = 0.0f;
    float highPassInput[2]{}, highPassOutput[2]{};
    std::uint64_t startSerial = 0;
    int note = -1;
    int channel = 1;
    bool active = false;
    // The envelopes and the filter hold the settings of the parameters last rendered with.
    bool settingsCurrent = false;
    bool ownParametersInUse = false;
    VoiceRenderParameters ownParameters;
    bool keyHeld = false, gateOpen = false, sustainedByPedal = false;
    bool sampleEnded = false, loopWrapped = false;
    bool retriggerFading = false;
    std::int32_t fadeLength = 1, fadeCounter = 0;
    float fadeGain = 1.0f;
    float holdFilterState[2]{};
    bool holdFilterPrimed[2]{};
    double holdFilterRate = -1.0;
    float holdFilterCoefficient = 1.0f;
    std::int32_t fadeCurved = 1;
    float fadeCurvature = 0.0f, fadeNormaliser = 1.0f;
    std::int32_t filterTypeInUse = 0;
    float baseCutoffHz = 20.0f;
    float envelopeDepthMultiplier = 1.0f;
    float envelopeDepthOctaves = 0.0f;
    std::int32_t interpolationModeInUse = 1;

    // What the filter was last set to, so that it is only recomputed on a change.
    float cutoffInUse = -1.0f, resonanceInUse = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerVoice)
};
} // namespace zep
