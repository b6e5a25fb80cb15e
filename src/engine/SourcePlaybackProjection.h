#pragma once

#include "engine/SampleLoop.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

/** The records through which a sample is rebuilt from a shared master recording of its bank.

    The shared-source recipes of a keyboard project fill them, the bank's validation and
    preparation check and trim them, and the sampler voice reads frames through them. They are
    plain data held by shared pointers, so that copies of a bank share them until preparation
    gives a sample its own trimmed copy.
*/
namespace zep
{
/** A second read stage over the master, with a crossfading loop. */
struct SourceGmStage
{
    double ratio = 1.0;
    double offset = 0.0;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    double fadeShift = 0.0;
    double fadeStart = 0.0;
    double fadeLength = 1.0;
    std::vector<double> filter;
    std::vector<double> gainFrames;
    std::vector<double> gains;
    /** The master with its colouring removed; shared by every stage of the same master. */
    std::shared_ptr<std::vector<float>> restoredMaster;
};

/** How a projected sample reads its master sample. */
struct SourcePlaybackProjection
{
    /** Index of the master in the bank's sample list. */
    std::int32_t masterSampleIndex = -1;
    std::int32_t frameCount = 0;
    /** With loopStart < loopEnd, a frame index at or past loopEnd wraps back into the loop. */
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    /** A rate of 0 means the loop is not calibrated. */
    double calibratedLoopRate = 0.0;
    double calibratedLoopShift = 0.0;
    double calibratedLoopGain = 1.0;
    double sourceRatio = 1.0;
    double sourceOffset = 0.0;
    double sourceSkip = 0.0;
    double legacyRateRatio = 1.0;
    double legacyOffset = 0.0;
    double legacyLoopStart = 0.0;
    double legacyLoopEnd = 0.0;
    /** A negative cycle start means no cycle mapping. */
    double cycleStart = -1.0;
    double cycleLength = 0.0;
    double cycleSourceStart = 0.0;
    double cycleSourcePeriod = 0.0;
    std::vector<double> filter;
    std::vector<double> gainFrames;
    std::vector<double> gains;
    std::shared_ptr<SourceGmStage> gmStage;
    /** The in-memory rendering; empty when frames are computed while playing. */
    std::vector<float> preparedFrames;
    SampleLoop preparedLoop;
    /** Reads of preparedFrames at or past the prepared loop start wrap within that loop. */
    bool preparedLoopRepeats = false;
    /** preparedFrames were range-tested when they were built, so bank validation skips them. */
    bool preparedFramesValidated = false;
};

/** The value of a gain curve at a position: piecewise linear between its points and constant
    beyond both ends. Used by the voice's projection readers and by the in-memory rendering.

    The two spans are the curve's `gainFrames` and `gains`; only the points present in both
    count. A curve without points is a unit gain. Allocation-free.
*/
double evaluateGainCurve (std::span<const double> gainFrames, std::span<const double> gains, double position) noexcept;
} // namespace zep
