#pragma once

#include "engine/VoiceTraceFrame.h"
#include "processor/SingleReaderRing.h"

#include <atomic>

namespace zep
{
/** What the audio thread shows the control panel and the editor: frames of live voice traces
    (about 60 a second while the panel wants them), the two output peaks and the rack-meter level.

    The trace ring has 4 slots, at most 3 waiting; the audio thread fills a slot in place and
    publishes it, the panel's timer takes every waiting slot and keeps the newest. Peaks are raised
    by the audio thread with a compare-exchange maximum and taken by the editor by exchange with 0,
    so none is lost between a take and the next raise; the rack level is taken by exchange with -1
    (no new value). The two "wanted" flags are the editor's.
*/
class VoiceTelemetry
{
public:
    static constexpr int numSlots = 4;
    static constexpr float noRackLevel = -1.0f;

    struct Slot
    {
        VoiceTraceFrame frame;
        double captureTimeMs = 0.0;
        float displayLimitHz = 20947.5f;
    };

    //==============================================================================
    /** Panel side. */
    void setTracesWanted (bool wanted) noexcept { tracesWanted.store (wanted, std::memory_order_relaxed); }
    bool areTracesWanted() const noexcept { return tracesWanted.load (std::memory_order_relaxed); }

    /** Panel side: takes every waiting frame, copies the newest into the slot and returns how many
        were taken (0 leaves the slot as it was).
    */
    int takeNewestFrame (Slot& newest) noexcept;

    /** Editor side: the peak of channel 0 or 1 since the last take. */
    float takePeak (int channel) noexcept;

    void setRackMeterWanted (bool wanted) noexcept { rackMeterWanted.store (wanted, std::memory_order_relaxed); }
    bool isRackMeterWanted() const noexcept { return rackMeterWanted.load (std::memory_order_relaxed); }

    /** Editor side: the level since the last take, or -1 when there is no new one. */
    float takeRackLevel() noexcept { return rackLevel.exchange (noRackLevel); }

    //==============================================================================
    /** Audio side: a cleared slot to fill, or null when the ring is full. */
    Slot* startFrame (double captureTimeMs, double hostSampleRate) noexcept;
    void publishFrame() noexcept { slots.finishWrite(); }

    /** Audio side: raises each stored peak to the block's peak when it is larger. */
    void raisePeaks (float left, float right) noexcept;
    void raisePeak (int channel, float peak) noexcept;

    void setRackLevel (float level) noexcept { rackLevel.store (level); }

    /** While no callback runs: both peaks back to 0. */
    void resetPeaks() noexcept;

    /** The trace countdown after a frame became due: it keeps its phase, so frames come every
        period on average whatever the block size. The countdown is 0 or below on entry; the result
        lies in 1..period.
    */
    static int restartCountdown (int countdown, int period) noexcept
    {
        return countdown + (1 - countdown / period) * period;
    }

    /** The trace period: a sixtieth of a second at the host rate, at least one sample. */
    static int tracePeriodFor (double hostSampleRate) noexcept;

private:
    SingleReaderRing<Slot, numSlots> slots;
    std::atomic<bool> tracesWanted{ false }, rackMeterWanted{ false };
    std::array<std::atomic<float>, 2> peaks{};
    std::atomic<float> rackLevel{ 0.0f };
};
} // namespace zep
