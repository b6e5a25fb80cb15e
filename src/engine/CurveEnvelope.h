#pragma once

#include "engine/ParameterEnumerations.h"

#include <cstdint>

namespace zep
{
/** The settings of one envelope: segment times, levels and the curvature of each segment.

    A voice builds one per envelope, note and block from its VoiceRenderParameters and its
    region's multipliers; the control panel's curve display builds its own and draws it with
    decaySegmentLevel, so that what is drawn is what is heard.
*/
struct EnvelopeParameters
{
    float attackMs = 5.0f;
    float decayMs = 120.0f;
    /** Used clamped to 0..1. */
    float sustain = 0.8f;
    float releaseMs = 250.0f;
    /** EnvelopeCurve values. */
    std::int32_t attackCurve = 1;
    std::int32_t decayCurve = 1;
    std::int32_t releaseCurve = 1;
    /** The level at which the release stops and a 1 ms fade to silence takes over; 0..1. */
    float releaseFloor = 0.0f;
    /** Negative: fall back to the decay curvature (exponential curve) or a straight line. */
    float attackCurvature = -1.0f;
    float releaseCurvature = -1.0f;
    float kneeCurvature = -1.0f;
    /** The normaliser of the knee curvature when already computed; negative when not. */
    float kneeNormaliser = -1.0f;
    /** Used clamped to 0..20; not finite means 5. */
    float decayCurvature = 5.0f;
    /** Position of the knee as a fraction of the decay time; 0 or less: no knee; at most 0.95. */
    float kneeRatio = 0.0f;
    /** Level at the knee, used clamped to sustain..1. */
    float kneeLevel = 1.0f;
    std::int32_t kneeCurve = 0;
    /** Carried for the bank's sake; the envelope does not read it. */
    std::int32_t amplitudeEnvelopeModel = 0;
    /** 0 fixed time, 1 fixed rate, 2 envelope rate. */
    std::int32_t releaseTiming = 0;

    bool operator== (const EnvelopeParameters&) const = default;
};

//==============================================================================
/** The level of a decay at a position 0..1 of its time line, with its optional knee.
    decayNormaliser is N(p.decayCurvature), the value envelopeCurveNormaliser returns for it.
*/
float decaySegmentLevel (const EnvelopeParameters& p, float position, float decayNormaliser) noexcept;

/** The inverse of a decay towards silence: the position at which a decay with sustain 0 passes
    the given level. A release that follows the decay curve starts there.
*/
float decayPositionForLevel (const EnvelopeParameters& p, float level) noexcept;

/** 1 - e^-k, the value that scales an exponential segment of curvature k to end at 1. */
float envelopeCurveNormaliser (float curvature) noexcept;

/** The decay curvature an envelope actually uses: 5 when not finite, else clamped to 0..20. */
float effectiveDecayCurvature (float curvature) noexcept;

//==============================================================================
/** The envelope generator of a sampler voice: attack, decay (with an optional knee), sustain
    and release along exponential curves of adjustable curvature, a release floor followed by a
    1 ms raised-cosine fade, and three ways of timing the release.

    Every voice owns two, for its amplitude and its filter. Audio thread only; nothing here
    allocates.
*/
class CurveEnvelope
{
public:
    enum class State : std::int32_t
    {
        idle = 0,
        attack = 1,
        decay = 2,
        sustain = 3,
        release = 4,
        fadeOut = 5
    };

    CurveEnvelope() noexcept;

    /** Takes the sample rate (at least 1) and returns to idle. */
    void prepare (double newSampleRate) noexcept;

    /** Returns to idle at once. */
    void reset() noexcept;

    /** Starts a note from level 0, whatever the envelope was doing. */
    void noteOn (const EnvelopeParameters& newParameters) noexcept;

    /** Takes new settings while running; the current segment keeps its length. */
    void updateParameters (const EnvelopeParameters& newParameters) noexcept;

    /** Starts the release (or the floor fade); ignored when idle or already releasing. */
    void noteOff() noexcept;

    /** Advances one sample and returns the new level. */
    float getNextSample() noexcept;

    /** The shaped position 0..1 of the current segment for a linear position p. */
    float curvePosition (float position, EnvelopeCurve curve) const noexcept;

    //==============================================================================
    State getState() const noexcept { return state; }
    float getLevel() const noexcept { return level; }
    bool isActive() const noexcept { return state != State::idle; }
    bool isReleasing() const noexcept { return state == State::release || state == State::fadeOut; }
    std::int32_t getSegmentLength() const noexcept { return segmentLength; }
    std::int32_t getSegmentIndex() const noexcept { return segmentIndex; }
    double getSampleRate() const noexcept { return sampleRate; }
    /** The parameters in use, with the clamped sustain and floor and the effective decay curvature. */
    const EnvelopeParameters& getParameters() const noexcept { return parameters; }

    /** Samples of a segment of the given length in ms at this envelope's rate. */
    std::int32_t samplesForMs (float milliseconds) const noexcept;

private:
    void startSegment (State newState, float startLevel, float targetLevel, std::int32_t length) noexcept;
    float finishSegment() noexcept;
    std::int32_t fadeOutLength() const noexcept;

    double sampleRate = 44100.0;
    EnvelopeParameters parameters;
    float decayNormaliser;
    State state = State::idle;
    float level = 0.0f;
    float segmentStart = 0.0f, segmentTarget = 0.0f;
    std::int32_t segmentLength = 1, segmentIndex = 0;
    bool releaseTimed = false, releaseFollowsDecay = false;
    float releaseStartPosition = 0.0f;
    float releaseDecayNormaliser = 1.0f;
    EnvelopeParameters releaseParameters;
    float attackNormaliser, releaseNormaliser;
    float attackCurvatureInEffect = 5.0f, releaseCurvatureInEffect = 5.0f;
};
} // namespace zep
